#!/usr/bin/env bash
# Builds the Windows setup program with NSIS from an unpacked Windows package
# folder (Whirlcut.vst3, presets/, LICENSE.txt, THIRD-PARTY-NOTICES.txt,
# README.txt): the lists of files to install and to remove are made from it.
#   make-setup.sh VERSION PACKAGE-FOLDER OUTPUT.exe
set -euo pipefail
version=$1
source=$(realpath "$2")
out=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT

win() { tr / '\\' <<<"$1"; }
# Each file of the bundle and each preset: where it goes, and its removal (a
# preset's only while it is as installed); then the folders, deepest first,
# removed only when empty.
{
    (cd "$source" && find Whirlcut.vst3 -type f | sort) | while read -r f; do
        printf 'SetOutPath "$COMMONFILES64\\VST3\\%s"\nFile "%s"\n' "$(win "$(dirname "$f")")" "$source/$f"
    done
    printf 'SetOutPath "${PRESETS}"\n'
    (cd "$source/presets" && ls *.vstpreset) | while read -r f; do printf '!insertmacro FACTORY_PRESET "%s" "%s"\n' "$f" "$source/presets/$f"; done
} > "$lists/install.nsh"
{
    (cd "$source" && find Whirlcut.vst3 -type f | sort) | while read -r f; do printf 'Delete "$COMMONFILES64\\VST3\\%s"\n' "$(win "$f")"; done
    (cd "$source" && find Whirlcut.vst3 -type d | sort -r) | while read -r d; do printf 'RMDir "$COMMONFILES64\\VST3\\%s"\n' "$(win "$d")"; done
    (cd "$source/presets" && ls *.vstpreset) | while read -r f; do printf '!insertmacro FACTORY_PRESET_REMOVAL "%s" "%s"\n' "$f" "$source/presets/$f"; done
    printf 'RMDir "${PRESETS}"\nRMDir "$APPDATA\\VST3 Presets\\Kestrune"\nRMDir "$APPDATA\\VST3 Presets"\n'
} > "$lists/uninstall.nsh"

size=$(du -sk "$source" | cut -f1)
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSOURCE="$source" -DSIZE_KB="$size" \
    -DFILES="$lists" -DOUTFILE="$out" "$here/whirlcut.nsi"
