#!/usr/bin/env bash
# Every make setting is checked before work starts: a bad value stops make
# at once (nothing run, not even the set-up) with one line that names what
# is taken; the values the README gives pass.
#
#   make-settings-test.sh REPO
set -euo pipefail
repo=$1
failed=0 n=0
# expect GOAL "SETTINGS" PATTERN: make -n stops with one line matching
# PATTERN (empty: make -n goes through).
expect() {
  local goal=$1 settings=$2 pattern=$3 out status=0
  n=$((n + 1))
  # shellcheck disable=SC2086
  out=$(make -n -C "$repo" $goal $settings 2>&1) || status=$?
  if [ -z "$pattern" ]; then
    [ $status -eq 0 ] && return 0
    echo "FAIL: make $goal $settings was refused: $out"
  elif [ $status -eq 0 ]; then
    echo "FAIL: make $goal $settings was taken"
  elif [ "$(grep -c '\*\*\*' <<<"$out")" != 1 ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "FAIL: make $goal $settings: expected one line naming '$pattern', got: $out"
  else
    return 0
  fi
  failed=$((failed + 1))
}
expect build "TARGET=FOO" "TARGET=FOO is not a build target; use one of: DEBUG RELEASE NOOPT"
expect build "TARGET=debug" "use one of: DEBUG RELEASE NOOPT"
expect build "TOOLCHAIN=VS2019" "TOOLCHAIN=VS2019 is not a tool chain of EDK II"
expect build "EDK2_VERSION=2022.11 TOOLCHAIN=GCC" "use one of: GCC5 CLANGDWARF CLANGPDB"
expect build "EDK2_VERSION=2023.05" "EDK2_VERSION=2023.05 is not a supported release; use one of: 2022.11 2025.02"
expect build "JOBS=0" "JOBS=0 is not a positive whole number"
expect build "JOBS=4x" "JOBS=4x is not a positive whole number"
expect build "JOBS=" "is not a positive whole number"
expect fuzz "FUZZ_SECONDS=ten" "FUZZ_SECONDS=ten is not a positive whole number of seconds"
expect matrix "COST=yes" "COST=yes: give COST=1"
expect sign "" "give KEY= and CERT="
expect sign "KEY=/nonexistent.key CERT=/nonexistent.crt" "KEY=/nonexistent.key is no file"
expect sign "KEY=$repo/README.md CERT=/nonexistent.crt" "CERT=/nonexistent.crt is no file"
# What the README gives.
expect build "TARGET=RELEASE TOOLCHAIN=CLANGPDB" ""
expect build "EDK2_VERSION=2025.02 TOOLCHAIN=GCC" ""
expect build "EDK2_VERSION=2025.02 TOOLCHAIN=GCC5 TARGET=NOOPT" ""
expect build "EDK2_VERSION=2022.11 TOOLCHAIN=GCC5 JOBS=4" ""
expect matrix "COST=1" ""
expect fuzz "FUZZ_SECONDS=600 JOBS=8" ""
echo "make settings: $((n - failed)) passed, $failed failed"
[ $failed -eq 0 ]
