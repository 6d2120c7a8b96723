/*
 * Checks the tables LocalFilter derives from its parameters: a 65536-entry remap table, in which
 * 32768 means no change, and tone rows computed from it. The parameters arrive as a strength,
 * control points, four amounts or a sampled curve, and the tests read the resulting members
 * directly. Expected tables are rebuilt here from integer points by linearTable and compared entry
 * by entry, while toneOf predicts a tone row from the remap table the object currently holds.
 * Several tests call one setup after another, because what a call leaves untouched is part of the
 * contract.
 */
#include "pixora/tone/LocalFilter.h"
#include "pixora/tone/gaussianiir.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<uint16_t> remapOf(const LocalFilter& f)
{
    // Returns a copy, so a snapshot survives later calls that rewrite the member table.
    return std::vector<uint16_t>(f.m_remap_p, f.m_remap_p + 65536);
}

// Linear fill through integer points as the table's own rule states it.
std::vector<uint16_t> linearTable(const std::vector<int>& L, const std::vector<int>& V, int from = 0, int to = 65536)
{
    std::vector<uint16_t> t(65536);
    // Entries no segment reaches keep their own index, which is how the expected last entry
    // becomes 65535 when the points end there.
    for (int v = 0; v < 65536; ++v)
        t[v] = static_cast<uint16_t>(v);
    // Segments are half-open, so the entry at the last point is not written. Two equal abscissae
    // give an empty inner loop, and the division by their zero distance never runs.
    for (size_t k = 0; k + 1 < L.size(); ++k)
        for (int v = std::max({L[k], 0, from}); v < std::min({L[k + 1], 65536, to}); ++v) {
            const double q = double(V[k + 1] - V[k]) / (L[k + 1] - L[k]);
            // Adding 0.5 before truncating rounds positive values to nearest. From (24568, 32768)
            // to (28668, 28668) the slope is -1, so entry 24569 becomes trunc(32767.5) = 32767.
            t[v] = static_cast<uint16_t>(std::clamp(std::trunc(v * q + (V[k] + 0.5 - L[k] * q)), 0.0, 65535.0));
        }
    return t;
}

// T_g(v) as the table's meaning states it.
int toneOf(const uint16_t* R, float g, int v)
{
    // The distance from g is halved so that differences from -65535 to 65535 fit a 16-bit index
    // centred on 32768.
    const float idx = (static_cast<float>(v) - g) * 0.5f + 32768.0f;
    const int i = std::clamp(static_cast<int>(std::nearbyint(idx)), 0, 65535);
    // Doubling the deviation undoes that halving: R[i] = 32768 returns v itself, and R[i] = 32767
    // lowers it by 2.
    return std::clamp(v + 2 * R[i] - 65536, 0, 65535);
}

} // namespace

TEST(LocalFilterSetup, FreshObjectHoldsTheStrengthZeroTable)
{
    LocalFilter f(8, 16);
    EXPECT_EQ(f.m_pyrDepth, 8);
    EXPECT_EQ(f.m_toneLevels, 16);
    EXPECT_EQ(f.m_strength, 0.0f);
    EXPECT_EQ(f.m_rangeScale, 1.0f);
    EXPECT_EQ(f.m_flag, 1);
    EXPECT_EQ(f.m_toneLut_p, nullptr);
    const auto R = remapOf(f);
    // At strength 0 a narrow tent remains around the centre: neutral up to 32760, down to 32764 at
    // index 32764, the diagonal up to 32772, then back to neutral at 32776.
    for (int v = 0; v <= 32760; ++v)
        ASSERT_EQ(R[v], 32768) << v;
    EXPECT_EQ(R[32761], 32767);
    EXPECT_EQ(R[32762], 32766);
    EXPECT_EQ(R[32763], 32765);
    for (int v = 32764; v <= 32772; ++v)
        EXPECT_EQ(R[v], v);
    EXPECT_EQ(R[32773], 32771);
    EXPECT_EQ(R[32774], 32770);
    EXPECT_EQ(R[32775], 32769);
    for (int v = 32776; v <= 65534; ++v)
        ASSERT_EQ(R[v], 32768) << v;
    EXPECT_EQ(R[65535], 65535);
}

TEST(LocalFilterSetup, StrengthRuleBothSignsAndTheIgnoredArgument)
{
    LocalFilter f(8, 16);
    EXPECT_TRUE(f.setup(0.25f, 5, 12));
    EXPECT_EQ(f.m_strength, 0.25f);
    EXPECT_EQ(f.m_pyrDepth, 5);
    EXPECT_EQ(f.m_toneLevels, 12);
    // Strength 0.25 puts the extremes 4100 from the centre and the return to neutral at 8200,
    // where strength 0 has 4 and 8.
    const std::vector<int> L{0, 24568, 28668, 32768, 36868, 40968, 65535};
    EXPECT_EQ(remapOf(f), linearTable(L, {32768, 32768, 28668, 32768, 36868, 32768, 32768}));
    const auto R = remapOf(f);
    EXPECT_EQ(R[28668], 28668);
    EXPECT_EQ(R[36868], 36868);
    EXPECT_EQ(R[40968], 32768);
    EXPECT_EQ(R[65535], 65535);

    // A direct call rewrites the table but leaves the stored strength at 0.25.
    f.calRemapLut(-0.25f, 0.0f);
    EXPECT_EQ(f.m_strength, 0.25f);
    const auto neg = remapOf(f);
    // A negative strength swaps the two extremes: index 28668 now holds 36868, so differences
    // shrink where a positive strength widens them.
    EXPECT_EQ(neg, linearTable(L, {32768, 32768, 36868, 32768, 28668, 32768, 32768}));
    for (float second : {-3.0f, 1.0f, 1000.0f}) {
        f.calRemapLut(-0.25f, second);
        EXPECT_EQ(remapOf(f), neg);
    }
}

TEST(LocalFilterSetup, StrengthOnlyFormSetsSixtyFourLevelsAndKeepsTheRest)
{
    LocalFilter f(8, 8);
    f.setupLUT(3);
    const uint16_t* table = f.m_toneLut_p;
    // The value is saved along with the pointer, since a table rewritten in place would keep its
    // address. The strength-only form leaves the old tone rows standing although the remap table
    // has changed.
    const uint16_t firstRow = table[1000];
    EXPECT_TRUE(f.setup(0.5f));
    EXPECT_EQ(f.m_toneLevels, 64);
    EXPECT_EQ(f.m_pyrDepth, 8);
    EXPECT_EQ(f.m_strength, 0.5f);
    EXPECT_EQ(f.m_toneLut_p, table);
    EXPECT_EQ(f.m_toneLut_p[1000], firstRow);
}

TEST(LocalFilterSetup, ControlPointLevelCounts)
{
    const float row[2] = {0.3f, 1.5f};
    const cv::Mat points(1, 2, CV_32F, const_cast<float*>(row));
    // Pairs of requested and resulting counts: 0 selects 32, the other requests are limited to 8
    // through 256.
    const int cases[][2] = {{0, 32}, {5, 8}, {8, 8}, {100, 100}, {300, 256}, {-4, 8}};
    for (const auto& c : cases) {
        LocalFilter f(8, 16);
        f.setup(points, c[0], 0.0f);
        EXPECT_EQ(f.m_toneLevels, c[1]) << c[0];
        EXPECT_NE(f.m_toneLut_p, nullptr);
    }
}

TEST(LocalFilterSetup, UnitFactorGivesTheNeutralTableAndIdentityTones)
{
    LocalFilter f(8, 16);
    // The matrix wraps this array without copying it, so the array has to outlive the call.
    const float row[2] = {0.5f, 1.0f};
    EXPECT_TRUE(f.setup(cv::Mat(1, 2, CV_32F, const_cast<float*>(row)), 8, 0.0f));
    // Factor 1 gives deviation (1 - 1) * distance = 0. The last entry is neutral too, unlike in
    // the strength form, where it stays 65535.
    for (int v = 0; v < 65536; ++v)
        ASSERT_EQ(f.m_remap_p[v], 32768) << v;
    for (int k = 0; k < 7; ++k)
        for (int v = 0; v < 65536; v += 97)
            ASSERT_EQ(f.m_toneLut_p[k * 65536 + v], v);
}

TEST(LocalFilterSetup, ControlPointTableIsOddAroundTheCentre)
{
    // Rows read through the row step: a view into a wider matrix.
    cv::Mat wide(3, 4, CV_32F, cv::Scalar(9.0f));
    // Each row is a distance from the centre, as a fraction of 32768, and a factor for the
    // deviation there. The 9.0 in the outer columns would spoil the table if rows were read as
    // contiguous.
    const float rows[3][2] = {{0.05f, 2.5f}, {0.2f, 1.4f}, {0.6f, 0.7f}};
    for (int j = 0; j < 3; ++j) {
        wide.at<float>(j, 1) = rows[j][0];
        wide.at<float>(j, 2) = rows[j][1];
    }
    LocalFilter f(8, 16);
    f.setup(wide(cv::Rect(1, 0, 2, 3)), 16, 0.0f);
    const auto R = remapOf(f);
    for (int i = 1; i <= 32766; ++i) {
        // Mirrored entries add up to 65536. An upper entry of 0 would need 65536 as its mirror,
        // which wraps to 0 in 16 bits, hence the second accepted sum.
        const int sum = R[32768 - i] + R[32768 + i];
        ASSERT_TRUE(sum == 65536 || sum == 0) << i;
    }
    // Upper half: the points of the rule, linear between.
    const float e = 32768.0f;
    std::vector<int> L{0}, V{static_cast<int>(32768.0f - (0.7f - 1.0f) * e)};
    // The rows run backwards here so that the abscissae ascend, as linearTable needs.
    for (int j = 2; j >= 0; --j) {
        L.push_back(static_cast<int>(32768.0f - rows[j][0] * e));
        V.push_back(static_cast<int>(32768.0f - (rows[j][1] - 1.0f) * (rows[j][0] * e)));
    }
    L.push_back(32768);
    V.push_back(32768);
    for (int j = 0; j < 3; ++j) {
        L.push_back(static_cast<int>(32768.0f + rows[j][0] * e));
        // The row {0.2, 1.4} lands at index 39321 with value trunc(32768 + 0.4 * 6553.6) = 35389.
        V.push_back(static_cast<int>(32768.0f + (rows[j][1] - 1.0f) * (rows[j][0] * e)));
    }
    // Ending at 65536 rather than 65535 lets the last entry be filled. The last row's factor is
    // applied to the full half range, giving 22937.
    L.push_back(65536);
    V.push_back(static_cast<int>(32768.0f + (0.7f - 1.0f) * e));
    // Comparing the upper half is enough, because the loop above ties the lower half to it.
    const auto ref = linearTable(L, V);
    for (int v = 32768; v < 65536; ++v)
        ASSERT_EQ(R[v], ref[v]) << v;

    // A sigma smooths the mirrored table with two passes.
    LocalFilter g(8, 16);
    g.setup(wide(cv::Rect(1, 0, 2, 3)), 16, 300.0f);
    auto smoothed = R;
    gaussianiir1d(smoothed.data(), 65536, 300.0f, 2);
    EXPECT_EQ(remapOf(g), smoothed);
}

TEST(LocalFilterSetup, FourAmountTables)
{
    struct Case {
        float amount;
        std::vector<int> values; // four upper values and the end value
        int levels;
    };
    const Case cases[] = {
        {0.5f, {34406, 36454, 36864, 39321, 54067}, 48},
        {-1.0f, {31621, 30474, 28835, 26214, 54065}, 63},
        {0.0f, {32768, 32768, 32768, 32768, 65535}, 33},
    };
    for (const Case& c : cases) {
        LocalFilter f(8, 16);
        float amounts[4] = {c.amount, c.amount, c.amount, c.amount};
        EXPECT_TRUE(f.setup(amounts));
        EXPECT_EQ(f.m_toneLevels, c.levels);
        // Fresh table's extremes, the upper half by the points, the shifted
        // mirror, then three smoothing passes.
        std::vector<int> V{32768};
        V.insert(V.end(), c.values.begin(), c.values.end());
        // The range limits leave the lower half and entry 65535 at their own index. The final
        // point lies at 65536, so the last segment's slope still aims one past the table.
        std::vector<uint16_t> R = linearTable({32768, 34406, 36044, 39321, 45875, 65536}, V, 32768, 65535);
        R[1] = 32768;
        // This has to be in place before the mirror loop, which reads entry 65535 to form R[2] =
        // 65536 - 65535 = 1.
        R[65535] = 65535;
        R[32768] = 32768;
        // The mirror is shifted by one: entry 32768 - i takes its value from 32769 + i. It
        // therefore covers 2 to 32767 and leaves 0 and 1 to the lines around it.
        for (int i = 1; i <= 32766; ++i)
            R[32768 - i] = static_cast<uint16_t>(65536 - R[32769 + i]);
        R[0] = R[1];
        R[32767] = R[32766];
        EXPECT_EQ(R[0], 32768);
        EXPECT_EQ(R[2], 1);
        // The width shrinks as levels grow: about 546 for 48 levels and 794 for 33.
        const float sigma = 26213.6f / static_cast<float>(c.levels);
        if (c.levels == 48) {
            EXPECT_NEAR(sigma, 546.1166f, 1e-3f);
        }
        gaussianiir1d(R.data(), 65536, sigma, 3);
        EXPECT_EQ(remapOf(f), R) << c.amount;
        EXPECT_NE(f.m_toneLut_p, nullptr);
    }
}

TEST(LocalFilterSetup, FourAmountTableDoesNotDependOnHistory)
{
    float amounts[4] = {0.3f, -0.2f, 0.6f, 0.1f};
    LocalFilter fresh(8, 16);
    fresh.setup(amounts);
    LocalFilter used(8, 16);
    // The earlier calls leave different ends and middles in the table. A leftover entry would show
    // in the comparison, and the smoothing would spread it to its neighbours.
    used.setup(-1.0f);
    const float row[2] = {0.9f, 3.0f};
    used.setup(cv::Mat(1, 2, CV_32F, const_cast<float*>(row)), 8, 0.0f);
    used.setup(amounts);
    EXPECT_EQ(remapOf(used), remapOf(fresh));
}

TEST(LocalFilterSetup, HugeFirstAmountCapsTheLevels)
{
    LocalFilter f(8, 16);
    float amounts[4] = {1.0e6f, 0.0f, 0.0f, 0.0f};
    f.setup(amounts);
    EXPECT_EQ(f.m_toneLevels, 256);
}

TEST(LocalFilterSetup, ToneLevelRowsSpacedByTheMemberCount)
{
    LocalFilter f(8, 16);
    f.setup(0.25f, 8, 8);
    f.setupLUT(3);
    // The spacing follows the 8 stored levels, not the 3 requested rows: 8191.875 instead of
    // 21845. Row k - 1 belongs to level k * step.
    const float step = 65535.0f / 8.0f;
    for (int k = 1; k < 3; ++k)
        for (int v = 0; v < 65536; v += 13)
            ASSERT_EQ(f.m_toneLut_p[(k - 1) * 65536 + v], toneOf(f.m_remap_p, k * step, v)) << k << " " << v;
    // T_{step}: pulled away from 8191.875 near it.
    EXPECT_EQ(f.m_toneLut_p[8000], toneOf(f.m_remap_p, step, 8000));
    // Index 32672.06 rounds to 32672, inside the stretch where the table is the diagonal, so the
    // tone is 8000 + 2 * 32672 - 65536 = 7808.
    EXPECT_LT(f.m_toneLut_p[8000], 8000);
}

TEST(LocalFilterSetup, CurveRuleStoresTheDeviationFromTheDiagonal)
{
    LocalFilter f(8, 16);
    // The diagonal itself: 32768 everywhere below the last point. Read from a
    // column view, so the curve is taken through a contiguous copy.
    cv::Mat twoCols(256, 2, CV_32F, cv::Scalar(5.0f));
    for (int i = 0; i < 256; ++i)
        twoCols.at<float>(i, 0) = i / 255.0f;
    EXPECT_TRUE(f.adjustRemap(twoCols.col(0)));
    for (int v = 0; v < 65279; ++v)
        ASSERT_NEAR(f.m_remap_p[v], 32768, 1) << v;
    // The last of the 256 points sits at 255 * 65535 / 256 = 65279. Nothing is interpolated beyond
    // it, so these entries keep their own index.
    for (int v = 65279; v < 65536; ++v)
        ASSERT_EQ(f.m_remap_p[v], v);

    // A raised curve by its points: trunc((c - i/255) * 32767 + 32768).
    std::vector<float> c(300);
    std::vector<int> L(256), V(256);
    for (int i = 0; i < 256; ++i) {
        c[i] = std::min(1.0f, i / 255.0f + 0.1f);
        L[i] = i * 65535 / 256;
        // For i = 0 this is trunc(0.1 * 32767 + 32768) = 36044. Where the curve is cut to 1 at the
        // right end, the deviation falls back to 0.
        V[i] = static_cast<int>((static_cast<double>(c[i]) - i / 255.0) * 32767 + 32768);
    }
    f.adjustRemap(cv::Mat(1, 300, CV_32F, c.data()));
    EXPECT_EQ(remapOf(f), linearTable(L, V));
    EXPECT_EQ(f.m_toneLevels, 16);
}

TEST(LocalFilterSetup, BadInputThrowsAndLeavesTheTables)
{
    LocalFilter f(8, 16);
    f.setup(0.3f, 8, 8);
    f.setupLUT(4);
    const auto before = remapOf(f);
    const uint16_t* table = f.m_toneLut_p;
    // Each matrix breaks one requirement: element type, column count, row count, or a curve length
    // one short of 256.
    cv::Mat ints(2, 2, CV_32S, cv::Scalar(1));
    cv::Mat oneCol(3, 1, CV_32F, cv::Scalar(0.5f));
    cv::Mat noRows(0, 2, CV_32F);
    cv::Mat shortCurve(1, 255, CV_32F, cv::Scalar(0.5f));
    cv::Mat intCurve(1, 256, CV_32S, cv::Scalar(0));
    const char* setupMsg = "ERROR - LocalFilter::setup - control points must be CV_32FC1 with a row and two columns";
    const char* curveMsg = "ERROR - LocalFilter::adjustRemap - curve must hold 256 floats";
    EXPECT_EQ(thrownText([&] { f.setup(ints, 8, 0.0f); }), setupMsg);
    EXPECT_EQ(thrownText([&] { f.setup(oneCol, 8, 0.0f); }), setupMsg);
    EXPECT_EQ(thrownText([&] { f.setup(noRows, 8, 0.0f); }), setupMsg);
    EXPECT_EQ(thrownText([&] { f.adjustRemap(shortCurve); }), curveMsg);
    EXPECT_EQ(thrownText([&] { f.adjustRemap(intCurve); }), curveMsg);
    EXPECT_EQ(thrownText([&] { f.setupLUT(0); }), "ERROR - LocalFilter::setupLUT - row count below 1");
    // The checks come before the first write, so table contents, tone row pointer and level count
    // are as the valid setup left them.
    EXPECT_EQ(remapOf(f), before);
    EXPECT_EQ(f.m_toneLut_p, table);
    EXPECT_EQ(f.m_toneLevels, 8);
}
