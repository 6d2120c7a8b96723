#include "pixora/primitives/lutcubic.h"

#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>

namespace prim {

namespace {

// Lagrange form over the points p0 .. p0 + k - 1.
double interpolate(double v, const int* values, const int* levels, int p0, int k)
{
    double sum = 0.0;
    for (int a = 0; a < k; ++a) {
        double w = 1.0;
        for (int b = 0; b < k; ++b)
            if (b != a)
                w *= (v - levels[p0 + b]) / static_cast<double>(levels[p0 + a] - levels[p0 + b]);
        sum += w * values[p0 + a];
    }
    return sum;
}

} // namespace

void lutCubic16u(uint16_t* data, int count, const int* values, const int* levels, int nLevels)
{
    if (data == nullptr || values == nullptr || levels == nullptr || nLevels < 2)
        throw "ERROR - prim::lutCubic16u - at least two levels expected";
    for (int j = 0; j + 1 < nLevels; ++j)
        if (levels[j + 1] <= levels[j])
            throw "ERROR - prim::lutCubic16u - levels must rise";
    const int k = std::min(4, nLevels);
    // Per sample: a table of all 65536 results would touch fresh pages for
    // each call, while the callers map at most one table's worth of samples.
#pragma omp parallel for schedule(static) if (worthThreads(static_cast<long long>(count) * 64))
    for (int i = 0; i < count; ++i) {
        const int v = data[i];
        if (v < levels[0] || v >= levels[nLevels - 1])
            continue;
        const int j = static_cast<int>(std::upper_bound(levels, levels + nLevels, v) - levels) - 1;
        if (v == levels[j]) {
            data[i] = static_cast<uint16_t>(std::clamp(values[j], 0, 65535));
            continue;
        }
        const int p0 = std::clamp(j - 1, 0, nLevels - k);
        const double r = std::nearbyint(interpolate(v, values, levels, p0, k));
        data[i] = static_cast<uint16_t>(std::clamp(r, 0.0, 65535.0));
    }
}

} // namespace prim
