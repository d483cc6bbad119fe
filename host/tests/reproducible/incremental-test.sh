#!/usr/bin/env bash
# A header-only change, built incrementally, gives the bytes a clean build
# of the changed tree gives. The longer-root copy build-copies.sh built from
# clean (and the two-checkouts test compared as it stands) has a header of
# the driver changed and is built again, which must change the driver
# image; then the header is put back and the copy built once more, which
# must give the clean build's images byte for byte. Both builds run by the
# copy's own clock.
#
#   incremental-test.sh REPO WORK CELL...     (CELL: <TARGET>_<TOOLCHAIN>)
set -euo pipefail
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$@"

later=$(later_copy "$work")
images=(OrlixCmosAccessDxe.efi CmosTool.efi)
for cell in "${cells[@]}"; do
  for image in "${images[@]}"; do
    [ -f "$later/build/$cell/$image" ] || fail "$later has not built $cell (build-copies.sh)"
    cp "$later/build/$cell/$image" "$later/build/$cell/clean-$image"
  done
done

# The private record's signature: in every image, and in no source file.
header=OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.h
sed -i "s/SIGNATURE_32 ('O', 'C', 'A', 's')/SIGNATURE_32 ('O', 'C', 'A', 'x')/" "$later/$header"
grep -q "SIGNATURE_32 ('O', 'C', 'A', 'x')" "$later/$header" || fail "$header holds no record signature to change"
build_cells "$later $LATER_CLOCK" -- "${cells[@]}"
for cell in "${cells[@]}"; do
  ! cmp -s "$later/build/$cell/clean-OrlixCmosAccessDxe.efi" "$later/build/$cell/OrlixCmosAccessDxe.efi" \
    || fail "$cell: the incremental build after changing $header left the driver image as it was"
done

# Back as the clean build had it: a second header change, whose clean
# build's images are known.
cp "$repo/$header" "$later/$header"
build_cells "$later $LATER_CLOCK" -- "${cells[@]}"
for cell in "${cells[@]}"; do
  for image in "${images[@]}"; do
    cmp -s "$later/build/$cell/$image" "$later/build/$cell/clean-$image" \
      || fail "$cell: $image built incrementally after $header was put back differs from the clean build's"
  done
done
echo "a header change built incrementally gives the clean build's images: ${cells[*]}"
