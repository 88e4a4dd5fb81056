#!/usr/bin/env bash
# Fetches the DM Sans typeface (SIL Open Font License 1.1) from the npm package
# @expo-google-fonts/dm-sans 0.4.2 into third_party/dm-sans, checked by hash.
# Quiet when the files are already there and intact.
set -euo pipefail
cd "$(dirname "$0")/.."

package="@expo-google-fonts/dm-sans@0.4.2"
tarball_sha256=f682e0150a070a118b8b113ca64974a6ced7e514d9d8af6ee95619804b48b352
dest=third_party/dm-sans
declare -A fonts=(
    [400Regular/DMSans_400Regular.ttf]=20ccb90498d8ca511bb0be31a74eccd5f29fbe1161852ef72781b703929e98ec
    [700Bold/DMSans_700Bold.ttf]=3764a2ce62fa95596c3315c1a0ca379e7cf827ed397c97fc036925b9b20b74dc
)

intact() {
    for path in "${!fonts[@]}"; do
        local file="$dest/$(basename "$path")"
        [ -f "$file" ] && echo "${fonts[$path]}  $file" | sha256sum --check --status || return 1
    done
}

intact && exit 0

echo "Fetching $package"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
echo "$tarball_sha256  $work/expo-google-fonts-dm-sans-0.4.2.tgz" | sha256sum --check --status \
    || { echo "fetch-fonts: $package does not have the expected hash" >&2; exit 1; }
tar -xzf "$work/expo-google-fonts-dm-sans-0.4.2.tgz" -C "$work"

mkdir -p "$dest"
for path in "${!fonts[@]}"; do
    echo "${fonts[$path]}  $work/package/$path" | sha256sum --check --status \
        || { echo "fetch-fonts: $path does not have the expected hash" >&2; exit 1; }
    cp "$work/package/$path" "$dest/"
done
cp "$work/package/LICENSE_FONT" "$dest/OFL.txt" 2>/dev/null || true
intact
