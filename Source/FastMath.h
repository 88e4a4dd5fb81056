#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace FastMath
{
/** e^x for 0 <= x < 20, to about 1e-8 relative: 2^n times a degree-7
    polynomial of 2^f with |f| <= 0.5. Enough for a float tanh built on it. */
inline double expForTanh (double x) noexcept
{
    const auto y = x * 1.4426950408889634; // log2 (e)
    const auto n = static_cast<std::int32_t> (y + 0.5);
    const auto z = (y - static_cast<double> (n)) * 0.69314718055994531; // ln 2
    const auto p = 1.0 + z * (1.0 + z * (0.5 + z * (1.0 / 6.0 + z * (1.0 / 24.0 + z * (1.0 / 120.0 + z * (1.0 / 720.0 + z * (1.0 / 5040.0)))))));

    const auto bits = static_cast<std::uint64_t> (static_cast<std::uint32_t> (n + 1023)) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

/** Hyperbolic tangent of a float, computed in double precision: an odd Taylor
    polynomial near zero, the exponential form (e^2a - 1) / (e^2a + 1) elsewhere.
    Stays within 2 ulp of std::tanh (float) over the whole float range and costs
    a fraction of it. Written without branches (every form is computed, the
    right one chosen), so that a loop over samples vectorises. */
inline float tanh (float x) noexcept
{
    const auto a = std::fabs (static_cast<double> (x));
    const auto a2 = a * a;

    // Coefficients of tanh: 1, -1/3, 2/15, -17/315, 62/2835, -1382/155925, 21844/6081075
    const auto nearZero = a * (1.0 + a2 * (-0.33333333333333333 + a2 * (0.13333333333333333 + a2 * (-0.053968253968253968 + a2 * (0.021869488536155203 + a2 * (-0.0088632355299021966 + a2 * 0.0035921280365724810))))));

    const auto e = expForTanh (2.0 * (a < 9.5 ? a : 9.5));
    const auto exponentialForm = (e - 1.0) / (e + 1.0);
    const auto saturated = a == a ? 1.0 : a; // NaN stays NaN

    const auto t = a < 0.3 ? nearZero : (a < 9.5 ? exponentialForm : saturated);
    return static_cast<float> (std::copysign (t, static_cast<double> (x)));
}
} // namespace FastMath

// The hot loops are compiled twice where the compiler can target an instruction
// set per function: for the processor's baseline (SSE2 on x86-64) and for AVX2.
// The engine chooses one at prepare, from what the processor has (see
// VectorPath.h). The arithmetic is the same in both (no fused multiply-adds:
// -ffp-contract=off), so both give the same bits.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    #define WHIRLCUT_HAS_AVX2_PATH 1
    #define WHIRLCUT_AVX2 __attribute__ ((target ("avx2")))
    #define WHIRLCUT_KERNEL __attribute__ ((always_inline))
#else
    #define WHIRLCUT_HAS_AVX2_PATH 0
    #define WHIRLCUT_AVX2
    #define WHIRLCUT_KERNEL
#endif
