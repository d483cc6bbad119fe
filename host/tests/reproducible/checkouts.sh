# shellcheck shell=bash
# Shared by the reproducibility tests (sourced, with their arguments: REPO
# WORK CELL...): copies of a checkout, and their cells built at once; the
# copy the tests share.
repo=$1 work=$2
shift 2
cells=("$@")
fail() { echo "FAIL: $*"; exit 1; }

# The copy both tests use (build-copies.sh builds it): the checkout at a
# longer root, built by a clock a year and a day ahead.
later_copy() { echo "$1/checkout-with-a-longer-root-b"; }
LATER_CLOCK="faketime -f +366d"

# copy_checkout REPO DEST: the working tree (every file git tracks or would
# track, with its uncommitted changes) in DEST, with an EDK II tree of its
# own under DEST/.edk2/edk2: MdePkg hard-linked, so that its sources lie
# under DEST as a fresh checkout's would, BaseTools and edksetup.sh linked to
# the checkout's set-up ones, which the build only runs.
copy_checkout() {
  local repo=$1 dest=$2 edk2="$1/.edk2/edk2"
  [ -f "$edk2/edksetup.sh" ] || { echo "FAIL: $edk2 is not set up (run scripts/setup.sh)"; return 1; }
  rm -rf "$dest"
  mkdir -p "$dest/.edk2/edk2/Conf"
  # A file deleted but not yet staged is listed and missing: tar skips it.
  git -C "$repo" ls-files -z --cached --others --exclude-standard \
    | tar -C "$repo" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$dest" -xf -
  cp -al "$edk2/MdePkg" "$dest/.edk2/edk2/MdePkg"
  ln -s "$edk2/BaseTools" "$dest/.edk2/edk2/BaseTools"
  ln -s "$edk2/edksetup.sh" "$dest/.edk2/edk2/edksetup.sh"
}

# build_cells "ROOT [COMMAND PREFIX]"... -- CELL...: every cell in every
# copy at once (each build is mostly EDK II's own single-threaded
# preparation), by the copy's scripts/build.sh, run under the prefix when
# given (faketime ...), each with CELL_JOBS jobs (default 1); logs in
# ROOT/build-CELL.log.
build_cells() {
  local copies=() cells pids=() logs=() k status=0
  while [ "$1" != -- ]; do copies+=("$1"); shift; done
  shift
  cells=("$@")
  local copy cell root prefix
  for copy in "${copies[@]}"; do
    read -r root prefix <<<"$copy"
    for cell in "${cells[@]}"; do
      # shellcheck disable=SC2086
      $prefix "$root/scripts/build.sh" --target "${cell%%_*}" --toolchain "${cell#*_}" --jobs "${CELL_JOBS:-1}" \
        >"$root/build-$cell.log" 2>&1 &
      pids+=($!)
      logs+=("$root/build-$cell.log")
    done
  done
  for k in "${!pids[@]}"; do
    wait "${pids[$k]}" || { tail -n 30 "${logs[$k]}"; echo "FAIL: build failed (log: ${logs[$k]})"; status=1; }
  done
  return $status
}
