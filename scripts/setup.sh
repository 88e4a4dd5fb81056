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

bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"

# npm fetches the typeface; the machine may have its own Node.js already.
command -v npm >/dev/null || bash "$(dirname "$0")/ensure-packages.sh" npm

bash "$(dirname "$0")/fetch-fonts.sh"
