#!/usr/bin/env bash
# Builds every cell of the build matrix (targets DEBUG, RELEASE, NOOPT by
# tool chains GCC5, CLANGDWARF, CLANGPDB) side by side, copies each cell's
# images to build/<TARGET>_<TOOLCHAIN>/ (the DEBUG GCC5 images to build/ as
# well, as make build does), and prints a table of image sizes.
#
#   scripts/matrix.sh [--jobs N] [--quiet] [--force]
#
# A cell whose images are newer than every file of the package and than the
# build scripts is not built again (--force builds every cell).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TARGETS=(DEBUG RELEASE NOOPT)
TOOLCHAINS=(GCC5 CLANGDWARF CLANGPDB)
JOBS=$(nproc)
QUIET=0
FORCE=0
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) JOBS=$2; shift ;;
    --quiet) QUIET=1 ;;
    --force) FORCE=1 ;;
    *) echo "matrix: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

# Nine builds at once; each gets a share of the jobs.
PER_CELL=$(( (JOBS + 8) / 9 ))
mkdir -p "$ROOT/build"
start=$(date +%s%N)
pids=()
cells=()
built=()
for target in "${TARGETS[@]}"; do
  for toolchain in "${TOOLCHAINS[@]}"; do
    cell="${target}_${toolchain}"
    cells+=("$cell")
    stamp="$ROOT/build/$cell/CmosTool.efi"
    if [ $FORCE -eq 0 ] && [ -f "$stamp" ] && [ -f "$ROOT/build/$cell/OrlixCmosAccessDxe.efi" ] \
       && [ -z "$(find "$ROOT/OrlixCmosAccessPkg" "$ROOT/scripts/build.sh" "$ROOT/scripts/matrix.sh" -newer "$stamp" -print -quit)" ]; then
      continue
    fi
    "$ROOT/scripts/build.sh" --target "$target" --toolchain "$toolchain" --out "$ROOT/build/$cell" \
      --jobs "$PER_CELL" >"$ROOT/build/matrix-$cell.log" 2>&1 &
    pids+=($!)
    built+=("$cell")
  done
done
failed=()
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed+=("${built[$i]}")
done
elapsed=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }')
if [ ${#failed[@]} -gt 0 ]; then
  for cell in "${failed[@]}"; do
    echo "matrix: $cell failed:" >&2
    tail -n 40 "$ROOT/build/matrix-$cell.log" >&2
  done
  exit 1
fi

summary="matrix: ${#built[@]} of 9 cells built in $elapsed s, the others up to date"
[ $QUIET -eq 1 ] && { echo "$summary"; exit 0; }
printf '%-8s %-11s %20s %10s\n' target toolchain OrlixCmosAccessDxe.efi CmosTool.efi
for cell in "${cells[@]}"; do
  printf '%-8s %-11s %20s %10s\n' "${cell%%_*}" "${cell#*_}" \
    "$(stat -c %s "$ROOT/build/$cell/OrlixCmosAccessDxe.efi")" "$(stat -c %s "$ROOT/build/$cell/CmosTool.efi")"
done
echo "$summary (images in build/<TARGET>_<TOOLCHAIN>/)"
