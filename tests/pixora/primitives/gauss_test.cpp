#include "pixora/primitives/gauss.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>

#include "common/planetest.h"

namespace {

const int kWeights[5][5] = {{2, 7, 12, 7, 2},
                            {7, 31, 52, 31, 7},
                            {12, 52, 127, 52, 12},
                            {7, 31, 52, 31, 7},
                            {2, 7, 12, 7, 2}};

// Weighted sum over the parent's pixels around region pixel (y, x).
double weighted(const cv::Mat& parent, int y, int x)
{
    double s = 0;
    for (int dy = 0; dy < 5; ++dy)
        for (int dx = 0; dx < 5; ++dx) {
            const int py = y + dy, px = x + dx;  // region origin at (2, 2)
            s += kWeights[dy][dx] * (parent.type() == CV_8UC1 ? double(parent.at<uchar>(py, px))
                                                                : double(parent.at<float>(py, px)));
        }
    return s;
}

} // namespace

TEST(Gauss5x5, WeightsSumAndRoundingOverOddSizes)
{
    EXPECT_EQ(weighted(cv::Mat(5, 5, CV_8UC1, cv::Scalar(1)), 0, 0), 571.0);
    struct Case {
        int type, rows, cols;
    };
    const Case cases[] = {{CV_8UC1, 1, 1}, {CV_8UC1, 3, 7}, {CV_8UC1, 130, 301}, {CV_32FC1, 1, 1},
                          {CV_32FC1, 5, 2}, {CV_32FC1, 17, 33}, {CV_32FC1, 123, 301}};
    cv::RNG rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.rows << "x" << c.cols);
        cv::Mat parent(c.rows + 4, c.cols + 4, c.type);
        rng.fill(parent, cv::RNG::UNIFORM, 0, c.type == CV_8UC1 ? 256 : 1);
        cv::Mat dst;
        prim::filterGauss5x5(parent(cv::Rect(2, 2, c.cols, c.rows)), dst);
        ASSERT_EQ(dst.size(), cv::Size(c.cols, c.rows));
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) {
                const double want = weighted(parent, y, x) / 571.0;
                if (c.type == CV_8UC1)
                    ASSERT_EQ(dst.at<uchar>(y, x), std::lround(want)) << y << "," << x;
                else
                    ASSERT_NEAR(dst.at<float>(y, x), want, 1e-6) << y << "," << x;
            }
    }
}

TEST(Gauss5x5, ConstantPlanesStayConstant)
{
    cv::Mat p8(8, 9, CV_8UC1, cv::Scalar(255)), pf(8, 9, CV_32FC1, cv::Scalar(0.75f));
    cv::Mat d8, df;
    prim::filterGauss5x5(p8(cv::Rect(2, 2, 5, 4)), d8);
    prim::filterGauss5x5(pf(cv::Rect(2, 2, 5, 4)), df);
    EXPECT_EQ(cv::countNonZero(d8 != 255), 0);
    EXPECT_LT(maxAbsDiff(df, cv::Mat(4, 5, CV_32FC1, cv::Scalar(0.75f))), 1e-7);
}

TEST(Gauss5x5, Errors)
{
    cv::Mat f(6, 6, CV_32FC1, cv::Scalar(1)), dst;
    EXPECT_EQ(thrownText([&] { prim::filterGauss5x5(f, dst); }),
              "ERROR - prim::filterGauss5x5 - the parent lacks the 2-pixel margin");
    EXPECT_EQ(thrownText([&] { prim::filterGauss5x5(f(cv::Rect(2, 2, 3, 2)), dst); }),
              "ERROR - prim::filterGauss5x5 - the parent lacks the 2-pixel margin");
    cv::Mat u16(6, 6, CV_16UC1);
    EXPECT_EQ(thrownText([&] { prim::filterGauss5x5(u16(cv::Rect(2, 2, 2, 2)), dst); }),
              "ERROR - prim::filterGauss5x5 - 8-bit or float one-channel plane expected");
    cv::Mat inPlace = f(cv::Rect(2, 2, 2, 2));
    EXPECT_EQ(thrownText([&] { prim::filterGauss5x5(f(cv::Rect(2, 2, 2, 2)), inPlace); }),
              "ERROR - prim::filterGauss5x5 - dst shares memory with src");
}
