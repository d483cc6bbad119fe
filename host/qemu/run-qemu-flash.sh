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

# shellcheck source=session-options.sh
. "$HERE/session-options.sh"
session_options run-qemu-flash "$@"

die() { echo "run-qemu-flash: $*" >&2; exit 1; }

# shellcheck source=ovmf-session.sh
. "$HERE/ovmf-session.sh"
ovmf_session_tools || exit 1

case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
rm -rf "$OUT"
mkdir -p "$OUT"

# A build of its own, beside the matrix's: the cell's images keep their
# setting. Each cell has its own build directory in that workspace, and its
# images are kept there, built again only when their sources changed.
KEPT="$ROOT/build/flash-workspace/images/$CELL"
"$ROOT/scripts/build.sh" --target "${CELL%%_*}" --toolchain "${CELL#*_}" --jobs 2 \
  --workspace "$ROOT/build/flash-workspace" --out "$KEPT" --if-changed \
  -- --pcd "gEfiMdePkgTokenSpaceGuid.PcdPciExpressBaseAddress=$Q35_PCIE_BASE" >"$OUT/build.log" 2>&1 \
  || { cat "$OUT/build.log" >&2; die "the q35 build of $CELL failed"; }
cp -a "$KEPT" "$OUT/images"
# The build, not a patch, put the base there. A wrong base shows in a debug
# image's session (no RCBA: an assertion), not in a release image's.
MAP="$ROOT/build/flash-workspace/Build/OrlixCmosAccessPkg/$CELL/X64/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe/DEBUG/OrlixCmosAccessDxe.map"
base=$(/usr/bin/python3 "$ROOT/scripts/patch-pcd.py" "$OUT/images/OrlixCmosAccessDxe.efi" --map "$MAP" --show PcdPciExpressBaseAddress) \
  || die "could not read PcdPciExpressBaseAddress from the q35 image: $base"
[ $(( ${base##*value=} )) -eq $(( Q35_PCIE_BASE )) ] || die "the q35 image holds $base, not $Q35_PCIE_BASE"

# FMMT unpacks and packs the LZMA volume several times over (most of this
# script's time but QEMU's). Its result is kept by what it is made of: the
# stock image, the firmware file, fmmt.py and BaseTools' Python and C tools;
# the same bytes in give the same image, so a kept one is taken as it stands.
EDK2="$ROOT/.edk2/edk2"
FMMT_KEY=$( { sha256sum "$OVMF_DIR/OVMF_CODE_4M.fd" "$OUT/images/OrlixCmosAccessDxe.ffs" "$HERE/fmmt.py" | cut -d' ' -f1
              (cd "$EDK2/BaseTools" && find Source/Python Source/C/bin BinWrappers/PosixLike/FMMT -type f \
                 \( -name '*.py' -o -perm -u+x \) -print0 | sort -z | xargs -0 sha256sum); } | sha256sum | cut -d' ' -f1)
FMMT_KEPT="$ROOT/build/flash-workspace/fmmt/$FMMT_KEY"
if [ -s "$FMMT_KEPT/OVMF_CODE_4M.fd" ] && [ -s "$FMMT_KEPT/fv-guid" ]; then
  cp "$FMMT_KEPT/OVMF_CODE_4M.fd" "$OUT/OVMF_CODE_4M.fd"
  FV_GUID=$(cat "$FMMT_KEPT/fv-guid")
  echo "run-qemu-flash: OVMF with $CELL's firmware file as FMMT made it from the same inputs before ($FMMT_KEPT)"
else
  FV_GUID=$(python3 "$HERE/fmmt.py" insert "$OVMF_DIR/OVMF_CODE_4M.fd" "$OUT/images/OrlixCmosAccessDxe.ffs" \
    "$OUT/OVMF_CODE_4M.fd" 2>"$OUT/fmmt.log") || { cat "$OUT/fmmt.log" >&2; die "adding the driver to OVMF failed"; }
  # Only whole results are kept: written aside, then renamed into place.
  rm -rf "$FMMT_KEPT.new"
  mkdir -p "$FMMT_KEPT.new"
  cp "$OUT/OVMF_CODE_4M.fd" "$FMMT_KEPT.new/"
  echo "$FV_GUID" >"$FMMT_KEPT.new/fv-guid"
  rm -rf "$FMMT_KEPT"
  mv "$FMMT_KEPT.new" "$FMMT_KEPT"
fi
echo "run-qemu-flash: $CELL's firmware file is in OVMF's DXE volume $FV_GUID"

# The protocol's GUID as the package declares it, registry form.
PROTOCOL_GUID=$(python3 "$HERE/check-flash-session.py" --protocol-guid) || die "no protocol GUID in the .dec"

# session NAME CODE_FD SESSION: one boot, its time left in OUT/NAME/seconds.
session() {
  local rc=0
  play_session run-qemu-flash "$2" "$HERE/$3" "$OUT/$1" "$TIMEOUT" "$QUIET" \
    "PROTOCOL_GUID=$PROTOCOL_GUID" -- "$OUT/images/CmosTool.efi" || rc=1
  echo "$SESSION_SECONDS" >"$OUT/$1/seconds"
  return $rc
}
# Quiet, the two boots run at once (each is one QEMU thread); with the
# consoles shown, one after the other, so that they do not interleave.
rc=0
if [ "$QUIET" -eq 1 ]; then
  session flash "$OUT/OVMF_CODE_4M.fd" session-flash.txt & flash_pid=$!
  session stock "$OVMF_DIR/OVMF_CODE_4M.fd" session-flash-stock.txt & stock_pid=$!
  wait $flash_pid || rc=1
  wait $stock_pid || rc=1
else
  session flash "$OUT/OVMF_CODE_4M.fd" session-flash.txt || rc=1
  session stock "$OVMF_DIR/OVMF_CODE_4M.fd" session-flash-stock.txt || rc=1
fi
echo "run-qemu-flash: boot to result: $(cat "$OUT/flash/seconds") s with the driver in flash," \
     "$(cat "$OUT/stock/seconds") s stock"

# The logs are checked whatever the outcome: they name what went wrong.
checked=0
if [ $CHECK -eq 1 ]; then
  python3 "$HERE/check-flash-session.py" --fv-guid "$FV_GUID" "$OUT/flash/serial.log" "$OUT/stock/serial.log" \
    || checked=1
fi
[ $rc -eq 0 ] && [ $checked -eq 0 ]
