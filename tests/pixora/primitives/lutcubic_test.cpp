#include "pixora/primitives/lutcubic.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(LutCubic16u, ExactAtLevelsUnchangedOutsideCubicBetween)
{
    const int levels[5] = {1000, 2000, 3000, 4000, 5000};
    // values = v^3 / 1e7 + v / 2: a cubic, so every 4-point window reproduces it.
    auto f = [](double v) { return v * v * v / 1e7 + v / 2.0; };
    int values[5];
    for (int i = 0; i < 5; ++i)
        values[i] = static_cast<int>(f(levels[i]));
    struct Case {
        int in, expect;
    } cases[] = {
        {0, 0}, {999, 999},                   // below the first level
        {5000, 5000}, {65535, 65535},         // at or above the last level
        {1000, values[0]}, {3000, values[2]}, {4000, values[3]},
        {1500, static_cast<int>(std::nearbyint(f(1500)))},   // first segment
        {2750, static_cast<int>(std::nearbyint(f(2750)))},
        {4999, static_cast<int>(std::nearbyint(f(4999)))},   // last segment
    };
    std::vector<uint16_t> data;
    for (const Case& c : cases)
        data.push_back(static_cast<uint16_t>(c.in));
    prim::lutCubic16u(data.data(), static_cast<int>(data.size()), values, levels, 5);
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(data[i], cases[i].expect) << cases[i].in;
}

TEST(LutCubic16u, SaturatesAndFewLevels)
{
    // Midway between the inner two of four points the cubic is
    // (9(v1 + v2) - (v0 + v3)) / 16: beyond 0 .. 65535 here, so clipped.
    const int levels[4] = {0, 100, 200, 300};
    const int hump[4] = {0, 65535, 65535, 0}, dip[4] = {65535, 0, 0, 65535};
    std::vector<uint16_t> d = {150, 100};
    prim::lutCubic16u(d.data(), 2, hump, levels, 4);
    EXPECT_EQ(d, (std::vector<uint16_t>{65535, 65535}));
    d = {150, 250};
    prim::lutCubic16u(d.data(), 2, dip, levels, 4);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 24576);  // the last segment uses the same four points: 24575.625
    // Two levels: the line between them.
    const int l2[2] = {0, 1000}, v2[2] = {0, 500};
    std::vector<uint16_t> e = {1, 3, 999, 1000};
    prim::lutCubic16u(e.data(), 4, v2, l2, 2);
    EXPECT_EQ(e, (std::vector<uint16_t>{0, 2, 500, 1000}));  // 0.5 and 1.5 to even, 499.5 to even
}

TEST(LutCubic16u, RefusesBadLevels)
{
    std::vector<uint16_t> d = {5, 6};
    const int up[3] = {0, 10, 10}, v[3] = {1, 2, 3};
    EXPECT_EQ(thrownText([&] { prim::lutCubic16u(d.data(), 2, v, up, 3); }), "ERROR - prim::lutCubic16u - levels must rise");
    EXPECT_EQ(thrownText([&] { prim::lutCubic16u(d.data(), 2, v, up, 1); }),
              "ERROR - prim::lutCubic16u - at least two levels expected");
    EXPECT_EQ(d, (std::vector<uint16_t>{5, 6}));
}
