/*
 * Exercises a convolution pyramid built from three kernels: one for going down, one for going up
 * and one applied at each level. pyrDown filters and halves a plane, pyrUp brings a coarse plane
 * back to the size of a finer one, and proc runs the whole chain. Trivial kernels such as a single
 * 1 or 0 isolate one stage at a time, so exact results can be expected. The depth counter m_depth
 * is shared by the steps and is checked along with the pixels.
 */
#include "pixora/tone/ConvPyr.h"
#include "pixora/tone/convpyrinternal.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

namespace {

cv::Mat kernel(std::initializer_list<float> taps)
{
    // The copy flag matters: without it the matrix would point into the temporary vector, which is
    // gone on return.
    return cv::Mat(std::vector<float>(taps), true);
}

} // namespace

// Counts right shifts until the value is used up, so it is the floor of the logarithm, with 0
// giving 0 like 1.
TEST(ConvPyr, ShiftCountTable)
{
    const unsigned int cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {1023, 9}, {1024, 10}, {4294967295u, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(log2(c[0]), static_cast<int>(c[1])) << c[0];
}

TEST(ConvPyr, SinglePixelIsFilteredOnceWithZeroBorder)
{
    ConvPyr p(kernel({1.0f}), kernel({1.0f}), kernel({0.25f, 0.5f, 0.25f}));
    cv::Mat in(1, 1, CV_16UC1, cv::Scalar(3)), out;
    EXPECT_TRUE(p.proc(in, out));
    ASSERT_EQ(out.type(), CV_32FC1);
    // The kernel is applied along both axes and the neighbours count as zero: 3 * 0.5 * 0.5 =
    // 0.75.
    EXPECT_FLOAT_EQ(out.at<float>(0, 0), 0.75f);
    EXPECT_EQ(p.m_depth, 0);
}

TEST(ConvPyr, HalvingSizesAndDepthCount)
{
    ConvPyr p(kernel({0.25f, 0.5f, 0.25f}), kernel({0.5f, 1.0f, 0.5f}), kernel({1.0f}));
    cv::Mat level(512, 300, CV_32FC1, cv::Scalar(1.0f));
    // Odd sizes round up when halved, as in 75 to 38 and 5 to 3, so a side does not drop to zero.
    const int expect[][2] = {{256, 150}, {128, 75}, {64, 38}, {32, 19}, {16, 10}, {8, 5}, {4, 3}, {2, 2}, {1, 1}};
    for (const auto& e : expect) {
        cv::Mat next;
        p.pyrDown(level, next);
        EXPECT_EQ(next.rows, e[0]);
        EXPECT_EQ(next.cols, e[1]);
        level = next;
    }
    // Each direct pyrDown raises the counter by one. The later proc call must leave it at 9, so
    // its own steps down and up balance.
    EXPECT_EQ(p.m_depth, 9);
    cv::Mat in(512, 300, CV_32FC1, cv::Scalar(2.0f)), out;
    p.proc(in, out);
    EXPECT_EQ(out.size(), in.size());
    EXPECT_EQ(p.m_depth, 9);
}

TEST(ConvPyr, StepsTakeEvenPixelsAndInsertZeros)
{
    ConvPyr p(kernel({1.0f}), kernel({1.0f}), kernel({0.0f}));
    cv::Mat fine(5, 4, CV_32FC1);
    for (int i = 0; i < 20; ++i)
        fine.at<float>(i / 4, i % 4) = static_cast<float>(i);
    cv::Mat coarse, back;
    p.pyrDown(fine, coarse);
    // Even rows and columns survive: row 2 of the fine plane starts at 8, so its kept pixels are 8
    // and 10.
    EXPECT_EQ(maxAbsDiff(coarse, (cv::Mat_<float>(3, 2) << 0, 2, 8, 10, 16, 18)), 0.0);
    // The fine plane supplies the target size, since 3 coarse rows could stem from 5 or 6. With
    // the level kernel at 0, none of its values show in the result.
    p.pyrUp(coarse, fine, back);
    cv::Mat expect(5, 4, CV_32FC1, cv::Scalar(0));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            expect.at<float>(2 * r, 2 * c) = coarse.at<float>(r, c);
    EXPECT_EQ(maxAbsDiff(back, expect), 0.0);
    EXPECT_EQ(p.m_depth, 0);
}

TEST(ConvPyr, UnitLevelKernelAndZeroUpKernelGiveTheInput)
{
    ConvPyr p(kernel({0.25f, 0.5f, 0.25f}), kernel({0.0f}), kernel({1.0f}));
    cv::Mat in(37, 53, CV_16UC1), out;
    cv::RNG(4).fill(in, cv::RNG::UNIFORM, 0, 65536);
    // A preset depth must neither change the result nor be lost. The zero up kernel drops all
    // coarser levels, and the unit level kernel passes the 16-bit values through as unscaled
    // floats.
    p.m_depth = 3;
    p.proc(in, out);
    cv::Mat asFloat;
    in.convertTo(asFloat, CV_32F);
    EXPECT_EQ(maxAbsDiff(out, asFloat), 0.0);
    EXPECT_EQ(p.m_depth, 3);
}

// The down taps add up to 1 and the up taps to 2, a gain of 4 over both axes, which makes up for
// only one pixel in four being non-zero after expansion.
TEST(ConvPyr, WideSmoothingPeaksInsideAndFallsOffAtTheBorder)
{
    // Gaussian-like kernels with the up kernel's gain for the inserted zeros.
    ConvPyr p(kernel({0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f}), kernel({0.125f, 0.5f, 0.75f, 0.5f, 0.125f}),
              kernel({0.25f, 0.5f, 0.25f}));
    cv::Mat in(64, 64, CV_32FC1, cv::Scalar(0)), out;
    in(cv::Rect(16, 16, 32, 32)).setTo(100.0f);
    p.proc(in, out);
    // Zero border: the result falls off toward the edges and peaks inside.
    EXPECT_GT(out.at<float>(32, 32), out.at<float>(2, 2));
    EXPECT_GT(out.at<float>(32, 32), 0.0f);
}

TEST(ConvPyr, PlaceholdersAndBadInput)
{
    cv::Mat a(2, 2, CV_8UC1, cv::Scalar(9)), b;
    // These three functions only report 1: the filled plane must keep its 9s and the empty one
    // must stay empty, whatever the last argument.
    EXPECT_EQ(finezzaProcForPixelOp(a, b, a, b, 1.0f), 1);
    EXPECT_EQ(finezzaProcForFilterOp(a, a, a, a, -1.0f), 1);
    EXPECT_EQ(finezzaProcForEdgeOp(b, b, b, b, 0.0f), 1);
    EXPECT_EQ(cv::countNonZero(a != 9), 0);
    EXPECT_TRUE(b.empty());

    ConvPyr p(kernel({1.0f}), kernel({1.0f}), kernel({1.0f}));
    cv::Mat out(3, 3, CV_32FC1, cv::Scalar(5.0f));
    const char* msg = "ERROR - ConvPyr::proc - input must be a non-empty one-channel plane";
    EXPECT_EQ(thrownText([&] { p.proc(cv::Mat(), out); }), msg);
    EXPECT_EQ(thrownText([&] { p.proc(cv::Mat(4, 4, CV_8UC3), out); }), msg);
    // The untouched fill shows that the input is checked before the output is allocated or
    // written.
    EXPECT_EQ(cv::countNonZero(out != 5.0f), 0);
}
