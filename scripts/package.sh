#!/usr/bin/env bash
# Release packages from the Release builds (made here if missing):
#   dist/whirlcut_<version>_amd64.deb               Debian package: /usr/lib/vst3,
#                                                   /usr/lib/lv2, the presets in
#                                                   /usr/share/vst3/presets
#   dist/Whirlcut-<version>-windows-x64-setup.exe   Windows setup program (NSIS)
#   dist/Whirlcut-<version>-linux-x86_64.tar.gz     VST3 and LV2 bundles, presets
#   dist/Whirlcut-<version>-windows-x64.zip         VST3 bundle, presets
# Every package holds the licence (GPL-3.0) and the third-party notices.
#   WINDOWS=0            leaves out the Windows packages (and the Windows build)
#   LINUX_BUILD_DIR, WINDOWS_BUILD_DIR   the builds (default: build, build-windows)
#   WHIRLCUT_PREBUILT=1  takes the builds as they are (the package tests of a
#                        built tree set it); otherwise they are brought up to date
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(head -n 1 VERSION)
linux=${LINUX_BUILD_DIR:-build}
win=${WINDOWS_BUILD_DIR:-build-windows}
windows=${WINDOWS:-1}

groups=(packages)
[ "$windows" = 0 ] || groups+=(windows)
bash scripts/setup.sh "${groups[@]}"
if [ -z "${WHIRLCUT_PREBUILT:-}" ]; then
    [ -f "$linux/build.ninja" ] || cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$linux" --target Whirlcut_VST3 Whirlcut_LV2 WhirlcutFactoryPresets
    [ "$windows" = 0 ] || WINDOWS_BUILD_DIR="$win" bash scripts/build-windows.sh >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p dist

vst3="$linux/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3"
lv2="$linux/Whirlcut_artefacts/Release/LV2/Whirlcut.lv2"
presets="$linux/presets/VST3"
test "$(find "$presets" -name '*.vstpreset' | wc -l)" -gt 0
test -f "$lv2/factory-presets.ttl"

readme() { # platform, install note
    cat <<TEXT
Whirlcut $version ($1)
A tempo-synced turntable effect by Kestrune. While the host's transport plays,
every cycle of the Refresh note value it captures a slice of the input and plays
it back like a record that brakes and then spins up again from the start of the
slice, gated by Slice and mixed with the dry signal, between input and output
gain stages with soft clipping. Stereo or mono, ten automatable parameters, a
fixed 800 x 500 window, fourteen factory presets.

Installing
$2

Whirlcut is free software under the GNU General Public License version 3
(LICENSE). THIRD-PARTY-NOTICES lists the parts it contains and their licences;
the value labels use DM Sans (SIL Open Font License 1.1, licenses/DM-Sans-OFL.txt).
TEXT
}

# Debian package.
deb="$work/deb"
doc="$deb/usr/share/doc/whirlcut"
mkdir -p "$deb/DEBIAN" "$deb/usr/lib/vst3" "$deb/usr/lib/lv2" "$deb/usr/share/vst3/presets/Kestrune/Whirlcut" "$doc"
cp -R "$vst3" "$deb/usr/lib/vst3/"
cp -R "$lv2" "$deb/usr/lib/lv2/"
cp "$presets"/*.vstpreset "$deb/usr/share/vst3/presets/Kestrune/Whirlcut/"
modules=("$deb/usr/lib/vst3/Whirlcut.vst3/Contents/x86_64-linux/Whirlcut.so" "$deb/usr/lib/lv2/Whirlcut.lv2/libWhirlcut.so")
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${modules[@]}"
cp packaging/debian/copyright "$doc/copyright"
# The licence ships in every package: here beside the copyright file too (the
# same text as /usr/share/common-licenses/GPL-3; lintian notes it as information).
cp LICENSE THIRD-PARTY-NOTICES "$doc/"
# A native package's changelog, dated by the last commit.
date=$(date -R -u -d "@$(git log -1 --format=%ct 2>/dev/null || date +%s)")
printf 'whirlcut (%s) unstable; urgency=medium\n\n  * Whirlcut %s.\n\n -- Kestrune <support@kestrune.com>  %s\n' \
    "$version" "$version" "$date" | gzip -9n > "$doc/changelog.gz"
find "$deb" -type d -exec chmod 0755 {} +
find "$deb" -type f -exec chmod 0644 {} +
# The libraries the modules link, as dpkg-shlibdeps finds them.
mkdir -p "$work/shlibs/debian"
printf 'Source: whirlcut\n\nPackage: whirlcut\nArchitecture: amd64\n' > "$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "${modules[@]/#/-e}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
test -n "$depends"
sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$(du -sk "$deb/usr" | cut -f1)/" -e "s/@DEPENDS@/$depends/" \
    packaging/debian/control.in > "$deb/DEBIAN/control"
(cd "$deb" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$deb/DEBIAN/md5sums"
chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$deb" "dist/whirlcut_${version}_amd64.deb" >/dev/null

# Linux: VST3 and LV2 (with its presets), the VST3 presets.
root="$work/Whirlcut-$version-linux-x86_64"
mkdir -p "$root/licenses" "$root/presets"
cp -R "$vst3" "$lv2" "$root/"
cp "$presets"/*.vstpreset "$root/presets/"
strip --strip-unneeded "$root/Whirlcut.vst3/Contents/x86_64-linux/Whirlcut.so" "$root/Whirlcut.lv2/libWhirlcut.so"
cp LICENSE THIRD-PARTY-NOTICES "$root/"
cp third_party/dm-sans/OFL.txt "$root/licenses/DM-Sans-OFL.txt"
readme "Linux x86-64, VST3 and LV2" "Copy Whirlcut.vst3 into ~/.vst3 (or /usr/lib/vst3 for every user) and
Whirlcut.lv2 into ~/.lv2 (or /usr/lib/lv2), and the files of presets/ into
~/.vst3/presets/Kestrune/Whirlcut, then let your host rescan its plug-ins. The
LV2 bundle carries the same presets. To uninstall, delete what you copied." > "$root/README.txt"
tar -czf "dist/Whirlcut-$version-linux-x86_64.tar.gz" -C "$work" "$(basename "$root")"

[ "$windows" != 0 ] || { ls -l dist/*"$version"*; exit 0; }

# Windows: VST3 and presets.
root="$work/Whirlcut-$version-windows-x64"
mkdir -p "$root/licenses" "$root/presets"
cp -R "$win/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3" "$root/"
x86_64-w64-mingw32-strip "$root/Whirlcut.vst3/Contents/x86_64-win/Whirlcut.vst3"
cp "$presets"/*.vstpreset "$root/presets/"
cp third_party/dm-sans/OFL.txt "$root/licenses/DM-Sans-OFL.txt"
for f in LICENSE THIRD-PARTY-NOTICES; do sed 's/$/\r/' "$f" > "$root/$f.txt"; done
readme "Windows x64, VST3" "Run Whirlcut-$version-windows-x64-setup.exe, or copy the folder Whirlcut.vst3 into
C:\\Program Files\\Common Files\\VST3 and the files of presets\\ into
C:\\ProgramData\\VST3 Presets\\Kestrune\\Whirlcut, then let your host rescan its
plug-ins. 64-bit hosts only." | sed 's/$/\r/' > "$root/README.txt"
rm -f "dist/Whirlcut-$version-windows-x64.zip"
(cd "$work" && cmake -E tar cf "$OLDPWD/dist/Whirlcut-$version-windows-x64.zip" --format=zip "$(basename "$root")")

# Windows setup program, from the same files.
bash packaging/windows/make-setup.sh "$version" "$root" "dist/Whirlcut-$version-windows-x64-setup.exe"

ls -l dist/*"$version"*
