#!/usr/bin/env python3
"""Turn a QEMU session file into the startup.nsh that plays it in the shell.

A session file holds one step a line: the shell status the step must end
with ("ok" for 0, "fail" for any other), then the shell command line; blank
lines and lines starting with '#' are skipped. Each step is announced as
"step N: COMMAND" so that the checkers can split the log; a step that ends
otherwise stops the script, which then writes FAIL_CODE to QEMU's
isa-debug-exit port, and a script whose steps all passed writes PASS_CODE.
Each NAME=VALUE given fills ${NAME} in the commands, so that a session names
what the build decides (a GUID, say) without a copy of it.

  session-nsh.py SESSION PASS_CODE FAIL_CODE OUT [NAME=VALUE ...]
"""
import re
import sys


def main():
    if len(sys.argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    session, pass_code, fail_code, out = sys.argv[1:5]
    fills = dict(a.split("=", 1) for a in sys.argv[5:])
    lines = ["@echo -off", "fs0:"]
    step = 0
    for number, line in enumerate(open(session, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        want, _, command = line.partition(" ")
        command = command.strip()
        missing = [n for n in re.findall(r"\$\{(\w+)\}", command) if n not in fills]
        if missing:
            sys.stderr.write("%s:%d: nothing fills ${%s}\n" % (session, number, missing[0]))
            return 1
        command = re.sub(r"\$\{(\w+)\}", lambda m: fills[m.group(1)], command)
        test = {"ok": "if %lasterror% ne 0 then", "fail": "if %lasterror% eq 0 then"}.get(want)
        if test is None or not command:
            sys.stderr.write("%s:%d: a step is 'ok COMMAND' or 'fail COMMAND'\n" % (session, number))
            return 1
        step += 1
        lines += ['echo "step %d: %s"' % (step, command), command, test,
                  '  echo "session: step %d ended with status %%lasterror%%, expected %s"' % (step, want),
                  "  goto FAIL", "endif"]
    lines += ['echo "session: all steps passed"', "mm F4 %s -IO -w 1" % pass_code.replace("0x", ""),
              ":FAIL", 'echo "session: failed"', "mm F4 %s -IO -w 1" % fail_code.replace("0x", "")]
    # The shell wants CRLF line ends.
    with open(out, "w", encoding="ascii", newline="") as f:
        f.write("".join(l + "\r\n" for l in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
