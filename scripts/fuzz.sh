#!/usr/bin/env bash
# Builds the two fuzzers with clang and AddressSanitizer and runs each from its
# seed corpus with its dictionary, both at once (a core each): saved state
# blocks (state text: nesting, comments, entities) and .vstpreset files as the
# tools read them (seeds: the factory presets). Exits non-zero when a fuzzer
# finds a crash, a leak or a trap.
#   FUZZ_SECONDS   how long to fuzz each (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWHIRLCUT_BUILD_FUZZER=ON -DWHIRLCUT_SANITIZE=address \
    -DWHIRLCUT_BUILD_BENCHMARKS=OFF -DWHIRLCUT_BUILD_TOOLS=OFF >/dev/null
cmake --build build-fuzz --target WhirlcutStateFuzzer WhirlcutPresetFuzzer

fuzz() { # target, seeds, dictionary, maximum input length
    local corpus=build-fuzz/corpus-$1
    mkdir -p "$corpus"
    cp -n "$2"/* "$corpus/" 2>/dev/null || true
    "build-fuzz/tests/Whirlcut${1}Fuzzer" -max_total_time="${FUZZ_SECONDS:-120}" -max_len="$4" -timeout=5 \
        -dict="$3" -artifact_prefix="build-fuzz/$1-" -print_final_stats=1 "$corpus" >"build-fuzz/$1.log" 2>&1
}

# The two at once, a core each; each one's report follows when both are done.
fuzz State tests/fuzz/corpus tests/fuzz/state.dict 4096 &
state=$!
fuzz Preset tests/fuzz/presets tests/fuzz/preset.dict 8192 &
preset=$!
failed=0
wait $state || failed=1
wait $preset || failed=1
for target in State Preset; do
    echo "== $target fuzzer"
    tail -n 40 "build-fuzz/$target.log"
done
exit $failed
