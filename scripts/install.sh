#!/usr/bin/env bash
# Sets up, builds the Release plug-in (only what it installs and the demo's two
# tools, no tests) and installs it where Linux hosts look:
# ~/.vst3/Whirlcut.vst3 and ~/.lv2/Whirlcut.lv2 (with its LV2 presets), and the
# factory presets in ~/.vst3/presets/Kestrune/Whirlcut.
#   install.sh --uninstall   removes what it installs
# Hosts save a user's presets in that preset folder too. A file there is
# replaced or removed only while it is byte for byte a factory preset of this
# or an earlier version, by name and SHA-256 (presets/released.sha256 lists
# every one released; the build lists this version's); any other file stays,
# and the script names the ones it left alone.
#   WHIRLCUT_PREBUILT=1      takes BUILD_DIR as it is (no set-up, no build, no
#                            demo): what the install test does
set -euo pipefail
cd "$(dirname "$0")/.."
presets="$HOME/.vst3/presets/Kestrune/Whirlcut"
build_dir=${BUILD_DIR:-build}
built="$build_dir/presets/VST3"

# "<sha256>  <name>" of every factory preset file, of any version.
known=$(cat presets/released.sha256 "$built/factory-presets.sha256" 2>/dev/null || true)
is_factory_preset() { # file
    grep -qxF "$(sha256sum "$1" | cut -d' ' -f1)  $(basename "$1")" <<<"$known"
}
left_alone=()
report_left_alone() {
    [ "${#left_alone[@]}" -eq 0 ] && return
    echo "Left alone in $presets (not factory presets as installed: yours, or changed since):"
    printf '  %s\n' "${left_alone[@]}"
}

if [ "${1:-}" = --uninstall ]; then
    rm -rf "$HOME/.vst3/Whirlcut.vst3" "$HOME/.lv2/Whirlcut.lv2"
    for f in "$presets"/*.vstpreset; do
        [ -f "$f" ] || continue
        if is_factory_preset "$f"; then rm -f "$f"; else left_alone+=("$(basename "$f")"); fi
    done
    rmdir "$presets" "$(dirname "$presets")" "$HOME/.vst3/presets" 2>/dev/null || true
    echo "Removed Whirlcut from $HOME/.vst3 and $HOME/.lv2"
    report_left_alone
    exit 0
fi

if [ -z "${WHIRLCUT_PREBUILT:-}" ]; then
    bash scripts/setup.sh
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir" --target Whirlcut_VST3 Whirlcut_LV2 WhirlcutFactoryPresets whirlcut-demo-loop whirlcut-render
fi

artefacts="$build_dir/Whirlcut_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Whirlcut.vst3" "$HOME/.lv2/Whirlcut.lv2"
cp -R "$artefacts/VST3/Whirlcut.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Whirlcut.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Whirlcut.vst3 and $HOME/.lv2/Whirlcut.lv2"

# This version's presets go in where the folder has none of that name or one
# still as a version installed it; factory presets of earlier versions that
# this one no longer has go.
mkdir -p "$presets"
installed=0
for f in "$built"/*.vstpreset; do
    target="$presets/$(basename "$f")"
    if [ ! -e "$target" ] || is_factory_preset "$target"; then
        cp "$f" "$target"
        installed=$((installed + 1))
    elif ! cmp -s "$f" "$target"; then
        left_alone+=("$(basename "$f")")
    fi
done
for f in "$presets"/*.vstpreset; do
    [ -f "$f" ] || continue
    if [ ! -e "$built/$(basename "$f")" ] && is_factory_preset "$f"; then
        rm -f "$f"
    elif [ ! -e "$built/$(basename "$f")" ]; then
        left_alone+=("$(basename "$f")")
    fi
done
echo "Installed $installed factory presets in $presets"
report_left_alone

[ -n "${WHIRLCUT_PREBUILT:-}" ] && exit 0

# The demo: a synthesised drum loop played through the installed plug-in.
mkdir -p out
"$build_dir/bin/whirlcut-demo-loop" out/demo-loop.wav >/dev/null
"$build_dir/bin/whirlcut-render" --quiet --plugin "$HOME/.vst3/Whirlcut.vst3" \
    --set speed="1/8" --set refresh="1/2" --set mix=100 \
    out/demo-loop.wav out/demo-whirlcut.wav --picture out/demo-whirlcut.png
echo "Rendered out/demo-whirlcut.wav (picture: out/demo-whirlcut.png) from out/demo-loop.wav"
