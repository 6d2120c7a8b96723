#include "pixora/primitives/maskmorph.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Direct evaluation of the definition, for comparison.
template <class T>
cv::Mat reference(const cv::Mat& plane, cv::Rect region, const cv::Mat& mask, cv::Point anchor, bool dilate)
{
    cv::Mat out(region.size(), plane.type());
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) {
            int best = dilate ? -1 : 1 << 20;
            for (int i = 0; i < mask.rows; ++i)
                for (int j = 0; j < mask.cols; ++j) {
                    if (!mask.at<uchar>(i, j))
                        continue;
                    const int v = plane.at<T>(region.y + y - anchor.y + i, region.x + x - anchor.x + j);
                    best = dilate ? std::max(best, v) : std::min(best, v);
                }
            out.at<T>(y, x) = static_cast<T>(best);
        }
    return out;
}

} // namespace

TEST(MaskMorphology, MatchesTheDefinitionOnRegions)
{
    cv::Mat disk = (cv::Mat_<uchar>(3, 3) << 0, 1, 0, 1, 1, 1, 0, 1, 0);
    cv::Mat lShape = (cv::Mat_<uchar>(2, 3) << 1, 0, 0, 1, 1, 1);
    struct Case { int type; cv::Mat mask; cv::Point anchor; cv::Rect region; };
    const Case cases[] = {
        {CV_8UC1, disk, {1, 1}, {1, 1, 7, 5}},
        {CV_16UC1, disk, {1, 1}, {1, 1, 1, 1}},
        {CV_16UC1, lShape, {0, 1}, {0, 1, 7, 6}},
        {CV_8UC1, lShape, {2, 0}, {2, 0, 7, 6}},
    };
    cv::RNG rng(5);
    for (const Case& c : cases) {
        cv::Mat plane(7, 9, c.type);
        rng.fill(plane, cv::RNG::UNIFORM, 0, c.type == CV_8UC1 ? 256 : 65536);
        const cv::Mat region = plane(c.region);
        cv::Mat mx, mn;
        prim::dilate(region, mx, c.mask, c.anchor);
        prim::erode(region, mn, c.mask, c.anchor);
        const bool is8 = c.type == CV_8UC1;
        const cv::Mat wantMax = is8 ? reference<uchar>(plane, c.region, c.mask, c.anchor, true)
                                    : reference<ushort>(plane, c.region, c.mask, c.anchor, true);
        const cv::Mat wantMin = is8 ? reference<uchar>(plane, c.region, c.mask, c.anchor, false)
                                    : reference<ushort>(plane, c.region, c.mask, c.anchor, false);
        EXPECT_EQ(cv::norm(mx, wantMax, cv::NORM_INF), 0.0) << c.region;
        EXPECT_EQ(cv::norm(mn, wantMin, cv::NORM_INF), 0.0) << c.region;
    }
}

TEST(MaskMorphology, WritesIntoRegionOfAnotherPlaneAndAcceptsItsOwnSource)
{
    cv::Mat plane(6, 6, CV_8UC1, cv::Scalar(10));
    plane.at<uchar>(3, 3) = 200;
    cv::Mat box(3, 3, CV_8UC1, cv::Scalar(1));
    cv::Mat copy = plane.clone();
    cv::Mat dst = copy(cv::Rect(1, 1, 4, 4));
    prim::dilate(plane(cv::Rect(1, 1, 4, 4)), dst, box, {1, 1});
    EXPECT_EQ(copy.at<uchar>(2, 2), 200);
    EXPECT_EQ(copy.at<uchar>(1, 1), 10);
    EXPECT_EQ(copy.at<uchar>(0, 0), 10);
    cv::Mat self = plane(cv::Rect(1, 1, 4, 4));
    prim::erode(self, self, box, {1, 1});
    EXPECT_EQ(plane.at<uchar>(3, 3), 10);
}

TEST(MaskMorphology, RejectsMissingBorderBadTypesAndEmptyMasks)
{
    cv::Mat plane(5, 5, CV_16UC1, cv::Scalar(1)), out;
    cv::Mat box(3, 3, CV_8UC1, cv::Scalar(1));
    EXPECT_THROW(prim::dilate(plane, out, box, {1, 1}), const char*);
    EXPECT_THROW(prim::erode(plane(cv::Rect(0, 1, 4, 3)), out, box, {1, 1}), const char*);
    cv::Mat f(5, 5, CV_32FC1);
    EXPECT_THROW(prim::dilate(f(cv::Rect(1, 1, 3, 3)), out, box, {1, 1}), const char*);
    EXPECT_THROW(prim::dilate(plane(cv::Rect(1, 1, 3, 3)), out, cv::Mat::zeros(3, 3, CV_8UC1), {1, 1}),
                 const char*);
    EXPECT_THROW(prim::dilate(plane(cv::Rect(1, 1, 3, 3)), out, box, {3, 1}), const char*);
}
