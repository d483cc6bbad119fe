#!/usr/bin/env bash
# Follows README.md's "Building in your own EDK II workspace" as a new user
# would: its sh block, word for word, in stock workspaces made from the
# set-up's EDK II tree (MdePkg, BaseTools, edksetup.sh and an empty Conf, so
# edksetup.sh writes Conf from BaseTools' templates), one per cell and the
# cells built at once, with the repository as package path and a clean
# environment (no CLANG_BIN, WORKSPACE or CONF_PATH; the clang tools come
# from PATH).
#
#   stock-workspace-test.sh README EDK2_DIR REPO WORK_DIR JOBS
#
# The block as written (DEBUG GCC5) and the same block for RELEASE CLANGPDB
# must give images byte for byte those of build/<cell>/, which the image
# tests ran on (an image holds nothing of the workspace's layout); and the
# build leaves Conf as the templates made it.
set -euo pipefail
readme=$1 edk2=$2 repo=$3 work=$4 jobs=$5
fail() { echo "FAIL: $*"; exit 1; }

block=$(awk '/^## Building in your own EDK II workspace/ { s = 1; next }
             s && /^## / { exit }
             s && /^```sh$/ { b = 1; next }
             b && /^```$/ { exit }
             b { print }' "$readme")
[ -n "$block" ] || fail "README.md has no sh block under 'Building in your own EDK II workspace'"
grep -q '^build -p .* -t GCC5 -b DEBUG$' <<<"$block" || fail "the README's block has no 'build ... -t GCC5 -b DEBUG' line:
$block"

rm -rf "$work"
# stock CELL: a stock workspace of its own for the cell, so that the two
# builds run at once without sharing a Conf that edksetup.sh is filling. A
# stock tree's Conf holds only its read-me; edksetup.sh needs the directory.
stock() {
  mkdir -p "$work/$1/edk2/Conf"
  for part in MdePkg BaseTools edksetup.sh; do ln -s "$edk2/$part" "$work/$1/edk2/$part"; done
}

# run TOOLCHAIN TARGET: the block with the user's paths, for one cell, in
# that cell's workspace.
run() {
  local script ws="$work/$2_$1/edk2"
  script=${block//\/path\/to\/edk2/$ws}
  script=${script//\/path\/to\/this\/repo/$repo}
  script=$(sed "s/^\(build -p .*\) -t GCC5 -b DEBUG\$/\1 -t $1 -b $2 -n $jobs/" <<<"$script")
  # MAKEFLAGS as a user's shell may set it: each module's make runs the
  # jobs given, not one command at a time.
  if ! env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/$2_$1" MAKEFLAGS="-j$jobs" bash -c "$script" \
      >"$work/$2_$1.log" 2>&1; then
    tail -n 30 "$work/$2_$1.log"
    echo "FAIL: the README's build of $2 $1 failed (log: $work/$2_$1.log)"
    return 1
  fi
  for image in OrlixCmosAccessDxe CmosTool; do
    [ -s "$ws/Build/OrlixCmosAccessPkg/$2_$1/X64/$image.efi" ] || { echo "FAIL: $2 $1 gave no $image.efi"; return 1; }
  done
}

cells=(DEBUG_GCC5 RELEASE_CLANGPDB)
pids=()
for cell in "${cells[@]}"; do
  stock "$cell"
  run "${cell#*_}" "${cell%%_*}" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || exit 1
for cell in "${cells[@]}"; do
  for image in OrlixCmosAccessDxe CmosTool; do
    cmp "$work/$cell/edk2/Build/OrlixCmosAccessPkg/$cell/X64/$image.efi" "$repo/build/$cell/$image.efi" \
      || fail "$cell $image.efi from the stock workspace differs from the tested image"
  done
  for conf in target build_rule tools_def; do
    cmp "$work/$cell/edk2/Conf/$conf.txt" "$edk2/BaseTools/Conf/$conf.template" \
      || fail "$cell: Conf/$conf.txt is not BaseTools' template"
  done
done
echo "stock workspace: DEBUG GCC5 and RELEASE CLANGPDB built as README.md says, at once, Conf untouched"
