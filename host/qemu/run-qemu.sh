#!/usr/bin/env bash
# Boots the driver and CmosTool in real firmware: Debian's OVMF on QEMU's q35
# board (TCG, headless). A FAT disk holds the driver, the tool and a
# startup.nsh that plays host/qemu/session.txt in the UEFI shell; the serial
# line is the console, logged to a file. The session ends by writing its
# result to QEMU's isa-debug-exit port, so QEMU's exit code is the session's.
# Its opening steps, on the stock image before the load, are also the
# control of run-qemu-flash.sh's session. The driver is patched for the PCI
# Express window of the firmware it boots on (0xB0000000 on Debian 12's
# OVMF, 0xE0000000 on Debian 13's), which a short probe boot of that
# firmware reads (pcie-base.py, its answer kept by the image's SHA-256).
#
# Usage: host/qemu/run-qemu.sh [--quiet] [--check] [--timeout SECONDS] [--out DIR]
#                              [--edk2 RELEASE] [--cell CELL] [--ovmf DIR | --firmware RELEASE]
#   --quiet      do not echo the serial console (the log is kept)
#   --check      check the session's log with check-session.py afterwards
#   --out DIR    work directory, under build/ (default build/qemu)
#   --edk2 REL   the EDK II release whose images to boot (default
#                EDK2_VERSION, else scripts/release.sh --default)
#   --cell CELL  the images of a build matrix cell, <TARGET>_<TOOLCHAIN>
#                (build/REL/CELL/, make matrix); default the release's DEBUG
#                cell of its GCC tag (DEBUG_GCC5 on 2022.11, DEBUG_GCC on 2025.02)
#   --ovmf DIR   the OVMF images (OVMF_CODE_4M.fd, OVMF_VARS_4M.fd) to boot
#   --firmware REL  the OVMF of the Debian release that ships EDK II REL
#                (scripts/release.sh --ovmf REL); default the release's own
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
RELEASE=
OVMF_DIR=
FIRMWARE=

# shellcheck source=session-options.sh
. "$HERE/session-options.sh"
session_options run-qemu "$@"
session_release run-qemu "$ROOT"

die() { echo "run-qemu: $*" >&2; exit 1; }

# shellcheck source=ovmf-session.sh
. "$HERE/ovmf-session.sh"
DRIVER="$IMAGES/OrlixCmosAccessDxe.efi"
TOOL="$IMAGES/CmosTool.efi"
MAP="$WORKSPACE/Build/OrlixCmosAccessPkg/$CELL/X64/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe/DEBUG/OrlixCmosAccessDxe.map"

for f in "$DRIVER" "$TOOL" "$MAP"; do
  [ -f "$f" ] || die "$f is missing: build first (scripts/matrix.sh --edk2 $RELEASE, make matrix)"
done
ovmf_session_tools || exit 1

case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
rm -rf "$OUT"
mkdir -p "$OUT"

# The firmware puts q35's PCI Express window where its build chose: patch a
# copy of the image for that base, as an integrator would; the shipped
# image keeps its own setting.
BASE=$(ovmf_pcie_base "$OVMF_CODE") || die "could not read the PCI Express base of $OVMF_CODE"
echo "run-qemu: EDK II $RELEASE $CELL on $OVMF_NAME, PCI Express window at $BASE"
/usr/bin/python3 "$ROOT/scripts/patch-pcd.py" --edk2 "$RELEASE" "$DRIVER" "$OUT/OrlixCmosAccessDxe.efi" --map "$MAP" \
  PcdPciExpressBaseAddress="$BASE" >"$OUT/patch.log" || { cat "$OUT/patch.log"; die "patching the image failed"; }

rc=0
play_session run-qemu "$OVMF_CODE" "$HERE/session.txt" "$OUT" "$TIMEOUT" "$QUIET" \
  -- "$OUT/OrlixCmosAccessDxe.efi" "$TOOL" || rc=1
# The log is checked whatever the outcome: it names what went wrong (an
# assertion report, the step that failed).
checked=0
if [ $CHECK -eq 1 ]; then
  python3 "$HERE/check-session.py" --pcie-base "$BASE" "$OUT/serial.log" || checked=1
fi
[ $rc -eq 0 ] && [ $checked -eq 0 ]
