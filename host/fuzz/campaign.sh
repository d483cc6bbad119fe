#!/usr/bin/env bash
# A fuzzing campaign over every fuzzer of a fuzz build, all at once on the
# given number of cores (the protocol fuzzer gets half of them), each in
# libFuzzer's fork mode for the given seconds. Each fuzzer grows its own
# corpus under BUILD/campaign (kept between campaigns), starting from the
# repository's seeds, which it only reads; findings (crashes, timeouts,
# out-of-memory) are kept under BUILD/campaign/artifacts and go on being
# fuzzed past.
# At the end one line per fuzzer: executions, calls into our code,
# executions per second, edges covered and findings (of this campaign
# only). Edges are those the grown corpus covers, out of all the fuzzer's
# instrumented edges, from one replay of it at the end (fork mode's own cov:
# figure counts features, not edges). Executions are libFuzzer's last count; calls are
# counted by the fuzzers themselves, in every process the campaign starts
# (the corpus merges included).
# Usage: campaign.sh BUILD SECONDS JOBS
set -euo pipefail

BUILD=$(cd "$1" && pwd)
SECONDS_EACH=$2
JOBS=$3
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
OUT="$BUILD/campaign"
TARGETS=(protocol serial_write cmostool_args image_load)

present=()
for t in "${TARGETS[@]}"; do
  [ -x "$BUILD/fuzz/fuzz_$t" ] && present+=("$t")
done
[ ${#present[@]} -gt 0 ] || { echo "campaign: no fuzzers in $BUILD/fuzz" >&2; exit 1; }

# Half the cores for the protocol, the rest shared; at least one each.
protocol_cores=0
others=${#present[@]}
if [[ " ${present[*]} " == *" protocol "* ]] && [ "$others" -gt 1 ]; then
  protocol_cores=$(( JOBS / 2 ))
  others=$(( others - 1 ))
fi
other_cores=$(( (JOBS - protocol_cores) / others ))
workers() {
  local n=$other_cores
  [ "$1" = protocol ] && [ "$protocol_cores" -gt 0 ] && n=$protocol_cores
  [ "$n" -ge 1 ] || n=1
  echo "$n"
}

# The image loader's seeds are made from the built images.
"$HERE/image-seeds.sh" "$OUT/seeds/image_load" "$BUILD/../OrlixCmosAccessDxe.efi" "$BUILD/../CmosTool.efi" \
  2>/dev/null || true

# Findings are what this campaign leaves under artifacts, not an earlier one.
mkdir -p "$OUT"
stamp="$OUT/.started"
touch "$stamp"

pids=()
for t in "${present[@]}"; do
  mkdir -p "$OUT/corpus/$t" "$OUT/artifacts/$t"
  rm -f "$OUT/$t.count"
  seeds=("$HERE/corpus/$t")
  [ -d "$OUT/seeds/$t" ] && seeds+=("$OUT/seeds/$t")
  w=$(workers "$t")
  echo "campaign: $t on $w cores for ${SECONDS_EACH}s"
  ( cd "$OUT" && ORLIX_FUZZ_COUNT_FILE="$OUT/$t.count" ASAN_OPTIONS=detect_leaks=1 \
      "$BUILD/fuzz/fuzz_$t" -fork="$w" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$OUT/artifacts/$t/" "$OUT/corpus/$t" "${seeds[@]}" >"$OUT/$t.log" 2>&1 ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

# Edges: one replay of corpus and seeds, its "INITED cov: N" out of the
# instrumented edges libFuzzer reports loading.
edges() {
  local t=$1 seeds=("$HERE/corpus/$1") replay covered total
  [ -d "$OUT/seeds/$t" ] && seeds+=("$OUT/seeds/$t")
  replay=$(cd "$OUT" && ASAN_OPTIONS=detect_leaks=0 "$BUILD/fuzz/fuzz_$t" -runs=0 "$OUT/corpus/$t" "${seeds[@]}" 2>&1 || true)
  covered=$(grep -oE 'INITED cov: [0-9]+' <<<"$replay" | grep -oE '[0-9]+$' || true)
  total=$(grep -oE '\(([0-9]+) inline 8-bit counters\)' <<<"$replay" | grep -oE '[0-9]+' | head -n 1 || true)
  echo "${covered:-?}/${total:-?}"
}

printf '\n%-14s %14s %16s %10s %11s %9s\n' target executions calls exec/s edges findings
status=0
for t in "${present[@]}"; do
  log="$OUT/$t.log"
  # The last status line of fork mode: "#N: cov: C ft: F corp: K exec/s E oom/timeout/crash: a/b/c time: Ts ..."
  line=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")
  time=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$line")
  found=$(sed -E 's#.*oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+).*#\1 \2 \3#' <<<"$line")
  artifacts=$(find "$OUT/artifacts/$t" -type f -newer "$stamp" | wc -l)
  calls=$(awk '{ n += $2 } END { print n + 0 }' "$OUT/$t.count" 2>/dev/null || echo 0)
  [ -n "$execs" ] || { execs=0; time=0; found="0 0 0"; }
  [ "${time:-0}" -gt 0 ] || time=1
  read -r ooms timeouts crashes <<<"$found"
  findings=$(( ooms + timeouts + crashes ))
  [ "$artifacts" -gt "$findings" ] && findings=$artifacts
  [ "$findings" -eq 0 ] || status=1
  printf '%-14s %14s %16s %10s %11s %9s\n' "$t" "$execs" "$calls" $(( execs / time )) "$(edges "$t")" "$findings"
done
echo "(calls: protocol calls, serial writes, tool runs and image loads made; logs, corpora and findings in $OUT)"
exit $status
