#!/usr/bin/env bash
# Builds the state fuzzer with clang and AddressSanitizer and runs it from the
# seed corpus with the dictionary of state text (nesting, comments, entities).
# Exits non-zero when the fuzzer finds a crash, a leak or a trap.
#   FUZZ_SECONDS   how long to fuzz (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWHIRLCUT_BUILD_FUZZER=ON -DWHIRLCUT_SANITIZE=address \
    -DWHIRLCUT_BUILD_BENCHMARKS=OFF -DWHIRLCUT_BUILD_TOOLS=OFF >/dev/null
cmake --build build-fuzz --target WhirlcutStateFuzzer
mkdir -p build-fuzz/corpus
cp -n tests/fuzz/corpus/* build-fuzz/corpus/ 2>/dev/null || true
build-fuzz/tests/WhirlcutStateFuzzer -max_total_time="${FUZZ_SECONDS:-120}" -max_len=4096 -timeout=5 \
    -dict=tests/fuzz/state.dict -artifact_prefix=build-fuzz/ -print_final_stats=1 build-fuzz/corpus
