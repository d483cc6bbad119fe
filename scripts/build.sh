#!/usr/bin/env bash
# Builds the package with EDK II's own build for one target and tool chain
# (X64) in a workspace under build/, and copies the images out of it.
#
#   scripts/build.sh [--edk2 RELEASE] [--target DEBUG|RELEASE|NOOPT]
#                    [--toolchain GCC5|GCC|CLANGDWARF|CLANGPDB]
#                    [--out DIR] [--workspace DIR] [--jobs N] [--if-changed | --up-to-date]
#                    [-- EXTRA BUILD ARGS]
#
# Defaults: the EDK II release EDK2_VERSION names, else the one of the
# machine's Debian (scripts/release.sh); DEBUG; the release's GCC tag (GCC5
# on 2022.11, GCC on 2025.02); images copied to
# build/<RELEASE>/<TARGET>_<TOOLCHAIN>/. For the machine's default release,
# build/<TARGET>_<TOOLCHAIN> and build/workspace are links to that
# release's, as they were before there were two releases, and its DEBUG
# images of the GCC tag are also copied to build/, where make run, the host
# build and the QEMU session take them by default. With the images come the driver's
# firmware file (OrlixCmosAccessDxe.ffs) and the volume that holds it
# (ORLIXCMOSACCESS.Fv). A build with the matrix's settings (no extra build
# arguments) also builds the package's test applications, which the Secure
# Boot session takes from the cell, with their own .dsc
# (OrlixCmosAccessPkg/Test/OrlixCmosAccessPkgTest.dsc, build directory
# Build/OrlixCmosAccessPkgTest/<TARGET>_<TOOLCHAIN>), into DIR beside the
# package's images. Each cell has its own build directory
# (Build/OrlixCmosAccessPkg/<TARGET>_<TOOLCHAIN>) and its own Conf
# directory, so cells can be built side by side. It prints each image's size
# and SHA-256, and leaves DIR/.built with the time the build began, which
# tells scripts/matrix.sh what changed since. --workspace builds in another
# workspace (default build/workspace), for a build whose settings differ
# from the matrix's (extra build arguments such as --pcd); its images go to
# --out only. --if-changed leaves DIR as it is when its images were built
# with the same settings, the build tree is there, and nothing they are made
# of (the package, MdePkg, BaseTools' Conf templates, edksetup.sh, this
# script) changed since; --up-to-date only says so, by its status (0: up to
# date), and builds nothing.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=release.sh
. "$ROOT/scripts/release.sh"
RELEASE=${EDK2_VERSION:-$(release_default)}

TARGET=DEBUG
TOOLCHAIN=
DEST=
WS=
JOBS=$(nproc)
IF_CHANGED=0
QUERY=0
while [ $# -gt 0 ]; do
  case "$1" in
    --edk2) RELEASE=$2; shift ;;
    --target) TARGET=$2; shift ;;
    --toolchain) TOOLCHAIN=$2; shift ;;
    --out) DEST=$2; shift ;;
    --workspace) WS=$2; shift ;;
    --jobs) JOBS=$2; shift ;;
    --if-changed) IF_CHANGED=1 ;;
    --up-to-date) QUERY=1 ;;
    --) shift; break ;;
    *) echo "build: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done
# EDK II's build refuses a target the .dsc does not support and a tool chain
# its Conf does not define.
release_known "$RELEASE" || { echo "build: EDK II $RELEASE is not a supported release; use one of: ${ORLIX_RELEASES[*]}" >&2; exit 2; }
[ -n "$TOOLCHAIN" ] || TOOLCHAIN=$(release_gcc_tag "$RELEASE")
EDK2="$ROOT/.edk2/$RELEASE/edk2"
[ -f "$EDK2/edksetup.sh" ] || { echo "build: EDK II $RELEASE is not set up; run EDK2_VERSION=$RELEASE scripts/setup.sh" >&2; exit 1; }

CELL="${TARGET}_${TOOLCHAIN}"
OUT_ROOT="$ROOT/build/$RELEASE"
DEFAULT=0
[ "$RELEASE" != "$(release_default)" ] || DEFAULT=1
[ -n "$DEST" ] || DEST="$OUT_ROOT/$CELL"
export WORKSPACE="${WS:-$OUT_ROOT/workspace}"
export PACKAGES_PATH="$ROOT:$EDK2"
export EDK_TOOLS_PATH="$EDK2/BaseTools"
# The build keeps caches in its Conf directory: one per cell.
export CONF_PATH="$WORKSPACE/Conf/$CELL"
PACKAGE_IMAGES=(OrlixCmosAccessDxe.efi CmosTool.efi)
# The test applications take none of the extra build arguments, which set
# the package's settings (its PCDs): a build with them leaves them out.
TEST_IMAGES=(SecureBootEnroll.efi ImageLauncher.efi)
[ $# -eq 0 ] || TEST_IMAGES=()
IMAGES=("${PACKAGE_IMAGES[@]}" "${TEST_IMAGES[@]}")
SETTINGS="$RELEASE $CELL $WORKSPACE $*"
# What the images are made of. A directory counts too: it changes when a
# file in it is added, removed or renamed.
up_to_date() {
  local image
  [ -f "$DEST/.built" ] && [ "$(cat "$DEST/.settings" 2>/dev/null)" = "$SETTINGS" ] || return 1
  for image in "${IMAGES[@]}" OrlixCmosAccessDxe.ffs ORLIXCMOSACCESS.Fv; do [ -f "$DEST/$image" ] || return 1; done
  # The build tree too: the checks read each cell's link output there.
  [ -d "$WORKSPACE/Build/OrlixCmosAccessPkg/$CELL/X64" ] || return 1
  [ ${#TEST_IMAGES[@]} -eq 0 ] || [ -d "$WORKSPACE/Build/OrlixCmosAccessPkgTest/$CELL/X64" ] || return 1
  [ -z "$(find "$ROOT/OrlixCmosAccessPkg" "$EDK2/MdePkg" "$EDK2/BaseTools/Conf" "$EDK2/edksetup.sh" \
              "$ROOT/scripts/build.sh" -newer "$DEST/.built" -print -quit)" ]
}
if [ $QUERY -eq 1 ]; then
  up_to_date
  exit
fi
# One build of a cell's workspace at a time: a second waits for the first
# (and then finds its work done, or as good as done), instead of both
# writing the cell's Conf and build tree at once.
mkdir -p "$WORKSPACE/.lock"
exec 9>"$WORKSPACE/.lock/$CELL"
if ! flock -n 9; then
  echo "build: $RELEASE $CELL: waiting for the other build of this cell in $WORKSPACE to end" >&2
  flock 9
fi
if [ $IF_CHANGED -eq 1 ] && up_to_date; then
  echo "build: $RELEASE $CELL: $DEST holds the images of these sources and settings"
  exit 0
fi
mkdir -p "$CONF_PATH" "$DEST"
rm -f "$DEST/.settings"
# Taken before the build reads a source, so that a change made while it runs
# still counts as newer than the images.
started=$(mktemp "$DEST/.build-started.XXXXXX")
trap 'rm -f "$started"' EXIT

# The clang tool chains take clang, lld-link, ld.lld, llvm-ar and llvm-lib
# from CLANG_BIN, a prefix (so it ends in a slash); left unset, as in a
# user's workspace, they come from PATH.
if [[ "$TOOLCHAIN" == CLANG* ]]; then
  for tool in clang lld-link ld.lld llvm-ar llvm-lib; do
    if [ -n "${CLANG_BIN:-}" ]; then
      [ -x "${CLANG_BIN}$tool" ] || { echo "build: ${CLANG_BIN}$tool (CLANG_BIN) is missing" >&2; exit 1; }
    else
      command -v "$tool" >/dev/null || { echo "build: $TOOLCHAIN needs $tool: run scripts/setup.sh clang" >&2; exit 1; }
    fi
  done
fi

# What edksetup.sh writes into the cell's Conf: BuildEnv.sh line by line,
# the .txt files copied from BaseTools' templates, each only when missing.
# A build stopped while it wrote them leaves half a file that every later
# build would read: such a file is removed, so that edksetup.sh writes it
# anew. (The workspace is this script's: its Conf holds nothing else.)
if [ -f "$CONF_PATH/BuildEnv.sh" ] && ! bash -n "$CONF_PATH/BuildEnv.sh" 2>/dev/null; then
  echo "build: $RELEASE $CELL: $CONF_PATH/BuildEnv.sh was left half written; writing it again" >&2
  rm -f "$CONF_PATH/BuildEnv.sh"
fi
for conf in target build_rule tools_def; do
  if [ -f "$CONF_PATH/$conf.txt" ] && ! cmp -s "$CONF_PATH/$conf.txt" "$EDK2/BaseTools/Conf/$conf.template"; then
    echo "build: $RELEASE $CELL: $CONF_PATH/$conf.txt is not BaseTools' template; copying it again" >&2
    rm -f "$CONF_PATH/$conf.txt"
  fi
done

# edksetup.sh reads the caller's positional parameters.
ARGS=("$@")
set --
# BaseTools' Python tools run under the system's interpreter, for which the
# set-up installed their modules; a python3 earlier on PATH may lack them,
# and a shim in front of one costs a process per tool call.
if [ -z "${PYTHON_COMMAND:-}" ]; then
  PYTHON_COMMAND=python3
  [ ! -x /usr/bin/python3 ] || PYTHON_COMMAND=/usr/bin/python3
fi
export PYTHON_COMMAND
# EDK II builds up to --jobs modules at once, each by a make of its own that
# runs one command at a time unless told otherwise; a module of many sources
# (MdePkg's BaseLib) would otherwise be the whole build's longest step.
export MAKEFLAGS="-j$JOBS"
set +u
# shellcheck disable=SC1091
. "$EDK2/edksetup.sh" >/dev/null
set -u
set -- "${ARGS[@]+"${ARGS[@]}"}"

LOG="$OUT_ROOT/edk2-build-$CELL.log"
[ -z "$WS" ] || LOG="$WORKSPACE/edk2-build-$CELL.log"
if ! build -p OrlixCmosAccessPkg/Platform/OrlixCmosAccessPkg.dsc -a X64 -t "$TOOLCHAIN" -b "$TARGET" \
      -n "$JOBS" "$@" >"$LOG" 2>&1; then
  grep -v -E '^(Building \.\.\.|\s*$)' "$LOG" | tail -n 60 >&2
  echo "build: EDK II build of $CELL failed (full log: $LOG)" >&2
  exit 1
fi
TEST_LOG="$(dirname "$LOG")/edk2-build-test-$CELL.log"
if [ ${#TEST_IMAGES[@]} -gt 0 ] && ! build -p OrlixCmosAccessPkg/Test/OrlixCmosAccessPkgTest.dsc -a X64 -t "$TOOLCHAIN" \
      -b "$TARGET" -n "$JOBS" >"$TEST_LOG" 2>&1; then
  grep -v -E '^(Building \.\.\.|\s*$)' "$TEST_LOG" | tail -n 60 >&2
  echo "build: EDK II build of $CELL's test applications failed (full log: $TEST_LOG)" >&2
  exit 1
fi

OUT="$WORKSPACE/Build/OrlixCmosAccessPkg/$CELL/X64"
TEST_OUT="$WORKSPACE/Build/OrlixCmosAccessPkgTest/$CELL/X64"
FV="$WORKSPACE/Build/OrlixCmosAccessPkg/$CELL/FV"
FILE_GUID=$(sed -n 's/^ *FILE_GUID *= *\([0-9A-Fa-f-]*\).*/\1/p' \
  "$ROOT/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.inf")
BUILT=("${PACKAGE_IMAGES[@]/#/$OUT/}")
[ ${#TEST_IMAGES[@]} -eq 0 ] || BUILT+=("${TEST_IMAGES[@]/#/$TEST_OUT/}")
cp "${BUILT[@]}" "$FV/ORLIXCMOSACCESS.Fv" "$DEST/"
cp "$FV/Ffs/${FILE_GUID}OrlixCmosAccessDxe/$FILE_GUID.ffs" "$DEST/OrlixCmosAccessDxe.ffs"
ALSO_IN_BUILD=0
[ $DEFAULT -eq 0 ] || [ "$CELL" != "DEBUG_$(release_gcc_tag "$RELEASE")" ] || [ -n "$WS" ] || ALSO_IN_BUILD=1
[ $ALSO_IN_BUILD -eq 0 ] || cp "${BUILT[@]}" "$ROOT/build/"
# Today's paths of the default release: links into its own directory.
if [ $DEFAULT -eq 1 ] && [ -z "$WS" ] && [ "$DEST" = "$OUT_ROOT/$CELL" ]; then
  for link in "$CELL" workspace; do
    [ "$(readlink "$ROOT/build/$link" 2>/dev/null)" != "$RELEASE/$link" ] || continue
    [ -L "$ROOT/build/$link" ] || [ ! -e "$ROOT/build/$link" ] || rm -rf "${ROOT:?}/build/$link"
    # Cells built at once make the workspace link at once: one of them wins.
    ln -sfn "$RELEASE/$link" "$ROOT/build/$link" 2>/dev/null || [ "$(readlink "$ROOT/build/$link")" = "$RELEASE/$link" ]
  done
fi
mv "$started" "$DEST/.built"
echo "$SETTINGS" >"$DEST/.settings"
for image in "${IMAGES[@]}"; do
  echo "build: $RELEASE $CELL: $DEST/$image ($(stat -c %s "$DEST/$image") bytes, SHA-256 $(sha256sum "$DEST/$image" | cut -d' ' -f1))"
done
[ $ALSO_IN_BUILD -eq 0 ] || echo "build: $RELEASE $CELL: the images also in $ROOT/build/"
