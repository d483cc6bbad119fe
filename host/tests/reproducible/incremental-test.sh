#!/usr/bin/env bash
# A header-only change, built incrementally, gives the bytes a clean build
# of the changed tree gives: one copy of the checkout is built, has a header
# of the driver changed and is built again; a second copy, changed alike, is
# built from clean. The change must show in the driver image.
#
#   incremental-test.sh REPO WORK CELL...     (CELL: <TARGET>_<TOOLCHAIN>)
set -euo pipefail
repo=$1 work=$2
shift 2
cells=("$@")
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/checkouts.sh"
fail() { echo "FAIL: $*"; exit 1; }

header=OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.h
# The private record's signature: in every image, and in no source file.
change() {
  sed -i "s/SIGNATURE_32 ('O', 'C', 'A', 's')/SIGNATURE_32 ('O', 'C', 'A', 'x')/" "$1/$header"
  grep -q "SIGNATURE_32 ('O', 'C', 'A', 'x')" "$1/$header" || fail "$header holds no record signature to change"
}

incremental="$work/incremental" clean="$work/clean"
copy_checkout "$repo" "$incremental"
copy_checkout "$repo" "$clean"
change "$clean"
# The clean copy builds beside both of the incremental copy's builds.
build_cells "$clean" -- "${cells[@]}" & clean_pid=$!
build_cells "$incremental" -- "${cells[@]}" || { wait $clean_pid; exit 1; }
for cell in "${cells[@]}"; do cp "$incremental/build/$cell/OrlixCmosAccessDxe.efi" "$incremental/build/$cell/before.efi"; done
change "$incremental"
build_cells "$incremental" -- "${cells[@]}" || { wait $clean_pid; exit 1; }
wait $clean_pid || exit 1

for cell in "${cells[@]}"; do
  ! cmp -s "$incremental/build/$cell/before.efi" "$incremental/build/$cell/OrlixCmosAccessDxe.efi" \
    || fail "$cell: the incremental build after changing $header left the driver image as it was"
  for image in OrlixCmosAccessDxe.efi CmosTool.efi; do
    cmp -s "$incremental/build/$cell/$image" "$clean/build/$cell/$image" \
      || fail "$cell: $image built incrementally differs from the clean build's"
  done
done
echo "a header change built incrementally gives the clean build's images: ${cells[*]}"
