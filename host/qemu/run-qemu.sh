#!/usr/bin/env bash
# Boots the driver and CmosTool in real firmware: Debian's OVMF on QEMU's q35
# board (TCG, headless). A FAT disk holds the driver, the tool and a
# startup.nsh that plays host/qemu/session.txt in the UEFI shell; the serial
# line is the console, logged to a file. The session ends by writing its
# result to QEMU's isa-debug-exit port, so QEMU's exit code is the session's.
# Its opening steps, on the stock image before the load, are also the
# control of run-qemu-flash.sh's session.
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
QUIET=0
CHECK=0
TIMEOUT=120
CELL=

# shellcheck source=session-options.sh
. "$HERE/session-options.sh"
session_options run-qemu "$@"

die() { echo "run-qemu: $*" >&2; exit 1; }

# shellcheck source=ovmf-session.sh
. "$HERE/ovmf-session.sh"
IMAGES="$ROOT/build${CELL:+/$CELL}"
DRIVER="$IMAGES/OrlixCmosAccessDxe.efi"
TOOL="$IMAGES/CmosTool.efi"
MAP="$ROOT/build/workspace/Build/OrlixCmosAccessPkg/${CELL:-DEBUG_GCC5}/X64/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe/DEBUG/OrlixCmosAccessDxe.map"

for f in "$DRIVER" "$TOOL" "$MAP"; do
  [ -f "$f" ] || die "$f is missing: build first (make build)"
done
ovmf_session_tools || exit 1

case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
rm -rf "$OUT"
mkdir -p "$OUT"

# q35 puts its PCI Express window at 0xB0000000: patch a copy of the image,
# as an integrator would; the shipped image keeps its own setting.
/usr/bin/python3 "$ROOT/scripts/patch-pcd.py" "$DRIVER" "$OUT/OrlixCmosAccessDxe.efi" --map "$MAP" \
  PcdPciExpressBaseAddress=0xB0000000 >"$OUT/patch.log" || { cat "$OUT/patch.log"; die "patching the image failed"; }

rc=0
play_session run-qemu "$OVMF_CODE" "$HERE/session.txt" "$OUT" "$TIMEOUT" "$QUIET" \
  -- "$OUT/OrlixCmosAccessDxe.efi" "$TOOL" || rc=1
# The log is checked whatever the outcome: it names what went wrong (an
# assertion report, the step that failed).
checked=0
if [ $CHECK -eq 1 ]; then
  python3 "$HERE/check-session.py" "$OUT/serial.log" || checked=1
fi
[ $rc -eq 0 ] && [ $checked -eq 0 ]
