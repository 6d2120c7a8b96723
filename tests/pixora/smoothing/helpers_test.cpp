/*
 * Pins down the edge behaviour of small numeric helpers and of the in-place border fill. The
 * numeric cases use tables of exact results, including zero, negative, NaN and inverted bounds.
 * The border cases fill small planes with known values and check which inner pixel each band
 * copies and when the band widths are refused.
 */
#include "pixora/smoothing/TUtilities.h"
#include "pixora/smoothing/Utils.h"
#include "pixora/smoothing/borders.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <string>

using namespace Velmor::Utils;

// The result is the floor of the logarithm of the magnitude: 3 gives 1 and -8 gives 3. Zero gives
// -1, the same as 0.5, so -1 alone does not tell them apart.
TEST(Utils, Log2Fast)
{
    const struct { double x; int want; } cases[] = {
        {1, 0}, {2, 1}, {3, 1}, {0.5, -1}, {0, -1}, {1024, 10}, {-8, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(log2_fast(c.x), c.want) << c.x;
        EXPECT_EQ(log2_fast(static_cast<float>(c.x)), c.want) << c.x;
    }
}

TEST(Utils, Clamp)
{
    EXPECT_EQ(clamp(5, 0, 3), 3);
    EXPECT_EQ(clamp(-1, 0, 3), 0);
    // With inverted bounds the lower test wins: 5 is below 7 and gives 7, while 8 passes that test
    // and is cut to 3. NaN fails both comparisons and comes back unchanged.
    EXPECT_EQ(clamp(5, 7, 3), 7);
    EXPECT_EQ(clamp(8, 7, 3), 3);
    EXPECT_EQ(clamp(2.5f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(clamp(-2.5f, 0.0f, 1.0f), 0.0f);
    EXPECT_TRUE(std::isnan(clamp(NAN, 0.0f, 1.0f)));
}

TEST(Utils, FractAndSCurve)
{
    EXPECT_EQ(fract(-0.25f), 0.75f);
    // The exact result lies just below 1 and rounds to 1.0f, so callers cannot rely on a value
    // strictly below 1.
    EXPECT_EQ(fract(-1e-12f), 1.0f);
    // The values fit 4x^3 up to one half, 4 * 0.25^3 = 0.0625, mirrored above it as 1 - 0.0625 =
    // 0.9375, with inputs outside 0..1 held at the ends.
    const struct { float x, want; } cases[] = {
        {-1, 0}, {0, 0}, {0.25f, 0.0625f}, {0.5f, 0.5f}, {0.75f, 0.9375f}, {1, 1}, {2, 1}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(scurve(c.x), c.want) << c.x;
    TUtilities u;
    (void)u;
}

TEST(ExtendBorder, CornersTakeTheNearestInnerPixel)
{
    cv::Mat f(4, 4, CV_32FC1);
    for (int i = 0; i < 16; ++i)
        f.at<float>(i / 4, i % 4) = static_cast<float>(i);
    // Pixels hold their row-major index, so the inner 2 x 2 block is 5, 6, 9, 10 and each corner
    // identifies its source. The step is in bytes, and the size is width first.
    extendBorder(f.ptr<float>(), static_cast<int>(f.step), IppiSize{4, 4}, 1, 1, 1, 1);
    EXPECT_EQ(f.at<float>(0, 0), 5.0f);
    EXPECT_EQ(f.at<float>(0, 3), 6.0f);
    EXPECT_EQ(f.at<float>(3, 0), 9.0f);
    EXPECT_EQ(f.at<float>(3, 3), 10.0f);
}

TEST(ExtendBorder, BandsOfEachForm)
{
    cv::Mat g(5, 3, CV_8UC1);
    cv::randu(g, 0, 255);
    cv::Mat before = g.clone();
    extendBorder(g.data, static_cast<int>(g.step), IppiSize{3, 5}, 0, 0, 0, 0);
    EXPECT_EQ(cv::norm(g, before, cv::NORM_INF), 0);
    // The first band is the top one: rows 0 and 1 take row 2.
    extendBorder(g.data, static_cast<int>(g.step), IppiSize{3, 5}, 2, 0, 0, 0);
    EXPECT_EQ(cv::norm(g.row(0), g.row(2), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(g.row(1), g.row(2), cv::NORM_INF), 0);

    cv::Mat c(2, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    // Only row 0 has a distinct pixel at column 2, so the left band must copy within its own row
    // and leave row 1 as it was.
    c.at<cv::Vec3b>(0, 2) = cv::Vec3b(10, 20, 30);
    extendBorder3C(c.data, static_cast<int>(c.step), IppiSize{4, 2}, 0, 0, 2, 0);
    EXPECT_EQ(c.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(c.at<cv::Vec3b>(0, 1), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(c.at<cv::Vec3b>(1, 0), cv::Vec3b(1, 2, 3));
}

TEST(ExtendBorder, BandsAsLargeAsTheImageThrow)
{
    cv::Mat g(4, 4, CV_8UC1, cv::Scalar(0));
    const int step = static_cast<int>(g.step);
    // Opposite bands must leave at least one inner pixel: 2 + 2 fills the height of 4 and throws,
    // while 2 + 1 and 1 + 2 pass.
    EXPECT_THROW(extendBorder(g.data, step, IppiSize{4, 4}, 2, 2, 0, 0), const char*);
    EXPECT_THROW(extendBorder(g.data, step, IppiSize{4, 4}, 0, 0, 4, 0), const char*);
    EXPECT_NO_THROW(extendBorder(g.data, step, IppiSize{4, 4}, 2, 1, 1, 2));
}
