// Hue and chroma planes, tiled smoothings, and the adjustments that take
// their weights from a hue plane.
#include "pixora/effects/SelectiveColorFilter.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Outer half-widths, then centres and inner half-widths. Neighbouring slopes cover the same
// degrees: the third range falls from 65 to 85 while the fourth rises from 65 to 85, then stays
// full up to 140.
const float kDist1[8] = {27.5f, 25.0f, 22.5f, 47.5f, 35.0f, 42.5f, 20.0f, 40.0f};
const float kCenter[8] = {2.5f, 35.0f, 62.5f, 112.5f, 175.0f, 232.5f, 275.0f, 315.0f};
const float kDist2[8] = {7.5f, 5.0f, 2.5f, 27.5f, 15.0f, 22.5f, 0.0f, 20.0f};

using Params = SelectiveColorFilter::SelectiveColorParameters;
using Overall = SelectiveColorFilter::OverallParameters;
const Params kNone = {0, 0, 0, 0, 0, 0, 0, 0};
const Overall kNoOverall = {0, 0, 0};

// Three planes of one constant colour. 32768 in both difference planes means no colour.
std::vector<cv::Mat> ydrdb(int rows, int cols, int y, int dr, int db)
{
    return {cv::Mat(rows, cols, CV_16UC1, cv::Scalar(y)), cv::Mat(rows, cols, CV_16UC1, cv::Scalar(dr)),
            cv::Mat(rows, cols, CV_16UC1, cv::Scalar(db))};
}

// Turns a thrown C string into text, with "" for no throw, so the tests can ask whether a call was
// refused without fixing the wording.
std::string thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* e) {
        return e;
    }
    return "";
}

struct HueFilter : ::testing::Test {
    // The weights of the HLS and HSV adjustments come from these tables. The tests of compHueRange
    // and the compute methods use a plain filter, as those run without tables.
    void SetUp() override { filter.setupLUT16UTrapezoid(8, kDist1, kCenter, kDist2); }

    // Adjusts a single pixel whose weights come from hueCode and not from its own hue, so a test
    // can set the two apart. The range plane is passed empty.
    cv::Vec3w hls(cv::Vec3w px, int hueCode, Params lum, Params sat, Params hue, Overall overall)
    {
        cv::Mat m(1, 1, CV_16UC3, cv::Scalar(px[0], px[1], px[2]));
        cv::Mat h(1, 1, CV_16UC1, cv::Scalar(hueCode));
        EXPECT_TRUE(filter.procInHLSSpace(m, h, cv::Mat(), lum, sat, hue, overall));
        return m.at<cv::Vec3w>(0, 0);
    }

    SelectiveColorFilter filter;
};

} // namespace

TEST(SelectiveHueRange, HueAndChromaOfSinglePixels)
{
    struct Case {
        int y, dr, db, hue, chroma;
    };
    // The second grey shows why hue needs the chroma beside it: a rounding difference alone turns
    // its hue to 54612, about 300 degrees, while its chroma stays 0. Pure green lands on 21845, a
    // third of the circle.
    const Case cases[] = {
        {20000, 32768, 32768, 0, 0},         // grey
        {32768, 32768, 32768, 54612, 0},     // grey, but G rounds a hair below R and B
        {19595, 55738, 22971, 65534, 65535}, // red, G slightly below 0
        {38469, 13534, 13534, 21845, 65533}, // green
        // Vivid out-of-gamut planes saturate instead of wrapping to near grey.
        {50000, 60000, 20000, 0, 65535},
    };
    SelectiveColorFilter f;
    for (const Case& c : cases) {
        std::vector<cv::Mat> in = ydrdb(1, 1, c.y, c.dr, c.db), out;
        EXPECT_TRUE(f.compHueRange(in, out));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1].at<uint16_t>(0, 0), c.chroma) << c.y << " " << c.dr << " " << c.db;
        // For the out-of-gamut colour just the chroma is checked; the hue in its row is not
        // compared.
        if (c.y != 50000) {
            EXPECT_EQ(out[0].at<uint16_t>(0, 0), c.hue) << c.y << " " << c.dr << " " << c.db;
        }
    }
}

TEST(SelectiveHueRange, RedGreenTieIsSixtyDegreesAndOutputsAreRemade)
{
    // R = G = 40000, B = 0: Y = 35440, Dr = 35048, Db = 15048.
    std::vector<cv::Mat> in = ydrdb(3, 5, 35440, 35048, 15048);
    // Starts with one plane of the wrong size and type, so the call has to replace the list's
    // contents and not write into what it finds.
    std::vector<cv::Mat> out = {cv::Mat(2, 2, CV_8UC1)};
    SelectiveColorFilter f;
    f.compHueRange(in, out);
    ASSERT_EQ(out.size(), 2u);
    for (const cv::Mat& m : out) {
        EXPECT_EQ(m.type(), CV_16UC1);
        // cv::Size takes the width first: 3 rows by 5 columns is Size(5, 3).
        EXPECT_EQ(m.size(), cv::Size(5, 3));
    }
    const int h = out[0].at<uint16_t>(2, 4);
    // 60 degrees is 65535 / 6 = 10922.5, so either neighbouring code will do.
    EXPECT_NEAR(h, 10922, 1);
}

TEST(SelectiveHueRange, BadInputThrowsBeforeWriting)
{
    SelectiveColorFilter f;
    std::vector<cv::Mat> out;
    std::vector<cv::Mat> two = {cv::Mat(2, 2, CV_16UC1), cv::Mat(2, 2, CV_16UC1)};
    std::vector<cv::Mat> mixed = ydrdb(2, 2, 1, 2, 3);
    mixed[2] = cv::Mat(3, 2, CV_16UC1, cv::Scalar(0));
    std::vector<cv::Mat> bytes = ydrdb(2, 2, 1, 2, 3);
    bytes[0] = cv::Mat(2, 2, CV_8UC1, cv::Scalar(0));
    // One list has too few planes, one a plane of another size, one a plane of another depth. The
    // output staying empty shows that the input is checked before anything is allocated.
    for (auto* in : {&two, &mixed, &bytes}) {
        EXPECT_NE(thrown([&] { f.compHueRange(*in, out); }), "");
        EXPECT_TRUE(out.empty());
        float w[3] = {1, 6, 6};
        std::vector<cv::Mat> smooth;
        EXPECT_NE(thrown([&] { f.compute2(*in, w, smooth, 12.2f, 277.0f); }), "");
        EXPECT_TRUE(smooth.empty());
    }
}

TEST(SelectiveCompute, GuidedSmoothingKeepsColourDifferencesInTheBand)
{
    // Two halves far apart in colour, wider than one tile.
    const int rows = 40, cols = 1100;
    std::vector<cv::Mat> in = ydrdb(rows, cols, 30000, 32768, 32768);
    // The left half lies far outside the band that the smoothed differences are held to, the right
    // half inside it. The 1100 columns also reach past the tile seam at 1024.
    in[1].colRange(0, 550).setTo(60000);
    in[2].colRange(0, 550).setTo(5000);
    in[1].colRange(550, cols).setTo(34000);
    in[2].colRange(550, cols).setTo(31000);
    const std::vector<cv::Mat> copy = {in[0].clone(), in[1].clone(), in[2].clone()};
    float w[3] = {1, 6, 6};
    std::vector<cv::Mat> smooth;
    SelectiveColorFilter f;
    EXPECT_TRUE(f.compute2(in, w, smooth, 12.2f, 277.0f));
    ASSERT_EQ(smooth.size(), 3u);
    // A const list does not protect the pixels its matrices point to, so the input is compared
    // with clones.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cv::norm(in[i], copy[i], cv::NORM_INF), 0.0) << "input changed";
    double lo, hi;
    for (int i = 1; i < 3; ++i) {
        cv::minMaxLoc(smooth[i], &lo, &hi);
        // The band is 32768 plus or minus 5461, which gives 27307 and 38229.
        EXPECT_GE(lo, 27307);
        EXPECT_LE(hi, 38229);
    }
    // Inside the band a constant colour comes back within rounding, on both
    // sides of the tile seam.
    for (int x : {700, 1023, 1024, 1099}) {
        EXPECT_NEAR(smooth[0].at<uint16_t>(20, x), 30000, 2) << x;
        EXPECT_NEAR(smooth[1].at<uint16_t>(20, x), 34000, 2) << x;
        EXPECT_NEAR(smooth[2].at<uint16_t>(20, x), 31000, 2) << x;
    }
    // In the left half 60000 is cut to the upper limit and 5000 to the lower one.
    EXPECT_NEAR(smooth[1].at<uint16_t>(20, 10), 38229, 2);
    EXPECT_NEAR(smooth[2].at<uint16_t>(20, 10), 27307, 2);
}

TEST(SelectiveCompute, ZeroOrNonFiniteWeightsAreRejected)
{
    std::vector<cv::Mat> in = ydrdb(4, 4, 1000, 32768, 32768), base, fine;
    SelectiveColorFilter f;
    // NaN compares false with everything, so a test for "zero or less" alone would let it through;
    // it needs a check of its own.
    for (float bad : {0.0f, -1.0f, std::nanf("")}) {
        float w[3] = {1, bad, 6};
        EXPECT_NE(thrown([&] { f.compute2(in, w, base, 3, 277); }), "");
        EXPECT_NE(thrown([&] { f.compute4(in, w, base, fine, 10, 2000); }), "");
        EXPECT_NE(thrown([&] { f.compute5(in, w, base, 10, 2000); }), "");
        // All three methods share this list, and none may have filled it before refusing the
        // weights.
        EXPECT_TRUE(base.empty());
    }
}

TEST(SelectiveCompute, FineIsMidWhereBaseEqualsInputAndPolicyIsSet)
{
    // Constant planes: every smoother gives the plane back, so fine = 32768.
    std::vector<cv::Mat> in = ydrdb(50, 1060, 12000, 40000, 20000);
    float w[3] = {1, 2, 3};
    SelectiveColorFilter f;
    std::vector<cv::Mat> base, fine;
    // Starts from one thread so that the count read after compute4 is the one it set itself. The
    // setting outlasts the call: as many threads as there are processors, but at most 4.
    omp_set_num_threads(1);
    EXPECT_TRUE(f.compute4(in, w, base, fine, 20, 3000));
    const int cores = omp_get_num_procs();
    EXPECT_EQ(omp_get_max_threads(), std::min(cores, 4));
    ASSERT_EQ(fine.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(cv::norm(base[i], in[i], cv::NORM_INF), 1.0) << i;
        EXPECT_LE(cv::norm(fine[i], cv::Mat(in[i].size(), CV_16UC1, cv::Scalar(32768)), cv::NORM_INF), 1.0);
    }
    std::vector<cv::Mat> base3, fine3;
    // compute3 takes no weights, and compute5 below returns a base without fine planes.
    EXPECT_TRUE(f.compute3(in, base3, fine3, 20, 0.2f));
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(cv::norm(fine3[i], cv::Mat(in[i].size(), CV_16UC1, cv::Scalar(32768)), cv::NORM_INF), 1.0);
    std::vector<cv::Mat> base5;
    EXPECT_TRUE(f.compute5(in, w, base5, 20, 3000));
    EXPECT_LE(cv::norm(base5[1], in[1], cv::NORM_INF), 1.0);
}

// Zero settings must leave the pixels untouched, saturation included. procInHLSSpaceSimple makes
// no such promise, as it works the saturation out anew even then.
TEST_F(HueFilter, ZeroParametersLeaveEveryCodeBitExact)
{
    cv::Mat m(256, 256, CV_16UC3), h(256, 256, CV_16UC1);
    // The upper bound of randu is exclusive, so codes run from 0 to 65535. Image and hue plane are
    // filled independently, so the weights seldom fit the pixel's own hue.
    cv::randu(m, 0, 65536);
    cv::randu(h, 0, 65536);
    const cv::Mat before = m.clone();
    filter.procInHLSSpace(m, h, cv::Mat(), kNone, kNone, kNone, kNoOverall);
    EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0.0);
    // Every hue code, too.
    cv::Mat all(1, 65536, CV_16UC3), hue(1, 65536, CV_16UC1);
    for (int j = 0; j < 65536; ++j) {
        all.at<cv::Vec3w>(0, j) = cv::Vec3w(j, 30000, 30000);
        hue.at<uint16_t>(0, j) = static_cast<uint16_t>(j);
    }
    const cv::Mat allBefore = all.clone();
    filter.procInHLSSpace(all, hue, cv::Mat(), kNone, kNone, kNone, kNoOverall);
    EXPECT_EQ(cv::norm(all, allBefore, cv::NORM_INF), 0.0);
}

// The gate also holds back the overall settings here, whereas procInHLSSpaceSimple lets overall
// lightness act on a grey. Only increases of lightness and saturation are checked as gated.
TEST_F(HueFilter, GateIsZeroWithoutSaturationOrLightness)
{
    const Overall lift = {0.5f, 0.5f, 0.1f};
    const Params hueReds = {0.1f, 0, 0, 0, 0, 0, 0, 0};
    // S = 0 and L = 0: lightness and saturation increase stay, the hue moves.
    for (cv::Vec3w px : {cv::Vec3w(1000, 30000, 0), cv::Vec3w(1000, 0, 30000)}) {
        const cv::Vec3w out = hls(px, 1000, kNone, kNone, hueReds, lift);
        EXPECT_EQ(out[1], px[1]);
        EXPECT_EQ(out[2], px[2]);
        // The shift of hue is outside the gate, so it moves even a pixel without saturation or
        // lightness.
        EXPECT_NE(out[0], px[0]);
    }
    // A decrease of saturation is not gated.
    const cv::Vec3w out = hls(cv::Vec3w(1000, 0, 30000), 1000, kNone, kNone, kNone, {0, -0.5f, 0});
    // Lightness 0 closes the gate, yet -0.5 still halves 30000.
    EXPECT_EQ(out[2], 15000);
}

TEST_F(HueFilter, WeightsFollowTheHuePlane)
{
    // A red pixel the plane calls green is adjusted as green; its stored hue is
    // its own plus the shift.
    const Params greens = {0, 0, 0, 0.5f, 0, 0, 0, 0};
    const Params greensHue = {0, 0, 0, 0.1f, 0, 0, 0, 0};
    const cv::Vec3w red(100, 32768, 65535);
    const int greenCode = 21845;
    const cv::Vec3w asGreen = hls(red, greenCode, greens, kNone, greensHue, kNoOverall);
    // 100 + 0.1 * 65535 is 6653.5: the shift is added to the pixel's own hue, not to the plane's
    // 21845.
    EXPECT_NEAR(asGreen[0], 0.1 * 65535 + 100, 1);
    // Half of the way from 32768 to white: 16384 + 32767.5, cut to 49151.
    EXPECT_EQ(asGreen[1], static_cast<int>(32768 * 0.5f + 0.5f * 65535));
    const cv::Vec3w asRed = hls(red, 100, greens, kNone, greensHue, kNoOverall);
    // Code 100 is about half a degree, where greens weigh nothing, so the same settings return the
    // pixel exactly.
    EXPECT_EQ(asRed, red);
}

TEST_F(HueFilter, HsvIgnoresOverallAndMovesValueAndSaturation)
{
    // Both pixels get hue code 21845, 120 degrees, on the flat top of the greens, so settings for
    // greens act at full weight.
    cv::Mat m(1, 2, CV_16UC3), h(1, 2, CV_16UC1, cv::Scalar(21845));
    m.at<cv::Vec3w>(0, 0) = cv::Vec3w(21845, 40000, 40000);
    m.at<cv::Vec3w>(0, 1) = cv::Vec3w(3000, 20000, 60000);
    const cv::Mat before = m.clone();
    // Overall settings that are not zero must have no effect in this method.
    filter.procInHSVSpace(m, h, cv::Mat(), kNone, kNone, kNone, {0.5f, 0.5f, 0.2f});
    EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0.0);

    const Params greens = {0, 0, 0, -0.5f, 0, 0, 0, 0};
    // In these pixels saturation is the second channel and value the third, the other way round
    // from HLS lightness and saturation.
    filter.procInHSVSpace(m, h, cv::Mat(), greens, kNone, kNone, kNoOverall);
    EXPECT_EQ(m.at<cv::Vec3w>(0, 0), cv::Vec3w(21845, 40000, 20000)); // V halved
    // Works on the result of the call before, which is why the value is already 20000 when the
    // saturation is halved.
    filter.procInHSVSpace(m, h, cv::Mat(), kNone, greens, kNone, kNoOverall);
    EXPECT_EQ(m.at<cv::Vec3w>(0, 0), cv::Vec3w(21845, 20000, 20000)); // S halved
}

TEST_F(HueFilter, HsvSimpleRaisesSaturationWhenDarkened)
{
    // Green pixel, full gate: greens lightness -0.25 takes V 40000 -> 30000.
    const Params greens = {0, 0, 0, -0.25f, 0, 0, 0, 0};
    cv::Mat m(1, 1, CV_16UC3, cv::Scalar(21845, 20000, 40000));
    filter.procInHSVSpaceSimple(m, greens, kNone, kNone, kNoOverall);
    EXPECT_EQ(m.at<cv::Vec3w>(0, 0), cv::Vec3w(21845, 22148, 30000));
    // Brightening leaves the saturation.
    cv::Mat b(1, 1, CV_16UC3, cv::Scalar(21845, 20000, 40000));
    // Overall lightness does count in this form: 40000 + 0.5 * (65535 - 40000) is 52767.5, stored
    // as 52767.
    filter.procInHSVSpaceSimple(b, kNone, kNone, kNone, {0.5f, 0, 0});
    EXPECT_EQ(b.at<cv::Vec3w>(0, 0)[1], 20000);
    EXPECT_EQ(b.at<cv::Vec3w>(0, 0)[2], 52767);
}

TEST_F(HueFilter, BadImagesAndMissingTablesThrow)
{
    cv::Mat m(2, 2, CV_16UC3, cv::Scalar(0)), wrong(3, 2, CV_16UC1, cv::Scalar(0)), c1(2, 2, CV_16UC1);
    EXPECT_NE(thrown([&] { filter.procInHLSSpace(m, wrong, cv::Mat(), kNone, kNone, kNone, kNoOverall); }), "");
    // An empty hue plane is refused, although an empty range plane is accepted throughout these
    // tests.
    EXPECT_NE(thrown([&] { filter.procInHSVSpace(m, cv::Mat(), cv::Mat(), kNone, kNone, kNone, kNoOverall); }), "");
    EXPECT_NE(thrown([&] { filter.procInHSVSpaceSimple(c1, kNone, kNone, kNone, kNoOverall); }), "");
    SelectiveColorFilter bare;
    // Image and hue plane fit each other here, so the missing tables are what makes the call fail.
    EXPECT_NE(thrown([&] { bare.procInHLSSpace(m, c1, cv::Mat(), kNone, kNone, kNone, kNoOverall); }), "");
}
