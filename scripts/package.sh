#!/usr/bin/env bash
# Release archives from the Release builds (made here if missing):
#   dist/Whirlcut-<version>-linux-x86_64.tar.gz   VST3 and LV2 bundles
#   dist/Whirlcut-<version>-windows-x64.zip       VST3 bundle
# Each holds the bundles (stripped), README.txt (what it is and how to install
# it) and the typeface's licence.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(head -n 1 VERSION)
linux=${LINUX_BUILD_DIR:-build}
win=${WINDOWS_BUILD_DIR:-build-windows}

bash scripts/setup.sh
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux" --target Whirlcut_VST3 Whirlcut_LV2
WINDOWS_BUILD_DIR="$win" bash scripts/build-windows.sh >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p dist

readme() { # platform, install note
    cat <<TEXT
Whirlcut $version ($1)
A tempo-synced turntable effect by Kestrune. While the host's transport plays,
every cycle of the Refresh note value it captures a slice of the input and plays
it back like a record that brakes and then spins up again from the start of the
slice, gated by Slice and mixed with the dry signal, between input and output
gain stages with soft clipping. Stereo or mono, ten automatable parameters, a
fixed 800 x 500 window.

Installing
$2

The value labels use DM Sans (SIL Open Font License 1.1, licenses/DM-Sans-OFL.txt).
TEXT
}

# Linux: VST3 and LV2.
root="$work/Whirlcut-$version-linux-x86_64"
mkdir -p "$root/licenses"
cp -R "$linux/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3" "$linux/Whirlcut_artefacts/Release/LV2/Whirlcut.lv2" "$root/"
strip --strip-unneeded "$root/Whirlcut.vst3/Contents/x86_64-linux/Whirlcut.so" "$root/Whirlcut.lv2/libWhirlcut.so"
cp third_party/dm-sans/OFL.txt "$root/licenses/DM-Sans-OFL.txt"
readme "Linux x86-64, VST3 and LV2" "Copy Whirlcut.vst3 into ~/.vst3 (or /usr/lib/vst3 for every user) and
Whirlcut.lv2 into ~/.lv2 (or /usr/lib/lv2), then let your host rescan its plug-ins." > "$root/README.txt"
tar -czf "dist/Whirlcut-$version-linux-x86_64.tar.gz" -C "$work" "$(basename "$root")"

# Windows: VST3.
root="$work/Whirlcut-$version-windows-x64"
mkdir -p "$root/licenses"
cp -R "$win/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3" "$root/"
x86_64-w64-mingw32-strip "$root/Whirlcut.vst3/Contents/x86_64-win/Whirlcut.vst3"
cp third_party/dm-sans/OFL.txt "$root/licenses/DM-Sans-OFL.txt"
readme "Windows x64, VST3" "Copy the folder Whirlcut.vst3 into C:\\Program Files\\Common Files\\VST3, then let your host
rescan its plug-ins. 64-bit hosts only." | sed 's/$/\r/' > "$root/README.txt"
rm -f "dist/Whirlcut-$version-windows-x64.zip"
(cd "$work" && cmake -E tar cf "$OLDPWD/dist/Whirlcut-$version-windows-x64.zip" --format=zip "$(basename "$root")")

ls -l dist/Whirlcut-"$version"-*
