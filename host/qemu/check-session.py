#!/usr/bin/env python3
"""Check the serial log of a QEMU CmosTool session (host/qemu/session.txt).

What must hold, on q35 as it is: before the load, the stock image shows
no trace of the driver (no handle with the protocol, no image of the
driver, and the tool finds no protocol), which makes this session the
control of the flash session too; the driver loads, the tool finds its
protocol, the driver's start-up prints nothing and leaves the firmware's
UART set-up as it was, bank-0 reads and writes work, verify finds the
bank-0 regions OK after the writes, the dump holds the checksums verify
computed and found OK, bank 1 reads 0xFF and keeps no write (q35 has no
ports 0x72/0x73), every bad input gets its one-line complaint, and no
assertion report or CPU exception appears anywhere in the log.

The host bridge's PCIEXBAR, read after the control, must hold the PCI
Express window at BASE, the base the driver was patched for.

  check-session.py --pcie-base BASE SERIAL_LOG
"""
import argparse
import os
import re
import sys

from session_log import Failure, SessionLog, layout_regions, parse_dump

SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session.txt")


def register(output, command):
    if len(output) != 1 or not re.match(r"^0x[0-9A-F]{2}$", output[0]):
        raise Failure("'%s' printed no single register value: %s" % (command, output))
    return int(output[0], 16)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pcie-base", required=True, type=lambda v: int(v, 0))
    ap.add_argument("log")
    args = ap.parse_args()
    log = SessionLog(args.log, SESSION)
    need, step, says, complains = log.need, log.step, log.says, log.complains

    regions = layout_regions()
    try:
        log.check_stock_control()
        log.check_pcie_window(args.pcie_base)
        uart = ("mm 3F9 -IO -w 1 -n", "mm 3FB -IO -w 1 -n", "mm 3FC -IO -w 1 -n", "mm 3FF -IO -w 1 -n")
        before = [register(step(c), c) for c in uart]
        # The driver's start-up prints nothing: the shell's own line is all.
        loaded = step("load OrlixCmosAccessDxe.efi")
        need(len(loaded) == 1 and re.match(r"^Image 'FS0:\\OrlixCmosAccessDxe\.efi' loaded at \w+ - Success$", loaded[0]),
             "load printed other than the shell's one success line:\n  " + "\n  ".join(loaded))
        after = [register(step(c), c) for c in uart]
        need(before == after, "the driver's start-up changed the UART (IER, LCR, MCR, SCR): %s -> %s"
             % (" ".join("0x%02X" % v for v in before), " ".join("0x%02X" % v for v in after)))
        need(before[1] == 0x03, "q35's UART is not at line control 0x03 but 0x%02X" % before[1])
        says("CmosTool help", r"^usage: CmosTool read BANK OFFSET$")
        for port in ("70", "72"):
            value = register(step("mm %s -IO -w 1 -n" % port), "mm %s" % port)
            need(value == 0xFF, "q35's port 0x%s should read 0xFF, read 0x%02X" % (port, value))
        says("CmosTool verify", r"^region 2: bank 1 .* BAD$")
        says("CmosTool read 0 0x20", r"^bank 0 offset 0x20 = 0x[0-9A-F]{2}$")
        says("CmosTool write 0 0x20 0x5A", r"^bank 0 offset 0x20 <- 0x5A; checksum of bank 0 0x10-0x2D, sum at 0x2E/0x2F recomputed$")
        says("CmosTool read 0 0x20", r"^bank 0 offset 0x20 = 0x5A$")
        says("CmosTool read --port 0x70 0x20", r"^index port 0x70 offset 0x20 = 0x5A$")
        says("CmosTool read 0 0xA0", r"^bank 0 offset 0xA0 = 0x5A$")
        says("CmosTool write --port 0x70 0x45 0xA5", r"two's complement at 0x6D/0x6E recomputed$")
        says("CmosTool read 0 0x45", r"^bank 0 offset 0x45 = 0xA5$")
        says("CmosTool write 0 0x65 0x3C", r"^bank 0 offset 0x65 <- 0x3C; checksum of bank 0 0x40-0x5A, two's complement at 0x6D/0x6E recomputed$")
        verify0 = says("CmosTool verify 0", r"^verify: all 2 regions OK$")

        log.check_bank0_dump("CmosTool dump 0", regions, verify0, ((0x20, 0x5A), (0x45, 0xA5), (0x65, 0x3C)))

        # q35 has no ports 0x72/0x73: bank 1 reads 0xFF, and its writes vanish.
        says("CmosTool read 1 0x40", r"^bank 1 offset 0x40 = 0xFF$")
        says("CmosTool write 1 0x40 0x12", r"^bank 1 offset 0x40 <- 0x12;")
        says("CmosTool read --port 0x72 0x40", r"^index port 0x72 offset 0x40 = 0xFF$")
        need(parse_dump(step("CmosTool dump --port 0x72")) == [0xFF] * 0x80, "bank 1 on q35 should read all 0xFF")
        says("CmosTool verify", r"^region 0: .* OK$", r"^region 1: .* OK$",
             r"^region 2: bank 1 .*stored 0xFFFF computed 0x[0-9A-F]{4} BAD$", r"^verify: 1 of 3 regions BAD$")

        complains("CmosTool read 2 0x00", r"^CmosTool: read bank 2 offset 0x00: the driver refused: EFI_UNSUPPORTED$")
        complains("CmosTool read --port 0x71 0x00", r"the driver refused: EFI_UNSUPPORTED$")
        complains("CmosTool write 0 0x100 0x01", r"^CmosTool: write: OFFSET '0x100' is out of range")
        complains("CmosTool write 0 0x20", r"^CmosTool: write: missing VALUE$")
        complains("CmosTool read zero 0x20", r"^CmosTool: read: BANK 'zero' is not a number")
        complains("CmosTool frobnicate", r"^CmosTool: unknown command 'frobnicate'")
        complains("CmosTool", r"^CmosTool: missing command")
    except Failure as e:
        log.problems.append(str(e))
    return log.report("check-session", "%d steps as expected, no assertion report" % len(log.steps))


if __name__ == "__main__":
    sys.exit(main())
