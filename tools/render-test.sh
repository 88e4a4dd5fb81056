#!/usr/bin/env bash
# Runs whirlcut-render as a user would: a good render, block-size invariance
# through the real bundle, and every refusal with its exit code and no output.
set -u
render=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() { # name, condition...
    local name=$1; shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

refuses() { # name, expected message part, args...
    local name=$1 message=$2; shift 2
    rm -f "$work/out.wav" "$work/out.png"
    local err
    err=$("$render" --quiet "$@" 2>&1 >/dev/null)
    local code=$?
    check "$name exits non-zero" test "$code" -ne 0
    check "$name says why ($err)" grep -q -- "$message" <<<"$err"
    check "$name writes nothing" test ! -e "$work/out.wav" -a ! -e "$work/out.png"
}

"$demo" "$work/loop.wav" >/dev/null
check "demo loop written" test -s "$work/loop.wav"

"$render" --quiet --set speed="1/8 D" --set mix=60 --set on=On "$work/loop.wav" "$work/a.wav"
check "render succeeds" test $? -eq 0
check "render writes audio" test -s "$work/a.wav"
check "render writes a PNG" bash -c "head -c 8 '$work/a.png' | od -An -tx1 | grep -q '89 50 4e 47'"

# The spectrogram shows the effect: a steady 1 kHz tone keeps its pitch outside
# the slices; inside each slice the strongest frequency falls well below 1 kHz
# while the record brakes and is back near it (or above) at the end of the
# spin-up. Read from the analysis the picture is drawn from.
"$demo" --tone 1000 8 "$work/tone.wav" >/dev/null
"$render" --quiet --view spectrogram --analysis "$work/tone.csv" --set speed=1/4 --set refresh="1 BAR" "$work/tone.wav" "$work/tone-out.wav"
check "spectrogram render succeeds" test $? -eq 0
check "spectrogram PNG written" bash -c "head -c 8 '$work/tone-out.png' | od -An -tx1 | grep -q '89 50 4e 47'"
check "four slices analysed" test "$(awk -F, 'NR > 1 && $4 == 1 && $5 < 0.01' "$work/tone.csv" | wc -l)" -eq 4
check "outside the slices the tone stays at 1 kHz" awk -F, 'NR > 1 && $4 == 0 && ($3 < 980 || $3 > 1020) {bad = 1} END {exit bad}' "$work/tone.csv"
check "the input stays at 1 kHz throughout" awk -F, 'NR > 1 && ($2 < 990 || $2 > 1010) {bad = 1} END {exit bad}' "$work/tone.csv"
check "braking pulls the tone well below 1 kHz" awk -F, 'NR > 1 && $4 == 1 && $5 >= 0.3 && $5 <= 0.5 && $3 < 500 {seen = 1} END {exit ! seen}' "$work/tone.csv"
check "the spin-up brings it back" awk -F, 'NR > 1 && $4 == 1 && $5 >= 0.9 && $5 <= 0.98 && $3 < 850 {bad = 1} END {exit bad}' "$work/tone.csv"
refuses "unknown view" "waveform or spectrogram" --view sonogram "$work/tone.wav" "$work/out.wav"

"$render" --quiet --block 7 --set speed="1/8 D" --set mix=60 "$work/loop.wav" "$work/b.wav"
check "blocks of 7 give the same file as blocks of 512" cmp -s "$work/a.wav" "$work/b.wav"

"$render" --quiet --set mix=0 --set input=0 --set output=0 "$work/loop.wav" "$work/dry.wav"
check "mix 0 differs from the wet render" bash -c "! cmp -s '$work/a.wav' '$work/dry.wav'"

python3 - "$work" <<'PY'
import sys, wave, struct
w = sys.argv[1]
with wave.open(w + "/three.wav", "wb") as f:
    f.setnchannels(3); f.setsampwidth(2); f.setframerate(44100)
    f.writeframes(struct.pack("<3h", 0, 0, 0) * 100)
with wave.open(w + "/mono.wav", "wb") as f:
    f.setnchannels(1); f.setsampwidth(2); f.setframerate(48000)
    f.writeframes(b"".join(struct.pack("<h", (i * 37) % 2000 - 1000) for i in range(48000)))
open(w + "/noise.wav", "wb").write(b"this is not audio")
PY

"$render" --quiet "$work/mono.wav" "$work/m.wav"
check "mono renders" test $? -eq 0 -a -s "$work/m.wav"

refuses "missing input" "no such file" "$work/none.wav" "$work/out.wav"
refuses "unreadable input" "not a WAV or AIFF" "$work/noise.wav" "$work/out.wav"
refuses "three channels" "only mono and stereo" "$work/three.wav" "$work/out.wav"
refuses "unknown parameter" "unknown parameter" --set wobble=3 "$work/loop.wav" "$work/out.wav"
refuses "bad choice text" "cannot take" --set speed="1/3" "$work/loop.wav" "$work/out.wav"
refuses "bad number text" "cannot take" --set mix=lots "$work/loop.wav" "$work/out.wav"
refuses "zero tempo" "positive number" --bpm 0 "$work/loop.wav" "$work/out.wav"
refuses "negative tempo" "positive number" --bpm -90 "$work/loop.wav" "$work/out.wav"
refuses "unwritable output" "cannot write" "$work/loop.wav" "$work/missing-folder/out.wav"
refuses "missing plug-in" "no VST3 bundle" --plugin "$work/none.vst3" "$work/loop.wav" "$work/out.wav"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
