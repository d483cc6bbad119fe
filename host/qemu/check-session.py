#!/usr/bin/env python3
"""Check the serial log of a QEMU CmosTool session (host/qemu/session.txt).

What must hold, on q35 as it is: the driver loads, the tool finds its
protocol, the driver's start-up prints nothing and leaves the firmware's UART
set-up as it was, bank-0 reads and writes work, verify finds the bank-0 regions OK
after the writes, the dump agrees with the checksums recomputed here from
the layout header, bank 1 reads 0xFF and keeps no write (q35 has no ports
0x72/0x73), every bad input gets its one-line complaint, and no assertion
report or CPU exception appears anywhere in the log.

  check-session.py SERIAL_LOG
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LAYOUT = os.path.join(ROOT, "OrlixCmosAccessPkg", "Include", "OrlixCmosLayout.h")
SESSION = os.path.join(ROOT, "host", "qemu", "session.txt")

ANSI = re.compile(rb"\x1b\[[0-9;=?]*[A-Za-z]")
STEP = re.compile(r"^step (\d+): (.*)$")


class Failure(Exception):
    pass


def layout_regions():
    """The checksum rows of the layout header: the one place they live."""
    text = open(LAYOUT, encoding="utf-8").read()
    body = re.search(r"#define ORLIX_CMOS_CHECKSUM_ROWS(.*?)\n\n", text, re.S)
    if not body:
        raise Failure("no ORLIX_CMOS_CHECKSUM_ROWS in %s" % LAYOUT)
    rows = re.findall(r"\{\s*(\d+),\s*(\w+),\s*(0x[0-9A-Fa-f]+),\s*(0x[0-9A-Fa-f]+),\s*(0x[0-9A-Fa-f]+)\s*\}",
                      body.group(1))
    return [dict(bank=int(b), twos=(t == "CmosChecksumTwosComplement"), start=int(s, 16),
                 end=int(e, 16), at=int(c, 16)) for b, t, s, e, c in rows]


def checksum(region, cmos):
    total = sum(cmos[region["start"]:region["end"] + 1]) & 0xFFFF
    return (0x10000 - total) & 0xFFFF if region["twos"] else total


def session_steps():
    steps = []
    for line in open(SESSION, encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            steps.append(line.split(None, 1)[1] if " " in line else "")
    return steps


def split_steps(lines):
    """[(command, [output lines])] in the order the shell ran them."""
    steps, current = [], None
    for line in lines:
        m = STEP.match(line)
        if m:
            current = (m.group(2), [])
            steps.append(current)
        elif line.startswith("session: "):
            current = None
        elif current is not None:
            current[1].append(line)
    return steps


def parse_dump(output):
    cmos = [None] * 0x80
    for line in output:
        m = re.match(r"^([0-9A-F]{2}):\s+((?:[0-9A-F]{2} ?){16})$", line.strip())
        if m:
            base = int(m.group(1), 16)
            for i, byte in enumerate(m.group(2).split()):
                cmos[base + i] = int(byte, 16)
    if None in cmos:
        raise Failure("a dump did not print all 128 bytes:\n  " + "\n  ".join(output))
    return cmos


def register(output, command):
    if len(output) != 1 or not re.match(r"^0x[0-9A-F]{2}$", output[0]):
        raise Failure("'%s' printed no single register value: %s" % (command, output))
    return int(output[0], 16)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    raw = open(sys.argv[1], "rb").read()
    lines = [l.strip() for l in ANSI.sub(b"", raw).decode("ascii", "replace").replace("\r", "\n").split("\n")]
    lines = [l for l in lines if l]
    problems = []

    def need(cond, what):
        if not cond:
            problems.append(what)

    for line in lines:
        need("ASSERT" not in line, "assertion report on the serial line: %s" % line)
        need("Exception Type" not in line, "CPU exception: %s" % line)
    need("session: all steps passed" in lines, "the session did not report success")

    steps = split_steps(lines)
    expected = session_steps()
    ran = [c for c, _ in steps]
    if ran != expected:
        at = next((i for i, (r, e) in enumerate(zip(ran, expected)) if r != e), min(len(ran), len(expected)))
        problems.append("the shell ran %d of session.txt's %d steps; from step %d on it ran %s, not %s"
                        % (len(ran), len(expected), at + 1, ran[at:at + 1] or "nothing", expected[at:at + 1] or "nothing"))

    position = [0]

    def step(command):
        """The output of the next step, after the last one looked at, that ran COMMAND."""
        for i in range(position[0], len(steps)):
            if steps[i][0] == command:
                position[0] = i + 1
                return steps[i][1]
        raise Failure("no step '%s' in the log after step %d" % (command, position[0]))

    def says(command, *patterns):
        out = step(command)
        for p in patterns:
            need(any(re.search(p, l) for l in out),
                 "'%s' printed no line matching /%s/; it printed:\n  %s" % (command, p, "\n  ".join(out) or "(nothing)"))
        return out

    def complains(command, pattern):
        out = step(command)
        errors = [l for l in out if l.startswith("CmosTool: ")]
        need(len(errors) == 1 and re.search(pattern, errors[0]) and len(out) == 1,
             "'%s' should print one complaint matching /%s/; it printed:\n  %s"
             % (command, pattern, "\n  ".join(out) or "(nothing)"))

    regions = layout_regions()
    try:
        complains("CmosTool read 0 0x20", r"protocol is not installed \(EFI_NOT_FOUND\)")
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

        cmos = parse_dump(step("CmosTool dump 0"))
        for offset, value in ((0x20, 0x5A), (0x45, 0xA5), (0x65, 0x3C)):
            need(cmos[offset] == value, "dump: bank 0 offset 0x%02X is 0x%02X, written 0x%02X" % (offset, cmos[offset], value))
        for index, region in enumerate(regions):
            if region["bank"] != 0:
                continue
            stored = (cmos[region["at"]] << 8) | cmos[region["at"] + 1]
            computed = checksum(region, cmos)
            need(stored == computed, "dump: region %d stores 0x%04X, its bytes give 0x%04X" % (index, stored, computed))
            need(any(re.search(r"^region %d: .*stored 0x%04X computed 0x%04X OK$" % (index, stored, computed), l) for l in verify0),
                 "verify 0 did not report region %d as 0x%04X OK" % (index, stored))

        # q35 has no ports 0x72/0x73: bank 1 reads 0xFF, and its writes vanish.
        says("CmosTool read 1 0x40", r"^bank 1 offset 0x40 = 0xFF$")
        says("CmosTool write 1 0x40 0x12", r"^bank 1 offset 0x40 <- 0x12;")
        says("CmosTool read --port 0x72 0x40", r"^index port 0x72 offset 0x40 = 0xFF$")
        need(parse_dump(step("CmosTool dump --port 0x72")) == [0xFF] * 0x80, "bank 1 on q35 should read all 0xFF")
        bank1 = [r for r in regions if r["bank"] == 1]
        ff = checksum(bank1[0], [0xFF] * 0x100)
        says("CmosTool verify", r"^region 0: .* OK$", r"^region 1: .* OK$",
             r"^region 2: bank 1 .*stored 0xFFFF computed 0x%04X BAD$" % ff, r"^verify: 1 of 3 regions BAD$")

        complains("CmosTool read 2 0x00", r"^CmosTool: read bank 2 offset 0x00: the driver refused: EFI_UNSUPPORTED$")
        complains("CmosTool read --port 0x71 0x00", r"the driver refused: EFI_UNSUPPORTED$")
        complains("CmosTool write 0 0x100 0x01", r"^CmosTool: write: OFFSET '0x100' is out of range")
        complains("CmosTool write 0 0x20", r"^CmosTool: write: missing VALUE$")
        complains("CmosTool read zero 0x20", r"^CmosTool: read: BANK 'zero' is not a number")
        complains("CmosTool frobnicate", r"^CmosTool: unknown command 'frobnicate'")
        complains("CmosTool", r"^CmosTool: missing command")
    except Failure as e:
        problems.append(str(e))

    if problems:
        sys.stderr.write("check-session: %d problem(s) in %s:\n" % (len(problems), sys.argv[1]))
        for p in problems:
            sys.stderr.write("- %s\n" % p)
        return 1
    print("check-session: %d steps as expected, no assertion report (%s)" % (len(steps), sys.argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
