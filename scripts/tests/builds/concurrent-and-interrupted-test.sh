#!/usr/bin/env bash
# The tree's build under real use, in a workspace of the test's own (the
# matrix's images, which other tests read, are never touched):
# - three builds of one cell started at once all succeed: the second and
#   third say they wait for the first, and all three leave the images one
#   build gives;
# - a build stopped part-way (the process group sent SIGTERM, as Ctrl-C
#   sends SIGINT, in the middle of EDK II's build) leaves no cell that
#   counts as up to date, and the next build succeeds without a clean;
# - a Conf that a stopped build left half written (BuildEnv.sh cut inside
#   an if, tools_def.txt cut short) is written again, not read.
# What it proved is kept while nothing the builds are made of changed.
#
#   concurrent-and-interrupted-test.sh REPO WORK RELEASE CELL
set -euo pipefail
repo=$1 work=$2 release=$3 cell=$4
# shellcheck source=host/tests/reproducible/checkouts.sh
. "$repo/host/tests/reproducible/checkouts.sh" "$repo" "$work"
key="$(inputs_key "$repo") $release $cell"
kept_if_proved "$work.key" "$key" "concurrent and interrupted builds of $release $cell"
rm -rf "$work"
mkdir -p "$work"
target=${cell%%_*} toolchain=${cell#*_}
build() { "$repo/scripts/build.sh" --edk2 "$release" --target "$target" --toolchain "$toolchain" --jobs 2 "$@"; }
ws="$work/ws" out="$work/out"
images=(OrlixCmosAccessDxe.efi CmosTool.efi)

# Three at once.
pids=()
for k in 1 2 3; do
  build --workspace "$ws" --out "$out" >"$work/at-once-$k.log" 2>&1 &
  pids+=($!)
done
for k in 1 2 3; do
  wait "${pids[$((k - 1))]}" || { tail -n 20 "$work/at-once-$k.log"; fail "build $k of three at once failed"; }
done
waited=$(grep -l "waiting for the other build of this cell" "$work"/at-once-*.log | wc -l)
[ "$waited" -eq 2 ] || fail "$waited of the three builds said they waited for another (expected 2)"
mkdir -p "$work/first"
for image in "${images[@]}"; do cp "$out/$image" "$work/first/"; done

# Stopped part-way: a fresh workspace, stopped once EDK II's build compiles.
ws2="$work/ws-stopped" out2="$work/out-stopped"
setsid bash -c "exec \"$repo/scripts/build.sh\" --edk2 $release --target $target --toolchain $toolchain --jobs 2 \
  --workspace \"$ws2\" --out \"$out2\"" >"$work/stopped.log" 2>&1 &
leader=$!
for _ in $(seq 1 300); do
  compiled=$(find "$ws2/Build" -name '*.obj' 2>/dev/null | head -n 1 || true)
  [ -z "$compiled" ] || break
  sleep 0.1
done
[ -n "$compiled" ] || { kill -TERM -- "-$leader" 2>/dev/null || true; fail "the build to stop compiled nothing in 30 s"; }
kill -TERM -- "-$leader"
if wait "$leader"; then fail "the stopped build reported success"; fi
if build --workspace "$ws2" --out "$out2" --up-to-date; then fail "a stopped build left the cell counting as up to date"; fi

# Half-written Conf: BuildEnv.sh cut inside an if, tools_def.txt cut short.
conf="$ws2/Conf/$cell"
mkdir -p "$conf"
printf '# Auto-generated\nif [ -z "$WORKSPACE" ]\nthen\n  export WORKSPACE=%s\n' "$ws2" >"$conf/BuildEnv.sh"
if [ -f "$conf/tools_def.txt" ]; then head -c 4096 "$conf/tools_def.txt" >"$conf/tools_def.cut"; mv "$conf/tools_def.cut" "$conf/tools_def.txt"; fi
build --workspace "$ws2" --out "$out2" >"$work/after-stop.log" 2>&1 \
  || { tail -n 20 "$work/after-stop.log"; fail "the build after the stopped one failed"; }
grep -q "BuildEnv.sh was left half written" "$work/after-stop.log" || fail "the half-written BuildEnv.sh was not noticed"
build --workspace "$ws2" --out "$out2" --up-to-date || fail "the build after the stopped one left the cell not up to date"
for image in "${images[@]}"; do
  cmp "$work/first/$image" "$out2/$image" || fail "$image after a stopped build differs from the builds at once"
done
echo "$key" >"$work.key"
rm -rf "$ws2/Build" "$ws/Build"
echo "$release $cell: three builds at once gave one build's images (two waited); a build stopped part-way left nothing up to date, and the next, over a half-written Conf, gave the same images"
