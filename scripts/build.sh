#!/usr/bin/env bash
# Builds the package with EDK II's own build (GCC5, X64, DEBUG) in a
# workspace under build/, and copies the driver image to build/.
# Extra arguments go to EDK II's build.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
EDK2="$ROOT/.edk2/edk2"
[ -f "$EDK2/edksetup.sh" ] || { echo "build: EDK II is not set up; run scripts/setup.sh" >&2; exit 1; }

export WORKSPACE="$ROOT/build/workspace"
export PACKAGES_PATH="$ROOT:$EDK2"
export EDK_TOOLS_PATH="$EDK2/BaseTools"
export CONF_PATH="$WORKSPACE/Conf"
mkdir -p "$CONF_PATH"

# edksetup.sh reads the caller's positional parameters.
ARGS=("$@")
set --
export PYTHON_COMMAND=${PYTHON_COMMAND:-python3}
set +u
# shellcheck disable=SC1091
. "$EDK2/edksetup.sh" >/dev/null
set -u
set -- "${ARGS[@]+"${ARGS[@]}"}"

LOG="$ROOT/build/edk2-build.log"
if ! build -p OrlixCmosAccessPkg/Platform/OrlixCmosAccessPkg.dsc -a X64 -t GCC5 -b DEBUG \
      -n "$(nproc)" "$@" >"$LOG" 2>&1; then
  grep -v -E '^(Building \.\.\.|\s*$)' "$LOG" | tail -n 60 >&2
  echo "build: EDK II build failed (full log: $LOG)" >&2
  exit 1
fi

OUT="$WORKSPACE/Build/OrlixCmosAccessPkg/DEBUG_GCC5/X64"
cp "$OUT/OrlixCmosAccessDxe.efi" "$ROOT/build/OrlixCmosAccessDxe.efi"
for app in "$OUT"/CmosTool.efi; do
  [ -f "$app" ] && cp "$app" "$ROOT/build/"
done
echo "build: $ROOT/build/OrlixCmosAccessDxe.efi ($(stat -c %s "$ROOT/build/OrlixCmosAccessDxe.efi") bytes)"
