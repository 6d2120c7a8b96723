// Whole-image selective colour with Gaussian hue weights on Y/Dr/Db planes.
#include "pixora/effects/SelectiveColorFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Params = SelectiveColorFilter::SelectiveColorParameters;
using Overall = SelectiveColorFilter::OverallParameters;
const Params kNone = {0, 0, 0, 0, 0, 0, 0, 0};

// Returns the text of a thrown C string, or "" if nothing was thrown. Other exception types are
// not caught and fail the test by themselves.
std::string thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* e) {
        return e;
    }
    return "";
}

// A row of colours around the circle plus a grey, with their hue and chroma.
struct Chart {
    std::vector<cv::Mat> ydrdb;
    cv::Mat hue, range;

    // Takes hue and chroma from the filter's own compHueRange, so they belong to these planes.
    // 32768 is the neutral value of both difference planes, which makes the ninth colour the grey.
    Chart()
    {
        const int dr[] = {52000, 45000, 32768, 20000, 15000, 32768, 40000, 26000, 32768};
        const int db[] = {30000, 18000, 15000, 25000, 40000, 50000, 47000, 45000, 32768};
        const int n = 9;
        ydrdb = {cv::Mat(1, n, CV_16UC1, cv::Scalar(30000)), cv::Mat(1, n, CV_16UC1), cv::Mat(1, n, CV_16UC1)};
        for (int i = 0; i < n; ++i) {
            ydrdb[1].at<uint16_t>(0, i) = static_cast<uint16_t>(dr[i]);
            ydrdb[2].at<uint16_t>(0, i) = static_cast<uint16_t>(db[i]);
        }
        std::vector<cv::Mat> hr;
        SelectiveColorFilter().compHueRange(ydrdb, hr);
        hue = hr[0];
        range = hr[1];
    }
    // Copies of a cv::Mat share their pixels and proc works in place, so the planes are cloned to
    // keep the chart intact between runs.
    std::vector<cv::Mat> copy() const { return {ydrdb[0].clone(), ydrdb[1].clone(), ydrdb[2].clone()}; }
};

double maxDiff(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b)
{
    double d = 0;
    for (int i = 0; i < 3; ++i)
        d = std::max(d, cv::norm(a[i], b[i], cv::NORM_INF));
    return d;
}

} // namespace

// A grey has no meaningful hue, so the hue plane may hold anything. With chroma 0 in the range
// plane, strong settings in all eight ranges must still change nothing.
TEST(SelectiveGauss, GreyStaysGreyAndKeepsItsLuminanceWithoutChroma)
{
    const Params all = {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f};
    for (int hueCode : {0, 1, 20000, 65535}) {
        std::vector<cv::Mat> p = {cv::Mat(2, 2, CV_16UC1, cv::Scalar(30000)),
                                  cv::Mat(2, 2, CV_16UC1, cv::Scalar(32768)),
                                  cv::Mat(2, 2, CV_16UC1, cv::Scalar(32768))};
        cv::Mat hue(2, 2, CV_16UC1, cv::Scalar(hueCode)), range(2, 2, CV_16UC1, cv::Scalar(0));
        std::vector<cv::Mat> fine = {cv::Mat(2, 2, CV_16UC1, cv::Scalar(32768))};
        SelectiveColorFilter f;
        f.proc(p, fine, hue, range, all, all, all, all);
        // Runs on the output of the call above, so the checks below cover both forms. Gains of 1
        // are neutral here.
        f.proc(p, hue, range, all, all, all, Overall{1, 1, 1});
        EXPECT_EQ(p[0].at<uint16_t>(1, 1), 30000) << hueCode;
        EXPECT_EQ(p[1].at<uint16_t>(1, 1), 32768) << hueCode;
        EXPECT_EQ(p[2].at<uint16_t>(1, 1), 32768) << hueCode;
    }
}

TEST(SelectiveGauss, MagentaWeightAtTheFirstHueCodes)
{
    // Only magenta moves the luminance; at hue codes 0 and 1 its weight is
    // exp(-3600/1236), about 0.054, read back through the power curve.
    const Params magenta = {0, 0, 0, 0, 0, 0, 0, 1.0f};
    for (int hueCode : {0, 1}) {
        std::vector<cv::Mat> p = {cv::Mat(1, 1, CV_16UC1, cv::Scalar(32768)),
                                  cv::Mat(1, 1, CV_16UC1, cv::Scalar(40000)),
                                  cv::Mat(1, 1, CV_16UC1, cv::Scalar(32768))};
        std::vector<cv::Mat> fine;
        cv::Mat hue(1, 1, CV_16UC1, cv::Scalar(hueCode)), range(1, 1, CV_16UC1, cv::Scalar(65535));
        SelectiveColorFilter().proc(p, fine, hue, range, magenta, kNone, kNone);
        const double y = p[0].at<uint16_t>(0, 0) / 65535.0;
        // Undoes y = base^(4^(-1.8 * w)): the ratio of logarithms gives the exponent, its base-4
        // logarithm divided by -1.8 gives w. For w = 0.054 the exponent is about 0.87, which lifts
        // the luminance from 0.5 to about 0.546.
        const double w = std::log(std::log(y) / std::log(32768 / 65535.0)) / std::log(4.0) / -1.8;
        EXPECT_NEAR(w, std::exp(-3600.0 / 1236.0), 0.001) << hueCode;
        EXPECT_NEAR(w, 0.054, 0.001);
    }
}

TEST(SelectiveGauss, ZeroRecordsAndUnitGains)
{
    const Chart c;
    std::vector<cv::Mat> third = c.copy();
    SelectiveColorFilter f;
    f.proc(third, c.hue, c.range, kNone, kNone, kNone);
    EXPECT_LE(maxDiff(third, c.ydrdb), 1.0);

    const Params l = {0.3f, 0, -0.2f, 0.4f, 0.1f, -0.5f, 0, 0.2f};
    const Params s = {-0.4f, 0, 0.3f, 0.2f, -0.1f, 0.5f, 0, -0.3f};
    const Params h = {0.05f, 0, -0.1f, 0.02f, 0.08f, -0.04f, 0, 0.1f};
    std::vector<cv::Mat> a = c.copy(), b = c.copy();
    f.proc(a, c.hue, c.range, l, s, h);
    f.proc(b, c.hue, c.range, l, s, h, Overall{1, 1, 1});
    // Gains of 1 must match the form without gains bit for bit. The check that follows makes sure
    // the records did change the picture, as two untouched copies would also be equal.
    EXPECT_EQ(maxDiff(a, b), 0.0);
    EXPECT_GT(maxDiff(a, c.ydrdb), 100.0);

    std::vector<cv::Mat> black = c.copy();
    // A luminance gain of 0 makes the pixels black, and their differences must then go to the
    // neutral 32768 whatever colour they had.
    f.proc(black, c.hue, c.range, l, s, h, Overall{0, 1, 1});
    EXPECT_EQ(cv::countNonZero(black[0]), 0);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(cv::countNonZero(black[i] != 32768), 0);

    // The uniform forms may lower a difference by one code (truncation).
    std::vector<cv::Mat> first = c.copy(), fine = {cv::Mat(1, 9, CV_16UC1, cv::Scalar(40000))};
    // This form takes a fourth record and a list of fine planes; with that record at zero the fine
    // value 40000 comes back as it was.
    f.proc(first, fine, c.hue, c.range, kNone, kNone, kNone, kNone);
    EXPECT_LE(maxDiff(first, c.ydrdb), 1.0);
    EXPECT_EQ(fine[0].at<uint16_t>(0, 3), 40000);
}

TEST(SelectiveGauss, ProcTwoSwapsTheHueAndSaturationRecords)
{
    // A hue record given in proc2's third place rotates the colours and keeps
    // their magnitudes.
    const Chart c;
    const Params rotate = {0.1f, 0, 0.1f, 0.1f, 0.1f, 0.1f, 0, 0.1f};
    std::vector<cv::Mat> viaTwo = c.copy(), direct = c.copy();
    std::vector<cv::Mat> fine = {cv::Mat(1, 9, CV_16UC1, cv::Scalar(32768))}, fine2 = {fine[0].clone()};
    SelectiveColorFilter f;
    // proc2 is not given hue or range planes, yet must match proc, which gets the chart's. The
    // rotation is the second record here and the third in the call to proc.
    f.proc2(viaTwo, fine, kNone, rotate, kNone, kNone);
    f.proc(direct, fine2, c.hue, c.range, kNone, kNone, rotate, kNone);
    EXPECT_EQ(maxDiff(viaTwo, direct), 0.0);
    // Leaves out the ninth pixel: the grey has no chroma, so it could not move by the distance
    // asked for below.
    for (int i = 0; i < 8; ++i) {
        const double a0 = c.ydrdb[1].at<uint16_t>(0, i) - 32768.0, b0 = c.ydrdb[2].at<uint16_t>(0, i) - 32768.0;
        const double a1 = viaTwo[1].at<uint16_t>(0, i) - 32768.0, b1 = viaTwo[2].at<uint16_t>(0, i) - 32768.0;
        // A pure rotation keeps the distance from neutral, here within 2 codes for rounding. The
        // next check demands a move of over 1000 codes, so an unchanged pixel cannot pass.
        EXPECT_NEAR(std::hypot(a1, b1), std::hypot(a0, b0), 2.0) << i;
        EXPECT_GT(std::hypot(a1 - a0, b1 - b0), 1000.0) << i;
    }
    // With a separate guide list the weights come from the guide.
    std::vector<cv::Mat> withGuide = c.copy(), guide = c.copy();
    // The guide holds the same colours as the picture, so its weights, and with them the result,
    // must equal those of the direct call.
    f.proc2(withGuide, guide, fine, kNone, rotate, kNone, kNone);
    EXPECT_EQ(maxDiff(withGuide, direct), 0.0);
}

TEST(SelectiveGauss, VividPlanesSaturateOnceAndBadPlanesThrow)
{
    // Out-of-gamut differences: magnitude above 1; results clip to 0..65535.
    std::vector<cv::Mat> p = {cv::Mat(1, 1, CV_16UC1, cv::Scalar(30000)), cv::Mat(1, 1, CV_16UC1, cv::Scalar(65535)),
                              cv::Mat(1, 1, CV_16UC1, cv::Scalar(65535))};
    cv::Mat hue(1, 1, CV_16UC1, cv::Scalar(5000)), range(1, 1, CV_16UC1, cv::Scalar(65535));
    std::vector<cv::Mat> fine;
    const Params more = {0.5f, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0.5f};
    SelectiveColorFilter f;
    // Both differences already sit at the top code, and more saturation pushes them further out.
    // They have to stay at 65535; a wrapped value would turn the colour towards its opposite.
    f.proc(p, fine, hue, range, kNone, more, kNone);
    EXPECT_EQ(p[1].at<uint16_t>(0, 0), 65535);
    EXPECT_EQ(p[2].at<uint16_t>(0, 0), 65535);

    cv::Mat small(1, 2, CV_16UC1, cv::Scalar(0));
    const std::vector<cv::Mat> before = {p[0].clone(), p[1].clone(), p[2].clone()};
    EXPECT_NE(thrown([&] { f.proc(p, fine, small, range, kNone, kNone, kNone); }), "");
    EXPECT_NE(thrown([&] { f.proc(p, hue, small, kNone, kNone, kNone); }), "");
    EXPECT_NE(thrown([&] { f.proc(p, fine, hue, range, kNone, kNone, kNone, kNone); }), "") << "no fine plane";
    // The three refused calls must have thrown before writing to any plane.
    EXPECT_EQ(maxDiff(p, before), 0.0);
    cv::Mat hsl8(1, 1, CV_8UC3);
    EXPECT_NE(thrown([&] { f.procInHSLSpace_32f(hsl8, hue, range, kNone, kNone, kNone, Overall{1, 1, 1}); }), "");
}

TEST(SelectiveGauss, FloatHslShiftsHueAndScalesLightnessOnly)
{
    cv::Mat hsl(1, 2, CV_32FC3, cv::Scalar(0.5, 0.4, 0.3));
    cv::Mat hue(1, 2, CV_16UC1);
    hue.at<uint16_t>(0, 0) = 0;     // red: weight 1
    hue.at<uint16_t>(0, 1) = 27306; // 150 degrees: far from red
    const Params reds = {0.2f, 0, 0, 0, 0, 0, 0, 0};
    // The hue gain scales the shift, 0.2 * 0.5 = 0.1, and the lightness gain halves 0.4 to 0.2.
    // The saturation gain of 7 has no effect, and an empty range plane is accepted.
    SelectiveColorFilter().procInHSLSpace_32f(hsl, hue, cv::Mat(), kNone, kNone, reds, Overall{0.5f, 7.0f, 0.5f});
    const cv::Vec3f a = hsl.at<cv::Vec3f>(0, 0), b = hsl.at<cv::Vec3f>(0, 1);
    EXPECT_FLOAT_EQ(a[0], 0.5f + 0.2f * 0.5f);
    EXPECT_FLOAT_EQ(a[1], 0.2f);
    EXPECT_FLOAT_EQ(a[2], 0.3f);
    // Compared with a tolerance because a Gaussian weight gets very small far from its centre but
    // does not reach zero.
    EXPECT_NEAR(b[0], 0.5f, 1e-6);
}
