/*
 * Checks that the in-place threshold lifts 0 and 31 to 32 inside a five-pixel region, keeps larger
 * values and the parent's 7 just outside it, and refuses a float plane with an exact message.
 */
#include "pixora/primitives/threshold.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "common/planetest.h"

TEST(ThresholdLT8u, RaisesOnlyValuesBelowTheThreshold)
{
    cv::Mat parent = (cv::Mat_<uchar>(2, 6) << 0, 31, 32, 33, 255, 7, 9, 9, 9, 9, 9, 9);
    cv::Mat row = parent(cv::Rect(0, 0, 5, 1));
    prim::thresholdLT8u(row, 32);
    EXPECT_EQ(maxAbsDiff(parent, (cv::Mat_<uchar>(2, 6) << 32, 32, 32, 33, 255, 7, 9, 9, 9, 9, 9, 9)), 0.0);
    cv::Mat f(2, 2, CV_32FC1);
    EXPECT_EQ(thrownText([&] { prim::thresholdLT8u(f, 1); }),
              "ERROR - prim::thresholdLT8u - 8-bit one-channel plane expected");
}
