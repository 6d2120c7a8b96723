#include "pixora/primitives/resize.h"

#include "pixora/primitives/planes.h"
#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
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

// A factor of N or 1/N as p/q; {0, 0} for any other factor.
struct Ratio {
    int p = 0, q = 0;
};

Ratio wholeRatio(double f)
{
    const double n = std::nearbyint(f), inv = std::nearbyint(1.0 / f);
    if (f >= 1.0 && n <= 1024 && std::fabs(f - n) < 1e-12 * n)
        return {static_cast<int>(n), 1};
    if (f < 1.0 && inv <= 1024 && std::fabs(1.0 / f - inv) < 1e-9 * inv)
        return {1, static_cast<int>(inv)};
    return {};
}

// Source position of output sample o: (o + 0.5)/f - 0.5. For whole-number
// ratios it is ((2o + 1)q - p) / 2p in integers, so every period of the output
// gets bit-identical positions (and weights).
double samplePosition(int o, double f, Ratio r)
{
    if (r.p == 0) {
        const double s = (o + 0.5) / f - 0.5;
        const double n = std::nearbyint(s);
        return std::fabs(s - n) < 1e-9 ? n : s;
    }
    const long long num = (2LL * o + 1) * r.q - r.p, den = 2LL * r.p;
    const long long fl = (num >= 0 ? num : num - den + 1) / den;
    return static_cast<double>(fl) + static_cast<double>(num - fl * den) / static_cast<double>(den);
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
    const Ratio ratio = wholeRatio(f);
    for (int o = 0; o < nOut; ++o) {
        double s = samplePosition(o, f, ratio);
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
__attribute__((always_inline)) inline T storeSample(float v)
{
    // Round to nearest even by the 1.5 * 2^23 shift (exact for |v| < 2^22, far
    // beyond any overshoot of these kernels), then clamp as integers: no
    // branches, so the loop vectorises.
    const int hi = std::numeric_limits<T>::max();
    int i = static_cast<int>((v + 12582912.0f) - 12582912.0f);
    i = i < 0 ? 0 : i;
    i = i > hi ? hi : i;
    return static_cast<T>(i);
}

template <>
__attribute__((always_inline)) inline float storeSample<float>(float v)
{
    return v;
}

// For a whole-number ratio the taps repeat: output x = P*j + r starts at source
// Q*j + c[r] with weights w[r]. Inside [x0, x1) every tap lies within the source
// row, so the loop reads no index or weight tables and vectorises.
struct Periodic {
    int P = 0, Q = 0;
    int x0 = 0, x1 = 0;
    std::vector<int> c;
    std::vector<float> w;
};

Periodic findPeriodic(const Taps& t, int nIn, double f)
{
    Periodic none, p;
    const Ratio r = wholeRatio(f);
    if (r.p == 0 || r.p > 8)
        return none;
    p.P = r.p;
    p.Q = r.q;
    const int n = static_cast<int>(t.first.size());
    int x0 = 0, x1 = n;
    while (x0 < n && t.first[static_cast<size_t>(x0)] < 0)
        ++x0;
    while (x1 > x0 && t.first[static_cast<size_t>(x1 - 1)] + t.k - 1 >= nIn)
        --x1;
    p.x0 = (x0 + p.P - 1) / p.P * p.P;
    p.x1 = x1 / p.P * p.P;
    if (p.x1 - p.x0 < p.P)
        return none;
    const int j0 = p.x0 / p.P;
    for (int ph = 0; ph < p.P; ++ph) {
        const size_t at = static_cast<size_t>(p.x0 + ph);
        p.c.push_back(t.first[at] - p.Q * j0);
        for (int k = 0; k < t.k; ++k)
            p.w.push_back(t.w[at * t.k + k]);
    }
    for (int x = p.x0; x < p.x1; ++x) {
        const int ph = x % p.P;
        if (t.first[static_cast<size_t>(x)] != p.Q * (x / p.P) + p.c[static_cast<size_t>(ph)])
            return none;
        for (int k = 0; k < t.k; ++k)
            if (t.w[static_cast<size_t>(x) * t.k + k] != p.w[static_cast<size_t>(ph) * t.k + k])
                return none;
    }
    return p;
}

struct HorizontalPlan {
    Taps taps;
    Periodic periodic;
};

template <class T, int K>
__attribute__((always_inline)) inline void gatherPass(const T* fb, float* out, const Taps& t, int x0, int x1)
{
    for (int x = x0; x < x1; ++x) {
        const int* ix = &t.idx[static_cast<size_t>(x) * K];
        const float* wx = &t.w[static_cast<size_t>(x) * K];
        float acc = wx[0] * static_cast<float>(fb[ix[0]]);
        for (int k = 1; k < K; ++k)
            acc += wx[k] * static_cast<float>(fb[ix[k]]);
        out[x] = acc;
    }
}

// Compile-time P and Q: the phases unroll into one vectorisable body.
template <class T, int K, int P, int Q>
__attribute__((always_inline)) inline void periodicPass(const T* fb, float* out, const Periodic& p)
{
    int c[P];
    float w[P * K];
    for (int i = 0; i < P; ++i)
        c[i] = p.c[static_cast<size_t>(i)];
    for (int i = 0; i < P * K; ++i)
        w[i] = p.w[static_cast<size_t>(i)];
    for (int j = p.x0 / P; j < p.x1 / P; ++j)
        for (int r = 0; r < P; ++r) {
            const T* s = fb + Q * j + c[r];
            float acc = w[r * K] * static_cast<float>(s[0]);
            for (int k = 1; k < K; ++k)
                acc += w[r * K + k] * static_cast<float>(s[k]);
            out[P * j + r] = acc;
        }
}

template <class T, int K>
__attribute__((always_inline)) inline void periodicAnyPass(const T* fb, float* out, const Periodic& p)
{
    for (int r = 0; r < p.P; ++r) {
        const float* w = &p.w[static_cast<size_t>(r) * K];
        for (int j = p.x0 / p.P; j < p.x1 / p.P; ++j) {
            const T* s = fb + p.Q * j + p.c[static_cast<size_t>(r)];
            float acc = w[0] * static_cast<float>(s[0]);
            for (int k = 1; k < K; ++k)
                acc += w[k] * static_cast<float>(s[k]);
            out[p.P * j + r] = acc;
        }
    }
}

// One source row resampled to dst's width. The summation order is the same on
// every path, so the result does not depend on which one served a sample.
template <class T, int K>
__attribute__((always_inline)) inline void horizontalPass(const T* src, float* out, const HorizontalPlan& h, int nOut)
{
    const Periodic& p = h.periodic;
    if (p.P == 0) {
        gatherPass<T, K>(src, out, h.taps, 0, nOut);
        return;
    }
    gatherPass<T, K>(src, out, h.taps, 0, p.x0);
    if (p.P == 1 && p.Q == 2)
        periodicPass<T, K, 1, 2>(src, out, p);
    else if (p.P == 2 && p.Q == 1)
        periodicPass<T, K, 2, 1>(src, out, p);
    else
        periodicAnyPass<T, K>(src, out, p);
    gatherPass<T, K>(src, out, h.taps, p.x1, nOut);
}

template <class T, int K>
__attribute__((always_inline)) inline void verticalPass(const float* const* rows, const float* w, T* out, int n)
{
    for (int x = 0; x < n; ++x) {
        float acc = w[0] * rows[0][x];
        for (int k = 1; k < K; ++k)
            acc += w[k] * rows[k][x];
        out[x] = storeSample<T>(acc);
    }
}

// The ring's row passes for every sample type and tap count, each also as
// AVX2 and AVX-512 clones picked when the library loads (plain float
// arithmetic without contraction: the same bits on every clone).
#define RESIZE_ROW __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
template <int K>
using TapCount = std::integral_constant<int, K>;

#define RING_ROWS(T, K)                                                                                  \
    RESIZE_ROW void ringHorizontal(const T* src, float* out, const HorizontalPlan& h, int n, TapCount<K>) \
    {                                                                                                    \
        horizontalPass<T, K>(src, out, h, n);                                                            \
    }                                                                                                    \
    RESIZE_ROW void ringVertical(const float* const* rows, const float* w, T* out, int n, TapCount<K>)   \
    {                                                                                                    \
        verticalPass<T, K>(rows, w, out, n);                                                             \
    }

RING_ROWS(uint8_t, 2)
RING_ROWS(uint8_t, 4)
RING_ROWS(uint16_t, 2)
RING_ROWS(uint16_t, 4)
RING_ROWS(float, 2)
RING_ROWS(float, 4)
#undef RING_ROWS

// Rows [y0, y1) of dst. Each source row is resampled horizontally once into a
// ring of K rows keyed by its unclamped index, then K rows are blended.
template <class T, int K>
void interpolateStrip(const cv::Mat& src, cv::Mat& dst, const HorizontalPlan& hx, const Taps& ty,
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
                ringHorizontal(src.ptr<T>(clamped), slot[s], hx, dst.cols, TapCount<K>());
                key[s] = r;
            }
            rows[k] = slot[s];
        }
        ringVertical(rows, &ty.w[static_cast<size_t>(y) * K], dst.ptr<T>(y), dst.cols, TapCount<K>());
    }
}

// Halving and doubling pick source columns 2x + c and x/2 + c up to the point
// where the border clamp starts; that prefix is copied without the index table.
struct NearestRun {
    int kind = 0; // 0 none, 1 halving, 2 doubling
    int c = 0;
    int x1 = 0;
};

NearestRun findNearestRun(const Taps& t)
{
    NearestRun run;
    const int n = static_cast<int>(t.idx.size());
    if (n < 2)
        return run;
    const int* ix = t.idx.data();
    if (ix[1] - ix[0] == 2) {
        run.kind = 1;
        run.c = ix[0];
        while (run.x1 < n && ix[run.x1] == 2 * run.x1 + run.c)
            ++run.x1;
    } else if (ix[1] == ix[0] && n >= 3 && ix[2] == ix[0] + 1) {
        run.kind = 2;
        run.c = ix[0];
        while (run.x1 < n && ix[run.x1] == (run.x1 >> 1) + run.c)
            ++run.x1;
        run.x1 &= ~1;
    }
    return run;
}

template <class T>
__attribute__((always_inline)) inline void nearestRowBody(const T* s, T* d, const int* ix, NearestRun run, int n)
{
    int x = 0;
    if (run.kind == 1) {
        const T* sc = s + run.c;
        for (; x < run.x1; ++x)
            d[x] = sc[2 * x];
    } else if (run.kind == 2) {
        const T* sc = s + run.c;
        for (int j = 0; j < run.x1 / 2; ++j) {
            const T v = sc[j];
            d[2 * j] = v;
            d[2 * j + 1] = v;
        }
        x = run.x1;
    }
    for (; x < n; ++x)
        d[x] = s[ix[x]];
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
void nearestRow(const uint8_t* s, uint8_t* d, const int* ix, NearestRun run, int n)
{
    nearestRowBody(s, d, ix, run, n);
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
void nearestRow(const uint16_t* s, uint16_t* d, const int* ix, NearestRun run, int n)
{
    nearestRowBody(s, d, ix, run, n);
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
void nearestRow(const float* s, float* d, const int* ix, NearestRun run, int n)
{
    nearestRowBody(s, d, ix, run, n);
}

template <class T>
void nearestStrip(const cv::Mat& src, cv::Mat& dst, const Taps& tx, const NearestRun& run, const Taps& ty, int y0,
                  int y1)
{
    const int* ix = tx.idx.data();
    for (int y = y0; y < y1; ++y)
        nearestRow(src.ptr<T>(ty.idx[static_cast<size_t>(y)]), dst.ptr<T>(y), ix, run, dst.cols);
}

// Linear halving in both directions: every output row reads its own two
// source rows, so they are resampled and blended in one pass instead of
// through the ring. The arithmetic is the ring's, operation for operation.
template <class T>
__attribute__((always_inline)) inline void halveRowBody(const T* a, const T* b, T* out, const Taps& t,
                                                        const Periodic& p, float wy0, float wy1, int n)
{
    const float w0 = p.w[0], w1 = p.w[1];
    const int x0 = p.x0, x1 = p.x1;
    for (int x = 0; x < n; ++x) {
        if (x == x0)
            x = x1;
        if (x >= n)
            break;
        const int* ix = &t.idx[static_cast<size_t>(x) * 2];
        const float* wx = &t.w[static_cast<size_t>(x) * 2];
        float ha = wx[0] * static_cast<float>(a[ix[0]]);
        ha += wx[1] * static_cast<float>(a[ix[1]]);
        float hb = wx[0] * static_cast<float>(b[ix[0]]);
        hb += wx[1] * static_cast<float>(b[ix[1]]);
        float acc = wy0 * ha;
        acc += wy1 * hb;
        out[x] = storeSample<T>(acc);
    }
    const T* ac = a + p.c[0];
    const T* bc = b + p.c[0];
    if (std::is_integral<T>::value && w0 == 0.5f && w1 == 0.5f && wy0 == 0.5f && wy1 == 0.5f) {
        // Halves on both axes: the float sums are exact quarters, so rounding
        // them to even equals this integer form (add 1, plus 1 more when the
        // quotient is odd).
        if constexpr (sizeof(T) == 2) {
            // A pair of 16-bit samples read as one 32-bit word: lanes stay
            // 32 bits wide and no deinterleaving shuffles are needed.
            typedef uint32_t Pair __attribute__((aligned(2), may_alias));
            const Pair* pa = reinterpret_cast<const Pair*>(ac);
            const Pair* pb = reinterpret_cast<const Pair*>(bc);
            for (int x = x0; x < x1; ++x) {
                const uint32_t u = pa[x], v = pb[x];
                const uint32_t sum = (u & 0xFFFFu) + (u >> 16) + (v & 0xFFFFu) + (v >> 16);
                out[x] = static_cast<T>((sum + 1 + ((sum >> 2) & 1)) >> 2);
            }
            return;
        }
        for (int x = x0; x < x1; ++x) {
            const uint32_t sum = static_cast<uint32_t>(ac[2 * x]) + ac[2 * x + 1] + bc[2 * x] + bc[2 * x + 1];
            out[x] = static_cast<T>((sum + 1 + ((sum >> 2) & 1)) >> 2);
        }
        return;
    }
    for (int x = x0; x < x1; ++x) {
        float ha = w0 * static_cast<float>(ac[2 * x]);
        ha += w1 * static_cast<float>(ac[2 * x + 1]);
        float hb = w0 * static_cast<float>(bc[2 * x]);
        hb += w1 * static_cast<float>(bc[2 * x + 1]);
        float acc = wy0 * ha;
        acc += wy1 * hb;
        out[x] = storeSample<T>(acc);
    }
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
void halveRow(const uint8_t* a, const uint8_t* b, uint8_t* out, const Taps& t, const Periodic& p, float wy0,
              float wy1, int n)
{
    halveRowBody(a, b, out, t, p, wy0, wy1, n);
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
void halveRow(const uint16_t* a, const uint16_t* b, uint16_t* out, const Taps& t, const Periodic& p, float wy0,
              float wy1, int n)
{
    halveRowBody(a, b, out, t, p, wy0, wy1, n);
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
void halveRow(const float* a, const float* b, float* out, const Taps& t, const Periodic& p, float wy0, float wy1,
              int n)
{
    halveRowBody(a, b, out, t, p, wy0, wy1, n);
}

// One-thread cost of each resize path in ns per byte read and written
// (16-bit, measured at 2x): the cheap paths wake fewer threads.
constexpr double kNearestCost = 0.02;
constexpr double kHalveLinearCost = 0.03;
constexpr double kRingCost[5] = {0.0, 0.0, 0.2, 0.0, 0.3};

long long resizeBytes(const cv::Mat& src, const cv::Mat& dst)
{
    return static_cast<long long>(src.total() * src.elemSize() + dst.total() * dst.elemSize());
}

// Rows per strip for a resize: small pictures and cheap paths wake fewer threads.
int resizeGrain(const cv::Mat& src, const cv::Mat& dst, double nsPerByte)
{
    return rowsPerStrip(dst.rows, resizeBytes(src, dst), nsPerByte);
}

template <class T>
void halveLinear(const cv::Mat& src, cv::Mat& dst, const HorizontalPlan& hx, const Taps& ty)
{
    parallelChunks(dst.rows, resizeBytes(src, dst), kHalveLinearCost, [&](int b, int e) {
        for (int y = b; y < e; ++y) {
            const size_t at = static_cast<size_t>(y) * 2;
            halveRow(src.ptr<T>(ty.idx[at]), src.ptr<T>(ty.idx[at + 1]), dst.ptr<T>(y), hx.taps, hx.periodic,
                     ty.w[at], ty.w[at + 1], dst.cols);
        }
    });
}

struct RingTag;

template <class T, int K>
void interpolate(const cv::Mat& src, cv::Mat& dst, const HorizontalPlan& hx, const Taps& ty)
{
    const size_t rowStride = (static_cast<size_t>(dst.cols) + 15) & ~static_cast<size_t>(15);
    const size_t perStrip = rowStride * K;
    // The rings are kept per calling thread between calls.
    const int grain = resizeGrain(src, dst, kRingCost[K]);
    float* ring =
        threadScratch<float, RingTag>(perStrip * static_cast<size_t>(std::max(1, rowStrips(dst.rows, grain))));
    parallelStrips(dst.rows, [&](int s, int b, int e) {
        interpolateStrip<T, K>(src, dst, hx, ty, ring + perStrip * s, rowStride, b, e);
    }, grain);
}

template <class T>
void resizeTyped(const cv::Mat& src, cv::Mat& dst, const HorizontalPlan& hx, const Taps& ty, int interp, bool halveY)
{
    if (interp == kInterpNearest) {
        const NearestRun run = findNearestRun(hx.taps);
        parallelChunks(dst.rows, resizeBytes(src, dst), kNearestCost,
                       [&](int b, int e) { nearestStrip<T>(src, dst, hx.taps, run, ty, b, e); });
    } else if (interp == kInterpLinear && halveY && hx.periodic.P == 1 && hx.periodic.Q == 2)
        halveLinear<T>(src, dst, hx, ty);
    else if (interp == kInterpLinear)
        interpolate<T, 2>(src, dst, hx, ty);
    else
        interpolate<T, 4>(src, dst, hx, ty);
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
    HorizontalPlan hx;
    hx.taps = makeTaps(dst.cols, in.cols, fx, interp);
    if (interp != kInterpNearest)
        hx.periodic = findPeriodic(hx.taps, in.cols, fx);
    const Taps ty = makeTaps(dst.rows, in.rows, fy, interp);
    const Ratio ry = wholeRatio(fy);
    const bool halveY = ry.p == 1 && ry.q == 2;
    if (depth == CV_8U)
        resizeTyped<uint8_t>(in, dst, hx, ty, interp, halveY);
    else if (depth == CV_16U)
        resizeTyped<uint16_t>(in, dst, hx, ty, interp, halveY);
    else
        resizeTyped<float>(in, dst, hx, ty, interp, halveY);
}

} // namespace prim
