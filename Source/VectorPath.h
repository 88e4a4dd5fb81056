#pragma once

#include "FastMath.h"

#include <juce_core/juce_core.h>

/** Which build of the hot loops the engine runs: the processor's baseline, or
    AVX2 where the processor has it. Chosen at prepare, the same way in every
    build (Linux, Windows, macOS on Intel); elsewhere there is only the baseline. */
enum class VectorPath
{
    baseline,
    avx2
};

namespace VectorPaths
{
/** The fastest path this processor runs; the baseline where `allowed` is false
    (a test or a user forcing the fast paths off). Set-up only.

    The compiler's own check, which also asks whether the system saves the AVX
    registers: JUCE 7's SystemStats::hasAVX2() on Windows built with GCC asks
    the processor for its extended features with whatever sub-leaf was left in
    a register, and so finds no AVX2 on processors that have it. */
inline VectorPath fastest (bool allowed = true) noexcept
{
#if WHIRLCUT_HAS_AVX2_PATH
    __builtin_cpu_init();

    if (allowed && __builtin_cpu_supports ("avx2"))
        return VectorPath::avx2;
#else
    juce::ignoreUnused (allowed);
#endif
    return VectorPath::baseline;
}

#if WHIRLCUT_HAS_AVX2_PATH
template <typename Kernel>
WHIRLCUT_AVX2 inline auto runAvx2 (Kernel&& kernel) noexcept
{
    return kernel();
}
#endif

/** Runs a loop kernel (a lambda marked WHIRLCUT_KERNEL, so that it is compiled
    into each path) on the chosen path. */
template <typename Kernel>
inline auto run (VectorPath path, Kernel&& kernel) noexcept
{
#if WHIRLCUT_HAS_AVX2_PATH
    if (path == VectorPath::avx2)
        return runAvx2 (kernel);
#else
    juce::ignoreUnused (path);
#endif
    return kernel();
}
} // namespace VectorPaths
