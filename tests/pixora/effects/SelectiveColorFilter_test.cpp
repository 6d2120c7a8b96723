/*
 * Checks the trapezoid hue tables and the adjustments of 16-bit hue, lightness, saturation images
 * that take their weights from them. The fixture builds the eight tables before each of its tests,
 * because the adjustments refuse to run without them, and its one-pixel helper lets expected codes
 * be worked out by hand. Hue codes 0 to 65535 span the whole circle, so a code is degrees * 65535
 * / 360. Other tests hold the whole-image method against the row method, and pin the error texts
 * and the table count left after a refused setup.
 */
#include "pixora/effects/SelectiveColorFilter.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// The HSL effect's eight ranges: outer half-widths, centres, inner half-widths.
const float kDist1[8] = {27.5f, 25.0f, 22.5f, 47.5f, 35.0f, 42.5f, 20.0f, 40.0f};
// A range has full weight within its inner half-width of the centre and none beyond the outer one.
// Neighbours share their slopes: the first falls from 10 to 30 degrees (2.5 + 7.5 to 2.5 + 27.5)
// while the second rises from 10 to 30 (35 - 25 to 35 - 5).
const float kCenter[8] = {2.5f, 35.0f, 62.5f, 112.5f, 175.0f, 232.5f, 275.0f, 315.0f};
const float kDist2[8] = {7.5f, 5.0f, 2.5f, 27.5f, 15.0f, 22.5f, 0.0f, 20.0f};

using Params = SelectiveColorFilter::SelectiveColorParameters;
using Overall = SelectiveColorFilter::OverallParameters;
const Params kNone = {0, 0, 0, 0, 0, 0, 0, 0};
// The fields are lightness, saturation and hue, in that order.
const Overall kNoOverall = {0, 0, 0};

struct HslFilter : ::testing::Test {
    void SetUp() override { filter.setupLUT16UTrapezoid(8, kDist1, kCenter, kDist2); }
    unsigned short t(int k, int j) const { return filter.m_hueLut_p[k][j]; }

    cv::Vec3w adjust(cv::Vec3w px, Params lum, Params sat, Params hue, Overall overall)
    {
        cv::Mat m(1, 1, CV_16UC3, cv::Scalar(px[0], px[1], px[2]));
        EXPECT_TRUE(filter.procInHLSSpaceSimple(m, lum, sat, hue, overall));
        return m.at<cv::Vec3w>(0, 0);
    }

    SelectiveColorFilter filter;
};

} // namespace

TEST_F(HslFilter, TablesOfTheEffectsRanges)
{
    EXPECT_EQ(filter.m_nHueLuts, 8);
    for (int k = 8; k < 16; ++k)
        EXPECT_EQ(filter.m_hueLut_p[k], nullptr);
    // Codes 0 and 65535 are both 0 degrees, inside the first range's flat top from 355 to 10
    // degrees, so that table must be full at both ends.
    EXPECT_EQ(t(0, 0), 65535);
    EXPECT_EQ(t(0, 65535), 65535);
    for (int k = 1; k < 8; ++k) {
        EXPECT_EQ(t(k, 0), 0) << k;
        EXPECT_EQ(t(k, 65535), 0) << k;
    }
    // Code 5461 is 29.9986 degrees, just short of the end of the slope at 30: (30 - 29.9986) / 20
    // of full weight is about 4.5, stored as 4. The next range gets the rest, 65530.
    EXPECT_EQ(t(0, 5461), 4);
    EXPECT_EQ(t(1, 5461), 65530);
    // Purples are a triangle: no index falls exactly on 275 degrees.
    const unsigned short* purples = filter.m_hueLut_p[6];
    // 275 degrees would be code 50061.46, so the peak sits on the nearer code, 50061, and stays 8
    // below full weight.
    const auto peak = std::max_element(purples, purples + 65536);
    EXPECT_EQ(*peak, 65527);
    EXPECT_EQ(peak - purples, 50061);
    // Adds the eight weights at each code. Crossing slopes must complement each other, so the sum
    // may miss 65535 by one through rounding but no more; a gap or overlap between ranges would
    // show up here.
    int lo = 1 << 20, hi = 0;
    for (int j = 0; j < 65536; ++j) {
        int sum = 0;
        for (int k = 0; k < 8; ++k)
            sum += t(k, j);
        lo = std::min(lo, sum);
        hi = std::max(hi, sum);
    }
    EXPECT_EQ(lo, 65534);
    EXPECT_EQ(hi, 65536);
}

TEST_F(HslFilter, RebuildingReusesTheSlots)
{
    unsigned short* before[8];
    std::copy(filter.m_hueLut_p, filter.m_hueLut_p + 8, before);
    // A real copy, since the rebuild writes into the same buffer and comparing through the old
    // pointer would compare the table with itself.
    std::vector<unsigned short> first(filter.m_hueLut_p[3], filter.m_hueLut_p[3] + 65536);
    filter.setupLUT16UTrapezoid(8, kDist1, kCenter, kDist2);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(filter.m_hueLut_p[k], before[k]);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), filter.m_hueLut_p[3]));
}

TEST_F(HslFilter, ZeroParametersKeepHueAndLightnessOfEveryCode)
{
    cv::Mat hls(256, 256, CV_16UC3);
    // Spreads the 65536 codes over a 256 x 256 image, one per pixel, with hue and lightness set to
    // the same code.
    for (int j = 0; j < 65536; ++j)
        hls.at<cv::Vec3w>(j / 256, j % 256) = cv::Vec3w(j, j, 40000);
    cv::Mat before = hls.clone();
    ASSERT_TRUE(filter.procInHLSSpaceSimple(hls, kNone, kNone, kNone, kNoOverall));
    for (int j = 0; j < 65536; ++j) {
        const cv::Vec3w p = hls.at<cv::Vec3w>(j / 256, j % 256);
        ASSERT_EQ(p[0], j);
        ASSERT_EQ(p[1], j);
    }
    // The saturation is re-derived at 1.001: s/1.001 at mid lightness, 0 at the ends.
    EXPECT_EQ(adjust({0, 32768, 40000}, kNone, kNone, kNone, kNoOverall)[2], 39960);
    EXPECT_EQ(adjust({0, 0, 40000}, kNone, kNone, kNone, kNoOverall)[2], 0);
    EXPECT_EQ(adjust({0, 65535, 40000}, kNone, kNone, kNone, kNoOverall)[2], 0);
}

TEST_F(HslFilter, HueShiftsByRangeAndWrapsAroundTheCircle)
{
    // 65000 + 0.02 * 65535 is 66310.7; less one turn of 65535 that leaves 775. The next line goes
    // below zero instead: 1000 - 1310.7 + 65535 gives 65224.
    EXPECT_EQ(adjust({65000, 30000, 50000}, kNone, kNone, kNone, {0, 0, 0.02f})[0], 775);
    EXPECT_EQ(adjust({1000, 30000, 50000}, kNone, kNone, kNone, {0, 0, -0.02f})[0], 65224);
    Params redsHue = kNone;
    redsHue.reds = 0.1f;
    // Full red weight at 0 degrees; none at 35 degrees (oranges' centre).
    EXPECT_EQ(adjust({0, 30000, 50000}, kNone, kNone, redsHue, kNoOverall)[0], 6553);
    EXPECT_EQ(adjust({6372, 30000, 50000}, kNone, kNone, redsHue, kNoOverall)[0], 6372);
    // No gate on the hue: a grey's hue code moves too.
    EXPECT_EQ(adjust({0, 30000, 0}, kNone, kNone, redsHue, kNoOverall)[0], 6553);
}

TEST_F(HslFilter, LightnessAndSaturationOfGreysAndColours)
{
    Params all = {1, 1, 1, 1, 1, 1, 1, 1};
    // Grey: the per-range lightness is gated out, the overall one is not.
    EXPECT_EQ(adjust({0, 0, 0}, all, all, kNone, kNoOverall), cv::Vec3w(0, 0, 0));
    // The overall lightness is limited to 0.8 either way: black rises by 0.8 of the way to white,
    // 52428, and white falls to 0.2 * 65535 = 13107. The saturation of a grey stays 0 even when
    // raised.
    EXPECT_EQ(adjust({0, 0, 0}, kNone, kNone, kNone, {1, 1, 0}), cv::Vec3w(0, 52428, 0));
    EXPECT_EQ(adjust({0, 65535, 0}, kNone, kNone, kNone, {-1, 0, 0}), cv::Vec3w(0, 13107, 0));
    // Beyond the clamp acts as the clamp.
    EXPECT_EQ(adjust({0, 0, 0}, kNone, kNone, kNone, {5, 0, 0}), cv::Vec3w(0, 52428, 0));
    // A saturated red: full desaturation, then full saturation.
    Params redsOnly = kNone;
    redsOnly.reds = -1;
    EXPECT_EQ(adjust({0, 32768, 65535}, kNone, redsOnly, kNone, kNoOverall)[2], 0);
    // Per-range saturation goes the full way at 1, lifting 30000 to 65535.
    redsOnly.reds = 1;
    EXPECT_EQ(adjust({0, 32768, 30000}, kNone, redsOnly, kNone, kNoOverall)[2], 65535);
}

TEST_F(HslFilter, ImagesOfOddSizesWithPaddedRows)
{
    cv::Mat big(20, 30, CV_16UC3);
    // A fixed seed gives the same image on each run.
    cv::theRNG().state = 3;
    cv::randu(big, cv::Scalar::all(0), cv::Scalar::all(65536));
    // roi is a view whose rows lie a full row of big apart, while its clone is packed. Code that
    // took the rows as continuous would differ between them.
    cv::Mat roi = big(cv::Rect(1, 2, 13, 7)), expect = roi.clone();
    const Params lum = {0.3f, -0.2f, 0.1f, 0, 0.5f, -0.4f, 0.2f, 0.1f};
    const Params sat = {-0.5f, 0.4f, 0, 0.2f, -0.1f, 0.3f, 0.6f, -0.7f};
    const Params hue = {0.1f, -0.1f, 0.05f, 0, 0.02f, -0.03f, 0.1f, 0.15f};
    const Overall overall = {0.1f, -0.2f, 0.05f};
    for (int y = 0; y < expect.rows; ++y)
        filter.procInHLSRowSimple(expect.ptr<unsigned short>(y), expect.cols, lum, sat, hue, overall);
    // Taken before the run. Blanking the same rectangle in both images afterwards leaves only the
    // surroundings to compare, so a write outside the view is caught.
    cv::Mat outside = big.clone();
    ASSERT_TRUE(filter.procInHLSSpaceSimple(roi, lum, sat, hue, overall));
    EXPECT_EQ(maxAbsDiff(roi, expect), 0.0);
    roi.setTo(0);
    outside(cv::Rect(1, 2, 13, 7)).setTo(0);
    EXPECT_EQ(maxAbsDiff(big, outside), 0.0);
}

TEST(SelectiveColorFilter, RefusesMissingTablesAndTooManyTables)
{
    SelectiveColorFilter filter;
    cv::Mat hls(2, 2, CV_16UC3, cv::Scalar::all(1000));
    EXPECT_EQ(thrownText([&] { filter.procInHLSSpaceSimple(hls, kNone, kNone, kNone, kNoOverall); }),
              "ERROR - SelectiveColorFilter::procInHLSSpaceSimple - needs 8 hue tables");
    filter.setupLUT16UTrapezoid(7, kDist1, kCenter, kDist2);
    EXPECT_EQ(thrownText([&] { filter.procInHLSSpaceSimple(hls, kNone, kNone, kNone, kNoOverall); }),
              "ERROR - SelectiveColorFilter::procInHLSSpaceSimple - needs 8 hue tables");
    EXPECT_EQ(thrownText([&] { filter.procInHLSRowSimple(hls.ptr<unsigned short>(0), 2, kNone, kNone, kNone, kNoOverall); }),
              "ERROR - SelectiveColorFilter::procInHLSRowSimple - needs 8 hue tables");
    float many[17] = {};
    EXPECT_EQ(thrownText([&] { filter.setupLUT16UTrapezoid(17, many, many, many); }),
              "ERROR - SelectiveColorFilter::setupLUT16UTrapezoid - table count must be 0..16");
    // The refused setup with 17 tables left the earlier count of 7 as it was.
    EXPECT_EQ(filter.m_nHueLuts, 7);
    filter.setupLUT16UTrapezoid(8, kDist1, kCenter, kDist2);
    cv::Mat empty(0, 0, CV_16UC3);
    // An image without pixels is not an error once the tables exist.
    EXPECT_TRUE(filter.procInHLSSpaceSimple(empty, kNone, kNone, kNone, kNoOverall));
    cv::Mat gray(2, 2, CV_16UC1);
    EXPECT_EQ(thrownText([&] { filter.procInHLSSpaceSimple(gray, kNone, kNone, kNone, kNoOverall); }),
              "ERROR - SelectiveColorFilter::procInHLSSpaceSimple - image must be CV_16UC3");
}

TEST(SelectiveColorFilter, EqualHalfWidthsMakeAStep)
{
    // Range 0 wraps at its upper side, range 1 does not; index 0 (0 degrees)
    // and 65535 (360) lie exactly on the common edge.
    const float dist[2] = {0.0f, 10.0f}, center[2] = {0.0f, 10.0f};
    SelectiveColorFilter filter;
    // The same half-widths serve as outer and inner, so the slopes have zero width and the table
    // has to jump between 65535 and 0 without dividing by that width.
    filter.setupLUT16UTrapezoid(2, dist, center, dist);
    EXPECT_EQ(filter.m_hueLut_p[0][0], 65535);
    EXPECT_EQ(filter.m_hueLut_p[0][65535], 65535);
    EXPECT_EQ(filter.m_hueLut_p[0][1], 0);
    EXPECT_EQ(filter.m_hueLut_p[1][0], 65535);
    EXPECT_EQ(filter.m_hueLut_p[1][3640], 65535);  // 19.9957 degrees
    EXPECT_EQ(filter.m_hueLut_p[1][3641], 0);      // 20.0012 degrees
}
