#!/usr/bin/env bash
# Installs what building and testing Whirlcut needs, and nothing when it is all
# there already. Debian bookworm (or a derivative) is assumed.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source lv2-dev
    libgtest-dev libbenchmark-dev
    lilv-utils liblilv-dev
    xvfb xauth libx11-dev
    fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm fetches the typeface; the machine may have its own Node.js already.
if ! command -v npm >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

bash "$(dirname "$0")/fetch-fonts.sh"
