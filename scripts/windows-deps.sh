#!/usr/bin/env bash
# Builds the image codecs a Windows build of JUCE needs (Debian's JUCE leaves out
# its bundled copies): libpng 1.6.39 and libjpeg-turbo 2.1.5, static, from
# Debian's source packages, cross-compiled with MinGW-w64, into PREFIX.
# Kept between runs: nothing is done when PREFIX is complete. With "benchmark",
# Google Benchmark 1.7.1 too, for the engine benchmark's Windows build
# (scripts/benchmark-windows.sh).
#   windows-deps.sh PREFIX [benchmark]
set -euo pipefail
prefix=$(realpath -m "$1")
with_benchmark=${2:-}
codecs_done=0
[ -f "$prefix/.complete" ] && codecs_done=1
if [ $codecs_done = 1 ] && { [ "$with_benchmark" != benchmark ] || [ -f "$prefix/.benchmark-complete" ]; }; then
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")/.." && pwd)

# Debian's source packages, through a source list made from the machine's own
# (the system's apt configuration is not changed).
mkdir -p "$work/apt/lists/partial" "$work/src"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*$/Types: deb-src/' "$f" > "$work/apt/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/apt/main.list"
fi
apt=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt" -o Dir::State::Lists="$work/apt/lists")
apt-get "${apt[@]}" update >/dev/null
# Only the upstream tarballs are used; a missing Debian patch set is no loss.
packages=()
[ $codecs_done = 1 ] || packages+=(libpng1.6 libjpeg-turbo)
[ "$with_benchmark" != benchmark ] || packages+=(benchmark)
(cd "$work/src" && apt-get "${apt[@]}" source --download-only "${packages[@]}" >/dev/null 2>&1 || true)

common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix")
sysroot=/usr/x86_64-w64-mingw32
# ccache when the machine has it, with paths taken relative to the folder the
# sources are unpacked into (a new one each time).
if command -v ccache >/dev/null; then
    launcher="cmake;-E;env;CCACHE_BASEDIR=$work;CCACHE_NOHASHDIR=true;ccache"
    common+=(-DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
fi

if [ $codecs_done = 0 ]; then
    sha256sum -c --quiet - <<SUMS
a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441  $work/src/libpng1.6_1.6.39.orig.tar.gz
254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c  $work/src/libjpeg-turbo_2.1.5.orig.tar.gz
SUMS
    tar -xzf "$work/src/libpng1.6_1.6.39.orig.tar.gz" -C "$work/src"
    tar -xzf "$work/src/libjpeg-turbo_2.1.5.orig.tar.gz" -C "$work/src"

    cmake -S "$work/src/libpng-1.6.39" -B "$work/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include" >/dev/null
    cmake --build "$work/png" >/dev/null
    cmake --install "$work/png" >/dev/null

    cmake -S "$work/src/libjpeg-turbo-2.1.5" -B "$work/jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
    cmake --build "$work/jpeg" >/dev/null
    cmake --install "$work/jpeg" >/dev/null

    # JUCE's JPEG loader defines JPEG_INTERNALS and so needs jpegint.h beside
    # jpeglib.h, and it names jpeglibNamespace::boolean, which jconfig.h's Windows
    # form leaves out once <windows.h> is in.
    cp "$work/src/libjpeg-turbo-2.1.5/jpegint.h" "$prefix/include/"
    sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* boolean always declared */|' "$prefix/include/jconfig.h"

    touch "$prefix/.complete"
    echo "Built libpng and libjpeg-turbo for Windows x64 into $prefix"
fi

if [ "$with_benchmark" = benchmark ] && [ ! -f "$prefix/.benchmark-complete" ]; then
    sha256sum -c --quiet - <<SUMS
6430e4092653380d9dc4ccb45a1e2dc9259d581f4866dc0759713126056bc1d7  $work/src/benchmark_1.7.1.orig.tar.gz
SUMS
    tar -xzf "$work/src/benchmark_1.7.1.orig.tar.gz" -C "$work/src"
    cmake -S "$work/src/benchmark-1.7.1" -B "$work/benchmark" "${common[@]}" -DBENCHMARK_ENABLE_TESTING=OFF \
        -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON >/dev/null
    cmake --build "$work/benchmark" >/dev/null
    cmake --install "$work/benchmark" >/dev/null
    touch "$prefix/.benchmark-complete"
    echo "Built Google Benchmark for Windows x64 into $prefix"
fi

