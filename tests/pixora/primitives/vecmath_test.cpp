/*
 * Checks the float array routines against values worked out by hand, mostly with exact equality.
 * One output array is reused from call to call, so some steps depend on what the previous one left
 * there.
 */
#include "pixora/primitives/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(VecMath, ElementWiseResultsIncludingInPlace)
{
    const std::vector<float> a = {1.0f, -2.5f, 0.0f, 9.0f, 1e-4f};
    const std::vector<float> b = {2.0f, 0.5f, 4.0f, -3.0f, 1.0f};
    const int n = static_cast<int>(a.size());
    std::vector<float> y(a.size());

    prim::vSub(a.data(), b.data(), y.data(), n);
    EXPECT_EQ(y, (std::vector<float>{-1.0f, -3.0f, -4.0f, 12.0f, 1e-4f - 1.0f}));
    prim::vDiv(a.data(), b.data(), y.data(), n);
    EXPECT_EQ(y, (std::vector<float>{0.5f, -5.0f, 0.0f, -3.0f, 1e-4f}));
    y = a;
    // The array being divided is the second argument: y starts as a and ends as a / b.
    prim::vDivI(b.data(), y.data(), n);
    EXPECT_EQ(y, (std::vector<float>{0.5f, -5.0f, 0.0f, -3.0f, 1e-4f}));
    prim::vAbs(a.data(), y.data(), n);
    EXPECT_EQ(y, (std::vector<float>{1.0f, 2.5f, 0.0f, 9.0f, 1e-4f}));
    prim::vPowx(y.data(), 0.5f, y.data(), n);
    EXPECT_EQ(y, (std::vector<float>{1.0f, std::sqrt(2.5f), 0.0f, 3.0f, std::sqrt(1e-4f)}));
    prim::vAddC(a.data(), 1e-4f, y.data(), n);
    EXPECT_EQ(y[2], 1e-4f);
    // Length 3 stops before the -3, which has no real logarithm.
    prim::vLn(b.data(), y.data(), 3);
    EXPECT_FLOAT_EQ(y[0], std::log(2.0f));
    EXPECT_FLOAT_EQ(y[1], std::log(0.5f));
    // a[2] is 0, whose logarithm is minus infinity and must come through as such.
    prim::vLn(a.data() + 2, y.data(), 1);
    EXPECT_TRUE(std::isinf(y[0]) && y[0] < 0);
}

TEST(VecMath, LongArraysAndEmptyLengths)
{
    // Long enough to run on the thread team.
    const int n = (1 << 17) + 3;
    std::vector<float> v(static_cast<size_t>(n), -1.0f), d(static_cast<size_t>(n), 2.0f);
    prim::vSet(6.0f, v.data(), n);
    prim::vDivI(d.data(), v.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(v[static_cast<size_t>(i)], 3.0f) << i;
    prim::vSet(1.0f, v.data(), 0);
    prim::vDivI(d.data(), v.data(), 0);
    // Zero-length calls must not touch the first element, which still holds 6 / 2.
    EXPECT_EQ(v[0], 3.0f);
}
