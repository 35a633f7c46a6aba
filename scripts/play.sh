#!/usr/bin/env bash
# Sets up, builds and starts the game.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "$ROOT/scripts/packages-game.txt"
if [ -f "$ROOT/build/CMakeCache.txt" ]; then
  build_into "$ROOT/build"
else
  build_into "$ROOT/build" -DBUILD_TESTING=OFF
fi
exec "$ROOT/build/puzzle"
