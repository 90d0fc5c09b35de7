#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer, with the address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs each for a fixed time, starting from its seeds
# in fuzz/corpus/<target>/. Fails on any finding: the input that found it is kept in
# build-fuzz/findings/ and named in the output.
#
#   bash tools/fuzz.sh                 every target for 5 seconds (as tools/test.sh does)
#   bash tools/fuzz.sh 600             every target for ten minutes
#   bash tools/fuzz.sh 3600 telnet     one target for an hour
#
# New inputs that reach new code go to a scratch corpus, never into the tree; to keep
# them, merge them into fuzz/corpus/<target>/ with libFuzzer's -merge=1.
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute paths throughout: a target works in a scratch directory of its own.
root="$PWD"
seconds="${1:-5}"
shift || true
jobs="${VORN_JOBS:-$(nproc)}"

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORN_FUZZ=ON -DVORN_TESTS=OFF -DVORN_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target vorn_fuzz_targets >/dev/null

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

findings="$root/build-fuzz/findings"
mkdir -p "$findings"
scratch="$(mktemp -d /tmp/vorn-fuzz-corpus-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=0
printf '%-10s %8s %10s %6s %7s  %s\n' target seconds runs cov corpus result
for t in "${targets[@]}"; do
  bin="$root/build-fuzz/fuzz/${t}_fuzz"
  [ -x "$bin" ] || { echo "no fuzz target $t"; failed=1; continue; }
  mkdir -p "$scratch/$t"
  log="$scratch/$t.log"
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$t-" "$scratch/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    result="no finding"
  else
    result="FINDING: $( (ls -t "$findings/$t-"* 2>/dev/null || true) | head -1)"
    failed=1
  fi
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')"
  corp="$(grep -o 'corp: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo '?')"
  printf '%-10s %8s %10s %6s %7s  %s\n' "$t" "$seconds" "$runs" "$cov" "$corp" "$result"
  if [ "$result" != "no finding" ]; then
    grep -E 'vorn fuzz finding|ERROR: |runtime error|SUMMARY' "$log" | head -5 || true
  fi
done
exit "$failed"
