#!/usr/bin/env bash
# Redraws the pictures of docs/guide.md: generated test signals rendered through
# the built VST3 bundle by whirlcut-render, two or three settings of one
# control side by side; and the README's docs/demo.png, the demo loop before
# and after the effect as scripts/install.sh renders it. Every picture comes
# from here, so they can be remade after any change to the effect. BUILD_DIR
# names the build folder (build if not set), as for install.sh.
#
# The changelog compares the close-ups of the slice's joins with an older
# build that clicked there. That build is not part of the project, so its
# pictures (docs/guide/joins-*-before.png) are kept as files and redrawn only
# when WHIRLCUT_BEFORE_BUNDLE names its VST3 bundle, e.g.
#   WHIRLCUT_BEFORE_BUNDLE=/path/to/old/Whirlcut.vst3 ./scripts/guide-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build_dir=${BUILD_DIR:-build}
# A build folder that exists keeps its configuration.
test -f "$build_dir/CMakeCache.txt" || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target whirlcut-render whirlcut-demo-loop Whirlcut_VST3 WhirlcutFactoryPresets

bin=$build_dir/bin
out=docs/guide
signals=$(mktemp -d)
trap 'rm -rf "$signals"' EXIT
mkdir -p "$out"

# The README's picture: the demo loop (four bars of drums at 120 BPM) with the
# settings install.sh renders it with (Speed 1/8, Refresh 1/2, Mix 100 %), at
# the renderer's own size and caption.
"$bin/whirlcut-demo-loop" "$signals/loop.wav" >/dev/null
"$bin/whirlcut-render" --quiet --set speed="1/8" --set refresh="1/2" --set mix=100 \
    "$signals/loop.wav" "$signals/demo.wav" --picture docs/demo.png
echo "Wrote docs/demo.png"

"$bin/whirlcut-demo-loop" --tone 1000 4 "$signals/tone.wav" >/dev/null
"$bin/whirlcut-demo-loop" --tone 1000 8 "$signals/tone-8s.wav" >/dev/null
"$bin/whirlcut-demo-loop" --sweep 200 2000 4 "$signals/sweep.wav" >/dev/null

# picture NAME SIGNAL VIEW TITLE SETTINGS... [-- RENDERER OPTIONS...]: one render.
picture() {
    local name=$1 signal=$2 view=$3 title=$4
    shift 4
    local sets=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do sets+=(--set "$1"); shift; done
    [ $# -gt 0 ] && shift
    "$bin/whirlcut-render" --quiet --view "$view" --columns 560 --title "$title" "${sets[@]}" "$@" \
        "$signals/$signal.wav" "$signals/$name.wav" --picture "$out/$name.png"
    echo "Wrote $out/$name.png"
}

# Unless a row says otherwise: a slice of 1/4 in a cycle of 1 BAR, so that the
# brake and spin-up are wide enough to see.
base=(speed=1/4 refresh="1 BAR")

picture speed-1-16 tone spectrogram "Speed 1/16" speed=1/16 refresh="1 BAR"
picture speed-1-8 tone spectrogram "Speed 1/8" speed=1/8 refresh="1 BAR"
picture speed-1-4 tone spectrogram "Speed 1/4" speed=1/4 refresh="1 BAR"

picture refresh-1-4 tone spectrogram "Refresh 1/4 (Speed 1/8)" speed=1/8 refresh=1/4
picture refresh-1-2 tone spectrogram "Refresh 1/2 (Speed 1/8)" speed=1/8 refresh=1/2
picture refresh-1-bar tone spectrogram "Refresh 1 BAR (Speed 1/8)" speed=1/8 refresh="1 BAR"

picture depth-0 tone spectrogram "Depth 0" "${base[@]}" depth=0
picture depth-50 tone spectrogram "Depth 50" "${base[@]}" depth=50
picture depth-100 tone spectrogram "Depth 100" "${base[@]}" depth=100

picture shape-0 tone spectrogram "Shape 0" "${base[@]}" shape=0
picture shape-50 tone spectrogram "Shape 50" "${base[@]}" shape=50
picture shape-100 tone spectrogram "Shape 100" "${base[@]}" shape=100

picture offset-0 tone spectrogram "Offset 0 %" "${base[@]}" offset=0
picture offset-25 tone spectrogram "Offset 25 %" "${base[@]}" offset=25
picture offset-50 tone spectrogram "Offset 50 %" "${base[@]}" offset=50

picture slice-minus-50 tone spectrogram "Slice -50 %" "${base[@]}" slice=-50
picture slice-0 tone spectrogram "Slice 0 %" "${base[@]}" slice=0
picture slice-plus-50 tone spectrogram "Slice +50 %" "${base[@]}" slice=50

picture mix-0 sweep spectrogram "Mix 0 %" "${base[@]}" mix=0
picture mix-50 sweep spectrogram "Mix 50 %" "${base[@]}" mix=50
picture mix-100 sweep spectrogram "Mix 100 %" "${base[@]}" mix=100

picture input-0 tone spectrogram "Input 0 dB" "${base[@]}" input=0
picture input-12 tone spectrogram "Input +12 dB" "${base[@]}" input=12
picture output-minus-12 tone spectrogram "Output -12 dB" "${base[@]}" output=-12

picture on-on tone spectrogram "On (Mix 50 %)" "${base[@]}" mix=50 on=On
picture on-off tone spectrogram "Off (Mix 50 %)" "${base[@]}" mix=50 on=Off

# Timing: the slices land on the bar lines of the song however playback starts,
# and a loop joins the grid at once; the bars are the host's (3/4 here); on a
# tempo ramp the slice keeps its place after the Offset wait (8 s of the tone).
picture timing-start tone-8s spectrogram "90 BPM, playback from quarter note 5.5" "${base[@]}" -- --bpm 90 --start 5.5
picture timing-loop tone-8s spectrogram "Loop from quarter note 2 to 8" "${base[@]}" -- --loop 2:8
picture timing-3-4 tone-8s spectrogram "3/4 at 120 BPM, Refresh 1 BAR" "${base[@]}" -- --signature 3/4
picture timing-ramp tone-8s spectrogram "120 to 90 BPM over the file, Offset 75 %" "${base[@]}" offset=75 -- --bpm 120:90

# The joins up close, at the defaults (120 BPM, Speed 1/16, Refresh 1/2), in
# the second cycle (it starts at 1 s): 4 ms either side of the slice's
# midpoint (1062.5 ms), and from 12 ms before its end (1125 ms) to 4 ms after.
closeup() { # NAME TITLE WINDOW [RENDERER OPTIONS...]
    local name=$1 title=$2 window=$3
    shift 3
    "$bin/whirlcut-render" --quiet --title "$title" --window "$window" --columns 480 "$@" \
        "$signals/tone.wav" "$signals/$name.wav" --picture "$out/$name.png"
    echo "Wrote $out/$name.png"
}
closeup joins-mid-after "now: the slice's midpoint" 1.0585:1.0665
closeup joins-end-after "now: the slice's end" 1.113:1.129

if [ -n "${WHIRLCUT_BEFORE_BUNDLE:-}" ]; then
    closeup joins-mid-before "before: the slice's midpoint" 1.0585:1.0665 --plugin "$WHIRLCUT_BEFORE_BUNDLE"
    closeup joins-end-before "before: the slice's end" 1.113:1.129 --plugin "$WHIRLCUT_BEFORE_BUNDLE"
fi

# The factory presets: each preset file the build wrote, loaded with --preset,
# on the demo loop (four bars at 120 BPM); the guide's "Factory presets"
# section is written here from presets/factory-presets.txt, between its marks.
slug() { tr '[:upper:]' '[:lower:]' <<<"$1" | sed -e 's/[^a-z0-9]/-/g' -e 's/--*/-/g' -e 's/^-//' -e 's/-$//'; }
section="$signals/presets.md"
{
    echo "<!-- Written by scripts/guide-pictures.sh from presets/factory-presets.txt. -->"
    while IFS=$'\t' read -r name purpose; do
        file="preset-$(slug "$name").png"
        "$bin/whirlcut-render" --quiet --columns 560 --title "$name" --preset "$build_dir/presets/VST3/$name.vstpreset" \
            "$signals/loop.wav" "$signals/preset.wav" --picture "$out/$file"
        echo "Wrote $out/$file" >&2
        printf '\n**%s**: %s\n\n![%s](guide/%s)\n' "$name" "$purpose" "$name" "$file"
    done < <(awk '/^\[/ {name = substr($0, 2, length($0) - 2)} /^Purpose = / {sub(/^Purpose = /, ""); print name "\t" $0}' presets/factory-presets.txt)
    echo
    echo "<!-- End of the factory presets. -->"
} > "$section"
perl -0pi -e 'BEGIN { local $/; open my $f, "<", shift or die; $s = <$f> } s/<!-- Written by scripts\/guide-pictures.sh from presets\/factory-presets.txt. -->.*?<!-- End of the factory presets. -->\n/$s/s' "$section" docs/guide.md
