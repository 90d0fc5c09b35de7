#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks use, then
# configures and builds Vornex in build/: everything, or only the targets named
# (bash tools/setup.sh vorn).
set -euo pipefail
cd "$(dirname "$0")/.."
PACKAGES="g++ cmake make pkg-config libgtest-dev libgmock-dev libncurses-dev faketime socat telnet tmux man-db groff-base clang libclang-rt-14-dev strace"
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"${VORN_JOBS:-$(nproc)}" "${targets[@]}"
