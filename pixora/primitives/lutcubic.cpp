/*
 * Replaces 16-bit samples in place by a Lagrange polynomial through up to four nearby points. The
 * denominators of each segment are worked out once, before the parallel loop; the threads then
 * only read them while each sample finds its segment by binary search.
 */
#include "pixora/primitives/lutcubic.h"

#include "pixora/primitives/threads.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace prim {

namespace {

// Lagrange form over the k points from p0 on; inv holds each point's
// 1 / prod(l_a - l_b), so a sample costs multiplications only.
struct Window {
    int p0 = 0;
    double inv[4] = {};
};

double interpolate(double v, const int* values, const int* levels, const Window& w, int k)
{
    double sum = 0.0;
    for (int a = 0; a < k; ++a) {
        // The finished product is 1 at point a's own level and 0 at the other points' levels, so
        // the curve passes through every point.
        double p = w.inv[a];
        for (int b = 0; b < k; ++b)
            if (b != a)
                p *= v - levels[w.p0 + b];
        sum += p * values[w.p0 + a];
    }
    return sum;
}

} // namespace

void lutCubic16u(uint16_t* data, int count, const int* values, const int* levels, int nLevels)
{
    if (data == nullptr || values == nullptr || levels == nullptr || nLevels < 2)
        throw "ERROR - prim::lutCubic16u - at least two levels expected";
    // A strict rise also keeps each level difference below non-zero, so every 1 / den exists.
    for (int j = 0; j + 1 < nLevels; ++j)
        if (levels[j + 1] <= levels[j])
            throw "ERROR - prim::lutCubic16u - levels must rise";
    const int k = std::min(4, nLevels);
    std::vector<Window> windows(static_cast<size_t>(nLevels - 1));
    for (int j = 0; j + 1 < nLevels; ++j) {
        Window& w = windows[static_cast<size_t>(j)];
        // With 6 levels, segments 0 to 4 start at points 0, 0, 1, 2, 2.
        w.p0 = std::clamp(j - 1, 0, nLevels - k);
        for (int a = 0; a < k; ++a) {
            double den = 1.0;
            for (int b = 0; b < k; ++b)
                if (b != a)
                    den *= static_cast<double>(levels[w.p0 + a] - levels[w.p0 + b]);
            w.inv[a] = 1.0 / den;
        }
    }
#pragma omp parallel for schedule(static) if (worthThreads(static_cast<long long>(count) * 16))
    for (int i = 0; i < count; ++i) {
        const int v = data[i];
        // Past this test j lies in 0..nLevels - 2, so windows[j] exists.
        if (v < levels[0] || v >= levels[nLevels - 1])
            continue;
        const int j = static_cast<int>(std::upper_bound(levels, levels + nLevels, v) - levels) - 1;
        if (v == levels[j]) {
            data[i] = static_cast<uint16_t>(std::clamp(values[j], 0, 65535));
            continue;
        }
        // The polynomial can overshoot its points, so the clamp must come before the cast.
        const double r = std::nearbyint(interpolate(v, values, levels, windows[static_cast<size_t>(j)], k));
        data[i] = static_cast<uint16_t>(std::clamp(r, 0.0, 65535.0));
    }
}

} // namespace prim
