#include "pixora/primitives/colortwist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const float kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

short reference(const float m[4], short a, short b, short c)
{
    float v = static_cast<float>(a) * m[0] + static_cast<float>(b) * m[1];
    v = v + static_cast<float>(c) * m[2];
    v = v + m[3];
    const double r = std::nearbyint(static_cast<double>(v));
    return static_cast<short>(std::min(32767.0, std::max(-32768.0, r)));
}

} // namespace

TEST(ColorTwist16s, RoundsToNearestEvenAndSaturates)
{
    struct Case {
        float m0, m3;
        short in, out;
    } cases[] = {
        {0.5f, 0, 1, 0},      {0.5f, 0, 3, 2},       {0.5f, 0, -1, 0},        {0.5f, 0, -3, -2},
        {0.5f, 0, 5, 2},      {2.0f, 0, 20000, 32767}, {2.0f, 0, -20000, -32768}, {1.0f, 1e9f, 0, 32767},
        {1.0f, -1e9f, 0, -32768}, {1.0f, 0.5f, 2, 2}, {1.0f, 0.5f, 3, 4},
    };
    for (const Case& c : cases) {
        const float m[3][4] = {{c.m0, 0, 0, c.m3}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        // Width 17: the wide path and the per-pixel tail both see the case.
        cv::Mat src(1, 17, CV_16SC3, cv::Scalar(c.in, 7, -7)), dst;
        prim::colorTwist16s(src, dst, m);
        for (int x = 0; x < 17; ++x) {
            const cv::Vec3s p = dst.at<cv::Vec3s>(0, x);
            ASSERT_EQ(p[0], c.out) << "m0 " << c.m0 << " m3 " << c.m3 << " in " << c.in << " x " << x;
            ASSERT_EQ(p[1], 7);
            ASSERT_EQ(p[2], -7);
        }
    }
}

TEST(ColorTwist16s, MatchesSinglePrecisionSumOnOddSizesAndInPlace)
{
    const float m[3][4] = {{0.318276405f, 0.922189772f, -0.219695404f, 3.25f},
                           {0.675819814f, -0.3832376f, -0.629600286f, -0.5f},
                           {0.664806485f, -0.0519123711f, 0.745209575f, 0.0f}};
    for (cv::Size size : {cv::Size(1, 1), cv::Size(7, 3), cv::Size(8, 2), cv::Size(19, 37)}) {
        cv::Mat src(size, CV_16SC3);
        cv::randu(src, cv::Scalar::all(-32768), cv::Scalar::all(32768));
        cv::Mat dst;
        prim::colorTwist16s(src, dst, m);
        ASSERT_EQ(dst.size(), size);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const cv::Vec3s s = src.at<cv::Vec3s>(y, x), d = dst.at<cv::Vec3s>(y, x);
                for (int i = 0; i < 3; ++i)
                    ASSERT_EQ(d[i], reference(m[i], s[0], s[1], s[2])) << size << " " << x << "," << y;
            }
        cv::Mat inPlace = src.clone();
        prim::colorTwist16s(inPlace, inPlace, m);
        EXPECT_EQ(cv::norm(inPlace, dst, cv::NORM_INF), 0.0);
    }
}

TEST(ColorTwist16s, IdentityKeepsARegionOfALargerImage)
{
    cv::Mat big(20, 30, CV_16SC3);
    cv::randu(big, cv::Scalar::all(-32768), cv::Scalar::all(32768));
    const cv::Mat roi = big(cv::Rect(3, 2, 11, 9));
    cv::Mat dst;
    prim::colorTwist16s(roi, dst, kIdentity);
    EXPECT_EQ(cv::norm(roi, dst, cv::NORM_INF), 0.0);
}

TEST(ColorTwist16s, RejectsOtherTypes)
{
    cv::Mat dst;
    EXPECT_THROW(prim::colorTwist16s(cv::Mat(2, 2, CV_16UC3), dst, kIdentity), const char*);
    EXPECT_THROW(prim::colorTwist16s(cv::Mat(2, 2, CV_16SC1), dst, kIdentity), const char*);
}
