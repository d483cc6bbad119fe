#!/usr/bin/env bash
# Builds cells from two copies of the checkout whose roots differ in length,
# at once, one of them a year and a day ahead by the clock it sees, and
# requires byte-identical images, equal also to the checkout's own, which
# the other tests ran on. Prints the SHA-256 of every image. And no image of
# any cell the checkout built holds the checkout's path.
#
#   two-checkouts-test.sh REPO WORK CELL...     (CELL: <TARGET>_<TOOLCHAIN>)
set -euo pipefail
repo=$1 work=$2
shift 2
cells=("$@")
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh"
fail() { echo "FAIL: $*"; exit 1; }

a="$work/a" b="$work/checkout-with-a-longer-root-b"
copy_checkout "$repo" "$a"
copy_checkout "$repo" "$b"
build_cells "$a" "$b faketime -f +366d" -- "${cells[@]}"

printf '%-18s %-22s %s\n' cell image SHA-256
for cell in "${cells[@]}"; do
  for image in OrlixCmosAccessDxe.efi CmosTool.efi; do
    one="$a/build/$cell/$image" other="$b/build/$cell/$image" own="$repo/build/$cell/$image"
    cmp -s "$one" "$other" \
      || fail "$cell $image differs between $one ($(stat -c %s "$one") bytes) and $other ($(stat -c %s "$other") bytes)"
    if [ -f "$own" ]; then
      cmp -s "$one" "$own" || fail "$cell $image from a copy differs from the checkout's own $own (run make matrix)"
    fi
    printf '%-18s %-22s %s\n' "$cell" "$image" "$(sha256sum "$one" | cut -d' ' -f1)"
  done
done
for cell in $("$repo/scripts/matrix.sh" --cells); do
  for image in "$repo/build/$cell"/*.efi; do
    [ -f "$image" ] || continue
    ! grep -q -F "$repo/" "$image" || fail "$image holds the checkout's path ($repo/)"
  done
done
echo "two checkouts (roots of ${#a} and ${#b} characters): ${#cells[@]} cells byte for byte alike;" \
     "no image of the checkout's matrix holds its path"
