/*
 * Pins the results of the mask functions in maskops: falloff tables, dabs, gradients, colour
 * ranges, stroke blending and levels. Small helpers build a weight table, clip a dab's window to
 * its plane and make uniform colour planes, so a table-based dab test runs in the order table,
 * window, dab. Planes are refilled with a known value between calls, which keeps written and
 * untouched pixels apart. Several expected bytes depend on whether a function rounds or truncates,
 * so changing the rounding alone breaks tests.
 */
#include "pixora/masks/colorrange.h"
#include "pixora/masks/dabs.h"
#include "pixora/masks/falloff.h"
#include "pixora/masks/gradients.h"
#include "pixora/masks/render.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

using namespace maskops;

namespace {

// The builder gets a bare pointer and no length, so the vector must hold kFalloffSize entries. The
// -1 fill is no valid weight, so an unwritten entry fails the checks that read it.
std::vector<float> table(int outer, int inner)
{
    std::vector<float> lut(kFalloffSize, -1.0f);
    buildFalloffTable(lut.data(), outer, inner);
    return lut;
}

// The bounds are inclusive, hence cols - 1 and rows - 1. Pass the same centre here and to the dab.
DabWindow windowIn(const cv::Mat& plane, cv::Point c, int r)
{
    return dabWindow(c, r, 0, 0, plane.cols - 1, plane.rows - 1);
}

// Uniform picture colour: luma y (0..1) and colour differences dr, db.
ColorPlanes uniformColors(cv::Size size, float y, int dr, int db)
{
    ColorPlanes c;
    c.y = cv::Mat(size, CV_32FC1, cv::Scalar(y));
    c.dr = cv::Mat(size, CV_16UC1, cv::Scalar(dr));
    c.db = cv::Mat(size, CV_16UC1, cv::Scalar(db));
    return c;
}

} // namespace

// A weight depends on how far n lies between the radii: 15 between 10 and 20 and 2 between 0 and 4
// are both halfway and share 0.54494578. Entries up to inner are 1 and those from outer on are 0;
// with equal radii the zero wins.
TEST(FalloffTable, PinnedEntries)
{
    const auto a = table(20, 10);
    for (int n = 0; n <= 10; ++n)
        EXPECT_EQ(a[n], 1.0f) << n;
    EXPECT_FLOAT_EQ(a[15], 0.54494578f);
    EXPECT_FLOAT_EQ(a[19], 0.07235572f);
    for (int n = 20; n < kFalloffSize; ++n)
        ASSERT_EQ(a[n], 0.0f) << n;

    const auto b = table(4, 0);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_FLOAT_EQ(b[1], 0.86410558f);
    EXPECT_FLOAT_EQ(b[2], 0.54494578f);
    EXPECT_FLOAT_EQ(b[3], 0.21894866f);
    EXPECT_EQ(b[4], 0.0f);

    const auto c = table(6, 6); // equal radii: a flat disc
    EXPECT_EQ(c[5], 1.0f);
    EXPECT_EQ(c[6], 0.0f);
}

TEST(FalloffTable, RadiiBeyondTheTableStayInside)
{
    const auto big = table(20000, 19000); // flat across the whole table
    EXPECT_EQ(big[kFalloffSize - 1], 1.0f);
    const auto neg = table(4, -3); // negative inner radius counts as 0
    EXPECT_FLOAT_EQ(neg[2], 0.54494578f);
    const auto none = table(-5, -7);
    EXPECT_EQ(none[0], 0.0f);
    // The distance is rounded to an entry index, so 7999.4 still reads the last entry, while
    // 7999.5 yields 0 although this table is flat.
    EXPECT_EQ(falloffWeight(big.data(), 7999.4f), 1.0f);
    EXPECT_EQ(falloffWeight(big.data(), 7999.5f), 0.0f); // rounds to 8000: outside
    EXPECT_EQ(falloffWeight(big.data(), 1e9f), 0.0f);
}

TEST(DabWindow, ClipsToTheDrawableRectangle)
{
    // The expected fields are col0, col1, row0, row1, x, y. Columns and rows count inside the
    // dab's own square of 2r + 1 pixels, with exclusive ends. For centre (0, 0) and r 10 the
    // square starts at -10, so columns 10 to 20 land on the plane, and rows stop at 19 because the
    // plane ends at y = 9.
    const struct { int x, y, r; DabWindow want; } cases[] = {
        {10, 5, 3, {0, 7, 0, 7, 7, 2}},
        {0, 0, 10, {10, 21, 10, 20, 0, 0}},  // quarter disc at the corner
        {19, 9, 2, {0, 3, 0, 3, 17, 7}},     // right and bottom edge
        {-5, 5, 3, {7, 7, 0, 7, 0, 2}},      // wholly to the left: empty
        {30, 5, 3, {0, -8, 0, 7, 27, 2}},    // wholly to the right: empty
        {5, 5, 0, {0, 1, 0, 1, 5, 5}},
    };
    for (const auto& c : cases) {
        const DabWindow w = dabWindow({c.x, c.y}, c.r, 0, 0, 19, 9);
        // Just emptiness is compared; the other numbers listed for such a case are not checked.
        if (c.want.empty()) {
            EXPECT_TRUE(w.empty()) << c.x << "," << c.y;
            continue;
        }
        EXPECT_EQ(w.col0, c.want.col0) << c.x << "," << c.y;
        EXPECT_EQ(w.col1, c.want.col1) << c.x << "," << c.y;
        EXPECT_EQ(w.row0, c.want.row0) << c.x << "," << c.y;
        EXPECT_EQ(w.row1, c.want.row1) << c.x << "," << c.y;
        EXPECT_EQ(w.x, c.want.x) << c.x << "," << c.y;
        EXPECT_EQ(w.y, c.want.y) << c.x << "," << c.y;
    }
    // 2000000000 + 1000000000 exceeds a 32-bit int, so the right edge cannot be formed in plain
    // int arithmetic.
    EXPECT_TRUE(dabWindow({2000000000, 0}, 1000000000, 0, 0, 19, 9).empty()); // no overflow
}

TEST(HardDab, ReplacesTheDiscAndOnlyInsideThePlane)
{
    cv::Mat p(21, 21, CV_8UC1, cv::Scalar(9));
    hardDab(p, windowIn(p, {10, 10}, 0), {10, 10}, 0, 200);
    EXPECT_EQ(cv::countNonZero(p == 200), 1);
    EXPECT_EQ(p.at<uchar>(10, 10), 200);

    p.setTo(9);
    hardDab(p, windowIn(p, {10, 10}, 3), {10, 10}, 3, 0);
    // at() takes row then column, while cv::Point takes x then y: this pixel is three to the right
    // of the centre.
    EXPECT_EQ(p.at<uchar>(10, 13), 0);  // d = 3 <= r
    EXPECT_EQ(p.at<uchar>(12, 12), 0);  // d = 2.83
    EXPECT_EQ(p.at<uchar>(13, 12), 9);  // d = 3.6
    EXPECT_EQ(cv::countNonZero(p == 0), 29);

    p.setTo(9);
    hardDab(p, windowIn(p, {0, 0}, 10), {0, 0}, 10, 1);
    // Counts the lattice points of the quarter disc, both axes included, independently of the
    // window code.
    int quarter = 0;
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x)
            quarter += x * x + y * y <= 100;
    EXPECT_EQ(cv::countNonZero(p == 1), quarter);
    p.setTo(9);
    hardDab(p, windowIn(p, {-30, 5}, 10), {-30, 5}, 10, 1);
    EXPECT_EQ(cv::countNonZero(p != 9), 0);
}

TEST(SoftDab, PlainAndColourAwareWeights)
{
    const auto lut = table(4, 0);
    cv::Mat p(9, 9, CV_8UC1, cv::Scalar(0));
    // Pixel (4, 6) is 2 away from the centre, so its weight is table entry 2: 255 * 0.54494578 =
    // 138.96.
    softDab(p, windowIn(p, {4, 4}, 4), {4, 4}, 255, lut.data(), nullptr, ColorRef());
    EXPECT_EQ(p.at<uchar>(4, 4), 255);
    EXPECT_EQ(p.at<uchar>(4, 6), 139); // 138.96 rounded
    EXPECT_EQ(p.at<uchar>(4, 8), 0);

    // Colour-aware on the exact reference colour truncates instead.
    const ColorPlanes same = uniformColors(p.size(), 0.5f, 30000, 40000);
    p.setTo(0);
    softDab(p, windowIn(p, {4, 4}, 4), {4, 4}, 255, lut.data(), &same, colorAt(same, {4, 4}));
    EXPECT_EQ(p.at<uchar>(4, 6), 138);

    // Weight 1, colour distance 0.55: t = 0.5 halves the weight.
    ColorPlanes off = same;
    // The copied Mat header shares its pixels with same, so off.y gets a new plane instead of
    // being written into. The luma difference counts 1.5-fold, which makes the distance 0.55; then
    // 255 * 0.5 = 127.5 truncates to 127.
    off.y = cv::Mat(p.size(), CV_32FC1, cv::Scalar(0.5f + 0.55f / 1.5f));
    p.setTo(0);
    ColorRef ref = colorAt(same, {4, 4});
    softDab(p, windowIn(p, {4, 4}, 4), {4, 4}, 255, lut.data(), &off, ref);
    EXPECT_EQ(p.at<uchar>(4, 4), 127);

    // v 0 erases: 200 -> 0 at weight 1, 150 at weight 0.25.
    std::vector<float> quarter(kFalloffSize, 0.25f);
    // Entry 0 serves the centre and entry 1 its neighbour, so one dab shows both weights: 200 * (1
    // - 0.25) = 150.
    quarter[0] = 1.0f;
    p.setTo(200);
    softDab(p, windowIn(p, {4, 4}, 1), {4, 4}, 0, quarter.data(), nullptr, ColorRef());
    EXPECT_EQ(p.at<uchar>(4, 4), 0);
    EXPECT_EQ(p.at<uchar>(4, 5), 150);
}

// The window still holds the centre pixel, which hardDab with radius 0 paints; here it must keep
// its 3.
TEST(SoftDab, ZeroRadiusColourDabChangesNothing)
{
    const auto lut = table(0, 0);
    const ColorPlanes c = uniformColors({5, 5}, 0.2f, 32768, 32768);
    cv::Mat p(5, 5, CV_8UC1, cv::Scalar(3));
    softDab(p, windowIn(p, {2, 2}, 0), {2, 2}, 255, lut.data(), &c, colorAt(c, {2, 2}));
    EXPECT_EQ(cv::countNonZero(p != 3), 0);
}

TEST(SoftDabDirect, SmoothStepFalloff)
{
    cv::Mat p(11, 11, CV_8UC1, cv::Scalar(0));
    // No table is needed: the weight comes from the distance and the radii 4 and 0. Halfway,
    // smoothstep gives 3 * 0.25 - 2 * 0.125 = 0.5.
    softDabDirect(p, windowIn(p, {5, 5}, 4), {5, 5}, 4, 0, 255, nullptr, ColorRef());
    EXPECT_EQ(p.at<uchar>(5, 5), 255);
    EXPECT_EQ(p.at<uchar>(5, 7), 128); // a = 0.5: w = 0.5, 127.5 -> 128
    EXPECT_EQ(p.at<uchar>(5, 9), 0);
    p.setTo(0);
    // Without a ramp the dab is a flat disc of the outer radius: distance 2 is filled, 2.24 is
    // not.
    softDabDirect(p, windowIn(p, {5, 5}, 2), {5, 5}, 2, 5, 100, nullptr, ColorRef()); // outer <= inner
    EXPECT_EQ(p.at<uchar>(5, 7), 100);
    EXPECT_EQ(p.at<uchar>(6, 7), 0);
}

TEST(Dabs, ValueAndReferencePoint)
{
    EXPECT_EQ(dabValue(255, 0.5f), 127);
    EXPECT_EQ(dabValue(255, 3.0f), 255);
    EXPECT_EQ(dabValue(255, -1.0f), 0);
    ColorPlanes c = uniformColors({4, 3}, 0.0f, 0, 0);
    c.y.at<float>(2, 3) = 0.75f;
    // The plane is 4 wide and 3 high, so its last pixel is x 3, y 2, set above as at(2, 3).
    EXPECT_DOUBLE_EQ(colorAt(c, {4, 3}).y, 0.75); // one past the corner: nearest pixel
    EXPECT_DOUBLE_EQ(colorAt(c, {-1, 9}).y, 0.0);
}

TEST(Gradients, PinnedValuesOfEveryKind)
{
    cv::Mat p(120, 120, CV_8UC1), q(120, 120, CV_8UC1);
    // Kind 0 falls from 255 at s to 0 at e and stays 0 beyond; kind 3 falls alike on both sides of
    // s. The 215 a quarter of the way fits an inverted smoothstep: 1 - (3 * 0.0625 - 2 * 0.015625)
    // = 0.84375, times 255. Kind 2 follows the angle around s, giving 215, 128 and 40 at
    // successive quarter turns. Kinds 1 and 4 fade out at the distance of e, with 215 and 128
    // halfway.
    const struct { int kind; cv::Point s, e; std::vector<std::pair<cv::Point, int>> want; } cases[] = {
        {0, {0, 0}, {100, 0}, {{{50, 7}, 128}, {{0, 3}, 255}, {{100, 3}, 0}, {{110, 3}, 0}}},
        {0, {0, 0}, {0, 100}, {{{3, 50}, 127}, {{3, 25}, 215}}},
        {3, {0, 50}, {0, 100}, {{{5, 50}, 255}, {{5, 25}, 127}, {{5, 75}, 127}, {{5, 0}, 0}, {{5, 100}, 0}, {{5, 110}, 0}}},
        {1, {50, 50}, {60, 50}, {{{50, 50}, 255}, {{55, 50}, 215}, {{60, 50}, 0}, {{50, 40}, 0}, {{0, 0}, 0}}},
        {2, {50, 50}, {60, 50}, {{{50, 40}, 40}, {{50, 60}, 215}, {{40, 50}, 128}, {{70, 50}, 0}}},
        {4, {50, 50}, {60, 50}, {{{60, 50}, 0}, {{50, 60}, 0}, {{55, 50}, 128}, {{50, 50}, 255}}},
    };
    for (const auto& c : cases) {
        // The fills differ, so a pixel that the gradient skipped would make p and q unequal.
        p.setTo(77);
        q.setTo(78);
        ASSERT_TRUE(drawGradient(p, c.kind, c.s, c.e, 0));
        ASSERT_TRUE(drawGradient(q, c.kind, c.s, c.e, 0));
        EXPECT_EQ(cv::countNonZero(p != q), 0) << "kind " << c.kind; // every pixel overwritten
        for (const auto& w : c.want)
            EXPECT_EQ(p.at<uchar>(w.first), w.second) << "kind " << c.kind << " at " << w.first;
    }
}

// Equal points leave the plane as it was for kinds 0 to 4. An unknown kind instead clears it and
// still returns true; an empty plane returns false.
TEST(Gradients, EqualPointsUnknownKindsAndBlendModes)
{
    cv::Mat p(20, 30, CV_8UC1, cv::Scalar(77));
    for (int kind = 0; kind < 5; ++kind)
        drawGradient(p, kind, {5, 5}, {5, 5}, 0);
    EXPECT_EQ(cv::countNonZero(p != 77), 0);
    for (int kind : {7, -1}) {
        p.setTo(77);
        EXPECT_TRUE(drawGradient(p, kind, {1, 1}, {9, 9}, 0));
        EXPECT_EQ(cv::countNonZero(p), 0);
    }
    cv::Mat none;
    EXPECT_FALSE(drawGradient(none, 9, {1, 1}, {9, 9}, 0));

    p.setTo(100);
    drawGradient(p, 0, {0, 0}, {29, 0}, 1); // min
    EXPECT_EQ(p.at<uchar>(0, 0), 100);
    EXPECT_EQ(p.at<uchar>(0, 29), 0);
    p.setTo(100);
    drawGradient(p, 0, {0, 0}, {29, 0}, 2); // max
    EXPECT_EQ(p.at<uchar>(0, 0), 255);
    EXPECT_EQ(p.at<uchar>(0, 29), 100);
}

TEST(ColorRange, ExactReferenceColourFallsWithDistance)
{
    cv::Mat p(100, 200, CV_8UC1, cv::Scalar(7));
    const ColorPlanes c = uniformColors(p.size(), 0.4f, 33000, 31000);
    drawColorRange(p, c, {100, 50}, 0.5f, 0.5f, 0);
    // With one colour everywhere, just the distance from the centre matters. dx counts leftwards,
    // so 100 is the first column.
    const struct { int dx; int want; } cases[] = {{0, 255}, {8, 255}, {9, 254}, {10, 254}, {50, 187}, {100, 72}};
    for (const auto& k : cases)
        EXPECT_EQ(p.at<uchar>(50, 100 - k.dx), k.want) << "distance " << k.dx;
}

TEST(ColorRange, ColourDistanceAndSensitivity)
{
    cv::Mat lo(40, 40, CV_8UC1), hi(40, 40, CV_8UC1);
    ColorPlanes c = uniformColors(lo.size(), 0.5f, 32768, 32768);
    c.dr(cv::Rect(20, 0, 20, 40)).setTo(34000); // right half another colour
    drawColorRange(lo, c, {10, 20}, 0.5f, 0.0f, 0);
    drawColorRange(hi, c, {10, 20}, 0.5f, 1.0f, 0);
    EXPECT_EQ(lo.at<uchar>(20, 10), 255);
    // Column 25 is both farther from the centre and of the other colour. The next check compares
    // one pixel under two sensitivities.
    EXPECT_LT(lo.at<uchar>(20, 25), lo.at<uchar>(20, 15));
    EXPECT_LT(hi.at<uchar>(20, 25), lo.at<uchar>(20, 25)); // sensitivity shrinks the selection

    cv::Mat full(20, 20, CV_8UC1);
    drawColorRange(full, uniformColors(full.size(), 0.5f, 32768, 32768), {10, 10}, 1.0f, 0.5f, 0);
    EXPECT_EQ(full.at<uchar>(10, 10), 255);
    cv::Mat outside(20, 20, CV_8UC1);
    drawColorRange(outside, uniformColors(outside.size(), 0.5f, 32768, 32768), {-40, 90}, 0.3f, 0.5f, 0);
    EXPECT_EQ(outside.at<uchar>(19, 0), 255); // centre moved to the nearest pixel
}

TEST(RenderStroke, BlendsBaseTowardsTheValue)
{
    // s weights value against b: 128 moves base 0 towards 255 to 128, and base 255 towards 0 to
    // 127. Modes 1 and 2 keep the smaller or larger of base and result.
    const struct { uchar s, b, value; int mode; uchar want; } cases[] = {
        {0, 90, 255, 0, 90}, {255, 90, 17, 0, 17}, {128, 0, 255, 0, 128}, {128, 255, 0, 0, 127},
        {255, 100, 150, 1, 100}, {255, 100, 150, 2, 150},
    };
    for (const auto& c : cases) {
        cv::Mat s(2, 3, CV_8UC1, cv::Scalar(c.s)), b(2, 3, CV_8UC1, cv::Scalar(c.b)), out(2, 3, CV_8UC1);
        renderStroke(out, s, b, c.value, c.mode);
        EXPECT_EQ(out.at<uchar>(1, 2), c.want) << int(c.s) << " " << int(c.b) << " " << int(c.value);
    }
    cv::Mat s(2, 3, CV_8UC1), small(2, 2, CV_8UC1);
    // The output must already have the inputs' size. The exception is a const char*, which a
    // handler for std::exception would not catch.
    EXPECT_THROW(renderStroke(small, s, s, 1, 0), const char*);
}

TEST(Levels, ContrastAndOffset)
{
    const Levels c = contrastLevels(0.5f);
    EXPECT_EQ(c.low, 25);
    EXPECT_EQ(c.high, 205);
    // A positive offset lowers the high level, a negative one raises the low level, by 20 for 0.2.
    const Levels plus = offsetLevels(contrastLevels(0.0f), 0.2f);
    EXPECT_EQ(plus.low, 0);
    EXPECT_EQ(plus.high, 235);
    const Levels minus = offsetLevels(contrastLevels(0.0f), -0.2f);
    EXPECT_EQ(minus.low, 20);
    EXPECT_EQ(minus.high, 255);
    const Levels wide = offsetLevels(contrastLevels(9.0f), -5.0f); // clamped inputs
    EXPECT_EQ(wide.low, 150);
    EXPECT_EQ(wide.high, 255);
}

TEST(Levels, StretchMapsLowToZeroAndHighToFull)
{
    cv::Mat a = (cv::Mat_<uchar>(1, 6) << 0, 25, 26, 205, 206, 255);
    // An empty source means stretching in place. The results fit a gain in 32nds: 255 * 32 / 180 =
    // 45.3 is cut to 45, so the high level 205 itself gives 180 * 45 / 32 = 253, not 255.
    stretchLevels(a, cv::Mat(), contrastLevels(0.5f)); // gain 45
    const cv::Mat want = (cv::Mat_<uchar>(1, 6) << 0, 0, 1, 253, 255, 255);
    EXPECT_EQ(cv::norm(a, want, cv::NORM_INF), 0) << a;

    cv::Mat b = (cv::Mat_<uchar>(1, 3) << 10, 20, 100), out(1, 3, CV_8UC1, cv::Scalar(0));
    stretchLevels(out, b, offsetLevels(contrastLevels(0.0f), -0.2f)); // levels 20..255, gain 34
    EXPECT_EQ(out.at<uchar>(0, 0), 0);
    EXPECT_EQ(out.at<uchar>(0, 1), 0);
    EXPECT_EQ(out.at<uchar>(0, 2), 85);
    EXPECT_EQ(b.at<uchar>(0, 2), 100); // the source is only read

    cv::Mat same = b.clone();
    stretchLevels(same, cv::Mat(), Levels{}); // identity
    stretchLevels(same, cv::Mat(), Levels{30, 30}); // degenerate
    EXPECT_EQ(cv::countNonZero(same != b), 0);
}

TEST(Levels, FeatherEpsilonTable)
{
    const struct { float eps, e; } cases[] = {
        {0.01f, 0.97f}, {0.1f, 0.7f}, {0.2f, 0.4f}, {1.0f / 3.0f, 0.1f}, {0.33f, 0.01f},
        {0.5f, 0.05f}, {2.0f / 3.0f, 0.01f}, {0.7f, 0.009f}, {0.9f, 0.003f}, {1.0f, 0.001f},
    };
    // The tolerance is relative, because a fixed one suited to 0.97 could hide errors at 0.001.
    for (const auto& c : cases)
        EXPECT_NEAR(featherEpsilon(c.eps), c.e, c.e * 1e-5) << c.eps;
}
