/*
 * Supplies the smooth step and fills the distance table that the soft dabs look their weights up
 * in.
 */
#include "pixora/masks/falloff.h"

#include <algorithm>
#include <cmath>

namespace maskops {

float smoothStep(float t)
{
    if (t < 0.0f)
        return 0.0f;
    if (t > 1.0f)
        return 1.0f;
    return ((3.0f - t - t) * t) * t;
}

void buildFalloffTable(float* lut, int outer, int inner)
{
    const int r = std::max(outer, 0);
    const int ri = std::min(std::max(inner, 0), r);
    const int flatEnd = std::min(ri, kFalloffSize);
    const int fallEnd = std::min(r, kFalloffSize);
    std::fill(lut, lut + flatEnd, 1.0f);
    const float e2 = std::exp(-2.0f);
    const float norm = 1.0f - e2;
    const float span = static_cast<float>(r - ri);
    for (int n = flatEnd; n < fallEnd; ++n) {
        const float a = static_cast<float>(n - ri) / span;
        // Subtracting e2 and dividing by norm makes the curve run exactly from 1 to 0; halfway, a
        // = 0.5 gives about 0.545. When inner equals outer the loop is empty, so a span of 0 never
        // divides.
        lut[n] = (std::exp((0.0f - 2.0f * a) * a) - e2) / norm;
    }
    std::fill(lut + fallEnd, lut + kFalloffSize, 0.0f);
}

} // namespace maskops
