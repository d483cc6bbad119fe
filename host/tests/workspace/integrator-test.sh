#!/usr/bin/env bash
# Follows README.md's "Adding the driver to a platform" as a platform team
# would: the [Components] entry of its "The .dsc" block and the INF line of
# its "The .fdf" block, word for word, in a platform of their own
# (integrator/IntegratorPlatform.dsc and .fdf: MdePkg's bindings and
# settings as the package's .dsc has them, null DebugLib and SerialPortLib
# for its other modules), built in a stock workspace made from the set-up's
# EDK II tree with the repository as package path and a clean environment.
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

rm -rf "$work"
mkdir -p "$work/edk2/Conf" "$work/edk2/IntegratorPkg"
for part in MdePkg BaseTools edksetup.sh; do ln -s "$edk2/$part" "$work/edk2/$part"; done
# fill TEMPLATE MARKER TEXT OUT: the template with its marker line replaced by TEXT.
fill() {
  MARKER=$2 TEXT=$3 awk '$0 == ENVIRON["MARKER"] { print ENVIRON["TEXT"]; next } { print }' "$1" >"$4"
  grep -qxF "$2" "$4" && fail "marker $2 left in $4"
  return 0
}
fill "$here/integrator/IntegratorPlatform.fdf" @README_INF@ "$fdf_block" "$work/edk2/IntegratorPkg/IntegratorPlatform.fdf"

inf="$repo/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.inf"
guid=$(sed -n 's/^ *FILE_GUID *= *\([0-9A-Fa-f-]*\).*/\1/p' "$inf")

# run TOOLCHAIN TARGET COMPONENT: builds the platform with that component
# entry; sets OUT to its build directory.
run() {
  local cell="$2_$1"
  fill "$here/integrator/IntegratorPlatform.dsc" @README_COMPONENT@ "$3" "$work/edk2/IntegratorPkg/IntegratorPlatform.dsc"
  if ! env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" bash -c "
        cd '$work/edk2'
        export PACKAGES_PATH=\$PWD:'$repo'
        . edksetup.sh
        build -p IntegratorPkg/IntegratorPlatform.dsc -a X64 -t $1 -b $2 -n $jobs" >"$work/$cell.log" 2>&1; then
    tail -n 30 "$work/$cell.log"
    fail "the integrator platform's $2 $1 build failed (log: $work/$cell.log)"
  fi
  OUT="$work/edk2/Build/IntegratorPlatform/$cell"
  python3 "$repo/host/images/check_firmware_files.py" "$edk2" "$repo" --volume "$OUT/FV/DXEFV.Fv" \
    "$OUT/FV/Ffs/${guid}OrlixCmosAccessDxe/$guid.ffs" "$OUT/X64/OrlixCmosAccessDxe.efi" \
    || fail "the integrator platform's $2 $1 DXE volume"
}

run CLANGPDB RELEASE "$dsc_block"
cmp "$OUT/X64/OrlixCmosAccessDxe.efi" "$repo/build/RELEASE_CLANGPDB/OrlixCmosAccessDxe.efi" \
  || fail "the integrator platform's RELEASE CLANGPDB driver differs from the tested image"

run GCC5 DEBUG "$dsc_block"
"$board" --image "$OUT/X64/OrlixCmosAccessDxe.efi" --trace "$work/integrator.trace" >"$work/integrator.board" 2>&1 \
  || { cat "$work/integrator.board"; fail "the integrator platform's DEBUG GCC5 driver failed on the board"; }
"$board" --image "$repo/build/DEBUG_GCC5/OrlixCmosAccessDxe.efi" --trace "$work/tested.trace" >"$work/tested.board" 2>&1 \
  || { cat "$work/tested.board"; fail "the tested DEBUG GCC5 driver failed on the board"; }
diff "$work/tested.trace" "$work/integrator.trace" >"$work/trace.diff" \
  || { head -n 20 "$work/trace.diff"; fail "the integrator platform's DEBUG GCC5 driver accesses the board otherwise"; }
grep -q 'Super I/O index' "$work/integrator.trace" || fail "the DEBUG GCC5 driver set up no Super I/O"

silent=$(sed -e 's#^\( *SerialPortLib|\).*#\1MdePkg/Library/BaseSerialPortLibNull/BaseSerialPortLibNull.inf#' \
             -e '/^ *SerialPlatformInitLib|/d' <<<"$dsc_block")
grep -q 'BaseSerialPortLibNull' <<<"$silent" || fail "the README's .dsc block binds no SerialPortLib to replace"
run GCC5 DEBUG "$silent"
"$board" --image "$OUT/X64/OrlixCmosAccessDxe.efi" --rcba 0 --trace "$work/silent.trace" >"$work/silent.board" 2>&1 \
  || { cat "$work/silent.board"; fail "the driver without a console failed on the board"; }
! grep -E 'PCI config|Super I/O|UART' "$work/silent.trace" | head -n 3 | grep . \
  || fail "the driver without a console still touches the LPC decode, the Super I/O or the UART"
grep -q '[1-9][0-9]* breakpoints\]' "$work/silent.board" || fail "the driver without a console did not stop on its assertions"

echo "integrator platform: the README's lines build RELEASE CLANGPDB (the tested image), DEBUG GCC5 (the tested accesses)" \
  "and, without a console, a DEBUG GCC5 driver that leaves the board's serial path alone"
