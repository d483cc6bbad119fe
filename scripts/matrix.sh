#!/usr/bin/env bash
# Builds every cell of the build matrix of an EDK II release (the targets
# the .dsc supports, by the release's GCC tool chain tag, CLANGDWARF and
# CLANGPDB) side by side, copies each cell's images to
# build/<RELEASE>/<TARGET>_<TOOLCHAIN>/ (as make build does), with the
# driver's firmware file and volume, and prints a table of image sizes and
# the images' SHA-256, which it also writes to build/<RELEASE>/SHA256SUMS
# (sha256sum -c from another checkout's build/<RELEASE>/ checks that its
# images are the same bytes).
#
#   scripts/matrix.sh [--edk2 RELEASE]... [--all] [--jobs N] [--quiet] [--force]
#   scripts/matrix.sh [--edk2 RELEASE | --all] --cells
#                                   prints the cells, <TARGET>_<TOOLCHAIN>
#                                   (with --all or two releases
#                                   <RELEASE>/<TARGET>_<TOOLCHAIN>)
#   scripts/matrix.sh --cost BOARD  then, per cell, BOARD's table of what
#                                   the start-up and each call cost
#
# The release is EDK2_VERSION's, else the machine's default
# (scripts/release.sh); --all takes every release, all cells built at once.
#
# A cell is not built again while build.sh --up-to-date says its images are
# (its images and build tree are there and nothing they are made of has
# changed since its last good build began; --force builds every cell). EDK II's own build then brings the cell up to date, header changes
# included.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=release.sh
. "$ROOT/scripts/release.sh"
DSC="$ROOT/OrlixCmosAccessPkg/Platform/OrlixCmosAccessPkg.dsc"
read -r -a TARGETS <<<"$(sed -n 's/^ *BUILD_TARGETS *= *\([A-Z|]*\).*/\1/p' "$DSC" | tr '|' ' ')"
[ ${#TARGETS[@]} -gt 0 ] || { echo "matrix: no BUILD_TARGETS in $DSC" >&2; exit 1; }
RELEASES=()
CELLS=0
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
    --edk2) release_known "$2" || { echo "matrix: EDK II $2 is not a supported release; use one of: ${ORLIX_RELEASES[*]}" >&2; exit 2; }
            RELEASES+=("$2"); shift ;;
    --all) RELEASES=("${ORLIX_RELEASES[@]}") ;;
    --cells) CELLS=1 ;;
    *) echo "matrix: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

[ ${#RELEASES[@]} -gt 0 ] || RELEASES=("${EDK2_VERSION:-$(release_default)}")
toolchains() { echo "$(release_gcc_tag "$1") CLANGDWARF CLANGPDB"; }
if [ $CELLS -eq 1 ]; then
  for release in "${RELEASES[@]}"; do
    for target in "${TARGETS[@]}"; do
      for toolchain in $(toolchains "$release"); do
        if [ ${#RELEASES[@]} -gt 1 ]; then echo "$release/${target}_${toolchain}"; else echo "${target}_${toolchain}"; fi
      done
    done
  done
  exit 0
fi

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
for release in "${RELEASES[@]}"; do
  mkdir -p "$ROOT/build/$release"
  for target in "${TARGETS[@]}"; do
    for toolchain in $(toolchains "$release"); do
      cell="$release/${target}_${toolchain}"
      cells+=("$cell")
      # build.sh decides what a cell's images are made of.
      if [ $FORCE -eq 0 ] && "$ROOT/scripts/build.sh" --edk2 "$release" --target "$target" --toolchain "$toolchain" \
           --up-to-date; then
        continue
      fi
      while [ ${#building[@]} -ge "$JOBS" ]; do wait_one; done
      "$ROOT/scripts/build.sh" --edk2 "$release" --target "$target" --toolchain "$toolchain" \
        --jobs 1 >"$ROOT/build/$release/matrix-${target}_${toolchain}.log" 2>&1 &
      building[$!]=$cell
      built+=("$cell")
    done
  done
done
while [ ${#building[@]} -gt 0 ]; do wait_one; done
elapsed=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }')
if [ ${#failed[@]} -gt 0 ]; then
  for cell in "${failed[@]}"; do
    echo "matrix: $cell failed:" >&2
    tail -n 40 "$ROOT/build/${cell%/*}/matrix-${cell#*/}.log" >&2
  done
  exit 1
fi

for release in "${RELEASES[@]}"; do
  (cd "$ROOT/build/$release" && for cell in "${cells[@]}"; do
     if [ "${cell%/*}" = "$release" ]; then sha256sum "${cell#*/}/OrlixCmosAccessDxe.efi" "${cell#*/}/CmosTool.efi"; fi
   done) >"$ROOT/build/$release/SHA256SUMS"
done
summary="matrix: ${#built[@]} of ${#cells[@]} cells built in $elapsed s, the others up to date"
[ $QUIET -eq 1 ] && { echo "$summary"; exit 0; }
printf '%-8s %-8s %-11s %20s %10s\n' edk2 target toolchain OrlixCmosAccessDxe.efi CmosTool.efi
for cell in "${cells[@]}"; do
  name=${cell#*/}
  printf '%-8s %-8s %-11s %20s %10s\n' "${cell%/*}" "${name%%_*}" "${name#*_}" \
    "$(stat -c %s "$ROOT/build/$cell/OrlixCmosAccessDxe.efi")" "$(stat -c %s "$ROOT/build/$cell/CmosTool.efi")"
done
for release in "${RELEASES[@]}"; do
  echo
  echo "SHA-256 (build/$release/SHA256SUMS):"
  cat "$ROOT/build/$release/SHA256SUMS"
done
echo "$summary (images in build/<RELEASE>/<TARGET>_<TOOLCHAIN>/)"
[ -n "$BOARD" ] || exit 0
for cell in "${cells[@]}"; do
  echo
  echo "$cell:"
  # The session's own lines up to its cost table are left out.
  log="$ROOT/build/${cell%/*}/cost-${cell#*/}.log"
  if ! "$BOARD" --image "$ROOT/build/$cell/OrlixCmosAccessDxe.efi" --cost >"$log" 2>&1; then
    echo "matrix: the session on $cell failed ($log):" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  sed -n '/^board: cost of each call/,/^board: [^c]/p' "$log" | sed '1d;$d'
done
