#include "pixora/tone/TLut16U.h"
#include "pixora/tone/TLut8U.h"
#include "pixora/tone/tablesmooth.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const uint16_t* table16(const TLut16U& t)
{
    return static_cast<const uint16_t*>(t.m_lut_p);
}

const uint8_t* table8(const TLut8U& t)
{
    return static_cast<const uint8_t*>(t.m_lut_p);
}

bool isIdentity(const uint16_t* t)
{
    for (int x = 0; x < 65536; ++x)
        if (t[x] != x)
            return false;
    return true;
}

} // namespace

TEST(TLut16U, LinearThresholdPinnedTables)
{
    TLut16U lut(0.0f, 6.0f, 8191, 0.0f);
    lut.setupLinearThreshold(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(isIdentity(table16(lut)));

    // c' = 0.5, d' = 0.1, g = 3.5, h = 234: a jump across mid-grey.
    lut.setupLinearThreshold(0.5f, 0.1f, 0.0f, 0.0f);
    const uint16_t* t = table16(lut);
    for (int x = 32534; x <= 32767; ++x)
        ASSERT_EQ(t[x], 31949) << x;
    for (int x = 32768; x <= 33002; ++x)
        ASSERT_EQ(t[x], 33587) << x;
    EXPECT_EQ(t[32533], 31946);  // 32533 * 3.5 - 81920 = 31945.5, half up
    EXPECT_EQ(t[33003], 33591);  // 33591.5 would be 33592; 33003 * 3.5 - 81920 = 33590.5 -> 33591
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[65535], 65535);

    // d' = -0.2, h = -1638: a flat dead zone of 3277 entries.
    lut.setupLinearThreshold(0.0f, -0.5f, 0.0f, 0.0f);
    for (int x = 0; x < 65536; ++x)
        ASSERT_EQ(t[x], x >= 31130 && x <= 34406 ? 32768 : x) << x;
}

TEST(TLut16U, EffectiveContrastDiffersFromTheEightBitCurve)
{
    // setupLinearThreshold(1, 0, c0, 0): slope kHigh at c0 = 0; at c0 = 0.5
    // the 16-bit curve reaches c' = 7/6, the 8-bit one c' = 1.
    TLut16U t16(0.0f, 6.0f, 8191, 0.0f);
    TLut8U t8(0.0f, 6.0f, 64, 0.0f);
    struct Case {
        float c0, slope16, slope8;
    } cases[] = {{0.0f, 6.0f, 6.0f}, {0.5f, 1.0f + 5.0f * 7.0f / 6.0f, 6.0f}};
    for (const Case& c : cases) {
        t16.setupLinearThreshold(1.0f, 0.0f, c.c0, 0.0f);
        t8.setupLinearThreshold(1.0f, 0.0f, c.c0, 0.0f);
        const float ramp16 = 32868.0f * c.slope16 + 32768.0f * (1.0f - c.slope16);
        EXPECT_EQ(table16(t16)[32868], static_cast<int>(ramp16 + 0.5f)) << c.c0;
        EXPECT_EQ(table16(t16)[32768], 32768);
        EXPECT_EQ(table8(t8)[130], static_cast<int>(130.0f * c.slope8 + 128.0f * (1.0f - c.slope8) + 0.5f));
        EXPECT_EQ(table8(t8)[128], 128);
    }
}

TEST(TLut16U, SmoothedBandStaysMonotoneAndSymmetric)
{
    TLut16U lut(0.0f, 6.0f, 8191, 0.0f);
    lut.setKRange(0.0f, 6.0f, 8191, 0.35f);  // sigma = 234 * 0.35 = 81.9
    lut.setupLinearThreshold(0.5f, 0.1f, 0.0f, 0.0f);
    const uint16_t* t = table16(lut);
    for (int x = 1; x < 65536; ++x)
        ASSERT_LE(t[x - 1], t[x]) << x;
    // The jump is spread out: no longer a step of 1638 between 32767 and 32768.
    EXPECT_LT(t[32768] - t[32767], 100);
    EXPECT_GT(t[32767], 31949);
    EXPECT_LT(t[32768], 33587);
    // Odd symmetry about mid-grey up to rounding.
    for (int d : {0, 100, 234, 500, 1000})
        EXPECT_NEAR(t[32768 + d] + t[32767 - d], 65535, 2) << d;
    // Far from the band the ramp is untouched.
    EXPECT_EQ(t[36000], static_cast<int>(36000.0f * 3.5f - 81920.0f + 0.5f));
}

TEST(TableSmooth, ConstantsStayAndSumIsKept)
{
    std::vector<uint16_t> c(65536, 41000);
    smoothTable16u(c.data(), 65536, 81.9f);
    for (uint16_t v : c)
        ASSERT_EQ(v, 41000);
    std::vector<uint8_t> c8(256, 77);
    smoothTable8u(c8.data(), 256, 30.0f);
    for (uint8_t v : c8)
        ASSERT_EQ(v, 77);
    // A bump in the middle spreads with its mass kept.
    std::vector<uint16_t> bump(4096, 1000);
    for (int i = 2040; i < 2056; ++i)
        bump[static_cast<size_t>(i)] = 65000;
    long before = 0, after = 0;
    for (uint16_t v : bump)
        before += v;
    smoothTable16u(bump.data(), 4096, 20.0f);
    for (uint16_t v : bump)
        after += v;
    EXPECT_NEAR(static_cast<double>(after), static_cast<double>(before), 4096.0);
    EXPECT_LT(bump[2048], 65000 / 2);
    EXPECT_NEAR(bump[2040], bump[2055], 1);
}

TEST(TLut16U, HugeBandIsLimitedToTheTable)
{
    // A band range far beyond half the table would write outside it.
    TLut16U lut(0.0f, 6.0f, 1000000, 0.0f);
    lut.setupLinearThreshold(0.0f, 1.0f, 0.0f, 0.0f);  // h = +32767
    EXPECT_EQ(table16(lut)[32768], 65535);
    EXPECT_EQ(table16(lut)[1], 1);
    lut.setupLinearThreshold(0.0f, -1.0f, 0.0f, 0.0f);  // h = -32767
    EXPECT_EQ(table16(lut)[0], 0);
    EXPECT_EQ(table16(lut)[1], 32768);
    EXPECT_EQ(table16(lut)[65535], 32768);
    TLut8U l8(0.0f, 6.0f, 100000, 0.0f);
    l8.setupLinearThreshold(0.0f, -1.0f, 0.0f, 0.0f);  // h = -127
    EXPECT_EQ(table8(l8)[0], 0);
    EXPECT_EQ(table8(l8)[1], 128);
    EXPECT_EQ(table8(l8)[255], 128);
}

TEST(TLut8U, LinearThresholdBandAroundMidGrey)
{
    // g = 3.5, h = trunc(100 * 0.1 / 3.5) = 2.
    TLut8U lut(0.0f, 6.0f, 100, 0.0f);
    lut.setupLinearThreshold(0.5f, 0.1f, 0.0f, 0.0f);
    const uint8_t* t = table8(lut);
    EXPECT_EQ(t[128], 135);
    EXPECT_EQ(t[129], 135);
    EXPECT_EQ(t[130], 135);
    EXPECT_EQ(t[127], 121);
    EXPECT_EQ(t[126], 121);
    EXPECT_EQ(t[125], 118);  // 117.5 half up
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    // With smoothing the curve stays monotone.
    lut.setKRange(0.0f, 6.0f, 800, 0.5f);  // h = 22, sigma = 11
    lut.setupLinearThreshold(0.5f, 0.1f, 0.0f, 0.0f);
    for (int x = 1; x < 256; ++x)
        ASSERT_LE(t[x - 1], t[x]) << x;
}

TEST(TLut16U, LightAdjustZeroIsTheIdentity)
{
    TLut16U lut(0.0f, 6.0f, 8191, 0.0f);
    lut.setupLightAdjust(0.0f, 0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR(lut.m_curve[k], k / 63.0f, 1e-6f) << k;
    EXPECT_TRUE(isIdentity(table16(lut)));
    // Offset and lifts move the curve; it stays inside [0, 1].
    lut.setupLightAdjust(0.5f, 0.3f, 1.0f, -1.0f);
    EXPECT_GT(lut.m_curve[16], 16 / 63.0f);
    EXPECT_LT(lut.m_curve[47], 47 / 63.0f);
    for (float v : lut.m_curve) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(TLut16U, BlackMidToneWhiteZero)
{
    TLut16U lut(0.0f, 6.0f, 8191, 0.0f);
    lut.setupBlackMedToneWhiteAdjust(0.0f, 0.0f, 0.0f);
    // Below the first inner point the curve leaves the origin with slope 0.
    EXPECT_NEAR(lut.m_curve[1], 0.01376f, 1e-5f);
    for (int k = 0; k < 64; ++k) {
        if (k != 1) {
            EXPECT_NEAR(lut.m_curve[k], k / 63.0f, 2e-6f) << k;
        }
    }
    const uint16_t* t = table16(lut);
    // Levels are k/63 * 65535.5 truncated, values the curve: exact there,
    // near the identity once the cubic no longer reaches the bent point k = 1.
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[65535], 65535);
    EXPECT_EQ(t[static_cast<int>(1 / 63.0f * 65535.5f)], static_cast<int>(lut.m_curve[1] * 65535.5f));
    for (int x = 3200; x < 65535; x += 97)
        ASSERT_NEAR(t[x], x, 2) << x;
    // Black, white and mid-tone pull the curve; it stays monotone here.
    lut.setupBlackMedToneWhiteAdjust(1.0f, 1.0f, 1.0f);
    for (int k = 1; k < 64; ++k)
        EXPECT_LE(lut.m_curve[k - 1], lut.m_curve[k]);
    lut.setupBlackMedToneWhiteAdjust(0.0f, 0.0f, 0.5f);
    EXPECT_EQ(lut.m_curve[63], 1.0f);
}

TEST(TLut1D, DepthPairsAndTheirLookups)
{
    EXPECT_EQ(thrownText([] { TLut1D t(0, 1); }), "ERROR - TLut1D::TLut1D - type");
    EXPECT_EQ(thrownText([] { TLut1D t(2, 5); }), "ERROR - TLut1D::TLut1D - type");

    TLut1D t20(2, 0);
    uint8_t* e8 = static_cast<uint8_t*>(t20.m_lut_p);
    for (int i = 0; i < 65536; ++i)
        e8[i] = static_cast<uint8_t>(i * 7);
    cv::Mat in16(3, 4, CV_16UC1, cv::Scalar(300)), out8(3, 4, CV_8UC1, cv::Scalar(0));
    t20.apply(in16, out8);
    EXPECT_EQ(cv::countNonZero(out8 == static_cast<uint8_t>(300 * 7)), 12);

    TLut1D t02(0, 2), t00(0, 0);
    uint16_t* e16 = static_cast<uint16_t*>(t02.m_lut_p);
    uint8_t* e00 = static_cast<uint8_t*>(t00.m_lut_p);
    for (int i = 0; i < 256; ++i) {
        e16[i] = static_cast<uint16_t>(i * 250);
        e00[i] = static_cast<uint8_t>(255 - i);
    }
    cv::Mat in8(5, 3, CV_8UC1);
    cv::randu(in8, 0, 256);
    cv::Mat o16(5, 3, CV_16UC1), o8(5, 3, CV_8UC1);
    t02.apply(in8, o16);
    t00.apply(in8, o8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(o16.at<uint16_t>(y, x), in8.at<uint8_t>(y, x) * 250);
            EXPECT_EQ(o8.at<uint8_t>(y, x), 255 - in8.at<uint8_t>(y, x));
        }
}

TEST(TLut1D, InPlaceAndOutputsThatAreAllocatedHere)
{
    TLut16U inv(0.0f, 0.0f, 0, 0.0f);
    uint16_t* t = static_cast<uint16_t*>(inv.m_lut_p);
    for (int i = 0; i < 65536; ++i)
        t[i] = static_cast<uint16_t>(65535 - i);
    cv::Mat m(4, 6, CV_16UC1, cv::Scalar(1000));
    inv.apply(m);
    EXPECT_EQ(cv::countNonZero(m == 64535), 24);

    // A 16- to 8-bit table in place cannot write the 16-bit plane.
    TLut1D narrow(2, 0);
    cv::Mat k(4, 6, CV_16UC1, cv::Scalar(1000));
    narrow.apply(k);
    EXPECT_EQ(cv::countNonZero(k == 1000), 24);

    // An output of the wrong size is allocated inside and never reaches us.
    cv::Mat small(2, 2, CV_16UC1, cv::Scalar(5));
    inv.apply(m, small);
    EXPECT_EQ(small.rows, 2);
    EXPECT_EQ(cv::countNonZero(small == 5), 4);
    // A region of a bigger plane is written in place.
    cv::Mat parent(10, 10, CV_16UC1, cv::Scalar(9));
    inv.apply(cv::Mat(4, 6, CV_16UC1, cv::Scalar(0)), parent(cv::Rect(1, 1, 6, 4)));
    EXPECT_EQ(cv::countNonZero(parent == 65535), 24);
}

TEST(TLut1D, RefusesInputItCannotRead)
{
    TLut16U lut(0.0f, 6.0f, 8191, 0.0f);
    lut.setupLinearThreshold(0.0f, 0.0f, 0.0f, 0.0f);
    const char* text = "ERROR - TLut1D::apply - in.depth() != m_typeIn || in.channels() != 1";
    cv::Mat out(3, 3, CV_16UC1, cv::Scalar(4));
    EXPECT_EQ(thrownText([&] { lut.apply(cv::Mat(3, 3, CV_8UC1, cv::Scalar(1)), out); }), text);
    EXPECT_EQ(thrownText([&] { lut.apply(cv::Mat(3, 3, CV_16UC2, cv::Scalar(1, 1)), out); }), text);
    EXPECT_EQ(cv::countNonZero(out == 4), 9);
}
