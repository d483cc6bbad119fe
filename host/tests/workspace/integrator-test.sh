#!/usr/bin/env bash
# Follows README.md's "Adding the driver to a platform" as a platform team
# would: the [Components] entry of its "The .dsc" block and the INF line of
# its "The .fdf" block, word for word, in a platform of their own
# (integrator/IntegratorPlatform.dsc and .fdf: MdePkg's bindings and
# settings as the package's .dsc has them, null DebugLib and SerialPortLib
# for its other modules), built in stock workspaces made from the set-up's
# EDK II tree (one per build, the builds at once) with the repository as
# package path and a clean environment.
#
#   integrator-test.sh README EDK2_DIR REPO WORK_DIR JOBS BOARD
#
# For DEBUG GCC5 and RELEASE CLANGPDB: the platform's DXE volume holds the
# driver's file with its dependency expression TRUE, its image, name and
# version. The RELEASE CLANGPDB image is byte for byte build/RELEASE_CLANGPDB's,
# which the image tests ran on; the DEBUG GCC5 image (which names the
# workspace's paths, so its bytes differ) makes on the emulated board (BOARD)
# the very accesses build/DEBUG_GCC5's image makes, console set-up included.
# And the README's "no console at all" binding (SerialPortLib to MdePkg's
# null instance, no SerialPlatformInitLib) gives a DEBUG GCC5 driver that
# touches no LPC decode, Super I/O or UART, and still stops on an assertion.
set -euo pipefail
readme=$1 edk2=$2 repo=$3 work=$4 jobs=$5 board=$6
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

# block HEADING: the first ini block under that heading of the integrator section.
block() {
  awk -v h="$1" '$0 == h { s = 1; next }
                 s && /^##/ { exit }
                 s && /^```ini$/ { b = 1; next }
                 b && /^```$/ { exit }
                 b { print }' "$readme"
}
dsc_block=$(block "### The .dsc")
fdf_block=$(block "### The .fdf")
[ -n "$dsc_block" ] || fail "README.md has no ini block under '### The .dsc'"
[ -n "$fdf_block" ] || fail "README.md has no ini block under '### The .fdf'"

# fill TEMPLATE MARKER TEXT OUT: the template with its marker line replaced by TEXT.
fill() {
  MARKER=$2 TEXT=$3 awk '$0 == ENVIRON["MARKER"] { print ENVIRON["TEXT"]; next } { print }' "$1" >"$4"
  grep -qxF "$2" "$4" && fail "marker $2 left in $4"
  return 0
}

inf="$repo/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.inf"
guid=$(sed -n 's/^ *FILE_GUID *= *\([0-9A-Fa-f-]*\).*/\1/p' "$inf")

silent=$(sed -e 's#^\( *SerialPortLib|\).*#\1MdePkg/Library/BaseSerialPortLibNull/BaseSerialPortLibNull.inf#' \
             -e '/^ *SerialPlatformInitLib|/d' <<<"$dsc_block")
grep -q 'BaseSerialPortLibNull' <<<"$silent" || fail "the README's .dsc block binds no SerialPortLib to replace"

# platform NAME COMPONENT: a stock workspace of its own, WORK/NAME/edk2,
# holding the integrator's platform with that component entry, so that the
# three builds run at once.
rm -rf "$work"
platform() {
  local ws="$work/$1/edk2"
  mkdir -p "$ws/Conf" "$ws/IntegratorPkg"
  for part in MdePkg BaseTools edksetup.sh; do ln -s "$edk2/$part" "$ws/$part"; done
  fill "$here/integrator/IntegratorPlatform.fdf" @README_INF@ "$fdf_block" "$ws/IntegratorPkg/IntegratorPlatform.fdf"
  fill "$here/integrator/IntegratorPlatform.dsc" @README_COMPONENT@ "$2" "$ws/IntegratorPkg/IntegratorPlatform.dsc"
}
# build_platform NAME TOOLCHAIN TARGET: builds that workspace's platform.
build_platform() {
  # MAKEFLAGS as a user's shell may set it: each module's make runs the
  # jobs given, not one command at a time.
  if ! env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/$1" MAKEFLAGS="-j$jobs" bash -c "
        cd '$work/$1/edk2'
        export PACKAGES_PATH=\$PWD:'$repo'
        . edksetup.sh
        build -p IntegratorPkg/IntegratorPlatform.dsc -a X64 -t $2 -b $3 -n $jobs" >"$work/$1.log" 2>&1; then
    tail -n 30 "$work/$1.log"
    echo "FAIL: the integrator platform's $3 $2 build ($1) failed (log: $work/$1.log)"
    return 1
  fi
}
# volume NAME TOOLCHAIN TARGET: checks the build's DXE volume; sets OUT to
# its build directory.
volume() {
  OUT="$work/$1/edk2/Build/IntegratorPlatform/$3_$2"
  python3 "$repo/host/images/check_firmware_files.py" "$edk2" "$repo" --volume "$OUT/FV/DXEFV.Fv" \
    "$OUT/FV/Ffs/${guid}OrlixCmosAccessDxe/$guid.ffs" "$OUT/X64/OrlixCmosAccessDxe.efi" \
    || fail "the integrator platform's $3 $2 DXE volume ($1)"
}

platform release "$dsc_block"
platform debug "$dsc_block"
platform silent "$silent"
pids=()
build_platform release CLANGPDB RELEASE & pids+=($!)
build_platform debug GCC5 DEBUG & pids+=($!)
build_platform silent GCC5 DEBUG & pids+=($!)
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || exit 1

volume release CLANGPDB RELEASE
cmp "$OUT/X64/OrlixCmosAccessDxe.efi" "$repo/build/RELEASE_CLANGPDB/OrlixCmosAccessDxe.efi" \
  || fail "the integrator platform's RELEASE CLANGPDB driver differs from the tested image"

volume debug GCC5 DEBUG
"$board" --image "$OUT/X64/OrlixCmosAccessDxe.efi" --trace "$work/integrator.trace" >"$work/integrator.board" 2>&1 \
  || { cat "$work/integrator.board"; fail "the integrator platform's DEBUG GCC5 driver failed on the board"; }
"$board" --image "$repo/build/DEBUG_GCC5/OrlixCmosAccessDxe.efi" --trace "$work/tested.trace" >"$work/tested.board" 2>&1 \
  || { cat "$work/tested.board"; fail "the tested DEBUG GCC5 driver failed on the board"; }
diff "$work/tested.trace" "$work/integrator.trace" >"$work/trace.diff" \
  || { head -n 20 "$work/trace.diff"; fail "the integrator platform's DEBUG GCC5 driver accesses the board otherwise"; }
grep -q 'Super I/O index' "$work/integrator.trace" || fail "the DEBUG GCC5 driver set up no Super I/O"

volume silent GCC5 DEBUG
"$board" --image "$OUT/X64/OrlixCmosAccessDxe.efi" --rcba 0 --trace "$work/silent.trace" >"$work/silent.board" 2>&1 \
  || { cat "$work/silent.board"; fail "the driver without a console failed on the board"; }
! grep -E 'PCI config|Super I/O|UART' "$work/silent.trace" | head -n 3 | grep . \
  || fail "the driver without a console still touches the LPC decode, the Super I/O or the UART"
grep -q '[1-9][0-9]* breakpoints\]' "$work/silent.board" || fail "the driver without a console did not stop on its assertions"

echo "integrator platform: the README's lines build RELEASE CLANGPDB (the tested image), DEBUG GCC5 (the tested accesses)" \
  "and, without a console, a DEBUG GCC5 driver that leaves the board's serial path alone"
