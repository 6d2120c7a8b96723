/*
 * Checks the transfer of a reference plane's tones to another plane. A pass matches gradient
 * distributions to get a curve for the local filter, filters the plane, then matches level
 * distributions and remaps the result. setup stores the reference distributions and the number of
 * passes that proc later uses, so it has to come first; otherwise the count is 0 and proc copies
 * its input. The planes are synthetic and seeded, and the filter's console output is captured to
 * keep the log readable.
 */
#include "pixora/tone/HistMatch.h"
#include "pixora/tone/LocalFilter.h"
#include "pixora/tone/LumTransfer.h"

#include "common/planetest.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// A photo-like plane: smooth shapes, a gradient and fine texture.
cv::Mat scene(int rows, int cols, int seed, double gain, double offset)
{
    // Both dimensions must be at least 8, or the coarse plane would be empty and could not be
    // resized.
    cv::Mat coarse(rows / 8, cols / 8, CV_32FC1), fine(rows, cols, CV_32FC1), noise(rows, cols, CV_32FC1);
    cv::RNG rng(seed);
    rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::resize(coarse, fine, fine.size(), 0, 0, cv::INTER_CUBIC);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.03);
    cv::Mat plane;
    // The conversion saturates, so cubic overshoot and noise beyond the range are clipped instead
    // of wrapping.
    cv::Mat(fine + noise).convertTo(plane, CV_16UC1, 65535.0 * gain, 65535.0 * offset);
    return plane;
}

std::string quietly(const std::function<void()>& f)
{
    // A capture must be closed before the next one begins, so f should not throw: the closing call
    // would be skipped.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(LumTransfer, ConstructionSetsUpItsFilter)
{
    LumTransfer t;
    ASSERT_NE(t.m_filter_p, nullptr);
    EXPECT_EQ(t.m_iterations, 0);
    EXPECT_EQ(t.m_filter_p->m_toneLevels, 8);
    EXPECT_EQ(t.m_filter_p->m_pyrDepth, 8);
    EXPECT_FLOAT_EQ(t.m_filter_p->m_strength, 0.4f);
    const uint16_t* R = t.m_filter_p->m_remap_p;
    // Strength 0.4 puts the extremes 6557 from the centre and the return to neutral at 13115.
    const int points[][2] = {{0, 32768},     {19653, 32768}, {26211, 26211}, {32768, 32768},
                             {39325, 39325}, {45883, 32768}, {65535, 65535}};
    for (const auto& p : points)
        EXPECT_EQ(R[p[0]], p[1]) << p[0];
    EXPECT_TRUE(t.m_refCdf.empty());
    EXPECT_TRUE(t.m_lut.empty());
}

TEST(LumTransfer, OnePassIsTheFilteredThenToneMappedPlane)
{
    const cv::Mat in = scene(48, 64, 1, 0.5, 0.1), ref = scene(48, 64, 2, 0.7, 0.2);
    LumTransfer t;
    EXPECT_TRUE(t.setup(ref, 1));
    EXPECT_EQ(t.m_iterations, 1);
    cv::Mat out;
    const std::string printed = quietly([&] { EXPECT_TRUE(t.proc(in, out)); });
    EXPECT_NE(printed.find("time to build pyramid using cv method: "), std::string::npos);

    // The same steps by hand.
    cv::Mat refCdf, refGrad, cur, lut, filtered, expect;
    HistMatch::computeCDF(ref, refCdf, 256);
    HistMatch::computeGradientCDF(ref, refGrad, 256);
    // cur and lut serve twice: first for the gradients of the input, then for the levels of the
    // filtered plane.
    HistMatch::computeGradientCDF(in, cur, 256);
    HistMatch::match(cur, refGrad, lut);
    LocalFilter f(8, 16);
    f.setup(0.4f, 8, 8);
    // The curve has to follow setup, which fills the same remap table and would overwrite it.
    f.adjustRemap(lut);
    quietly([&] { f.proc3(in, filtered, nullptr); });
    HistMatch::computeCDF(filtered, cur, 256);
    HistMatch::match(cur, refCdf, lut);
    HistMatch::remap(filtered, lut, expect);
    EXPECT_EQ(maxAbsDiff(out, expect), 0.0);
    EXPECT_EQ(maxAbsDiff(t.m_refCdf, refCdf), 0.0);
    // What remains in the member is the level curve of the second match, not the gradient curve
    // that steered the filter.
    EXPECT_EQ(maxAbsDiff(t.m_lut, lut), 0.0);
}

TEST(LumTransfer, WhiteReferenceCrushesEverythingBelowTheLastLevel)
{
    // Gain 0.5 and offset 0.2 keep the input well below the last level, so the whole output is
    // expected to be 0.
    const cv::Mat in = scene(32, 32, 3, 0.5, 0.2);
    LumTransfer t;
    t.setup(cv::Mat(16, 16, CV_16UC1, cv::Scalar(65535)), 1);
    EXPECT_EQ(cv::countNonZero(t.m_refCdf), 0);
    cv::Mat out;
    quietly([&] { t.proc(in, out); });
    EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST(LumTransfer, NoPassCopiesTheInput)
{
    const cv::Mat in = scene(16, 24, 4, 0.5, 0.2);
    LumTransfer before;
    // Wrong size and type on purpose: the copy has to replace both.
    cv::Mat out(3, 3, CV_8UC1);
    EXPECT_TRUE(before.proc(in, out));
    EXPECT_EQ(maxAbsDiff(out, in), 0.0);
    for (int count : {0, -2}) {
        LumTransfer t;
        t.setup(in, count);
        cv::Mat o;
        // Empty output shows that the pyramid code, which prints its build time, was not run.
        EXPECT_EQ(quietly([&] { t.proc(in, o); }), "");
        EXPECT_EQ(maxAbsDiff(o, in), 0.0);
    }
}

TEST(LumTransfer, BringsTheLevelDistributionTowardTheReference)
{
    const cv::Mat in = scene(96, 128, 5, 0.4, 0.05), ref = scene(96, 128, 6, 0.5, 0.45);
    LumTransfer t;
    t.setup(ref, 2);
    // A clone is processed because the original is needed below for the distance before the
    // transfer.
    cv::Mat out = in.clone();
    quietly([&] { t.proc(out, out); }); // in place
    cv::Mat cIn, cOut, cRef;
    HistMatch::computeCDF(in, cIn, 256);
    HistMatch::computeCDF(out, cOut, 256);
    HistMatch::computeCDF(ref, cRef, 256);
    const double before = cv::norm(cIn, cRef, cv::NORM_L1), after = cv::norm(cOut, cRef, cv::NORM_L1);
    // The summed distance between cumulative distributions must fall below a quarter. Input and
    // reference overlap little, so the starting distance is large.
    EXPECT_LT(after, 0.25 * before) << before << " -> " << after;
}

TEST(LumTransfer, BadPlanesThrow)
{
    LumTransfer t;
    EXPECT_EQ(thrownText([&] { t.setup(cv::Mat(4, 4, CV_8UC1), 1); }),
              "ERROR - LumTransfer::setup - reference must be a non-empty CV_16UC1 plane");
    EXPECT_EQ(t.m_iterations, 0);
    EXPECT_TRUE(t.m_refCdf.empty());
    // A valid reference and one pass are set first, so the refusals below come from the input
    // planes.
    t.setup(cv::Mat(4, 4, CV_16UC1, cv::Scalar(100)), 1);
    cv::Mat out(2, 2, CV_16UC1, cv::Scalar(9));
    const char* msg = "ERROR - LumTransfer::proc - input must be CV_16UC1 of at least 2 x 2";
    EXPECT_EQ(thrownText([&] { t.proc(cv::Mat(4, 4, CV_32FC1), out); }), msg);
    EXPECT_EQ(thrownText([&] { t.proc(cv::Mat(1, 4, CV_16UC1), out); }), msg);
    EXPECT_EQ(cv::countNonZero(out != 9), 0);
}
