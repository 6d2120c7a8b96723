/*
 * Tests resizing with a factor given apart from the output size, so output sample x reads source
 * position (x + 0.5) / fx - 0.5 whatever the plane's width. Short rows with hand-worked results
 * fix rounding, border and saturation behaviour. Larger random planes are then compared with a
 * slow double-precision evaluation built from kernel and reference. The interpolation codes used
 * are 1 for nearest, 2 for linear and 4 for cubic.
 */
#include "pixora/primitives/resize.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

cv::Mat row16(std::vector<int> v)
{
    cv::Mat m(1, static_cast<int>(v.size()), CV_16UC1);
    for (size_t i = 0; i < v.size(); ++i)
        m.at<uint16_t>(0, static_cast<int>(i)) = static_cast<uint16_t>(v[i]);
    return m;
}

std::vector<int> values(const cv::Mat& m)
{
    cv::Mat wide;
    m.convertTo(wide, CV_32S);
    return std::vector<int>(wide.begin<int>(), wide.end<int>());
}

struct RowCase {
    const char* what;
    std::vector<int> in;
    int outCols;
    double fx;
    int interp;
    std::vector<int> out;
};

TEST(ResizeExact, RowsRoundToEvenAndKeepTheGivenFactor)
{
    // At factor 2, x = 1 reads position 0.25, so {0, 100} gives 25. At factor 0.5, x = 0 and 1
    // read 0.5 and 2.5; on the ramp those are ties that go to 0 and 2.
    const RowCase cases[] = {
        {"linear up, centres at -0.25, 0.25, ...", {0, 100}, 4, 2.0, 2, {0, 25, 75, 100}},
        // An odd 2W - 1 output keeps the phase of factor 2 (12.5 -> 12, 17.5 -> 18, ...).
        {"linear up into odd size", {10, 20, 30}, 5, 2.0, 2, {10, 12, 18, 22, 28}},
        {"linear down, ties to even", {0, 1, 2, 3}, 2, 0.5, 2, {0, 2}},
        {"nearest up", {10, 20}, 4, 2.0, 1, {10, 10, 20, 20}},
        {"nearest down takes the second of each pair", {10, 20, 30, 40}, 2, 0.5, 1, {20, 40}},
        {"nearest down by 3 takes the centre", {1, 2, 3, 4, 5, 6}, 2, 1.0 / 3.0, 1, {2, 5}},
        {"cubic reproduces a ramp inside", {0, 16, 32, 48, 64, 80}, 12, 2.0, 4, {0, 3, 12, 20, 28, 36, 44, 52, 60, 68, 77, 81}},
        {"output wider than the picture samples the last column", {5, 9}, 6, 2.0, 2, {5, 6, 8, 9, 9, 9}},
    };
    for (const RowCase& c : cases) {
        cv::Mat out(1, c.outCols, CV_16UC1, cv::Scalar(12345));
        prim::resizeExact(row16(c.in), out, c.fx, 1.0, c.interp);
        EXPECT_EQ(values(out), c.out) << c.what;
    }
}

TEST(ResizeExact, CubicOvershootSaturates8Bit)
{
    // Beside the step the cubic dips below zero too: x = 2 reads 0.75, where the 255 at distance
    // 1.25 weighs -0.0703, and the resulting -17.9 becomes 0.
    cv::Mat in = (cv::Mat_<uint8_t>(1, 4) << 0, 0, 255, 255);
    cv::Mat out(1, 8, CV_8UC1);
    prim::resizeExact(in, out, 2.0, 1.0, 4);
    // x = 3: 255 * (k(0.75) + k(1.75)) = 51.8; x = 4: 203.2; x = 5 overshoots to 272.9.
    EXPECT_EQ(values(out), (std::vector<int>{0, 0, 0, 52, 203, 255, 255, 255}));
}

TEST(ResizeExact, FloatKeepsFractions)
{
    cv::Mat in = (cv::Mat_<float>(2, 1) << 0.0f, 1.0f);
    cv::Mat out(4, 1, CV_32FC1);
    prim::resizeExact(in, out, 1.0, 2.0, 2);
    EXPECT_FLOAT_EQ(out.at<float>(1), 0.25f);
    EXPECT_FLOAT_EQ(out.at<float>(2), 0.75f);
    // Row 3 reads position 1.25, past the last sample, and so repeats it.
    EXPECT_FLOAT_EQ(out.at<float>(3), 1.0f);
}

// Direct two-dimensional evaluation of the same mapping, in double.
double kernel(int interp, double t)
{
    // Weights by distance t: a triangle for linear, otherwise the cubic convolution kernel with
    // parameter -0.5, which is 1 at 0 and 0 at distances 1 and 2.
    t = std::fabs(t);
    if (interp == 2)
        return t < 1.0 ? 1.0 - t : 0.0;
    if (t <= 1.0)
        return 1.5 * t * t * t - 2.5 * t * t + 1.0;
    return t < 2.0 ? -0.5 * t * t * t + 2.5 * t * t - 4.0 * t + 2.0 : 0.0;
}

double reference(const cv::Mat& src, double sx, double sy, int interp)
{
    // Clamping the indices repeats the border samples; converting a single pixel lets one lambda
    // read all the tested types.
    auto at = [&](int y, int x) {
        y = std::clamp(y, 0, src.rows - 1);
        x = std::clamp(x, 0, src.cols - 1);
        cv::Mat one;
        src(cv::Rect(x, y, 1, 1)).convertTo(one, CV_64F);
        return one.at<double>(0);
    };
    if (interp == 1)
        return at(static_cast<int>(std::floor(sy + 0.5)), static_cast<int>(std::floor(sx + 0.5)));
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    double sum = 0.0;
    // Four taps per axis suit the cubic; for linear the outer two weigh 0, so the same loop
    // serves.
    for (int j = y0 - 1; j <= y0 + 2; ++j)
        for (int i = x0 - 1; i <= x0 + 2; ++i)
            sum += kernel(interp, sy - j) * kernel(interp, sx - i) * at(j, i);
    return sum;
}

TEST(ResizeExact, MatchesDirectEvaluationOnOddSizesTypesAndFactors)
{
    struct Case { int type; int rows, cols; double fx, fy; int outRows, outCols; };
    // Several outputs are not size times factor: 37 rows doubled are asked for as 73, and 30
    // columns tripled as 91, so a position taken from the size ratio would miss.
    const Case cases[] = {
        {CV_16UC1, 37, 23, 2.0, 2.0, 73, 46},
        {CV_16UC1, 70, 41, 0.5, 0.5, 35, 21},
        {CV_8UC1, 21, 30, 3.0, 3.0, 63, 91},
        {CV_8UC1, 90, 31, 1.0 / 3.0, 1.0 / 3.0, 30, 10},
        {CV_32FC1, 19, 17, 1.5, 0.5, 10, 26},
        {CV_16UC1, 1, 9, 2.0, 2.0, 2, 17},
    };
    cv::RNG rng(7);
    for (const Case& c : cases) {
        cv::Mat src(c.rows, c.cols, c.type);
        rng.fill(src, cv::RNG::UNIFORM, 0, c.type == CV_8UC1 ? 256 : c.type == CV_16UC1 ? 65536 : 1);
        for (int interp : {1, 2, 4}) {
            cv::Mat dst(c.outRows, c.outCols, c.type);
            prim::resizeExact(src, dst, c.fx, c.fy, interp);
            cv::Mat got;
            dst.convertTo(got, CV_64F);
            for (int y = 0; y < dst.rows; ++y)
                for (int x = 0; x < dst.cols; ++x) {
                    double want = reference(src, (x + 0.5) / c.fx - 0.5, (y + 0.5) / c.fy - 0.5, interp);
                    // The passes sum in single precision: a value within 0.01 of .5 may round either way.
                    const double tol = c.type == CV_32FC1 ? 1e-5 : 0.5 + 0.01;
                    // The reference does not saturate, so cubic overshoot is cut to the type's
                    // range here.
                    if (c.type != CV_32FC1)
                        want = std::clamp(want, 0.0, c.type == CV_8UC1 ? 255.0 : 65535.0);
                    ASSERT_NEAR(got.at<double>(y, x), want, tol)
                        << "type " << c.type << " interp " << interp << " at " << y << "," << x;
                }
        }
    }
}

TEST(ResizeExact, WritesOnlyTheDestinationRegion)
{
    cv::Mat src(8, 8, CV_8UC1, cv::Scalar(10));
    cv::Mat parent(20, 20, CV_8UC1, cv::Scalar(99));
    cv::Mat roi = parent(cv::Rect(2, 3, 16, 16));
    prim::resizeExact(src, roi, 2.0, 2.0, 4);
    // The cubic weights sum to 1, so a flat 10 stays 10.
    EXPECT_EQ(cv::countNonZero(roi != 10), 0);
    EXPECT_EQ(cv::countNonZero(parent != 99), 16 * 16);
}

TEST(ResizeExact, RejectsBadArguments)
{
    cv::Mat src(4, 4, CV_16UC1, cv::Scalar(1));
    // The shapes fit factor 2, so each call below has just one thing wrong: the type pairing, an
    // unsupported type, an unknown code or a zero factor.
    cv::Mat f32(8, 8, CV_32FC1), s16(8, 8, CV_16SC1), u16(8, 8, CV_16UC1);
    EXPECT_THROW(prim::resizeExact(src, f32, 2, 2, 2), const char*);
    cv::Mat s16src(4, 4, CV_16SC1);
    EXPECT_THROW(prim::resizeExact(s16src, s16, 2, 2, 2), const char*);
    EXPECT_THROW(prim::resizeExact(src, u16, 2, 2, 3), const char*);
    EXPECT_THROW(prim::resizeExact(src, u16, 0, 2, 2), const char*);
}

} // namespace
