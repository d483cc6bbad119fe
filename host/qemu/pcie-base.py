#!/usr/bin/env python3
"""The PCI Express (ECAM) window an OVMF image puts q35's at.

OVMF's PEI phase programs the q35 host bridge's PCIEXBAR with the base its
build chose (Debian 12's OVMF 0xB0000000, Debian 13's 0xE0000000); QEMU
then maps its MMCONFIG region there and writes the same base into the MCFG
table it gives the firmware. The probe boots the image on q35 (TCG,
headless, no disk) with QEMU's monitor on a socket, asks the monitor for the
memory map until the region "pcie-mmcfg-mmio" is mapped, and quits: some
0.4 s, long before the image reads a disk. The answer is kept under
build/qemu-probe/, keyed by the image's SHA-256 and the board's options,
so that a run with the same image boots nothing; concurrent probes of one
image wait for each other's answer.

  pcie-base.py [--secure] CODE_FD VARS_FD

--secure: the board of OVMF's Secure Boot build (SMM on, the flash's
secure property). Prints the base, such as 0xE0000000.
"""
import argparse
import fcntl
import hashlib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CACHE = os.path.join(ROOT, "build", "qemu-probe")
TIMEOUT = 60
REGION = re.compile(r"^\s*([0-9a-f]+)-[0-9a-f]+ \(prio -?\d+, i/o\): pcie-mmcfg-mmio\b", re.M)


class ProbeError(Exception):
    pass


def board(secure):
    if secure:
        return ["-machine", "q35,smm=on,accel=tcg", "-global", "driver=cfi.pflash01,property=secure,value=on"]
    return ["-machine", "q35,accel=tcg"]


def probe(code, vars_fd, secure):
    with tempfile.TemporaryDirectory(prefix="pcie-probe-") as work:
        sock = os.path.join(work, "monitor.sock")
        shutil.copyfile(vars_fd, os.path.join(work, "vars.fd"))
        qemu = subprocess.Popen(
            ["qemu-system-x86_64"] + board(secure) + [
                "-m", "256", "-smp", "1", "-nodefaults", "-display", "none", "-no-reboot",
                "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + code,
                "-drive", "if=pflash,format=raw,unit=1,file=" + os.path.join(work, "vars.fd"),
                "-monitor", "unix:%s,server,nowait" % sock],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        deadline = time.monotonic() + TIMEOUT
        try:
            monitor = socket.socket(socket.AF_UNIX)
            while True:
                if qemu.poll() is not None:
                    raise ProbeError("QEMU exited %d before its monitor answered: %s"
                                     % (qemu.returncode, qemu.stderr.read().decode(errors="replace").strip()))
                try:
                    monitor.connect(sock)
                    break
                except (FileNotFoundError, ConnectionRefusedError):
                    if time.monotonic() > deadline:
                        raise ProbeError("QEMU's monitor did not answer within %d s" % TIMEOUT)
                    time.sleep(0.01)
            monitor.settimeout(TIMEOUT)

            def ask(command):
                monitor.sendall(command.encode() + b"\n")
                answer = b""
                while not answer.endswith(b"(qemu) "):
                    chunk = monitor.recv(65536)
                    if not chunk:
                        raise ProbeError("QEMU's monitor closed (QEMU exited %s)" % qemu.poll())
                    answer += chunk
                return answer.decode(errors="replace")

            ask("")
            while True:
                found = REGION.search(ask("info mtree -f"))
                if found:
                    return int(found.group(1), 16)
                if time.monotonic() > deadline:
                    raise ProbeError("the firmware mapped no PCI Express window within %d s" % TIMEOUT)
                time.sleep(0.02)
        finally:
            if qemu.poll() is None:
                os.killpg(qemu.pid, 9)
            qemu.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--secure", action="store_true")
    ap.add_argument("code")
    ap.add_argument("vars")
    args = ap.parse_args()

    digest = hashlib.sha256()
    with open(args.code, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    key = "%s-%s" % (digest.hexdigest(), "secure" if args.secure else "plain")
    os.makedirs(CACHE, exist_ok=True)
    kept = os.path.join(CACHE, key)
    with open(kept + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(kept, encoding="ascii") as f:
                base = int(f.read().strip(), 16)
        except (OSError, ValueError):
            try:
                base = probe(os.path.abspath(args.code), os.path.abspath(args.vars), args.secure)
            except ProbeError as e:
                sys.stderr.write("pcie-base: %s: %s\n" % (args.code, e))
                return 1
            with open(kept + ".new", "w", encoding="ascii") as f:
                f.write("0x%08X\n" % base)
            os.replace(kept + ".new", kept)
    print("0x%08X" % base)
    return 0


if __name__ == "__main__":
    sys.exit(main())
