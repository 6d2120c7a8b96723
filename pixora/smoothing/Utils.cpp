/*
 * Stateless scalar helpers: binary exponents, clamps, a fractional part and a cubic S-curve.
 */
#include "pixora/smoothing/Utils.h"

#include <cmath>

namespace Velmor {
namespace Utils {

int log2_fast(double x)
{
    int e = 0;
    std::frexp(x, &e);
    // frexp's mantissa lies in [0.5, 1), so 8 is 0.5 * 2^4 and gives 3; zero gives -1.
    return e - 1;
}

int log2_fast(float x)
{
    int e = 0;
    std::frexp(x, &e);
    return e - 1;
}

int clamp(int v, int lo, int hi)
{
    if (v < lo)
        return lo;
    return v < hi ? v : hi;
}

float clamp(float v, float lo, float hi)
{
    if (v < lo)
        return lo;
    if (hi < v)
        return hi;
    return v;
}

float fract(float x)
{
    const double d = static_cast<double>(x);
    // Flooring makes -0.25 give 0.75; a tiny negative can round to 1.0f.
    return static_cast<float>(d - std::floor(d));
}

float scurve(float x)
{
    const float a = clamp(x, 0.0f, 1.0f);
    if (x <= 0.5f) {
        const double t = 2.0 * static_cast<double>(a);
        return 0.5f * static_cast<float>(t * t * t);
    }
    // Mirrors the lower half: 0.25 gives 0.0625, 0.75 gives 0.9375.
    const double t = 2.0 - 2.0 * static_cast<double>(a);
    return 1.0f - 0.5f * static_cast<float>(t * t * t);
}

} // namespace Utils
} // namespace Velmor
