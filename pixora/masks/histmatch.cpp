/*
 * Holds the numeric steps of a histogram transfer: smoothing the counts, choosing a clip level,
 * and mapping source bins to target bins through their cumulative curves. Work arrays are on the
 * stack with kMaxBins as their limit, so no function here may be given more bins.
 */
#include "pixora/masks/histmatch.h"

#include "pixora/primitives/lutlinear.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>

namespace histmatch {

int truncToInt(float v)
{
    // Casting a float outside the int range is undefined, so both ends are caught first; the
    // negated comparison also catches NaN.
    if (!(v > -2147483648.0f))
        return v != v ? 0 : INT_MIN;
    if (v >= 2147483648.0f)
        return INT_MAX;
    return static_cast<int>(v);
}

void smoothBins(int* bins, int n)
{
    int h[kMaxBins];
    // The copy lets each bin see its left neighbour's original count. Counts 0, 8, 0, 0 become 4,
    // 4, 2, 1, the last from the smoothed 2 and the original 0.
    std::copy(bins, bins + n, h);
    // Pair sums in 64 bits: two large counts must not wrap.
    auto sum = [](int a, int b) { return static_cast<float>(static_cast<int64_t>(a) + b); };
    bins[0] = static_cast<int>(sum(h[0], h[1]) * 0.5f);
    for (int k = 1; k < n - 1; ++k)
        bins[k] = static_cast<int>(sum(h[k - 1], h[k + 1]) * 0.25f + h[k] * 0.5f);
    bins[n - 1] = static_cast<int>(sum(bins[n - 2], h[n - 1]) * 0.5f);
}

int clipLevel(float s, float n, float q, double meanScale)
{
    const float p = q * n;
    // At s = 0 the level is the full count n; it falls to q * n at 0.05, then moves to 1.5 times
    // the mean bin count at s = 1. With 25600 counts in 256 bins that end is 150.
    if (s < 0.05f) {
        const float f = 1.0f - s / 0.05f;
        return truncToInt((1.0f - f) * p + n * f);
    }
    const float d = 1.0f - (s - 0.05f) / 0.95f;
    const float m = static_cast<float>(n * 1.5 * meanScale);
    const float d3 = d * d * d;
    return truncToInt((1.0f - d3) * m + d3 * p);
}

void gaussSmooth(int* h, int n, float sigma, int cap)
{
    int radius = static_cast<int>(3.0f * sigma);
    if (radius < 1)
        return;
    // cap must not exceed n, because the padding below offers only n mirrored bins on each side.
    radius = std::min(radius, cap);
    const float coef = 0.5f / (sigma * sigma);
    float w[kMaxBins];
    float z = 0.0f;
    for (int i = 0; i < radius; ++i) {
        w[i] = std::exp(-static_cast<float>((i + 1) * (i + 1)) * coef);
        z += w[i];
    }
    // The centre tap has weight 1 before scaling, so dividing by z makes all taps sum to 1 and
    // keeps a flat histogram level.
    z = 1.0f + 2.0f * z;
    for (int i = 0; i < radius; ++i)
        w[i] /= z;

    // Mirrored at both ends, the edge bin repeated.
    int pad[3 * kMaxBins];
    for (int i = 0; i < n; ++i) {
        pad[i] = h[n - 1 - i];
        pad[n + i] = h[i];
        pad[2 * n + i] = h[n - 1 - i];
    }
    for (int b = 0; b < n; ++b) {
        const int* c = pad + n + b;
        float y = c[0] / z;
        for (int i = 0; i < radius; ++i)
            y += static_cast<float>(static_cast<int64_t>(c[-i - 1]) + c[i + 1]) * w[i];
        h[b] = static_cast<int>(y);
    }
}

bool normalizedCumulative(const int* h, int n, float* F)
{
    float c[kMaxBins + 1];
    c[0] = 0.0f;
    for (int k = 1; k <= n; ++k)
        c[k] = c[k - 1] + static_cast<float>(h[k - 1]);
    if (!(c[n] > 0.0f))
        return false;
    // The small ramp keeps the curve rising across empty bins, so the later lookup meets no two
    // equal levels. It lifts F[n] to about 1.001.
    const double eps = 1.0 / (1000.0 * n);
    F[0] = 0.0f;
    for (int k = 1; k <= n; ++k)
        F[k] = static_cast<float>(c[k] / c[n] + (k - 1) * eps);
    return true;
}

void matchPositions(const int* source, const int* target, int n, float* X)
{
    float fs[kMaxBins + 2], ft[kMaxBins + 2], values[kMaxBins + 2];
    if (!normalizedCumulative(source, n, fs) || !normalizedCumulative(target, n, ft)) {
        for (int k = 1; k <= n; ++k)
            X[k] = static_cast<float>(k - 1);
        return;
    }
    // One extra level on top puts the full count inside the last segment.
    fs[n + 1] = fs[n] + 0.001f;
    ft[n + 1] = ft[n] + 0.001f;
    values[0] = 0.0f;
    for (int j = 1; j <= n; ++j)
        values[j] = static_cast<float>(j - 1);
    values[n + 1] = static_cast<float>(n - 1) + 0.001f;

    // Wraps fs without copying, so the lookup overwrites the source levels with target positions,
    // which are then copied out.
    cv::Mat samples(1, n + 2, CV_32FC1, fs);
    prim::lutLinear32f(samples, samples, values, ft, n + 2);
    std::copy(fs + 1, fs + n + 1, X + 1);
}

} // namespace histmatch
