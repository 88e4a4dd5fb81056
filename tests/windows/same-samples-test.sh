#!/usr/bin/env bash
# The Linux and the Windows build give the same file, byte for byte, from the
# same input and settings: the demo loop rendered through each build's bundle by
# that build's renderer (the Windows one under wine).
#   WINEPREFIX=DIR same-samples-test.sh DEMO_LOOP RENDER VST3 RENDER.exe WINDOWS_VST3
set -euo pipefail
demo_loop=$1 render=$2 bundle=$3 render_exe=$4 windows_bundle=$5
wine="$(dirname "$0")/wine.sh"
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$demo_loop" "$work/loop.wav" >/dev/null
settings=(--set speed="1/8 D" --set refresh="1 BAR" --set depth=80 --set shape=30 --set offset=10 --set slice=-20 --set mix=75 --set input=3 --set output=-2)
"$render" --quiet --plugin "$bundle" "${settings[@]}" "$work/loop.wav" "$work/linux.wav"
bash "$wine" "$render_exe" --quiet --plugin "$(winpath "$windows_bundle")" "${settings[@]}" \
    "$(winpath "$work/loop.wav")" "$(winpath "$work")\\windows.wav"
if cmp -s "$work/linux.wav" "$work/windows.wav"; then
    echo "identical: $(stat -c %s "$work/linux.wav") bytes"
else
    echo "FAILED: the Windows build's render differs from the Linux build's ($(cmp -l "$work/linux.wav" "$work/windows.wav" | wc -l) bytes differ)"
    exit 1
fi
