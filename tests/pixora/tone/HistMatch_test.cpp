/*
 * Follows histogram matching for 16-bit planes from end to end. computeCDF and computeGradientCDF
 * turn a plane into a column of cumulative shares, match turns two such columns into a table of
 * levels in 0..1, and remap sends pixels through that table with cubic interpolation. The expected
 * numbers are small enough to work out by hand, and they fix the conventions at both ends of the
 * range, where black and white are treated specially.
 */
#include "pixora/primitives/lutcubic.h"
#include "pixora/tone/HistMatch.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

cv::Mat column(const std::vector<float>& v)
{
    // The data is copied, so the matrix stays valid after a temporary vector argument is gone.
    return cv::Mat(v, true);
}

} // namespace

TEST(HistMatch, LevelCdfOfWhiteAndConstantPlanes)
{
    cv::Mat cdf;
    // White pixels are not counted, so an all-white plane has a total of zero and must give an
    // all-zero column instead of a division by zero.
    EXPECT_TRUE(HistMatch::computeCDF(cv::Mat(9, 7, CV_16UC1, cv::Scalar(65535)), cdf, 256));
    ASSERT_EQ(cdf.type(), CV_32FC1);
    ASSERT_EQ(cdf.size(), cv::Size(1, 256));
    EXPECT_EQ(cv::countNonZero(cdf), 0);

    // 1000 sits in bin 3 of 256, 65534 in the last, 100 in bin 0.
    const int cases[][2] = {{1000, 3}, {65534, 255}, {100, -1}};
    for (const auto& c : cases) {
        HistMatch::computeCDF(cv::Mat(4, 5, CV_16UC1, cv::Scalar(c[0])), cdf, 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(cdf.at<float>(i), c[1] >= 0 && i >= c[1] ? 1.0f : 0.0f) << c[0] << " " << i;
    }

    // A ramp: shares rise evenly; the previous output of another shape is
    // replaced.
    cv::Mat ramp(1, 65535, CV_16UC1);
    for (int x = 0; x < 65535; ++x)
        ramp.at<uint16_t>(0, x) = static_cast<uint16_t>(x);
    cdf = cv::Mat(3, 3, CV_8UC1);
    // Four bins cover the ramp and bin 0 does not count, so the other three hold about a third
    // each: 0, 1/3, 2/3, 1.
    HistMatch::computeCDF(ramp, cdf, 4);
    ASSERT_EQ(cdf.size(), cv::Size(1, 4));
    EXPECT_FLOAT_EQ(cdf.at<float>(0), 0.0f);
    EXPECT_NEAR(cdf.at<float>(1), 1.0f / 3.0f, 1e-4);
    EXPECT_FLOAT_EQ(cdf.at<float>(3), 1.0f);
}

TEST(HistMatch, BandPassCdfCentresOn32767)
{
    cv::Mat cdf;
    HistMatch::computeGradientCDF(cv::Mat(16, 16, CV_16UC1, cv::Scalar(12345)), cdf, 256);
    // A flat plane has no structure: every band value is 32767, bin 127.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(cdf.at<float>(i), i >= 127 ? 1.0f : 0.0f) << i;
    cv::Mat noisy(32, 32, CV_16UC1);
    // Noise spreads the band values to both sides of the middle, so about half should lie at or
    // below bin 127. The bounds are wide because the exact share depends on the noise.
    cv::RNG(2).fill(noisy, cv::RNG::UNIFORM, 20000, 40000);
    HistMatch::computeGradientCDF(noisy, cdf, 256);
    EXPECT_GT(cdf.at<float>(127), 0.2f);
    EXPECT_LT(cdf.at<float>(127), 0.8f);
}

TEST(HistMatch, MatchingIsAMonotoneScan)
{
    cv::Mat lut;
    // Each source share is mapped to the first reference entry that reaches it, divided by the
    // entry count. Matching a strictly rising column with itself therefore gives i / 5.
    const cv::Mat rising = column({0.0f, 0.1f, 0.3f, 0.6f, 1.0f});
    EXPECT_TRUE(HistMatch::match(rising, rising, lut));
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(lut.at<float>(i), i / 5.0f);

    // Equal shares all map to the first entry of the run: 0.2 is first reached at index 1, so
    // entries 1 to 3 become 1/6, and 0.5 moves on to index 4.
    const cv::Mat flat = column({0.0f, 0.2f, 0.2f, 0.2f, 0.5f, 1.0f});
    HistMatch::match(flat, flat, lut);
    const float expectFlat[] = {0.0f, 1 / 6.0f, 1 / 6.0f, 1 / 6.0f, 4 / 6.0f, 5 / 6.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(lut.at<float>(i), expectFlat[i]) << i;

    // Onto a shorter reference: entries are divided by the source's count.
    HistMatch::match(column({0.0f, 0.25f, 0.5f, 0.75f}), column({0.0f, 0.5f, 1.0f}), lut);
    // Share 0.25 is first reached at reference index 1, and 1 / 4 = 0.25; share 0.75 needs index
    // 2, which gives 0.5.
    const float expectShort[] = {0.0f, 0.25f, 0.25f, 0.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(lut.at<float>(i), expectShort[i]) << i;

    // Nothing reaches the first source share: level 0, then copied on.
    HistMatch::match(column({0.5f, 0.9f}), column({0.1f, 0.2f}), lut);
    EXPECT_EQ(lut.at<float>(0), 0.0f);
    EXPECT_EQ(lut.at<float>(1), 0.0f);

    const cv::Mat ints(3, 1, CV_32SC1, cv::Scalar(0));
    EXPECT_EQ(thrownText([&] { HistMatch::match(ints, rising, lut); }), "ERROR - HistMatch::match - CDFs must be CV_32FC1");
    // An empty matrix is refused with the same message as a wrong type.
    EXPECT_EQ(thrownText([&] { HistMatch::match(rising, cv::Mat(), lut); }),
              "ERROR - HistMatch::match - CDFs must be CV_32FC1");
}

TEST(HistMatch, CubicRemapThroughTheTable)
{
    // Table halving every level: value_k = trunc(k / 512 * 65535).
    cv::Mat lut(256, 1, CV_32FC1);
    for (int k = 0; k < 256; ++k)
        lut.at<float>(k) = k / 512.0f;
    // The inputs sit on or beside table knots, which lie at k * 65535 / 256 in whole numbers: 255
    // is knot 1, 32767 is knot 128 and 65279 is knot 255, the last. From the last knot upward
    // pixels keep their value, so 65278 is nearly halved while 65279 is not changed.
    cv::Mat src = (cv::Mat_<uint16_t>(1, 6) << 0, 255, 32767, 65278, 65279, 65535), dst;
    EXPECT_TRUE(HistMatch::remap(src, lut, dst));
    ASSERT_EQ(dst.type(), CV_16UC1);
    EXPECT_EQ(dst.at<uint16_t>(0, 0), 0);
    EXPECT_EQ(dst.at<uint16_t>(0, 1), static_cast<int>(1 / 512.0f * 65535.0f));
    EXPECT_EQ(dst.at<uint16_t>(0, 2), static_cast<int>(128 / 512.0f * 65535.0f)); // level 128
    EXPECT_NEAR(dst.at<uint16_t>(0, 3), 32639, 2);
    EXPECT_EQ(dst.at<uint16_t>(0, 4), 65279);
    EXPECT_EQ(dst.at<uint16_t>(0, 5), 65535);

    // A view as source and a row-shaped table of more entries.
    cv::Mat wide(3, 8, CV_16UC1, cv::Scalar(65300));
    // All entries are zero, yet 65300 must survive because it lies above the last knot. The view
    // has gaps between its rows, so remap must advance by the row step.
    cv::Mat longLut(1, 300, CV_32FC1, cv::Scalar(0.0f));
    HistMatch::remap(wide(cv::Rect(2, 1, 4, 2)), longLut, dst);
    EXPECT_EQ(dst.size(), cv::Size(4, 2));
    EXPECT_EQ(cv::countNonZero(dst != 65300), 0);

    // In place, and pixel by pixel the cubic look-up itself.
    cv::Mat noise(17, 23, CV_16UC1), samePlane;
    cv::RNG(9).fill(noise, cv::RNG::UNIFORM, 0, 65536);
    samePlane = noise.clone();
    HistMatch::remap(noise, lut, dst);
    HistMatch::remap(samePlane, lut, samePlane);
    EXPECT_EQ(maxAbsDiff(dst, samePlane), 0.0);
    // Rebuilds the integer knots and values that remap is expected to derive from the float table.
    // Both are truncated, and rounding either one would break the exact comparison below.
    std::vector<int> levels(256), values(256);
    for (int k = 0; k < 256; ++k) {
        levels[k] = k * 65535 / 256;
        values[k] = static_cast<int>(lut.at<float>(k) * 65535.0f);
    }
    cv::Mat direct = noise.clone();
    // The look-up works in place on one run of pixels, which is valid because a clone is stored
    // without row gaps.
    prim::lutCubic16u(direct.ptr<uint16_t>(), static_cast<int>(direct.total()), values.data(), levels.data(), 256);
    EXPECT_EQ(maxAbsDiff(dst, direct), 0.0);

    cv::Mat out(2, 2, CV_16UC1, cv::Scalar(1));
    // The table is one entry short of the minimum of 256. Both refusals must come before the
    // output is touched.
    EXPECT_EQ(thrownText([&] { HistMatch::remap(src, cv::Mat(255, 1, CV_32FC1), out); }),
              "ERROR - HistMatch::remap - lut must hold 256 floats");
    EXPECT_EQ(thrownText([&] { HistMatch::remap(cv::Mat(2, 2, CV_8UC1), lut, out); }),
              "ERROR - HistMatch::remap - source must be CV_16UC1");
    EXPECT_EQ(cv::countNonZero(out != 1), 0);
}

TEST(HistMatch, ShowHasNoVisibleEffect)
{
    cv::Mat hist = column({1.0f, 5.0f, 2.0f, 0.0f});
    const cv::Mat before = hist.clone();
    // The caller's histogram must come back with its raw counts, not scaled for display.
    EXPECT_TRUE(HistMatch::show("h", hist));
    EXPECT_EQ(maxAbsDiff(hist, before), 0.0);
}
