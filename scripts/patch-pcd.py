#!/usr/bin/env python3
"""Patch patchable PCDs in a copy of a built EDK II image.

Each PCD's image address and size come from the link map of the module
(its _gPcd_BinaryPatch_<Name> datum, placed by linkmap.py), are translated
to a file offset through the PE section table, and the value there is
checked against the one the build gave it (AutoGen.c beside the map) before
anything is written.

  patch-pcd.py IMAGE OUT --map MAP NAME=VALUE [NAME=VALUE ...]
  patch-pcd.py IMAGE --map MAP --show [NAME ...]
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linkmap  # noqa: E402


def fail(msg):
    sys.stderr.write("patch-pcd: %s\n" % msg)
    sys.exit(1)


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


def file_offset(sections, rva, size):
    # Only bytes the file holds can be patched: a value in the zero-filled
    # tail of a section (.bss) has no file offset.
    for _name, va, raw_size, raw_ptr in sections:
        if va <= rva and rva + size <= va + raw_size:
            return raw_ptr + (rva - va)
    fail("address 0x%x (+%d) lies in no section's file data" % (rva, size))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("image")
    ap.add_argument("out", nargs="?")
    ap.add_argument("settings", nargs="*", help="NAME=VALUE")
    ap.add_argument("--map", required=True, help="the module's link map (DEBUG/<Module>.map)")
    ap.add_argument("--autogen", help="the module's AutoGen.c (default: beside the map)")
    ap.add_argument("--show", action="store_true", help="print offsets and values, patch nothing")
    args = ap.parse_intermixed_args()

    autogen = args.autogen or os.path.join(os.path.dirname(args.map), "AutoGen.c")
    expected = built_values(autogen)
    image = bytearray(open(args.image, "rb").read())
    try:
        sections = linkmap.pe_sections(image)
        prefix = "_gPcd_BinaryPatch_"
        symbols = {name[len(prefix):]: placed for name, placed in linkmap.image_symbols(args.map, image).items()
                   if name.startswith(prefix) and not name.startswith(prefix + "Size_")}
    except linkmap.LinkMapError as e:
        fail(str(e))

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
