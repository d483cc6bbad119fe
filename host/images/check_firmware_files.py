#!/usr/bin/env python3
"""Check the driver's firmware file and volume that each cell's build wrote.

In every cell (CELL: <RELEASE>/<TARGET>_<TOOLCHAIN>, build/CELL/,
scripts/matrix.sh --all): the volume ORLIXCMOSACCESS.Fv holds one file,
OrlixCmosAccessDxe.ffs as the build wrote it (but for the State byte a
volume keeps); the file is named by the driver's FILE_GUID and
carries, in this order, the dependency expression TRUE, the cell's
OrlixCmosAccessDxe.efi as its PE32 section, the user interface name
BASE_NAME and the version VERSION_STRING of the driver's .inf. The layouts
are FMMT's, BaseTools' own reader. With --volume, the same for one volume
of a platform's own build (which may hold other files too), its file and
its image; each further GUID FFS EFI is another instance of the driver in
that volume, whose .dsc entry gives it that FILE_GUID: the volume holds
each instance's file once, under its own name.

The .inf is read as BaseTools reads it (edk2_metadata.py, from scripts/ on
PYTHONPATH), with the default release's BaseTools.

  check_firmware_files.py EDK2_DIR REPO CELL...
  check_firmware_files.py EDK2_DIR REPO --volume FV FFS EFI [GUID FFS EFI]...
"""
import os
import re
import sys

import edk2_metadata
import fmmt

INF = "OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.inf"
SECTIONS = ["EFI_SECTION_DXE_DEPEX", "EFI_SECTION_PE32", "EFI_SECTION_USER_INTERFACE", "EFI_SECTION_VERSION"]
SECTION_HEADER_SIZE = 4  # EFI_COMMON_SECTION_HEADER: 24-bit size and type
# EFI_FFS_FILE_HEADER's State, the last byte of its 24: a volume whose erase
# polarity is 1 stores it inverted, so it is the one byte a volume changes.
FFS_STATE_OFFSET = 23


def inf_defines(repo, path):
    """{name: value} of the driver's .inf [Defines] this check needs."""
    metadata = edk2_metadata.Metadata(package=os.path.join(repo, "OrlixCmosAccessPkg"))
    return {name: metadata.inf_define(path, name) for name in ("FILE_GUID", "BASE_NAME", "VERSION_STRING")}


def depex_true(edk2):
    """TRUE as a dependency expression: its opcode, then END (MdePkg's values)."""
    header = open(os.path.join(edk2, "MdePkg", "Include", "Pi", "PiDependency.h"), encoding="utf-8").read()
    code = {n: int(v, 16) for n, v in re.findall(r"#define\s+EFI_DEP_(TRUE|END)\s+(0x[0-9A-Fa-f]+)", header)}
    return bytes([code["TRUE"], code["END"]])


def check_volume(edk2, fv_path, drivers, inf, problems, alone=True):
    """DRIVERS: (GUID, FFS, EFI) for each file of the driver the volume must
    hold, GUID None for the .inf's FILE_GUID."""
    paths = [fv_path] + [p for _, ffs_path, efi_path in drivers for p in (ffs_path, efi_path)]
    missing = [p for p in paths if not os.path.isfile(p)]
    if missing:
        problems.extend("%s is missing" % p for p in missing)
        return
    fv = open(fv_path, "rb").read()
    found = [f for f, _ in fmmt.files(fmmt.layout(edk2, fv_path))]
    names = [f["Name"].lower() for f in found]
    for guid, ffs_path, efi_path in drivers:
        guid = (guid or inf["FILE_GUID"]).lower()
        if (names != [guid]) if alone else (names.count(guid) != 1):
            problems.append("%s holds files %s, not %s %s" % (fv_path, names, guid, "alone" if alone else "once"))
            continue
        node = next(f for f in found if f["Name"].lower() == guid)
        check_file(edk2, fv_path, fv, node, ffs_path, efi_path, inf, problems)


def check_file(edk2, fv_path, fv, node, ffs_path, efi_path, inf, problems):
    """One driver file NODE of the volume FV against its FFS and EFI."""
    start, size = int(node["Offset"], 16), int(node["Size"], 16)
    held = bytearray(fv[start:start + size])
    held[FFS_STATE_OFFSET] ^= 0xFF
    if bytes(held) != open(ffs_path, "rb").read():
        problems.append("%s does not hold %s as it is" % (fv_path, ffs_path))
    if node.get("UiName") != inf["BASE_NAME"] or node.get("Version") != inf["VERSION_STRING"]:
        problems.append("%s is named %r, version %r" % (fv_path, node.get("UiName"), node.get("Version")))

    sections = [s for child in node.get("Files", []) for s in child.values()]
    names = [s["Name"] for s in sections]
    if names != SECTIONS:
        problems.append("%s has sections %s, not %s" % (fv_path, names, SECTIONS))
        return
    data = {s["Name"]: fv[int(s["Offset"], 16) + SECTION_HEADER_SIZE:int(s["Offset"], 16) + int(s["Size"], 16)]
            for s in sections}
    if data["EFI_SECTION_DXE_DEPEX"] != depex_true(edk2):
        problems.append("%s: the dependency expression is %s, not TRUE" % (fv_path, data["EFI_SECTION_DXE_DEPEX"].hex()))
    if data["EFI_SECTION_PE32"] != open(efi_path, "rb").read():
        problems.append("%s: the PE32 section is not %s" % (fv_path, efi_path))


def main():
    if len(sys.argv) < 4 or (sys.argv[3] == "--volume" and (len(sys.argv) < 7 or len(sys.argv) % 3 != 1)):
        sys.stderr.write(__doc__)
        return 2
    edk2, repo, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    try:
        inf = inf_defines(repo, os.path.join(repo, INF))
    except edk2_metadata.Failure as e:
        sys.stderr.write("firmware files: %s\n" % e)
        return 2
    if args[0] == "--volume":
        # A platform's volume holds its other files too.
        drivers = [(None, args[2], args[3])] + [tuple(args[i:i + 3]) for i in range(4, len(args), 3)]
        checks = [(args[1], args[1], drivers, False)]
    else:
        checks = [(cell, os.path.join(repo, "build", cell, "ORLIXCMOSACCESS.Fv"),
                   [(None, os.path.join(repo, "build", cell, "OrlixCmosAccessDxe.ffs"),
                     os.path.join(repo, "build", cell, "OrlixCmosAccessDxe.efi"))], True)
                  for cell in args]
    problems = []
    for what, fv_path, drivers, alone in checks:
        try:
            check_volume(edk2, fv_path, drivers, inf, problems, alone)
        except fmmt.FmmtError as e:
            problems.append("%s: %s" % (what, e))
    if problems:
        print("firmware files: %d problem(s):" % len(problems))
        for p in problems:
            print("- " + p)
        return 1
    print("firmware files: %s: the driver's file with TRUE, its image, name and version"
          % ", ".join(what + ("" if len(drivers) == 1 else " (%d instances)" % len(drivers))
                      for what, _, drivers, _ in checks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
