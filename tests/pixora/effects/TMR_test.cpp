/*
 * Checks TMR's single-plane operations, procC1 and procC2, which overwrite their first argument,
 * on small 16-bit ramps with seeded noise. For procC1 the expected plane is rebuilt from
 * BilateralFilter and must match to the last bit; procC2 is compared with levels known in advance,
 * within one step. Each operation runs after setup, whose spatial and range values decide the
 * smoothing, so the tests also fix how those values are converted and raised. Error texts and the
 * planes left after a stop are part of what is checked.
 */
#include "pixora/effects/TMR.h"

#include "pixora/image/TProgress.h"
#include "pixora/smoothing/BilateralFilter.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The +1 makes the noise symmetric, since uniform excludes its upper bound. The largest ramp used
// here peaks at 20000 + 150 * 52 + 60 * 36 + 3000 = 32960, far from clipping.
cv::Mat noisyRamp(int rows, int cols, int amplitude, uint64_t seed)
{
    cv::Mat m(rows, cols, CV_16UC1);
    cv::RNG rng(seed);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<uint16_t>(y, x) = cv::saturate_cast<uint16_t>(
                20000 + 150 * x + 60 * y + rng.uniform(-amplitude, amplitude + 1));
    return m;
}

cv::Mat smoothed(const cv::Mat& guide, const cv::Mat& plane, int s, int r)
{
    // The filter works in place, so a clone protects the caller's plane; this also allows guide
    // and plane to be the same image.
    cv::Mat out = plane.clone();
    BilateralFilter filter;
    filter.proc(guide, out, s, r, nullptr);
    return out;
}

// B_ref(inOut) + ref - B_ref(ref), saturated.
cv::Mat expectedC1(const cv::Mat& inOut, const cv::Mat& ref, int s, int r)
{
    // Signed 32-bit keeps ref - refBase from clipping where the detail is negative. Saturation
    // happens once, in the final conversion.
    cv::Mat base, refBase, sum;
    smoothed(ref, inOut, s, r).convertTo(base, CV_32S);
    smoothed(ref, ref, s, r).convertTo(refBase, CV_32S);
    ref.convertTo(sum, CV_32S);
    sum = sum - refBase + base;
    cv::Mat out;
    sum.convertTo(out, CV_16U);
    return out;
}

struct Answers {
    std::vector<int> seen;
    // Progress values are not negative, so -1 means never stop.
    int stopAt = -1;
};

bool answer(int permille, void* user)
{
    Answers* a = static_cast<Answers*>(user);
    // Recorded before the reply, so the report that gets refused is counted too.
    a->seen.push_back(permille);
    return permille != a->stopAt;
}

} // namespace

TEST(TMR, ProcC1PutsTheReferenceDetailOnTheSmoothedBase)
{
    const cv::Mat ref = noisyRamp(37, 53, 3000, 1);
    const cv::Mat start = noisyRamp(37, 53, 500, 2) + 5000;
    TMR tmr;
    ASSERT_TRUE(tmr.setup(34.0f, 0.04f));
    cv::Mat inOut = start.clone();
    EXPECT_TRUE(tmr.procC1(inOut, ref, nullptr));
    // The settings 34.0 and 0.04 must reach the filter as 34 and 655. Any other conversion breaks
    // the exact match.
    EXPECT_EQ(maxAbsDiff(inOut, expectedC1(start, ref, 34, 655)), 0.0);

    // Detail within the range on a base near either end saturates.
    const cv::Mat detail = noisyRamp(16, 16, 400, 9);
    tmr.setup(4.0f, 0.04f);
    // With detail of up to about 400 either way, 100 falls below 0 and 65400, only 135 under the
    // limit, goes above 65535.
    for (int level : {100, 65400}) {
        const cv::Mat flat(16, 16, CV_16UC1, cv::Scalar(level));
        cv::Mat out = flat.clone();
        EXPECT_TRUE(tmr.procC1(out, detail, nullptr));
        EXPECT_EQ(maxAbsDiff(out, expectedC1(flat, detail, 4, 655)), 0.0);
        double lo, hi;
        cv::minMaxLoc(out, &lo, &hi);
        EXPECT_EQ(level < 1000 ? lo : hi, level < 1000 ? 0.0 : 65535.0);
    }
}

TEST(TMR, ProcC1CheckpointsAndCancellation)
{
    const cv::Mat ref = noisyRamp(20, 30, 2000, 3);
    const cv::Mat start = noisyRamp(20, 30, 100, 4);
    TMR tmr;
    tmr.setup(6.0f, 0.04f);
    const struct {
        int stopAt;
        bool result;
        size_t reports;
        cv::Mat plane;
    } cases[] = {
        {-1, true, 3, expectedC1(start, ref, 6, 655)},
        // Stopped at the last checkpoint: false, but the result is complete.
        {1000, false, 3, expectedC1(start, ref, 6, 655)},
        // Stopped at the first: the plane holds its smoothing only.
        {400, false, 1, smoothed(ref, start, 6, 655)},
    };
    for (const auto& c : cases) {
        Answers answers;
        answers.stopAt = c.stopAt;
        TProgress progress(answer, &answers);
        cv::Mat inOut = start.clone();
        EXPECT_EQ(tmr.procC1(inOut, ref, &progress), c.result) << c.stopAt;
        const std::vector<int> all = {400, 800, 1000};
        // The reports must be the first entries of 400, 800, 1000, with none after the refusal.
        EXPECT_EQ(answers.seen, std::vector<int>(all.begin(), all.begin() + c.reports)) << c.stopAt;
        EXPECT_EQ(maxAbsDiff(inOut, c.plane), 0.0) << c.stopAt;
    }
}

TEST(TMR, SamplingsBelowTheGridsMinimumAreRaised)
{
    const cv::Mat ref = noisyRamp(15, 22, 2000, 5);
    const cv::Mat start = noisyRamp(15, 22, 100, 6);
    TMR tmr;
    const struct {
        // Each spatial value here must behave as 2, and each range in the second loop as 1. That
        // includes zero and negative input, which is raised and not rejected.
        float spatial, range;
    } tooSmall[] = {{1.9f, 0.04f}, {0.0f, 0.04f}, {-3.0f, 0.04f}};
    for (const auto& c : tooSmall) {
        tmr.setup(c.spatial, c.range);
        cv::Mat inOut = start.clone();
        EXPECT_TRUE(tmr.procC1(inOut, ref, nullptr));
        EXPECT_EQ(maxAbsDiff(inOut, expectedC1(start, ref, 2, 655)), 0.0) << c.spatial;
    }
    for (float range : {0.0f, 0.00005f, -1.0f}) {
        tmr.setup(8.0f, range);
        cv::Mat inOut = start.clone();
        EXPECT_TRUE(tmr.procC1(inOut, ref, nullptr));
        EXPECT_EQ(maxAbsDiff(inOut, expectedC1(start, ref, 8, 1)), 0.0) << range;
    }
}

TEST(TMR, ProcC2MovesTheBaseTowardTheReferenceWithClippedDifferences)
{
    TMR tmr;
    tmr.setup(4.0f, 0.04f);
    // Differences beyond +-32767 clip before smoothing.
    cv::Mat low(12, 12, CV_16UC1, cv::Scalar(0)), high(12, 12, CV_16UC1, cv::Scalar(65535));
    EXPECT_TRUE(tmr.procC2(low, high));
    // The wanted shift of 65535 is cut to 32767, so the black plane gets only halfway to white.
    EXPECT_LE(maxAbsDiff(low, cv::Mat(12, 12, CV_16UC1, cv::Scalar(32767))), 1.0);
    cv::Mat top = high.clone();
    EXPECT_TRUE(tmr.procC2(top, cv::Mat(12, 12, CV_16UC1, cv::Scalar(0))));
    // Coming down from white by 32767 gives 32768, which is why one level of tolerance is needed.
    EXPECT_LE(maxAbsDiff(top, cv::Mat(12, 12, CV_16UC1, cv::Scalar(32767))), 1.0);

    // inOut keeps its own fine structure; a constant offset to ref moves it.
    const cv::Mat start = noisyRamp(18, 25, 800, 7);
    // The difference is 3000 everywhere, and smoothing keeps a constant, so the result must equal
    // ref with its noise intact.
    cv::Mat ref = start + 3000;
    cv::Mat inOut = start.clone();
    EXPECT_TRUE(tmr.procC2(inOut, ref));
    EXPECT_LE(maxAbsDiff(inOut, ref), 1.0);
}

TEST(TMR, RejectsMismatchedPlanes)
{
    TMR tmr;
    tmr.setup(4.0f, 0.04f);
    cv::Mat a(8, 8, CV_16UC1, cv::Scalar(100)), b(8, 9, CV_16UC1, cv::Scalar(100));
    const cv::Mat keep = a.clone();
    // For procC1 the size error comes from the filter it calls, while procC2 compares the sizes
    // itself. In the first case the input plane must still be unchanged.
    EXPECT_EQ(thrownText([&] { tmr.procC1(a, b, nullptr); }),
              "ERROR - bool BilateralFilter::proc - inOut.size !=  edge.size");
    EXPECT_EQ(maxAbsDiff(a, keep), 0.0);
    EXPECT_EQ(thrownText([&] { tmr.procC2(a, b); }), "ERROR - TMR::procC2 - inOut.size != ref.size");
    // Same size as a, so only the sample type can be the reason for rejection.
    cv::Mat bytes(8, 8, CV_8UC1);
    EXPECT_EQ(thrownText([&] { tmr.procC1(a, bytes, nullptr); }), "ERROR - TMR::procC1 - ref must be CV_16UC1");
    EXPECT_EQ(thrownText([&] { tmr.procC2(bytes, a); }), "ERROR - TMR::procC2 - inOut must be CV_16UC1");
}
