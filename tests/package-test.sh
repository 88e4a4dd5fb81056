#!/usr/bin/env bash
# Checks the packages that scripts/package.sh made: unpacks the release
# archives and checks their layout (the bundles where hosts look for their
# parts, stripped binaries for the right platform, the presets, the install
# note, the licences); checks the Debian package's contents and runs lintian
# on it, then installs it as apt does, loads the installed VST3 and LV2
# plug-ins and presets from the system folders through the project's hosting
# code, removes it and looks for anything left behind (as root, or with
# sudo without a password; otherwise that part is skipped and says so).
# The Windows setup program is run under wine by tests/setup-test.sh.
#   LINUX_BUILD_DIR   the build folder with the test programs (default: build)
#   WINDOWS=0         no Windows packages to check
set -u
cd "$(dirname "$0")/.."
version=$(head -n 1 VERSION)
build=${LINUX_BUILD_DIR:-build}
presets=$(sed -n 's/^\[\(.*\)\]$/\1/p' presets/factory-presets.txt | sort)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi; }

linux="dist/Whirlcut-$version-linux-x86_64.tar.gz"
windows="dist/Whirlcut-$version-windows-x64.zip"
check "the Linux archive exists" test -s "$linux"
mkdir -p "$work/linux" "$work/windows"
tar -xzf "$linux" -C "$work/linux"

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
check "Linux licence" cmp -s "$root/LICENSE" LICENSE
check "Linux third-party notices" cmp -s "$root/THIRD-PARTY-NOTICES" THIRD-PARTY-NOTICES
check "Linux VST3 presets" test "$(cd "$root/presets" && ls | sed 's/\.vstpreset$//' | sort)" = "$presets"
check "LV2 presets in the bundle" grep -q "factory-presets.ttl" "$root/Whirlcut.lv2/manifest.ttl"
check "Linux archive holds nothing else" test "$(cd "$root" && find . -maxdepth 1 | sort | tr '\n' ' ')" = ". ./LICENSE ./README.txt ./THIRD-PARTY-NOTICES ./Whirlcut.lv2 ./Whirlcut.vst3 ./licenses ./presets "

if [ "${WINDOWS:-1}" != 0 ]; then
check "the Windows archive exists" test -s "$windows"
(cd "$work/windows" && cmake -E tar xf "$OLDPWD/$windows")

root="$work/windows/Whirlcut-$version-windows-x64"
dll="$root/Whirlcut.vst3/Contents/x86_64-win/Whirlcut.vst3"
check "one top folder in the Windows archive" test "$(ls "$work/windows")" = "Whirlcut-$version-windows-x64"
check "Windows VST3 module" bash -c "file '$dll' | grep -q 'PE32+ executable (DLL).*x86-64'"
check "Windows VST3 module stripped" bash -c "! x86_64-w64-mingw32-objdump -h '$dll' | grep -q '\\.debug'"
check "Windows VST3 exports" test "$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF {print $NF}' | sort | tr '\n' ' ')" = "ExitDll GetPluginFactory InitDll "
check "Windows VST3 needs no MinGW runtime" bash -c "! x86_64-w64-mingw32-objdump -p '$dll' | grep -i 'DLL Name' | grep -q -i -E 'libstdc|libgcc|libwinpthread'"
check "Windows install note" grep -q 'C:\\Program Files\\Common Files\\VST3' "$root/README.txt"
check "Windows typeface licence" grep -q "SIL OPEN FONT LICENSE" "$root/licenses/DM-Sans-OFL.txt"
check "Windows licence" grep -q "GNU GENERAL PUBLIC LICENSE" "$root/LICENSE.txt"
check "Windows third-party notices" grep -q "libjpeg-turbo" "$root/THIRD-PARTY-NOTICES.txt"
check "Windows VST3 presets" test "$(cd "$root/presets" && ls | sed 's/\.vstpreset$//' | sort)" = "$presets"
check "the Windows setup program exists" bash -c "file 'dist/Whirlcut-$version-windows-x64-setup.exe' | grep -q 'PE32+ executable (GUI) x86-64'"
fi

# The Debian package: what it holds, what lintian says.
deb="dist/whirlcut_${version}_amd64.deb"
check "the Debian package exists" test -s "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
check "package name, version, architecture" test "$(field Package) $(field Version) $(field Architecture)" = "whirlcut $version amd64"
check "dependencies from the modules' libraries" bash -c "grep -q 'libc6 (>=' <<<'$(field Depends)' && grep -q 'libstdc++6' <<<'$(field Depends)'"
contents=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
has() { grep -q -x -F "$1" <<<"$contents"; }
check "VST3 module in /usr/lib/vst3" has "./usr/lib/vst3/Whirlcut.vst3/Contents/x86_64-linux/Whirlcut.so"
for f in libWhirlcut.so manifest.ttl dsp.ttl ui.ttl factory-presets.ttl; do
    check "LV2 $f in /usr/lib/lv2" has "./usr/lib/lv2/Whirlcut.lv2/$f"
done
while read -r p; do
    check "preset $p in /usr/share/vst3/presets" has "./usr/share/vst3/presets/Kestrune/Whirlcut/$p.vstpreset"
done <<<"$presets"
check "machine-readable copyright" bash -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/share/doc/whirlcut/copyright | head -1 | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'"
check "licence and third-party notices in the package" bash -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/share/doc/whirlcut/LICENSE | cmp -s - LICENSE && dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/share/doc/whirlcut/THIRD-PARTY-NOTICES | cmp -s - THIRD-PARTY-NOTICES"
check "files owned by root" test -z "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
if command -v lintian >/dev/null; then
    lintian_out=$(lintian --allow-root --fail-on error,warning "$deb" 2>&1)
    check "lintian: no error or warning" test $? -eq 0
    [ -z "$lintian_out" ] || echo "$lintian_out"
else
    echo "SKIPPED: lintian is not installed"
fi

lv2info_lists_presets() { # LV2_PATH
    local info p
    info=$(LV2_PATH=$1 lv2info https://kestrune.com/plugins/whirlcut) || return 1
    while read -r p; do grep -q -x -F "$(printf '\t         %s' "$p")" <<<"$info" || return 1; done <<<"$presets"
}
check "lv2info lists the built LV2 presets" lv2info_lists_presets "$(realpath "$build/Whirlcut_artefacts/Release/LV2")"

# Installed as apt installs it, loaded from the system folders, removed.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"
if dpkg-query -W -f='${Status}' whirlcut 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIPPED: whirlcut is installed on this machine; the install test would remove it"
elif [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; then
    echo "SKIPPED: the install test needs root (or sudo without a password)"
else
    check "apt installs the package" $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
    installed=$(dpkg -L whirlcut 2>/dev/null)
    check "dpkg lists its files" grep -q "^/usr/lib/vst3/Whirlcut.vst3/Contents/x86_64-linux/Whirlcut.so$" <<<"$installed"
    check "hosted VST3 tests on the installed bundle" env WHIRLCUT_VST3_BUNDLE=/usr/lib/vst3/Whirlcut.vst3 \
        "$build/tests/WhirlcutHostedTests" --gtest_brief=1
    check "the installed presets through JUCE's VST3 hosting and lilv" env WHIRLCUT_VST3_BUNDLE=/usr/lib/vst3/Whirlcut.vst3 \
        WHIRLCUT_PRESETS_VST3=/usr/share/vst3/presets/Kestrune/Whirlcut LV2_PATH=/usr/lib/lv2 "$build/tests/WhirlcutPresetTests" --gtest_brief=1
    check "a lilv host plays the installed LV2 plug-in" env LV2_PATH=/usr/lib/lv2 "$build/tests/WhirlcutLV2HostTests" --gtest_brief=1
    check "lv2info lists the installed LV2 presets" lv2info_lists_presets /usr/lib/lv2
    check "apt removes the package" $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq whirlcut >/dev/null
    left=$(while read -r f; do case $f in /usr/lib/vst3/* | /usr/lib/lv2/* | /usr/share/vst3/presets/* | /usr/share/doc/whirlcut*) [ -e "$f" ] && echo "$f" ;; esac; done <<<"$installed")
    check "nothing left behind ($left)" test -z "$left"
    check "no bundle, preset folder or documentation left" test ! -e /usr/lib/vst3/Whirlcut.vst3 -a ! -e /usr/lib/lv2/Whirlcut.lv2 -a ! -e /usr/share/vst3/presets/Kestrune -a ! -e /usr/share/doc/whirlcut
    check "dpkg no longer knows it" bash -c "! dpkg-query -W -f='\${Status}' whirlcut 2>/dev/null | grep -q installed"
fi

echo "$passed passed, $failed failed"
test "$failed" -eq 0
