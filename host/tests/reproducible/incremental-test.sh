#!/usr/bin/env bash
# A header-only change, built incrementally, gives the bytes a clean build
# of the changed tree gives. The longer-root copy readme-build.sh built from
# clean (and the two-checkouts and stock-workspace tests read as it stands)
# has a header of the driver changed and each cell is built again as a user
# would, the README's block once more in the cell's workspace, which must
# change the driver image; then the header is put back and each cell built
# once more, which must give the clean build's images byte for byte. All
# builds run by the copy's own clock.
#
#   incremental-test.sh REPO WORK CELL...     (CELL: <RELEASE>/<TARGET>_<TOOLCHAIN>)
set -euo pipefail
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh" "$@"

later=$(later_copy "$work")
images=(OrlixCmosAccessDxe.efi CmosTool.efi)
if proved_for_copy "$work" "$work/incremental.key"; then
  echo "a header change built incrementally gave the clean build's images for these same inputs before ($(copy_key "$work")): ${cells[*]}"
  exit 0
fi
# The copy is changed below: until the end, neither it nor its cells' builds
# stand for the inputs they were made of.
key=$(copy_key "$work")
proved=("$work/copy.key" "$work/incremental.key")
for cell in "${cells[@]}"; do proved+=("$(cell_dir "$work" "$cell")/clean.key"); done
rm -f "${proved[@]}"
for cell in "${cells[@]}"; do
  for image in "${images[@]}"; do
    [ -f "$(cell_images "$work" "$cell")/$image" ] || fail "$later has not built $cell (readme-build.sh)"
    cp "$(cell_images "$work" "$cell")/$image" "$(cell_dir "$work" "$cell")/clean-$image"
  done
done

# build_all: every cell at once, the README's way.
build_all() {
  local cell pids=() status=0 pid
  for cell in "${cells[@]}"; do
    readme_build "$work" "$cell" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return $status
}

# The private record's signature: in every image, and in no source file.
header=OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.h
cp "$later/$header" "$work/clean-header.h"
sed -i "s/SIGNATURE_32 ('O', 'C', 'A', 's')/SIGNATURE_32 ('O', 'C', 'A', 'x')/" "$later/$header"
grep -q "SIGNATURE_32 ('O', 'C', 'A', 'x')" "$later/$header" || fail "$header holds no record signature to change"
build_all
for cell in "${cells[@]}"; do
  ! cmp -s "$(cell_dir "$work" "$cell")/clean-OrlixCmosAccessDxe.efi" "$(cell_images "$work" "$cell")/OrlixCmosAccessDxe.efi" \
    || fail "$cell: the incremental build after changing $header left the driver image as it was"
done

# Back as the clean build had it: a second header change, whose clean
# build's images are known.
cp "$work/clean-header.h" "$later/$header"
build_all
for cell in "${cells[@]}"; do
  for image in "${images[@]}"; do
    cmp -s "$(cell_images "$work" "$cell")/$image" "$(cell_dir "$work" "$cell")/clean-$image" \
      || fail "$cell: $image built incrementally after $header was put back differs from the clean build's"
  done
done
# Back as they were made: the copy as copied, each cell as built from clean.
for file in "${proved[@]}"; do echo "$key" >"$file"; done
echo "a header change built incrementally, as README.md's block again, gives the clean build's images: ${cells[*]}"
