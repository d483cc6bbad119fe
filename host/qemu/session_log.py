"""The serial log of a QEMU shell session, split into its steps, for the checkers.

A session file (session-nsh.py) becomes a startup.nsh that announces each
step as "step N: COMMAND"; SessionLog splits the log at those lines and
collects the problems the checks find. Every log is held to the same three
things: no assertion report and no CPU exception anywhere, the session's own
success line, and the steps of the session file, in order.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PKG = os.path.join(ROOT, "OrlixCmosAccessPkg")
LAYOUT = os.path.join(PKG, "Include", "OrlixCmosLayout.h")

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
    return [dict(bank=int(b), start=int(s, 16), end=int(e, 16), at=int(c, 16)) for b, t, s, e, c in rows]


def session_steps(session):
    steps = []
    for line in open(session, encoding="utf-8"):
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


class SessionLog:
    """One session's log: its steps, and the problems found in it."""

    def __init__(self, path, session, fills=None):
        raw = open(path, "rb").read()
        lines = [l.strip() for l in ANSI.sub(b"", raw).decode("ascii", "replace").replace("\r", "\n").split("\n")]
        self.path = path
        self.lines = [l for l in lines if l]
        self.problems = []
        self.steps = split_steps(self.lines)
        self.position = 0
        for line in self.lines:
            self.need("ASSERT" not in line, "assertion report on the serial line: %s" % line)
            self.need("Exception Type" not in line, "CPU exception: %s" % line)
        self.need("session: all steps passed" in self.lines, "the session did not report success")
        expected = [re.sub(r"\$\{(\w+)\}", lambda m: (fills or {})[m.group(1)], s) for s in session_steps(session)]
        ran = [c for c, _ in self.steps]
        if ran != expected:
            at = next((i for i, (r, e) in enumerate(zip(ran, expected)) if r != e), min(len(ran), len(expected)))
            self.problems.append("the shell ran %d of %s's %d steps; from step %d on it ran %s, not %s"
                                 % (len(ran), os.path.basename(session), len(expected), at + 1,
                                    ran[at:at + 1] or "nothing", expected[at:at + 1] or "nothing"))

    def need(self, cond, what):
        if not cond:
            self.problems.append(what)

    def step(self, command):
        """The output of the next step, after the last one looked at, that ran COMMAND."""
        for i in range(self.position, len(self.steps)):
            if self.steps[i][0] == command:
                self.position = i + 1
                return self.steps[i][1]
        raise Failure("no step '%s' in the log after step %d" % (command, self.position))

    def says(self, command, *patterns):
        out = self.step(command)
        for p in patterns:
            self.need(any(re.search(p, l) for l in out),
                      "'%s' printed no line matching /%s/; it printed:\n  %s"
                      % (command, p, "\n  ".join(out) or "(nothing)"))
        return out

    def complains(self, command, pattern):
        out = self.step(command)
        errors = [l for l in out if l.startswith("CmosTool: ")]
        self.need(len(errors) == 1 and re.search(pattern, errors[0]) and len(out) == 1,
                  "'%s' should print one complaint matching /%s/; it printed:\n  %s"
                  % (command, pattern, "\n  ".join(out) or "(nothing)"))

    def check_bank0_dump(self, command, regions, verify_output, written):
        """A dump of bank 0 that holds the bytes written and the checksums verify found OK.

        The checksum of a region's bytes is the one verify computes, through the
        layout header's arithmetic: the dump shows that the stored words verify
        read are the ones in CMOS.
        """
        cmos = parse_dump(self.step(command))
        for offset, value in written:
            self.need(cmos[offset] == value,
                      "dump: bank 0 offset 0x%02X is 0x%02X, written 0x%02X" % (offset, cmos[offset], value))
        for index, region in enumerate(regions):
            if region["bank"] != 0:
                continue
            stored = (cmos[region["at"]] << 8) | cmos[region["at"] + 1]
            self.need(any(re.search(r"^region %d: .*stored 0x%04X computed 0x%04X OK$" % (index, stored, stored), l)
                          for l in verify_output),
                      "verify 0 did not report region %d as stored 0x%04X (the dump's) and OK" % (index, stored))

    def report(self, name, what):
        """Print the outcome; 0 when no problem was found."""
        if self.problems:
            sys.stderr.write("%s: %d problem(s) in %s:\n" % (name, len(self.problems), self.path))
            for p in self.problems:
                sys.stderr.write("- %s\n" % p)
            return 1
        print("%s: %s (%s)" % (name, what, self.path))
        return 0
