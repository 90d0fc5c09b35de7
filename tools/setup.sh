#!/usr/bin/env bash
# Installs the Debian packages that building the programs needs, then configures
# build/ and builds the six programs there (the target `programs`), or only the
# targets named (bash tools/setup.sh vorn). The tests are not built: tools/test.sh
# installs their tools and builds everything. Without GoogleTest on the machine the
# tree is configured without the tests, so that a first set-up needs none of them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
vorn_install_packages $VORN_BUILD_PACKAGES
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
vorn_installed libgtest-dev || options+=(-DVORN_TESTS=OFF)
cmake -S . -B build "${options[@]}" >/dev/null
targets=()
for t in "${@:-programs}"; do targets+=(--target "$t"); done
cmake --build build -j"${VORN_JOBS:-$(nproc)}" "${targets[@]}"
