#!/usr/bin/env bash
# Unpacks the release archives that scripts/package.sh made and checks their
# layout: the bundles where hosts look for their parts, stripped binaries for
# the right platform, the install note and the typeface's licence.
set -u
cd "$(dirname "$0")/.."
version=$(head -n 1 VERSION)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi; }

linux="dist/Whirlcut-$version-linux-x86_64.tar.gz"
windows="dist/Whirlcut-$version-windows-x64.zip"
check "the Linux archive exists" test -s "$linux"
check "the Windows archive exists" test -s "$windows"

mkdir -p "$work/linux" "$work/windows"
tar -xzf "$linux" -C "$work/linux"
(cd "$work/windows" && cmake -E tar xf "$OLDPWD/$windows")

root="$work/linux/Whirlcut-$version-linux-x86_64"
so="$root/Whirlcut.vst3/Contents/x86_64-linux/Whirlcut.so"
check "one top folder in the Linux archive" test "$(ls "$work/linux")" = "Whirlcut-$version-linux-x86_64"
check "Linux VST3 module" bash -c "file '$so' | grep -q 'ELF 64-bit LSB shared object, x86-64'"
check "Linux VST3 module stripped" bash -c "file '$so' | grep -q ', stripped'"
check "LV2 binary" bash -c "file '$root/Whirlcut.lv2/libWhirlcut.so' | grep -q 'ELF 64-bit.*stripped'"
for ttl in manifest.ttl dsp.ttl ui.ttl; do
    check "LV2 $ttl" test -s "$root/Whirlcut.lv2/$ttl"
done
check "Linux install note" grep -q "~/.vst3" "$root/README.txt"
check "Linux typeface licence" grep -q "SIL OPEN FONT LICENSE" "$root/licenses/DM-Sans-OFL.txt"
check "Linux archive holds nothing else" test "$(cd "$root" && find . -maxdepth 1 | sort | tr '\n' ' ')" = ". ./README.txt ./Whirlcut.lv2 ./Whirlcut.vst3 ./licenses "

root="$work/windows/Whirlcut-$version-windows-x64"
dll="$root/Whirlcut.vst3/Contents/x86_64-win/Whirlcut.vst3"
check "one top folder in the Windows archive" test "$(ls "$work/windows")" = "Whirlcut-$version-windows-x64"
check "Windows VST3 module" bash -c "file '$dll' | grep -q 'PE32+ executable (DLL).*x86-64'"
check "Windows VST3 module stripped" bash -c "! x86_64-w64-mingw32-objdump -h '$dll' | grep -q '\\.debug'"
check "Windows VST3 exports" test "$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF {print $NF}' | sort | tr '\n' ' ')" = "ExitDll GetPluginFactory InitDll "
check "Windows VST3 needs no MinGW runtime" bash -c "! x86_64-w64-mingw32-objdump -p '$dll' | grep -i 'DLL Name' | grep -q -i -E 'libstdc|libgcc|libwinpthread'"
check "Windows install note" grep -q 'C:\\Program Files\\Common Files\\VST3' "$root/README.txt"
check "Windows typeface licence" grep -q "SIL OPEN FONT LICENSE" "$root/licenses/DM-Sans-OFL.txt"

echo "$passed passed, $failed failed"
test "$failed" -eq 0
