#!/usr/bin/env bash
# Sets up, builds and runs every test: set-up once, each build folder configured
# once, then one CTest run. A plain Release run also cross-builds Windows and
# its CTest run includes the Windows build's checks under wine and the release
# packages' tests (they make the packages in dist/ first).
#   BUILD_DIR    build folder (default: build)
#   BUILD_TYPE   CMake build type (default: Release)
#   SANITIZE     sanitizers for a test-only build, e.g. address,undefined or thread
#                (the exhaustive soft-clip check is left out of such builds)
#   TEST_EXCLUDE tests to leave out (a CTest regular expression)
#   TEST_ONLY    the only tests to run (a CTest regular expression)
#   WINDOWS      0 to leave out the Windows build and the packages
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
build_type=${BUILD_TYPE:-Release}
options=(-DWHIRLCUT_SANITIZE="${SANITIZE:-}" -DWHIRLCUT_WINDOWS_BUILD_DIR= -DWHIRLCUT_PACKAGE_TESTS=OFF)
groups=()
if [ -n "${SANITIZE:-}" ]; then
    options+=(-DWHIRLCUT_BUILD_BENCHMARKS=OFF -DWHIRLCUT_BUILD_TOOLS=OFF)
elif [ "$build_type" = Release ] && [ "${WINDOWS:-1}" != 0 ]; then
    win=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
    options+=(-DWHIRLCUT_WINDOWS_BUILD_DIR="$win" -DWHIRLCUT_PACKAGE_TESTS=ON)
    groups=(windows packages)
fi

bash scripts/setup.sh "${groups[@]}"
export WHIRLCUT_SET_UP=1
[ -z "${win:-}" ] || WINDOWS_BUILD_DIR="$win" bash scripts/build-windows.sh

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${options[@]}" >/dev/null
cmake --build "$build_dir"
select=()
[ -z "${TEST_EXCLUDE:-}" ] || select+=(-E "$TEST_EXCLUDE")
[ -z "${TEST_ONLY:-}" ] || select+=(-R "$TEST_ONLY")
ctest --test-dir "$build_dir" --output-on-failure -j 2 "${select[@]}"
