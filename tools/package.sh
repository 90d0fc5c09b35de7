#!/usr/bin/env bash
# Builds the Debian package vornex_<version>_<arch>.deb: installs what the build
# needs, configures build-deb/ (or the folder given) without the tests, for the
# prefix /usr, with Debian's build flags (dpkg-buildflags: the hardening) and with
# the system's ncursesw, builds the programs and runs cpack there. Prints the path of
# the package on its last line; `sudo apt install ./build-deb/vornex_..._amd64.deb`
# installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
vorn_install_packages $VORN_BUILD_PACKAGES
dir="${1:-build-deb}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DVORN_STATIC_NCURSESW=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j"${VORN_JOBS:-$(nproc)}" --target programs
# Only this build's package in the folder: an older one would be taken for it.
rm -f "$dir"/vornex_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/vornex_*.deb)
echo "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
