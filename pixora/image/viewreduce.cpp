#include "pixora/image/viewreduce.h"

#include "pixora/primitives/scratch.h"
#include "pixora/primitives/threads.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace viewcut {
namespace {

// The resampler's cubic taps for output o of a reduction by dec start at this
// source sample; its weights are those of the offset 1/2 for an even dec
// (-1/16 9/16 9/16 -1/16) and of offset 0 for an odd one (0 1 0 0).
long long reduceFirstTap(long long o, int dec)
{
    return ((2 * o + 1) * dec - 1) / 2 - 1;
}

const float kOuter = -0.0625f, kInner = 0.5625f;

// One-thread cost in ns per byte read and written, so small cuts wake few threads.
constexpr double kEvenCost = 0.15;
constexpr double kOddCost = 0.05;

// The resampler's rounding to the nearest even and clamp.
template <class T>
inline T reduceStore(float v)
{
    const int hi = static_cast<int>(static_cast<T>(~T(0)));
    int i = static_cast<int>((v + 12582912.0f) - 12582912.0f);
    i = i < 0 ? 0 : i;
    i = i > hi ? hi : i;
    return static_cast<T>(i);
}

// Horizontal sums of one row for an even dec. Every partial sum of the four
// weighted taps is a multiple of 1/16 below 2^17, exact in float, so the sum
// is formed in integers and scaled once. Outputs in [in0, in1) have all four
// taps inside the row, at D o + D/2 - 2 onwards.
template <class T, int D>
__attribute__((always_inline)) inline void evenRowInner(const T* s, float* out, int in0, int in1)
{
    const T* base = s + D / 2 - 2;
    for (int o = in0; o < in1; ++o) {
        const T* p = base + D * o;
        const int32_t v = 9 * (static_cast<int32_t>(p[1]) + p[2]) - (static_cast<int32_t>(p[0]) + p[3]);
        out[o] = static_cast<float>(v) * 0.0625f;
    }
}

template <class T>
__attribute__((always_inline)) inline void evenRowBody(const T* s, float* out, int w, int cols, int dec, int in0,
                                                       int in1)
{
    switch (dec) {
    case 2: evenRowInner<T, 2>(s, out, in0, in1); break;
    case 4: evenRowInner<T, 4>(s, out, in0, in1); break;
    case 6: evenRowInner<T, 6>(s, out, in0, in1); break;
    case 8: evenRowInner<T, 8>(s, out, in0, in1); break;
    case 10: evenRowInner<T, 10>(s, out, in0, in1); break;
    case 12: evenRowInner<T, 12>(s, out, in0, in1); break;
    case 14: evenRowInner<T, 14>(s, out, in0, in1); break;
    case 16: evenRowInner<T, 16>(s, out, in0, in1); break;
    default: in1 = in0; break;
    }
    // The rest with clamped taps, one at a time.
    for (int o = 0; o < w; ++o) {
        if (o == in0)
            o = std::max(in0, in1);
        if (o >= w)
            break;
        const long long f = reduceFirstTap(o, dec);
        auto at = [&](long long i) { return static_cast<int32_t>(s[std::clamp<long long>(i, 0, cols - 1)]); };
        const int32_t v = 9 * (at(f + 1) + at(f + 2)) - (at(f) + at(f + 3));
        out[o] = static_cast<float>(v) * 0.0625f;
    }
}

#define VIEW_REDUCE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

VIEW_REDUCE_CLONES void evenRow(const uint8_t* s, float* out, int w, int cols, int dec, int in0, int in1)
{
    evenRowBody(s, out, w, cols, dec, in0, in1);
}

VIEW_REDUCE_CLONES void evenRow(const uint16_t* s, float* out, int w, int cols, int dec, int in0, int in1)
{
    evenRowBody(s, out, w, cols, dec, in0, in1);
}

// The vertical blend exactly as the resampler writes it.
template <class T>
__attribute__((always_inline)) inline void evenColumnsBody(const float* a, const float* b, const float* c,
                                                           const float* d, T* out, int w)
{
    for (int x = 0; x < w; ++x) {
        float acc = kOuter * a[x];
        acc += kInner * b[x];
        acc += kInner * c[x];
        acc += kOuter * d[x];
        out[x] = reduceStore<T>(acc);
    }
}

VIEW_REDUCE_CLONES void evenColumns(const float* a, const float* b, const float* c, const float* d, uint8_t* out,
                                    int w)
{
    evenColumnsBody(a, b, c, d, out, w);
}

VIEW_REDUCE_CLONES void evenColumns(const float* a, const float* b, const float* c, const float* d, uint16_t* out,
                                    int w)
{
    evenColumnsBody(a, b, c, d, out, w);
}

// Outputs whose four taps lie inside a line of len samples.
void innerOutputs(int w, int len, int dec, int& in0, int& in1)
{
    in0 = 0;
    while (in0 < w && reduceFirstTap(in0, dec) < 0)
        ++in0;
    in1 = w;
    while (in1 > in0 && reduceFirstTap(in1 - 1, dec) + 3 > len - 1)
        --in1;
}

struct ReduceRingTag;

// Output rows [b, e): each source row is summed horizontally once into a
// ring of four keyed by its unclamped index, as the resampler does.
template <class T>
void evenStrip(const cv::Mat& in, cv::Mat& out, int dec, int in0, int in1, float* ring, size_t stride, int b, int e)
{
    float* slot[4];
    long long key[4];
    for (int k = 0; k < 4; ++k) {
        slot[k] = ring + stride * k;
        key[k] = LLONG_MIN;
    }
    for (int y = b; y < e; ++y) {
        const long long f = reduceFirstTap(y, dec);
        const float* rows[4];
        for (int k = 0; k < 4; ++k) {
            const long long r = f + k;
            const int s = static_cast<int>(((r % 4) + 4) % 4);
            if (key[s] != r) {
                const int src = static_cast<int>(std::clamp<long long>(r, 0, in.rows - 1));
                evenRow(in.ptr<T>(src), slot[s], out.cols, in.cols, dec, in0, in1);
                key[s] = r;
            }
            rows[k] = slot[s];
        }
        evenColumns(rows[0], rows[1], rows[2], rows[3], out.ptr<T>(y), out.cols);
    }
}

template <class T>
void evenReduce(const cv::Mat& in, cv::Mat& out, int dec)
{
    int in0 = 0, in1 = 0;
    innerOutputs(out.cols, in.cols, dec, in0, in1);
    const size_t stride = (static_cast<size_t>(out.cols) + 15) & ~static_cast<size_t>(15);
    const long long bytes = static_cast<long long>(out.rows) * 4 * in.cols * in.elemSize() + out.total() * out.elemSize();
    const int grain = prim::rowsPerStrip(out.rows, bytes, kEvenCost);
    float* ring = prim::threadScratch<float, ReduceRingTag>(stride * 4 * std::max(1, prim::rowStrips(out.rows, grain)));
    prim::parallelStrips(out.rows, [&](int s, int b, int e) {
        evenStrip<T>(in, out, dec, in0, in1, ring + stride * 4 * s, stride, b, e);
    }, grain);
}

// An odd dec weighs its taps 0 1 0 0: each output is the sample at its second
// tap (0 times a sample adds +0, which leaves any sum alone).
template <class T>
void oddReduce(const cv::Mat& in, cv::Mat& out, int dec)
{
    const int offset = (dec - 1) / 2;
    const long long bytes = static_cast<long long>(out.rows) * in.cols * in.elemSize() + out.total() * out.elemSize();
    prim::parallelRows(out.rows, [&](int b, int e) {
        for (int y = b; y < e; ++y) {
            const T* s = in.ptr<T>(y * dec + offset) + offset;
            T* o = out.ptr<T>(y);
            for (int x = 0; x < out.cols; ++x)
                o[x] = s[static_cast<size_t>(x) * dec];
        }
    }, prim::rowsPerStrip(out.rows, bytes, kOddCost));
}

} // namespace

bool reduceWhole(const cv::Mat& in, cv::Mat& out, int dec)
{
    const int type = in.type();
    if ((type != CV_8UC1 && type != CV_16UC1) || dec < 2 || out.type() != type || out.empty())
        return false;
    const int cols = std::min(out.cols, in.cols / dec), rows = std::min(out.rows, in.rows / dec);
    if (cols < 1 || rows < 1)
        return false;
    if (cols < out.cols || rows < out.rows) {
        // Outputs past the reduced size repeat its last column, then its
        // last row, as the resampler's border bands do.
        cv::Mat inner = out(cv::Rect(0, 0, cols, rows));
        reduceWhole(in, inner, dec);
        const size_t esz = out.elemSize();
        for (int y = 0; y < rows; ++y) {
            uchar* row = out.ptr(y);
            for (int x = cols; x < out.cols; ++x)
                std::memcpy(row + x * esz, row + (cols - 1) * esz, esz);
        }
        for (int y = rows; y < out.rows; ++y)
            std::memcpy(out.ptr(y), out.ptr(rows - 1), out.cols * esz);
        return true;
    }
    if (dec % 2) {
        if (type == CV_8UC1)
            oddReduce<uint8_t>(in, out, dec);
        else
            oddReduce<uint16_t>(in, out, dec);
    } else if (type == CV_8UC1) {
        evenReduce<uint8_t>(in, out, dec);
    } else {
        evenReduce<uint16_t>(in, out, dec);
    }
    return true;
}

} // namespace viewcut
