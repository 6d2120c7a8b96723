/*
 * Smooths an integer lookup table by copying it to a float buffer, running the recursion there and
 * rounding back. The 16-bit entry allows threads for the scaling loop; the 8-bit one does not.
 */
#include "pixora/tone/tablesmooth.h"

#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <opencv2/core.hpp>

#include <cmath>

namespace {

struct SmoothTag;

struct Coefficients {
    float t, u, scale;
};

Coefficients coefficients(float sigma)
{
    const double q = static_cast<double>(sigma * sigma) / 4.0;
    // For sigma^2 = 8, q = 2, t = (5 - 3) / 4 = 0.5, u = 2 and the scale is 0.25^2 = 1/16, undoing
    // a gain of u * u = 4 in each of two passes.
    const double t = ((q + 1.0 + q) - std::sqrt(1.0 + 4.0 * q)) / (2.0 * q);
    const double u = 1.0 / (1.0 - t);
    const double r = t / q;
    return {static_cast<float>(t), static_cast<float>(u), static_cast<float>(r * r)};
}

void twoPasses(float* v, int n, const Coefficients& k)
{
    for (int pass = 0; pass < 2; ++pass) {
        v[0] = k.u * v[0];
        for (int i = 1; i <= n - 2; ++i)
            v[i] = v[i] + k.t * v[i - 1];
        // The neighbour is added before scaling, so the sum itself becomes the steady start of the
        // way back.
        v[n - 1] = (v[n - 1] + k.t * v[n - 2]) * k.u;
        for (int i = n - 2; i >= 1; --i)
            v[i] = v[i] + k.t * v[i + 1];
        v[0] = v[0] + k.t * v[1];
    }
}

template <class T>
void smooth(T* table, int n, float sigma, bool threads)
{
    // The recursion reads v[1] and v[n - 2], so it needs two entries.
    if (n < 2)
        return;
    // Kept per thread: the tables are re-smoothed for every plane of a render.
    float* v = prim::threadScratch<float, SmoothTag>(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<float>(table[i]);
    const Coefficients k = coefficients(sigma);
    // Stays serial, since each entry depends on the one before.
    twoPasses(v, n, k);
#pragma omp parallel for schedule(static) if (threads && prim::worthThreads(static_cast<long long>(n) * 4))
    for (int i = 0; i < n; ++i)
        v[i] = v[i] * k.scale;
    for (int i = 0; i < n; ++i)
        table[i] = cv::saturate_cast<T>(v[i]);
}

} // namespace

void smoothTable16u(uint16_t* table, int n, float sigma)
{
    smooth(table, n, sigma, true);
}

void smoothTable8u(uint8_t* table, int n, float sigma)
{
    smooth(table, n, sigma, false);
}
