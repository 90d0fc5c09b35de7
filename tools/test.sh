#!/usr/bin/env bash
# Sets everything up and runs every test: the unit, in-process and end-to-end tests,
# then the same suite again built with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
if [ "${VORN_SKIP_SANITIZERS:-}" != "1" ]; then
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$(nproc)"
  # libfaketime is preloaded into some of the programs the end-to-end tests start.
  (cd build-asan && ASAN_OPTIONS=verify_asan_link_order=0 ctest --output-on-failure -j"$(nproc)")
fi
