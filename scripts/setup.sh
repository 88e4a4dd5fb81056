#!/usr/bin/env bash
# Installs what building and testing Whirlcut needs, and nothing when it is all
# there already. Debian bookworm (or a derivative) is assumed. The one list of
# the project's Debian packages: the base set, and with each group named its
# packages too.
#   setup.sh [windows] [packages] [fuzz]
#     windows   the Windows cross build and running it under wine
#     packages  the release packages (scripts/package.sh) and their tests
#     fuzz      clang and libFuzzer (scripts/fuzz.sh)
# Does nothing when WHIRLCUT_SET_UP is set (scripts/test.sh sets up once and
# sets it for the scripts it runs).
set -euo pipefail
[ -z "${WHIRLCUT_SET_UP:-}" ] || exit 0

packages=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source lv2-dev
    libgtest-dev libbenchmark-dev
    lilv-utils liblilv-dev
    xvfb xauth libx11-dev
    fonts-dejavu-core
)
for group in "$@"; do
    case $group in
        windows) packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev binutils-mingw-w64-x86-64
                            dpkg-dev wine64 wine file) ;;
        packages) packages+=(dpkg-dev fakeroot file lintian nsis) ;;
        fuzz) packages+=(clang libclang-rt-dev) ;;
        *) echo "setup.sh: unknown group $group" >&2; exit 2 ;;
    esac
done

bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"

# npm fetches the typeface; the machine may have its own Node.js already.
command -v npm >/dev/null || bash "$(dirname "$0")/ensure-packages.sh" npm

bash "$(dirname "$0")/fetch-fonts.sh"
