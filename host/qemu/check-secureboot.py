#!/usr/bin/env python3
"""Check the serial logs of the Secure Boot session (run-secureboot.sh).

The enrolment boot: SecureBootEnroll set db, KEK and PK in that order, each
with success, and left setup mode. The launch boot: Secure Boot was in
force, and ImageLauncher reported for each image of host/qemu/secureboot.txt
the LoadImage status the table gives, started exactly the images it loaded
with the StartImage status the table gives, each image printed the lines
the table asks of it, and the list ran to its end. Neither log may hold an
assertion report or a CPU exception.

  check-secureboot.py ENROLL_LOG LAUNCH_LOG
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TABLE = os.path.join(ROOT, "host", "qemu", "secureboot.txt")

ANSI = re.compile(rb"\x1b\[[0-9;=?]*[A-Za-z]")
REPORT = re.compile(r"^ImageLauncher: (\S+): (LoadImage|StartImage) (\S+)$")


def log_lines(path):
    raw = open(path, "rb").read()
    text = ANSI.sub(b"", raw).decode("ascii", "replace").replace("\r", "\n")
    return [l.strip() for l in text.split("\n") if l.strip()]


def table_rows():
    """[(load status, start status or None, file, [patterns])]"""
    rows = []
    for line in open(TABLE, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith(">"):
            rows[-1][3].append(line[1:].strip())
            continue
        load, start, image = line.split()[:3]
        rows.append((load, None if start == "-" else start, image, []))
    return rows


def check_enroll(lines, need):
    done = [l for l in lines if l.startswith("SecureBootEnroll: ")]
    want = [r"^SecureBootEnroll: %s from \\%s\.auth \(\d+ bytes\): Success$" % (v, v) for v in ("db", "KEK", "PK")]
    want.append(r"^SecureBootEnroll: Success, SetupMode 0$")
    need(len(done) == len(want) and all(re.match(w, d) for w, d in zip(want, done)),
         "the enrolment did not set db, KEK and PK in order and leave setup mode; it printed:\n  "
         + "\n  ".join(done or ["(nothing)"]))


def check_launch(lines, need):
    need("ImageLauncher: SecureBoot 1, SetupMode 0" in lines,
         "the launch boot was not under Secure Boot in user mode: %s"
         % next((l for l in lines if l.startswith("ImageLauncher: SecureBoot")), "no report of it"))
    rows = table_rows()
    at = 0
    refused = 0
    for load, start, image, patterns in rows:
        # The image's reports, and what it printed between them.
        reports, output = [], []
        while at < len(lines):
            line = lines[at]
            at += 1
            m = REPORT.match(line)
            if m and m.group(1) == image:
                reports.append((m.group(2), m.group(3)))
                if m.group(2) == "StartImage" or m.group(3) != "EFI_SUCCESS":
                    break
            elif reports:
                output.append(line)
        want = [("LoadImage", load)] + ([("StartImage", start)] if start else [])
        if reports != want:
            need(False, "%s: the launcher reported %s, the table wants %s"
                 % (image, " ".join("%s %s" % r for r in reports) or "nothing", " ".join("%s %s" % w for w in want)))
            return 0
        if not start:
            refused += 1
        for p in patterns:
            need(any(re.search(p, l) for l in output),
                 "%s printed no line matching /%s/; it printed:\n  %s" % (image, p, "\n  ".join(output) or "(nothing)"))
    need("ImageLauncher: %d images launched" % len(rows) in lines[at:],
         "the launcher did not report all %d images launched" % len(rows))
    return refused


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    problems = []

    def need(cond, what):
        if not cond:
            problems.append(what)

    logs = [log_lines(p) for p in sys.argv[1:]]
    for path, lines in zip(sys.argv[1:], logs):
        for line in lines:
            need("ASSERT" not in line, "%s: assertion report: %s" % (path, line))
            need("Exception Type" not in line, "%s: CPU exception: %s" % (path, line))
    check_enroll(logs[0], need)
    refused = check_launch(logs[1], need)

    if problems:
        sys.stderr.write("check-secureboot: %d problem(s):\n" % len(problems))
        for p in problems:
            sys.stderr.write("- %s\n" % p)
        return 1
    print("check-secureboot: keys enrolled; under Secure Boot %d images ran as the table says, %d refused"
          % (len(table_rows()), refused))
    return 0


if __name__ == "__main__":
    sys.exit(main())
