/*
 * Tests the edge-preserving filter both as a whole and through its stages, which are called
 * directly and share state in the object's members. A normal run is setup, which stores the two
 * scales and the guide planes, then proc, which prints three timing lines and fills the
 * destination planes. The tests that pass a manifold to build first prepare members such as
 * m_minDist by hand. Small helpers make repeatable two-level scenes, and same demands exact
 * equality; other checks use tolerances or just ask for finite values.
 */
#include "pixora/smoothing/AFilter.h"

#include "pixora/primitives/warpresize.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <sstream>
#include <vector>

namespace {

// Two flat regions split by a soft diagonal edge, plus a ripple.
cv::Mat scene(int rows, int cols, float phase)
{
    cv::Mat m(rows, cols, CV_32FC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<float>(y, x) = (x + y > cols ? 0.8f : 0.2f) +
                                0.05f * std::sin(0.4f * x + phase) * std::cos(0.3f * y);
    return m;
}

std::vector<cv::Mat> scenes(int rows, int cols, int n)
{
    std::vector<cv::Mat> v;
    // Plane i uses phase i, so the planes share the edge but differ in their ripple.
    for (int i = 0; i < n; ++i)
        v.push_back(scene(rows, cols, static_cast<float>(i)));
    return v;
}

// Size and type come first because cv::norm needs matching arrays. The range check rejects NaN and
// infinity, so two equally broken results do not pass as equal.
bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() &&
           cv::norm(a, b, cv::NORM_INF) == 0.0 && cv::checkRange(a);
}

// Runs proc with standard output captured.
std::string runProc(AFilter& f, const std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst)
{
    testing::internal::CaptureStdout();
    f.proc(src, dst);
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(AFilterSetup, ScalesOrderAndGuideSharing)
{
    AFilter f;
    const std::vector<cv::Mat> guide = scenes(8, 8, 2);
    // setup takes the value for m_sigmaR first and the one for m_sigmaS second; setSigma below
    // takes them the other way round.
    f.setup(0.5f, 25.0f, 0, 1, guide);
    EXPECT_EQ(f.m_sigmaS, 25.0f);
    EXPECT_EQ(f.m_sigmaR, 0.5f);
    EXPECT_EQ(f.m_pcaIterations, 1);
    ASSERT_EQ(f.m_guide.size(), 2u);
    // The guide is kept as headers onto the caller's pixels, not as a deep copy.
    EXPECT_EQ(f.m_guide[1].data, guide[1].data);
    f.setSigma(25.0f, 0.5f);
    EXPECT_EQ(f.m_sigmaS, 25.0f);
    EXPECT_EQ(f.m_sigmaR, 0.5f);
    f.setup(0.5f, 25.0f, 0, 1, std::vector<cv::Mat>{guide[0]});
    EXPECT_EQ(f.m_guide.size(), 1u);

    cv::Mat img = guide[0].clone();
    EXPECT_TRUE(f.setup(1.0f, 2.0f, 3, 4, img));
    // The single-image overload reports success yet leaves the stored scales alone, and proc on
    // one image must end with the same pixels as its input.
    EXPECT_EQ(f.m_sigmaS, 25.0f);
    cv::Mat out = img.clone();
    EXPECT_TRUE(f.proc(img, out));
    EXPECT_TRUE(same(out, img));
}

TEST(AFilterTree, HeightRule)
{
    struct Case {
        float s, r;
        int h;
    };
    // The heights fit max(2, ceil((floor(log2(s)) - 1) * (1 - r))). For s = 100 and r = 0.3 that
    // is 5 * 0.7 = 3.5, so 4; for r = 1.5 the product is negative and the minimum of 2 holds.
    const Case cases[] = {{25, 0.5f, 2}, {7.9f, 0, 2},   {8, 0, 2},     {16, 0, 3},
                          {32, 0.25f, 3}, {64, 0.2f, 4}, {100, 0.3f, 4}, {1000, 0.1f, 8},
                          {64, 1.5f, 2}};
    AFilter f;
    for (const Case& c : cases)
        EXPECT_EQ(f.compute2(c.s, c.r), c.h) << c.s << ", " << c.r;
}

TEST(AFilterSmoothing, RecursionValuesAndShapes)
{
    AFilter f;
    // a = exp(-sqrt(2) / sigma) = 0.5 for sigma = sqrt(2) / ln 2.
    const float sigma = static_cast<float>(std::sqrt(2.0) / std::log(2.0));
    ASSERT_EQ(static_cast<float>(std::exp(-1.4142135623730951 / sigma)), 0.5f);
    cv::Mat row = (cv::Mat_<float>(1, 3) << 1, 0, 0);
    cv::Mat r = row.clone();
    // With a = 0.5 the forward pass turns 1, 0, 0 into 1, 0.5, 0.25. The backward pass moves each
    // sample halfway to its right neighbour: 0.5 becomes 0.375, then 1 becomes 0.6875.
    f.hFilterHorizontal(r, sigma);
    EXPECT_EQ(r.at<float>(0, 0), 0.6875f);
    EXPECT_EQ(r.at<float>(0, 1), 0.375f);
    EXPECT_EQ(r.at<float>(0, 2), 0.25f);
    cv::Mat col = row.t();
    f.hFilterVertical(col, sigma);
    EXPECT_EQ(col.at<float>(0, 0), 0.6875f);
    EXPECT_EQ(col.at<float>(2, 0), 0.25f);
    cv::Mat untouched = row.t();
    f.hFilterHorizontal(untouched, sigma); // one column: nothing to do
    EXPECT_TRUE(same(untouched, row.t()));

    // sigma 0 copies; a constant stays constant; channels are independent.
    const cv::Mat s = scene(9, 11, 0.3f);
    cv::Mat out;
    f.hFilter(s, 0.0f, out);
    EXPECT_TRUE(same(out, s));
    EXPECT_NE(out.data, s.data);
    const cv::Mat flat(9, 11, CV_32FC1, cv::Scalar(0.37));
    f.hFilter(flat, 13.0f, out);
    EXPECT_TRUE(same(out, flat));
    cv::Mat two, a, b;
    cv::merge(std::vector<cv::Mat>{s, flat}, two);
    f.hFilter(two, 3.0f, out);
    f.hFilter(s, 3.0f, a);
    std::vector<cv::Mat> ch;
    cv::split(out, ch);
    EXPECT_TRUE(same(ch[0], a));
    EXPECT_TRUE(same(ch[1], flat));

    // Same list in and out: entries replaced, old planes left alone.
    std::vector<cv::Mat> list{s.clone()};
    // This header keeps the old pixels alive, so the checks can tell a replaced entry from one
    // overwritten in place.
    const cv::Mat old = list[0];
    f.hFilter(list, 3.0f, list);
    EXPECT_NE(list[0].data, old.data);
    EXPECT_TRUE(same(old, s));
    EXPECT_TRUE(same(list[0], a));
}

TEST(AFilterDirection, PowerIteration)
{
    AFilter f;
    std::vector<cv::Mat> diff{scene(10, 12, 0), scene(10, 12, 1) * 0.5};
    cv::Mat cluster(10, 12, CV_32FC1, cv::Scalar(1));
    cv::Mat v = (cv::Mat_<float>(1, 2) << 0.3f, -0.2f);
    const cv::Mat v0 = v.clone();
    // No iterations leave the start vector as it was; one is enough to bring it to unit length.
    f.compute3(diff, 0, v, cluster);
    EXPECT_TRUE(same(v, v0));
    f.compute3(diff, 1, v, cluster);
    const float a = v.at<float>(0, 0), b = v.at<float>(0, 1);
    EXPECT_NEAR(a * a + b * b, 1.0f, 1e-6f);
    f.compute3(diff, 20, v, cluster);
    // The dominant direction of (d, d/2)-like planes leans toward the first.
    EXPECT_GT(std::fabs(v.at<float>(0, 0)), std::fabs(v.at<float>(0, 1)));
}

TEST(AFilterDescriptors, ShiftedCentredWeightedPlanes)
{
    AFilter f;
    std::vector<cv::Mat> planes{scene(6, 7, 0), scene(6, 7, 2)}, out;
    // Radius 1 gives 3 x 3 = 9 shifts for each of the two planes, 18 in all, stored plane by
    // plane; the final 0 asks for no reduction.
    f.compute1(planes, 1, out, 0);
    ASSERT_EQ(out.size(), 18u);
    // Shift (0, 0) is the middle of each plane's nine entries, weight 1.
    const cv::Mat centred = planes[1] - cv::mean(planes[1])[0];
    EXPECT_LT(cv::norm(out[9 + 4], centred, cv::NORM_INF), 1e-6);
    // Shift (u, v) = (-1, -1) reads the cyclic neighbour (y + 1, x + 1), weight exp(-2).
    const float w = std::exp(-2.0f);
    const cv::Mat c0 = planes[0] - cv::mean(planes[0])[0];
    EXPECT_NEAR(out[0].at<float>(2, 3), w * c0.at<float>(3, 4), 1e-6);
    // The last row and column wrap round: (5 + 1, 6 + 1) in a 6x7 plane is (0, 0).
    EXPECT_NEAR(out[0].at<float>(5, 6), w * c0.at<float>(0, 0), 1e-6);

    std::vector<cv::Mat> reduced{cv::Mat()};
    f.compute1(planes, 1, reduced, 2);
    ASSERT_EQ(reduced.size(), 3u); // appended, not cleared
    EXPECT_EQ(reduced[1].size(), planes[0].size());
    EXPECT_THROW(f.compute1(planes, -1, out, 0), const char*);
}

TEST(AFilterBuild, ResamplingIsTheExactFactorPrimitive)
{
    AFilter f;
    const cv::Mat s = scene(21, 30, 0);
    cv::Mat a, b;
    f.resampling(s, a, 0.25, 0.25);
    prim::resizeWarpLinear(s, b, 0.25, 0.25);
    EXPECT_EQ(a.size(), cv::Size(8, 6));
    EXPECT_TRUE(same(a, b));
}

TEST(AFilterBuild, FullSizeManifoldIsReducedPlaneByPlane)
{
    AFilter f;
    const cv::Size sz(40, 36);
    const std::vector<cv::Mat> src = scenes(sz.height, sz.width, 2);
    const std::vector<cv::Mat> guide = scenes(sz.height, sz.width, 3);
    std::vector<cv::Mat> manifold;
    f.hFilter(guide, 25.0f, manifold);
    // This copies headers, not pixels, so build has to put the reduced planes in new buffers for
    // the reference below to hold.
    const std::vector<cv::Mat> before = manifold;
    // Each entry gets its own zeroed plane in the loop; assigning one zeroed Mat three times would
    // leave them sharing pixels.
    f.m_sums.assign(3, cv::Mat());
    for (cv::Mat& p : f.m_sums)
        p = cv::Mat::zeros(sz, CV_32FC1);
    // Starting at FLT_MAX lets the first distance win at each pixel, and the norm below 1 later
    // proves that none was skipped.
    f.m_minDist = cv::Mat(sz, CV_32FC1, cv::Scalar(FLT_MAX));
    cv::Mat cluster(sz, CV_32FC1, cv::Scalar(1));
    f.build(src, guide, manifold, cluster, 25.0f, 0.5f, 1, 1, 1); // a leaf: df = 4
    ASSERT_EQ(manifold.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(manifold[i].size(), cv::Size(10, 9));
        cv::Mat ref;
        // 40 and 36 divide by 4, so cv::resize arrives at the same size and sample positions.
        cv::resize(before[i], ref, cv::Size(), 0.25, 0.25, cv::INTER_LINEAR);
        EXPECT_LT(cv::norm(manifold[i], ref, cv::NORM_INF), 1e-5) << i;
    }
    EXPECT_GT(cv::countNonZero(f.m_sums[2]), 0);
    EXPECT_LT(cv::norm(f.m_minDist, cv::NORM_INF), 1.0);
}

TEST(AFilterProc, ConstantImageComesBackUnchanged)
{
    for (int iterations : {1, 0}) {
        AFilter f;
        const cv::Mat flat(30, 41, CV_32FC1, cv::Scalar(0.37));
        const std::vector<cv::Mat> guide{flat, flat.clone()};
        f.setup(0.5f, 25.0f, 0, iterations, guide);
        std::vector<cv::Mat> dst;
        runProc(f, {flat}, dst);
        ASSERT_EQ(dst.size(), 1u);
        // One iteration must return the plane exactly; with none a small rounding error is
        // allowed.
        if (iterations == 1)
            EXPECT_TRUE(same(dst[0], flat));
        else
            EXPECT_LT(cv::norm(dst[0], flat, cv::NORM_INF), 1e-6);
    }
}

TEST(AFilterProc, SmoothsWithinRegionsRepeatablyAndTimesItself)
{
    AFilter f;
    const std::vector<cv::Mat> src = scenes(48, 64, 3);
    f.setup(0.5f, 16.0f, 0, 1, src); // self-guided, height 2
    std::vector<cv::Mat> a, b;
    const std::string out = runProc(f, src, a);
    std::istringstream lines(out);
    std::string l1, l2, l3, rest;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    EXPECT_EQ(l1.rfind("a time:", 0), 0u) << out;
    EXPECT_EQ(l2.rfind("b time:", 0), 0u) << out;
    EXPECT_EQ(l3.rfind("c time:", 0), 0u) << out;
    EXPECT_FALSE(std::getline(lines, rest));

    // A second run must match bit for bit, so sums and distances from the first may not leak into
    // it.
    runProc(f, src, b);
    ASSERT_EQ(a.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(same(a[i], b[i])) << i;
        // The ripple is flattened, the two regions stay apart.
        cv::Scalar m, sd, m0, sd0;
        // In this corner x + y is at most 22, below the 64 columns, so it lies in the 0.2 region;
        // row 47, column 63 lies in the 0.8 one.
        const cv::Mat region = a[i](cv::Rect(0, 0, 12, 12));
        cv::meanStdDev(region, m, sd);
        cv::meanStdDev(src[i](cv::Rect(0, 0, 12, 12)), m0, sd0);
        EXPECT_LT(sd[0], sd0[0]);
        EXPECT_NEAR(m[0], 0.2, 0.05);
        EXPECT_GT(a[i].at<float>(47, 63), 0.7f);
    }

    // Again on the same object with a new guide (as the recombination does).
    f.setup(0.5f, 16.0f, 0, 1, scenes(48, 64, 1));
    runProc(f, src, b);
    EXPECT_TRUE(cv::checkRange(b[0]));
}

TEST(AFilterProc, FlatGuideAndZeroRangeStayFinite)
{
    AFilter f;
    const std::vector<cv::Mat> src = scenes(33, 40, 1);
    const cv::Mat flat(33, 40, CV_32FC1, cv::Scalar(0.5));
    f.setup(0.5f, 20.0f, 0, 1, std::vector<cv::Mat>{flat});
    std::vector<cv::Mat> dst;
    runProc(f, src, dst);
    EXPECT_TRUE(cv::checkRange(dst[0]));
    // A flat guide gives one manifold everywhere: a plain smoothing.
    cv::Scalar m, sd, m0, sd0;
    cv::meanStdDev(dst[0], m, sd);
    cv::meanStdDev(src[0], m0, sd0);
    EXPECT_LT(sd[0], sd0[0]);

    f.setup(0.0f, 20.0f, 0, 1, src);
    runProc(f, src, dst);
    EXPECT_TRUE(cv::checkRange(dst[0]));
    // No range at all: nothing is mixed, every pixel keeps its value.
    EXPECT_LT(cv::norm(dst[0], src[0], cv::NORM_INF), 1e-5);
}

TEST(AFilterProc, TinyImages)
{
    // A quarter of these sizes is below one pixel in at least one direction, so a reduced plane
    // must still keep one.
    for (cv::Size sz : {cv::Size(1, 1), cv::Size(3, 2), cv::Size(1, 9)}) {
        AFilter f;
        const std::vector<cv::Mat> src = scenes(sz.height, sz.width, 2);
        f.setup(0.5f, 25.0f, 0, 1, src);
        std::vector<cv::Mat> dst;
        runProc(f, src, dst);
        ASSERT_EQ(dst.size(), 2u);
        EXPECT_EQ(dst[1].size(), sz);
        EXPECT_TRUE(cv::checkRange(dst[1])) << sz;
    }
}

TEST(AFilterProc, FarPixelsReturnTowardTheirSource)
{
    // A single bright speck in the guide lies far from every manifold.
    AFilter f;
    cv::Mat g(40, 40, CV_32FC1, cv::Scalar(0.1));
    // At 100 against 0.1, the speck is about 2000 times the range scale of 0.05 from its
    // surroundings, so its neighbours should have practically no say in its result.
    g.at<float>(20, 20) = 100.0f;
    const cv::Mat src = scene(40, 40, 0);
    f.setup(0.05f, 16.0f, 0, 1, std::vector<cv::Mat>{g});
    std::vector<cv::Mat> dst;
    runProc(f, {src}, dst);
    EXPECT_NEAR(dst[0].at<float>(20, 20), src.at<float>(20, 20), 1e-3);
}

TEST(AFilterBuild, SelfContainedForm)
{
    AFilter f;
    std::vector<cv::Mat> src = scenes(32, 36, 1), guide, out;
    f.build(src, 25.0f, 0.5f, 0, guide, 0, out);
    ASSERT_EQ(guide.size(), 1u);
    EXPECT_TRUE(same(guide[0], src[0]));
    // The guide returned by this form has the source's values in its own buffer.
    EXPECT_NE(guide[0].data, src[0].data);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(cv::checkRange(out[0]));

    // More than three planes fit as well.
    std::vector<cv::Mat> five = scenes(32, 36, 5), g5, out5;
    f.build(five, 25.0f, 0.5f, 2, g5, 1, out5);
    ASSERT_EQ(out5.size(), 5u);
    for (const cv::Mat& p : out5)
        EXPECT_TRUE(cv::checkRange(p));
}

TEST(AFilterBuild, SingleImageProjectionStage)
{
    AFilter f;
    const cv::Size sz(24, 20);
    cv::Mat src, guide;
    cv::merge(scenes(sz.height, sz.width, 2), src);
    cv::merge(scenes(sz.height, sz.width, 2), guide);
    cv::Mat manifold = guide.clone(), cluster;
    f.m_minDist = cv::Mat(sz, CV_32FC1, cv::Scalar(FLT_MAX));
    f.build(src, guide, manifold, cluster, 25.0f, 0.5f, 1, 2, 1);
    // Two source channels plus a weight plane make three; the last entry shares its pixels with
    // m_weight.
    ASSERT_EQ(f.m_splat.size(), 3u);
    EXPECT_EQ(f.m_splat[2].size(), sz);
    EXPECT_EQ(f.m_splat[2].data, f.m_weight.data);
    EXPECT_EQ(manifold.size(), cv::Size(6, 5));
    // A manifold equal to the guide is at distance 0 everywhere, which replaces the initial
    // FLT_MAX.
    EXPECT_EQ(cv::countNonZero(f.m_minDist), 0); // the manifold was the guide
}
