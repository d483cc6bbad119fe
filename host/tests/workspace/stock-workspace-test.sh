#!/usr/bin/env bash
# README.md's "Building in your own EDK II workspace" as a new user follows
# it: its sh block, word for word, in stock workspaces made from the set-up's
# EDK II tree (MdePkg, BaseTools, edksetup.sh and an empty Conf, so
# edksetup.sh writes Conf from BaseTools' templates), one per cell, with a
# copy of the repository as package path and a clean environment (no
# CLANG_BIN, WORKSPACE or CONF_PATH; the clang tools come from PATH). The
# reproducibility tests' builds are those builds (tests/reproducible,
# readme-build.sh: the copy at a longer root, by a later clock); this test
# reads the two it needs.
#
#   stock-workspace-test.sh README EDK2_DIR REPO WORK CELL...
#
# WORK: readme-build.sh's; CELL: <RELEASE>/<TARGET>_<TOOLCHAIN>, of the
# release of EDK2_DIR. The block as written (DEBUG GCC5) and the same block
# for the other cells must have been what ran, but for the user's paths, the
# cell and the jobs; they must give images byte for byte those of
# build/<cell>/, which the image tests ran on (an image holds nothing of the
# workspace's layout); and the build leaves Conf as the templates made it.
set -euo pipefail
readme=$1 edk2=$2
repo_arg=$3 work_arg=$4
shift 4
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$(dirname "${BASH_SOURCE[0]}")/../reproducible/checkouts.sh" "$repo_arg" "$work_arg" "$@"

block=$(readme_block "$readme") || { echo "$block"; exit 1; }
for cell in "${cells[@]}"; do
  ws=$(cell_workspace "$work" "$cell")
  ran="$(cell_dir "$work" "$cell")/block.sh"
  [ -f "$ran" ] || fail "$cell was not built the README's way (readme-build.sh)"
  # What ran, with the README's placeholders for the paths and its cell.
  script=$(<"$ran")
  script=${script//$ws//path/to/edk2}
  script=${script//$(later_copy "$work")//path/to/this/repo}
  script=$(sed "s/^\(build -p .*\) -t $(cell_toolchain "$cell") -b $(cell_target "$cell") -n [0-9]*\$/\1 -t GCC5 -b DEBUG/" <<<"$script")
  [ "$script" = "$block" ] || fail "$cell: what ran is not the README's block:
$(diff <(echo "$block") <(echo "$script"))"
  for image in OrlixCmosAccessDxe CmosTool; do
    cmp "$(cell_images "$work" "$cell")/$image.efi" "$repo/build/$cell/$image.efi" \
      || fail "$cell $image.efi from the stock workspace differs from the tested image"
  done
  for conf in target build_rule tools_def; do
    cmp "$ws/Conf/$conf.txt" "$edk2/BaseTools/Conf/$conf.template" \
      || fail "$cell: Conf/$conf.txt is not BaseTools' template"
  done
done
echo "stock workspace: ${cells[*]} built as README.md says, Conf untouched"
