/*
 * Checks the mixing of two planes under a mask, and the scaling of a byte plane by a factor.
 * blendAlpha validates its input, allocates out and moves in0 towards in1 by mask / 255 times
 * opacity, after an optional minimum or maximum. blendC works on raw pointers with separate
 * strides, rounding where blendAlpha truncates. Errors are thrown as C strings, which thrownBy
 * turns into text for comparison.
 */
#include "pixora/masks/blend.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <string>

namespace {

std::string thrownBy(const cv::Mat& in0, const cv::Mat& in1, const cv::Mat& mask, cv::Mat& out,
                     float opacity = 1.0f, int mode = 0)
{
    // A cv::Exception is not caught here, so it fails the calling test instead of passing for a
    // message.
    try {
        blendAlpha(in0, in1, mask, out, opacity, mode);
    } catch (const char* e) {
        return e;
    }
    return "";
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are compared first because cv::norm itself throws on matrices that differ in
    // them.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

} // namespace

TEST(BlendAlpha, EmptyInputDoesNothing)
{
    cv::Mat out(2, 2, CV_16UC1, cv::Scalar(9)), keep = out.clone(), p(3, 3, CV_8UC1);
    // Mode 7 is out of range, yet nothing is thrown: empty input returns before the mode is
    // checked.
    blendAlpha(cv::Mat(), p, cv::Mat(), out, 1.0f, 7);
    blendAlpha(p, cv::Mat(), cv::Mat(), out, 1.0f, 0);
    EXPECT_TRUE(same(out, keep));
}

TEST(BlendAlpha, RejectsBadInputLeavingOutUntouched)
{
    // out differs from the inputs in size and type, so even a bare reallocation would be noticed.
    cv::Mat out(1, 1, CV_32FC1, cv::Scalar(4)), keep = out.clone();
    const cv::Mat a8(50, 100, CV_8UC1, cv::Scalar(1)), a16(50, 100, CV_16UC1), b8(51, 100, CV_8UC1);
    EXPECT_EQ(thrownBy(a8, a16, cv::Mat(), out), "ERROR - blendAlpha - in0.type()!=in1.type()");
    EXPECT_EQ(thrownBy(a8, b8, cv::Mat(), out), "ERROR - blendAlpha - in0.size() !=in1.size()");
    EXPECT_EQ(thrownBy(a8, a8, cv::Mat(50, 100, CV_16UC1), out), "ERROR - blendAlpha - mask type");
    EXPECT_EQ(thrownBy(a8, a8, cv::Mat(50, 99, CV_8UC1), out), "ERROR - blendAlpha - mask smaller than in0");
    EXPECT_EQ(thrownBy(a8, a8, cv::Mat(), out, 1.0f, 3), "ERROR - blendAlpha - mode");
    EXPECT_EQ(thrownBy(a8, a8, cv::Mat(), out, 1.0f, -1), "ERROR - blendAlpha - mode");
    EXPECT_TRUE(same(out, keep));
}

TEST(BlendAlpha, ThreeChannelPlanesCreateOutThenThrow)
{
    const cv::Mat a(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat out;
    EXPECT_EQ(thrownBy(a, a, cv::Mat(), out), "ERROR - blendAlpha - in0 type");
    // Unlike the refusals above, this one comes after out has been allocated, so the caller's
    // previous out is already replaced.
    EXPECT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(out.size(), a.size());
}

TEST(BlendAlpha, FullAndZeroWeightsAreExact)
{
    cv::Mat in0(5, 7, CV_16UC1), in1(5, 7, CV_16UC1);
    cv::randu(in0, 0, 65536);
    cv::randu(in1, 0, 65536);
    const cv::Mat full(5, 7, CV_8UC1, cv::Scalar(255)), none(5, 7, CV_8UC1, cv::Scalar(0));
    cv::Mat out;
    blendAlpha(in0, in1, full, out, 1.0f, 0);
    EXPECT_TRUE(same(out, in1));
    blendAlpha(in0, in1, none, out, 1.0f, 0);
    EXPECT_TRUE(same(out, in0));
    // An empty mask counts as 255 everywhere, which leaves opacity as the whole weight.
    blendAlpha(in0, in1, cv::Mat(), out, 1.0f, 0);
    EXPECT_TRUE(same(out, in1));
    blendAlpha(in0, in1, cv::Mat(), out, 0.0f, 0);
    EXPECT_TRUE(same(out, in0));
}

TEST(BlendAlpha, IdenticalPlanesGiveThePlaneForEveryTypeAndWeight)
{
    for (int type : {CV_8UC1, CV_16UC1, CV_32FC1}) {
        const cv::Mat p(3, 4, type, cv::Scalar(3));
        for (int m : {1, 49, 128, 254}) {
            cv::Mat out;
            // With in0 + a * (in1 - in0) the added part is exactly 0 for equal planes. Adding two
            // separately weighted values could land just under 3 and be truncated to 2.
            blendAlpha(p, p, cv::Mat(3, 4, CV_8UC1, cv::Scalar(m)), out, 1.0f, 0);
            EXPECT_TRUE(same(out, p)) << "type " << type << " mask " << m;
        }
    }
}

TEST(BlendAlpha, ModesWeightsAndTruncation)
{
    // in0 100, in1 200 / 50: a = m/255 * opacity; results truncated.
    const struct { int in1, mask, mode; float opacity; int want; } cases[] = {
        {200, 128, 0, 1.0f, 150},  // 100 + 0.50196 * 100 = 150.196
        {200, 255, 0, 0.5f, 150},
        {50, 128, 0, 1.0f, 74},    // 100 - 25.098 = 74.9
        {200, 255, 1, 1.0f, 100},  // min keeps in0
        {50, 255, 1, 1.0f, 50},
        {200, 255, 2, 1.0f, 200},  // max behaves as mode 0 here
        {50, 255, 2, 1.0f, 100},
        {200, 255, 0, 7.0f, 200},  // opacity clamped to 1
        {200, 255, 0, -2.0f, 100}, // and to 0
    };
    for (const auto& c : cases) {
        const cv::Mat in0(2, 3, CV_8UC1, cv::Scalar(100)), in1(2, 3, CV_8UC1, cv::Scalar(c.in1));
        cv::Mat out;
        // Minimum and maximum are tried at full weight, so the picked value appears undiluted:
        // min(100, 200) = 100 and max(100, 50) = 100.
        blendAlpha(in0, in1, cv::Mat(2, 3, CV_8UC1, cv::Scalar(c.mask)), out, c.opacity, c.mode);
        EXPECT_EQ(out.at<uchar>(1, 2), c.want) << c.in1 << " mask " << c.mask << " mode " << c.mode;
    }
}

TEST(BlendAlpha, MaskIsReadByItsOwnStrideAndOutMayBeAnInput)
{
    cv::Mat big(10, 12, CV_8UC1, cv::Scalar(0));
    // The region is 5 wide inside rows of 12. Read as if it were packed, its second row would come
    // from the zeros beside the first and show in0's values.
    cv::Mat mask = big(cv::Rect(3, 2, 5, 4));
    mask.setTo(255);
    big.at<uchar>(2, 2) = 255; // outside the region: must not be read as the mask
    cv::Mat in0(4, 5, CV_32FC1, cv::Scalar(1.5)), in1(4, 5, CV_32FC1, cv::Scalar(-2.25));
    cv::Mat in1Copy = in1.clone();
    blendAlpha(in0, in1, mask, in1, 1.0f, 0);
    EXPECT_TRUE(same(in1, in1Copy));
    mask.at<uchar>(0, 0) = 0;
    // Here out is in0 itself: the pixel under mask 0 must keep its 1.5 while its neighbour takes
    // in1's value.
    blendAlpha(in0, in1Copy, mask, in0, 1.0f, 0);
    EXPECT_FLOAT_EQ(in0.at<float>(0, 0), 1.5f);
    EXPECT_FLOAT_EQ(in0.at<float>(0, 1), -2.25f);
}

TEST(BlendC, ScalesRoundsAndClamps)
{
    const unsigned char src[2][4] = {{1, 3, 5, 200}, {0, 128, 255, 7}};
    const struct { float factor; unsigned char want[2][4]; } cases[] = {
        {1.0f, {{1, 3, 5, 200}, {0, 128, 255, 7}}},
        {0.5f, {{0, 2, 2, 100}, {0, 64, 128, 4}}}, // ties to even: 0.5 -> 0, 2.5 -> 2, 127.5 -> 128
        {2.0f, {{2, 6, 10, 255}, {0, 255, 255, 14}}},
        {-1.0f, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        // Rows of dst are 6 apart but 4 bytes are written, so the two 99s at the end of a row must
        // survive.
        unsigned char dst[2][6];
        std::fill(&dst[0][0], &dst[0][0] + 12, 99);
        blendC(&src[0][0], 4, &dst[0][0], 6, 4, 2, c.factor);
        for (int y = 0; y < 2; ++y) {
            // Products are clamped to 0..255 after rounding: 128 * 2 = 256 is stored as 255, and
            // the factor -1 gives 0.
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(dst[y][x], c.want[y][x]) << "factor " << c.factor << " at " << y << "," << x;
            EXPECT_EQ(dst[y][4], 99);
            EXPECT_EQ(dst[y][5], 99);
        }
    }
    unsigned char d = 42;
    // A width of 0 or a negative height writes nothing, so d keeps its 42.
    blendC(src[0], 4, &d, 1, 0, 1, 1.0f);
    blendC(src[0], 4, &d, 1, 1, -1, 1.0f);
    EXPECT_EQ(d, 42);
}
