/*
 * Checks an edge-keeping grid filter and a separate guide-driven pixel replacement, mostly by
 * comparing their results with slow, plain versions written here. The grid reference takes its
 * dimensions and its line filter from BilateralFilter itself, so two further tests pin setup and
 * iir to literal numbers. Filtering runs in place: proc sizes the grid, fills and blurs it, and
 * then overwrites the plane it was given. Other tests cover refused input, stopping through the
 * progress callback, and the reuse and guard words of the grid buffers.
 */
#include "pixora/smoothing/BilateralFilter.h"

#include "pixora/image/TProgress.h"

#include "common/thrown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The fixed seed gives the same pixels on each run. The upper bound is exclusive for integer
// types, so 256 and 65536 cover the full 8-bit and 16-bit ranges. Draws outside the type's range
// are clipped after they are drawn.
cv::Mat noisy(int rows, int cols, int type, double lo, double hi, uint64_t seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

// The whole filter written out plainly from its definition, serial and line by line.
cv::Mat reference(const cv::Mat& plane, const cv::Mat& guide, int s, int r)
{
    BilateralFilter sizes;
    EXPECT_TRUE(sizes.setup(guide, plane.cols, plane.rows, s, r, plane.depth() == CV_16U));
    const int W = sizes.m_gridW, H = sizes.m_gridH, D = sizes.m_gridD;
    // setup may raise the requested range sampling to limit the number of bins, so everything
    // below must use the value it settled on. The raw argument could index past D.
    r = sizes.m_rangeSampling;
    const double mn = sizes.m_minGuide;
    // The tiny starting weight keeps cells that no pixel reaches from dividing 0 by 0. Their value
    // is 0 and the quotient stays 0.
    std::vector<float> wg(static_cast<size_t>(W * H * D), 1e-20f), vg(wg.size(), 0.0f);
    // z varies fastest, then x, then y, so neighbours lie 1, D and D * W floats apart. The three
    // blur passes below use these strides.
    auto at = [&](int x, int y, int z) { return static_cast<size_t>(z + D * (x + W * y)); };
    cv::Mat g32;
    guide.convertTo(g32, CV_32F);
    cv::Mat p32;
    plane.convertTo(p32, CV_32F);
    for (int y = 0; y < plane.rows; ++y)
        for (int x = 0; x < plane.cols; ++x) {
            // The smallest guide value lands in bin 2, which leaves two bins below it for the
            // blur. With mn 0 and r 655, a guide of 65535 gives 100.05 + 2 and goes to bin 102.
            const int z = cvRound(g32.at<float>(y, x) * static_cast<float>(1.0 / r) +
                                  static_cast<float>(2 - mn / r));
            vg[at(2 + x / s, 2 + y / s, z)] += p32.at<float>(y, x);
            wg[at(2 + x / s, 2 + y / s, z)] += 1.0f;
        }
    // Weights and values get the same blur along z, x and y, so their quotient is a weighted mean
    // of nearby pixels with similar guide values.
    for (std::vector<float>* grid : {&wg, &vg}) {
        float* d = grid->data();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                sizes.iir(d + at(x, y, 0), D, 1, 0.85f, 2);
        for (int y = 0; y < H; ++y)
            for (int z = 0; z < D; ++z)
                sizes.iir(d + at(0, y, z), W, D, 0.85f, 2);
        for (int x = 0; x < W; ++x)
            for (int z = 0; z < D; ++z)
                sizes.iir(d + at(x, 0, z), H, D * W, 0.85f, 2);
    }
    // The division has to come after the blur of both grids; dividing first would give a cell
    // holding one pixel as much say as a full one.
    for (size_t i = 0; i < vg.size(); ++i)
        vg[i] /= wg[i];
    cv::Mat out(plane.size(), plane.type());
    for (int y = 0; y < plane.rows; ++y)
        for (int x = 0; x < plane.cols; ++x) {
            // Reading uses an offset of 1.5 where filling used 2, so positions sit half a bin
            // lower here.
            const float zf = g32.at<float>(y, x) * static_cast<float>(1.0 / r) + static_cast<float>(1.5 - mn / r);
            const int zi = cvRound(zf);
            // cvRound picks the nearest bin, not the one below, so wz runs from -0.5 to 0.5 and a
            // negative weight extrapolates from bins zi and zi + 1.
            const float wz = zf - zi;
            // The 1.5 puts the centre of a cell at its middle pixel. With s 8, x 4 gives exactly
            // 2.0 and reads cell 2 alone, the cell that pixels 0 to 7 were added to, while x 0
            // gives 1.5 and mixes cells 1 and 2 equally.
            const float fx = static_cast<float>(x) / s + 1.5f, fy = static_cast<float>(y) / s + 1.5f;
            const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
            const float wx = fx - ix, wy = fy - iy;
            auto c = [&](int dx, int dy) {
                const float a = vg[at(ix + dx, iy + dy, zi)];
                return a + (vg[at(ix + dx, iy + dy, zi + 1)] - a) * wz;
            };
            const float lo = c(0, 0) + (c(1, 0) - c(0, 0)) * wx;
            const float hi = c(0, 1) + (c(1, 1) - c(0, 1)) * wx;
            const float v = lo + (hi - lo) * wy;
            if (plane.depth() == CV_16U)
                out.at<ushort>(y, x) = cv::saturate_cast<ushort>(v);
            else
                out.at<uchar>(y, x) = cv::saturate_cast<uchar>(v);
        }
    return out;
}

struct Reports {
    std::vector<int> values;
    // Counts reports, not progress values: 1 stops at the first call. The default of -1 can't
    // equal a size, so the run goes to its end.
    int stopAt = -1;
};

// Progress callback whose false return asks for a stop. The value is stored before the test, so
// the report that stops the run is also in the list.
bool record(int v, void* user)
{
    Reports* r = static_cast<Reports*>(user);
    r->values.push_back(v);
    return static_cast<int>(r->values.size()) != r->stopAt;
}

} // namespace

TEST(BilateralGrid, SizesFollowSamplingAndRangeIsRaisedByTheCeiling)
{
    cv::Mat guide(600, 1000, CV_16UC1, cv::Scalar(0));
    guide.at<ushort>(5, 7) = 65535;
    BilateralFilter f;
    ASSERT_TRUE(f.setup(guide, 1000, 600, 34, 655, true));
    // Column 999 falls in cell 2 + 999 / 34 = 31, and a width of 34 leaves two spare cells on
    // either side. Row 599 falls in cell 19 of 22 in the same way.
    EXPECT_EQ(f.m_gridW, 34);
    EXPECT_EQ(f.m_gridH, 22);
    EXPECT_EQ(f.m_gridD, 105);
    EXPECT_EQ(f.m_rangeSampling, 655);
    EXPECT_EQ(f.m_pending, 1);

    ASSERT_TRUE(f.setup(guide, 1000, 600, 34, 100, true));
    // A sampling of 100 would need over 650 bins for this range. The raised value equals 65535 /
    // 248 = 264.3 rounded up.
    EXPECT_EQ(f.m_rangeSampling, 265);
    EXPECT_EQ(f.m_gridD, 252);

    // 0..30000 with r 100: truncation would give 120 and indices past bin 251.
    guide.at<ushort>(5, 7) = 30000;
    ASSERT_TRUE(f.setup(guide, 1000, 600, 34, 100, true));
    EXPECT_EQ(f.m_rangeSampling, 121);
    // 30000 / 121 is 247.9, and adding 3 rounds to 251, the last bin of 252. With 120 the same sum
    // would be 253.
    EXPECT_LE(std::lround(30000.0 / 121 + 2 + 1), 251);

    // A flat guide: four bins.
    cv::Mat flat(10, 10, CV_8UC1, cv::Scalar(77));
    ASSERT_TRUE(f.setup(flat, 10, 10, 4, 10, false));
    // The single guide value goes to bin 2 and reading also touches bin 3, so four bins are just
    // enough.
    EXPECT_EQ(f.m_gridD, 4);
    EXPECT_EQ(f.m_minGuide, 77);
    EXPECT_FALSE(f.setup(flat, 10, 10, 1, 10, false));
}

TEST(BilateralGrid, IirUsesThePinnedConstants)
{
    // The constants belong to sigma 0.85 in two steps. With lambda = 0.85 * 0.85 / 4 = 0.180625, b
    // is 1 / (1 - nu) and p is (nu / lambda) squared, about 0.748 * 0.748.
    const float nu = 0.1351129f, b = 1.1562202f, p = 0.5595486f;
    float line[7] = {1, 0, 0, 3, 0, 0, 2};
    float want[7];
    std::memcpy(want, line, sizeof(line));
    for (int k = 0; k < 2; ++k) {
        // A step scales the first sample and runs forwards, then scales the last and runs
        // backwards. Both runs feed on values they have just updated, so neither their order nor
        // their direction can be changed.
        want[0] *= b;
        for (int i = 1; i < 7; ++i)
            want[i] += nu * want[i - 1];
        want[6] *= b;
        for (int i = 6; i >= 1; --i)
            want[i - 1] += nu * want[i];
    }
    BilateralFilter f;
    f.iir(line, 7, 1, 0.85f, 2);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(line[i], want[i] * p, 2e-6f) << i;

    // One sample: twice the boundary scale per step, then the post scale.
    float one = 2.0f;
    f.iir(&one, 1, 1, 0.85f, 2);
    // The lone sample is both first and last, so b applies four times in two steps. b to the
    // fourth power times p is about 1, which leaves the 2 almost unchanged.
    EXPECT_NEAR(one, 2.0f * b * b * b * b * p, 1e-6f);
    // A strided line leaves the samples between its own alone.
    float strided[6] = {1, 9, 0, 9, 0, 9};
    f.iir(strided, 3, 2, 0.85f, 2);
    EXPECT_EQ(strided[1], 9.0f);
    // The tolerance is wide because this line, 1 0 0, is shorter than the one behind want and has
    // no 3 further along.
    EXPECT_NEAR(strided[0], want[0] * p, 0.3f);
}

TEST(BilateralGrid, MatchesThePlainDefinition)
{
    // A guideType of -1 passes an empty guide, which makes the plane guide itself.
    struct Case { int type; int guideType; int rows, cols, s, r; double hi; };
    const Case cases[] = {
        {CV_16UC1, -1, 37, 53, 8, 2000, 65536},
        {CV_16UC1, CV_16UC1, 40, 31, 5, 100, 65536},  // raised range sampling
        {CV_8UC1, -1, 29, 41, 3, 7, 256},
        {CV_8UC1, CV_32FC1, 20, 20, 4, 1, 50},
    };
    for (const Case& c : cases) {
        cv::Mat plane = noisy(c.rows, c.cols, c.type, 0, c.hi, 3);
        cv::Mat guide = c.guideType < 0 ? cv::Mat() : noisy(c.rows, c.cols, c.guideType, 3, c.hi, 4);
        // The reference must be computed before proc, which overwrites the plane.
        const cv::Mat want = reference(plane, guide.empty() ? plane : guide, c.s, c.r);
        BilateralFilter f;
        ASSERT_TRUE(f.proc(guide, plane, c.s, c.r, nullptr));
        EXPECT_EQ(f.m_pending, 0);
        // No tolerance is given, so the filter has to match the reference to the last integer
        // after rounding.
        EXPECT_EQ(cv::norm(plane, want, cv::NORM_INF), 0.0) << c.rows << "x" << c.cols;
    }
}

TEST(BilateralGrid, SmoothsNoiseButKeepsAStep)
{
    // Negative draws are clipped to 0, so the noise averages about 200 and the right half about
    // 50200, inside the 300 allowed below. The step of 40000 spans 20 range bins.
    cv::Mat plane = noisy(64, 96, CV_16UC1, -800, 800, 8);
    plane(cv::Rect(0, 0, 48, 64)) += 10000;
    plane(cv::Rect(48, 0, 48, 64)) += 50000;
    const cv::Mat orig = plane.clone();
    BilateralFilter f;
    ASSERT_TRUE(f.proc(cv::Mat(), plane, 8, 2000, nullptr));
    cv::Scalar meanL, sdL, meanR, sdR, sd0L;
    cv::meanStdDev(plane(cv::Rect(8, 8, 30, 48)), meanL, sdL);
    cv::meanStdDev(plane(cv::Rect(58, 8, 30, 48)), meanR, sdR);
    cv::meanStdDev(orig(cv::Rect(8, 8, 30, 48)), meanL, sd0L);
    EXPECT_NEAR(meanR[0], 50000, 300);
    EXPECT_LT(sdL[0], sd0L[0] / 4);
    // Columns 47 and 48 are the two sides of the step. A blur that ignored the range would pull
    // both towards 30000.
    EXPECT_LT(plane.at<ushort>(30, 47), 12000);
    EXPECT_GT(plane.at<ushort>(30, 48), 48000);

    // Passing the plane as its own guide is the same as passing none.
    cv::Mat a = orig.clone(), b = orig.clone();
    BilateralFilter g;
    ASSERT_TRUE(g.proc(cv::Mat(), a, 8, 2000, nullptr));
    ASSERT_TRUE(g.proc(b, b, 8, 2000, nullptr));
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);

    // A constant plane comes back unchanged, in both depths.
    for (int type : {CV_8UC1, CV_16UC1}) {
        cv::Mat flat(23, 17, type, cv::Scalar(200));
        ASSERT_TRUE(g.proc(cv::Mat(), flat, 4, 10, nullptr));
        EXPECT_EQ(cv::countNonZero(flat != 200), 0);
        EXPECT_EQ(g.m_gridD, 4);
    }
}

TEST(BilateralGrid, RefusesBadInputWithoutTouchingThePlane)
{
    const cv::Mat orig = noisy(12, 10, CV_16UC1, 0, 65536, 2);
    // The last case has both s and r out of range and expects the text about r, so r must be
    // checked before s turns the call into a plain false return.
    struct Case { cv::Mat edge, plane; int s, r; std::string text; };
    const Case cases[] = {
        {cv::Mat(12, 11, CV_16UC1), orig.clone(), 4, 10, "ERROR - bool BilateralFilter::proc - inOut.size !=  edge.size"},
        {cv::Mat(), cv::Mat(12, 10, CV_32FC1, cv::Scalar(1)), 4, 10, "ERROR - bool BilateralFilter::proc - inOut type"},
        {cv::Mat(), cv::Mat(12, 10, CV_16UC3, cv::Scalar::all(1)), 4, 10, "ERROR - bool BilateralFilter::proc - inOut type"},
        {cv::Mat(12, 10, CV_8UC3, cv::Scalar::all(1)), orig.clone(), 4, 10, "ERROR - bool BilateralFilter::proc - edge type"},
        {cv::Mat(), orig.clone(), 4, 0, "ERROR - bool BilateralFilter::proc - r < 1"},
        {cv::Mat(), orig.clone(), 1, 0, "ERROR - bool BilateralFilter::proc - r < 1"},
    };
    for (const Case& c : cases) {
        BilateralFilter f;
        // This copy shares its pixels with the case, so a separate clone is needed to notice a
        // write.
        cv::Mat plane = c.plane;
        const cv::Mat before = plane.clone();
        EXPECT_EQ(thrownBy([&] { f.proc(c.edge, plane, c.s, c.r, nullptr); }), c.text);
        EXPECT_EQ(cv::norm(plane, before, cv::NORM_INF), 0.0);
    }
    BilateralFilter f;
    cv::Mat plane = orig.clone();
    EXPECT_FALSE(f.proc(cv::Mat(), plane, 1, 10, nullptr));
    EXPECT_EQ(cv::norm(plane, orig, cv::NORM_INF), 0.0);
    EXPECT_EQ(f.m_weightGrid_p, nullptr);
}

TEST(BilateralGrid, ReportsFourStepsAndStopsWhenAsked)
{
    const cv::Mat orig = noisy(30, 30, CV_8UC1, 0, 256, 6);
    Reports all;
    TProgress progress(record, &all);
    BilateralFilter f;
    cv::Mat plane = orig.clone();
    ASSERT_TRUE(f.proc(cv::Mat(), plane, 4, 8, &progress));
    EXPECT_EQ(all.values, (std::vector<int>{0, 250, 500, 750, 1000}));

    // A stop at the first report comes before the guide is looked at.
    Reports first;
    first.stopAt = 1;
    TProgress stopFirst(record, &first);
    // A 5x5 guide doesn't fit the 30x30 plane and would throw if it were examined, so a false
    // return shows that the progress was asked first.
    cv::Mat wrongSize(5, 5, CV_8UC1);
    EXPECT_FALSE(f.proc(wrongSize, plane, 4, 8, &stopFirst));

    // A stop after building the grid leaves the plane as it was.
    Reports third;
    third.stopAt = 4;
    // The fourth report is 750, so the last quarter, which writes the plane, is not reached and
    // m_pending keeps the 1 that setup left.
    TProgress stopLater(record, &third);
    BilateralFilter g;
    plane = orig.clone();
    EXPECT_FALSE(g.proc(cv::Mat(), plane, 4, 8, &stopLater));
    EXPECT_EQ(g.m_pending, 1);
    EXPECT_NE(g.m_weightGrid_p, nullptr);
    EXPECT_EQ(cv::norm(plane, orig, cv::NORM_INF), 0.0);
}

TEST(BilateralGrid, GridsAreKeptWhileSizesHoldAndGuardsAreChecked)
{
    cv::Mat a = noisy(40, 40, CV_8UC1, 0, 256, 1);
    BilateralFilter f;
    ASSERT_TRUE(f.proc(cv::Mat(), a, 4, 8, nullptr));
    const float* grid = f.m_valueGrid_p;
    ASSERT_TRUE(f.proc(cv::Mat(), a, 4, 8, nullptr));
    EXPECT_EQ(f.m_valueGrid_p, grid);
    cv::Mat b = noisy(40, 44, CV_8UC1, 0, 256, 1);
    ASSERT_TRUE(f.proc(cv::Mat(), b, 4, 8, nullptr));
    // 43 / 4 = 10 plus 5 makes 15, one more than for 40 columns, so the grid no longer has its
    // former size.
    EXPECT_EQ(f.m_gridW, 15);

    // A broken guard word is reported and nothing is freed.
    const size_t cells = static_cast<size_t>(f.m_gridW) * f.m_gridH * f.m_gridD;
    uint32_t saved;
    std::memcpy(&saved, f.m_weightGrid_p + cells, 4);
    const uint32_t broken = 0;
    std::memcpy(f.m_weightGrid_p + cells, &broken, 4);
    EXPECT_EQ(thrownBy([&] { f.dealloc(); }), "BilateralFilter::dealloc() - != 0x6d6d6d6d");
    EXPECT_NE(f.m_weightGrid_p, nullptr);
    // The guard must be restored before dealloc can succeed and release the grids.
    std::memcpy(f.m_weightGrid_p + cells, &saved, 4);
    f.dealloc();
    EXPECT_EQ(f.m_weightGrid_p, nullptr);
    f.gridInit(1.0f, 0.0f);
    // After dealloc the next run allocates again.
    ASSERT_TRUE(f.proc(cv::Mat(), b, 4, 8, nullptr));

    // Going out of scope with a broken guard must not end the program.
    {
        BilateralFilter g;
        ASSERT_TRUE(g.proc(cv::Mat(), b, 4, 8, nullptr));
        const size_t n = static_cast<size_t>(g.m_gridW) * g.m_gridH * g.m_gridD;
        // Destructors are noexcept by default, so an exception leaving this one would call
        // std::terminate.
        std::memcpy(g.m_valueGrid_p + n, &broken, 4);
    }
}

namespace {

// Plain version of gradientGuide: finds the minimum and maximum around a pixel, then decides
// whether the guide's value replaces it. It reads from out and writes to a copy, so a replaced
// pixel never influences its neighbours.
template <class T>
cv::Mat referenceGuide(const cv::Mat& in, const cv::Mat& out, int radius)
{
    cv::Mat res = out.clone();
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) {
            // Pixels closer to the edge than radius keep mn = mx = v, and then no g can pass the
            // strict tests below.
            int mx = out.at<T>(y, x), mn = mx;
            const bool inner = y >= radius && x >= radius && y < out.rows - radius && x < out.cols - radius;
            if (inner)
                for (int i = -radius; i <= radius; ++i)
                    for (int j = -radius; j <= radius; ++j) {
                        // The extra half makes the neighbourhood a rounded disc. Radius 1 keeps
                        // the diagonals, as 1.41 is below 1.5, while radius 2 drops its corners,
                        // as 2.83 exceeds 2.5.
                        if (std::sqrt(static_cast<float>(i * i + j * j)) > radius + 0.5f)
                            continue;
                        mx = std::max<int>(mx, out.at<T>(y + i, x + j));
                        mn = std::min<int>(mn, out.at<T>(y + i, x + j));
                    }
            const int v = out.at<T>(y, x), g = in.at<T>(y, x);
            // A pixel may only move away from its nearer extreme and must stay strictly inside the
            // range. With mn 10, mx 100 and v 30, a guide of 60 is taken but 20 is not. A tie
            // counts as nearer the maximum.
            const bool take = v - mn < mx - v ? (v < g && g < mx) : (mn < g && g < v);
            if (take)
                res.at<T>(y, x) = static_cast<T>(g);
        }
    return res;
}

} // namespace

TEST(BilateralGradientGuide, MovesPixelsTowardsTheGuideWithinTheLocalRange)
{
    for (int type : {CV_8UC1, CV_16UC1}) {
        for (int radius : {1, 2, 3}) {
            const double hi = type == CV_8UC1 ? 256 : 65536;
            const cv::Mat in = noisy(13, 17, type, 0, hi, 10 + radius);
            cv::Mat out = noisy(13, 17, type, 0, hi, 20 + radius);
            const cv::Mat want = type == CV_8UC1 ? referenceGuide<uchar>(in, out, radius)
                                                 : referenceGuide<ushort>(in, out, radius);
            EXPECT_TRUE(BilateralFilter::gradientGuide(in, out, radius));
            EXPECT_EQ(cv::norm(out, want, cv::NORM_INF), 0.0) << type << " r" << radius;
        }
    }
    const cv::Mat in = noisy(8, 10, CV_8UC1, 0, 256, 1);
    const cv::Mat orig = noisy(8, 10, CV_8UC1, 0, 256, 2);
    cv::Mat out = orig.clone();
    // With 8 rows and radius 4 no row is both at least 4 and below 4, so nothing changes. Radius 0
    // also changes nothing, since minimum and maximum are then the pixel itself.
    EXPECT_TRUE(BilateralFilter::gradientGuide(in, out, 4));
    EXPECT_EQ(cv::norm(out, orig, cv::NORM_INF), 0.0);
    EXPECT_TRUE(BilateralFilter::gradientGuide(in, out, 0));
    EXPECT_EQ(cv::norm(out, orig, cv::NORM_INF), 0.0);
    cv::Mat wide(8, 10, CV_16UC1);
    EXPECT_EQ(thrownBy([&] { BilateralFilter::gradientGuide(in, wide, 1); }),
              "ERROR - BilateralFilter::gradientGuide - in image type");
    // The types agree here, so this refusal is about the float depth, not about a mismatch as
    // above.
    cv::Mat f32(8, 10, CV_32FC1);
    EXPECT_EQ(thrownBy([&] { BilateralFilter::gradientGuide(f32, f32, 1); }),
              "ERROR - BilateralFilter::gradientGuide - in image type");
}
