/*
 * Compares a guided filter with slow double-precision formulas written out here. A set-up call
 * fits a local linear model of the target from one or three guide planes and leaves averaged
 * coefficients in m_meanA0 to m_meanA2 and m_meanB; an apply call computes A * guide + B and
 * converts it to the output type. Set-up must therefore come before apply, unless a test fills the
 * coefficients by hand to isolate rounding or resizing. The strip and row forms fit and apply in
 * one call and are compared with that two-step route.
 */
#include "pixora/smoothing/TGFilter.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "common/planetest.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

cv::Mat randomPlane(int rows, int cols, unsigned seed)
{
    cv::Mat m(rows, cols, CV_32FC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0.0, 1.0);
    return m;
}

cv::Mat constPlane(int rows, int cols, float v) { return cv::Mat(rows, cols, CV_32FC1, cv::Scalar(v)); }

// Box mean with a replicated border, in double.
cv::Mat refBox(const cv::Mat& src, int r)
{
    // The divisor stays (2r + 1)^2 at the border because clamped positions count repeatedly. src
    // must be CV_64FC1, as at<double> reads it directly; callers convert with toD first.
    cv::Mat out(src.size(), CV_64FC1);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) {
            double s = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    s += src.at<double>(std::clamp(y + dy, 0, src.rows - 1), std::clamp(x + dx, 0, src.cols - 1));
            out.at<double>(y, x) = s / ((2 * r + 1) * (2 * r + 1));
        }
    return out;
}

cv::Mat toD(const cv::Mat& m)
{
    cv::Mat d;
    m.convertTo(d, CV_64F);
    return d;
}

// Averaged coefficients of the one-plane guided filter, in double.
void refOne(const cv::Mat& I, const cv::Mat& p, int r, double eps, cv::Mat& A, cv::Mat& B)
{
    const cv::Mat i = toD(I), q = toD(p);
    const cv::Mat mI = refBox(i, r), mP = refBox(q, r), mIP = refBox(i.mul(q), r), mII = refBox(i.mul(i), r);
    // a = cov(I, p) / (var(I) + eps), element by element. eps keeps the divisor above zero where
    // the guide is flat; there a is 0 and b is the local mean of p.
    const cv::Mat a = (mIP - mI.mul(mP)) / (mII - mI.mul(mI) + eps);
    const cv::Mat b = mP - a.mul(mI);
    // A second box averages the coefficients of the windows that cover a sample, so an output
    // sample depends on inputs up to 2r away.
    A = refBox(a, r);
    B = refBox(b, r);
}

// Solves (Sigma + eps * E) * s = c at each sample, with Sigma the 3 x 3 guide covariance, E the
// identity and c the covariances with p. Then b = mean(p) minus the sum of mu[k] * s[k].
void refThree(const std::vector<cv::Mat>& I, const cv::Mat& p, int r, double eps, std::vector<cv::Mat>& A,
              cv::Mat& B)
{
    std::vector<cv::Mat> g, mu(3);
    for (const cv::Mat& m : I)
        g.push_back(toD(m));
    const cv::Mat q = toD(p), mP = refBox(q, r);
    for (int k = 0; k < 3; ++k)
        mu[k] = refBox(g[k], r);
    cv::Mat sig[3][3], c[3];
    for (int j = 0; j < 3; ++j) {
        c[j] = refBox(g[j].mul(q), r) - mu[j].mul(mP);
        for (int k = 0; k < 3; ++k)
            sig[j][k] = refBox(g[j].mul(g[k]), r) - mu[j].mul(mu[k]);
    }
    std::vector<cv::Mat> a(3, cv::Mat(p.size(), CV_64FC1));
    // The vector constructor copied one Mat header three times, so the entries share a buffer.
    // Without separate allocations the three planes would overwrite one another.
    for (int k = 0; k < 3; ++k)
        a[k] = cv::Mat(p.size(), CV_64FC1);
    cv::Mat b(p.size(), CV_64FC1);
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x) {
            cv::Matx33d M;
            cv::Vec3d cv3;
            for (int j = 0; j < 3; ++j) {
                cv3[j] = c[j].at<double>(y, x);
                for (int k = 0; k < 3; ++k)
                    M(j, k) = sig[j][k].at<double>(y, x) + (j == k ? eps : 0.0);
            }
            const cv::Vec3d s = M.inv() * cv3;
            double bb = mP.at<double>(y, x);
            for (int k = 0; k < 3; ++k) {
                a[k].at<double>(y, x) = s[k];
                bb -= mu[k].at<double>(y, x) * s[k];
            }
            b.at<double>(y, x) = bb;
        }
    A.resize(3);
    for (int k = 0; k < 3; ++k)
        A[k] = refBox(a[k], r);
    B = refBox(b, r);
}



} // namespace

TEST(TGFilterEstimate, OnePlaneMatchesTheDefinition)
{
    struct Case {
        int rows, cols, r;
        float eps;
    };
    // Besides ordinary sizes this takes radius 0, a 17 x 17 window on a plane 9 rows high and a
    // single row, where the replicated border fills much of the window.
    for (const Case c : {Case{37, 23, 0, 1e-2f}, Case{37, 23, 1, 1e-3f}, Case{40, 61, 3, 1e-2f},
                         Case{9, 14, 8, 1e-2f}, Case{1, 17, 2, 1e-2f}}) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " r " << c.r);
        const cv::Mat I = randomPlane(c.rows, c.cols, 1), p = randomPlane(c.rows, c.cols, 2);
        TGFilter f;
        f.setup({I}, p, c.r, c.eps);
        cv::Mat A, B;
        refOne(I, p, c.r, c.eps, A, B);
        EXPECT_LT(maxAbsDiff(f.m_meanA0, A), 2e-4);
        EXPECT_LT(maxAbsDiff(f.m_meanB, B), 2e-4);
    }
}

TEST(TGFilterEstimate, ThreePlanesMatchTheDefinition)
{
    struct Case {
        int rows, cols, r;
    };
    for (const Case c : {Case{21, 30, 1}, Case{33, 17, 4}, Case{6, 5, 7}}) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " r " << c.r);
        const std::vector<cv::Mat> I = {randomPlane(c.rows, c.cols, 3), randomPlane(c.rows, c.cols, 4),
                                        randomPlane(c.rows, c.cols, 5)};
        const cv::Mat p = randomPlane(c.rows, c.cols, 6);
        TGFilter f;
        f.setup(I, p, c.r, 1e-2f);
        std::vector<cv::Mat> A;
        cv::Mat B;
        refThree(I, p, c.r, 1e-2, A, B);
        EXPECT_LT(maxAbsDiff(f.m_meanA0, A[0]), 5e-4);
        EXPECT_LT(maxAbsDiff(f.m_meanA1, A[1]), 5e-4);
        EXPECT_LT(maxAbsDiff(f.m_meanA2, A[2]), 5e-4);
        EXPECT_LT(maxAbsDiff(f.m_meanB, B), 5e-4);
    }
}

TEST(TGFilterEstimate, RadiusZeroGivesTheInput)
{
    const cv::Mat I = randomPlane(13, 11, 7), p = randomPlane(13, 11, 8);
    TGFilter f;
    // A one-sample window has no variance or covariance, so each a is 0 and b is p itself. Three
    // equal guide planes still leave a solvable matrix, eps times the identity.
    f.setup({I, I, I}, p, 0, 1e-3f);
    cv::Mat out(13, 11, CV_32FC1);
    f.gFc3_apply({I, I, I}, out);
    EXPECT_EQ(maxAbsDiff(out, p), 0.0);
    f.setup({I}, p, 0, 1e-3f);
    f.proc({I}, out);
    EXPECT_EQ(maxAbsDiff(out, p), 0.0);
}

TEST(TGFilterEstimate, ConstantGuideGivesTheBoxOfTheBox)
{
    const cv::Mat I = constPlane(19, 24, 0.25f), p = randomPlane(19, 24, 9);
    TGFilter f;
    // A constant guide has no covariance with p, so a = 0 and b is the box mean of p, which is
    // then averaged once more.
    f.setup({I}, p, 2, 1e-2f);
    cv::Mat out(19, 24, CV_32FC1);
    f.proc({I}, out);
    EXPECT_LT(maxAbsDiff(out, refBox(refBox(toD(p), 2), 2)), 1e-5);
}

TEST(TGFilterFixedR, EqualsTheRadiusOneEstimate)
{
    const cv::Mat I = randomPlane(31, 45, 10), p1 = randomPlane(31, 45, 11), p2 = randomPlane(31, 45, 12);
    TGFilter fixed, plain;
    // The p1 call leaves guide statistics behind that the p2 call may reuse. Equality to the bit
    // with a fresh radius-1 set-up shows that nothing of p1 remains in the coefficients.
    fixed.setupFixedR({I}, p1, 1e-3f);
    fixed.setupFixedR({I}, p2, 1e-3f);
    plain.setup({I}, p2, 1, 1e-3f);
    EXPECT_EQ(maxAbsDiff(fixed.m_meanA0, plain.m_meanA0), 0.0);
    EXPECT_EQ(maxAbsDiff(fixed.m_meanB, plain.m_meanB), 0.0);

    const std::vector<cv::Mat> G = {I, randomPlane(31, 45, 13), randomPlane(31, 45, 14)};
    TGFilter fixed3, plain3;
    fixed3.setupFixedR(G, p1, 1e-3f);
    fixed3.setupFixedR(G, p2, 1e-3f);
    plain3.setup(G, p2, 1, 1e-3f);
    EXPECT_EQ(maxAbsDiff(fixed3.m_meanA0, plain3.m_meanA0), 0.0);
    EXPECT_EQ(maxAbsDiff(fixed3.m_meanA1, plain3.m_meanA1), 0.0);
    EXPECT_EQ(maxAbsDiff(fixed3.m_meanA2, plain3.m_meanA2), 0.0);
    EXPECT_EQ(maxAbsDiff(fixed3.m_meanB, plain3.m_meanB), 0.0);
}

// The kept statistics serve the same guide and only it: a spoiled cache shows
// whether a set-up reused it.
TEST(TGFilterFixedR, KeepsStatisticsForTheSameGuideOnly)
{
    cv::Mat I = randomPlane(20, 26, 15);
    const cv::Mat p = randomPlane(20, 26, 16);
    TGFilter f, ref;
    ref.setup({I}, p, 1, 1e-3f);
    f.setupFixedR({I}, p, 1e-3f);
    const uchar* kept = f.m_meanI0.data;

    // A false variance of 5 shrinks a, so a result that differs from ref proves the stored value
    // was used, not computed again.
    f.m_sigma00.setTo(cv::Scalar(5.0f));
    f.setupFixedR({I}, p, 1e-3f);
    EXPECT_EQ(f.m_meanI0.data, kept);
    EXPECT_GT(maxAbsDiff(f.m_meanA0, ref.m_meanA0), 1e-3) << "the same guide reuses the statistics";

    // The list passed to setupFixedR holds a header on this same buffer. A comparison by address,
    // or with a kept header, would see no change; only the content shows it.
    I.at<float>(7, 9) += 0.5f;  // same buffer, new content
    ref.setup({I}, p, 1, 1e-3f);
    f.setupFixedR({I}, p, 1e-3f);
    EXPECT_EQ(maxAbsDiff(f.m_meanA0, ref.m_meanA0), 0.0);

    const cv::Mat small = randomPlane(12, 10, 17), ps = randomPlane(12, 10, 18);
    ref.setup({small}, ps, 1, 1e-3f);
    f.setupFixedR({small}, ps, 1e-3f);
    EXPECT_EQ(f.m_meanI0.size(), small.size());
    EXPECT_EQ(maxAbsDiff(f.m_meanA0, ref.m_meanA0), 0.0);
    EXPECT_EQ(maxAbsDiff(f.m_meanB, ref.m_meanB), 0.0);
}

TEST(TGFilterFixedR, ThreePlaneCacheFollowsEveryPlane)
{
    std::vector<cv::Mat> G = {randomPlane(15, 18, 20), randomPlane(15, 18, 21), randomPlane(15, 18, 22)};
    const cv::Mat p = randomPlane(15, 18, 23);
    TGFilter f, ref;
    f.setupFixedR(G, p, 1e-3f);
    f.setupFixedR({G[0]}, p, 1e-3f);  // the one-plane form shares plane 0's statistics
    ref.setup({G[0]}, p, 1, 1e-3f);
    EXPECT_EQ(maxAbsDiff(f.m_meanA0, ref.m_meanA0), 0.0);

    // Only plane 2 changes, so a cache check that looked at plane 0 alone would go on using stale
    // statistics.
    G[2] = randomPlane(15, 18, 24);
    f.setupFixedR(G, p, 1e-3f);
    ref.setup(G, p, 1, 1e-3f);
    EXPECT_EQ(maxAbsDiff(f.m_meanA2, ref.m_meanA2), 0.0);
    EXPECT_EQ(maxAbsDiff(f.m_meanB, ref.m_meanB), 0.0);
}

TEST(TGFilterStatistics, CovarianceAndVarianceOverABorderedPlane)
{
    const int h = 9, w = 12, r = 2;
    const cv::Mat I = randomPlane(h, w, 50), p = randomPlane(h, w, 51);
    cv::Mat bI, bP;
    cv::copyMakeBorder(I, bI, r, r, r, r, cv::BORDER_REPLICATE);
    cv::copyMakeBorder(p, bP, r, r, r, r, cv::BORDER_REPLICATE);
    cv::Mat mI, mP;
    refBox(toD(I), r).convertTo(mI, CV_32F);
    refBox(toD(p), r).convertTo(mP, CV_32F);
    // The means enter after rounding to float, since calcov2 and calvar2 receive those rounded
    // planes.
    const cv::Mat wantCov = refBox(toD(I).mul(toD(p)), r) - toD(mI).mul(toD(mP));
    const cv::Mat wantVar = refBox(toD(I).mul(toD(I)), r) - toD(mI).mul(toD(mI));

    // IPP sizes give width first, unlike the Mat constructor: large is 16 x 13, size 12 x 9 and
    // mask 5 x 5, with the anchor (2, 2) at its centre.
    const IppiSize large{w + 2 * r, h + 2 * r}, size{w, h}, mask{2 * r + 1, 2 * r + 1};
    const IppiPoint anchor{r, r};
    TGFilter f;
    cv::Mat cov, var, wl, ws;
    f.calcov2(cov, bI, bP, mI, mP, wl, ws, large, size, mask, anchor, false);
    f.calvar2(var, bI, mI, wl, ws, large, size, mask, anchor, false);
    EXPECT_LT(maxAbsDiff(cov, wantCov), 1e-5);
    EXPECT_LT(maxAbsDiff(var, wantVar), 1e-5);

    // With the last argument true the destination has the bordered size and results start at
    // offset (r, r). The -7 fill reveals a write outside that interior.
    cv::Mat bordered(h + 2 * r, w + 2 * r, CV_32FC1, cv::Scalar(-7));
    f.calcov2(bordered, bI, bP, mI, mP, wl, ws, large, size, mask, anchor, true);
    EXPECT_LT(maxAbsDiff(bordered(cv::Rect(r, r, w, h)), wantCov), 1e-5);
    EXPECT_EQ(bordered.at<float>(0, 0), -7.f) << "only the interior is written";
}

// The set-ups and proc work with one or three planes, while proc16U refuses a single one.
// setupFixedR and proc16U throw the same texts as setup and proc.
TEST(TGFilterEntryPoints, RejectListsOfOtherLengths)
{
    TGFilter f;
    const cv::Mat I = randomPlane(4, 4, 1);
    cv::Mat out(4, 4, CV_8UC1);
    EXPECT_EQ(thrownText([&] { f.setup({I, I}, I, 1, 1e-3f); }),
              "ERROR - TGuidedFilter::setup - input vector size is not correct.");
    EXPECT_EQ(thrownText([&] { f.setupFixedR({}, I, 1e-3f); }),
              "ERROR - TGuidedFilter::setup - input vector size is not correct.");
    EXPECT_EQ(thrownText([&] { f.proc({I, I}, out); }), "ERROR - TGuidedFilter::proc - input vector size is not correct.");
    EXPECT_EQ(thrownText([&] { f.proc16U({I}, out); }), "ERROR - TGuidedFilter::proc - input vector size is not correct.");
    // The rejected calls leave the object without coefficients, so the length is checked before
    // any are stored.
    EXPECT_TRUE(f.m_meanA0.empty());
}

namespace {

// A filter whose coefficients are the given constants on a rows x cols grid.
TGFilter withCoefficients(int rows, int cols, float a, float b)
{
    // All three a planes are filled, so the result serves both the one-plane and the three-plane
    // apply without a set-up.
    TGFilter f;
    f.m_meanA0 = constPlane(rows, cols, a);
    f.m_meanA1 = constPlane(rows, cols, a);
    f.m_meanA2 = constPlane(rows, cols, a);
    f.m_meanB = constPlane(rows, cols, b);
    return f;
}

cv::Mat onePixel(int type, double v)
{
    cv::Mat m(1, 1, type);
    m.setTo(cv::Scalar(v));
    return m;
}

double first(const cv::Mat& m)
{
    cv::Mat d;
    m.convertTo(d, CV_64F);
    return d.at<double>(0, 0);
}

} // namespace

TEST(TGFilterApply, OnePlaneRounding)
{
    struct Case {
        int guideType;
        double guide;
        float a, b;
        int outType;
        double want;
    };
    // b is on a 0..1 scale and is multiplied by the guide's full range: 1000 + 0.01 * 65535 =
    // 1655.35 gives 1655. Halves go to the even neighbour, so 50.5 becomes 50 and 51.5 becomes 52.
    // From 8 to 16 bits the factor is 256, not 257: 200 becomes 51200.
    const Case cases[] = {
        {CV_32FC1, 0.25, 1.f, 0.25f, CV_8UC1, 128},      // 127.5 ties to even
        {CV_32FC1, 0.25, 1.f, 0.25f, CV_16UC1, 32768},   // 32767.5 ties to even
        {CV_32FC1, 0.5, 1.f, -0.6f, CV_8UC1, 0},
        {CV_32FC1, 0.5, 1.f, 0.7f, CV_8UC1, 255},
        {CV_8UC1, 101, 0.5f, 0.f, CV_8UC1, 50},
        {CV_8UC1, 103, 0.5f, 0.f, CV_8UC1, 52},
        {CV_16UC1, 65535, 1.f, 0.f, CV_8UC1, 255},
        {CV_16UC1, 32896, 1.f, 0.f, CV_8UC1, 128},
        {CV_16UC1, 65535, 1.f, 0.f, CV_32FC1, 1.0},
        {CV_8UC1, 255, 1.f, 0.f, CV_32FC1, 1.0},
        {CV_16UC1, 1000, 1.f, 0.01f, CV_16UC1, 1655},    // 1000 + 655.35
        {CV_8UC1, 200, 1.f, 0.f, CV_16UC1, 200 * 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "guide " << c.guide << " type " << c.guideType << " out " << c.outType);
        const TGFilter f = withCoefficients(1, 1, c.a, c.b);
        cv::Mat out(1, 1, c.outType, cv::Scalar(7));
        f.proc({onePixel(c.guideType, c.guide)}, out);
        EXPECT_EQ(out.type(), c.outType);
        EXPECT_NEAR(first(out), c.want, 1e-6);
    }
    const TGFilter f = withCoefficients(1, 1, 1.f, 0.f);
    cv::Mat out(1, 1, CV_32FC1);
    f.proc({onePixel(CV_16UC1, 32896)}, out);
    EXPECT_NEAR(first(out), 0.50196, 1e-5);
}

TEST(TGFilterApply, ThreePlaneRounding)
{
    struct Case {
        int guideType;
        double guide;  // each plane; s = 3 a guide + S b
        float a, b;
        int outType;
        double want;
    };
    // Integer guides are summed, rounded and saturated in their own range before the depth
    // changes. In 8 bits 3 * 100 clips to 255 and then gives 255 * 256 = 65280; clipping last
    // would give 65535. From 16 to 8 bits 3 * 23333 clips to 65535, and 65535 >> 8 = 255.
    const Case cases[] = {
        {CV_32FC1, 0.125, 1.f, 0.125f, CV_8UC1, 128},     // 127.5 ties to even
        {CV_32FC1, 0.125, 1.f, 0.125f, CV_16UC1, 32768},   // 32767.5
        {CV_16UC1, 70000.0 / 3, 1.f, 0.f, CV_8UC1, 255},
        {CV_16UC1, 100, 1.f, 211.4f / 65535, CV_8UC1, 1},  // sat16(511.4) = 511, >> 8
        {CV_16UC1, 100, 1.f, 211.6f / 65535, CV_8UC1, 2},  // 512 >> 8
        {CV_8UC1, 100, 1.f, 0.f, CV_16UC1, 65280},
        {CV_8UC1, 1, 1.f, -6.f / 255, CV_16UC1, 0},
        {CV_8UC1, 50, 1.f, 1.5f / 255, CV_8UC1, 152},    // 151.5 ties to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "guide " << c.guide << " type " << c.guideType << " out " << c.outType);
        const TGFilter f = withCoefficients(1, 1, c.a, c.b);
        const cv::Mat g = onePixel(c.guideType, c.guide);
        cv::Mat out(1, 1, c.outType, cv::Scalar(7));
        if (c.outType == CV_8UC1)
            f.proc({g, g, g}, out);
        else
            f.proc16U({g, g, g}, out);
        EXPECT_NEAR(first(out), c.want, 1e-6);
    }
}

TEST(TGFilterApply, UnsupportedGuideIsCopied)
{
    const TGFilter f = withCoefficients(2, 2, 1.f, 0.f);
    const cv::Mat g(2, 3, CV_16SC1, cv::Scalar(-5));
    cv::Mat out(2, 3, CV_8UC1);
    // A guide type without an apply path is passed through, and out takes its type as well as its
    // content. Callers cannot count on the type they allocated.
    f.proc({g, g, g}, out);
    EXPECT_EQ(out.type(), CV_16SC1);
    EXPECT_EQ(maxAbsDiff(out, g), 0.0);
    cv::Mat out1(2, 3, CV_32FC1);
    f.proc({cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3))}, out1);
    EXPECT_EQ(out1.type(), CV_8UC3);
}

TEST(TGFilterApply, CoefficientsServeBlocksOfTheGuide)
{
    TGFilter f;
    f.m_meanA0 = (cv::Mat_<float>(2, 2) << 0, 0, 0, 0);
    f.m_meanB = (cv::Mat_<float>(2, 2) << 1, 2, 3, 4);
    cv::Mat out(3, 5, CV_32FC1);
    // The guide is 0, so the output shows which b each sample read: sample (2, 4) takes b(2 / 2, 4
    // / 3) = b(1, 1) = 4.
    f.proc({constPlane(3, 5, 0.f)}, out);
    // sx = ceil(5 / 2) = 3, sy = ceil(3 / 2) = 2.
    const cv::Mat want = (cv::Mat_<float>(3, 5) << 1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4);
    EXPECT_EQ(maxAbsDiff(out, want), 0.0);

    // A guide smaller than the grid reads its top-left part.
    cv::Mat small(1, 1, CV_32FC1);
    f.proc({constPlane(1, 1, 0.f)}, small);
    EXPECT_EQ(small.at<float>(0, 0), 1.f);
}

TEST(TGFilterApply, FloatAppliesResizeTheCoefficients)
{
    TGFilter f;
    f.m_meanA0 = (cv::Mat_<float>(1, 2) << 1, 2);
    f.m_meanA1 = (cv::Mat_<float>(1, 2) << 0, 0);
    f.m_meanA2 = (cv::Mat_<float>(1, 2) << 0, 0);
    f.m_meanB = (cv::Mat_<float>(1, 2) << 10, 20);
    const cv::Mat g = constPlane(2, 4, 1.f);
    cv::Mat out(1, 1, CV_8UC1);
    // out is reallocated as float at the guide's size. The coefficients are repeated, not blended:
    // the left half gives 1 * 1 + 10 = 11 and the right half 2 * 1 + 20 = 22.
    f.gFc3_apply({g, g, g}, out);
    ASSERT_EQ(out.type(), CV_32FC1);
    ASSERT_EQ(out.size(), g.size());
    EXPECT_EQ(maxAbsDiff(out, (cv::Mat_<float>(2, 4) << 11, 11, 22, 22, 11, 11, 22, 22)), 0.0);

    const cv::Mat I = randomPlane(9, 12, 30), p = randomPlane(9, 12, 31);
    TGFilter one;
    one.setup({I}, p, 2, 1e-2f);
    cv::Mat loop(9, 12, CV_32FC1), cubic;
    one.proc({I}, loop);
    // The coefficients already have the guide's size, so resizing has nothing to interpolate and
    // both routes agree up to float rounding.
    one.gFc1_apply(I, cubic);
    EXPECT_LT(maxAbsDiff(loop, cubic), 1e-6);
}

TEST(TGFilterApply, OnePlaneSixteenBitOutputIsWritten)
{
    const cv::Mat I = randomPlane(10, 8, 32), p = randomPlane(10, 8, 33);
    TGFilter f;
    f.setup({I}, p, 1, 1e-2f);
    // The zero fill makes an unwritten output fail. One step of tolerance allows the two routes to
    // round at different points.
    cv::Mat ref(10, 8, CV_32FC1), out(10, 8, CV_16UC1, cv::Scalar(0));
    f.proc({I}, ref);
    f.proc({I}, out);
    cv::Mat want;
    ref.convertTo(want, CV_16U, 65535.0);
    EXPECT_LE(maxAbsDiff(out, want), 1.0);
}

TEST(TGFilterStrip, BlockSizeRule)
{
    // At 1500 by 1500 the block is 600. With the second argument one lower it comes back
    // unchanged, as does 599 beside a first argument of 5000.
    EXPECT_EQ(TGFilter::checkBlkSz(1500, 1500), 600);
    EXPECT_EQ(TGFilter::checkBlkSz(1500, 1499), 1499);
    EXPECT_EQ(TGFilter::checkBlkSz(5000, 599), 599);
}

TEST(TGFilterStrip, MatchesTheWholePlaneFilterInsideTheFrame)
{
    const int H = 70, W = 41, r = 2;
    const cv::Mat G = randomPlane(H, W, 40), P = randomPlane(H, W, 41);
    TGFilter f;
    f.setup({G}, P, r, 1e-2f);
    cv::Mat whole(H, W, CV_32FC1);
    f.proc({G}, whole);
    const cv::Mat keptA = f.m_meanA0.clone();

    cv::Mat one(H, W, CV_32FC1), strips(H, W, CV_32FC1);
    f.gFc1_stripproc(G, P, one, r, 1e-2f, H);
    // A block of 7 creates seams that a block of H does not have; agreement shows that each strip
    // reads enough rows around itself.
    f.gFc1_stripproc(G, P, strips, r, 1e-2f, 7);
    EXPECT_EQ(maxAbsDiff(f.m_meanA0, keptA), 0.0) << "the fitted model is left alone";
    EXPECT_LT(maxAbsDiff(one, strips), 1e-6);

    // Fit and averaging together reach 2r, so at 4r = 8 samples from the border its replication
    // has no influence. The area compared is 25 x 54.
    const cv::Rect inner(4 * r, 4 * r, W - 8 * r, H - 8 * r);
    EXPECT_LT(maxAbsDiff(strips(inner), whole(inner)), 1e-5);
    cv::Mat frame = strips.clone();
    P(inner).copyTo(frame(inner));
    EXPECT_EQ(maxAbsDiff(frame, P), 0.0) << "the frame of 4r samples is the input";
}

TEST(TGFilterStrip, TooSmallPlanesGiveTheInput)
{
    const cv::Mat G = randomPlane(8, 30, 42), P = randomPlane(8, 30, 43);
    TGFilter f;
    for (int r : {2, 3}) {  // 8 = 4r, and 8 < 4r
        cv::Mat out(8, 30, CV_32FC1, cv::Scalar(9));
        // A frame of 4r on each side covers all 8 rows, so no interior is left to filter. The fill
        // of 9 lies outside the planes' range and exposes unwritten samples.
        f.stripProc(G, P, out, r, 1e-2f);
        EXPECT_EQ(maxAbsDiff(out, P), 0.0) << "r " << r;
    }
    cv::Mat out(8, 30, CV_32FC1, cv::Scalar(9));
    // Radius 0 has no frame, yet a one-sample window gives a = 0 and b = p, which is the input
    // again.
    f.stripProc(G, P, out, 0, 1e-2f);
    EXPECT_EQ(maxAbsDiff(out, P), 0.0) << "r 0";
}

TEST(TGFilterRows, SelfFilterOfRowsMatchesTheWholePlaneFit)
{
    // Any output rows, read from a band that holds just their reach, give
    // what the whole-plane set-up and 16-bit apply give, bit for bit.
    // Wide enough that threads take columns of their own.
    cv::Mat in(300, 701, CV_16UC1);
    cv::RNG(11).fill(in, cv::RNG::UNIFORM, 0, 65536);
    for (int r : {1, 4, 9}) {
        const float eps = 2e-3f;
        cv::Mat guide, whole(in.size(), CV_16UC1);
        in.convertTo(guide, CV_32F, 1.0 / 65535.0);
        TGFilter f;
        // The plane is both guide and target. The fit uses its 0..1 float form, while the apply
        // below reads the 16-bit samples.
        f.setup({guide}, guide, r, eps);
        f.proc({in}, whole);
        for (const cv::Range rows : {cv::Range(0, 300), cv::Range(0, 5), cv::Range(130, 277), cv::Range(280, 300)}) {
            SCOPED_TRACE(testing::Message() << "r " << r << " rows " << rows.start << ".." << rows.end);
            // Two boxes of radius r reach 2r rows each way, clipped to the image. For r = 9 and
            // rows 130..277 the band is rows 112..295, end excluded.
            const int b = std::max(0, rows.start - 2 * r), e = std::min(in.rows, rows.end + 2 * r);
            cv::Mat out(rows.size(), in.cols, CV_16UC1);
            // The band's first row and the full height tell real image borders, which are
            // replicated, from mere cuts. A fresh object shows that no earlier set-up is needed.
            TGFilter().selfFilterRows16U(in.rowRange(b, e), b, in.rows, r, eps, rows.start, out);
            EXPECT_EQ(cv::norm(out, whole.rowRange(rows), cv::NORM_INF), 0.0);
            if (b > 0) {
                // Leaving out the top row makes the band shorter than the reach, which must throw.
                // With b = 0 the band starts at the image border, so this case is skipped.
                cv::Mat shortBand = in.rowRange(b + 1, e);
                EXPECT_THROW(TGFilter().selfFilterRows16U(shortBand, b + 1, in.rows, r, eps, rows.start, out),
                             const char*);
            }
        }
    }
}
