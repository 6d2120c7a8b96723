// Multi-plane base and fine-structure recombination.
#include "pixora/effects/TMR.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Planes = std::vector<cv::Mat>;

// The upper bound is exclusive: a call with hi = 65535 yields at most 65534.
cv::Mat noise(int rows, int cols, int lo, int hi, int seed)
{
    cv::Mat m(rows, cols, CV_16UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

Planes constant(int rows, int cols, int n, int v)
{
    Planes p;
    for (int i = 0; i < n; ++i)
        p.push_back(cv::Mat(rows, cols, CV_16UC1, cv::Scalar(v)));
    return p;
}

// Returns the text of a thrown C string, or an empty string if nothing was thrown. Exceptions of
// other types are not caught here and fail the test that called it.
std::string thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* e) {
        return e;
    }
    return "";
}

using Op = std::function<bool(TMR&, const Planes&, const Planes&, Planes&)>;

// The name is more than a label: tests compare it to single out proc1 and proc4, so renaming an
// entry changes what is checked.
struct Named {
    const char* name;
    Op op;
};

// Lambdas bring the five operations to one signature. proc4 takes three input lists, so its second
// list is passed again as the third.
const Named kTiled[] = {
    {"proc1", [](TMR& t, const Planes& a, const Planes& b, Planes& o) { return t.proc1(a, b, o); }},
    {"proc3", [](TMR& t, const Planes& a, const Planes& b, Planes& o) { return t.proc3(a, b, o); }},
    {"proc4", [](TMR& t, const Planes& a, const Planes& b, Planes& o) { return t.proc4(a, b, b, o); }},
    {"proc5", [](TMR& t, const Planes& a, const Planes& b, Planes& o) { return t.proc5(a, b, o); }},
    {"proc6", [](TMR& t, const Planes& a, const Planes& b, Planes& o) { return t.proc6(a, b, o); }},
};

} // namespace

TEST(TMRPlanes, ProcTwoWithMidFineStructureGivesTheSmoothedFirstList)
{
    TMR t;
    t.setup(20.0f, 0.2f);
    const Planes first = {noise(60, 70, 10000, 50000, 1), noise(60, 70, 20000, 30000, 2)};
    // 32768 stands for zero fine structure, so only the smoothed first list is left in the output.
    const Planes mid = constant(60, 70, 2, 32768);
    Planes out(2);
    EXPECT_TRUE(t.proc2(first, mid, out));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(out[i].type(), CV_16UC1);
        EXPECT_EQ(cv::norm(out[i], t.m_smoothed[i], cv::NORM_INF), 0.0) << i;
        // Without this check the comparison above would also hold if smoothing did nothing at all.
        EXPECT_GT(cv::norm(out[i], first[i], cv::NORM_INF), 0.0) << "smoothed";
    }
}

TEST(TMRPlanes, ProcFourWithMidThirdListIsTheJointSmoothingInOneBlock)
{
    TMR t;
    t.setup(15.0f, 0.3f);
    const Planes first = {noise(48, 80, 0, 65535, 3), noise(48, 80, 30000, 35000, 4)};
    const Planes second = {noise(48, 80, 0, 65535, 5), noise(48, 80, 0, 65535, 6)};
    Planes out(2);
    EXPECT_TRUE(t.proc4(first, second, constant(48, 80, 2, 32768), out));

    // The whole image in one go, as the single tile sees it: padded to whole
    // multiples of 16 with replicated edges.
    DTFilter dt;
    // The radius and range match those given to TMR. The comparison below has zero tolerance, so
    // the remaining two arguments must also agree with what proc4 uses.
    dt.setup(15.0f, 0.3f, 3, DTFilter::METRIC(1));
    Planes fa(2), fb(2), split;
    cv::Mat a, b;
    for (int i = 0; i < 2; ++i) {
        // Both sizes are already multiples of 16, yet a full 16 is still added: 48 x 80 becomes 64
        // x 96.
        cv::copyMakeBorder(first[i], fa[i], 0, 16, 0, 16, cv::BORDER_REPLICATE);
        cv::copyMakeBorder(second[i], fb[i], 0, 16, 0, 16, cv::BORDER_REPLICATE);
        // Dividing by a power of two is exact for 16-bit values in float, so the scaling itself
        // adds no rounding error.
        fa[i].convertTo(fa[i], CV_32F, 1.0 / 65536);
        fb[i].convertTo(fb[i], CV_32F, 1.0 / 65536);
    }
    // Merging makes the planes channels of one image, so they are filtered together and not one by
    // one.
    cv::merge(fa, a);
    cv::merge(fb, b);
    dt.proc(a, b, a, 0);
    cv::split(a, split);
    for (int i = 0; i < 2; ++i) {
        cv::Mat expect;
        // Crops the padding away before scaling back to 16 bits.
        split[i](cv::Rect(0, 0, 80, 48)).convertTo(expect, CV_16U, 65536.0);
        EXPECT_EQ(cv::norm(out[i], expect, cv::NORM_INF), 0.0) << i;
    }
}

TEST(TMRPlanes, TiledResultsSaturateAndSetTheThreadPolicy)
{
    // A bright first list with strong positive detail in the second, and a
    // black one with negative detail: results clip at 65535 and 0. Wider than
    // one tile.
    const int rows = 24, cols = 1100;
    // Spots rise 55535 above their surroundings, while the 65000 base has only 535 levels of
    // headroom, so even a small part of that detail clips.
    cv::Mat spots(rows, cols, CV_16UC1, cv::Scalar(10000));
    for (int x = 5; x < cols; x += 40)
        spots(cv::Rect(x, 8, 3, 3)).setTo(65535);
    cv::Mat holes(rows, cols, CV_16UC1, cv::Scalar(60000));
    for (int x = 5; x < cols; x += 40)
        holes(cv::Rect(x, 8, 3, 3)).setTo(0);
    const int cores = std::min(omp_get_num_procs(), 4);
    for (const Named& n : kTiled) {
        TMR t;
        t.setup(10.0f, 0.8f);
        Planes out(1);
        // Starting from one thread shows that a higher limit afterwards was set by the operation.
        // The expected limit is the processor count, capped at 4; proc1 is not held to it.
        omp_set_num_threads(1);
        EXPECT_TRUE(n.op(t, {cv::Mat(rows, cols, CV_16UC1, cv::Scalar(65000))}, {spots}, out));
        if (std::string(n.name) != "proc1") {
            EXPECT_EQ(omp_get_max_threads(), cores) << n.name;
        }
        ASSERT_EQ(out[0].size(), cv::Size(cols, rows)) << n.name;
        double lo, hi;
        cv::minMaxLoc(out[0], &lo, &hi);
        EXPECT_EQ(hi, 65535.0) << n.name;
        Planes dark(1);
        n.op(t, {cv::Mat(rows, cols, CV_16UC1, cv::Scalar(0))}, {holes}, dark);
        cv::minMaxLoc(dark[0], &lo, &hi);
        EXPECT_EQ(lo, 0.0) << n.name;
    }
}

TEST(TMRPlanes, ConstantListsComeBackInEveryTiledOperation)
{
    // One colour everywhere: no detail, base equals input, also for the
    // three-times weighted colour planes of proc6.
    const Planes first = {cv::Mat(30, 40, CV_16UC1, cv::Scalar(20000)), cv::Mat(30, 40, CV_16UC1, cv::Scalar(40000)),
                          cv::Mat(30, 40, CV_16UC1, cv::Scalar(30000))};
    for (const Named& n : kTiled) {
        TMR t;
        t.setup(10.0f, 0.1f);
        Planes out(3), mid = constant(30, 40, 3, 32768);
        // proc4 gets 32768 as second and third list, so its third list adds nothing. The others
        // take the input itself, which is flat and so has no detail either.
        const bool withThird = std::string(n.name) == "proc4";
        n.op(t, first, withThird ? mid : first, out);
        for (int i = 0; i < 3; ++i) {
            cv::Mat expect = first[i];
            // Two levels out of 65535 are allowed for rounding on the way through the filter.
            EXPECT_LE(cv::norm(out[i], expect, cv::NORM_INF), 2.0) << n.name << " " << i;
        }
    }
}

TEST(TMRPlanes, FloatProcFillsOnlyTheFirstThreeResults)
{
    Planes first, second;
    // Plane i is flat at 0.25 * i, so an output plane shows which input it came from. The second
    // list is flat too and adds no detail.
    for (int i = 0; i < 4; ++i) {
        first.push_back(cv::Mat(20, 30, CV_32FC1, cv::Scalar(0.25 * i)));
        second.push_back(cv::Mat(20, 30, CV_32FC1, cv::Scalar(0.1 * i)));
    }
    TMR t;
    Planes out(4);
    EXPECT_TRUE(t.proc(first, second, out));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(out[i].type(), CV_32FC1);
        EXPECT_NEAR(out[i].at<float>(10, 10), 0.25 * i, 1e-4) << i;
    }
    // The output list has room for four, but the fourth entry must stay as it was.
    EXPECT_TRUE(out[3].empty());
}

TEST(TMRPlanes, BadListsAndMissingSetupThrowBeforeWriting)
{
    const Planes two = constant(8, 8, 2, 1000), one = constant(8, 8, 1, 1000);
    Planes sizes = constant(8, 8, 2, 1000);
    // One row more than its partner, 9 against 8, makes the list inconsistent within itself.
    sizes[1] = cv::Mat(9, 8, CV_16UC1, cv::Scalar(0));
    for (const Named& n : kTiled) {
        TMR bare;
        Planes out(2);
        EXPECT_NE(thrown([&] { n.op(bare, two, two, out); }), "") << n.name << " without setup";
        EXPECT_TRUE(out[0].empty());
        TMR t;
        t.setup(10.0f, 0.1f);
        Planes shortOut(1);
        EXPECT_NE(thrown([&] { n.op(t, two, two, shortOut); }), "") << n.name;
        EXPECT_NE(thrown([&] { n.op(t, two, one, out); }), "") << n.name;
        EXPECT_NE(thrown([&] { n.op(t, sizes, two, out); }), "") << n.name;
        EXPECT_NE(thrown([&] { n.op(t, Planes(), two, out); }), "") << n.name;
        // Checked after all four bad calls on the same list, so none of them may have allocated an
        // output before throwing.
        EXPECT_TRUE(out[0].empty()) << n.name;
    }
    TMR t;
    t.setup(10.0f, 0.1f);
    Planes out(2);
    // Needs its own check because the table entry for proc4 cannot pass a third list that differs
    // from the second.
    EXPECT_NE(thrown([&] { t.proc4(two, two, one, out); }), "");
    EXPECT_NE(thrown([&] { t.proc2(two, one, out); }), "");
    const Planes f2 = {cv::Mat(4, 4, CV_32FC1), cv::Mat(4, 4, CV_32FC1)};
    Planes out3(3);
    // Two input planes face a result list of three.
    EXPECT_NE(thrown([&] { t.proc(f2, f2, out3); }), "");
}
