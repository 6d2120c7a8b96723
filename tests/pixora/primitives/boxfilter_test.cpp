/*
 * Checks prim::boxMean, which averages a window around each pixel of a region and takes pixels
 * beyond the region from its parent plane. Results are compared with a direct mean in double,
 * exactly after rounding for integer types and within a tolerance for float. The caller has to
 * supply a region with enough parent around it, as the last test shows.
 */
#include "pixora/primitives/boxfilter.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>

namespace {

TEST(BoxMean, IntegerMeansRoundHalfToEven)
{
    struct Case { int a, b, mean; };
    // Each pair has a mean ending in .5, which goes to the even neighbour: 0.5 to 0, 1.5 to 2, 2.5
    // to 2, 127.5 to 128.
    const Case cases[] = {{0, 1, 0}, {1, 2, 2}, {2, 3, 2}, {3, 4, 4}, {254, 255, 254}, {0, 255, 128}};
    for (const Case& c : cases) {
        // Window of two: the sample and the one to its right, which the parent supplies.
        cv::Mat parent = (cv::Mat_<uint8_t>(1, 2) << c.a, c.b);
        cv::Mat dst;
        prim::boxMean(parent(cv::Rect(0, 0, 1, 1)), dst, cv::Size(2, 1), cv::Point(0, 0));
        EXPECT_EQ(dst.at<uint8_t>(0), c.mean) << c.a << "," << c.b;
    }
}

// Mean over the parent's pixels, in double.
double reference(const cv::Mat& parent, cv::Point at, cv::Size k, cv::Point anchor)
{
    cv::Mat win;
    parent(cv::Rect(at.x - anchor.x, at.y - anchor.y, k.width, k.height)).convertTo(win, CV_64F);
    return cv::sum(win)[0] / k.area();
}

TEST(BoxMean, ReadsTheParentBeyondTheRegionForAnyAnchor)
{
    struct Case { int type; cv::Size region; cv::Size k; cv::Point anchor; };
    const Case cases[] = {
        {CV_8UC1, {7, 5}, {3, 3}, {1, 1}},     {CV_16UC1, {9, 4}, {4, 2}, {0, 0}},
        {CV_16UC1, {1, 1}, {5, 3}, {4, 2}},    {CV_32FC1, {6, 7}, {1, 1}, {0, 0}},
        {CV_32FC1, {33, 150}, {7, 9}, {3, 4}}, {CV_8UC1, {40, 121}, {2, 5}, {1, 0}},
    };
    cv::RNG rng(5);
    for (const Case& c : cases) {
        // Has to be at least the farthest reach of a window in the table, which is 4 pixels, as
        // with width 5 and anchor 4.
        const int pad = 5;
        cv::Mat parent(c.region.height + 2 * pad, c.region.width + 2 * pad, c.type);
        rng.fill(parent, cv::RNG::UNIFORM, 0, c.type == CV_32FC1 ? 1 : c.type == CV_8UC1 ? 256 : 65536);
        cv::Mat dst;
        prim::boxMean(parent(cv::Rect(cv::Point(pad, pad), c.region)), dst, c.k, c.anchor);
        ASSERT_EQ(dst.size(), c.region);
        ASSERT_EQ(dst.type(), c.type);
        cv::Mat got;
        dst.convertTo(got, CV_64F);
        for (int y = 0; y < dst.rows; ++y)
            for (int x = 0; x < dst.cols; ++x) {
                const double want = reference(parent, {x + pad, y + pad}, c.k, c.anchor);
                if (c.type == CV_32FC1)
                    ASSERT_NEAR(got.at<double>(y, x), want, 1e-6) << y << "," << x;
                else
                    ASSERT_EQ(got.at<double>(y, x), std::nearbyint(want)) << y << "," << x;
            }
    }
}

TEST(BoxMean, WorksInPlace)
{
    cv::Mat plane(12, 12, CV_16UC1);
    cv::randu(plane, 0, 65535);
    cv::Mat region = plane(cv::Rect(2, 2, 8, 8));
    cv::Mat want;
    // Must run before the in-place call, which overwrites the pixels it reads. A 5 by 5 window
    // reaches 2 pixels out, exactly the margin around the region.
    prim::boxMean(region, want, cv::Size(5, 5), cv::Point(2, 2));
    prim::boxMean(region, region, cv::Size(5, 5), cv::Point(2, 2));
    EXPECT_EQ(cv::norm(region, want, cv::NORM_INF), 0.0);
}

TEST(BoxMean, RejectsAWindowReachingOutsideTheParent)
{
    cv::Mat plane(6, 6, CV_8UC1, cv::Scalar(1)), dst;
    // A whole plane has no parent pixels around it, so a 3 by 3 window cannot fit at its edges.
    EXPECT_THROW(prim::boxMean(plane, dst, cv::Size(3, 3), cv::Point(1, 1)), const char*);
    // Anchor x 2 reaches two columns to the left, but this region has one. Starting at x 2, as on
    // the next line, is just enough, since nothing is read to the right.
    EXPECT_THROW(prim::boxMean(plane(cv::Rect(1, 1, 4, 4)), dst, cv::Size(3, 3), cv::Point(2, 1)), const char*);
    EXPECT_NO_THROW(prim::boxMean(plane(cv::Rect(2, 1, 4, 4)), dst, cv::Size(3, 3), cv::Point(2, 1)));
    EXPECT_THROW(prim::boxMean(plane, dst, cv::Size(0, 3), cv::Point(0, 0)), const char*);
    cv::Mat s16(6, 6, CV_16SC1);
    // The 1 by 1 window fits, so the signed type is what gets rejected.
    EXPECT_THROW(prim::boxMean(s16(cv::Rect(1, 1, 2, 2)), dst, cv::Size(1, 1), cv::Point(0, 0)), const char*);
}

} // namespace
