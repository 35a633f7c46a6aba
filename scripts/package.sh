#!/usr/bin/env bash
# Builds the Debian package from a fresh clone: installs what the build needs,
# makes a release build in build-package/ and packs it with CPack. Prints the
# path of the .deb, to install with `apt install ./<file>.deb`.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "$ROOT/scripts/packages-game.txt"
DIR="$ROOT/build-package"
build_into "$DIR" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
rm -f "$DIR"/package/*.deb
(cd "$DIR" && cpack -G DEB -B "$DIR/package")
deb="$(ls "$DIR"/package/*.deb)"
echo "Package: $deb"
