#!/usr/bin/env bash
# whirlcut-presets in a folder that also holds files it did not write: it
# replaces or removes only files still as it wrote them (by name and SHA-256,
# from the list it keeps there), and a file of its own name that it did not
# write stops it with exit 1 before anything is written. Inputs that are not
# files (a pipe, a device, a folder) or are over their limit stop it the same
# way, without waiting on a pipe.
#   preset-tool-test.sh PRESETS BUNDLE SOURCE
set -u
tool=$1
bundle=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi; }
out="$work/vst3"
run() { "$tool" "$bundle" "$source" "$out" "$work/lv2/presets.ttl" >"$work/stdout" 2>"$work/stderr"; }
count=$(grep -c '^\[' "$source")

mkdir -p "$out"
printf 'mine' >"$out/My Own Sound.vstpreset"
check "writes into a folder with a user's preset" run
check "the user's preset stays" test "$(cat "$out/My Own Sound.vstpreset")" = mine
check "every preset and its list" test "$(grep -c '\.vstpreset$' "$out/factory-presets.sha256")" -eq "$count"
check "the list is the files' SHA-256" bash -c "cd '$out' && sha256sum -c --quiet factory-presets.sha256"

# Two files the list says it wrote for presets no longer defined: one still
# as written (it goes), one changed since (it stays).
printf 'retired' >"$out/Retired.vstpreset"
printf 'was retired, then edited' >"$out/Edited.vstpreset"
{ sha256sum "$out/Retired.vstpreset" | sed "s|$out/||"; printf 'retired' | sha256sum | sed 's|-$|Edited.vstpreset|'; } >>"$out/factory-presets.sha256"
check "writes again" run
check "a retired file still as written goes" test ! -e "$out/Retired.vstpreset"
check "a retired file changed since stays" test -f "$out/Edited.vstpreset"
check "the user's preset still stays" test "$(cat "$out/My Own Sound.vstpreset")" = mine

# A user's file under a preset's name.
first=$(sed -n 's/^\[\(.*\)\]$/\1/p' "$source" | head -1)
printf 'mine too' >"$out/$first.vstpreset"
rm -rf "$work/lv2"
before=$(cd "$out" && sha256sum * | sort)
run
check "a file in the way: exit 1 (got $?)" test $? -eq 1
check "says which file" grep -qF "$first.vstpreset is not a file this tool wrote" "$work/stderr"
check "writes nothing" test "$(cd "$out" && sha256sum * | sort)" = "$before" -a ! -e "$work/lv2"

mkfifo "$work/pipe"
mkdir "$work/folder"
truncate -s $((1024 * 1024 + 1)) "$work/long.txt"
while IFS='|' read -r name message in_folder args; do
    eval "set -- $args"
    rm -rf "$work/lv2" "$work/in"
    mkdir "$work/in"
    case $in_folder in
        preset) mkfifo "$work/in/$first.vstpreset" ;;
        list) mkfifo "$work/in/factory-presets.sha256" ;;
    esac
    before=$(ls -l "$work/in")
    timeout 60 "$tool" "$@" "$work/in" "$work/lv2/presets.ttl" >"$work/stdout" 2>"$work/stderr"
    code=$?
    check "$name: exit 1 (got $code)" test "$code" -eq 1
    check "$name: says why ($(head -c 200 "$work/stderr"))" grep -qF "$message" "$work/stderr"
    check "$name: writes nothing" test "$(ls -l "$work/in")" = "$before" -a ! -e "$work/lv2"
done <<'CASES'
a pipe as the bundle|not a regular file or a folder|-|"$work/pipe" "$source"
a pipe as the source|not a regular file|-|"$bundle" "$work/pipe"
/dev/zero as the source|not a regular file|-|"$bundle" /dev/zero
a folder as the source|a folder, not a file|-|"$bundle" "$work/folder"
a source over 1 MB|larger than 1 MB|-|"$bundle" "$work/long.txt"
a pipe in a preset's place|is not a file this tool wrote|preset|"$bundle" "$source"
a pipe in the list's place|factory-presets.sha256: not a regular file|list|"$bundle" "$source"
CASES

echo "$passed passed, $failed failed"
test "$failed" -eq 0
