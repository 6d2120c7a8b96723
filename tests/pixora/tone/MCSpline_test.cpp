#include "pixora/tone/MCSpline.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void setPoints(MCSpline& s, std::initializer_list<std::pair<float, float>> pts)
{
    int i = 0;
    for (const auto& p : pts)
        s.setCtrPoint(i++, p.first, p.second);
    s.update();
}

} // namespace

TEST(MCSpline, LineThroughThreePointsAndTheOriginAsLeftEnd)
{
    MCSpline s(3);
    setPoints(s, {{0.1f, 0.1f}, {0.5f, 0.5f}, {0.9f, 0.9f}});
    for (float m : s.m_tangent)
        EXPECT_FLOAT_EQ(m, 1.0f);
    for (float x = 0.1f; x <= 0.9f; x += 0.05f)
        EXPECT_NEAR(s.value(x), x, 1e-6f) << x;
    // Below the first point the curve leaves the origin with slope 0.
    const float t = 0.5f, h01 = (-2.0f * t + 3.0f) * t * t, h11 = (t * t - t) * t;
    EXPECT_FLOAT_EQ(s.value(0.05f), (0.1f * h01) + (1.0f * h11) * 0.1f);
    EXPECT_LT(s.value(0.02f), 0.02f);
}

TEST(MCSpline, PointAtZeroNeverServesAsLeftEnd)
{
    MCSpline s(3);
    setPoints(s, {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    EXPECT_FLOAT_EQ(s.value(0.25f), 0.1875f);
    for (float x : {0.5f, 0.6f, 0.75f, 0.99f, 1.0f})
        EXPECT_NEAR(s.value(x), x, 1e-6f) << x;
    // x <= 0 still takes the origin as left end, even with a point below 0.
    MCSpline neg(3);
    setPoints(neg, {{-0.5f, 0.3f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    const float t = 0.5f, h01 = (-2.0f * t + 3.0f) * t * t, h11 = (t * t - t) * t;
    EXPECT_FLOAT_EQ(neg.value(0.25f), 0.5f * h01 + neg.m_tangent[1] * h11 * 0.5f);
}

TEST(MCSpline, FlatIntervalsAndTheLimiter)
{
    // Flat inner interval: both its tangents become 0 and the curve is flat.
    MCSpline flat(4);
    setPoints(flat, {{0.2f, 0.2f}, {0.4f, 0.6f}, {0.6f, 0.6f}, {0.8f, 1.0f}});
    EXPECT_EQ(flat.m_tangent[1], 0.0f);
    EXPECT_EQ(flat.m_tangent[2], 0.0f);
    for (float x = 0.4f; x <= 0.6f; x += 0.02f)
        EXPECT_NEAR(flat.value(x), 0.6f, 1e-6f);

    // Flat last interval: its right tangent is 0, its left one the average.
    MCSpline last(3);
    setPoints(last, {{0.2f, 0.2f}, {0.4f, 0.6f}, {0.6f, 0.6f}});
    EXPECT_EQ(last.m_tangent[2], 0.0f);
    EXPECT_FLOAT_EQ(last.m_tangent[1], 1.0f);

    // A steep secant next to a gentle one: alpha^2 + beta^2 > 9 pulls the
    // tangents back onto the circle of radius 3 (estimate + Newton step).
    MCSpline steep(3);
    setPoints(steep, {{0.1f, 0.0f}, {0.2f, 0.01f}, {0.3f, 1.0f}});
    const float d0 = steep.m_secant[0];
    const float a = steep.m_tangent[0] / d0, b = steep.m_tangent[1] / d0;
    EXPECT_NEAR(a * a + b * b, 9.0f, 9e-6f);
    const float m0 = d0, m1 = (d0 + steep.m_secant[1]) * 0.5f;
    const float s = (m0 / d0) * (m0 / d0) + (m1 / d0) * (m1 / d0);
    EXPECT_NEAR(steep.m_tangent[1], (d0 * (m1 / d0)) * (3.0f / std::sqrt(s)), 1e-6f * std::fabs(m1));
}

TEST(MCSpline, ValueAtPointsAndNarrowBrackets)
{
    MCSpline s(4);
    setPoints(s, {{0.1f, 0.3f}, {0.4f, 0.35f}, {0.4000001f, 0.9f}, {0.8f, 1.0f}});
    EXPECT_FLOAT_EQ(s.value(0.1f), 0.3f);
    EXPECT_FLOAT_EQ(s.value(0.8f), 1.0f);
    // Between two abscissae closer than 1e-6 the right ordinate is returned.
    EXPECT_FLOAT_EQ(s.value(0.40000005f), 0.9f);
    // Above the last point: nearly the tangent line from it.
    EXPECT_NEAR(s.value(0.9f), 1.0f + s.m_tangent[3] * 0.1f, 1e-4f);
}

TEST(MCSpline, RefusesBadCountsAndIndices)
{
    EXPECT_EQ(thrownText([] { MCSpline s(0); }), "ERROR - MCSpline::MCSpline - n < 1");
    MCSpline one(1);
    EXPECT_EQ(thrownText([&] { one.update(); }), "ERROR - MCSpline::update - n < 2");
    MCSpline s(5);
    for (int i : {-1, 5, 1000})
        EXPECT_EQ(thrownText([&] { s.setCtrPoint(i, 1.0f, 1.0f); }), "ERROR - MCSpline::setCtrPoint - index out of range");
    for (float x : s.m_x)
        EXPECT_EQ(x, 0.0f);
}
