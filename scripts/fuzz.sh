#!/usr/bin/env bash
# Builds the state fuzzer with clang and AddressSanitizer and runs it.
#   FUZZ_SECONDS   how long to fuzz (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
command -v clang++ >/dev/null || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo; $sudo apt-get install -y -qq clang >/dev/null; }

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWHIRLCUT_BUILD_FUZZER=ON -DWHIRLCUT_SANITIZE=address \
    -DWHIRLCUT_BUILD_BENCHMARKS=OFF -DWHIRLCUT_BUILD_TOOLS=OFF >/dev/null
cmake --build build-fuzz --target WhirlcutStateFuzzer
mkdir -p build-fuzz/corpus
cp -n tests/fuzz/corpus/* build-fuzz/corpus/ 2>/dev/null || true
build-fuzz/tests/WhirlcutStateFuzzer -max_total_time="${FUZZ_SECONDS:-120}" -max_len=4096 -timeout=5 build-fuzz/corpus
