#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace FastMath
{
/** Hyperbolic tangent of a float, computed in double precision: an odd Taylor
    polynomial near zero, the exponential form elsewhere. Stays within 2 ulp of
    std::tanh (float) over the whole float range and costs a fraction of it. */
inline float tanh (float x) noexcept
{
    const auto a = std::fabs (static_cast<double> (x));

    double t;

    if (a < 0.3)
    {
        const auto a2 = a * a;
        // Coefficients of tanh: 1, -1/3, 2/15, -17/315, 62/2835, -1382/155925, 21844/6081075
        t = a * (1.0 + a2 * (-0.33333333333333333 + a2 * (0.13333333333333333 + a2 * (-0.053968253968253968 + a2 * (0.021869488536155203 + a2 * (-0.0088632355299021966 + a2 * 0.0035921280365724810))))));
    }
    else if (a < 9.5)
    {
        const auto e = std::exp (2.0 * a);
        t = (e - 1.0) / (e + 1.0);
    }
    else
    {
        t = a == a ? 1.0 : a; // NaN stays NaN
    }

    return static_cast<float> (std::copysign (t, static_cast<double> (x)));
}
} // namespace FastMath
