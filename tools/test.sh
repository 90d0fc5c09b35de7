#!/usr/bin/env bash
# Sets everything up and runs every test: installs the Debian packages of the build
# and of the tests (GoogleTest, clang, libfaketime, tmux, strace ...), builds
# everything in build/ and runs the unit, in-process and end-to-end tests (with the
# Debian package, which the suite builds with tools/package.sh), then the same suite
# again built with the address and undefined-behaviour sanitizers, then each fuzz
# target for a few seconds. VORN_SKIP_SANITIZERS=1 and VORN_SKIP_FUZZ=1 skip the last
# two; VORN_JOBS sets how many compilers and tests run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
export VORN_JOBS="${VORN_JOBS:-$(nproc)}"
source tools/packages.sh
vorn_install_packages $VORN_BUILD_PACKAGES $VORN_TEST_PACKAGES
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=ON -DVORN_WERROR=ON >/dev/null
cmake --build build -j"$VORN_JOBS"
(cd build && ctest --output-on-failure -j"$VORN_JOBS")
if [ "${VORN_SKIP_SANITIZERS:-}" != "1" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_WERROR=ON >/dev/null
  cmake --build build-asan -j"$VORN_JOBS"
  # libfaketime is preloaded into some of the programs the end-to-end tests start.
  (cd build-asan && ASAN_OPTIONS=verify_asan_link_order=0 ctest --output-on-failure -j"$VORN_JOBS")
fi
if [ "${VORN_SKIP_FUZZ:-}" != "1" ]; then
  bash tools/fuzz.sh "${VORN_FUZZ_SECONDS:-5}"
fi
