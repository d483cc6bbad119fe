#!/usr/bin/env bash
# Builds every cell of the build matrix (the targets the .dsc supports, by
# tool chains GCC5, CLANGDWARF, CLANGPDB) side by side, copies each cell's
# images to build/<TARGET>_<TOOLCHAIN>/ (the DEBUG GCC5 images to build/ as
# well, as make build does), with the driver's firmware file and volume, and
# prints a table of image sizes and the images' SHA-256, which it also writes
# to build/SHA256SUMS (sha256sum -c from another checkout's build/ checks
# that its images are the same bytes).
#
#   scripts/matrix.sh [--jobs N] [--quiet] [--force]
#   scripts/matrix.sh --cells      prints the cells, <TARGET>_<TOOLCHAIN>
#   scripts/matrix.sh --cost BOARD  then, per cell, BOARD's table of what
#                                   the start-up and each call cost
#
# A cell is not built again while build.sh --up-to-date says its images are
# (its images and build tree are there and nothing they are made of has
# changed since its last good build began; --force builds every cell). EDK II's own build then brings the cell up to date, header changes
# included.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DSC="$ROOT/OrlixCmosAccessPkg/Platform/OrlixCmosAccessPkg.dsc"
read -r -a TARGETS <<<"$(sed -n 's/^ *BUILD_TARGETS *= *\([A-Z|]*\).*/\1/p' "$DSC" | tr '|' ' ')"
[ ${#TARGETS[@]} -gt 0 ] || { echo "matrix: no BUILD_TARGETS in $DSC" >&2; exit 1; }
TOOLCHAINS=(GCC5 CLANGDWARF CLANGPDB)
JOBS=$(nproc)
QUIET=0
FORCE=0
BOARD=
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) JOBS=$2; shift ;;
    --quiet) QUIET=1 ;;
    --force) FORCE=1 ;;
    --cost) BOARD=$2; shift ;;
    --cells)
      for target in "${TARGETS[@]}"; do
        for toolchain in "${TOOLCHAINS[@]}"; do echo "${target}_${toolchain}"; done
      done
      exit 0 ;;
    *) echo "matrix: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

# Up to JOBS cells are built at once, each by one job: a cell's build is
# mostly EDK II's own single-threaded preparation.
mkdir -p "$ROOT/build"
start=$(date +%s%N)
declare -A building=()  # pid -> cell
cells=()
built=()
failed=()
wait_one() {
  local pid
  if wait -n -p pid "${!building[@]}"; then :; else failed+=("${building[$pid]}"); fi
  unset "building[$pid]"
}
for target in "${TARGETS[@]}"; do
  for toolchain in "${TOOLCHAINS[@]}"; do
    cell="${target}_${toolchain}"
    cells+=("$cell")
    # build.sh decides what a cell's images are made of.
    if [ $FORCE -eq 0 ] && "$ROOT/scripts/build.sh" --target "$target" --toolchain "$toolchain" \
         --out "$ROOT/build/$cell" --up-to-date; then
      continue
    fi
    while [ ${#building[@]} -ge "$JOBS" ]; do wait_one; done
    "$ROOT/scripts/build.sh" --target "$target" --toolchain "$toolchain" --out "$ROOT/build/$cell" \
      --jobs 1 >"$ROOT/build/matrix-$cell.log" 2>&1 &
    building[$!]=$cell
    built+=("$cell")
  done
done
while [ ${#building[@]} -gt 0 ]; do wait_one; done
elapsed=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }')
if [ ${#failed[@]} -gt 0 ]; then
  for cell in "${failed[@]}"; do
    echo "matrix: $cell failed:" >&2
    tail -n 40 "$ROOT/build/matrix-$cell.log" >&2
  done
  exit 1
fi

sums="$ROOT/build/SHA256SUMS"
(cd "$ROOT/build" && for cell in "${cells[@]}"; do sha256sum "$cell/OrlixCmosAccessDxe.efi" "$cell/CmosTool.efi"; done) >"$sums"
summary="matrix: ${#built[@]} of ${#cells[@]} cells built in $elapsed s, the others up to date"
[ $QUIET -eq 1 ] && { echo "$summary"; exit 0; }
printf '%-8s %-11s %20s %10s\n' target toolchain OrlixCmosAccessDxe.efi CmosTool.efi
for cell in "${cells[@]}"; do
  printf '%-8s %-11s %20s %10s\n' "${cell%%_*}" "${cell#*_}" \
    "$(stat -c %s "$ROOT/build/$cell/OrlixCmosAccessDxe.efi")" "$(stat -c %s "$ROOT/build/$cell/CmosTool.efi")"
done
echo
echo "SHA-256 (build/SHA256SUMS):"
cat "$sums"
echo "$summary (images in build/<TARGET>_<TOOLCHAIN>/)"
[ -n "$BOARD" ] || exit 0
for cell in "${cells[@]}"; do
  echo
  echo "$cell:"
  # The session's own lines up to its cost table are left out.
  if ! "$BOARD" --image "$ROOT/build/$cell/OrlixCmosAccessDxe.efi" --cost >"$ROOT/build/cost-$cell.log" 2>&1; then
    echo "matrix: the session on $cell failed (build/cost-$cell.log):" >&2
    tail -n 20 "$ROOT/build/cost-$cell.log" >&2
    exit 1
  fi
  sed -n '/^board: cost of each call/,/^board: [^c]/p' "$ROOT/build/cost-$cell.log" | sed '1d;$d'
done
