#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 (build-windows/Whirlcut_artefacts/Release/VST3/
# Whirlcut.vst3) with Debian's MinGW-w64, together with the Windows builds of the
# renderer, the editor viewer and the hosted tests that the Linux tree's tests
# run under wine. A build folder that exists keeps its configuration.
#   WINDOWS_BUILD_DIR  build folder (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows

build_dir=${WINDOWS_BUILD_DIR:-build-windows}
deps="$build_dir/deps"
bash scripts/windows-deps.sh "$deps"

if [ ! -f "$build_dir/build.ninja" ]; then
    juce_dir=$(dirname "$(dpkg -L juce-modules-source 2>/dev/null | grep -m1 '/JUCEConfig.cmake$')")
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DJUCE_DIR="$juce_dir" \
        -DCMAKE_PREFIX_PATH="$(realpath "$deps")" -DWHIRLCUT_BUILD_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build_dir" --target Whirlcut_VST3 whirlcut-render whirlcut-show WhirlcutHostedTests

bundle="$build_dir/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3"
x86_64-w64-mingw32-strip "$bundle/Contents/x86_64-win/Whirlcut.vst3"
echo "Built $bundle"
