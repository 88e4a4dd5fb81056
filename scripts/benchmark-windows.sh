#!/usr/bin/env bash
# The engine benchmark of the Linux build and of the Windows build (under wine)
# in one session, in turns, so that the machine's drift touches both alike.
# By hand: CI does not run it. Builds what it needs first (the Windows build's
# Google Benchmark from Debian's sources, see windows-deps.sh).
#   ROUNDS   turns of the two builds (default 3)
#   FILTER   the benchmarks to run (default: the engine's, at every block size)
set -euo pipefail
cd "$(dirname "$0")/.."

win=$(realpath -m "${WINDOWS_BUILD_DIR:-build-windows}")
bash scripts/build-windows.sh >/dev/null
bash scripts/windows-deps.sh "$win/deps" benchmark
cmake -S . -B "$win" -DWHIRLCUT_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$win" --target WhirlcutBenchmarks >/dev/null
cmake --build build --target WhirlcutBenchmarks >/dev/null

filter=${FILTER:-Defaults|SliceAlwaysRunning}
args=(--benchmark_filter="$filter" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
export WINEDEBUG=-all
for round in $(seq "${ROUNDS:-3}"); do
    echo "== round $round: Linux"
    build/benchmarks/WhirlcutBenchmarks "${args[@]}" 2>/dev/null | grep median
    echo "== round $round: Windows under wine"
    wine "$win/benchmarks/WhirlcutBenchmarks.exe" "${args[@]}" 2>/dev/null | grep median
done
