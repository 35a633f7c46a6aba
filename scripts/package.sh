#!/usr/bin/env bash
# Builds the Debian package from a fresh clone: installs what the build needs,
# makes a release build in build-package/ and packs it with CPack. Prints the
# path of the .deb, to install with `apt install ./<file>.deb`.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "$ROOT/scripts/packages-game.txt"
DIR="$ROOT/build-package"
# Debian's own compiler and linker flags, hardening included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
build_into "$DIR" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  "-DCMAKE_C_FLAGS=$CFLAGS" "-DCMAKE_CXX_FLAGS=$CXXFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS"
rm -f "$DIR"/package/*.deb
(cd "$DIR" && cpack -G DEB -B "$DIR/package")
deb="$(ls "$DIR"/package/*.deb)"
echo "Package: $deb"
