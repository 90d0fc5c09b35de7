#!/usr/bin/env bash
# Sets everything up and runs the door on the bundled sample bank, in local mode with
# the sysop at the keyboard. Only the door itself is built, not the tests
# (tools/test.sh builds everything). The sample is copied to build/sample-bank first,
# so the files in sample/ stay as they are; delete that folder to start again from
# them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh vorn
if [ ! -d build/sample-bank ]; then
  mkdir -p build/sample-bank
  cp -r sample/. build/sample-bank/
fi
cd build/sample-bank
exec ../vorn "$@"
