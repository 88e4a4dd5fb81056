#!/usr/bin/env bash
# The Windows build, proven under wine: the hosted VST3 tests run by a Windows
# build of the project's hosting code, the same samples as the Linux build from
# the same input and settings, and the editor on an Xvfb display (its picture
# goes to build-windows/editor-windows.png; docs/editor-windows.png is a copy).
# Builds what it needs first (scripts/build-windows.sh and the Linux tools).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh

packages=(wine64 wine xvfb xauth file)
bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"

win=${WINDOWS_BUILD_DIR:-build-windows}
linux=${LINUX_BUILD_DIR:-build}
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux" --target Whirlcut_VST3 whirlcut-render whirlcut-demo-loop whirlcut-capture

export WINEPREFIX=$(realpath "$win")/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

bundle="$win/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3"
linux_bundle="$linux/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

echo "== Hosted VST3 tests, Windows build under wine"
WHIRLCUT_VST3_BUNDLE=$(winpath "$bundle") "$wine" "$win/tests/WhirlcutHostedTests.exe" || failed=1

echo "== The same samples from the Linux and the Windows build"
"$linux/bin/whirlcut-demo-loop" "$work/loop.wav" >/dev/null
settings=(--set speed="1/8 D" --set refresh="1 BAR" --set depth=80 --set shape=30 --set offset=10 --set slice=-20 --set mix=75 --set input=3 --set output=-2)
"$linux/bin/whirlcut-render" --quiet --plugin "$linux_bundle" "${settings[@]}" "$work/loop.wav" "$work/linux.wav"
"$wine" "$win/bin/whirlcut-render.exe" --quiet --plugin "$(winpath "$bundle")" "${settings[@]}" "$(winpath "$work/loop.wav")" "$(winpath "$work")\\windows.wav"
if cmp -s "$work/linux.wav" "$work/windows.wav"; then
    echo "identical: $(stat -c %s "$work/linux.wav") bytes"
else
    echo "FAILED: the Windows build's render differs from the Linux build's ($(cmp -l "$work/linux.wav" "$work/windows.wav" | wc -l) bytes differ)"
    failed=1
fi

echo "== The editor under wine on an Xvfb display"
# A wine server started without a display would keep the windows off screen.
/usr/lib/wine/wineserver -k 2>/dev/null || true
# The window's first paint under wine can take seconds: read the screen until
# it shows the editor (like the Linux build's picture) or 30 s have passed.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" "$2" "$3" 60 "$4" > "$5/shown.txt" &
    for i in $(seq 100); do [ -f "$5/ready" ] && break; sleep 0.3; done
    for i in $(seq 30); do
        sleep 1
        "$6" --grab 0 0 800 500 "$7" && "$6" --compare "$7" "$8" 0.98 >/dev/null && break
    done
    "$6" --compare "$7" "$8" 0.98
    kill %1 2>/dev/null; wait' _ "$wine" "$win/bin/whirlcut-show.exe" "$(winpath "$bundle")" "$(winpath "$work")\\ready" "$work" \
    "$linux/bin/whirlcut-capture" "$win/editor-windows.png" docs/editor-on.png > "$work/grab.txt" 2>&1 || true
cat "$work/shown.txt" "$work/grab.txt" 2>/dev/null || true
if grep -q "shown 800 x 500, fixed size" "$work/shown.txt" 2>/dev/null \
    && "$linux/bin/whirlcut-capture" --compare "$win/editor-windows.png" docs/editor-on.png 0.98 >/dev/null; then
    echo "the editor opens at 800 x 500 and looks as on Linux: $win/editor-windows.png"
else
    echo "FAILED: the editor did not open as expected under wine"
    failed=1
fi

exit "$failed"
