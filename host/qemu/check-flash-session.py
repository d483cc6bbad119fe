#!/usr/bin/env python3
"""Check the logs of the driver-in-flash session and of its stock control.

With the driver's file in OVMF's DXE volume (host/qemu/session-flash.txt):
exactly one handle carries the protocol, and nothing else; the DXE core
loaded the driver's image from Fv(<the DXE volume>)/FvFile(<FILE_GUID>),
on a handle other than the protocol's; CmosTool finds the protocol and its
bank-0 reads, writes, verify and dump agree with each other (the dump holds
the checksums verify computed and found OK), while bank 1 (no ports
0x72/0x73 on q35) reads 0xFF and fails verify. With the stock image
(session-flash-stock.txt): no handle carries the protocol, no image of the
driver is loaded, and CmosTool says the protocol is not installed. Neither
log holds an assertion report or a CPU exception.

  check-flash-session.py --fv-guid GUID FLASH_LOG STOCK_LOG
  check-flash-session.py --protocol-guid     prints the protocol's GUID
"""
import argparse
import os
import re
import sys

from session_log import PKG, Failure, SessionLog, layout_regions

HERE = os.path.dirname(os.path.abspath(__file__))
DEC = os.path.join(PKG, "OrlixCmosAccessPkg.dec")
INF = os.path.join(PKG, "Feature", "OrlixCmosAccess", "OrlixCmosAccessDxe", "OrlixCmosAccessDxe.inf")
PROTOCOL = "gEfiOrlixCmosAccessProtocolGuid"
HANDLE = re.compile(r"^([0-9A-F]+): (.*)$")


def protocol_guid():
    """The protocol's GUID from the .dec's C form, in registry form."""
    text = open(DEC, encoding="utf-8").read()
    m = re.search(r"^\s*%s\s*=\s*\{([^}]*)\{([^}]*)\}\s*\}" % PROTOCOL, text, re.M)
    if not m:
        raise Failure("no %s in %s" % (PROTOCOL, DEC))
    head = [int(v, 16) for v in m.group(1).split(",") if v.strip()]
    tail = [int(v, 16) for v in m.group(2).split(",") if v.strip()]
    return "%08X-%04X-%04X-%s-%s" % (head[0], head[1], head[2], "".join("%02X" % b for b in tail[:2]),
                                     "".join("%02X" % b for b in tail[2:]))


def inf_define(name):
    m = re.search(r"^\s*%s\s*=\s*(\S+)" % name, open(INF, encoding="utf-8").read(), re.M)
    if not m:
        raise Failure("no %s in %s" % (name, INF))
    return m.group(1)


def handles(output):
    """{handle: [lines]} of a dh listing, each handle's entry starting 'HH: '."""
    entries, current = {}, None
    for line in output:
        m = HANDLE.match(line)
        if m:
            current = m.group(1)
            entries[current] = [m.group(2)]
        elif current is not None:
            entries[current].append(line)
    return entries


def images_named(entries, name):
    return {h: lines for h, lines in entries.items()
            if any(re.match(r"^(.*\s)?Name\.+: %s$" % re.escape(name), l) for l in lines)}


def check_flash(log, guid, fv_guid, file_guid, name):
    need = log.need
    carriers = handles(log.step("dh -p %s" % guid))
    need(len(carriers) == 1, "%d handles carry the protocol, not one: %s" % (len(carriers), carriers))
    for handle, lines in carriers.items():
        need(" ".join(lines).split() == [guid],
             "handle %s carries more than the protocol: %s" % (handle, " ".join(lines)))

    images = handles(log.step("dh -p LoadedImage -v"))
    ours = images_named(images, name)
    need(len(ours) == 1, "%d loaded images are named %s, not one" % (len(ours), name))
    for handle, lines in ours.items():
        path = "Fv(%s)/FvFile(%s)" % (fv_guid, file_guid)
        need(re.search(r"ImageDevicePath\(\w+\)\s+%s\s" % re.escape(path), lines[0] + " "),
             "image handle %s was not loaded from %s: %s" % (handle, path, lines[0]))
        need("FilePath......: FvFile(%s)" % file_guid in lines,
             "image handle %s's file path is not FvFile(%s)" % (handle, file_guid))
        need(handle not in carriers, "the protocol is on the image's own handle %s" % handle)

    regions = layout_regions()
    log.says("CmosTool read 0 0x20", r"^bank 0 offset 0x20 = 0x[0-9A-F]{2}$")
    log.says("CmosTool write 0 0x20 0x5A",
             r"^bank 0 offset 0x20 <- 0x5A; checksum of bank 0 0x10-0x2D, sum at 0x2E/0x2F recomputed$")
    log.says("CmosTool read --port 0x70 0x20", r"^index port 0x70 offset 0x20 = 0x5A$")
    log.says("CmosTool write 0 0x45 0xA5", r"two's complement at 0x6D/0x6E recomputed$")
    verify0 = log.says("CmosTool verify 0", r"^verify: all 2 regions OK$")
    log.check_bank0_dump("CmosTool dump 0", regions, verify0, ((0x20, 0x5A), (0x45, 0xA5)))
    log.says("CmosTool read 1 0x40", r"^bank 1 offset 0x40 = 0xFF$")
    log.says("CmosTool verify", r"^region 2: bank 1 .*stored 0xFFFF computed 0x[0-9A-F]{4} BAD$",
             r"^verify: 1 of 3 regions BAD$")


def check_stock(log, guid, file_guid, name):
    carriers = handles(log.step("dh -p %s" % guid))
    log.need(not carriers, "the stock image has handles with the protocol: %s" % carriers)
    images = handles(log.step("dh -p LoadedImage -v"))
    log.need(images, "the stock image's shell listed no loaded image at all")
    log.need(not images_named(images, name), "the stock image has an image named %s" % name)
    log.need(not any("FvFile(%s)" % file_guid in " ".join(l) for l in images.values()),
             "the stock image has an image from FvFile(%s)" % file_guid)
    log.complains("CmosTool read 0 0x20", r"protocol is not installed \(EFI_NOT_FOUND\)")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--protocol-guid", action="store_true")
    ap.add_argument("--fv-guid")
    ap.add_argument("logs", nargs="*")
    args = ap.parse_args()
    if args.protocol_guid:
        print(protocol_guid())
        return 0
    if not args.fv_guid or len(args.logs) != 2:
        ap.error("give --fv-guid and the two logs")

    guid, file_guid, name = protocol_guid(), inf_define("FILE_GUID").upper(), inf_define("BASE_NAME")
    fills = {"PROTOCOL_GUID": guid}
    status = 0
    for path, session, check in (
            (args.logs[0], "session-flash.txt", lambda log: check_flash(log, guid, args.fv_guid.upper(), file_guid, name)),
            (args.logs[1], "session-flash-stock.txt", lambda log: check_stock(log, guid, file_guid, name))):
        log = SessionLog(path, os.path.join(HERE, session), fills)
        try:
            check(log)
        except Failure as e:
            log.problems.append(str(e))
        status |= log.report("check-flash-session", "%s: %d steps as expected" % (session, len(log.steps)))
    return status


if __name__ == "__main__":
    sys.exit(main())
