#!/usr/bin/env python3
"""Run QEMU with its serial line on our stdin/stdout, and stand at the console.

Everything the guest prints on the serial line goes to the log file (and to
our stdout unless --quiet). When the shell's startup countdown appears, one
key is sent so that startup.nsh runs at once instead of after the countdown.
QEMU is driven through pexpect over pipes, bounded by a timeout and never
left running: on timeout or on any way out of this script its whole process
group is killed.

  console.py --log FILE --timeout SECONDS [--quiet] -- qemu-system-x86_64 ARGS...

Exit status: QEMU's own, or 124 when the timeout ended it.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

import pexpect
from pexpect.popen_spawn import PopenSpawn

# The shell's countdown line; "any other key" is our cue.
COUNTDOWN = b"any other key to continue"


class Tee:
    """What the guest prints, to the log and, unless quiet, to our stdout."""

    def __init__(self, log, quiet):
        self.log, self.quiet = log, quiet

    def write(self, data):
        self.log.write(data)
        self.log.flush()
        if not self.quiet:
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()

    def flush(self):
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--timeout", type=float, required=True)
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.cmd[1:] if args.cmd[:1] == ["--"] else args.cmd
    if not cmd:
        ap.error("no command")

    deadline = time.monotonic() + args.timeout
    with open(args.log, "wb") as log:
        child = PopenSpawn(cmd, preexec_fn=os.setsid)
        # What the guest prints is logged; what we send is not.
        child.logfile_read = Tee(log, args.quiet)

        def kill_group():
            if child.proc.poll() is None:
                try:
                    os.killpg(child.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                child.proc.wait()

        def on_signal(signum, _frame):
            kill_group()
            sys.exit(128 + signum)

        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, on_signal)

        timed_out = False
        try:
            if child.expect([COUNTDOWN, pexpect.EOF], timeout=args.timeout) == 0:
                child.send(b" ")
                child.expect(pexpect.EOF, timeout=max(0.0, deadline - time.monotonic()))
        except pexpect.TIMEOUT:
            timed_out = True
        finally:
            if timed_out:
                kill_group()
            try:
                child.proc.wait(timeout=max(1.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                timed_out = True
                kill_group()
    if timed_out:
        sys.stderr.write("console: no end after %g s: QEMU killed\n" % args.timeout)
        return 124
    return child.proc.returncode


if __name__ == "__main__":
    sys.exit(main())
