/*
 * Compares in-place 3x3 erosion and dilation of a region with OpenCV's out-of-place result. The
 * region sits inside a larger plane whose one-sample ring supplies the outer neighbours and must
 * itself stay unchanged. Regions without that ring, and unsupported types, have to throw.
 */
#include "pixora/primitives/morphology.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

TEST(Morphology3x3, RegionTakesTheExtremaOfTheOriginalNeighbours)
{
    struct Case { int rows, cols, type; };
    const Case cases[] = {{3, 3, CV_16UC1}, {1, 1, CV_8UC1}, {1, 9, CV_16UC1}, {8, 1, CV_32FC1},
                          {5, 6, CV_8UC1}, {203, 37, CV_16UC1}, {64, 65, CV_32FC1}};
    cv::RNG rng(11);
    for (const Case& c : cases) {
        for (bool erode : {true, false}) {
            cv::Mat plane(c.rows + 2, c.cols + 2, c.type);
            rng.fill(plane, cv::RNG::UNIFORM, 0, 250);
            cv::Mat want;
            const cv::Mat k = cv::Mat::ones(3, 3, CV_8U);
            if (erode)
                cv::erode(plane, want, k);
            else
                cv::dilate(plane, want, k);
            // OpenCV also filters the border samples, so the reference takes its ring back from
            // the input; the norm below then covers ring and region at once.
            plane.row(0).copyTo(want.row(0));
            plane.row(plane.rows - 1).copyTo(want.row(want.rows - 1));
            plane.col(0).copyTo(want.col(0));
            plane.col(plane.cols - 1).copyTo(want.col(want.cols - 1));

            cv::Mat region = plane(cv::Rect(1, 1, c.cols, c.rows));
            if (erode)
                prim::erode3x3(region);
            else
                prim::dilate3x3(region);
            EXPECT_EQ(cv::norm(plane, want, cv::NORM_INF), 0.0)
                << (erode ? "erode " : "dilate ") << c.rows << "x" << c.cols;
        }
    }
}

TEST(Morphology3x3, SingleBrightSampleSpreadsOrVanishes)
{
    cv::Mat plane(5, 5, CV_16UC1, cv::Scalar(10));
    plane.at<uint16_t>(2, 2) = 900;
    cv::Mat dilated = plane.clone(), eroded = plane.clone();
    cv::Mat d = dilated(cv::Rect(1, 1, 3, 3)), e = eroded(cv::Rect(1, 1, 3, 3));
    prim::dilate3x3(d);
    prim::erode3x3(e);
    // All nine samples touch the centre, so each becomes 900; the erosion replaces the centre by a
    // neighbouring 10.
    EXPECT_EQ(cv::countNonZero(d == 900), 9);
    EXPECT_EQ(cv::countNonZero(eroded != 10), 0);
}

TEST(Morphology3x3, RejectsARegionWithoutRingAndOtherTypes)
{
    cv::Mat whole(4, 4, CV_16UC1, cv::Scalar(1));
    EXPECT_THROW(prim::erode3x3(whole), const char*);
    // This region has columns on both sides and a row below but starts at row 0, so the row above
    // is missing.
    cv::Mat edge = whole(cv::Rect(1, 0, 2, 3));
    EXPECT_THROW(prim::dilate3x3(edge), const char*);
    cv::Mat s16(4, 4, CV_16SC1, cv::Scalar(1));
    cv::Mat inner = s16(cv::Rect(1, 1, 2, 2));
    EXPECT_THROW(prim::erode3x3(inner), const char*);
    cv::Mat empty = whole(cv::Rect(1, 1, 0, 0));
    EXPECT_NO_THROW(prim::erode3x3(empty));
}

} // namespace
