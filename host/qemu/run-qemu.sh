#!/usr/bin/env bash
# Boots the driver and CmosTool in real firmware: Debian's OVMF on QEMU's q35
# board (TCG, headless). A FAT disk holds the driver, the tool and a
# startup.nsh that plays host/qemu/session.txt in the UEFI shell; the serial
# line is the console, logged to a file. The session ends by writing its
# result to QEMU's isa-debug-exit port, so QEMU's exit code is the session's.
#
# Usage: host/qemu/run-qemu.sh [--quiet] [--check] [--timeout SECONDS] [--out DIR] [--cell CELL]
#   --quiet      do not echo the serial console (the log is kept)
#   --check      check the session's log with check-session.py afterwards
#   --out DIR    work directory, under build/ (default build/qemu)
#   --cell CELL  the images of a build matrix cell, <TARGET>_<TOOLCHAIN>
#                (build/CELL/, make matrix); default the images in build/
# Exit status: 0 when the session passed (and, with --check, its log did),
# non-zero otherwise.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HERE="$ROOT/host/qemu"
OUT="$ROOT/build/qemu"
QUIET=()
CHECK=0
TIMEOUT=120
CELL=

while [ $# -gt 0 ]; do
  case "$1" in
    --quiet) QUIET=(--quiet) ;;
    --check) CHECK=1 ;;
    --timeout) TIMEOUT=$2; shift ;;
    --out) OUT=$2; shift ;;
    --cell) CELL=$2; shift ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-qemu: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

die() { echo "run-qemu: $*" >&2; exit 1; }

# What the session writes to the isa-debug-exit port; QEMU exits (N << 1) | 1.
PASS_CODE=0x2A
FAIL_CODE=0x01
QEMU_PASS=$(( (PASS_CODE << 1) | 1 ))
QEMU_FAIL=$(( (FAIL_CODE << 1) | 1 ))

OVMF_DIR=/usr/share/OVMF
IMAGES="$ROOT/build${CELL:+/$CELL}"
DRIVER="$IMAGES/OrlixCmosAccessDxe.efi"
TOOL="$IMAGES/CmosTool.efi"
MAP="$ROOT/build/workspace/Build/OrlixCmosAccessPkg/${CELL:-DEBUG_GCC5}/X64/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe/DEBUG/OrlixCmosAccessDxe.map"

for f in "$DRIVER" "$TOOL" "$MAP"; do
  [ -f "$f" ] || die "$f is missing: build first (make build)"
done
for f in "$OVMF_DIR/OVMF_CODE_4M.fd" "$OVMF_DIR/OVMF_VARS_4M.fd"; do
  [ -f "$f" ] || die "$f is missing: scripts/setup.sh qemu installs the ovmf package"
done
for t in qemu-system-x86_64 mkfs.fat mcopy python3; do
  command -v "$t" >/dev/null || die "$t is missing: scripts/setup.sh qemu installs it"
done

case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
rm -rf "$OUT"
mkdir -p "$OUT"

# q35 puts its PCI Express window at 0xB0000000: patch a copy of the image,
# as an integrator would; the shipped image keeps its own setting.
python3 "$ROOT/scripts/patch-pcd.py" "$DRIVER" "$OUT/OrlixCmosAccessDxe.efi" --map "$MAP" \
  PcdPciExpressBaseAddress=0xB0000000 >"$OUT/patch.log" || { cat "$OUT/patch.log"; die "patching the image failed"; }

# The session as a shell script; the shell wants CRLF line ends.
{
  echo '@echo -off'
  echo 'fs0:'
  step=0
  while read -r want cmd; do
    case "$want" in ''|'#'*) continue ;; esac
    step=$((step + 1))
    echo "echo \"step $step: $cmd\""
    echo "$cmd"
    case "$want" in
      ok)   echo 'if %lasterror% ne 0 then' ;;
      fail) echo 'if %lasterror% eq 0 then' ;;
      *) die "session.txt: '$want' is neither ok nor fail" ;;
    esac
    echo "  echo \"session: step $step ended with status %lasterror%, expected $want\""
    echo '  goto FAIL'
    echo 'endif'
  done <"$HERE/session.txt"
  echo 'echo "session: all steps passed"'
  echo "mm F4 ${PASS_CODE#0x} -IO -w 1"
  echo ':FAIL'
  echo 'echo "session: failed"'
  echo "mm F4 ${FAIL_CODE#0x} -IO -w 1"
} | sed 's/$/\r/' >"$OUT/startup.nsh"

# The FAT disk; a fresh copy of the variable store for every run.
mkfs.fat -C -n ORLIXCMOS "$OUT/disk.img" 4096 >/dev/null
mcopy -i "$OUT/disk.img" "$OUT/OrlixCmosAccessDxe.efi" "$TOOL" "$OUT/startup.nsh" ::/
cp "$OVMF_DIR/OVMF_VARS_4M.fd" "$OUT/vars.fd"

LOG="$OUT/serial.log"
start=$(date +%s%N)
set +e
# console.py bounds the run and kills QEMU when it ends; timeout(1) is the
# backstop should console.py itself be killed.
python3 "$HERE/console.py" --log "$LOG" --timeout "$TIMEOUT" "${QUIET[@]}" -- \
  timeout -k 5 $((TIMEOUT + 10)) qemu-system-x86_64 \
    -machine q35,accel=tcg -m 256 -smp 1 \
    -display none -vga none -nic none -monitor none -no-reboot \
    -serial stdio \
    -drive if=pflash,format=raw,unit=0,readonly=on,file="$OVMF_DIR/OVMF_CODE_4M.fd" \
    -drive if=pflash,format=raw,unit=1,file="$OUT/vars.fd" \
    -drive if=virtio,format=raw,file="$OUT/disk.img" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    2>"$OUT/qemu.err"
rc=$?
set -e
elapsed=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }')

case $rc in
  "$QEMU_PASS") echo "run-qemu: session passed (QEMU exit $rc, ${elapsed} s; log $LOG)" ;;
  "$QEMU_FAIL") echo "run-qemu: session failed (QEMU exit $rc; log $LOG)" >&2 ;;
  124) echo "run-qemu: no result within $TIMEOUT s: QEMU killed (a firmware hang or an assertion; log $LOG)" >&2 ;;
  *) echo "run-qemu: QEMU exited $rc without a session result (log $LOG)" >&2; cat "$OUT/qemu.err" >&2 ;;
esac
# The log is checked whatever the outcome: it names what went wrong (an
# assertion report, the step that failed).
checked=0
if [ $CHECK -eq 1 ]; then
  python3 "$HERE/check-session.py" "$LOG" || checked=1
fi
[ "$rc" -eq "$QEMU_PASS" ] && [ $checked -eq 0 ]
