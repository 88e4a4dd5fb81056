#!/usr/bin/env bash
# Pictures of the editor for docs/: the built VST3 bundle's editor as a host
# shows it on an X display (Xvfb), On and Off, and the same editor drawn at
# display scale 2 by the plug-in's own code. Run after a build.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
cmake --build "$build_dir" --target whirlcut-capture whirlcut-screenshot

xvfb-run -a -s "-screen 0 1280x1024x24" "$build_dir/bin/whirlcut-capture" docs

scaled=$(mktemp -d)
trap 'rm -rf "$scaled"' EXIT
"$build_dir/bin/whirlcut-screenshot" "$scaled" 2
mv "$scaled/editor-on.png" docs/editor-on-2x.png
mv "$scaled/editor-off.png" docs/editor-off-2x.png

# The preset menu open over the window, in a home folder without presets of
# the user's own.
home=$(mktemp -d)
steps="$home/presets.steps"
printf 'move 600 480\nwait 300\nclick 1 678 30\nwait 500\ngrab 0 0 800 560 editor-presets.png\nkey Escape\n' > "$steps"
HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" "$build_dir/bin/whirlcut-capture" --drive "$steps" docs
rm -rf "$home"
