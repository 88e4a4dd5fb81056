#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 (build-windows/Whirlcut_artefacts/Release/VST3/
# Whirlcut.vst3) with Debian's MinGW-w64, together with the Windows builds of the
# renderer and the hosted tests that scripts/test-windows.sh runs under wine.
#   WINDOWS_BUILD_DIR  build folder (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev binutils-mingw-w64-x86-64 dpkg-dev)
bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"

build_dir=${WINDOWS_BUILD_DIR:-build-windows}
deps="$build_dir/deps"
bash scripts/windows-deps.sh "$deps"

juce_dir=$(dirname "$(dpkg -L juce-modules-source 2>/dev/null | grep -m1 '/JUCEConfig.cmake$')")
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DJUCE_DIR="$juce_dir" \
    -DCMAKE_PREFIX_PATH="$(realpath "$deps")" -DWHIRLCUT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" --target Whirlcut_VST3 whirlcut-render whirlcut-show WhirlcutHostedTests

bundle="$build_dir/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3"
x86_64-w64-mingw32-strip "$bundle/Contents/x86_64-win/Whirlcut.vst3"
echo "Built $bundle"
