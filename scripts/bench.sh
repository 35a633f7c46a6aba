#!/usr/bin/env bash
# Builds the game in release mode in build-bench/ and prints the performance table.
# Pass --quick for fewer repetitions.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "$ROOT/scripts/packages-game.txt" "$ROOT/scripts/packages-test.txt"
BENCH="$ROOT/build-bench"
if [ ! -f "$BENCH/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BENCH" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DPUZZLE_BENCH=ON
fi
cmake --build "$BENCH" -j "$(nproc)" --target puzzle-bench
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
exec "$BENCH/puzzle-bench" "$@"
