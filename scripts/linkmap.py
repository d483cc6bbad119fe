#!/usr/bin/env python3
"""Image addresses of a module's functions and data, from the link map the
EDK II build leaves beside the link output (DEBUG/<Module>.map).

Every tool chain here compiles with a section per function and per datum,
named after it (.text.<name>, .data.<name>, .bss.<name>, .rodata.<name>; for
CLANGPDB .text$<name> and so on), and its map gives each input section's
address and size: GNU ld's (GCC5), lld's (CLANGDWARF) and lld-link's
(CLANGPDB) alike. lld-link writes the image itself, so its addresses are the
image's. GNU ld and lld write an ELF file (the .dll beside the map) that
GenFw converts, laying its sections out anew: an address is moved to where
GenFw put the ELF section that holds it.

  linkmap.py --image IMAGE MAP [NAME ...]

prints "NAME ADDRESS SIZE" (hexadecimal, image addresses) for each NAME, or
for every symbol the map places when no NAME is given; a NAME the map does
not place is left out.
"""
import argparse
import os
import re
import struct
import sys


class LinkMapError(Exception):
    pass


# GNU ld: " .bss.gBS  0x...7e8  0x8 file", the numbers on the next line when
# the name is long. Sections it discarded are listed before its memory map.
GNU_INPUT = re.compile(r"^ \.(text|data|bss|rodata)\.(\S+)(?:\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+))?")
GNU_NUMBERS = re.compile(r"^\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+)")
# lld: "VMA LMA Size Align ... FILE:(.data.NAME)"; lld-link: "Address Size
# Align ... FILE:(.data$NAME)".
LLD_INPUT = re.compile(r":\(\.(text|data|bss|rodata)[.$]([^)\s]+)\)$")


def map_symbols(path):
    """name -> (link address, size) for every input section of the map that
    holds one function or datum."""
    try:
        lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
    except OSError as e:
        raise LinkMapError("%s: %s" % (path, e.strerror))
    found = {}
    header = lines[0].split() if lines else []
    if header[:2] == ["VMA", "LMA"] or header[:3] == ["Address", "Size", "Align"]:
        size_field = 2 if header[0] == "VMA" else 1
        for line in lines[1:]:
            m = LLD_INPUT.search(line)
            fields = line.split()
            if m and len(fields) > size_field:
                found.setdefault(m.group(2), (int(fields[0], 16), int(fields[size_field], 16)))
        return found
    start = next((i for i, line in enumerate(lines) if line.startswith("Linker script and memory map")), None)
    if start is None:
        raise LinkMapError("%s: not a link map of GNU ld, lld or lld-link" % path)
    for i in range(start, len(lines)):
        m = GNU_INPUT.match(lines[i])
        if not m:
            continue
        addr, size = m.group(3), m.group(4)
        if addr is None:
            nxt = GNU_NUMBERS.match(lines[i + 1] if i + 1 < len(lines) else "")
            if not nxt:
                continue
            addr, size = nxt.group(1), nxt.group(2)
        found.setdefault(m.group(2), (int(addr, 16), int(size, 16)))
    return found


def pe_sections(image):
    """(name, address, raw size, raw offset) of the PE image's sections."""
    if image[:2] != b"MZ":
        raise LinkMapError("not a PE image (no MZ header)")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise LinkMapError("not a PE image (no PE signature)")
    count = struct.unpack_from("<H", image, pe + 6)[0]
    opt_size = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + opt_size
    sections = []
    for i in range(count):
        base = table + 40 * i
        name = image[base:base + 8].rstrip(b"\0").decode("ascii", "replace")
        _vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", image, base + 8)
        sections.append((name, va, raw_size, raw_ptr))
    return sections


SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR = 1, 2, 4


def elf_layout(path, sections):
    """Where GenFw put each allocated section of the ELF file at path:
    [(link address, size, image address)], or None when there is no such
    file (lld-link wrote the image). GenFw places the code and read-only
    sections one after another from the start of the image's .text, then
    the writable ones (lld's .dynamic among them) from the start of its
    .data, each at its own alignment."""
    try:
        data = open(path, "rb").read()
    except OSError:
        return None
    if data[:4] != b"\x7fELF":
        return None
    if data[4] != 2 or data[5] != 1:
        raise LinkMapError("%s: not a 64-bit little-endian ELF file" % path)
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQIIQ", data, shoff + i * shentsize) for i in range(shnum)]
    names = headers[shstrndx][4]

    def name_of(h):
        return data[names + h[0]:data.index(b"\0", names + h[0])].decode("ascii", "replace")

    starts = {name: va for name, va, _raw_size, _raw_ptr in sections}
    if ".text" not in starts:
        raise LinkMapError("the image has no .text section")
    layout = []
    for kind, start in (("text", starts[".text"]), ("data", starts.get(".data"))):
        at = start
        for h in headers:
            flags, addr, size, align = h[2], h[3], h[5], h[8]
            if not flags & SHF_ALLOC or name_of(h) == ".hii":
                continue
            if (flags & (SHF_WRITE | SHF_EXECINSTR) == SHF_WRITE) != (kind == "data"):
                continue
            if at is None:
                raise LinkMapError("the image has no .data section for the ELF's %s" % name_of(h))
            if align > 1:
                at = (at + align - 1) & ~(align - 1)
            layout.append((addr, size, at))
            at += size
    return layout


def image_symbols(map_path, image):
    """name -> (image address, size) for what the map places."""
    sections = pe_sections(image)
    stem = os.path.splitext(os.path.basename(map_path))[0]
    layout = elf_layout(os.path.join(os.path.dirname(map_path), stem + ".dll"), sections)
    placed = {}
    for name, (addr, size) in map_symbols(map_path).items():
        if layout is not None:
            where = next((moved + (addr - start) for start, length, moved in layout
                          if start <= addr and addr + size <= start + length), None)
            if where is None:
                continue  # not in the image: a section the link dropped
            addr = where
        placed[name] = (addr, size)
    return placed


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--image", required=True, help="the module's image (.efi)")
    ap.add_argument("map", help="the module's link map (DEBUG/<Module>.map)")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    try:
        symbols = image_symbols(args.map, open(args.image, "rb").read())
    except (LinkMapError, OSError, struct.error) as e:
        sys.stderr.write("linkmap: %s\n" % e)
        return 1
    for name in args.names or sorted(symbols):
        if name in symbols:
            print("%s 0x%x 0x%x" % (name, symbols[name][0], symbols[name][1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
