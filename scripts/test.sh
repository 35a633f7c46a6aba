#!/usr/bin/env bash
# Sets up, builds and runs every test, in three build folders:
#   build/       the whole suite (unit, offscreen, end-to-end, random session,
#                crash while saving, and the Debian package made from this
#                build: validated, then run installed, read-only, by an
#                ordinary user);
#   build-asan/  the unit and offscreen tests again under AddressSanitizer and
#                UndefinedBehaviorSanitizer (gcc);
#   build-fuzz/  a short run of every fuzz target from its committed seeds
#                (clang, libFuzzer).
# Every part runs even when an earlier one failed; the exit status is non-zero
# when any of them failed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "$ROOT/scripts/packages-game.txt" "$ROOT/scripts/packages-test.txt"
JOBS="$(nproc)"
failed=()

build_into "$ROOT/build" -DBUILD_TESTING=ON
(cd "$ROOT/build" && ctest --output-on-failure -j 2) || failed+=("tests")

# Sanitizers: only what the unit tests need (no data folder, no end-to-end run).
ASAN_BUILD="$ROOT/build-asan"
if [ ! -f "$ASAN_BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DBUILD_TESTING=ON -DPUZZLE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if cmake --build "$ASAN_BUILD" -j "$JOBS" --target unit_tests; then
  (cd "$ASAN_BUILD" && ASAN_OPTIONS=detect_leaks=1 \
     LSAN_OPTIONS=suppressions="$ROOT/tests/lsan.supp":print_suppressions=0 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest --output-on-failure -j 2 -L unit) || failed+=("sanitizer tests")
else
  failed+=("sanitizer build")
fi

# Fuzzing: the targets alone, with clang.
FUZZ_BUILD="$ROOT/build-fuzz"
if [ ! -f "$FUZZ_BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_TESTING=OFF -DPUZZLE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if cmake --build "$FUZZ_BUILD" -j "$JOBS" --target fuzz_all; then
  (cd "$FUZZ_BUILD" && ctest --output-on-failure -j 2 -L fuzz) || failed+=("fuzz runs")
else
  failed+=("fuzz build")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "All tests passed: suite, sanitizer build and fuzz runs."
