#!/usr/bin/python3
"""Patch patchable PCDs in a copy of a built EDK II image.

Each PCD's type and built value come from the module's AutoGen.c (beside
the map), its file offset from the module's link map; the image is checked
to hold the built value there before BaseTools' PatchPcdValue writes the
new one.

The offset is the one BaseTools' GenPatchPcdTable reader gives where it
reads the map: GNU ld's (GCC5, GCC) for a PCD in .data, lld-link's (CLANGPDB),
whose addresses it gives as they stand and which are translated to file
offsets through the image's section table. The package's own map reader
(linkmap.py) gives the rest, which GenPatchPcdTable does not read: lld's
maps (CLANGDWARF), which it takes for none it knows, and a PCD built as 0,
which the compiler places in .bss where its reader looks only in .data.

A signed image (one that carries an Authenticode certificate table) is
read (--show) but never patched: every patch comes before signing.

  patch-pcd.py IMAGE OUT --map MAP [--edk2 RELEASE|DIR] NAME=VALUE [NAME=VALUE ...]
  patch-pcd.py IMAGE --map MAP [--edk2 RELEASE|DIR] --show [NAME ...]

BaseTools are those of the release that built the module (the map's
build/<RELEASE>/ tree), else the default release's; --edk2 names another
release (its tree .edk2/RELEASE/edk2) or another EDK II tree.

A module without a map a reader here knows (none, or another linker's) is
reported as "no map: ..." with exit status 3.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linkmap  # noqa: E402

import edk2_releases  # noqa: E402

# BaseTools of the release that built the module (set in main).
BASETOOLS = None

PREFIX = "_gPcd_BinaryPatch_"
SIZES = {"BOOLEAN": 1, "UINT8": 1, "UINT16": 2, "UINT32": 4, "UINT64": 8}


def fail(msg):
    sys.stderr.write("patch-pcd: %s\n" % msg)
    sys.exit(1)


def built_pcds(autogen_path):
    """Patchable PCD name -> (type, value) as the build made them."""
    try:
        text = open(autogen_path, encoding="utf-8", errors="replace").read()
    except OSError as e:
        fail("cannot read %s (%s): give the module's AutoGen.c (--autogen)" % (autogen_path, e.strerror))
    values = {m.group(1): int(m.group(2), 0) for m in re.finditer(
        r"#define _PCD_PATCHABLE_VALUE_(\w+)\s+\(\(\w+\)(0x[0-9a-fA-F]+|\d+)U?L*\)", text)}
    types = dict((m.group(2), m.group(1)) for m in re.finditer(
        r"^volatile\s+(\w+)\s+%s(\w+)\s*=" % PREFIX, text, re.MULTILINE))
    return {name: (kind, values[name]) for name, kind in types.items() if name in values}


def basetools_offsets(map_path, image_path):
    """PCD name -> (file offset or None, address or None) as BaseTools'
    GenPatchPcdTable reader gives them, the way the build calls it (its
    command line cannot write the table of an lld-link map, for which the
    reader gives addresses without sections)."""
    sys.path.insert(0, os.path.join(BASETOOLS, "Source", "Python"))
    from GenPatchPcdTable.GenPatchPcdTable import parsePcdInfoFromMapFile
    found = {}
    for entry in parsePcdInfoFromMapFile(map_path, image_path) or []:
        if len(entry) == 3:
            found[entry[0]] = (entry[1], None)
        else:
            found[entry[0]] = (None, entry[1])
    return found


def file_offset(image, rva, size):
    # Only bytes the file holds can be patched: a value in the zero-filled
    # tail of a section (.bss) has no file offset.
    for s in image.sections:
        if s.VirtualAddress <= rva and rva + size <= s.VirtualAddress + s.SizeOfRawData:
            return s.PointerToRawData + (rva - s.VirtualAddress)
    fail("address 0x%x (+%d) lies in no section's file data" % (rva, size))


def locations(map_path, image_path, image):
    """Patchable PCD name -> (file offset, None) or (None, image address),
    for the PCDs the link kept."""
    try:
        kind, linked = linkmap.link_symbols(map_path)
    except linkmap.NoMap as e:
        sys.stderr.write("no map: %s\n" % e)
        sys.exit(linkmap.NO_MAP)
    kept = {name[len(PREFIX):] for name, (section, _a, _s) in linked.items()
            if name.startswith(PREFIX) and section in (".data", ".bss")}
    found = basetools_offsets(map_path, image_path) if kind in (linkmap.GNU_LD, linkmap.LLD_LINK) else {}
    found = {name: place for name, place in found.items() if name in kept}
    if kept - set(found):
        try:
            ours = linkmap.image_symbols(map_path, image)
        except linkmap.Unreadable as e:
            fail(str(e))
        for name in kept - set(found):
            if PREFIX + name in ours:  # else in no section GenFw kept
                found[name] = (None, ours[PREFIX + name][1])
    return found


def signed(image):
    entry = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
    directories = image.OPTIONAL_HEADER.DATA_DIRECTORY
    return len(directories) > entry and directories[entry].Size != 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("image", nargs="?")
    ap.add_argument("out", nargs="?")
    ap.add_argument("settings", nargs="*", help="NAME=VALUE")
    ap.add_argument("--map", required=True, help="the module's link map (DEBUG/<Module>.map)")
    ap.add_argument("--autogen", help="the module's AutoGen.c (default: beside the map)")
    ap.add_argument("--show", action="store_true", help="print offsets and values, patch nothing")
    ap.add_argument("--edk2", help="the EDK II release, or tree, whose BaseTools read the map and patch (default: "
                    "the release whose build/<RELEASE>/ holds the map, else the default release)")
    args = ap.parse_intermixed_args()
    global BASETOOLS
    if args.edk2 in edk2_releases.releases():
        edk2 = edk2_releases.edk2_dir(args.edk2)
    else:
        edk2 = args.edk2 or edk2_releases.edk2_dir(edk2_releases.release_of(args.map))
    BASETOOLS = os.path.join(edk2, "BaseTools")
    if not os.path.isdir(os.path.join(BASETOOLS, "Source", "Python", "GenPatchPcdTable")):
        fail("%s holds no BaseTools (run scripts/setup.sh, or give --edk2)" % edk2)
    if not args.image:
        fail("give IMAGE")
    try:
        data = open(args.image, "rb").read()
        image = pefile.PE(data=data, fast_load=True)
    except OSError as e:
        fail("cannot read %s (%s)" % (args.image, e.strerror))
    except pefile.PEFormatError as e:
        fail("not a PE image (%s)" % e.value)
    built = built_pcds(args.autogen or os.path.join(os.path.dirname(args.map), "AutoGen.c"))
    places = locations(args.map, args.image, image)

    def locate(name):
        if name not in places or name not in built:
            fail("%s is not a patchable PCD of this module (known: %s)" % (name, ", ".join(sorted(places)) or "none"))
        kind, value = built[name]
        size = SIZES[kind]
        off, address = places[name]
        if off is None:
            off = file_offset(image, address, size)
        cur = int.from_bytes(data[off:off + size], "little")
        if off + size > len(data) or cur != value:
            fail("%s: image holds 0x%x at offset 0x%x, the build gave 0x%x: map and image disagree"
                 % (name, cur, off, value))
        return off, size, cur

    if args.show:
        for name in ([args.out] if args.out else []) + args.settings or sorted(places):
            off, size, cur = locate(name)
            print("%s offset=0x%x size=%d value=0x%x" % (name, off, size, cur))
        return

    if not args.out or not args.settings:
        fail("give OUT and at least one NAME=VALUE (or --show)")
    if signed(image):
        # A signature covers the PCD values: a patch would break it.
        fail("%s is signed (it carries an attribute certificate table): a patch would break the "
             "signature; patch the unsigned image from the build, then sign the result (scripts/sign.py)"
             % args.image)
    plan = []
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
        plan.append((name, off, new, cur))

    shutil.copyfile(args.image, args.out)
    env = dict(os.environ, PYTHON_COMMAND="/usr/bin/python3")
    for name, off, new, cur in plan:
        run = subprocess.run([os.path.join(BASETOOLS, "BinWrappers", "PosixLike", "PatchPcdValue"), "-f", str(off), "-u", "0x%x" % new, "-t", built[name][0], args.out],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            os.remove(args.out)
            fail("PatchPcdValue could not patch %s:\n%s" % (name, run.stdout.rstrip()))
        print("%s: 0x%x -> 0x%x at offset 0x%x" % (name, cur, new, off))


if __name__ == "__main__":
    main()
