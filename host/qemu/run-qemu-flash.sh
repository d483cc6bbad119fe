#!/usr/bin/env bash
# The driver in flash, dispatched by the DXE core: builds one cell of the
# package for q35 as a platform build sets it (the PCI Express window where
# the firmware puts it, given to EDK II's build with --pcd: 0xB0000000 on
# Debian 12's OVMF, 0xE0000000 on Debian 13's, read by a short probe boot,
# pcie-base.py), adds the driver's firmware file to the DXE volume of
# Debian's OVMF image with BaseTools' FMMT (the volume is LZMA-compressed
# inside FVMAIN_COMPACT; FMMT unpacks and packs it), and boots that image on
# QEMU's q35 board with CmosTool on a FAT disk and no `load`:
# host/qemu/session-flash.txt shows the handle database and runs CmosTool.
# One boot: the control, the same stock image without the driver's file, is
# the opening of run-qemu.sh's session on the same firmware (the same dh
# commands and the same cell's CmosTool find no protocol and no image of the
# driver; check-session.py checks it), so `make run-qemu` shows it at the
# console.
#
# Usage: host/qemu/run-qemu-flash.sh [--quiet] [--check] [--timeout SECONDS] [--out DIR]
#                                    [--edk2 RELEASE] [--cell CELL] [--ovmf DIR | --firmware RELEASE]
#   --quiet      do not echo the serial console (the log is kept)
#   --check      check the log with check-flash-session.py afterwards
#   --out DIR    work directory (default build/qemu-flash)
#   --edk2 REL   the EDK II release to build with (default EDK2_VERSION,
#                else scripts/release.sh --default)
#   --cell CELL  <TARGET>_<TOOLCHAIN> to build (default the release's DEBUG
#                cell of its GCC tag: DEBUG_GCC5 on 2022.11, DEBUG_GCC on 2025.02)
#   --ovmf DIR   the OVMF images to add the driver to and boot
#   --firmware REL  the OVMF of the Debian release that ships EDK II REL;
#                default the release's own
# Exit status: 0 when the session passed (and, with --check, its log did),
# non-zero otherwise.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
HERE="$ROOT/host/qemu"
OUT="$ROOT/build/qemu-flash"
QUIET=0
CHECK=0
TIMEOUT=120
CELL=
RELEASE=
OVMF_DIR=
FIRMWARE=

# shellcheck source=session-options.sh
. "$HERE/session-options.sh"
session_options run-qemu-flash "$@"
session_release run-qemu-flash "$ROOT"

die() { echo "run-qemu-flash: $*" >&2; exit 1; }

# shellcheck source=ovmf-session.sh
. "$HERE/ovmf-session.sh"
ovmf_session_tools || exit 1

case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
rm -rf "$OUT"
mkdir -p "$OUT"

# The firmware's PCI Express window, where the build puts the driver's.
Q35_PCIE_BASE=$(ovmf_pcie_base "$OVMF_CODE") || die "could not read the PCI Express base of $OVMF_CODE"
echo "run-qemu-flash: EDK II $RELEASE $CELL into $OVMF_NAME, PCI Express window at $Q35_PCIE_BASE"

# A build of its own, beside the matrix's: the cell's images keep their
# setting. One workspace per release and base, each cell with its own build
# directory there, and its images kept there, built again only when their
# sources changed.
FLASH_WS="$ROOT/build/flash-workspace/$RELEASE/pcie-$Q35_PCIE_BASE"
KEPT="$FLASH_WS/images/$CELL"
"$ROOT/scripts/build.sh" --edk2 "$RELEASE" --target "${CELL%%_*}" --toolchain "${CELL#*_}" --jobs 2 \
  --workspace "$FLASH_WS" --out "$KEPT" --if-changed \
  -- --pcd "gEfiMdePkgTokenSpaceGuid.PcdPciExpressBaseAddress=$Q35_PCIE_BASE" >"$OUT/build.log" 2>&1 \
  || { cat "$OUT/build.log" >&2; die "the q35 build of $RELEASE $CELL failed"; }
cp -a "$KEPT" "$OUT/images"
# The build, not a patch, put the base there. A wrong base shows in a debug
# image's session (no RCBA: an assertion), not in a release image's.
MAP="$FLASH_WS/Build/OrlixCmosAccessPkg/$CELL/X64/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe/DEBUG/OrlixCmosAccessDxe.map"
base=$(/usr/bin/python3 "$ROOT/scripts/patch-pcd.py" --edk2 "$RELEASE" "$OUT/images/OrlixCmosAccessDxe.efi" --map "$MAP" \
         --show PcdPciExpressBaseAddress) \
  || die "could not read PcdPciExpressBaseAddress from the q35 image: $base"
[ $(( ${base##*value=} )) -eq $(( Q35_PCIE_BASE )) ] || die "the q35 image holds $base, not $Q35_PCIE_BASE"

# FMMT unpacks and packs the LZMA volume several times over (most of this
# script's time but QEMU's). Its result is kept by what it is made of: the
# stock image, the firmware file, fmmt.py and BaseTools' Python and C tools;
# the same bytes in give the same image, so a kept one is taken as it stands.
# FMMT is the release's own, but where it does not run under this python3
# (2022.11's under Python 3.13), where fmmt.py takes the newest release's.
EDK2="$ROOT/.edk2/$RELEASE/edk2"
FMMT_BASETOOLS=$(python3 "$ROOT/host/images/fmmt.py" basetools --edk2 "$EDK2") || die "no FMMT runs for $EDK2"
FMMT_KEY=$( { sha256sum "$OVMF_CODE" "$OUT/images/OrlixCmosAccessDxe.ffs" "$ROOT/host/images/fmmt.py" | cut -d' ' -f1
              (cd "$FMMT_BASETOOLS" && find Source/Python Source/C/bin BinWrappers/PosixLike/FMMT -type f \
                 \( -name '*.py' -o -perm -u+x \) -print0 | sort -z | xargs -0 sha256sum); } | sha256sum | cut -d' ' -f1)
FMMT_KEPT="$ROOT/build/flash-workspace/fmmt/$FMMT_KEY"
if [ -s "$FMMT_KEPT/OVMF_CODE_4M.fd" ] && [ -s "$FMMT_KEPT/fv-guid" ]; then
  cp "$FMMT_KEPT/OVMF_CODE_4M.fd" "$OUT/OVMF_CODE_4M.fd"
  FV_GUID=$(cat "$FMMT_KEPT/fv-guid")
  echo "run-qemu-flash: OVMF with $CELL's firmware file as FMMT made it from the same inputs before ($FMMT_KEPT)"
else
  FV_GUID=$(python3 "$ROOT/host/images/fmmt.py" insert --edk2 "$EDK2" "$OVMF_CODE" "$OUT/images/OrlixCmosAccessDxe.ffs" \
    "$OUT/OVMF_CODE_4M.fd" 2>"$OUT/fmmt.log") || { cat "$OUT/fmmt.log" >&2; die "adding the driver to OVMF failed"; }
  # Only whole results are kept: written aside, then renamed into place.
  rm -rf "$FMMT_KEPT.new"
  mkdir -p "$FMMT_KEPT.new"
  cp "$OUT/OVMF_CODE_4M.fd" "$FMMT_KEPT.new/"
  echo "$FV_GUID" >"$FMMT_KEPT.new/fv-guid"
  rm -rf "$FMMT_KEPT"
  mv "$FMMT_KEPT.new" "$FMMT_KEPT"
fi
echo "run-qemu-flash: $CELL's firmware file is in OVMF's DXE volume $FV_GUID (FMMT of $FMMT_BASETOOLS)"

rc=0
play_session run-qemu-flash "$OUT/OVMF_CODE_4M.fd" "$HERE/session-flash.txt" "$OUT/flash" "$TIMEOUT" "$QUIET" \
  -- "$OUT/images/CmosTool.efi" || rc=1

# The log is checked whatever the outcome: it names what went wrong.
checked=0
if [ $CHECK -eq 1 ]; then
  /usr/bin/python3 "$HERE/check-flash-session.py" --fv-guid "$FV_GUID" --pcie-base "$Q35_PCIE_BASE" \
    --image "$OUT/images/OrlixCmosAccessDxe.efi" "$OUT/flash/serial.log" || checked=1
fi
[ $rc -eq 0 ] && [ $checked -eq 0 ]
