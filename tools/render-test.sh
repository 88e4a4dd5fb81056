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

refuses() { # name, expected message part, args...; leaves the exit status in $code
    local name=$1 message=$2; shift 2
    rm -f "$work/out.wav" "$work/out.png"
    local err
    err=$(timeout 60 "$render" --quiet "$@" 2>&1 >/dev/null)
    code=$?
    check "$name exits non-zero, not timed out ($code)" test "$code" -ne 0 -a "$code" -ne 124
    check "$name says why ($err)" grep -q -- "$message" <<<"$err"
    check "$name writes nothing" test ! -e "$work/out.wav" -a ! -e "$work/out.png"
}

"$demo" "$work/loop.wav" >/dev/null
check "demo loop written" test -s "$work/loop.wav"

"$render" --quiet --set speed="1/8 D" --set mix=60 --set on=On "$work/loop.wav" "$work/a.wav"
check "render succeeds" test $? -eq 0
check "render writes audio" test -s "$work/a.wav"
check "render writes a PNG" bash -c "head -c 8 '$work/a.png' | od -An -tx1 | grep -q '89 50 4e 47'"

# Only files are written: a device or a pipe is refused and stays where it was
# (a file renamed over it would replace it, /dev/null too). A null device of the
# test's own where it may make one.
mkfifo "$work/pipe.png"
targets=(pipe.png)
! mknod "$work/null" c 1 3 2>/dev/null || targets+=(null)
for target in "${targets[@]}"; do
    err=$("$render" --quiet --picture "$work/$target" "$work/loop.wav" "$work/b.wav" 2>&1)
    check "a picture into $target is refused" test $? -ne 0
    check "a picture into $target says why ($err)" grep -q "not a regular file" <<<"$err"
    check "$target stays" test -p "$work/$target" -o -c "$work/$target"
done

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

# The song position: cycles fall on whole multiples of Refresh (here the
# default 1/2, two quarter notes) in it, so a start a whole number of cycles
# away, a pre-roll included, gives the same file as a start at 0, and a start
# inside a cycle does not.
"$render" --quiet "$work/tone.wav" "$work/start-0.wav"
for case in "2 same" "-4 same" "1 different" "0.5 different"; do
    read -r start expected <<<"$case"
    "$render" --quiet --start "$start" "$work/tone.wav" "$work/start.wav"
    if cmp -s "$work/start-0.wav" "$work/start.wav"; then got=same; else got=different; fi
    check "--start $start gives a $expected file from --start 0" test "$got" = "$expected"
done

# The markings follow the effect wherever playback starts, however the
# transport loops, in the host's bars and along a tempo ramp: in each stretch
# the analysis marks as a slice the tone bends below 500 Hz, outside them it
# stays at 1 kHz, and the slices counted are the ones the grid makes, each
# starting within 8 ms of the time worked out by hand (an analysis column is
# 5 ms). Cases (tone, slices expected, their starts in seconds, Refresh,
# options; positions below in quarter notes):
#   90 BPM from 5.5: bar lines at 8, 12 and 16.
#   from 1 with Offset 50: joined inside the wait, which goes on (2, 6, 10, 14).
#   from 1.5 with Offset 25: joined inside the slice part, which passes dry
#     (5, 9, 13).
#   a pre-roll from -2.5: the bar from -4 is past its slice (0, 4, 8).
#   a loop of 2 to 8 from 0: slices at 0 and 4; each jump back to 2 lands
#     inside the slice part of the bar, so only the one at 4 follows it.
#   3/4: a bar of three quarter notes (0, 3, 6, 9, 12), not four.
#   7/8, 2 BARS: every other bar of 3.5 (0, 7, 14).
#   6/8 from 1: joined past the first bar's slice (3, 6, 9, 12, 15).
#   4/4 then 3/4 from bar 3: 0, 4, 8, 11, 14; with 2 BARS the even bars
#     counted from the first (0, 8, 14).
#   the same with a loop of 3 to 14: the jump from the 3/4 bars back into a
#     4/4 bar, past its slice, which comes again at 4 (0, 4, 8, 11, 4).
#   a ritardando of 120 to 90 BPM over the file with Offset 75: the song
#     position at t s is 2t - t^2/32; each slice starts where the position
#     reaches the bar's fourth beat (3, 7, 11), at t = 32 - 16 sqrt(4 - q/8):
#     1.537, 3.716 and 6.077 s (the cycle from 12 is cut by the file's end
#     at 14 before its slice).
#   an accelerando of 90 to 150 BPM with Offset 25: the position is
#     1.5t + t^2/16; each slice at the bar's second beat (1, 5, 9, 13), at
#     t = 8 sqrt(2.25 + q/4) - 12: 0.649, 2.967, 4.971 and 6.762 s.
"$demo" --tone 1000 7 "$work/tone7.wav" >/dev/null
while IFS='|' read -r tone slices starts refresh options; do
    rm -f "$work/grid.csv"
    # shellcheck disable=SC2086 # the options are words on purpose
    "$render" --quiet --view spectrogram --analysis "$work/grid.csv" --set speed=1/4 --set refresh="$refresh" $options \
        "$work/$tone.wav" "$work/grid.wav"
    check "$options: renders" test $? -eq 0
    check "$options: $slices slices marked" test "$(awk -F, 'NR > 1 && $4 == 1 && prev != 1 {n++} NR > 1 {prev = $4} END {print n + 0}' "$work/grid.csv")" -eq "$slices"
    check "$options: the tone bends in every marked slice" awk -F, '
        NR > 1 && $4 == 1 && prev != 1 {n++; bent[n] = 0}
        NR > 1 && $4 == 1 && $5 >= 0.3 && $5 <= 0.5 && $3 < 500 {bent[n] = 1}
        NR > 1 {prev = $4}
        END {for (i = 1; i <= n; i++) if (! bent[i]) exit 1; exit n == 0}' "$work/grid.csv"
    check "$options: the tone stays at 1 kHz outside them" awk -F, 'NR > 1 && $4 == 0 && ($3 < 980 || $3 > 1020) {bad = 1} END {exit bad}' "$work/grid.csv"
    check "$options: slices start at $starts s" awk -F, -v starts="$starts" '
        NR > 1 && $4 == 1 && prev != 1 {seen[++n] = $1}
        NR > 1 {prev = $4}
        END {
            k = split(starts, want, " ")
            if (k != n) exit 1
            for (i = 1; i <= k; i++) if (seen[i] < want[i] - 0.008 || seen[i] > want[i] + 0.008) exit 1
        }' "$work/grid.csv"
done <<'CASES'
tone|3|1.667 4.333 7|1 BAR|--bpm 90 --start 5.5
tone7|4|0.5 2.5 4.5 6.5|1 BAR|--start 1 --set offset=50
tone7|3|1.75 3.75 5.75|1 BAR|--start 1.5 --set offset=25
tone7|3|1.25 3.25 5.25|1 BAR|--start -2.5
tone|3|0 2 5|1 BAR|--loop 2:8
tone7|5|0 1.5 3 4.5 6|1 BAR|--signature 3/4
tone|3|0 3.5 7|2 BARS|--signature 7/8
tone|5|1 2.5 4 5.5 7|1 BAR|--signature 6/8 --start 1
tone|5|0 2 4 5.5 7|1 BAR|--signature 4/4,3/4@3
tone|3|0 4 7|2 BARS|--signature 4/4,3/4@3
tone|5|0 2 4 5.5 7.5|1 BAR|--signature 4/4,3/4@3 --loop 3:14
tone|3|1.537 3.716 6.077|1 BAR|--bpm 120:90 --set offset=75
tone|4|0.649 2.967 4.971 6.762|1 BAR|--bpm 90:150 --set offset=25
CASES

# Bars are the host's: in 3/4 with Refresh 1 BAR a start one bar (three
# quarter notes) in gives the same file as a start at 0, and in 4/4 it does
# not; in 4/4 a start four quarter notes in does.
"$render" --quiet --set refresh="1 BAR" --signature 3/4 "$work/tone.wav" "$work/bar-0.wav"
"$render" --quiet --set refresh="1 BAR" "$work/tone.wav" "$work/bar-0-44.wav"
while read -r signature start expected; do
    "$render" --quiet --set refresh="1 BAR" --signature "$signature" --start "$start" "$work/tone.wav" "$work/bar.wav"
    reference=$work/bar-0.wav
    [ "$signature" = 4/4 ] && reference=$work/bar-0-44.wav
    if cmp -s "$reference" "$work/bar.wav"; then got=same; else got=different; fi
    check "--signature $signature --start $start gives a $expected file from --start 0" test "$got" = "$expected"
done <<'CASES'
3/4 3 same
3/4 4 different
4/4 3 different
4/4 4 same
CASES

# Speed "1 BAR" is the host's bar too: in 3/4 and 6/8 it lasts three quarter
# notes and gives the same file as "1/2 D"; in 4/4 it does not.
while read -r signature expected; do
    "$render" --quiet --signature "$signature" --set speed="1 BAR" --set refresh="2 BARS" "$work/tone.wav" "$work/bar-speed.wav"
    "$render" --quiet --signature "$signature" --set speed="1/2 D" --set refresh="2 BARS" "$work/tone.wav" "$work/dotted-half.wav"
    if cmp -s "$work/bar-speed.wav" "$work/dotted-half.wav"; then got=same; else got=different; fi
    check "Speed 1 BAR in $signature gives a $expected file from Speed 1/2 D" test "$got" = "$expected"
done <<'CASES'
3/4 same
6/8 same
4/4 different
CASES

# A loop of 6 quarter notes (3 s at 120 BPM) over a tone that repeats every
# 3 s: the second pass (4 to 7 s) sounds exactly as the first (1 to 4 s), and
# without the loop the same stretch sounds different. The jump lands on the
# same sample whatever the block size.
read_samples='
import struct, sys
def left(path):
    data, pos, channels, body = open(path, "rb").read(), 12, 1, b""
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if tag == b"fmt ": channels = struct.unpack("<H", data[pos + 10:pos + 12])[0]
        if tag == b"data": body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return struct.unpack("<%df" % (len(body) // 4), body)[0::channels]
def differ(a, b, x, y, n): # the largest difference of n samples from x in a and y in b
    a, b = left(a), left(b)
    return max(abs(a[x + i] - b[y + i]) for i in range(n))
'
same_stretch() { # file-a from file-b from count: exits 0 when the stretches match
    python3 -c "$read_samples
sys.exit(0 if differ(sys.argv[1], sys.argv[3], int(sys.argv[2]), int(sys.argv[4]), int(sys.argv[5])) < 1e-5 else 1)" "$@"
}
"$render" --quiet --loop 2:8 --set speed=1/4 --set refresh="1 BAR" "$work/tone.wav" "$work/looped.wav"
"$render" --quiet --block 7 --loop 2:8 --set speed=1/4 --set refresh="1 BAR" "$work/tone.wav" "$work/looped-7.wav"
"$render" --quiet --set speed=1/4 --set refresh="1 BAR" "$work/tone.wav" "$work/unlooped.wav"
check "the loop's second pass repeats its first" same_stretch "$work/looped.wav" 44100 "$work/looped.wav" 176400 132300
check "without the loop that stretch differs" bash -c "! python3 -c '$read_samples
sys.exit(0 if differ(sys.argv[1], sys.argv[2], 176400, 176400, 132300) < 1e-5 else 1)' '$work/looped.wav' '$work/unlooped.wav'"
check "a loop gives the same file in blocks of 7 as of 512" cmp -s "$work/looped.wav" "$work/looped-7.wav"
"$render" --quiet --block 7 --loop 2.3:8.1 --set speed=1/4 --set refresh="1 BAR" "$work/tone.wav" "$work/odd-7.wav"
"$render" --quiet --loop 2.3:8.1 --set speed=1/4 --set refresh="1 BAR" "$work/tone.wav" "$work/odd.wav"
check "so does a loop whose ends fall between samples" cmp -s "$work/odd.wav" "$work/odd-7.wav"

# Without any transport the effect runs from the first sample at 120 BPM, as a
# host playing from the song's start at that tempo has it.
"$render" --quiet --no-transport "$work/tone.wav" "$work/no-transport.wav"
check "--no-transport plays as a transport from the song's start at 120 BPM" cmp -s "$work/start-0.wav" "$work/no-transport.wav"
refuses "a transport option with --no-transport" "takes no --bpm" --no-transport --bpm 90 "$work/tone.wav" "$work/out.wav"

# A window only narrows the picture: the audio is the whole file's.
"$render" --quiet --window 1.0585:1.0665 --columns 480 "$work/tone.wav" "$work/window.wav"
check "a window render succeeds" test $? -eq 0
check "a window leaves the audio as it is" cmp -s "$work/start-0.wav" "$work/window.wav"
check "a window picture is as wide as asked" test "$(od -An -tu1 -j16 -N4 "$work/window.png" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')" -eq 480

while IFS='|' read -r name message options; do
    # shellcheck disable=SC2086
    refuses "$name" "$message" $options "$work/tone.wav" "$work/out.wav"
done <<'CASES'
start not a number|--start must be|--start soon
start not finite|--start must be|--start inf
start too far|--start must be|--start 1e7
loop of one number|two numbers|--loop 4
loop not of numbers|two numbers|--loop a:b
loop backwards|must end after|--loop 8:4
loop of no length|must end after|--loop 4:4
loop too far|must lie within|--loop 0:2e6
window backwards|must end after|--window 2:1
window before the file|must lie within|--window -1:1
window past the file's end|ends after the end|--window 7:9
window of one sample|at least two samples|--window 1:1.00001
window in a spectrogram|waveform view only|--view spectrogram --window 0:1
ramp to no tempo|positive number|--bpm 120:0
ramp of three tempi|positive number|--bpm 120:90:60
ramp without its end|positive number|--bpm 120:
signature not N/D|as N/D|--signature 3
signature of three numbers|as N/D|--signature 3/4/4
numerator 0|numerator must be|--signature 0/4
numerator 33|numerator must be|--signature 33/4
numerator not whole|numerator must be|--signature 3.5/4
denominator 3|denominator must be|--signature 3/3
denominator 64|denominator must be|--signature 4/64
bar over 16 whole notes|at most 16 whole notes|--signature 17/1
change without its bar|needs the bar|--signature 4/4,3/4
change at the first bar|later bar|--signature 4/4,3/4@1
changes out of order|later bar|--signature 4/4,3/4@5,7/8@3
first signature after bar 1|holds from bar 1|--signature 3/4@2
change at no bar|bar after @|--signature 4/4,3/4@x
change at bar 0|bar after @|--signature 4/4,3/4@0
empty change|separated by commas|--signature 4/4,
CASES
refuses "start without a value" "needs a value" "$work/tone.wav" "$work/out.wav" --start
refuses "signature without a value" "needs a value" "$work/tone.wav" "$work/out.wav" --signature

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
# 100 samples under a header that says the data runs on for 2 GB.
with open(w + "/claims.wav", "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 0x7ffffff8) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16))
    f.write(b"data" + struct.pack("<I", 0x7fffffd0) + bytes(400))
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

# What is read is bounded by what is there, not by what the input says: a
# pipe (opening it would wait for a writer for ever), a device (/dev/zero never
# ends) or a folder is refused before it is opened, and a header is held to the
# samples its file has room for.
while IFS='|' read -r name message args; do
    eval "set -- $args"
    refuses "$name" "$message" "$@"
    check "$name exits 1 ($code)" test "$code" -eq 1
done <<'CASES'
a pipe as the input|not a regular file|"$work/pipe.png" "$work/out.wav"
/dev/zero as the input|not a regular file|/dev/zero "$work/out.wav"
/dev/null as the input|not a regular file|/dev/null "$work/out.wav"
a folder as the input|a folder, not a file|"$work" "$work/out.wav"
a pipe as the plug-in|not a regular file or a folder|--plugin "$work/pipe.png" "$work/loop.wav" "$work/out.wav"
a header claiming 2 GB of samples|more than its 444 bytes hold|"$work/claims.wav" "$work/out.wav"
CASES

echo "$passed passed, $failed failed"
test "$failed" -eq 0
