#!/usr/bin/env python3
"""Run QEMU with its serial line on our stdin/stdout, and stand at the console.

Everything the guest prints on the serial line goes to the log file (and to
our stdout unless --quiet). When the shell's startup countdown appears, one
key is sent so that startup.nsh runs at once instead of after the countdown.
QEMU is bounded by a timeout and is never left running: on timeout or on any
way out of this script its whole process group is killed.

  console.py --log FILE --timeout SECONDS [--quiet] -- qemu-system-x86_64 ARGS...

Exit status: QEMU's own, or 124 when the timeout ended it.
"""
import argparse
import os
import selectors
import signal
import subprocess
import sys
import time

# The shell's countdown line; "any other key" is our cue.
COUNTDOWN = b"any other key to continue"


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

    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            start_new_session=True)

    def kill_group():
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()

    def on_signal(signum, _frame):
        kill_group()
        sys.exit(128 + signum)

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)

    deadline = time.monotonic() + args.timeout
    seen = b""
    key_sent = False
    timed_out = False
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    try:
        with open(args.log, "wb") as log:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    timed_out = True
                    break
                if not sel.select(timeout=min(left, 1.0)):
                    continue
                chunk = os.read(proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                log.write(chunk)
                log.flush()
                if not args.quiet:
                    sys.stdout.buffer.write(chunk)
                    sys.stdout.buffer.flush()
                if not key_sent:
                    seen = (seen + chunk)[-256:]
                    if COUNTDOWN in seen:
                        proc.stdin.write(b" ")
                        proc.stdin.flush()
                        key_sent = True
    finally:
        if timed_out:
            kill_group()
        try:
            proc.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            timed_out = True
            kill_group()
    if timed_out:
        sys.stderr.write("console: no end after %g s: QEMU killed\n" % args.timeout)
        return 124
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
