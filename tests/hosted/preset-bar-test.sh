#!/usr/bin/env bash
# The window's preset bar in the built bundle, driven with real X input under
# Xvfb (tests/hosted/preset-bar.steps) in a scratch home folder whose preset
# folder already holds a damaged file and a preset of another plug-in.
#   preset-bar-test.sh WHIRLCUT_CAPTURE BUNDLE FACTORY_PRESET [PICTURE_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v xdotool >/dev/null || bash "$here/../../scripts/ensure-packages.sh" xdotool

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pictures=${4:-$scratch/pictures}
folder="$scratch/home/.vst3/presets/Kestrune/Whirlcut"
mkdir -p "$folder"

# A preset file cut short, and a whole one whose class ID is another plug-in's.
head -c 100 "$3" > "$folder/Damaged.vstpreset"
{ head -c 8 "$3"; printf 'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF'; tail -c +41 "$3"; } > "$folder/Foreign.vstpreset"
damaged=$(sha256sum < "$folder/Damaged.vstpreset")
foreign=$(sha256sum < "$folder/Foreign.vstpreset")

HOME="$scratch/home" xvfb-run -a -s "-screen 0 1280x1024x24" "$1" --drive "$here/preset-bar.steps" "$pictures" "$2"

# The files the bar could not read are as they were.
[ "$(sha256sum < "$folder/Damaged.vstpreset")" = "$damaged" ] || { echo "the damaged file was changed"; exit 1; }
[ "$(sha256sum < "$folder/Foreign.vstpreset")" = "$foreign" ] || { echo "the other plug-in's preset was changed"; exit 1; }
echo "the unreadable files are untouched"
