#!/usr/bin/env bash
# scripts/install.sh and a user's presets, in a HOME of its own: the user's own
# preset (a copy of a factory preset under another name) and a factory preset
# the user re-saved stay through install, reinstall, an install of a next
# version (one preset changed, one retired) and uninstall, and the script names
# them; every factory preset still as installed is replaced or removed. Also:
# the build's list of its presets is their SHA-256, and every one of them is in
# presets/released.sha256.
#   install-test.sh BUILD_DIR
set -u
cd "$(dirname "$0")/.."
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi; }

# A build of our own whose presets the test can change: the real bundles, a copy of the presets.
fake="$work/build"
mkdir -p "$fake/presets"
ln -s "$build/Whirlcut_artefacts" "$fake/Whirlcut_artefacts"
cp -R "$build/presets/VST3" "$fake/presets/VST3"
built="$fake/presets/VST3"
export HOME="$work/home" BUILD_DIR="$fake" WHIRLCUT_PREBUILT=1
mkdir -p "$HOME"
presets="$HOME/.vst3/presets/Kestrune/Whirlcut"
install() { bash scripts/install.sh "$@" >"$work/out" 2>&1; }
same_as_built() { # names...
    local name; for name in "$@"; do cmp -s "$built/$name.vstpreset" "$presets/$name.vstpreset" || return 1; done
}
factory=$(cd "$built" && ls *.vstpreset | sed 's/\.vstpreset$//')
mapfile -t names <<<"$factory"

check "the build's list is the presets' SHA-256" bash -c "cd '$built' && sha256sum -c --quiet factory-presets.sha256"
check "the build's list names every preset" test "$(cut -c67- "$built/factory-presets.sha256" | sort)" = "$(cd "$built" && ls *.vstpreset | sort)"
check "presets/released.sha256 holds every preset of this build" \
    bash -c "! grep -vxF -f presets/released.sha256 '$built/factory-presets.sha256'"

echo "== Install"
check "install succeeds" install
check "the bundles are installed" test -d "$HOME/.vst3/Whirlcut.vst3" -a -d "$HOME/.lv2/Whirlcut.lv2"
check "every factory preset is installed as built" same_as_built "${names[@]}"

echo "== The user's presets"
cp "$built/Quick Stop.vstpreset" "$presets/My Own Sound.vstpreset"
cp "$built/Dotted Drag.vstpreset" "$presets/Breakdown.vstpreset" # re-saved with other settings
cp "$presets/My Own Sound.vstpreset" "$work/own"
cp "$presets/Breakdown.vstpreset" "$work/changed"
users_presets_stay() { cmp -s "$work/own" "$presets/My Own Sound.vstpreset" && cmp -s "$work/changed" "$presets/Breakdown.vstpreset"; }
names_them() { grep -qF "My Own Sound.vstpreset" "$work/out" && grep -qF "Breakdown.vstpreset" "$work/out"; }
others=()
for n in "${names[@]}"; do [ "$n" = Breakdown ] || others+=("$n"); done

check "reinstall succeeds" install
check "reinstall: the user's presets stay" users_presets_stay
check "reinstall: says it left them alone" names_them
check "reinstall: the other factory presets as built" same_as_built "${others[@]}"

echo "== A next version: Quick Stop changed, Spin-Up Riser retired"
cp "$built/Driven Stop.vstpreset" "$built/Quick Stop.vstpreset"
rm "$built/Spin-Up Riser.vstpreset"
(cd "$built" && sha256sum *.vstpreset >factory-presets.sha256)
check "its install succeeds" install
check "the changed factory preset is replaced" same_as_built "Quick Stop"
check "the retired factory preset is removed" test ! -e "$presets/Spin-Up Riser.vstpreset"
check "the user's presets stay" users_presets_stay
check "says it left them alone" names_them

echo "== Uninstall"
check "uninstall succeeds" install --uninstall
check "the bundles are gone" test ! -e "$HOME/.vst3/Whirlcut.vst3" -a ! -e "$HOME/.lv2/Whirlcut.lv2"
check "only the user's presets are left" test "$(cd "$presets" && ls | tr '\n' '|')" = "Breakdown.vstpreset|My Own Sound.vstpreset|"
check "the user's presets are as they were" users_presets_stay
check "says it left them alone" names_them

echo "$passed passed, $failed failed"
test "$failed" -eq 0
