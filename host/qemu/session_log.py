"""The serial log of a QEMU shell session, split into its steps, for the checkers.

A session file (session-nsh.py) becomes a startup.nsh that announces each
step as "step N: COMMAND"; SessionLog splits the log at those lines and
collects the problems the checks find. Every log is held to the same three
things: no assertion report and no CPU exception anywhere, the session's own
success line, and the steps of the session file, in order. A session's
${PROTOCOL_GUID} is the protocol's GUID, from the package's .dec. The .dec
and the driver's .inf are read as BaseTools reads them (edk2_metadata.py,
from scripts/ on PYTHONPATH); the CMOS layout's checksum rows are the
board's (orlix-board --facts; ORLIX_BOARD names another board than the host
build's).

  session_log.py --protocol-guid     prints that GUID, for the session runners
"""
import functools
import os
import re
import subprocess
import sys

import edk2_metadata

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PKG = os.path.join(ROOT, "OrlixCmosAccessPkg")
INF = os.path.join(PKG, "Feature", "OrlixCmosAccess", "OrlixCmosAccessDxe", "OrlixCmosAccessDxe.inf")
BOARD = os.environ.get("ORLIX_BOARD") or os.path.join(ROOT, "build", "host", "board", "orlix-board")
PROTOCOL = "gEfiOrlixCmosAccessProtocolGuid"

ANSI = re.compile(rb"\x1b\[[0-9;=?]*[A-Za-z]")
# An escape sequence the firmware's terminal cut short (seen where a line
# filled the console's width: ESC '[' ESC CR ESC 'B' ESC ESC '[0m'): an ESC,
# or ESC '[', followed by another ESC or a line break, goes before the
# complete sequences, and a two-character one (ESC 'B') after them. A line
# break among them stays, or the next step's announcement would start
# inside the line before it.
CUT_ESCAPE = re.compile(rb"\x1b\[?(?=[\x1b\r\n])")
SHORT_ESCAPE = re.compile(rb"\x1b[A-Za-z]")
STEP = re.compile(r"^step (\d+): (.*)$")
HANDLE = re.compile(r"^([0-9A-F]+): (.*)$")
# The stock image's control, as a session file writes its commands: the
# shell session opens with them, before its load, and the flash session
# runs the same ones on the image that carries the driver.
CONTROL_COMMANDS = ("dh -p ${PROTOCOL_GUID}", "dh -p LoadedImage -v", "CmosTool read 0 0x20")
# The host bridge's PCIEXBAR, low and high halves, as both sessions read it.
PCIEXBAR_COMMANDS = ("mm 60 -PCI -w 4 -n", "mm 64 -PCI -w 4 -n")


class Failure(Exception):
    pass


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def layout_regions():
    """The checksum rows of the CMOS layout, as the board has them from the header."""
    try:
        facts = subprocess.run([BOARD, "--facts"], check=True, stdout=subprocess.PIPE, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise Failure("the board (%s) gave no facts: %s (make host builds it)" % (BOARD, e))
    rows = [line.split()[1:] for line in facts.splitlines() if line.startswith("checksum-row ")]
    if not rows:
        raise Failure("%s --facts gave no checksum rows" % BOARD)
    return [dict(bank=int(b), start=int(s, 16), end=int(e, 16), at=int(c, 16)) for b, _t, s, e, c in rows]


@functools.lru_cache(maxsize=None)
def metadata():
    return edk2_metadata.Metadata()


@functools.lru_cache(maxsize=None)
def protocol_guid():
    """The protocol's GUID from the .dec, in registry form."""
    try:
        return metadata().guid(PROTOCOL)
    except edk2_metadata.Failure as e:
        raise Failure(str(e))


def inf_define(name):
    try:
        return metadata().inf_define(INF, name)
    except edk2_metadata.Failure as e:
        raise Failure(str(e))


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


def fill(command):
    """A session file's command as the shell ran it."""
    fills = {"PROTOCOL_GUID": protocol_guid()}
    return re.sub(r"\$\{(\w+)\}", lambda m: fills[m.group(1)], command)


def session_steps(session):
    steps = []
    for line in read_text(session).splitlines():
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

    def __init__(self, path, session):
        with open(path, "rb") as f:
            raw = f.read()
        raw = SHORT_ESCAPE.sub(b"", ANSI.sub(b"", CUT_ESCAPE.sub(b"", raw)))
        lines = [l.strip() for l in raw.decode("ascii", "replace").replace("\r", "\n").split("\n")]
        self.path = path
        self.lines = [l for l in lines if l]
        self.problems = []
        self.steps = split_steps(self.lines)
        self.position = 0
        for line in self.lines:
            self.need("ASSERT" not in line, "assertion report on the serial line: %s" % line)
            self.need("Exception Type" not in line, "CPU exception: %s" % line)
        self.need("session: all steps passed" in self.lines, "the session did not report success")
        expected = [fill(s) for s in session_steps(session)]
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

    def check_stock_control(self):
        """The stock OVMF image's shell before the driver, in CONTROL_COMMANDS' steps.

        No handle carries the protocol; the shell lists loaded images, none
        of them named as the driver or loaded from its firmware file; and
        CmosTool says the protocol is not there. What the sessions that
        bring the driver in (by a load, from flash) find is the driver's
        doing only if the stock image shows none of it.
        """
        listing, images, tool = (fill(c) for c in CONTROL_COMMANDS)
        file_guid, name = inf_define("FILE_GUID").upper(), inf_define("BASE_NAME")
        carriers = handles(self.step(listing))
        self.need(not carriers, "the stock image has handles with the protocol: %s" % carriers)
        loaded = handles(self.step(images))
        self.need(loaded, "the stock image's shell listed no loaded image at all")
        self.need(not images_named(loaded, name), "the stock image has an image named %s" % name)
        self.need(not any("FvFile(%s)" % file_guid in " ".join(l) for l in loaded.values()),
                  "the stock image has an image from FvFile(%s)" % file_guid)
        self.complains(tool, r"protocol is not installed \(EFI_NOT_FOUND\)")

    def check_image_details(self, handle, lines, file_guid, pdb):
        """The details dh -v prints of a loaded image from FvFile(FILE_GUID).

        LINES is the image's entry, its name line first. Its details give
        the file path and PDB, the image's PDB (None: the image names none).
        Of an image that names no PDB, a shell may print the name line
        alone: 2025.02's prints details only for images that name one.
        """
        details = lines[1:]
        if not details and pdb is None:
            return
        self.need("FilePath......: FvFile(%s)" % file_guid in details,
                  "image handle %s's file path is not FvFile(%s)" % (handle, file_guid))
        self.need("PdbFileName...: %s" % (pdb or "<null string>") in details,
                  "image handle %s's PDB is not %s, the image's" % (handle, pdb or "none"))

    def check_pcie_window(self, base):
        """The host bridge's PCIEXBAR, in the steps that read it, enabled at BASE.

        q35's PCIEXBAR (B0:D0:F0 0x60, high half at 0x64): bit 0 enables
        the window, bits 2:1 give its length (256, 128 or 64 MB), the bits
        above the length its base. That is where the firmware put the
        window in this boot, and what the driver must have been given.
        """
        halves = []
        for command in PCIEXBAR_COMMANDS:
            out = self.step(command)
            if len(out) != 1 or not re.match(r"^0x[0-9A-F]{8}$", out[0]):
                raise Failure("'%s' printed no single register value: %s" % (command, out))
            halves.append(int(out[0], 16))
        value = halves[1] << 32 | halves[0]
        length = (value >> 1) & 3
        self.need(value & 1 and length != 3,
                  "the host bridge's PCIEXBAR 0x%X does not enable a window" % value)
        found = value & ((1 << 39) - 1) & ~((1 << (28 - length)) - 1)
        self.need(found == base, "the firmware put the PCI Express window at 0x%X (PCIEXBAR 0x%X), "
                  "the driver was given 0x%X" % (found, value, base))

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


if __name__ == "__main__":
    if sys.argv[1:] != ["--protocol-guid"]:
        sys.stderr.write(__doc__)
        sys.exit(2)
    print(protocol_guid())
