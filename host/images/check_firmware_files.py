#!/usr/bin/env python3
"""Check the driver's firmware file and volume that each cell's build wrote.

In every cell (build/<cell>/, make matrix): the volume ORLIXCMOSACCESS.Fv
holds one file, OrlixCmosAccessDxe.ffs as the build wrote it (but for the
State byte a volume keeps); the file is named by the driver's FILE_GUID and
carries, in this order, the dependency expression TRUE, the cell's
OrlixCmosAccessDxe.efi as its PE32 section, the user interface name
BASE_NAME and the version VERSION_STRING of the driver's .inf. The layouts
are FMMT's, BaseTools' own reader.

  check_firmware_files.py EDK2_DIR REPO CELL...
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qemu"))
import fmmt  # noqa: E402

INF = "OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.inf"
SECTIONS = ["EFI_SECTION_DXE_DEPEX", "EFI_SECTION_PE32", "EFI_SECTION_USER_INTERFACE", "EFI_SECTION_VERSION"]
SECTION_HEADER_SIZE = 4  # EFI_COMMON_SECTION_HEADER: 24-bit size and type
# EFI_FFS_FILE_HEADER's State, the last byte of its 24: a volume whose erase
# polarity is 1 stores it inverted, so it is the one byte a volume changes.
FFS_STATE_OFFSET = 23


def inf_define(text, name):
    m = re.search(r"^\s*%s\s*=\s*(\S+)" % name, text, re.M)
    return m.group(1) if m else None


def depex_true(edk2):
    """TRUE as a dependency expression: its opcode, then END (MdePkg's values)."""
    header = open(os.path.join(edk2, "MdePkg", "Include", "Pi", "PiDependency.h"), encoding="utf-8").read()
    code = {n: int(v, 16) for n, v in re.findall(r"#define\s+EFI_DEP_(TRUE|END)\s+(0x[0-9A-Fa-f]+)", header)}
    return bytes([code["TRUE"], code["END"]])


def check_cell(edk2, cell_dir, inf, problems):
    guid = inf_define(inf, "FILE_GUID").lower()
    fv_path = os.path.join(cell_dir, "ORLIXCMOSACCESS.Fv")
    ffs_path = os.path.join(cell_dir, "OrlixCmosAccessDxe.ffs")
    efi_path = os.path.join(cell_dir, "OrlixCmosAccessDxe.efi")
    for path in (fv_path, ffs_path, efi_path):
        if not os.path.isfile(path):
            problems.append("%s is missing" % path)
            return
    fv, ffs, efi = (open(p, "rb").read() for p in (fv_path, ffs_path, efi_path))

    found = [f for f, _ in fmmt.files(fmmt.layout(edk2, fv_path))]
    if [f["Name"].lower() for f in found] != [guid]:
        problems.append("%s holds files %s, not %s alone" % (fv_path, [f["Name"] for f in found], guid))
        return
    node = found[0]
    start, size = int(node["Offset"], 16), int(node["Size"], 16)
    held = bytearray(fv[start:start + size])
    held[FFS_STATE_OFFSET] ^= 0xFF
    if bytes(held) != ffs:
        problems.append("%s does not hold %s as it is" % (fv_path, ffs_path))
    if node.get("UiName") != inf_define(inf, "BASE_NAME") or node.get("Version") != inf_define(inf, "VERSION_STRING"):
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
    if data["EFI_SECTION_PE32"] != efi:
        problems.append("%s: the PE32 section is not %s" % (fv_path, efi_path))


def main():
    if len(sys.argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    edk2, repo, cells = sys.argv[1], sys.argv[2], sys.argv[3:]
    inf = open(os.path.join(repo, INF), encoding="utf-8").read()
    problems = []
    for cell in cells:
        try:
            check_cell(edk2, os.path.join(repo, "build", cell), inf, problems)
        except fmmt.FmmtError as e:
            problems.append("%s: %s" % (cell, e))
    if problems:
        print("firmware files: %d problem(s):" % len(problems))
        for p in problems:
            print("- " + p)
        return 1
    print("firmware files: %d cells, each volume holding the driver's file with TRUE, its image, name and version"
          % len(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
