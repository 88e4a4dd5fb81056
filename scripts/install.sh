#!/usr/bin/env bash
# Sets up, builds the Release plug-in (only what it installs and the demo's two
# tools, no tests) and installs it where Linux hosts look:
# ~/.vst3/Whirlcut.vst3 and ~/.lv2/Whirlcut.lv2 (with its LV2 presets), and the
# factory presets in ~/.vst3/presets/Kestrune/Whirlcut.
#   install.sh --uninstall   removes what it installs (the bundles and the
#                            factory presets by name; a user's own presets stay)
set -euo pipefail
cd "$(dirname "$0")/.."
presets="$HOME/.vst3/presets/Kestrune/Whirlcut"

if [ "${1:-}" = --uninstall ]; then
    rm -rf "$HOME/.vst3/Whirlcut.vst3" "$HOME/.lv2/Whirlcut.lv2"
    sed -n 's/^\[\(.*\)\]$/\1.vstpreset/p' presets/factory-presets.txt | while read -r f; do rm -f "$presets/$f"; done
    rmdir "$presets" "$(dirname "$presets")" "$HOME/.vst3/presets" 2>/dev/null || true
    echo "Removed Whirlcut from $HOME/.vst3 and $HOME/.lv2"
    exit 0
fi

bash scripts/setup.sh

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target Whirlcut_VST3 Whirlcut_LV2 WhirlcutFactoryPresets whirlcut-demo-loop whirlcut-render

artefacts="$build_dir/Whirlcut_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Whirlcut.vst3" "$HOME/.lv2/Whirlcut.lv2"
cp -R "$artefacts/VST3/Whirlcut.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Whirlcut.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Whirlcut.vst3 and $HOME/.lv2/Whirlcut.lv2"

# The factory presets go over those of the same name; a user's own presets
# there are left alone.
mkdir -p "$presets"
cp "$build_dir"/presets/VST3/*.vstpreset "$presets/"
echo "Installed $(ls "$build_dir"/presets/VST3/*.vstpreset | wc -l) factory presets in $presets"

# The demo: a synthesised drum loop played through the installed plug-in.
mkdir -p out
"$build_dir/bin/whirlcut-demo-loop" out/demo-loop.wav >/dev/null
"$build_dir/bin/whirlcut-render" --quiet --plugin "$HOME/.vst3/Whirlcut.vst3" \
    --set speed="1/8" --set refresh="1/2" --set mix=100 \
    out/demo-loop.wav out/demo-whirlcut.wav --picture out/demo-whirlcut.png
echo "Rendered out/demo-whirlcut.wav (picture: out/demo-whirlcut.png) from out/demo-loop.wav"
