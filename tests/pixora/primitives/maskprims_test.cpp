#include "pixora/primitives/bitwise.h"
#include "pixora/primitives/constarith.h"
#include "pixora/primitives/fill.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

// A 7x5 region of a larger plane, so row strides differ from widths, with a
// frame of 77 that no primitive may touch.
struct Framed {
    cv::Mat parent{9, 11, CV_8UC1, cv::Scalar(77)};
    cv::Mat roi = parent(cv::Rect(2, 2, 7, 5));

    Framed()
    {
        for (int y = 0; y < roi.rows; ++y)
            for (int x = 0; x < roi.cols; ++x)
                roi.at<uchar>(y, x) = static_cast<uchar>(y * 40 + x * 9);
    }
    bool frameIntact() const
    {
        cv::Mat probe = parent.clone();
        probe(cv::Rect(2, 2, 7, 5)).setTo(77);
        return cv::countNonZero(probe != 77) == 0;
    }
};

} // namespace

TEST(Fill, Set8uWholeAndMasked)
{
    Framed f;
    ASSERT_TRUE(prim::set8u(f.roi, 5));
    EXPECT_EQ(cv::countNonZero(f.roi != 5), 0);
    EXPECT_TRUE(f.frameIntact());

    cv::Mat mask(5, 7, CV_8UC1, cv::Scalar(0));
    mask.at<uchar>(0, 0) = 255;
    mask.at<uchar>(4, 6) = 1; // any non-zero byte selects
    ASSERT_TRUE(prim::set8uMasked(f.roi, mask, 200));
    EXPECT_EQ(f.roi.at<uchar>(0, 0), 200);
    EXPECT_EQ(f.roi.at<uchar>(4, 6), 200);
    EXPECT_EQ(cv::countNonZero(f.roi == 200), 2);
    EXPECT_TRUE(f.frameIntact());
}

TEST(Fill, RefusesPlanesItCannotFill)
{
    cv::Mat empty, wide(3, 3, CV_16UC1), rgb(3, 3, CV_8UC3), p(3, 3, CV_8UC1, cv::Scalar(1));
    EXPECT_FALSE(prim::set8u(empty, 1));
    EXPECT_FALSE(prim::set8u(wide, 1));
    EXPECT_FALSE(prim::set8u(rgb, 1));
    EXPECT_FALSE(prim::set8uMasked(p, cv::Mat(3, 4, CV_8UC1, cv::Scalar(1)), 9));
    EXPECT_FALSE(prim::set8uMasked(p, cv::Mat(), 9));
    EXPECT_EQ(cv::countNonZero(p != 1), 0);
}

TEST(Bitwise, XorWithConstantInPlace)
{
    Framed f;
    cv::Mat before = f.roi.clone();
    ASSERT_TRUE(prim::xorC8u(f.roi, 255));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(f.roi.at<uchar>(y, x), 255 - before.at<uchar>(y, x));
    EXPECT_TRUE(f.frameIntact());
    cv::Mat empty;
    EXPECT_FALSE(prim::xorC8u(empty, 1));
}

TEST(ConstArith, SubtractSaturatesAtZero)
{
    const struct { uchar src, c, want; } cases[] = {{10, 3, 7}, {3, 10, 0}, {255, 255, 0}, {255, 0, 255}, {0, 0, 0}};
    for (const auto& c : cases) {
        cv::Mat src(1, 1, CV_8UC1, cv::Scalar(c.src)), dst;
        ASSERT_TRUE(prim::subC8u(src, c.c, dst));
        EXPECT_EQ(dst.at<uchar>(0, 0), c.want) << int(c.src) << " - " << int(c.c);
    }
    Framed f;
    ASSERT_TRUE(prim::subC8u(f.roi, 50, f.roi)); // in place on a region
    EXPECT_EQ(f.roi.at<uchar>(1, 3), 40 + 27 - 50);
    EXPECT_EQ(f.roi.at<uchar>(0, 6), 4);
    EXPECT_EQ(f.roi.at<uchar>(0, 0), 0);
    EXPECT_TRUE(f.frameIntact());
}

TEST(ConstArith, MultiplyByScaledConstantRoundsToNearestEven)
{
    // v * c / 32
    const struct { uchar v, c, want; } cases[] = {
        {180, 45, 253},  // 253.125
        {1, 16, 0},      // 0.5 -> 0 (even)
        {3, 16, 2},      // 1.5 -> 2 (even)
        {5, 16, 2},      // 2.5 -> 2
        {1, 17, 1},      // 0.53
        {200, 255, 255}, // saturates
        {235, 34, 250},  // 249.69
        {0, 255, 0},
    };
    for (const auto& c : cases) {
        cv::Mat p(1, 1, CV_8UC1, cv::Scalar(c.v));
        ASSERT_TRUE(prim::mulC8uScaled(p, c.c, 5));
        EXPECT_EQ(p.at<uchar>(0, 0), c.want) << int(c.v) << " * " << int(c.c);
    }
    cv::Mat p(2, 3, CV_8UC1, cv::Scalar(7));
    ASSERT_TRUE(prim::mulC8uScaled(p, 9, 0)); // no scaling
    EXPECT_EQ(p.at<uchar>(1, 2), 63);
    EXPECT_FALSE(prim::mulC8uScaled(p, 9, -1));
    cv::Mat empty;
    EXPECT_FALSE(prim::mulC8uScaled(empty, 9, 5));
}
