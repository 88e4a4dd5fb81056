#!/usr/bin/env bash
# The built VST3 bundle's window driven from outside with real X input events:
# whirlcut-capture hosts it under Xvfb and runs tests/hosted/editor-input.steps
# (xdotool keys, wheel, drags, right-clicks), checking the parameters after each.
#   editor-input-test.sh WHIRLCUT_CAPTURE BUNDLE [PICTURE_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# xdotool sends the events; installed here when missing, as set-up does for the rest.
command -v xdotool >/dev/null || bash "$here/../../scripts/ensure-packages.sh" xdotool

pictures=${3:-$(mktemp -d)}
[ -n "${3:-}" ] || trap 'rm -rf "$pictures"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" "$1" --drive "$here/editor-input.steps" "$pictures" "$2"
