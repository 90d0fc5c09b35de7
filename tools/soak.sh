#!/usr/bin/env bash
# The many-node soak for longer than the suite runs it: twenty-four nodes of the built
# door (RemoteAccess and QuickBBS, Synchronet with MODUSER.DAT or DOOR.SYS read back,
# hosts that read nothing back), killed, hung up and purged among, for SECONDS (ten
# minutes unless given); the books are balanced at the end and the figures printed.
# VORN_SOAK_SEED repeats the choices of an earlier run; VORN_JOBS sets how many
# compilers build first.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=ON >/dev/null
cmake --build build -j"${VORN_JOBS:-$(nproc)}" --target e2e_tests
VORN_SOAK_SECONDS="$seconds" build/tests/e2e_tests --gtest_filter='Soak.*'
