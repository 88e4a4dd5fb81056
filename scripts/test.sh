#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   BUILD_DIR    build folder (default: build)
#   BUILD_TYPE   CMake build type (default: Release)
#   SANITIZE     sanitizers for a test-only build, e.g. address,undefined or thread
#   TEST_EXCLUDE tests to leave out (a CTest regular expression)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=${BUILD_DIR:-build}
build_type=${BUILD_TYPE:-Release}
extra=()
if [ -n "${SANITIZE:-}" ]; then
    extra+=(-DWHIRLCUT_SANITIZE="$SANITIZE" -DWHIRLCUT_BUILD_BENCHMARKS=OFF -DWHIRLCUT_BUILD_TOOLS=OFF)
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${extra[@]}" >/dev/null
cmake --build "$build_dir"
exclude=()
[ -z "${TEST_EXCLUDE:-}" ] || exclude=(-E "$TEST_EXCLUDE")
ctest --test-dir "$build_dir" --output-on-failure -j 2 "${exclude[@]}"
