#include "pixora/primitives/expf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

TEST(ExpScaled, CloseToLibmOverTheUsefulRange)
{
    std::vector<float> x;
    for (float v = -87.0f; v <= 88.0f; v += 0.0137f)
        x.push_back(v);
    for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 1e-8f, -1e-8f, 0.34657359f, -0.34657359f})
        x.push_back(v);
    std::vector<float> y(x.size());
    prim::expScaled(x.data(), 1.0f, y.data(), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const double ref = std::exp(static_cast<double>(x[i]));
        ASSERT_NEAR(y[i] / ref, 1.0, 4e-7) << "x = " << x[i];
    }
}

TEST(ExpScaled, ScalesInFloatFlushesUnderflowAndKeepsNaN)
{
    const float x[] = {2.0f, -50.0f, -100.0f, -1e30f, NAN};
    float y[5];
    prim::expScaled(x, -0.5f, y, 5);
    EXPECT_NEAR(y[0], std::exp(-1.0), 1e-7);
    EXPECT_NEAR(y[1] / std::exp(25.0), 1.0, 4e-7);
    prim::expScaled(x, 1.0f, y, 5);
    EXPECT_EQ(y[2], 0.0f);
    EXPECT_EQ(y[3], 0.0f);
    EXPECT_TRUE(std::isnan(y[4]));
    const float zero = 0.0f;
    prim::expScaled(&zero, 3.0f, y, 1);
    EXPECT_EQ(y[0], 1.0f);
}

TEST(ExpScaled, ValueDependsOnlyOnTheElement)
{
    std::vector<float> x(103);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = -0.37f * static_cast<float>(i) + 5.0f;
    std::vector<float> whole(x.size()), part(x.size());
    prim::expScaled(x.data(), 0.7f, whole.data(), 103);
    for (int b = 0; b < 103; b += 7)
        prim::expScaled(x.data() + b, 0.7f, part.data() + b, std::min(7, 103 - b));
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(whole[i], part[i]) << i;
    std::vector<float> inplace = x;
    prim::expScaled(inplace.data(), 0.7f, inplace.data(), 103);
    EXPECT_EQ(inplace, whole);
}
