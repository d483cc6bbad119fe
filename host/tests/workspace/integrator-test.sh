#!/usr/bin/env bash
# Follows README.md's "Adding the driver to a platform" as a platform team
# would: the include of the package's build settings and the [Components]
# entry of its "The .dsc" blocks and the INF line of its "The .fdf" block,
# word for word, in a platform of their own (integrator/IntegratorPlatform.dsc
# and .fdf: MdePkg's bindings and settings as the package's .dsc has them,
# null DebugLib and SerialPortLib for its other modules, no build options
# but the include's), built in stock workspaces made from the set-up's EDK II
# tree (one per build, the builds at once) with the repository as package
# path and a clean environment. The README's include must be the package
# .dsc's own: what the integrator takes is what the tested images were
# built with.
#
#   integrator-test.sh README EDK2_DIR REPO WORK_DIR JOBS BOARD RELEASE
#
# RELEASE: the EDK II release of EDK2_DIR, whose cells (build/RELEASE/...)
# the images are held to; its GCC cell is built by the release's tag (GCC5
# on 2022.11, GCC on 2025.02), named DEBUG GCC5 below.
#
# For DEBUG GCC5 and RELEASE CLANGPDB: the platform's DXE volume holds the
# driver's file with its dependency expression TRUE, its image, name and
# version. Both images are byte for byte the tested ones (build/RELEASE_CLANGPDB's
# and build/DEBUG_GCC5's, which the image tests ran on): with the include,
# the DEBUG image names no path of the workspace either. The DEBUG GCC5 image
# also makes on the emulated board (BOARD) the very accesses
# build/DEBUG_GCC5's image makes, console set-up included.
# The DEBUG GCC5 platform carries a second instance of the driver, as an
# integrator who ships two variants would: the README's entry with its
# "no console at all" binding (SerialPortLib to MdePkg's null instance, no
# SerialPlatformInitLib) and a FILE_GUID of its own in the entry's
# <Defines>, the README's INF line with that FILE_GUID in the volume; so
# MdePkg's libraries are built once for both. That instance's file is in the
# volume beside the other, and its driver touches no LPC decode, Super I/O
# or UART, and still stops on an assertion.
set -euo pipefail
readme=$1 edk2=$2 repo=$3 work=$4 jobs=$5 board=$6 release=$7
# check_firmware_files.py reads the .inf through scripts/edk2_metadata.py.
export PYTHONPATH="$repo/scripts${PYTHONPATH:+:$PYTHONPATH}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
gcc=$("$repo/scripts/release.sh" --gcc-tag "$release")
tested="$repo/build/$release"
fail() { echo "FAIL: $*"; exit 1; }

# block HEADING [N]: the Nth (default first) ini block under that heading of
# the integrator section.
block() {
  awk -v h="$1" -v n="${2:-1}" '$0 == h { s = 1; next }
                 s && /^##/ { exit }
                 s && /^```ini$/ { b++; next }
                 b == n && /^```$/ { exit }
                 b == n { print }' "$readme"
}
include_block=$(block "### The .dsc" 1)
dsc_block=$(block "### The .dsc" 2)
fdf_block=$(block "### The .fdf")
[ -n "$include_block" ] || fail "README.md has no ini block under '### The .dsc'"
[ -n "$dsc_block" ] || fail "README.md has no second ini block under '### The .dsc'"
[ -n "$fdf_block" ] || fail "README.md has no ini block under '### The .fdf'"
# The package's .dsc takes its build settings by the same line.
grep -qxE '!include +OrlixCmosAccessPkg/Platform/[A-Za-z]+\.dsc\.inc' <<<"$include_block" \
  || fail "the README's first .dsc block is no include of the package's build settings: $include_block"
grep -qxF "$include_block" "$repo/OrlixCmosAccessPkg/Platform/OrlixCmosAccessPkg.dsc" \
  || fail "the package's .dsc does not include what the README tells a platform to: $include_block"

# fill TEMPLATE OUT MARKER TEXT...: the template with each marker line replaced by its TEXT.
fill() {
  local out=$2
  cp "$1" "$out"
  shift 2
  while [ $# -gt 0 ]; do
    MARKER=$1 TEXT=$2 awk '$0 == ENVIRON["MARKER"] { print ENVIRON["TEXT"]; next } { print }' "$out" >"$out.new"
    mv "$out.new" "$out"
    grep -qxF "$1" "$out" && fail "marker $1 left in $out"
    shift 2
  done
}

inf="$repo/OrlixCmosAccessPkg/Feature/OrlixCmosAccess/OrlixCmosAccessDxe/OrlixCmosAccessDxe.inf"
guid=$(sed -n 's/^ *FILE_GUID *= *\([0-9A-Fa-f-]*\).*/\1/p' "$inf")

# The second instance: the README's entry bound as it says for a board
# without a console, named by a FILE_GUID of the integrator's; the README's
# INF line with that FILE_GUID.
silent_guid=E3A31FBA-55A5-4A17-AF46-6B7511618A9C
silent=$(sed -e 's#^\( *SerialPortLib|\).*#\1MdePkg/Library/BaseSerialPortLibNull/BaseSerialPortLibNull.inf#' \
             -e '/^ *SerialPlatformInitLib|/d' \
             -e "/OrlixCmosAccessDxe\.inf *{\$/a\\    <Defines>\\n      FILE_GUID = $silent_guid" <<<"$dsc_block")
grep -q 'BaseSerialPortLibNull' <<<"$silent" || fail "the README's .dsc block binds no SerialPortLib to replace"
grep -q "FILE_GUID = $silent_guid" <<<"$silent" || fail "the README's .dsc block opens no block of the driver's own"
silent_inf=$(sed "s#^\( *INF \)\(.*OrlixCmosAccessDxe\.inf\)\$#\1FILE_GUID = $silent_guid \2#" <<<"$fdf_block")
grep -q "FILE_GUID = $silent_guid" <<<"$silent_inf" || fail "the README's .fdf block has no INF line of the driver"

# platform NAME COMPONENT INF SECOND_COMPONENT SECOND_INF: a stock workspace
# of its own, WORK/NAME/edk2, holding the integrator's platform with those
# component entries and volume lines, so that the builds run at once.
platform() {
  local ws="$work/$1/edk2"
  mkdir -p "$ws/Conf" "$ws/IntegratorPkg"
  for part in MdePkg BaseTools edksetup.sh; do ln -s "$edk2/$part" "$ws/$part"; done
  fill "$here/integrator/IntegratorPlatform.dsc" "$ws/IntegratorPkg/IntegratorPlatform.dsc" \
    @README_INCLUDE@ "$include_block" @README_COMPONENT@ "$2" @SILENT_COMPONENT@ "$4"
  fill "$here/integrator/IntegratorPlatform.fdf" "$ws/IntegratorPkg/IntegratorPlatform.fdf" \
    @README_INF@ "$3" @SILENT_INF@ "$5"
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
# ffs OUT GUID: the driver's file of that name in the build directory OUT.
ffs() { echo "$1/FV/Ffs/$2OrlixCmosAccessDxe/$2.ffs"; }

# check_release: the RELEASE CLANGPDB volume, and the driver byte for byte the tested image.
check_release() {
  local out="$work/release/edk2/Build/IntegratorPlatform/RELEASE_CLANGPDB"
  python3 "$repo/host/images/check_firmware_files.py" "$edk2" "$repo" --volume "$out/FV/DXEFV.Fv" \
    "$(ffs "$out" "$guid")" "$out/X64/OrlixCmosAccessDxe.efi" \
    || fail "the integrator platform's RELEASE CLANGPDB DXE volume"
  cmp "$out/X64/OrlixCmosAccessDxe.efi" "$tested/RELEASE_CLANGPDB/OrlixCmosAccessDxe.efi" \
    || fail "the integrator platform's RELEASE CLANGPDB driver differs from the tested image"
}

# check_debug: the DEBUG GCC5 volume with both instances; the README's
# driver makes the tested accesses, the other leaves the serial path alone.
check_debug() {
  local out="$work/debug/edk2/Build/IntegratorPlatform/DEBUG_$gcc"
  # Two instances of one module: EDK II names each image by its FILE_GUID too.
  local readme_efi="$out/X64/OrlixCmosAccessDxe_$guid.efi" silent_efi="$out/X64/OrlixCmosAccessDxe_$silent_guid.efi"
  python3 "$repo/host/images/check_firmware_files.py" "$edk2" "$repo" --volume "$out/FV/DXEFV.Fv" \
    "$(ffs "$out" "$guid")" "$readme_efi" "$silent_guid" "$(ffs "$out" "$silent_guid")" "$silent_efi" \
    || fail "the integrator platform's DEBUG GCC5 DXE volume"
  cmp "$readme_efi" "$tested/DEBUG_$gcc/OrlixCmosAccessDxe.efi" \
    || fail "the integrator platform's DEBUG GCC5 driver differs from the tested image"
  # The check holds the second instance to its own file: given the first's
  # under the second's name, it refuses.
  python3 "$repo/host/images/check_firmware_files.py" "$edk2" "$repo" --volume "$out/FV/DXEFV.Fv" \
    "$(ffs "$out" "$guid")" "$readme_efi" "$silent_guid" "$(ffs "$out" "$guid")" "$readme_efi" >"$work/swapped.check" \
    && { cat "$work/swapped.check"; fail "the volume check took the first instance's file for the second's"; }

  "$board" --image "$readme_efi" --trace "$work/integrator.trace" >"$work/integrator.board" 2>&1 \
    || { cat "$work/integrator.board"; fail "the integrator platform's DEBUG GCC5 driver failed on the board"; }
  "$board" --image "$tested/DEBUG_$gcc/OrlixCmosAccessDxe.efi" --trace "$work/tested.trace" >"$work/tested.board" 2>&1 \
    || { cat "$work/tested.board"; fail "the tested DEBUG GCC5 driver failed on the board"; }
  diff "$work/tested.trace" "$work/integrator.trace" >"$work/trace.diff" \
    || { head -n 20 "$work/trace.diff"; fail "the integrator platform's DEBUG GCC5 driver accesses the board otherwise"; }
  grep -q 'Super I/O index' "$work/integrator.trace" || fail "the DEBUG GCC5 driver set up no Super I/O"

  "$board" --image "$silent_efi" --rcba 0 --trace "$work/silent.trace" >"$work/silent.board" 2>&1 \
    || { cat "$work/silent.board"; fail "the driver without a console failed on the board"; }
  # grep -m, not a pipe through head: under pipefail a grep that head cut
  # short would fail the pipe and pass the check.
  if grep -m 3 -E 'PCI config|Super I/O|UART' "$work/silent.trace"; then
    fail "the driver without a console still touches the LPC decode, the Super I/O or the UART"
  fi
  grep -q '[1-9][0-9]* breakpoints\]' "$work/silent.board" || fail "the driver without a console did not stop on its assertions"
}

# What was proved is kept while nothing the platform is made of changed:
# the checkout's files (this script and the platform's template among
# them), the release's EDK II tree and the tools (inputs_key).
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$repo/host/tests/reproducible/checkouts.sh" "$repo" "$work"
key="$(inputs_key "$repo") $release"
kept_if_proved "$work.key" "$key" "integrator platform ($release)"
rm -rf "$work"

platform release "$dsc_block" "$fdf_block" "" ""
platform debug "$dsc_block" "$fdf_block" "$silent" "$silent_inf"
# Each build's checks as soon as it is done, beside the other build.
pids=()
{ build_platform release CLANGPDB RELEASE && check_release; } & pids+=($!)
{ build_platform debug "$gcc" DEBUG && check_debug; } & pids+=($!)
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || exit 1
echo "$key" >"$work.key"

echo "integrator platform ($release): the README's lines build RELEASE CLANGPDB and DEBUG GCC5, the tested images byte for byte," \
  "and beside it, without a console, a second DEBUG GCC5 instance that leaves the board's serial path alone"
