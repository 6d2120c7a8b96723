#include "pixora/tone/TColorAdjF3.h"
#include "pixora/tone/TLightAdjLUTf3.h"
#include "pixora/tone/TLut16U.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct Rgb {
    float r, g, b;
};

// Back to RGB by the colour model of the planar images.
Rgb toRgb(int y, int dr, int db)
{
    const float r = static_cast<float>(y + 2 * (dr - 32768)), b = static_cast<float>(y + 2 * (db - 32768));
    return {r, (static_cast<float>(y) - 0.299f * r - 0.114f * b) * 1.7036f, b};
}

// A smooth 16-bit test picture: ramps in both directions with a ripple.
cv::Mat testPicture(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_16UC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(65535.0 * (0.5 * x / cols + 0.4 * y / rows)
                                                               + 3000.0 * std::sin(x * 0.3) * std::cos(y * 0.2) + 2000.0);
    return m;
}

} // namespace

TEST(TLightAdjLUTf3, ReferenceCurve)
{
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR(toneCurveRef[k], std::min(1.0, std::max(0.0, (k - 9) / 45.0)), 1e-7) << k;
}

TEST(TLightAdjLUTf3, ZeroParametersGiveTheReferenceAndUnitGain)
{
    TLightAdjLUTf3 lut;
    lut.setupParams(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(lut.m_sqrtShift, 0.0f);
    EXPECT_EQ(lut.m_sqrtGain, 1.0f);
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR(lut.m_curve[k], toneCurveRef[k], 2e-6f) << k;
    // Gain 1: a sample keeps its colour up to rounding.
    const unsigned short samples[][3] = {{30000, 32768, 32768}, {20000, 36000, 30000}, {50000, 31000, 33000}, {1000, 32767, 32767}};
    for (const auto& s : samples) {
        unsigned short y = s[0], dr = s[1], db = s[2];
        lut.mapYDrDb(y, dr, db);
        EXPECT_NEAR(y, s[0], 40) << s[0];
        EXPECT_NEAR(dr, s[1], 40) << s[0];
        EXPECT_NEAR(db, s[2], 40) << s[0];
    }
}

TEST(TLightAdjLUTf3, ParameterDerivedMembers)
{
    TLightAdjLUTf3 lut;
    struct Case {
        float p0, p1, shift, gain;
    } cases[] = {{0, 1, 0, 3}, {0, -1, 0, 1.0f / 6}, {1, 0, 0.343f, 1}, {-1, 0.5f, -0.343f, 1.25f}};
    for (const Case& c : cases) {
        lut.setupParams(c.p0, c.p1, 0.1f, 0.2f, 0.3f, 0.4f);
        EXPECT_FLOAT_EQ(lut.m_sqrtShift, c.shift);
        EXPECT_FLOAT_EQ(lut.m_sqrtGain, c.gain);
        EXPECT_EQ(lut.m_highLift, 0.1f);
        EXPECT_EQ(lut.m_lowLift, 0.2f);
        EXPECT_EQ(lut.m_whitePoint, 0.3f);
        EXPECT_EQ(lut.m_blackPoint, 0.4f);
    }
    // Black point 1 moves the lower end to 0: the curve rises from there.
    lut.setupParams(0, 0, 0, 0, 0, 1);
    EXPECT_EQ(lut.m_curve[0], 0.0f);
    EXPECT_GT(lut.m_curve[9], 0.1f);
    EXPECT_NEAR(lut.m_curve[16], 0.25f, 0.02f);
    // White point 1 brings the top to 1 by 0.714.
    lut.setupParams(0, 0, 0, 0, 1, 0);
    EXPECT_EQ(lut.m_curve[45], 1.0f);  // 45/63 = 0.7143 > 0.5 + 0.3/1.4
    EXPECT_LT(lut.m_curve[44], 1.0f);
}

TEST(TLightAdjLUTf3, CompressionOfBrightColours)
{
    TLightAdjLUTf3 lut;
    // With curves inside [0, 1] no grey can be lifted past 1; a curve
    // written above 1 shows what happens when every channel exceeds 1.
    lut.setupParams(0, 0, 0, 0, 0, 0);
    for (float& v : lut.m_curve)
        v = 4.0f;
    unsigned short y = 40000, dr = 32768, db = 32768;
    lut.mapYDrDb(y, dr, db);
    EXPECT_EQ(y, 65535);
    EXPECT_EQ(dr, 32768);
    EXPECT_EQ(db, 32768);
    lut.setupParams(1, 1, 0, 0, 0, 0);  // gain about 2 in the mid-tones
    // A red whose red channel goes over 1 and blue stays below: red lands
    // just under 1, the ratios of the channel differences are kept.
    const Rgb in = toRgb(30000, 32768 + 15000, 32768 - 10000);
    y = 30000, dr = 32768 + 15000, db = 32768 - 10000;
    lut.mapYDrDb(y, dr, db);
    const Rgb out = toRgb(y, dr, db);
    EXPECT_GT(out.r, 65400.0f);
    EXPECT_LE(out.r, 65536.0f);
    EXPECT_NEAR((out.g - out.b) / (out.r - out.b), (in.g - in.b) / (in.r - in.b), 0.01);
    // The gain is limited to 8: a dark grey with a gain of about 15 comes
    // out at 8 times its level.
    lut.setupParams(1, -1, 0, 0, 0, 0);
    y = 3277, dr = 32768, db = 32768;
    lut.mapYDrDb(y, dr, db);
    EXPECT_NEAR(y, 8 * 3277, 8);
}

TEST(TLightAdjLUTf3, ThroughTheLuminanceTable)
{
    // Zero parameters: the table keeps the picture within 16 levels.
    TLightAdjLUTf3 lut;
    lut.setupParams(0, 0, 0, 0, 0, 0);
    const cv::Mat pic = testPicture(60, 80);
    cv::Mat y = pic.clone();
    ASSERT_TRUE(lut.proc(y));
    EXPECT_LE(maxAbsDiff(y, pic), 16.0);
    // Brightening parameters lift the mid-tones; the table stays monotone.
    lut.setupParams(0.5f, 0.3f, 0.2f, 0.2f, 0, 0);
    lut.computeLUT16U(true);
    for (int x = 1; x < 65536; ++x)
        ASSERT_LE(lut.m_lutY_p[x - 1], lut.m_lutY_p[x]) << x;
    EXPECT_GT(lut.m_lutY_p[20000], 20000);
    // Usable through a base pointer, destroyed once.
    std::unique_ptr<TLutY16U> owned(new TLightAdjLUTf3);
    static_cast<TLightAdjLUTf3*>(owned.get())->setupParams(0, 0, 0, 0, 0, 0);
    cv::Mat z = pic.clone();
    owned->proc(z);
    EXPECT_EQ(maxAbsDiff(z, y), 0.0);  // y still holds the zero-parameter result
}

TEST(ToneTables, LocalContrastRoad)
{
    // As the local-contrast effect drives them: one TLut16U re-parameterised
    // per layer, applied in place, and the light table on the luminance.
    const cv::Mat pic = testPicture(48, 64);
    TLut16U lut(0.0f, 6.0f, 8191, 0.35f);
    struct Layer {
        float kLow, kHigh;
        int band;
        float smooth, contrast, threshold;
    } layers[] = {{0.0f, 6.0f, 8191, 0.35f, 0.5f, 0.1f}, {0.2f, 3.0f, 4000, 0.35f, -0.3f, 0.05f},
                  {0.0f, 2.0f, 9830, 0.35f, 0.0f, -0.2f}};
    for (const Layer& l : layers) {
        lut.setKRange(l.kLow, l.kHigh, l.band, l.smooth);
        lut.setupLinearThreshold(l.contrast, l.threshold, 0.0f, 0.0f);
        const uint16_t* t = static_cast<const uint16_t*>(lut.m_lut_p);
        cv::Mat plane = pic.clone();
        lut.apply(plane);
        for (int yy = 0; yy < plane.rows; ++yy)
            for (int x = 0; x < plane.cols; ++x)
                ASSERT_EQ(plane.at<uint16_t>(yy, x), t[pic.at<uint16_t>(yy, x)]);
        for (int x = 1; x < 65536; ++x)
            ASSERT_LE(t[x - 1], t[x]);
    }
    TLightAdjLUTf3 light;
    light.setupParams(0, 0, 0, 0, 0, 0);
    cv::Mat y = pic.clone();
    light.proc(y);
    EXPECT_LE(maxAbsDiff(y, pic), 16.0);
}

TEST(TColorAdjF3, FreshObjectIsNearTheIdentity)
{
    TColorAdjF3 adj(1, 1, 1, 1, 1, 1);
    EXPECT_FALSE(adj.m_changed);
    EXPECT_EQ(adj.m_shift, 11);
    EXPECT_EQ(adj.m_step, 2047.96875f);
    EXPECT_EQ(adj.m_gridDr[0][16][0], 32767);
    EXPECT_EQ(adj.m_gridDr[5][32][7], 65535);
    EXPECT_EQ(adj.m_gridDb[5][7][1], 2047);
    cv::Mat y(20, 30, CV_16UC1), dr(20, 30, CV_16UC1), db(20, 30, CV_16UC1);
    cv::randu(y, 0, 65536);
    cv::randu(dr, 0, 65536);
    cv::randu(db, 0, 65536);
    cv::Mat oR, oB;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(adj.proc(y, y, dr, db, oR, oB));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("time to compute LUT for color adj: ", 0), 0u);
    EXPECT_LE(maxAbsDiff(oR, dr), 1.0);
    EXPECT_LE(maxAbsDiff(oB, db), 1.0);

    // A brighter Y1 scales the differences away from neutral; a darker one does not.
    cv::Mat y0(1, 2, CV_16UC1, cv::Scalar(10000)), y1(1, 2, CV_16UC1), d(1, 2, CV_16UC1, cv::Scalar(34768));
    y1.at<uint16_t>(0, 0) = 20000;
    y1.at<uint16_t>(0, 1) = 5000;
    testing::internal::CaptureStdout();
    adj.proc(y0, y1, d, d, oR, oB);
    testing::internal::GetCapturedStdout();
    const float ratio = (20000 + 655.3f) / (10000 + 655.3f);
    EXPECT_NEAR(oR.at<uint16_t>(0, 0), 32768 + 2000 * ratio, 2);
    EXPECT_NEAR(oR.at<uint16_t>(0, 1), 34768, 1);
}

TEST(TColorAdjF3, DesaturatingSlopePullsTowardsNeutral)
{
    TColorAdjF3 adj(1, 1, 1, 1, 1, 1);
    adj.m_amount[0] = adj.m_amount[1] = adj.m_amount[3] = 0.0f;
    adj.m_amount[2] = -1.0f;  // slope 0: every saturation curve row is 0
    adj.m_changed = true;
    testing::internal::CaptureStdout();
    adj.computeLUT16U();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(adj.m_changed);
    for (int i = 0; i < 33 * 256; ++i)
        ASSERT_EQ(adj.m_lut8_p[i], 0);
    // Each lattice pair is pulled towards 32768 by 4 / (4 + rho).
    for (int j : {8, 16, 20, 24}) {
        const int dr = static_cast<int>(2047.96875f * j) - 32768;  // the lattice point's own difference
        const float rho = std::floor(std::sqrt(2.0f * dr * dr) / 256.0f);
        EXPECT_NEAR(adj.m_gridDr[16][j][16] - 32768.0f, dr * 4.0f / (4.0f + rho), 3.0f + 0.01f * std::fabs(dr)) << j;
        EXPECT_NEAR(adj.m_gridDb[16][j][16], 32768, 3) << j;
    }
}

TEST(TColorAdjF3, BandIsLimitedToTheCurveAndBadPlanesAreRefused)
{
    // Bands far beyond the 256 entries of a row stay inside it: a full
    // positive band flattens the whole row to its last entry.
    TColorAdjF3 adj(1, 1, 1, 1, 1, 100);
    adj.m_amount[0] = adj.m_amount[1] = adj.m_amount[2] = 0.0f;
    adj.m_amount[3] = 1.0f;
    adj.m_changed = true;
    testing::internal::CaptureStdout();
    adj.computeLUT16U();
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 33 * 256; ++i)
        ASSERT_EQ(adj.m_lut8_p[i], 255) << i;
    adj.m_amount[3] = -1.0f;
    adj.m_changed = true;
    testing::internal::CaptureStdout();
    adj.computeLUT16U();
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 33; ++i) {
        const unsigned char* row = adj.m_lut8_p + 256 * i;
        EXPECT_EQ(row[0], 0);
        for (int x = 1; x < 256; ++x)
            ASSERT_LE(row[x - 1], row[x]);
    }

    cv::Mat p(4, 4, CV_16UC1, cv::Scalar(30000)), small(3, 4, CV_16UC1), p8(4, 4, CV_8UC1);
    cv::Mat oR(2, 2, CV_16UC1, cv::Scalar(5)), oB;
    const char* text = "ERROR - TColorAdjF3::proc - four CV_16UC1 planes of one size expected";
    EXPECT_EQ(thrownText([&] { adj.proc(p, p, p, small, oR, oB); }), text);
    EXPECT_EQ(thrownText([&] { adj.proc(small, p, p, p, oR, oB); }), text);
    EXPECT_EQ(thrownText([&] { adj.proc(p, p8, p, p, oR, oB); }), text);
    EXPECT_EQ(oR.rows, 2);
    EXPECT_TRUE(oB.empty());
}
