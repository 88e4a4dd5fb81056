#!/usr/bin/env bash
# Redraws Resources/skin-on.png and Resources/skin-off.png with the project's tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target whirlcut-skins
build/bin/whirlcut-skins third_party/dm-sans/DMSans_400Regular.ttf third_party/dm-sans/DMSans_700Bold.ttf \
    /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf Resources
# JUCE 7's binary-data step does not notice changed resources: make it run again.
rm -rf build/juce_binarydata_WhirlcutBinaryData
cmake -S . -B build >/dev/null
