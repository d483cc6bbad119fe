#!/usr/bin/env python3
"""Patch patchable PCDs in a copy of a built EDK II image; read its link map.

Each PCD's location comes from the link map of the module (the
_gPcd_BinaryPatch_<Name> symbol and its size), is translated to a file
offset through the PE section table, and is checked against the value the
build gave it (AutoGen.c beside the map) before anything is written.

This is the one reader of where a link put a module's symbols, from the
map the EDK II build leaves beside an image: GNU ld's (GCC5), lld's
(CLANGDWARF) and lld-link's (CLANGPDB).
--symbols prints what it finds, one "NAME SECTION ADDRESS SIZE" line per
symbol (addresses relative to the image base), for the board and anything
else that needs a symbol's place. A module without a map the reader knows
(none, or another linker's) is reported as "no map: ..." with exit status 3.

lld-link writes the image itself, so its map's addresses are the image's.
GNU ld and lld write an ELF file (the .dll beside the map) that GenFw
converts, laying its sections out anew; lld's layout is not the image's. An
address is moved to where GenFw put the ELF section that holds it, which
takes the image's section table: IMAGE's, or with --symbols the image
beside the map.

A signed image (one that carries an Authenticode certificate table) is
read (--show) but never patched: every patch comes before signing.

  patch-pcd.py IMAGE OUT --map MAP NAME=VALUE [NAME=VALUE ...]
  patch-pcd.py IMAGE --map MAP --show [NAME ...]
  patch-pcd.py --map MAP --symbols [NAME ...]
"""
import argparse
import os
import re
import sys

import image_format


def fail(msg):
    sys.stderr.write("patch-pcd: %s\n" % msg)
    sys.exit(1)


NO_MAP = 3  # exit status: the module has no map a reader here knows


class NoMap(Exception):
    pass


# Data and functions sit in input sections of their own (.data.<name>, ...).
SECTIONS = (".text", ".data", ".bss", ".rodata")


def gnu_ld_symbols(text):
    """Symbol name -> (section, address, size) from a GNU ld map, or None
    when the text is not one."""
    start = text.find("\nLinker script and memory map")
    if start < 0:
        return None
    # What comes before it (discarded input sections, at address 0) is no
    # symbol's place.
    lines = text[start:].splitlines()
    # " .bss.gBS  0x...20f0  0x8 file", or with a long name the address and
    # size on the next line.
    head = re.compile(r"^ (\.(?:%s))\.(\S+)(.*)$" % "|".join(s[1:] for s in SECTIONS))
    numbers = re.compile(r"^\s+(0x[0-9a-fA-F]+)\s+(0x[0-9a-fA-F]+)")
    found = {}
    for i, line in enumerate(lines):
        m = head.match(line)
        if not m:
            continue
        section, name, rest = m.groups()
        nums = numbers.match(rest) or numbers.match(lines[i + 1] if i + 1 < len(lines) else "")
        if nums and name not in found:
            found[name] = (section, int(nums.group(1), 16), int(nums.group(2), 16))
    return found


def lld_symbols(text):
    """The same from a map of lld ("VMA LMA Size Align Out In Symbol") or of
    lld-link ("Address Size Align Out In Symbol"), or None when the text is
    neither: each input section "FILE:(.data.<name>)" (lld-link:
    "FILE:(.data$<name>)") on a line with its address and size."""
    lines = text.splitlines()
    header = lines[0].split() if lines else []
    if header[:4] == ["VMA", "LMA", "Size", "Align"]:
        size_field = 2
    elif header[:3] == ["Address", "Size", "Align"]:
        size_field = 1
    else:
        return None
    head = re.compile(r":\((\.(?:%s))[.$]([^)\s]+)\)$" % "|".join(s[1:] for s in SECTIONS))
    found = {}
    for line in lines[1:]:
        m = head.search(line)
        fields = line.split()
        if m and len(fields) > size_field and m.group(2) not in found:
            found[m.group(2)] = (m.group(1), int(fields[0], 16), int(fields[size_field], 16))
    return found


# Each reader takes a map's text and gives its symbols, or None when the map
# is not of its linker. Another linker's map is read by adding its reader.
READERS = (gnu_ld_symbols, lld_symbols)


def map_symbols(map_path):
    """Symbol name -> (section, address, size) from a module's link map.

    Raises NoMap when the file is missing or no reader knows it."""
    try:
        text = open(map_path, encoding="utf-8", errors="replace").read()
    except OSError as e:
        raise NoMap("cannot read %s (%s)" % (map_path, e.strerror))
    for reader in READERS:
        found = reader(text)
        if found is not None:
            return found
    raise NoMap("%s is a link map of no linker known here" % map_path)


def genfw_layout(elf_path, sections):
    """Where GenFw put each allocated section of the ELF file at elf_path:
    [(link address, size, image address)], or None when there is no ELF
    file there (lld-link wrote the image). GenFw places the code and
    read-only sections one after another from the start of the image's
    .text, then the writable ones (lld's .dynamic among them) from the start
    of its .data, each at its own alignment."""
    try:
        data = open(elf_path, "rb").read()
    except OSError:
        return None
    if not image_format.is_elf(data):
        return None
    try:
        headers = image_format.elf_sections(data)
    except image_format.FormatError as e:
        fail("%s: %s" % (elf_path, e))

    starts = {s.name: s.address for s in sections}
    if ".text" not in starts:
        fail("the image has no .text section")
    layout = []
    for kind, at in (("text", starts[".text"]), ("data", starts.get(".data"))):
        for h in headers:
            if not h.flags & image_format.SHF_ALLOC or h.name == ".hii":
                continue
            if (h.flags & (image_format.SHF_WRITE | image_format.SHF_EXECINSTR) == image_format.SHF_WRITE) != (kind == "data"):
                continue
            if at is None:
                fail("the image has no .data section for the ELF's %s" % h.name)
            if h.align > 1:
                at = (at + h.align - 1) & ~(h.align - 1)
            layout.append((h.address, h.size, at))
            at += h.size
    return layout


def in_image(symbols, map_path, image):
    """The symbols at their image addresses: moved by GenFw's layout when an
    ELF link output lies beside the map; those in no section GenFw kept are
    left out."""
    stem = os.path.splitext(map_path)[0]
    try:
        with open(stem + ".dll", "rb") as f:
            if f.read(4) != b"\x7fELF":
                return symbols
    except OSError:
        return symbols
    if image is None:
        try:
            image = open(stem + ".efi", "rb").read()
        except OSError as e:
            fail("cannot read %s.efi, the image of the ELF link output %s.dll (%s)" % (stem, stem, e.strerror))
    layout = genfw_layout(stem + ".dll", pe_sections(image))
    moved = {}
    for name, (section, addr, size) in symbols.items():
        for start, length, placed in layout:
            if start <= addr and addr + size <= start + length:
                moved[name] = (section, placed + (addr - start), size)
                break
    return moved


def patchable(symbols):
    """Patchable PCD name -> (address, size): the _gPcd_BinaryPatch_ data."""
    prefix = "_gPcd_BinaryPatch_"
    return {name[len(prefix):]: (addr, size) for name, (section, addr, size) in symbols.items()
            if name.startswith(prefix) and section in (".data", ".bss")}


def built_values(autogen_path):
    values = {}
    if not os.path.exists(autogen_path):
        return values
    pat = re.compile(r"#define _PCD_PATCHABLE_VALUE_(\w+)\s+\(\(\w+\)(0x[0-9a-fA-F]+|\d+)U?L*\)")
    for line in open(autogen_path, encoding="utf-8", errors="replace"):
        m = pat.search(line)
        if m:
            values[m.group(1)] = int(m.group(2), 0)
    return values


def pe_header(image):
    try:
        return image_format.pe_header(image)
    except image_format.FormatError as e:
        fail("not a PE image (%s)" % e)


def pe_sections(image):
    return pe_header(image).sections


def refuse_signed(image, path):
    """A signature covers the PCD values: a patch would break it, so an
    image that carries one is never patched."""
    if pe_header(image).certificate_table[1]:
        fail("%s is signed (it carries an attribute certificate table): a patch would break the "
             "signature; patch the unsigned image from the build, then sign the result (scripts/sign.py)" % path)


def file_offset(sections, rva, size):
    # Only bytes the file holds can be patched: a value in the zero-filled
    # tail of a section (.bss) has no file offset.
    for s in sections:
        if s.address <= rva and rva + size <= s.address + s.raw_size:
            return s.raw_pointer + (rva - s.address)
    fail("address 0x%x (+%d) lies in no section's file data" % (rva, size))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("image", nargs="?")
    ap.add_argument("out", nargs="?")
    ap.add_argument("settings", nargs="*", help="NAME=VALUE")
    ap.add_argument("--map", required=True, help="the module's link map (DEBUG/<Module>.map)")
    ap.add_argument("--autogen", help="the module's AutoGen.c (default: beside the map)")
    ap.add_argument("--show", action="store_true", help="print offsets and values, patch nothing")
    ap.add_argument("--symbols", action="store_true",
                    help="print NAME SECTION ADDRESS SIZE of the map's symbols (those named, else all)")
    args = ap.parse_intermixed_args()

    try:
        everything = map_symbols(args.map)
    except NoMap as e:
        sys.stderr.write("no map: %s\n" % e)
        sys.exit(NO_MAP)
    if args.symbols:
        everything = in_image(everything, args.map, None)
        names = [n for n in [args.image, args.out] + args.settings if n] or sorted(everything)
        for name in names:
            if name in everything:
                section, addr, size = everything[name]
                print("%s %s 0x%x 0x%x" % (name, section, addr, size))
        return
    if not args.image:
        fail("give IMAGE (or --symbols)")
    autogen = args.autogen or os.path.join(os.path.dirname(args.map), "AutoGen.c")
    expected = built_values(autogen)
    image = bytearray(open(args.image, "rb").read())
    sections = pe_sections(image)
    symbols = patchable(in_image(everything, args.map, image))

    def locate(name):
        if name not in symbols:
            fail("%s is not a patchable PCD of this module (known: %s)" % (name, ", ".join(sorted(symbols)) or "none"))
        rva, size = symbols[name]
        if size not in (1, 2, 4, 8):
            fail("%s has size %d; only 1, 2, 4 and 8 byte PCDs are handled" % (name, size))
        off = file_offset(sections, rva, size)
        cur = int.from_bytes(image[off:off + size], "little")
        if name in expected and cur != expected[name]:
            fail("%s: image holds 0x%x at offset 0x%x, the build gave 0x%x: map and image disagree"
                 % (name, cur, off, expected[name]))
        return off, size, cur

    if args.show:
        names = ([args.out] if args.out else []) + args.settings or sorted(symbols)
        for name in names:
            off, size, cur = locate(name)
            print("%s offset=0x%x size=%d value=0x%x" % (name, off, size, cur))
        return

    if not args.out or not args.settings:
        fail("give OUT and at least one NAME=VALUE (or --show)")
    refuse_signed(image, args.image)
    for setting in args.settings:
        name, sep, value = setting.partition("=")
        if not sep:
            fail("'%s' is not NAME=VALUE" % setting)
        try:
            new = int(value, 0)
        except ValueError:
            fail("'%s' is not a number" % value)
        off, size, cur = locate(name)
        if new < 0 or new >= 1 << (8 * size):
            fail("0x%x does not fit %s (%d bytes)" % (new, name, size))
        image[off:off + size] = new.to_bytes(size, "little")
        print("%s: 0x%x -> 0x%x at offset 0x%x" % (name, cur, new, off))
    with open(args.out, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
