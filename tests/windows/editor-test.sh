#!/usr/bin/env bash
# The Windows build's editor under wine on an Xvfb display: it opens at 800 x 500
# with a fixed size and looks as the Linux build's picture does (98 % of the
# pixels); its picture is kept in PICTURE.
#   WINEPREFIX=DIR editor-test.sh CAPTURE SHOW.exe WINDOWS_VST3 LINUX_PICTURE PICTURE
set -euo pipefail
capture=$1 show_exe=$2 bundle=$3 reference=$4 picture=$5
wine="$(dirname "$0")/wine.sh"
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A wine server started without a display would keep the windows off screen.
/usr/lib/wine/wineserver -k 2>/dev/null || true
# The window's first paint under wine can take seconds: read the screen until
# it shows the editor or 30 s have passed.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    bash "$1" "$2" "$3" 60 "$4" > "$5/shown.txt" &
    for i in $(seq 100); do [ -f "$5/ready" ] && break; sleep 0.3; done
    for i in $(seq 30); do
        sleep 1
        "$6" --grab 0 0 800 500 "$7" && "$6" --compare "$7" "$8" 0.98 >/dev/null && break
    done
    "$6" --compare "$7" "$8" 0.98
    kill %1 2>/dev/null; wait' _ "$wine" "$show_exe" "$(winpath "$bundle")" "$(winpath "$work")\\ready" "$work" \
    "$capture" "$picture" "$reference" > "$work/grab.txt" 2>&1 || true
cat "$work/shown.txt" "$work/grab.txt" 2>/dev/null || true
if grep -q "shown 800 x 500, fixed size" "$work/shown.txt" 2>/dev/null \
    && "$capture" --compare "$picture" "$reference" 0.98 >/dev/null; then
    echo "the editor opens at 800 x 500 and looks as on Linux: $picture"
else
    echo "FAILED: the editor did not open as expected under wine"
    exit 1
fi
