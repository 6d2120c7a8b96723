#include "pixora/primitives/lutlinear.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LutLinear32f, InterpolatesInsideAndKeepsOutside)
{
    const float levels[] = {0.0f, 1.0f, 1.0f, 3.0f};
    const float values[] = {10.0f, 20.0f, 100.0f, 140.0f};
    struct Case {
        float in, out;
    } cases[] = {
        {-1.0f, -1.0f}, {0.0f, 10.0f},  {0.5f, 15.0f}, {0.999f, 19.99f},
        // 1 lies in no segment but the one starting at the repeated level.
        {1.0f, 100.0f}, {2.0f, 120.0f}, {3.0f, 3.0f},  {5.0f, 5.0f},
    };
    std::vector<float> in, expect;
    for (const Case& c : cases) {
        in.push_back(c.in);
        expect.push_back(c.out);
    }
    cv::Mat src(1, static_cast<int>(in.size()), CV_32FC1, in.data()), dst;
    prim::lutLinear32f(src, dst, values, levels, 4);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_FLOAT_EQ(dst.at<float>(0, static_cast<int>(i)), expect[i]) << "input " << in[i];
    prim::lutLinear32f(src, src, values, levels, 4);
    EXPECT_EQ(cv::norm(src, dst, cv::NORM_INF), 0.0);
}

TEST(LutLinear16s, RoundsHalvesAwayFromZeroAndSaturates)
{
    struct Case {
        int l0, l1, v0, v1;
        short in, out;
    } cases[] = {
        {0, 3, 0, 1, 1, 0},          {0, 3, 0, 1, 2, 1},          {0, 2, 0, 1, 1, 1},
        {0, 2, 0, -1, 1, -1},        {0, 2, 0, 100000, 1, 32767}, {0, 2, 0, -100000, 1, -32768},
        {10, 20, 100, 0, 15, 50},    {10, 20, 100, 0, 9, 9},      {10, 20, 100, 0, 20, 20},
        {-32768, 32768, -32768, 32767, 32767, 32766},
        {-32768, 32768, -32768, 32767, -32768, -32768},
    };
    for (const Case& c : cases) {
        const int levels[] = {c.l0, c.l1}, values[] = {c.v0, c.v1};
        const int* const l[] = {levels};
        const int* const v[] = {values};
        short sample = c.in;
        cv::Mat m(1, 1, CV_16SC1, &sample);
        prim::lutLinear16s(m, m, v, l, 2);
        EXPECT_EQ(sample, c.out) << c.l0 << ".." << c.l1 << " -> " << c.v0 << ".." << c.v1 << " at " << c.in;
    }
}

TEST(LutLinear16s, SkipsZeroWidthSegmentsAndMapsChannelsApart)
{
    // The histogram transfers begin their levels -32768, -32768.
    const int levels0[] = {-32768, -32768, 0, 32767};
    const int values0[] = {5, -32768, 0, 32767};
    const int levels1[] = {-100, 0, 100, 200};
    const int values1[] = {0, 1000, 2000, 3000};
    const int levels2[] = {0, 10, 20, 30};
    const int values2[] = {0, -10, -20, -30};
    const int* const l[] = {levels0, levels1, levels2};
    const int* const v[] = {values0, values1, values2};
    cv::Mat src(3, 5, CV_16SC3);
    const short in[5][3] = {{-32768, -100, 0}, {-16384, -50, 5}, {0, 150, 25}, {32767, 200, 30}, {100, -101, -1}};
    const short out[5][3] = {{-32768, 0, 0}, {-16384, 500, -5}, {0, 2500, -25}, {32767, 200, 30}, {100, -101, -1}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            src.at<cv::Vec3s>(y, x) = cv::Vec3s(in[x][0], in[x][1], in[x][2]);
    cv::Mat dst;
    prim::lutLinear16s(src, dst, v, l, 4);
    prim::lutLinear16s(src, src, v, l, 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(dst.at<cv::Vec3s>(y, x)[c], out[x][c]) << x << " channel " << c;
                ASSERT_EQ(src.at<cv::Vec3s>(y, x)[c], out[x][c]) << "in place " << x << " channel " << c;
            }
}

TEST(LutLinear, RejectsOtherTypes)
{
    const int li[] = {0, 1};
    const int* const l[] = {li};
    const float lf[] = {0, 1};
    cv::Mat dst;
    EXPECT_THROW(prim::lutLinear16s(cv::Mat(1, 1, CV_16UC1), dst, l, l, 2), const char*);
    EXPECT_THROW(prim::lutLinear32f(cv::Mat(1, 1, CV_32FC3), dst, lf, lf, 2), const char*);
}

TEST(LutLinear16u, RoundsHalfUpClampsAndSkipsPairsOutOfOrder)
{
    std::vector<uint16_t> t(100);
    for (int v = 0; v < 100; ++v)
        t[v] = static_cast<uint16_t>(v);
    // 10..20 rises by 5 over 10 (halves round up), 20..21 is one entry wide
    // (its own value), 21..30 stays below 0, 30..40 rises by 10 a step, 40 -> 35
    // is out of order, 35..50 lies above 65535 and overlaps 30..40.
    const int levels[] = {10, 20, 21, 30, 40, 35, 50};
    const int values[] = {100, 105, -7, -50, 50, 65000, 70000};
    prim::lutLinear16u(t.data(), 100, values, levels, 7);
    const int expect[][2] = {{9, 9},   {10, 100}, {11, 101}, {19, 105}, {20, 105},   {21, 0},  {29, 0},
                             {35, 0},  {36, 10},  {39, 40},  {40, 65535}, {49, 65535}, {50, 50}, {99, 99}};
    for (const auto& e : expect)
        EXPECT_EQ(t[e[0]], e[1]) << e[0];

    std::vector<uint16_t> same(t);
    prim::lutLinear16u(t.data(), 100, values, levels, 1);
    EXPECT_EQ(t, same);
}
