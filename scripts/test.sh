#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   BUILD_DIR    build folder (default: build)
#   BUILD_TYPE   CMake build type (default: Release)
#   SANITIZE     sanitizers for a test-only build, e.g. address,undefined or thread
#   TEST_EXCLUDE tests to leave out (a CTest regular expression)
#   WINDOWS      0 to leave out the Windows build's checks under wine and the
#                release archives (a plain run does them after the Linux tests)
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

# The Windows build under wine, the packages of both platforms and their tests
# (the Debian package installed and removed, the setup program under wine).
if [ -z "${SANITIZE:-}" ] && [ "$build_type" = Release ] && [ "${WINDOWS:-1}" != 0 ]; then
    LINUX_BUILD_DIR="$build_dir" bash scripts/test-windows.sh
    LINUX_BUILD_DIR="$build_dir" bash scripts/package.sh >/dev/null
    bash tests/package-test.sh
    bash tests/setup-test.sh
fi
