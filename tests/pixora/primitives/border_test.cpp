/*
 * Checks prim::copyReplicateBorder, which surrounds a plane with bands repeating its nearest edge
 * pixel, mostly against OpenCV's own replicated border. Covered are several pixel types and uneven
 * band widths, a source that is a region of a larger plane, filling the bands around a region in
 * place, and rejected arguments.
 */
#include "pixora/primitives/border.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

// Size and type are compared first, since cv::norm raises an error on planes that do not match.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

cv::Mat replicated(const cv::Mat& src, int t, int b, int l, int r)
{
    cv::Mat out;
    // For a region, copyMakeBorder takes border pixels from the parent where it can. The clone has
    // no parent, so the edge pixels are repeated.
    cv::copyMakeBorder(src.clone(), out, t, b, l, r, cv::BORDER_REPLICATE);
    return out;
}

TEST(CopyReplicateBorder, BandsRepeatTheNearestEdgePixelOnOddSizes)
{
    struct Case { int rows, cols, type, t, b, l, r; };
    const Case cases[] = {
        {3, 2, CV_16UC1, 0, 0, 0, 0}, {3, 2, CV_16UC1, 1, 2, 3, 4}, {1, 1, CV_8UC1, 2, 0, 0, 3},
        {5, 7, CV_32FC1, 4, 4, 4, 4}, {2, 3, CV_8UC3, 1, 1, 2, 2}, {301, 9, CV_16UC1, 5, 6, 7, 8},
    };
    cv::RNG rng(3);
    for (const Case& c : cases) {
        cv::Mat src(c.rows, c.cols, c.type);
        rng.fill(src, cv::RNG::UNIFORM, 0, 250);
        cv::Mat dst;
        prim::copyReplicateBorder(src, dst, c.t, c.b, c.l, c.r);
        EXPECT_TRUE(same(dst, replicated(src, c.t, c.b, c.l, c.r))) << c.rows << "x" << c.cols;
    }
}

TEST(CopyReplicateBorder, ReadsOnlyTheSourceRegionNotItsParent)
{
    cv::Mat parent(6, 6, CV_8UC1, cv::Scalar(200));
    cv::Mat src = parent(cv::Rect(2, 2, 2, 2));
    src.setTo(7);
    src.at<uint8_t>(1, 1) = 9;
    cv::Mat dst;
    prim::copyReplicateBorder(src, dst, 1, 1, 1, 1);
    // The 9 in the lower right corner spreads into a 2 by 2 block; a 200 would come from the
    // parent.
    const cv::Mat want = (cv::Mat_<uint8_t>(4, 4) << 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 9, 9, 7, 7, 9, 9);
    EXPECT_TRUE(same(dst, want));
}

TEST(CopyReplicateBorder, FillsTheBandsInPlaceAroundAnInnerRegion)
{
    cv::Mat plane(7, 8, CV_16UC1, cv::Scalar(0));
    // The bands must add up to the plane: 3 + 4 + 1 = 8 columns and 2 + 3 + 2 = 7 rows. A matching
    // size lets the output keep its buffer, which the source shares.
    cv::Mat inner = plane(cv::Rect(3, 2, 4, 3));
    // Values start at 1, so a band pixel left at 0 is noticed.
    cv::randu(inner, 1, 1000);
    const cv::Mat want = replicated(inner, 2, 2, 3, 1);
    prim::copyReplicateBorder(inner, plane, 2, 2, 3, 1);
    EXPECT_TRUE(same(plane, want));
}

TEST(CopyReplicateBorder, RejectsNegativeCountsAndEmptySources)
{
    cv::Mat src(2, 2, CV_8UC1, cv::Scalar(1)), dst;
    EXPECT_THROW(prim::copyReplicateBorder(src, dst, -1, 0, 0, 0), const char*);
    EXPECT_THROW(prim::copyReplicateBorder(cv::Mat(), dst, 1, 0, 0, 0), const char*);
}

} // namespace
