/*
 * Checks the single-precision plane operations in prim against scalar lambdas that do the same
 * arithmetic one pixel at a time. A table pairs each operation with its scalar form, and one loop
 * runs the table on regions of larger planes, once into a fresh output and once over the first
 * input. A second test expects one fixed error text for wrong types and sizes.
 */
#include "pixora/primitives/arith.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>

#include "common/planetest.h"

namespace {

struct Case {
    const char* name;
    // Takes two inputs so that unary operations fit the same table; they ignore the second plane.
    std::function<void(const cv::Mat&, const cv::Mat&, cv::Mat&)> run;
    // Returning float rounds the expected value to single precision, which is what allows exact
    // comparison below.
    std::function<float(float, float)> want;
};

const Case kCases[] = {
    {"add", [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { prim::add32f(a, b, d); },
     [](float a, float b) { return a + b; }},
    {"sub", [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { prim::sub32f(a, b, d); },
     [](float a, float b) { return a - b; }},
    {"mul", [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { prim::mul32f(a, b, d); },
     [](float a, float b) { return a * b; }},
    {"div", [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { prim::div32f(a, b, d); },
     [](float a, float b) { return a / b; }},
    {"sqr", [](const cv::Mat& a, const cv::Mat&, cv::Mat& d) { prim::sqr32f(a, d); },
     [](float a, float) { return a * a; }},
    {"addC", [](const cv::Mat& a, const cv::Mat&, cv::Mat& d) { prim::addC32f(a, 0.1f, d); },
     [](float a, float) { return a + 0.1f; }},
};

} // namespace

// Every result is the single-precision operation, on regions and in place.
TEST(Arith32f, SinglePrecisionOnRegionsAndInPlace)
{
    cv::Mat pa(9, 13, CV_32FC1), pb(9, 13, CV_32FC1);
    cv::RNG rng(3);
    rng.fill(pa, cv::RNG::UNIFORM, -2.0, 2.0);
    // Starting at 0.5 keeps the divisor of the div case away from zero.
    rng.fill(pb, cv::RNG::UNIFORM, 0.5, 3.0);
    // Regions 11 wide inside rows of 13 are not continuous, and their offsets differ, so code that
    // ignores the row step reads wrong pixels.
    const cv::Mat a = pa(cv::Rect(1, 2, 11, 5)), b = pb(cv::Rect(2, 1, 11, 5));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cv::Mat dst;
        c.run(a, b, dst);
        ASSERT_EQ(dst.size(), a.size());
        cv::Mat inPlace = a.clone();
        // Source and destination share one buffer, so each pixel must be read before it is
        // overwritten.
        c.run(inPlace, b, inPlace);
        for (int y = 0; y < a.rows; ++y)
            for (int x = 0; x < a.cols; ++x) {
                const float want = c.want(a.at<float>(y, x), b.at<float>(y, x));
                ASSERT_EQ(dst.at<float>(y, x), want) << y << "," << x;
                ASSERT_EQ(inPlace.at<float>(y, x), want) << y << "," << x;
            }
    }
    cv::Mat region = pa(cv::Rect(0, 0, 3, 2));
    prim::set32f(-0.5f, region);
    // The region covers rows 0 and 1 and columns 0 to 2: (1, 2) is its last pixel, and (2, 0) lies
    // just below it.
    EXPECT_EQ(pa.at<float>(1, 2), -0.5f);
    EXPECT_NE(pa.at<float>(2, 0), -0.5f);
}

TEST(Arith32f, RejectsOtherTypesAndSizes)
{
    const cv::Mat f(3, 3, CV_32FC1, cv::Scalar(1)), g(3, 4, CV_32FC1, cv::Scalar(1)), u(3, 3, CV_8UC1);
    cv::Mat dst;
    const std::string text = "ERROR - prim::arith - float planes of one size expected";
    EXPECT_EQ(thrownText([&] { prim::add32f(f, g, dst); }), text);
    EXPECT_EQ(thrownText([&] { prim::mul32f(f, u, dst); }), text);
    EXPECT_EQ(thrownText([&] { prim::sqr32f(u, dst); }), text);
    cv::Mat u2 = u.clone();
    EXPECT_EQ(thrownText([&] { prim::set32f(0.f, u2); }), text);
    // Rejected calls must fail before they allocate the output.
    EXPECT_TRUE(dst.empty());
}
