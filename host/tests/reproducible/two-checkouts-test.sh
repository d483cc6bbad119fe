#!/usr/bin/env bash
# Requires of cells built from a copy of the checkout whose root is longer,
# in stock workspaces, a year and a day ahead by the clock they see
# (readme-build.sh), the images the checkout's own build gave, which the
# other tests ran on (or, for a cell the checkout has not built, those of a
# second copy of a shorter root, built here by its scripts/build.sh). Prints
# the SHA-256 of every image. And no image of any cell the checkout built
# holds the checkout's path.
#
#   two-checkouts-test.sh REPO WORK CELL...     (CELL: <RELEASE>/<TARGET>_<TOOLCHAIN>)
set -euo pipefail
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$@"

# The first checkout is the checkout itself where it holds a cell's images
# (make test's matrix built them just before, at its own root and time); a
# copy of a shorter root is built only for the cells it lacks.
a="$work/a" b=$(later_copy "$work")
missing=()
for cell in "${cells[@]}"; do
  [ -f "$repo/build/$cell/OrlixCmosAccessDxe.efi" ] && [ -f "$repo/build/$cell/CmosTool.efi" ] || missing+=("$cell")
  [ -f "$(cell_images "$work" "$cell")/OrlixCmosAccessDxe.efi" ] || fail "$b has not built $cell (readme-build.sh)"
done
# A copy left by an earlier run must not stand in for the checkout.
rm -rf "$a"
if [ ${#missing[@]} -gt 0 ]; then
  releases=()
  for cell in "${missing[@]}"; do
    [[ " ${releases[*]} " == *" $(cell_release "$cell") "* ]] || releases+=("$(cell_release "$cell")")
  done
  copy_checkout "$repo" "$a" "${releases[@]}"
  build_cells "$a" -- "${missing[@]}"
fi

printf '%-26s %-22s %s\n' cell image SHA-256
for cell in "${cells[@]}"; do
  for image in OrlixCmosAccessDxe.efi CmosTool.efi; do
    one="$repo/build/$cell/$image" other="$(cell_images "$work" "$cell")/$image"
    [ -f "$a/build/$cell/$image" ] && one="$a/build/$cell/$image"
    cmp -s "$one" "$other" \
      || fail "$cell $image differs between $one ($(stat -c %s "$one") bytes) and $other ($(stat -c %s "$other") bytes)" \
              "(run make matrix if the checkout's images are stale)"
    printf '%-26s %-22s %s\n' "$cell" "$image" "$(sha256sum "$one" | cut -d' ' -f1)"
  done
done
for cell in $("$repo/scripts/matrix.sh" --all --cells); do
  for image in "$repo/build/$cell"/*.efi; do
    [ -f "$image" ] || continue
    ! grep -q -F "$repo/" "$image" || fail "$image holds the checkout's path ($repo/)"
  done
done
[ ${#missing[@]} -gt 0 ] || a=$repo
echo "two checkouts (roots of ${#a} and ${#b} characters): ${#cells[@]} cells byte for byte alike;" \
     "no image of the checkout's matrix holds its path"
