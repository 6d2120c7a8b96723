/*
 * Applies a constant to each byte of a plane. Subtraction works on each pixel directly, while
 * scaled multiplication first tabulates the rounded, saturated result for all 256 byte values and
 * then only looks pixels up.
 */
#include "pixora/primitives/constarith.h"

namespace prim {

namespace {

bool isPlane8u(const cv::Mat& m)
{
    return m.type() == CV_8UC1 && m.dims == 2 && !m.empty();
}

bool worthThreads(const cv::Mat& m)
{
    return static_cast<size_t>(m.rows) * m.cols > 65536;
}

// Nearest integer of x / 2^s, ties to even.
inline unsigned roundShift(unsigned x, int s)
{
    // Without this exit, half would shift by -1, which is undefined.
    if (s == 0)
        return x;
    const unsigned q = x >> s;
    const unsigned r = x & ((1u << s) - 1u);
    const unsigned half = 1u << (s - 1);
    // For s = 2, x = 10 is a tie with even q = 2 and stays 2; x = 14 is a tie with odd q = 3 and
    // becomes 4.
    return q + ((r > half || (r == half && (q & 1u))) ? 1u : 0u);
}

} // namespace

bool subC8u(const cv::Mat& src, uchar value, cv::Mat& dst)
{
    if (!isPlane8u(src))
        return false;
    dst.create(src.rows, src.cols, CV_8UC1);
#pragma omp parallel for schedule(static) if (worthThreads(src))
    for (int y = 0; y < src.rows; ++y) {
        const uchar* s = src.ptr<uchar>(y);
        uchar* d = dst.ptr<uchar>(y);
        for (int x = 0; x < src.cols; ++x)
            d[x] = static_cast<uchar>(s[x] > value ? s[x] - value : 0);
    }
    return true;
}

bool mulC8uScaled(cv::Mat& srcDst, uchar value, int scaleShift)
{
    if (!isPlane8u(srcDst) || scaleShift < 0 || scaleShift > 16)
        return false;
    uchar lut[256];
    for (unsigned v = 0; v < 256; ++v) {
        // The product is at most 65025, so it cannot overflow. With value 128 and shift 6, v = 200
        // gives 400, stored as 255.
        const unsigned r = roundShift(v * value, scaleShift);
        lut[v] = static_cast<uchar>(r > 255u ? 255u : r);
    }
#pragma omp parallel for schedule(static) if (worthThreads(srcDst))
    for (int y = 0; y < srcDst.rows; ++y) {
        uchar* p = srcDst.ptr<uchar>(y);
        for (int x = 0; x < srcDst.cols; ++x)
            p[x] = lut[p[x]];
    }
    return true;
}

} // namespace prim
