/*
 * Pins the values of offset + slope * x for x from 0 upwards, rounded half up and clamped to 16 or
 * 8 bits. Both widths run on the same cases, and guard entries show where the writing stops.
 */
#include "pixora/primitives/ramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Ramp, RoundsHalfUpAndSaturates)
{
    struct Case {
        float offset, slope;
        int x;
        int expect16, expect8;
    } cases[] = {
        {0.0f, 1.0f, 200, 200, 200},         // identity
        {0.5f, 1.0f, 2, 3, 3},               // half rounds up, not to even
        {1.5f, 1.0f, 0, 2, 2},
        {0.49f, 1.0f, 4, 4, 4},
        {-0.25f, 1.0f, 0, 0, 0},             // below 0
        {0.0f, -1.0f, 3, 0, 0},
        {-81920.0f, 3.5f, 32534, 31949, 255},  // the steep contrast ramp
        {-81920.0f, 3.5f, 33002, 33587, 255},
        {65534.5f, 0.0f, 0, 65535, 255},     // at max - 0.5: max
        {65534.4f, 0.0f, 0, 65534, 255},
        {254.5f, 0.0f, 0, 255, 255},
        {254.4f, 0.0f, 0, 254, 254},
        {0.0f, 2.0f, 100, 200, 200},
        {0.0f, 2.0f, 200, 400, 255},
        {NAN, 1.0f, 5, 0, 0},
    };
    for (const Case& c : cases) {
        // The table is just long enough to end at x, and the 7 is a filler that no expected value
        // uses.
        std::vector<uint16_t> a(static_cast<size_t>(c.x) + 1, 7);
        std::vector<uint8_t> b(static_cast<size_t>(c.x) + 1, 7);
        prim::ramp16u(a.data(), c.x + 1, c.offset, c.slope);
        prim::ramp8u(b.data(), c.x + 1, c.offset, c.slope);
        EXPECT_EQ(a[static_cast<size_t>(c.x)], c.expect16) << c.offset << " " << c.slope << " " << c.x;
        EXPECT_EQ(b[static_cast<size_t>(c.x)], c.expect8) << c.offset << " " << c.slope << " " << c.x;
    }
}

TEST(Ramp, WritesExactlyCountEntries)
{
    std::vector<uint16_t> a(6, 9);
    // Entry i gets 10 + i, starting one past the front; the 9 at each end must survive.
    prim::ramp16u(a.data() + 1, 4, 10.0f, 1.0f);
    EXPECT_EQ(a, (std::vector<uint16_t>{9, 10, 11, 12, 13, 9}));
    prim::ramp16u(a.data(), 0, 0.0f, 0.0f);
    EXPECT_EQ(a[0], 9);
}
