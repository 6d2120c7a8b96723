/*
 * Checks filterGuidedByY and filterGuidedByRGB against a reference built directly on TGFilter.
 * Random planes go through the function under test, while the same planes, scaled to floats in
 * 0..1, go through setup (the fit) and then the evaluation; the two results are compared within a
 * small tolerance. Other cases cover empty or mixed input, in-place use, planes of unequal size
 * and the pass count. Standard output is captured around the calls that filter, because
 * single-pass calls print timing lines that are part of the checked behaviour.
 */
#include "pixora/smoothing/guidedfilter.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "common/planetest.h"

#include <functional>
#include <regex>
#include <string>

#include "pixora/smoothing/TGFilter.h"

namespace {

// The seed fixes the content, so a failing comparison can be repeated, and different seeds keep
// input and guide unrelated.
cv::Mat randomPlane(int rows, int cols, int type, unsigned seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    // The upper bound of a uniform fill is exclusive: 256 lets bytes reach 255, and 65536 lets
    // 16-bit values reach 65535. Other types get 0..1, which suits only float planes.
    const double hi = type == CV_8UC1 ? 256 : type == CV_16UC1 ? 65536 : 1.0;
    rng.fill(m, cv::RNG::UNIFORM, 0.0, hi);
    return m;
}



// Counts occurrences of the text, not line breaks. The search resumes one character after each
// hit, so overlapping hits would count too.
int countLines(const std::string& s, const std::string& what)
{
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

// The float result of one pass, for comparison.
cv::Mat floatResult(const cv::Mat& in, const cv::Mat& guide, int r, float eps, double inScale, double guideScale)
{
    // Both scales must bring the data to 0..1, for example 1.0 / 255 for bytes, since eps is
    // applied to the scaled values. The planes must have equal size. setup has to run before proc,
    // which evaluates the fit that setup stored, and the result stays in 0..1 scale until the
    // caller converts it back.
    cv::Mat g, p;
    guide.convertTo(g, CV_32F, guideScale);
    in.convertTo(p, CV_32F, inScale);
    TGFilter f;
    f.setup({g}, p, r, eps);
    cv::Mat out(in.size(), CV_32FC1);
    f.proc({g}, out);
    return out;
}

} // namespace

TEST(FilterGuidedByY, RejectsAnEmptyGuideOrInput)
{
    cv::Mat out;
    const cv::Mat in = randomPlane(5, 5, CV_8UC1, 1);
    // Each call leaves just one of the two planes empty, so both halves of the check are
    // exercised. The output staying empty shows that the check comes before any allocation.
    EXPECT_EQ(thrownText([&] { filterGuidedByY(out, in, cv::Mat(), 1, 1e-3f, nullptr, 1); }),
              "ERROR - filterGuidedByY - Guide or Input data can not be empty...");
    EXPECT_EQ(thrownText([&] { filterGuidedByY(out, cv::Mat(), in, 1, 1e-3f, nullptr, 1); }),
              "ERROR - filterGuidedByY - Guide or Input data can not be empty...");
    EXPECT_TRUE(out.empty());
}

TEST(FilterGuidedByY, OnePassWritesTimingLines)
{
    const cv::Mat in = randomPlane(20, 30, CV_8UC1, 2), guide = randomPlane(20, 30, CV_32FC1, 3);
    cv::Mat out;
    testing::internal::CaptureStdout();
    filterGuidedByY(out, in, guide, 2, 1e-2f, nullptr, 1);
    const std::string text = testing::internal::GetCapturedStdout();
    // The number pattern admits an exponent and a minus sign, because a very short time may print
    // like 1.2e-05.
    EXPECT_TRUE(std::regex_search(text, std::regex("filterGuidedByY - guided filtering estimate - [-0-9.e]+ s\\.\n")));
    EXPECT_TRUE(std::regex_search(text, std::regex("filterGuidedByY - guided filtering proc - [-0-9.e]+ s\\.\n")));
    ASSERT_EQ(out.type(), CV_8UC1);
    cv::Mat want;
    // The guide is already float and keeps scale 1, while the byte input is divided by 255 and the
    // result multiplied back. One level of difference is allowed for rounding.
    floatResult(in, guide, 2, 1e-2f, 1.0 / 255, 1.0).convertTo(want, CV_8U, 255.0);
    EXPECT_LE(maxAbsDiff(out, want), 1.0);
}

TEST(FilterGuidedByY, InPlaceEqualsSeparatePlanes)
{
    const cv::Mat guide = randomPlane(25, 19, CV_32FC1, 4);
    cv::Mat plane = randomPlane(25, 19, CV_8UC1, 5);
    cv::Mat separate;
    TGFilter lent;
    testing::internal::CaptureStdout();
    // The separate result must be computed first, because the second call overwrites its own
    // input. Both calls borrow the same filter, so the second also shows that a used filter can be
    // fitted again.
    filterGuidedByY(separate, plane, guide, 1, 1e-4f, &lent, 1);
    filterGuidedByY(plane, plane, guide, 1, 1e-4f, &lent, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(maxAbsDiff(plane, separate), 0.0);
    // A fit left in the lent object proves that it did the work, not a filter internal to the
    // function.
    EXPECT_FALSE(lent.m_meanA0.empty()) << "the lent filter keeps the last fit";
}

TEST(FilterGuidedByY, WorksOnTheCommonRegion)
{
    const cv::Mat in = randomPlane(16, 20, CV_32FC1, 6), big = randomPlane(30, 40, CV_32FC1, 7);
    testing::internal::CaptureStdout();
    cv::Mat out;
    filterGuidedByY(out, in, big, 2, 1e-2f, nullptr, 1);
    // Rect takes x, y, width, height, so this is the top left 16 rows by 20 columns of the guide,
    // the part both planes share.
    EXPECT_LT(maxAbsDiff(out, floatResult(in, big(cv::Rect(0, 0, 20, 16)), 2, 1e-2f, 1, 1)), 1e-6);

    // A smaller guide: only its area is written. An output that exists keeps
    // the rest; a new one holds the input there.
    const cv::Mat small = big(cv::Rect(0, 0, 12, 10));
    // Input values lie in 0..1, so -1 marks pixels that were not written.
    cv::Mat kept(16, 20, CV_32FC1, cv::Scalar(-1));
    filterGuidedByY(kept, in, small, 2, 1e-2f, nullptr, 1);
    cv::Mat fresh;
    filterGuidedByY(fresh, in, small, 2, 1e-2f, nullptr, 1);
    testing::internal::GetCapturedStdout();
    const cv::Rect area(0, 0, 12, 10);
    const cv::Mat want = floatResult(in(area), small, 2, 1e-2f, 1, 1);
    EXPECT_LT(maxAbsDiff(kept(area), want), 1e-6);
    EXPECT_LT(maxAbsDiff(fresh(area), want), 1e-6);
    // Two probes outside the 12 x 10 area: the far corner, and the first column right of it in row
    // 0.
    EXPECT_EQ(kept.at<float>(15, 19), -1.f);
    EXPECT_EQ(kept.at<float>(0, 12), -1.f);
    // Putting the input back over the filtered area leaves only the pixels outside it to differ,
    // so one comparison covers that whole remainder.
    cv::Mat rest = fresh.clone();
    in(area).copyTo(rest(area));
    EXPECT_EQ(maxAbsDiff(rest, in), 0.0);
}

TEST(FilterGuidedByY, SixteenBitInputIsWritten)
{
    const cv::Mat in = randomPlane(14, 22, CV_16UC1, 8), guide = randomPlane(14, 22, CV_16UC1, 9);
    cv::Mat out;
    testing::internal::CaptureStdout();
    filterGuidedByY(out, in, guide, 1, 1e-3f, nullptr, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.type(), CV_16UC1);
    cv::Mat want;
    // The guide is 16-bit here as well, so both planes are divided by 65535. The tolerance is two
    // steps of the 16-bit range.
    floatResult(in, guide, 1, 1e-3f, 1.0 / 65535, 1.0 / 65535).convertTo(want, CV_16U, 65535.0);
    EXPECT_LE(maxAbsDiff(out, want), 2.0);
}

TEST(FilterGuidedByY, SeveralPassesSmoothTheResultSilently)
{
    const cv::Mat in = randomPlane(18, 18, CV_32FC1, 10), guide = randomPlane(18, 18, CV_32FC1, 11);
    cv::Mat out, none(18, 18, CV_32FC1, cv::Scalar(3));
    testing::internal::CaptureStdout();
    filterGuidedByY(out, in, guide, 1, 1e-2f, nullptr, 3);
    // Zero passes must leave the plane at its fill value of 3, and neither this call nor the
    // three-pass one may print.
    filterGuidedByY(none, in, guide, 1, 1e-2f, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Each pass filters the previous result with the unchanged guide. Sharing data with the input
    // is harmless, since floatResult returns a new plane and the loop only rebinds the header.
    cv::Mat want = in;
    for (int k = 0; k < 3; ++k)
        want = floatResult(want, guide, 1, 1e-2f, 1, 1);
    EXPECT_LT(maxAbsDiff(out, want), 1e-6);
    EXPECT_EQ(none.at<float>(5, 5), 3.f) << "no pass writes nothing";
}

TEST(FilterGuidedByRGB, RejectsGuidePlanesOfMixedTypes)
{
    const cv::Mat g8 = randomPlane(4, 4, CV_8UC1, 1), g16 = randomPlane(4, 4, CV_16UC1, 2);
    cv::Mat out;
    // Only the middle guide differs in type, so comparing just the first and last planes would not
    // catch it.
    EXPECT_EQ(thrownText([&] { filterGuidedByRGB(out, g8, g8, g16, g8, 1, 1e-3f, nullptr, 1); }),
              "ERROR - filterGuidedByRGB - Guide data need to use same data type...");
    EXPECT_TRUE(out.empty());
}

TEST(FilterGuidedByRGB, WritesTheOutputInTheInputType)
{
    const cv::Mat g0 = randomPlane(15, 21, CV_16UC1, 12), g1 = randomPlane(15, 21, CV_16UC1, 13),
                  g2 = randomPlane(15, 21, CV_16UC1, 14);
    std::vector<cv::Mat> norm(3);
    for (int k = 0; k < 3; ++k)
        (k == 0 ? g0 : k == 1 ? g1 : g2).convertTo(norm[k], CV_32F, 1.0 / 65535);
    const cv::Mat in16 = randomPlane(15, 21, CV_16UC1, 15);
    cv::Mat P;
    in16.convertTo(P, CV_32F, 1.0 / 65535);
    TGFilter f;
    // The reference comes from a single fit on three normalised guides, evaluated by gFc3_apply
    // instead of proc.
    f.setup(norm, P, 2, 1e-2f);
    cv::Mat ref(15, 21, CV_32FC1);
    f.gFc3_apply(norm, ref);

    cv::Mat out16, out32, out8;
    testing::internal::CaptureStdout();
    // Two passes are requested, yet the result is compared with the one-pass reference: here a
    // further pass does not smooth the previous result, unlike in filterGuidedByY.
    filterGuidedByRGB(out16, in16, g0, g1, g2, 2, 1e-2f, nullptr, 2);
    cv::Mat in32 = P.clone();
    filterGuidedByRGB(out32, in32, g0, g1, g2, 2, 1e-2f, nullptr, 1);
    const std::string text = testing::internal::GetCapturedStdout();
    // Two passes plus one pass give three lines of each kind, so this function prints per pass
    // even when several are asked for.
    EXPECT_EQ(countLines(text, "filterGuidedByRGB - guided filtering estimate - "), 3);
    EXPECT_EQ(countLines(text, "filterGuidedByRGB - guided filtering proc - "), 3);

    ASSERT_EQ(out16.type(), CV_16UC1);
    cv::Mat want16;
    ref.convertTo(want16, CV_16U, 65535.0);
    EXPECT_LE(maxAbsDiff(out16, want16), 2.0);
    ASSERT_EQ(out32.type(), CV_32FC1);
    EXPECT_LT(maxAbsDiff(out32, ref), 1e-5) << "a float input is used unscaled";

    const cv::Mat in8 = randomPlane(15, 21, CV_8UC1, 16);
    testing::internal::CaptureStdout();
    // For bytes only the output type is checked; the 16-bit guides show that input and guide types
    // may differ.
    filterGuidedByRGB(out8, in8, g0, g1, g2, 2, 1e-2f, nullptr, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(out8.type(), CV_8UC1);
    EXPECT_EQ(thrownText([&] {
                  cv::Mat o;
                  filterGuidedByRGB(o, cv::Mat(3, 3, CV_16SC1), g0, g1, g2, 1, 1e-3f, nullptr, 1);
              }),
              "ERROR - filterGuidedByRGB - Input data type is not supported...");
}

TEST(FilterGuidedByRGB, NewOutputHoldsTheInputBeyondTheGuide)
{
    const cv::Mat g = randomPlane(6, 7, CV_8UC1, 17), in = randomPlane(9, 11, CV_8UC1, 18);
    cv::Mat out;
    testing::internal::CaptureStdout();
    filterGuidedByRGB(out, in, g, g, g, 1, 1e-2f, nullptr, 1);
    testing::internal::GetCapturedStdout();
    cv::Mat rest = out.clone();
    // The guide is 7 wide and 6 high, so the 9 x 11 output must equal the input in the columns
    // from 7 and the rows from 6.
    in(cv::Rect(0, 0, 7, 6)).copyTo(rest(cv::Rect(0, 0, 7, 6)));
    EXPECT_EQ(maxAbsDiff(rest, in), 0.0);
}
