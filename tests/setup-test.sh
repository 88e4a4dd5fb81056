#!/usr/bin/env bash
# The Windows setup program under wine, in a fresh 64-bit prefix: a silent
# install puts every file where a Windows host looks and writes the uninstall
# key; the Windows build's hosted VST3 tests load the installed bundle; a
# factory preset the user changed survives a reinstall; a silent uninstall
# leaves no file and no key but keeps a preset of the user's own and the changed
# factory preset; an earlier version is upgraded in place (a preset it had and
# this one has not goes, one uninstall entry remains).
#   WINDOWS_BUILD_DIR   the Windows build (its hosted tests; default build-windows)
set -u
cd "$(dirname "$0")/.."
version=$(head -n 1 VERSION)
setup="dist/Whirlcut-$version-windows-x64-setup.exe"
zip="dist/Whirlcut-$version-windows-x64.zip"
win=${WINDOWS_BUILD_DIR:-build-windows}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi; }

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
"$wine" wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
c="$WINEPREFIX/drive_c"
bundle="$c/Program Files/Common Files/VST3/Whirlcut.vst3"
presets="$c/ProgramData/VST3 Presets/Kestrune/Whirlcut"
program="$c/Program Files/Kestrune/Whirlcut"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Whirlcut'
names=$(sed -n 's/^\[\(.*\)\]$/\1/p' presets/factory-presets.txt | sort)

mkdir -p "$work/package"
(cd "$work/package" && cmake -E tar xf "$OLDPWD/$zip")
package="$work/package/Whirlcut-$version-windows-x64"

run() { "$wine" "$@" >/dev/null 2>&1; local code=$?; /usr/lib/wine/wineserver -w; return $code; }
value() { "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n {$1 = $2 = ""; sub(/^ +/, ""); print}'; }
nothing_left() {
    test ! -e "$bundle" -a ! -e "$program" -a ! -e "$c/Program Files/Kestrune" \
        && test "$(cd "$presets" && ls | tr '\n' '|')" = "My Own.vstpreset|Quick Stop.vstpreset|" \
        && ! "$wine" reg query "$key" >/dev/null 2>&1
}
users_presets_stay() { cmp -s "$work/own" "$presets/My Own.vstpreset" && cmp -s "$work/changed" "$presets/Quick Stop.vstpreset"; }

echo "== Silent install into a fresh prefix"
check "the setup program exists" test -s "$setup"
check "silent install succeeds" run "$(winpath "$setup")" /S
check "the VST3 module in Common Files\\VST3" cmp -s "$bundle/Contents/x86_64-win/Whirlcut.vst3" "$package/Whirlcut.vst3/Contents/x86_64-win/Whirlcut.vst3"
check "the bundle holds what the package holds" test "$(cd "$bundle" && find . | sort)" = "$(cd "$package/Whirlcut.vst3" && find . | sort)"
check "the factory presets in ProgramData\\VST3 Presets\\Kestrune\\Whirlcut" test "$(cd "$presets" && ls | sed 's/\.vstpreset$//' | sort)" = "$names"
check "presets as packaged" diff -r "$presets" "$package/presets"
check "licence and notices beside the uninstaller" test -s "$program/LICENSE.txt" -a -s "$program/THIRD-PARTY-NOTICES.txt" -a -s "$program/Uninstall.exe"
check "uninstall key: name" test "$(value DisplayName)" = "Whirlcut $version (VST3)"
check "uninstall key: version" test "$(value DisplayVersion)" = "$version"
check "uninstall key: publisher" test "$(value Publisher)" = "Kestrune"
check "uninstall key: size" bash -c "[ \$(( $(value EstimatedSize) )) -gt 1000 ]"
check "uninstall key: quiet uninstall" grep -q 'Uninstall.exe" /S' <<<"$(value QuietUninstallString)"

echo "== Hosted VST3 tests on the installed bundle"
if [ -f "$win/tests/WhirlcutHostedTests.exe" ]; then
    WHIRLCUT_VST3_BUNDLE='C:\Program Files\Common Files\VST3\Whirlcut.vst3' "$wine" "$win/tests/WhirlcutHostedTests.exe" --gtest_brief=1 > "$work/hosted.txt" 2>&1
    check "hosted tests pass on the installed copy" test $? -eq 0
    tail -3 "$work/hosted.txt"
else
    check "the Windows build's hosted tests exist ($win/tests/WhirlcutHostedTests.exe)" false
fi

echo "== The user's presets: one of their own, a factory preset changed"
cp "$presets/Quick Stop.vstpreset" "$presets/My Own.vstpreset"
printf 'saved again by the user' >>"$presets/Quick Stop.vstpreset"
cp "$presets/My Own.vstpreset" "$work/own"
cp "$presets/Quick Stop.vstpreset" "$work/changed"
check "reinstall succeeds" run "$(winpath "$setup")" /S
check "reinstall keeps the user's presets" users_presets_stay
check "reinstall: the other presets as packaged" bash -c "cd '$package/presets' && for f in *.vstpreset; do [ \"\$f\" = 'Quick Stop.vstpreset' ] || cmp -s \"\$f\" '$presets/'\"\$f\" || exit 1; done"

echo "== Silent uninstall"
check "silent uninstall succeeds" run 'C:\Program Files\Kestrune\Whirlcut\Uninstall.exe' /S
check "no file and no key left but the user's presets" nothing_left
check "the user's presets stay" users_presets_stay

echo "== Upgrade from an earlier version"
old="$work/old/Whirlcut-1.0.0-windows-x64"
mkdir -p "$work/old"
cp -R "$package" "$old"
cp "$old/presets/Quick Stop.vstpreset" "$old/presets/Retired.vstpreset"
bash packaging/windows/make-setup.sh 1.0.0 "$old" "$work/old-setup.exe" >/dev/null
check "the earlier version installs" run "$(winpath "$work/old-setup.exe")" /S
check "its extra preset is there" test -f "$presets/Retired.vstpreset"
check "this version installs over it" run "$(winpath "$setup")" /S
check "the earlier version's preset is gone" test ! -e "$presets/Retired.vstpreset"
check "this version's presets are there" test "$(cd "$presets" && ls | grep -v '^My Own' | sed 's/\.vstpreset$//' | sort)" = "$names"
check "one uninstall entry, of this version" test "$(value DisplayVersion)" = "$version"
check "the user's presets still stay" users_presets_stay
check "silent uninstall succeeds" run 'C:\Program Files\Kestrune\Whirlcut\Uninstall.exe' /S
check "no file and no key left but the user's presets" nothing_left
check "the user's presets still stay" users_presets_stay

echo "$passed passed, $failed failed"
test "$failed" -eq 0
