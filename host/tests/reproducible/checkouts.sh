# shellcheck shell=bash
# Shared by the reproducibility tests (sourced, with their arguments: REPO
# WORK CELL...): the copy of the checkout they share, the README's build of
# it in stock workspaces, and the checkout's own build of a second copy. A
# cell is <RELEASE>/<TARGET>_<TOOLCHAIN>: the EDK II release it is built
# with, and its build.
repo=$1 work=$2
shift 2
cells=("$@")
fail() { echo "FAIL: $*"; exit 1; }

# The copy (copy-checkout.sh makes it): the checkout at a longer root, which
# readme-build.sh builds by a clock a year and a day ahead, one stock
# workspace per cell: WORK/workspaces/RELEASE/CELL/edk2, the cell's README
# block, log and home beside it.
later_copy() { echo "$1/checkout-with-a-longer-root-b"; }
cell_dir() { echo "$1/workspaces/$2"; }
cell_workspace() { echo "$1/workspaces/$2/edk2"; }
cell_images() { echo "$1/workspaces/$2/edk2/Build/OrlixCmosAccessPkg/${2#*/}/X64"; }
cell_release() { echo "${1%/*}"; }
cell_target() { local c=${1#*/}; echo "${c%%_*}"; }
cell_toolchain() { local c=${1#*/}; echo "${c#*_}"; }
LATER_CLOCK="faketime -f +366d"

# tree_files REPO: the working tree's files (scripts/tree-files.sh).
# shellcheck source=scripts/tree-files.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/tree-files.sh"

# copy_tree REPO DEST: the working tree (tree_files) in DEST, and nothing
# else.
copy_tree() {
  rm -rf "$2"
  mkdir -p "$2"
  # A file deleted but not yet staged is listed and missing: tar skips it.
  tree_files "$1" | tar -C "$1" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$2" -xf -
}

# inputs_key REPO: what the copy's builds are made of, as one hash: every
# file of the working tree (copy_tree's list, the tests' own scripts among
# them), each release's EDK II tree as the set-up made it, and the tools
# that compile. The copy, its clean builds and the incremental test are
# kept while it holds: a run with nothing changed proves nothing new by
# building the same inputs again.
inputs_key() {
  local release
  {
    tree_files "$1" | (cd "$1" && xargs -0 sha256sum 2>/dev/null)
    for release in $("$1/scripts/release.sh" --list); do
      echo "$release"
      ls "$1/.edk2/$release/download" 2>/dev/null
      stat -c '%n %s %Y' "$1/.edk2/$release/edk2/MdePkg/MdePkg.dec" "$1/.edk2/$release/edk2/BaseTools/Source/C/bin/GenFw"
    done
    gcc --version | head -n 1
    clang --version 2>/dev/null | head -n 1
    ld --version | head -n 1
  } | sha256sum | cut -d' ' -f1
}
# The key the copy was made for (copy-checkout.sh), and the record of what
# was proved on it: KEY_FILE holds the key that a cell's clean build or the
# incremental test last passed for.
copy_key() { cat "$1/copy.key" 2>/dev/null || true; }
# kept_if_proved RECORD KEY WHAT: a test whose RECORD holds KEY passed for
# these same inputs before: it says so and ends there. Otherwise the record
# is withdrawn until the test passes again (it then writes KEY to RECORD).
kept_if_proved() {
  if [ "$(cat "$1" 2>/dev/null)" = "$2" ]; then
    echo "$3: these same inputs passed before; kept"
    exit 0
  fi
  rm -f "$1"
}
proved_for_copy() { [ -n "$(copy_key "$1")" ] && [ "$(cat "$2" 2>/dev/null)" = "$(copy_key "$1")" ]; }

# edk2_tree EDK2 DEST: an EDK II tree of its own in DEST, made from the
# set-up's EDK2: MdePkg hard-linked, so that its sources lie under DEST as a
# fresh tree's would, BaseTools and edksetup.sh linked to the set-up's,
# which the build only runs, and a Conf that holds nothing, so that
# edksetup.sh writes it from BaseTools' templates (it needs the directory).
edk2_tree() {
  [ -f "$1/edksetup.sh" ] || { echo "FAIL: $1 is not set up (run scripts/setup.sh)"; return 1; }
  mkdir -p "$2/Conf"
  cp -al "$1/MdePkg" "$2/MdePkg"
  ln -s "$1/BaseTools" "$2/BaseTools"
  ln -s "$1/edksetup.sh" "$2/edksetup.sh"
}

# copy_checkout REPO DEST RELEASE...: the working tree, with an EDK II tree
# of its own for each release under DEST/.edk2/RELEASE/edk2, as
# scripts/build.sh wants it.
copy_checkout() {
  local repo=$1 dest=$2 release
  shift 2
  copy_tree "$repo" "$dest"
  for release in "$@"; do
    edk2_tree "$repo/.edk2/$release/edk2" "$dest/.edk2/$release/edk2"
  done
}

# build_cells ROOT -- CELL...: every cell of the copy at ROOT at once, by its
# scripts/build.sh (each build is mostly EDK II's own single-threaded
# preparation), each with CELL_JOBS jobs (default 1); logs in
# ROOT/build-CELL.log.
build_cells() {
  local root=$1 cell pids=() logs=() k status=0
  shift 2
  for cell in "$@"; do
    "$root/scripts/build.sh" --edk2 "$(cell_release "$cell")" --target "$(cell_target "$cell")" \
      --toolchain "$(cell_toolchain "$cell")" --jobs "${CELL_JOBS:-1}" >"$root/build-${cell/\//-}.log" 2>&1 &
    pids+=($!)
    logs+=("$root/build-${cell/\//-}.log")
  done
  for k in "${!pids[@]}"; do
    wait "${pids[$k]}" || { tail -n 30 "${logs[$k]}"; echo "FAIL: build failed (log: ${logs[$k]})"; status=1; }
  done
  return $status
}

# stock_workspace EDK2 WORK CELL: the cell's workspace as a stock EDK II tree
# of the cell's release has it (edk2_tree). A workspace of its own per cell, so that builds at
# once share no Conf edksetup.sh is filling.
stock_workspace() {
  rm -rf "$(cell_dir "$2" "$3")"
  edk2_tree "$1" "$(cell_workspace "$2" "$3")"
}

# readme_block README: the sh block under "Building in your own EDK II
# workspace", which builds DEBUG GCC5 (the tag both releases take).
readme_block() {
  local block
  block=$(awk '/^## Building in your own EDK II workspace/ { s = 1; next }
               s && /^## / { exit }
               s && /^```sh$/ { b = 1; next }
               b && /^```$/ { exit }
               b { print }' "$1")
  [ -n "$block" ] || { echo "FAIL: $1 has no sh block under 'Building in your own EDK II workspace'"; return 1; }
  grep -q '^build -p .* -t GCC5 -b DEBUG$' <<<"$block" \
    || { echo "FAIL: the README's block has no 'build ... -t GCC5 -b DEBUG' line:"; echo "$block"; return 1; }
  echo "$block"
}

# readme_build WORK CELL: the README's block (the copy's README.md), with
# the cell's workspace and the copy for the user's paths, the cell's tool
# chain and target and CELL_JOBS jobs (default 1) on its build line, run in
# the cell's workspace as a user runs it in a new shell: a clean environment
# (no CLANG_BIN, WORKSPACE or CONF_PATH; the clang tools come from PATH) but
# for MAKEFLAGS as a user's shell may set it (each module's make runs the
# jobs given, not one command at a time), and the later clock, which env -i
# would otherwise clear. The script run is left in WORK/workspaces/CELL/
# block.sh, its output appended to build.log beside it.
readme_build() {
  local dir ws later script jobs=${CELL_JOBS:-1}
  dir=$(cell_dir "$1" "$2") ws=$(cell_workspace "$1" "$2") later=$(later_copy "$1")
  script=$(readme_block "$later/README.md") || { echo "$script"; return 1; }
  script=${script//\/path\/to\/edk2/$ws}
  script=${script//\/path\/to\/this\/repo/$later}
  script=$(sed "s/^\(build -p .*\) -t GCC5 -b DEBUG\$/\1 -t $(cell_toolchain "$2") -b $(cell_target "$2") -n $jobs/" <<<"$script")
  echo "$script" >"$dir/block.sh"
  # shellcheck disable=SC2086
  if ! env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$dir" MAKEFLAGS="-j$jobs" \
      $LATER_CLOCK bash "$dir/block.sh" >>"$dir/build.log" 2>&1; then
    tail -n 30 "$dir/build.log"
    echo "FAIL: the README's build of $2 failed (log: $dir/build.log)"
    return 1
  fi
  # EDK II's build ends by naming the time: it must have seen the later
  # clock (a year ahead).
  grep '^Build end time: ' "$dir/build.log" | tail -n 1 | grep -q " $(date -d '+366 days' +%Y)\$" \
    || { echo "FAIL: $2 was not built by the later clock ($dir/build.log: $(grep '^Build end time: ' "$dir/build.log" | tail -n 1))"; return 1; }
  local image
  for image in OrlixCmosAccessDxe CmosTool; do
    [ -s "$(cell_images "$1" "$2")/$image.efi" ] || { echo "FAIL: $2 gave no $image.efi"; return 1; }
  done
}
