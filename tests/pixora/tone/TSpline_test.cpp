/*
 * Checks cubic interpolation and its helper solvers against answers known in advance: a straight
 * line, cubics, a quartic and a small linear system. A spline object holds its points in m_x and
 * m_y, and update() has to run after they are set so that value() finds matching coefficients in
 * m_b, m_c and m_d. The static functions work on plain arrays, so some tests feed them hand-made
 * coefficients or the object's own arrays. The last test pins the smallest accepted counts and the
 * texts thrown below them.
 */
#include "pixora/tone/TSpline.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Horner form of 0.5t^3 - 1.25t^2 + 0.75t + 0.2. Degree three matters: a not-a-knot spline through
// five or more points reproduces no higher degree in general.
float cubicPoly(float t)
{
    return ((0.5f * t - 1.25f) * t + 0.75f) * t + 0.2f;
}

} // namespace

TEST(TSpline, FivePointIdentityReproducesTheLineEverywhere)
{
    TSpline s(5);
    // The constructor already places the points on the diagonal at i / (n - 1). Quarters are exact
    // in float, so plain equality holds.
    const float expect[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.m_x[i], expect[i]);
        EXPECT_EQ(s.m_y[i], expect[i]);
    }
    s.update();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(s.m_b[i], 1.0f, 1e-6f);
        EXPECT_NEAR(s.m_c[i], 0.0f, 1e-6f);
        EXPECT_NEAR(s.m_d[i], 0.0f, 1e-6f);
    }
    // Inside and outside [0, 1]: no clamping.
    for (float t : {-0.7f, -0.01f, 0.0f, 0.1f, 0.25f, 0.49f, 0.5f, 0.9f, 1.0f, 1.3f, 2.5f})
        EXPECT_NEAR(s.value(t), t, 1e-5f) << t;
    // The points are only read.
    EXPECT_EQ(s.m_x[3], 0.75f);
    EXPECT_EQ(s.m_y[4], 1.0f);
}

TEST(TSpline, NotAKnotIsOneCubicForFourPointsAndReproducesCubics)
{
    TSpline four(4);
    const float x4[4] = {0.0f, 0.3f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        four.m_x[i] = x4[i];
        four.m_y[i] = std::sin(3.0f * x4[i]);
    }
    four.update();
    // Not-a-knot makes the third derivative continuous at the second and the last but one point.
    // With four points these are the two inner ones, so the three intervals share one d.
    EXPECT_NEAR(four.m_d[0], four.m_d[1], 1e-4f);
    EXPECT_NEAR(four.m_d[1], four.m_d[2], 1e-4f);

    TSpline five(5);
    const float x5[5] = {-0.2f, 0.1f, 0.45f, 0.6f, 1.1f};
    for (int i = 0; i < 5; ++i) {
        five.m_x[i] = x5[i];
        five.m_y[i] = cubicPoly(x5[i]);
    }
    // Fills the object's own coefficient arrays without going through update(), so value() below
    // evaluates what this call wrote.
    TSpline::cubic_nak(five.m_n, five.m_x, five.m_y, five.m_b, five.m_c, five.m_d);
    // The step 1/16 is exact in float, so the loop really ends on 1.5. Both ends lie beyond the
    // points (-0.2 to 1.1), which tests the extrapolation too.
    for (float t = -0.5f; t <= 1.5f; t += 0.0625f)
        EXPECT_NEAR(five.value(t), cubicPoly(t), 2e-5f) << t;
}

TEST(TSpline, IntervalSearchAndExtrapolation)
{
    // Coefficients that name their interval: y[k] = 10 k, b = c = d = 0 except
    // a distinct linear term, so the interval used shows in the result.
    const float x[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    const float y[4] = {0.0f, 10.0f, 20.0f, 30.0f};
    // Four points have three intervals, so b[3] belongs to none. At t = 3 the last interval gives
    // 20 + 3 * (3 - 2) = 23, while starting from the last point would give 30.
    const float b[4] = {1.0f, 2.0f, 3.0f, 0.0f};
    const float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        float t, expect;
    } cases[] = {
        {-1.0f, -1.0f},  // below x[0]: interval 0 extrapolated
        {0.5f, 0.5f},    // interval 0
        {1.0f, 10.0f},   // an inner abscissa belongs to the interval on its right
        {2.0f, 20.0f},   // at x[n-2]: last interval
        {3.0f, 23.0f},   // at x[n-1]: last interval
        {5.0f, 29.0f},   // above: last interval extrapolated
        {NAN, NAN},
    };
    for (const Case& k : cases) {
        const float v = TSpline::spline_eval(4, x, y, b, c, d, k.t);
        // NaN compares unequal even to itself, so this case needs its own check.
        if (std::isnan(k.expect))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_FLOAT_EQ(v, k.expect) << k.t;
    }
}

TEST(TSpline, ClampedOnTheLineIsTheLine)
{
    const float x[6] = {0.0f, 0.2f, 0.3f, 0.7f, 0.8f, 1.0f};
    float y[6], b[6], c[6], d[6];
    for (int i = 0; i < 6; ++i)
        y[i] = x[i];
    TSpline::cubic_clamped(6, x, y, b, c, d, 1.0f, 1.0f);
    for (int i = 0; i < 5; ++i) {
        // The tolerance widens from b to d because rounding errors are divided by higher powers of
        // the interval length, which is as short as 0.1 here.
        EXPECT_NEAR(b[i], 1.0f, 1e-6f);
        EXPECT_NEAR(c[i], 0.0f, 1e-5f);
        EXPECT_NEAR(d[i], 0.0f, 1e-4f);
    }
    // Prescribed end slopes are met.
    for (int i = 0; i < 6; ++i)
        y[i] = x[i] * x[i];
    // The slopes are those of x^2, namely 2x at 0 and at 1.
    TSpline::cubic_clamped(6, x, y, b, c, d, 0.0f, 2.0f);
    EXPECT_NEAR(b[0], 0.0f, 1e-5f);
    const float h = x[5] - x[4];
    // Derivative of the last piece at its right end. For x^2 this is 1.6 + 2 * 1 * 0.2 + 0 = 2.
    EXPECT_NEAR(b[4] + 2.0f * c[4] * h + 3.0f * d[4] * h * h, 2.0f, 1e-4f);
}

TEST(TSpline, NevilleAndNewtonFormAgree)
{
    const float x[5] = {-1.0f, -0.25f, 0.3f, 0.9f, 2.0f};
    float f[5];
    auto quartic = [](float t) { return (((0.3f * t - 0.5f) * t + 1.0f) * t - 2.0f) * t + 0.25f; };
    for (int i = 0; i < 5; ++i)
        f[i] = quartic(x[i]);
    // divdiff returns an array the caller must release with delete[], hence the array form of
    // unique_ptr.
    std::unique_ptr<float[]> a(TSpline::divdiff(5, x, f));
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(TSpline::neville(5, x, f, x[i]), f[i], 1e-5f);
        EXPECT_NEAR(TSpline::nf_eval(5, x, a.get(), x[i]), f[i], 1e-5f);
    }
    // Five nodes fix a quartic completely, so both forms must also follow it outside the nodes,
    // which span -1 to 2.
    for (float t = -1.5f; t < 2.5f; t += 0.1f) {
        EXPECT_NEAR(TSpline::neville(5, x, f, t), quartic(t), 2e-4f) << t;
        EXPECT_NEAR(TSpline::nf_eval(5, x, a.get(), t), TSpline::neville(5, x, f, t), 2e-4f) << t;
    }
    // A single node gives a constant, whatever t is.
    EXPECT_EQ(TSpline::neville(1, x, f, 7.0f), f[0]);
    std::unique_ptr<float[]> one(TSpline::divdiff(1, x, f));
    EXPECT_EQ(one[0], f[0]);
}

TEST(TSpline, Tridiagonal)
{
    float a1[1] = {0.0f}, b1[1] = {4.0f}, c1[1] = {0.0f}, r1[1] = {10.0f};
    TSpline::tridiagonal(1, a1, b1, c1, r1);
    EXPECT_EQ(r1[0], 2.5f);
    // [2 1 0; 1 3 1; 0 1 2] u = (4, 10, 8) -> u = (1, 2, 3)
    float a[3] = {1.0f, 1.0f, 0.0f}, b[3] = {2.0f, 3.0f, 2.0f}, c[3] = {1.0f, 1.0f, 0.0f};
    float r[3] = {4.0f, 10.0f, 8.0f};
    // The solution replaces the right side in r. Here a[i] stands below b[i], in row i + 1, so
    // a[2] is unused; read as row i's entry, a[2] = 0 would give u[2] = 8 / 2 = 4 instead of 3.
    TSpline::tridiagonal(3, a, b, c, r);
    EXPECT_NEAR(r[0], 1.0f, 1e-6f);
    EXPECT_NEAR(r[1], 2.0f, 1e-6f);
    EXPECT_NEAR(r[2], 3.0f, 1e-6f);
}

TEST(TSpline, CountsBelowTheMinimumThrow)
{
    float v[8] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    float w[8] = {};
    // The constructor accepts three points, so the second case gets as far as update() before it
    // throws. w stands in the output positions and is compared with zero at the end.
    struct Case {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[] { TSpline s(1); }, "ERROR - TSpline::TSpline - n < 2"},
        {[] { TSpline s(3); s.update(); }, "ERROR - TSpline::cubic_nak - n < 4"},
        {[&] { TSpline::cubic_clamped(1, v, v, w, w, w, 0.0f, 0.0f); }, "ERROR - TSpline::cubic_clamped - n < 2"},
        {[&] { TSpline::spline_eval(1, v, v, v, v, v, 0.0f); }, "ERROR - TSpline::spline_eval - n < 2"},
        {[&] { TSpline::neville(0, v, v, 0.0f); }, "ERROR - TSpline::neville - n < 1"},
        {[&] { delete[] TSpline::divdiff(0, v, v); }, "ERROR - TSpline::divdiff - n < 1"},
        {[&] { TSpline::nf_eval(-1, v, v, 0.0f); }, "ERROR - TSpline::nf_eval - n < 1"},
        {[&] { TSpline::tridiagonal(0, v, v, v, w); }, "ERROR - TSpline::tridiagonal - n < 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownText(c.call), c.text);
    // A refused call writes nothing.
    for (float x : w)
        EXPECT_EQ(x, 0.0f);
}
