#!/usr/bin/env bash
# Every tool's answer to --help and to arguments it cannot take: --help prints
# the usage and exits 0; an unknown option, a missing or extra argument or a
# number that is not one exits 2 with a message; an input that is not a file
# (a pipe, which would keep a reader waiting for ever, a device, a folder)
# exits 1 with a message, within the time limit. Nothing may be written: each
# case runs in an empty folder that must stay empty.
#   arguments-test.sh RENDER DEMO CAPTURE SCREENSHOT SHOW SKINS PRESETS
set -u
declare -A tool=([render]=$1 [demo]=$2 [capture]=$3 [screenshot]=$4 [show]=$5 [skins]=$6 [presets]=$7)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs outside the cases' folder: a pipe, a folder of skins whose picture is
# a pipe, and a pipe in the place of a VST3 bundle.
inputs=$work/inputs
mkdir -p "$inputs/skins"
mkfifo "$inputs/pipe" "$inputs/pipe.vst3" "$inputs/skins/skin-on.png"
passed=0
failed=0

check() { # name, condition...
    local name=$1; shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

case_() { # tool, expected exit code, arguments...
    local name=$1 expected=$2; shift 2
    local label="$name $*"
    rm -rf "$work/cwd" && mkdir "$work/cwd"
    (cd "$work/cwd" && timeout 60 "${tool[$name]}" "$@" >"$work/out" 2>"$work/err" </dev/null)
    local code=$?
    check "$label: exit $expected (got $code)" test "$code" -eq "$expected"
    check "$label: writes nothing ($(ls -A "$work/cwd" | head -3 | tr '\n' ' '))" test -z "$(ls -A "$work/cwd")"
    if [ "$expected" -eq 0 ]; then
        check "$label: usage on standard output" grep -q "Usage" "$work/out"
    elif [ "$expected" -eq 1 ]; then
        check "$label: says what the input is ($(head -c 200 "$work/err"))" \
            bash -c "grep -q '${name}' '$work/err' && grep -qE 'not a regular file|a folder, not a file' '$work/err'"
    else
        check "$label: a message and the usage" bash -c "grep -q '${name}' '$work/err' && grep -q 'Usage' '$work/err'"
    fi
}

while read -r name code args; do
    [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
    eval "set -- $args"
    case_ "$name" "$code" "$@"
done <<'TABLE'
# tool      exit  arguments
demo        0     --help
demo        0     out.wav -h
demo        2
demo        2     --tone
demo        2     --tone 440 2
demo        2     --tone abc 2 out.wav
demo        2     --tone 440 0 out.wav
demo        2     --tone 440 601 out.wav
demo        2     --sweep 100 200 out.wav
demo        2     --bogus out.wav
demo        2     -x
demo        2     out.wav extra.wav
render      0     --help
render      0     --bpm 90 --help in.wav out.wav
render      2
render      2     in.wav
render      2     --bogus in.wav out.wav
render      2     -x in.wav out.wav
render      2     --bpm
render      2     --bpm lots in.wav out.wav
render      2     --analysis --quiet in.wav out.wav
render      2     --block 0 in.wav out.wav
render      2     --bpm 120:0 in.wav out.wav
render      2     --signature 5/6 in.wav out.wav
render      2     --signature 4/4,3/4@1 in.wav out.wav
render      2     --signature
render      2     --no-transport --start 4 in.wav out.wav
render      2     --preset-name
render      2     --preset-name --quiet in.wav out.wav
render      2     --preset-name "" in.wav out.wav
render      2     --preset-name Init --preset init.vstpreset in.wav out.wav
render      2     in.wav out.wav extra.wav
capture     0     --help
capture     2
capture     2     --grab
capture     2     --grab 0 0 10 out.png
capture     2     --grab 0 0 0 10 out.png
capture     2     --grab 0 0 ten 10 out.png
capture     2     --compare a.png
capture     2     --compare a.png b.png lots
capture     2     --compare a.png b.png 2
capture     2     --drive steps.txt
capture     2     --bogus
capture     2     folder bundle extra
screenshot  0     --help
screenshot  2
screenshot  2     out 0.5
screenshot  2     out big
screenshot  2     --bogus
screenshot  2     out 2 extra
show        0     --help
show        2
show        2     bundle
show        2     bundle soon
show        2     bundle 601
show        2     --bogus 1
skins       0     --help
skins       2
skins       2     --copies
skins       2     a.ttf b.ttf c.ttf
skins       2     --bogus a.ttf b.ttf c.ttf
skins       2     a.ttf --copies c.ttf out
presets     0     --help
presets     0     bundle source.txt vst3 -h
presets     2
presets     2     bundle source.txt vst3
presets     2     bundle source.txt vst3 lv2.ttl extra
presets     2     --bogus bundle source.txt vst3 lv2.ttl
# inputs that are not files (the renderer's and the preset tool's are in their own tests)
capture     1     --compare $inputs/pipe $inputs/pipe 0.5
capture     1     --compare /dev/zero /dev/null 0.5
capture     1     --compare $inputs $inputs 0.5
capture     1     --drive $inputs/pipe pictures
capture     1     --drive /dev/zero pictures
capture     1     pictures $inputs/pipe.vst3
show        1     $inputs/pipe.vst3 0
skins       1     $inputs/pipe $inputs/pipe $inputs/pipe out
skins       1     /dev/zero /dev/zero /dev/null out
skins       1     $inputs $inputs $inputs out
skins       1     --copies $inputs/skins
TABLE

echo "$passed passed, $failed failed"
test "$passed" -gt 0 -a "$failed" -eq 0
