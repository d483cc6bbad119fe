#!/usr/bin/python3
"""Check the log of the driver-in-flash session (host/qemu/session-flash.txt).

With the driver's file in OVMF's DXE volume: exactly one handle carries the
protocol, and nothing else; the DXE core loaded the driver's image from
Fv(<the DXE volume>)/FvFile(<FILE_GUID>), on a handle other than the
protocol's, and the shell's details of that image give FvFile(<FILE_GUID>)
as its file path and the PDB the image names (IMAGE, read with pefile). Of
an image that names no PDB, a shell may print the name line alone: 2022.11's
prints the details with an empty PDB name, 2025.02's (Debian 13) prints
details only for images that name a PDB. CmosTool finds the protocol and its bank-0 reads, writes, verify
and dump agree with each other (the dump holds the checksums verify
computed and found OK), while bank 1 (no ports 0x72/0x73 on q35) reads 0xFF
and fails verify. No assertion report or CPU exception appears in the log.

The control, the same image without the driver's file, is the shell
session's opening (session.txt, check-session.py): the same dh commands and
CmosTool read there find no protocol and no image of the driver.

The host bridge's PCIEXBAR, read after the listing, must hold the PCI
Express window at BASE, the base the driver was built for.

  check-flash-session.py --fv-guid GUID --image IMAGE --pcie-base BASE FLASH_LOG
"""
import argparse
import os
import re
import sys

import pefile

from session_log import (CONTROL_COMMANDS, Failure, SessionLog, fill, handles, images_named, inf_define, layout_regions,
                         protocol_guid)

SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session-flash.txt")


def pdb_name(image):
    """The PDB file name IMAGE's CodeView debug entry names, or None."""
    pe = pefile.PE(image, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        if entry.struct.Type == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_CODEVIEW"] and entry.entry is not None:
            return entry.entry.PdbFileName.rstrip(b"\0").decode("ascii", "replace")
    return None


def check_flash(log, guid, fv_guid, file_guid, name, pdb, pcie_base):
    need = log.need
    # The control's commands, so that the stock image's answers to them
    # (SessionLog.check_stock_control) are the control of these.
    listing, loaded_images, tool_read = (fill(c) for c in CONTROL_COMMANDS)
    carriers = handles(log.step(listing))
    need(len(carriers) == 1, "%d handles carry the protocol, not one: %s" % (len(carriers), carriers))
    for handle, lines in carriers.items():
        need(" ".join(lines).split() == [guid],
             "handle %s carries more than the protocol: %s" % (handle, " ".join(lines)))

    images = handles(log.step(loaded_images))
    log.check_pcie_window(pcie_base)
    ours = images_named(images, name)
    need(len(ours) == 1, "%d loaded images are named %s, not one" % (len(ours), name))
    for handle, lines in ours.items():
        path = "Fv(%s)/FvFile(%s)" % (fv_guid, file_guid)
        need(re.search(r"ImageDevicePath\(\w+\)\s+%s\s" % re.escape(path), lines[0] + " "),
             "image handle %s was not loaded from %s: %s" % (handle, path, lines[0]))
        log.check_image_details(handle, lines, file_guid, pdb)
        need(handle not in carriers, "the protocol is on the image's own handle %s" % handle)

    regions = layout_regions()
    log.says(tool_read, r"^bank 0 offset 0x20 = 0x[0-9A-F]{2}$")
    log.says("CmosTool write 0 0x20 0x5A",
             r"^bank 0 offset 0x20 <- 0x5A; checksum of bank 0 0x10-0x2D, sum at 0x2E/0x2F recomputed$")
    log.says("CmosTool read --port 0x70 0x20", r"^index port 0x70 offset 0x20 = 0x5A$")
    log.says("CmosTool write 0 0x45 0xA5", r"two's complement at 0x6D/0x6E recomputed$")
    verify0 = log.says("CmosTool verify 0", r"^verify: all 2 regions OK$")
    log.check_bank0_dump("CmosTool dump 0", regions, verify0, ((0x20, 0x5A), (0x45, 0xA5)))
    log.says("CmosTool read 1 0x40", r"^bank 1 offset 0x40 = 0xFF$")
    log.says("CmosTool verify", r"^region 2: bank 1 .*stored 0xFFFF computed 0x[0-9A-F]{4} BAD$",
             r"^verify: 1 of 3 regions BAD$")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--fv-guid", required=True)
    ap.add_argument("--pcie-base", required=True, type=lambda v: int(v, 0),
                    help="the PCI Express base the driver was built for")
    ap.add_argument("--image", required=True, help="the driver's image in the volume (its PE32 section's)")
    ap.add_argument("log")
    args = ap.parse_args()

    log = SessionLog(args.log, SESSION)
    try:
        check_flash(log, protocol_guid(), args.fv_guid.upper(), inf_define("FILE_GUID").upper(),
                    inf_define("BASE_NAME"), pdb_name(args.image), args.pcie_base)
    except Failure as e:
        log.problems.append(str(e))
    return log.report("check-flash-session", "%d steps as expected" % len(log.steps))


if __name__ == "__main__":
    sys.exit(main())
