#!/usr/bin/env python3
"""Patch patchable PCDs in a copy of a built EDK II image; read its link map.

Each PCD's location comes from the link map of the module (the
_gPcd_BinaryPatch_<Name> symbol and its size), is translated to a file
offset through the PE section table, and is checked against the value the
build gave it (AutoGen.c beside the map) before anything is written.

This is the one reader of the link map the EDK II build leaves beside an
image (GNU ld's today): --symbols prints what it finds, one
"NAME SECTION ADDRESS SIZE" line per symbol (addresses relative to the image
base), for the board and anything else that needs a symbol's place. A module
without a map the reader knows (none, or another linker's) is reported as
"no map: ..." with exit status 3.

  patch-pcd.py IMAGE OUT --map MAP NAME=VALUE [NAME=VALUE ...]
  patch-pcd.py IMAGE --map MAP --show [NAME ...]
  patch-pcd.py --map MAP --symbols [NAME ...]
"""
import argparse
import os
import re
import struct
import sys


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


# Each reader takes a map's text and gives its symbols, or None when the map
# is not of its linker. Another linker's map is read by adding its reader.
READERS = (gnu_ld_symbols,)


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


def pe_sections(image):
    if image[:2] != b"MZ":
        fail("not a PE image (no MZ header)")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        fail("not a PE image (no PE signature)")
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


def file_offset(sections, rva, size):
    # Only bytes the file holds can be patched: a value in the zero-filled
    # tail of a section (.bss) has no file offset.
    for _name, va, raw_size, raw_ptr in sections:
        if va <= rva and rva + size <= va + raw_size:
            return raw_ptr + (rva - va)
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
        names = [n for n in [args.image, args.out] + args.settings if n] or sorted(everything)
        for name in names:
            if name in everything:
                section, addr, size = everything[name]
                print("%s %s 0x%x 0x%x" % (name, section, addr, size))
        return
    if not args.image:
        fail("give IMAGE (or --symbols)")
    symbols = patchable(everything)
    autogen = args.autogen or os.path.join(os.path.dirname(args.map), "AutoGen.c")
    expected = built_values(autogen)
    image = bytearray(open(args.image, "rb").read())
    sections = pe_sections(image)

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
