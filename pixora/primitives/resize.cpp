#include "pixora/primitives/resize.h"

#include "pixora/primitives/planes.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace prim {
namespace {

// Per output sample along one axis: k taps of clamped source index and weight,
// and the unclamped index of the first tap (the row cache is keyed by it).
struct Taps {
    int k = 1;
    std::vector<int> first;
    std::vector<int> idx;
    std::vector<float> w;
};

double catmullRom(double t)
{
    const double a = -0.5;
    t = std::fabs(t);
    if (t <= 1.0)
        return ((a + 2.0) * t - (a + 3.0)) * t * t + 1.0;
    if (t < 2.0)
        return ((a * t - 5.0 * a) * t + 8.0 * a) * t - 4.0 * a;
    return 0.0;
}

int tapsPerSample(int interp)
{
    return interp == kInterpNearest ? 1 : interp == kInterpLinear ? 2 : 4;
}

Taps makeTaps(int nOut, int nIn, double f, int interp)
{
    Taps t;
    t.k = tapsPerSample(interp);
    t.first.resize(static_cast<size_t>(nOut));
    t.idx.resize(static_cast<size_t>(nOut) * t.k);
    t.w.resize(static_cast<size_t>(nOut) * t.k);
    for (int o = 0; o < nOut; ++o) {
        double s = (o + 0.5) / f - 0.5;
        // 1/3 and friends are not exact in binary: snap near-integers so a
        // centre that falls on a source sample takes it whole.
        const double r = std::nearbyint(s);
        if (std::fabs(s - r) < 1e-9)
            s = r;
        double w[4] = {1.0, 0.0, 0.0, 0.0};
        int i0;
        if (interp == kInterpNearest) {
            i0 = static_cast<int>(std::floor(s + 0.5));
        } else if (interp == kInterpLinear) {
            i0 = static_cast<int>(std::floor(s));
            w[1] = s - i0;
            w[0] = 1.0 - w[1];
        } else {
            const double fl = std::floor(s);
            const double d = s - fl;
            i0 = static_cast<int>(fl) - 1;
            w[0] = catmullRom(d + 1.0);
            w[1] = catmullRom(d);
            w[2] = catmullRom(1.0 - d);
            w[3] = catmullRom(2.0 - d);
        }
        t.first[static_cast<size_t>(o)] = i0;
        for (int j = 0; j < t.k; ++j) {
            const size_t at = static_cast<size_t>(o) * t.k + j;
            t.idx[at] = std::clamp(i0 + j, 0, nIn - 1);
            t.w[at] = static_cast<float>(w[j]);
        }
    }
    return t;
}

template <class T>
inline T storeSample(float v)
{
    // Clamp, then round to nearest even by the 1.5 * 2^23 shift (exact below
    // 2^22); plain float arithmetic, so the loop vectorises.
    const float hi = static_cast<float>(std::numeric_limits<T>::max());
    v = v < 0.0f ? 0.0f : v;
    v = v > hi ? hi : v;
    v = (v + 12582912.0f) - 12582912.0f;
    return static_cast<T>(static_cast<int>(v));
}

template <>
inline float storeSample<float>(float v)
{
    return v;
}

template <class T, int K>
void horizontalPass(const T* src, float* out, const int* idx, const float* w, int n)
{
    for (int x = 0; x < n; ++x) {
        const int* ix = idx + x * K;
        const float* wx = w + x * K;
        float acc = wx[0] * static_cast<float>(src[ix[0]]);
        for (int k = 1; k < K; ++k)
            acc += wx[k] * static_cast<float>(src[ix[k]]);
        out[x] = acc;
    }
}

template <class T, int K>
void verticalPass(const float* const* rows, const float* w, T* out, int n)
{
    for (int x = 0; x < n; ++x) {
        float acc = w[0] * rows[0][x];
        for (int k = 1; k < K; ++k)
            acc += w[k] * rows[k][x];
        out[x] = storeSample<T>(acc);
    }
}

// Rows [y0, y1) of dst. Each source row is resampled horizontally once into a
// ring of K rows keyed by its unclamped index, then K rows are blended.
template <class T, int K>
void interpolateStrip(const cv::Mat& src, cv::Mat& dst, const Taps& tx, const Taps& ty,
                      float* ring, size_t rowStride, int y0, int y1)
{
    float* slot[K];
    int key[K];
    for (int k = 0; k < K; ++k) {
        slot[k] = ring + rowStride * k;
        key[k] = INT_MIN;
    }
    for (int y = y0; y < y1; ++y) {
        const float* rows[K];
        for (int k = 0; k < K; ++k) {
            const int r = ty.first[static_cast<size_t>(y)] + k;
            const int s = ((r % K) + K) % K;
            if (key[s] != r) {
                const int clamped = ty.idx[static_cast<size_t>(y) * K + k];
                horizontalPass<T, K>(src.ptr<T>(clamped), slot[s], tx.idx.data(), tx.w.data(), dst.cols);
                key[s] = r;
            }
            rows[k] = slot[s];
        }
        verticalPass<T, K>(rows, &ty.w[static_cast<size_t>(y) * K], dst.ptr<T>(y), dst.cols);
    }
}

template <class T>
void nearestStrip(const cv::Mat& src, cv::Mat& dst, const Taps& tx, const Taps& ty, int y0, int y1)
{
    const int* ix = tx.idx.data();
    for (int y = y0; y < y1; ++y) {
        const T* s = src.ptr<T>(ty.idx[static_cast<size_t>(y)]);
        T* d = dst.ptr<T>(y);
        for (int x = 0; x < dst.cols; ++x)
            d[x] = s[ix[x]];
    }
}

struct RingTag;

template <class T, int K>
void interpolate(const cv::Mat& src, cv::Mat& dst, const Taps& tx, const Taps& ty)
{
    const size_t rowStride = (static_cast<size_t>(dst.cols) + 15) & ~static_cast<size_t>(15);
    const size_t perStrip = rowStride * K;
    // The rings are kept per calling thread between calls.
    float* ring = threadScratch<float, RingTag>(perStrip * static_cast<size_t>(std::max(1, rowStrips(dst.rows))));
    parallelStrips(dst.rows, [&](int s, int b, int e) {
        interpolateStrip<T, K>(src, dst, tx, ty, ring + perStrip * s, rowStride, b, e);
    });
}

template <class T>
void resizeTyped(const cv::Mat& src, cv::Mat& dst, const Taps& tx, const Taps& ty, int interp)
{
    if (interp == kInterpNearest)
        parallelRows(dst.rows, [&](int b, int e) { nearestStrip<T>(src, dst, tx, ty, b, e); });
    else if (interp == kInterpLinear)
        interpolate<T, 2>(src, dst, tx, ty);
    else
        interpolate<T, 4>(src, dst, tx, ty);
}

} // namespace

void resizeExact(const cv::Mat& src, cv::Mat& dst, double fx, double fy, int interp)
{
    const int depth = src.depth();
    if (src.channels() != 1 || (depth != CV_8U && depth != CV_16U && depth != CV_32F)
        || dst.type() != src.type())
        throw "ERROR - prim::resizeExact - type";
    if (!(fx > 0.0) || !(fy > 0.0) || !std::isfinite(fx) || !std::isfinite(fy))
        throw "ERROR - prim::resizeExact - factor";
    if (interp != kInterpNearest && interp != kInterpLinear && interp != kInterpCubic)
        throw "ERROR - prim::resizeExact - interpolation";
    if (dst.empty())
        return;
    if (src.empty())
        throw "ERROR - prim::resizeExact - empty source";

    const cv::Mat in = sharesMemory(src, dst) ? src.clone() : src;
    const Taps tx = makeTaps(dst.cols, in.cols, fx, interp);
    const Taps ty = makeTaps(dst.rows, in.rows, fy, interp);
    if (depth == CV_8U)
        resizeTyped<uint8_t>(in, dst, tx, ty, interp);
    else if (depth == CV_16U)
        resizeTyped<uint16_t>(in, dst, tx, ty, interp);
    else
        resizeTyped<float>(in, dst, tx, ty, interp);
}

} // namespace prim
