#!/usr/bin/env bash
# The driver in flash, dispatched by the DXE core: builds one cell of the
# package for q35 as a platform build sets it (its PCI Express window at
# 0xB0000000, given to EDK II's build with --pcd), adds the driver's
# firmware file to the DXE volume of Debian's OVMF image with BaseTools'
# FMMT (the volume is LZMA-compressed inside FVMAIN_COMPACT; FMMT unpacks
# and packs it), and boots that image on QEMU's q35 board with CmosTool on a
# FAT disk and no `load`: host/qemu/session-flash.txt shows the handle
# database and runs CmosTool. The stock OVMF image is the control
# (host/qemu/session-flash-stock.txt): no protocol, and CmosTool says so.
#
# Usage: host/qemu/run-qemu-flash.sh [--quiet] [--check] [--timeout SECONDS] [--out DIR] [--cell CELL]
#   --quiet      do not echo the serial console (the logs are kept)
#   --check      check both logs with check-flash-session.py afterwards
#   --out DIR    work directory (default build/qemu-flash)
#   --cell CELL  <TARGET>_<TOOLCHAIN> to build (default DEBUG_GCC5)
# Exit status: 0 when both sessions passed (and, with --check, their logs
# did), non-zero otherwise.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HERE="$ROOT/host/qemu"
OUT="$ROOT/build/qemu-flash"
QUIET=0
CHECK=0
TIMEOUT=120
CELL=DEBUG_GCC5
# q35's PCI Express base, where OVMF's q35 puts the window.
Q35_PCIE_BASE=0xB0000000

while [ $# -gt 0 ]; do
  case "$1" in
    --quiet) QUIET=1 ;;
    --check) CHECK=1 ;;
    --timeout) TIMEOUT=$2; shift ;;
    --out) OUT=$2; shift ;;
    --cell) CELL=$2; shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-qemu-flash: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

die() { echo "run-qemu-flash: $*" >&2; exit 1; }

# shellcheck source=ovmf-session.sh
. "$HERE/ovmf-session.sh"
ovmf_session_tools || exit 1

case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
rm -rf "$OUT"
mkdir -p "$OUT"

# A build of its own, beside the matrix's: the cell's images keep their
# setting. Each cell has its own build directory in that workspace.
"$ROOT/scripts/build.sh" --target "${CELL%%_*}" --toolchain "${CELL#*_}" --jobs 1 \
  --workspace "$ROOT/build/flash-workspace" --out "$OUT/images" \
  -- --pcd "gEfiMdePkgTokenSpaceGuid.PcdPciExpressBaseAddress=$Q35_PCIE_BASE" >"$OUT/build.log" 2>&1 \
  || { cat "$OUT/build.log" >&2; die "the q35 build of $CELL failed"; }
# The build, not a patch, put the base there. A wrong base shows in a debug
# image's session (no RCBA: an assertion), not in a release image's.
MAP="$ROOT/build/flash-workspace/Build/OrlixCmosAccessPkg/$CELL/X64/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe/DEBUG/OrlixCmosAccessDxe.map"
base=$(/usr/bin/python3 "$ROOT/scripts/patch-pcd.py" "$OUT/images/OrlixCmosAccessDxe.efi" --map "$MAP" --show PcdPciExpressBaseAddress) \
  || die "could not read PcdPciExpressBaseAddress from the q35 image: $base"
[ $(( ${base##*value=} )) -eq $(( Q35_PCIE_BASE )) ] || die "the q35 image holds $base, not $Q35_PCIE_BASE"

FV_GUID=$(python3 "$HERE/fmmt.py" insert "$OVMF_DIR/OVMF_CODE_4M.fd" "$OUT/images/OrlixCmosAccessDxe.ffs" \
  "$OUT/OVMF_CODE_4M.fd" 2>"$OUT/fmmt.log") || { cat "$OUT/fmmt.log" >&2; die "adding the driver to OVMF failed"; }
echo "run-qemu-flash: $CELL's firmware file is in OVMF's DXE volume $FV_GUID"

# The protocol's GUID as the package declares it, registry form.
PROTOCOL_GUID=$(python3 "$HERE/check-flash-session.py" --protocol-guid) || die "no protocol GUID in the .dec"

rc=0
play_session run-qemu-flash "$OUT/OVMF_CODE_4M.fd" "$HERE/session-flash.txt" "$OUT/flash" "$TIMEOUT" "$QUIET" \
  "PROTOCOL_GUID=$PROTOCOL_GUID" -- "$OUT/images/CmosTool.efi" || rc=1
flash_seconds=$SESSION_SECONDS
play_session run-qemu-flash "$OVMF_DIR/OVMF_CODE_4M.fd" "$HERE/session-flash-stock.txt" "$OUT/stock" "$TIMEOUT" "$QUIET" \
  "PROTOCOL_GUID=$PROTOCOL_GUID" -- "$OUT/images/CmosTool.efi" || rc=1
echo "run-qemu-flash: boot to result: $flash_seconds s with the driver in flash, $SESSION_SECONDS s stock"

# The logs are checked whatever the outcome: they name what went wrong.
checked=0
if [ $CHECK -eq 1 ]; then
  python3 "$HERE/check-flash-session.py" --fv-guid "$FV_GUID" "$OUT/flash/serial.log" "$OUT/stock/serial.log" \
    || checked=1
fi
[ $rc -eq 0 ] && [ $checked -eq 0 ]
