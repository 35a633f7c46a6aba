#!/usr/bin/env bash
# Sets up, builds and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "$ROOT/scripts/packages-game.txt" "$ROOT/scripts/packages-test.txt"
build_into "$ROOT/build" -DBUILD_TESTING=ON
cd "$ROOT/build"
ctest --output-on-failure -j 2
