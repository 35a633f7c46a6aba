#!/usr/bin/env bash
# The long fuzz run: every fuzz target for a while, two at a time at most.
#
#   bash scripts/fuzz-long.sh [seconds per target, default 600] [target ...]
#
# Targets: saved_layout solution_file pictures names (default: all). Each run
# starts from the committed seeds in fuzz/corpus/<target> plus what earlier long
# runs found (kept in build-fuzz/long/<target>/corpus), and leaves its log and
# any failing input (crash-*, leak-*, timeout-*, oom-*) in build-fuzz/long/<target>/.
# Set FUZZ_PARALLEL=1 on a machine that is busy with other work.
# Exits non-zero when any target found something.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_PER_TARGET="${1:-600}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(saved_layout solution_file pictures names gif)
PARALLEL="${FUZZ_PARALLEL:-2}"

install_packages "$ROOT/scripts/packages-game.txt" "$ROOT/scripts/packages-test.txt"
FUZZ_BUILD="$ROOT/build-fuzz"
if [ ! -f "$FUZZ_BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_TESTING=OFF -DPUZZLE_FUZZ=ON >/dev/null
fi
cmake --build "$FUZZ_BUILD" -j "$(nproc)" --target fuzz_all

run_one() {
  local t="$1" out="$FUZZ_BUILD/long/$1"
  mkdir -p "$out/corpus"
  rm -f "$out"/crash-* "$out"/leak-* "$out"/timeout-* "$out"/oom-*
  (cd "$out" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$FUZZ_BUILD/fuzz/fuzz_$t" \
    -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$ROOT/fuzz/corpus/$t" >"$out/log" 2>&1) || true
}

running=0
for t in "${TARGETS[@]}"; do
  echo "fuzz_$t: ${SECONDS_PER_TARGET} s"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '\n%-16s %12s %10s %8s  %s\n' target executions exec/s corpus findings
for t in "${TARGETS[@]}"; do
  out="$FUZZ_BUILD/long/$t"
  runs=$(awk '/^stat::number_of_executed_units:/ {v=$2} END {print v+0}' "$out/log")
  speed=$(awk '/^stat::average_exec_per_sec:/ {v=$2} END {print v+0}' "$out/log")
  corpus=$(find "$out/corpus" -type f | wc -l)
  findings=$(find "$out" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-16s %12s %10s %8s  %s\n' "$t" "${runs:-0}" "${speed:-0}" "$corpus" "$findings"
  if [ "$findings" -gt 0 ] || ! grep -q '^Done [0-9]* runs' "$out/log"; then
    echo "  see $out/log" >&2
    status=1
  fi
done
exit $status
