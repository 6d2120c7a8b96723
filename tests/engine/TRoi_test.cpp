/*
 * Checks how a region's origin is rounded to even numbers and how makeInside() trims a region to a
 * picture of W by H.
 */
#include "engine/TRoi.h"

#include <gtest/gtest.h>

TEST(TRoi, RoundsTheOriginTowardZeroToEven)
{
    // 7 drops to 6 and -5 rises to -4; rounding down would give -6.
    TRoi r(10, 10, 7, -5, 1);
    EXPECT_EQ(r.x, 6);
    EXPECT_EQ(r.y, -4);
    EXPECT_EQ(TRoi(1, 1, -3, 3, 1).x, -2);
    EXPECT_TRUE(r.set(10, 10, 8, 4, 2));
    // 9 is rounded to 8 before the comparison, so nothing changes and set() returns false.
    EXPECT_FALSE(r.set(10, 10, 9, 4, 2));
    EXPECT_EQ(r.x, 8);
    EXPECT_TRUE(r == TRoi(10, 10, 8, 4, 2));
    EXPECT_FALSE(r == TRoi(10, 10, 8, 4, 3));
}

TEST(TRoi, MakeInsideFitsTheRegion)
{
    struct Case {
        TRoi in;
        int W, H;
        TRoi out;
    };
    // In the first case x rises to 0, then 300 / 4 leaves a width of 75 and (200 - 20) / 4 a
    // height of 45.
    const Case cases[] = {
        {TRoi(100, 50, -10, 20, 4), 300, 200, TRoi(75, 45, 0, 20, 4)},
        // dec 0 cannot shorten anything; it becomes 1.
        {TRoi(100, 50, 10, 20, 0), 300, 200, TRoi(100, 50, 10, 20, 1)},
        {TRoi(500, 50, 10, 20, 0), 300, 200, TRoi(300, 50, 10, 20, 1)},
        // Shortened with 40, then bounded to 32.
        {TRoi(10, 10, 0, 0, 40), 300, 200, TRoi(7, 5, 0, 0, 32)},
        {TRoi(10, 10, 400, 300, 1), 300, 200, TRoi(0, 0, 300, 200, 1)},
        {TRoi(-5, -5, 0, 0, 1), 300, 200, TRoi(0, 0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        // makeInside() works in place, so the const table entry is copied first.
        TRoi r = c.in;
        r.makeInside(c.W, c.H);
        EXPECT_EQ(r.w, c.out.w);
        EXPECT_EQ(r.h, c.out.h);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.dec, c.out.dec);
    }
}
