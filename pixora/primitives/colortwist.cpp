/*
 * Applies the matrix to rows shared out by parallelRows. Where 128-bit SIMD exists, twistRow takes
 * eight pixels at a time: channels are separated, widened to float, combined by each matrix row
 * and packed back to 16 bits. A scalar loop finishes the row. Both paths must keep the same order
 * of sums, clamp and rounding, or a pixel's value could depend on its column.
 */
#include "pixora/primitives/colortwist.h"

#include "pixora/primitives/threads.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>

namespace prim {

namespace {

// Clamping before rounding keeps huge sums saturated instead of wrapping.
inline short twistOne(const float* m, float a, float b, float c)
{
    float v = a * m[0] + b * m[1] + c * m[2] + m[3];
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    return static_cast<short>(cvRound(v));
}

#if CV_SIMD128
inline cv::v_float32x4 twistVec(const float* m, const cv::v_float32x4& a, const cv::v_float32x4& b,
                                const cv::v_float32x4& c)
{
    // Float addition is not associative, so regrouping these sums could change the last bits
    // against twistOne.
    cv::v_float32x4 v = a * cv::v_setall_f32(m[0]) + b * cv::v_setall_f32(m[1]);
    v = v + c * cv::v_setall_f32(m[2]);
    v = v + cv::v_setall_f32(m[3]);
    return cv::v_min(cv::v_max(v, cv::v_setall_f32(-32768.0f)), cv::v_setall_f32(32767.0f));
}

// The first index of in is the channel, the second the half: 0 for pixels 0 to 3, 1 for pixels 4
// to 7.
inline cv::v_int16x8 twistChannel(const float* m, const cv::v_float32x4 in[3][2])
{
    const cv::v_int32x4 lo = cv::v_round(twistVec(m, in[0][0], in[1][0], in[2][0]));
    const cv::v_int32x4 hi = cv::v_round(twistVec(m, in[0][1], in[1][1], in[2][1]));
    return cv::v_pack(lo, hi);
}

// Sign-extends eight shorts into two groups of four; a float holds every short exactly.
inline void widen(const cv::v_int16x8& v, cv::v_float32x4 out[2])
{
    cv::v_int32x4 lo, hi;
    cv::v_expand(v, lo, hi);
    out[0] = cv::v_cvt_f32(lo);
    out[1] = cv::v_cvt_f32(hi);
}
#endif

void twistRow(const short* s, short* d, int cols, const float twist[3][4])
{
    int x = 0;
#if CV_SIMD128
    // A row of 19 pixels takes two passes here and leaves 3 for the scalar loop.
    for (; x + 8 <= cols; x += 8) {
        cv::v_int16x8 c0, c1, c2;
        cv::v_load_deinterleave(s + 3 * x, c0, c1, c2);
        cv::v_float32x4 in[3][2];
        widen(c0, in[0]);
        widen(c1, in[1]);
        widen(c2, in[2]);
        cv::v_store_interleave(d + 3 * x, twistChannel(twist[0], in), twistChannel(twist[1], in),
                               twistChannel(twist[2], in));
    }
#endif
    for (; x < cols; ++x) {
        // All three channels are read before the first write, so working in place does not feed a
        // new value into the next channel.
        const float a = s[3 * x], b = s[3 * x + 1], c = s[3 * x + 2];
        d[3 * x] = twistOne(twist[0], a, b, c);
        d[3 * x + 1] = twistOne(twist[1], a, b, c);
        d[3 * x + 2] = twistOne(twist[2], a, b, c);
    }
}

} // namespace

void colorTwist16s(const cv::Mat& src, cv::Mat& dst, const float twist[3][4])
{
    if (src.type() != CV_16SC3 || src.dims > 2)
        throw "ERROR - prim::colorTwist16s - source must be a CV_16SC3 image";
    dst.create(src.rows, src.cols, CV_16SC3);
    parallelRows(src.rows, [&](int b, int e) {
        for (int y = b; y < e; ++y)
            twistRow(src.ptr<short>(y), dst.ptr<short>(y), src.cols, twist);
    });
}

} // namespace prim
