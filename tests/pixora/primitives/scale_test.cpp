/*
 * Covers the four-channel conversions between 8 and 16 bits, where widening multiplies by 257 and
 * narrowing divides by 257 with rounding to nearest. Regions inside larger planes show that
 * neighbours stay untouched, and a round trip over the 256 byte values shows that narrowing undoes
 * widening.
 */
#include "pixora/primitives/scale.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Scale8u16uC4, MapsFullRangeAndKeepsRegionsApart)
{
    // Odd width inside a larger plane: the region's neighbours stay untouched.
    cv::Mat big(3, 7, CV_8UC4, cv::Scalar::all(9));
    cv::Mat src = big(cv::Rect(1, 1, 5, 2));
    // Six values cycled over four channels shift from pixel to pixel, so a channel sees several of
    // them.
    const int values[] = {0, 1, 127, 128, 254, 255};
    int i = 0;
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x)
            for (int c = 0; c < 4; ++c)
                src.ptr<uchar>(y)[x * 4 + c] = static_cast<uchar>(values[i++ % 6]);
    cv::Mat dstBig(3, 7, CV_16UC4, cv::Scalar::all(7));
    cv::Mat dst = dstBig(cv::Rect(1, 1, 5, 2));
    prim::scale8u16uC4(src, dst);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols * 4; ++x)
            ASSERT_EQ(dst.ptr<ushort>(y)[x], src.ptr<uchar>(y)[x] * 257);
    EXPECT_EQ(dstBig.at<cv::Vec4w>(0, 0), cv::Vec4w(7, 7, 7, 7));
    EXPECT_EQ(dstBig.at<cv::Vec4w>(2, 6), cv::Vec4w(7, 7, 7, 7));
}

TEST(Scale16u8uC4, RoundsToNearestAndInvertsTheWidening)
{
    struct Case { int in, out; };
    // The first step up lies between 128 / 257 = 0.498 and 129 / 257 = 0.502; 257 is odd, so no
    // integer lands on an exact half.
    const Case cases[] = {{0, 0}, {128, 0}, {129, 1}, {257, 1}, {385, 1}, {386, 2},
                          {32767, 127}, {32896, 128}, {65279, 254}, {65406, 254}, {65407, 255}, {65535, 255}};
    cv::Mat src(1, 3, CV_16UC4);
    for (const Case& c : cases) {
        src.setTo(cv::Scalar::all(c.in));
        cv::Mat dst;
        prim::scale16u8uC4(src, dst);
        ASSERT_EQ(dst.type(), CV_8UC4);
        // The last of three pixels is checked, where a loop over pixel groups would leave its
        // remainder.
        EXPECT_EQ(dst.at<cv::Vec4b>(0, 2), cv::Vec4b(c.out, c.out, c.out, c.out)) << c.in;
    }
    cv::Mat all8(1, 64, CV_8UC4), wide, back;
    for (int i = 0; i < 256; ++i)
        all8.ptr<uchar>(0)[i] = static_cast<uchar>(i);
    prim::scale8u16uC4(all8, wide);
    prim::scale16u8uC4(wide, back);
    EXPECT_EQ(cv::norm(all8, back, cv::NORM_INF), 0.0);
    for (int v = 0; v < 65536; v += 97) {
        src.setTo(cv::Scalar::all(v));
        cv::Mat dst;
        prim::scale16u8uC4(src, dst);
        ASSERT_EQ(dst.at<cv::Vec4b>(0, 0)[0], static_cast<int>(std::lround(v / 257.0))) << v;
    }
}

TEST(Scale, RejectsOtherTypes)
{
    cv::Mat a(2, 2, CV_8UC3), b;
    EXPECT_THROW(prim::scale8u16uC4(a, b), const char*);
    EXPECT_THROW(prim::scale16u8uC4(a, b), const char*);
}
