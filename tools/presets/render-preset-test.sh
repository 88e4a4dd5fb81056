#!/usr/bin/env bash
# whirlcut-render --preset: a preset file gives the same samples as typing its
# ten values with --set, --set applies after the preset, and a damaged or
# foreign preset file, or anything but a file, is refused with nothing written.
# --preset-name: Init, a factory preset and a user's preset found by name
# render as their files (Init as no preset at all); an unknown name or an
# unreadable user's file is refused with nothing written.
#   render-preset-test.sh RENDER DEMO-LOOP PRESET-FOLDER SOURCE
set -u
render=$1
demo=$2
folder=$3
source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi; }

# The --set options of a preset, from its source block.
settings() { # name
    awk -v name="[$1]" '$0 == name {p = 1; next} /^\[/ {p = 0} p && /=/ && $1 != "Purpose" {
        key = $1; sub(/^[^=]*= */, ""); printf "--set\n%s=%s\n", tolower(key), $0 }' "$source"
}

"$demo" "$work/loop.wav" >/dev/null
for preset in "Dotted Drag" "Driven Stop" "Spin-Up Riser"; do
    mapfile -t sets < <(settings "$preset")
    check "$preset: ten values in its source" test "${#sets[@]}" -eq 20
    "$render" --quiet "${sets[@]}" "$work/loop.wav" "$work/typed.wav"
    "$render" --quiet --preset "$folder/$preset.vstpreset" "$work/loop.wav" "$work/preset.wav"
    check "$preset: the preset renders as its typed values" cmp -s "$work/typed.wav" "$work/preset.wav"
    "$render" --quiet "${sets[@]}" --set mix=40 "$work/loop.wav" "$work/typed-40.wav"
    "$render" --quiet --set mix=40 --preset "$folder/$preset.vstpreset" "$work/loop.wav" "$work/preset-40.wav"
    check "$preset: --set applies after the preset" cmp -s "$work/typed-40.wav" "$work/preset-40.wav"
    check "$preset: and changes the sound" bash -c "! cmp -s '$work/typed.wav' '$work/typed-40.wav'"
done

refuses() { # name, message part, preset file
    rm -f "$work/out.wav" "$work/out.png"
    local err code
    err=$(timeout 60 "$render" --quiet --preset "$3" "$work/loop.wav" "$work/out.wav" 2>&1 >/dev/null)
    code=$?
    check "$1: refused with exit 1 (got $code)" test "$code" -eq 1
    check "$1: says why ($err)" grep -q -- "$2" <<<"$err"
    check "$1: writes nothing" test ! -e "$work/out.wav" -a ! -e "$work/out.png"
}
good="$folder/Quick Stop.vstpreset"
size=$(stat -c %s "$good")
head -c $((size / 2)) "$good" > "$work/half.vstpreset"
refuses "half a preset file" "damaged" "$work/half.vstpreset"
# Another plug-in's class ID (the last of its 32 hex digits changed).
{ head -c 39 "$good"; printf 'F'; tail -c +41 "$good"; } > "$work/foreign.vstpreset"
refuses "another plug-in's preset" "another plug-in" "$work/foreign.vstpreset"
# The state's magic ("VC2!") damaged inside an intact file.
offset=$(grep -obUa 'VC2!' "$good" | head -1 | cut -d: -f1)
{ head -c "$offset" "$good"; printf 'X'; tail -c +$((offset + 2)) "$good"; } > "$work/state.vstpreset"
refuses "a damaged state" "damaged" "$work/state.vstpreset"
printf '[Quick Stop]\nSpeed = 1/16\n' > "$work/text.vstpreset"
refuses "a text file" "not a VST3 preset" "$work/text.vstpreset"
refuses "a missing file" "cannot be read" "$work/none.vstpreset"
# Read no further than a preset's limit, whatever size the file gives: a
# device gives none (and /dev/zero never ends), a pipe would keep the reader
# waiting for ever; neither is opened, nor is a folder.
mkfifo "$work/pipe.vstpreset"
mkdir "$work/folder.vstpreset"
truncate -s $((64 * 1024 * 1024 + 1)) "$work/long.vstpreset"
refuses "a pipe" "not a regular file" "$work/pipe.vstpreset"
refuses "/dev/zero" "not a regular file" /dev/zero
refuses "/dev/null" "not a regular file" /dev/null
refuses "a folder" "a folder, not a file" "$work/folder.vstpreset"
refuses "a file one byte over 64 MB" "larger than 64 MB" "$work/long.vstpreset"
# Offsets and sizes that overflow a signed 64-bit sum (these once crashed the
# renderer): a header whose chunk list is near 2^63, padded to 112 bytes, and
# 76-byte files (header and a list of one "Comp" chunk) whose chunk starts near
# 2^63 or is 2^63 - 1 bytes long.
header() { printf 'VST3\x01\x00\x00\x00'; dd if="$good" bs=1 skip=8 count=32 2>/dev/null; printf "$1"; }
list() { printf 'List\x01\x00\x00\x00Comp'; printf "$1$2"; }
{ header '\xfc\xff\xff\xff\xff\xff\xff\x7f'; head -c 64 /dev/zero; } > "$work/list-2-63.vstpreset"
{ header '\x30\x00\x00\x00\x00\x00\x00\x00'; list '\xf0\xff\xff\xff\xff\xff\xff\x7f' '\x20\x00\x00\x00\x00\x00\x00\x00'; } > "$work/chunk-2-63.vstpreset"
{ header '\x30\x00\x00\x00\x00\x00\x00\x00'; list '\x30\x00\x00\x00\x00\x00\x00\x00' '\xff\xff\xff\xff\xff\xff\xff\x7f'; } > "$work/huge.vstpreset"
check "the crafted files are 112, 76 and 76 bytes" test "$(stat -c %s "$work/list-2-63.vstpreset" "$work/chunk-2-63.vstpreset" "$work/huge.vstpreset" | tr '\n' ' ')" = "112 76 76 "
refuses "chunk list near 2^63" "damaged" "$work/list-2-63.vstpreset"
refuses "chunk near 2^63" "damaged" "$work/chunk-2-63.vstpreset"
refuses "chunk of 2^63 - 1 bytes" "damaged" "$work/huge.vstpreset"

# --preset-name, in a scratch home: the user's own preset folder is never read.
home="$work/home"
user="$home/.vst3/presets/Kestrune/Whirlcut"
mkdir -p "$user"
cp "$folder/Driven Stop.vstpreset" "$user/My Stop.vstpreset"
"$render" --quiet "$work/loop.wav" "$work/plain.wav"
while IFS='|' read -r name file options; do
    [ -z "$name" ] && continue
    reference=()
    [ "$file" != - ] && reference=(--preset "$file")
    read -ra extra <<<"$options"
    rm -f "$work/named.wav" "$work/file.wav"
    HOME="$home" "$render" --quiet --preset-name "$name" "${extra[@]}" "$work/loop.wav" "$work/named.wav"
    "$render" --quiet "${reference[@]}" "${extra[@]}" "$work/loop.wav" "$work/file.wav"
    label="--preset-name '$name'${options:+ $options}"
    if [ "$file" = - ]; then
        check "$label: renders as no preset" cmp -s "$work/named.wav" "$work/file.wav"
    else
        check "$label: renders as ${file##*/}" cmp -s "$work/named.wav" "$work/file.wav"
        check "$label: changes the sound" bash -c "! cmp -s '$work/plain.wav' '$work/named.wav'"
    fi
done <<TABLE
Quick Stop|$folder/Quick Stop.vstpreset|
bAR-eND bRAKE|$folder/Bar-End Brake.vstpreset|
Spin-Up Riser|$folder/Spin-Up Riser.vstpreset|--set mix=40
init|-|
my stop|$user/My Stop.vstpreset|
TABLE

printf 'not preset' > "$user/Broken.vstpreset" # 10 bytes of garbage
refusesName() { # name, message part
    rm -f "$work/out.wav" "$work/out.png"
    local err code
    err=$(HOME="$home" timeout 60 "$render" --quiet --preset-name "$1" "$work/loop.wav" "$work/out.wav" 2>&1 >/dev/null)
    code=$?
    check "--preset-name '$1': refused with exit 1 (got $code)" test "$code" -eq 1
    check "--preset-name '$1': one line ($err)" test "$(wc -l <<<"$err")" -eq 1
    check "--preset-name '$1': says why and names the presets" \
        bash -c 'grep -q -- "$1" <<<"$2" && grep -q "Init, Quick Stop, .*, Breakdown, My Stop" <<<"$2"' - "$2" "$err"
    check "--preset-name '$1': writes nothing" test ! -e "$work/out.wav" -a ! -e "$work/out.png"
}
refusesName "Slow Stop" "no preset \"Slow Stop\""
refusesName "broken" "Broken.vstpreset is not a VST3 preset"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
