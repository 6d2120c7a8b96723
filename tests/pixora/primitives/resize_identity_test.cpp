/*
 * Compares the resize in use with a separate reference implementation, byte for byte. Each check
 * builds one seeded picture, sizes the output from factor and extra samples, runs both functions
 * on equally prefilled planes and compares the rows. The first test sweeps small shapes where
 * borders dominate; the second uses planes big enough for long inner loops.
 */
#include "pixora/primitives/resize.h"
#include "resize_reference.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Noise over the whole range plus flat runs and extremes, so rounding ties,
// saturation and every tap weight are exercised.
cv::Mat picture(int rows, int cols, int type, unsigned seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    if (type == CV_32FC1)
        rng.fill(m, cv::RNG::UNIFORM, -0.25, 1.25);
    else
        rng.fill(m, cv::RNG::UNIFORM, 0, type == CV_8UC1 ? 256 : 65536);
    // Every third row starts with a run at the type's full value, 1.0 for float, which gives way
    // to noise halfway along.
    for (int y = 0; y < rows; y += 3)
        m.row(y).colRange(0, cols / 2) = cv::Scalar(type == CV_8UC1 ? 255 : type == CV_16UC1 ? 65535 : 1.0);
    return m;
}

// Bytes are compared, so even 0.0 against -0.0 counts as a difference. Both planes must already
// agree in size and type.
bool identical(const cv::Mat& a, const cv::Mat& b)
{
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0)
            return false;
    return true;
}

struct Scale {
    double f;
    int extra; // output samples beyond the exact size (callers' larger planes)
};

int scaled(int n, double f, int extra)
{
    // A factor below 1 may give a product just under a whole number; the small addend keeps the
    // cast from losing that sample.
    const int exact = f >= 1.0 ? static_cast<int>(n * f) : static_cast<int>(n * f + 1e-9);
    // One sample at factor 0.5 truncates to 0, hence the minimum of 1.
    return std::max(1, exact + extra);
}

void expectIdentical(cv::Size size, int type, Scale sx, Scale sy, int interp)
{
    const cv::Mat in = picture(size.height, size.width, type, 7u + size.area());
    const cv::Size outSize(scaled(size.width, sx.f, sx.extra), scaled(size.height, sy.f, sy.extra));
    // The same filler in both planes helps expose a sample that one function writes and the other
    // leaves.
    cv::Mat ours(outSize, type, cv::Scalar(3)), ref(outSize, type, cv::Scalar(3));
    prim::resizeExact(in, ours, sx.f, sy.f, interp);
    resizeref::resizeExactReference(in, ref, sx.f, sy.f, interp);
    EXPECT_TRUE(identical(ours, ref)) << size << " type " << type << " fx " << sx.f << "+" << sx.extra << " fy "
                                      << sy.f << "+" << sy.extra << " interp " << interp;
}

TEST(ResizeIdentity, TunedLoopsMatchTheReferenceBitForBit)
{
    const cv::Size sizes[] = {{1, 1}, {2, 1}, {1, 5}, {3, 3}, {7, 5}, {15, 9}, {17, 4}, {33, 31}, {64, 66}, {67, 43}, {250, 3}};
    const int types[] = {CV_8UC1, CV_16UC1, CV_32FC1};
    const int interps[] = {prim::kInterpNearest, prim::kInterpLinear, prim::kInterpCubic};
    const Scale scales[] = {{0.5, 0}, {0.5, 1}, {0.5, 3}, {2.0, 0}, {2.0, -1}, {2.0, 2}, {1.0 / 3.0, 0}, {3.0, 1}, {1.0, 0}};
    for (cv::Size s : sizes)
        for (int type : types)
            for (int interp : interps)
                for (Scale sx : scales) {
                    expectIdentical(s, type, sx, sx, interp);
                    expectIdentical(s, type, sx, {1.0, 0}, interp);
                }
}

TEST(ResizeIdentity, LargePlanesMatchTheReference)
{
    // Many row strips and vector bodies far from the borders.
    const int interps[] = {prim::kInterpNearest, prim::kInterpLinear, prim::kInterpCubic};
    for (int interp : interps)
        for (Scale s : {Scale{0.5, 0}, Scale{2.0, 0}}) {
            expectIdentical({1501, 1003}, CV_16UC1, s, s, interp);
            expectIdentical({1501, 1003}, CV_8UC1, s, s, interp);
            expectIdentical({1501, 1003}, CV_32FC1, s, s, interp);
        }
}

} // namespace
