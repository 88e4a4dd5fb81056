#!/usr/bin/env bash
# Sets up, builds the Release plug-in and installs it where Linux hosts look:
# ~/.vst3/Whirlcut.vst3 and ~/.lv2/Whirlcut.lv2.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir"

artefacts="$build_dir/Whirlcut_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Whirlcut.vst3" "$HOME/.lv2/Whirlcut.lv2"
cp -R "$artefacts/VST3/Whirlcut.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Whirlcut.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Whirlcut.vst3 and $HOME/.lv2/Whirlcut.lv2"
