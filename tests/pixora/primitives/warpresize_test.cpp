/*
 * Compares the float bilinear resize with sample, a direct double-precision evaluation. Output
 * sizes are rounded up, centres are aligned, so x reads (x + 0.5) / fx - 0.5, and positions off
 * the plane repeat its border. Further tests cover reuse of a fitting destination, equal results
 * for different thread counts and rejected input.
 */
#include "pixora/primitives/warpresize.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>

namespace {

cv::Mat ramp(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_32FC1);
    // The modulo term jumps between neighbours and the 0.25 * x term drifts along the row, so a
    // sample taken from the wrong place is likely to change the result.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<float>(y, x) = static_cast<float>((y * 37 + x * 11) % 23) + 0.25f * x;
    return m;
}

// Bilinear sample with a replicated border, in double precision.
double sample(const cv::Mat& m, double sx, double sy)
{
    auto at = [&](int y, int x) {
        y = std::clamp(y, 0, m.rows - 1);
        x = std::clamp(x, 0, m.cols - 1);
        return static_cast<double>(m.at<float>(y, x));
    };
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    const double ax = sx - x0, ay = sy - y0;
    return (1 - ay) * ((1 - ax) * at(y0, x0) + ax * at(y0, x0 + 1)) +
           ay * ((1 - ax) * at(y0 + 1, x0) + ax * at(y0 + 1, x0 + 1));
}

} // namespace

TEST(ResizeWarpLinear, CeilSizeCentreAlignedReplicatedBorder)
{
    // For 13 columns at 0.25 the size is ceil(3.25) = 4, and the last output reads 3.5 / 0.25 -
    // 0.5 = 13.5, beyond column 12, so it repeats that column.
    struct Case {
        int rows, cols;
        double fx, fy;
        int outRows, outCols;
    };
    // Factors whose sample positions fall on 1/32 steps, where the warp is exact.
    const Case cases[] = {
        {9, 13, 0.25, 0.25, 3, 4},   {8, 8, 0.5, 0.5, 4, 4},       {7, 5, 0.5, 0.25, 2, 3},
        {150, 97, 0.125, 0.125, 19, 13}, {5, 6, 2.0, 2.0, 10, 12}, {1, 1, 0.25, 0.25, 1, 1},
        {3, 200, 1.0, 1.0 / 3.0, 1, 200},
    };
    for (const Case& c : cases) {
        const cv::Mat src = ramp(c.rows, c.cols);
        cv::Mat dst;
        prim::resizeWarpLinear(src, dst, c.fx, c.fy);
        ASSERT_EQ(dst.rows, c.outRows) << c.rows << "x" << c.cols;
        ASSERT_EQ(dst.cols, c.outCols) << c.rows << "x" << c.cols;
        for (int y = 0; y < dst.rows; ++y)
            for (int x = 0; x < dst.cols; ++x) {
                const double ref = sample(src, (x + 0.5) / c.fx - 0.5, (y + 0.5) / c.fy - 0.5);
                ASSERT_NEAR(dst.at<float>(y, x), ref, 1e-4)
                    << c.rows << "x" << c.cols << " at " << y << "," << x;
            }
    }
}

TEST(ResizeWarpLinear, ReusesTheBufferAndIgnoresTheTeamSize)
{
    const cv::Mat src = ramp(301, 77);
    // 301 and 77 at 0.25 round up to 76 and 20, so this buffer already fits and must be kept.
    cv::Mat a(76, 20, CV_32FC1), b;
    const uchar* before = a.data;
    prim::resizeWarpLinear(src, a, 0.25, 0.25);
    EXPECT_EQ(a.data, before);
    // omp_set_num_threads changes the setting for later calls too, so the old value is put back.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    prim::resizeWarpLinear(src, b, 0.25, 0.25);
    omp_set_num_threads(threads);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

TEST(ResizeWarpLinear, RejectsBadInput)
{
    cv::Mat dst;
    EXPECT_THROW(prim::resizeWarpLinear(cv::Mat(), dst, 0.5, 0.5), const char*);
    EXPECT_THROW(prim::resizeWarpLinear(cv::Mat(4, 4, CV_8UC1), dst, 0.5, 0.5), const char*);
    EXPECT_THROW(prim::resizeWarpLinear(ramp(4, 4), dst, 0.0, 0.5), const char*);
}
