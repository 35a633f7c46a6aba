#!/usr/bin/env bash
# One short fuzz run: fuzz_target seed_corpus scratch_folder seconds.
# Every committed seed runs first; then libFuzzer mutates for the given time.
# Exits non-zero on a crash, a sanitizer report, a broken property or a hang.
set -euo pipefail
target="$1" seeds="$2" scratch="$3" seconds="$4"
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch" "$seeds"
