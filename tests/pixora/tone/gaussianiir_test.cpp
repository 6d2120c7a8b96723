/*
 * Tests a recursive Gaussian blur on lines, planes and volumes, in place and for float and integer
 * samples. Constants must survive, an impulse must keep its sum and spread evenly, and integer
 * results must equal the rounded float ones. For planes, a simple reference filter repeats the
 * same arithmetic line by line, and the result has to match it without any tolerance. The
 * one-dimensional calls ignore unusable parameters, while the two-dimensional call throws for
 * them.
 */
#include "pixora/tone/gaussianiir.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// The plain per-line form: every row, then every column, then the scale.
void reference2d(cv::Mat& m, float sigma, int n)
{
    // Needs sigma > 0 and n >= 1, as both end up in a divisor. For sigma 2 and n = 3, lambda is 4
    // / 6 = 0.667, nu about 0.314 and b about 1.457.
    const float lambda = sigma * sigma / (2.0f * n);
    const float nu = (1.0f + 2.0f * lambda - std::sqrt(1.0f + 4.0f * lambda)) / (2.0f * lambda);
    const float b = 1.0f / (1.0f - nu);
    double p = 1.0;
    // A forward and backward sweep multiplies a constant by b * b, and nu / lambda equals 1 / (b *
    // b). With n sweeps along each of two axes, 2n such factors restore the level.
    for (int i = 0; i < 2 * n; ++i)
        p *= static_cast<double>(nu / lambda);
    auto pass = [&](float* s, int len, int stride) {
        // Starts the recursion as if the line went on forever with its first value. A constant v
        // then stays at b * v, since v + nu * b * v = b * v; without this the ends would darken.
        s[0] *= b;
        for (int i = 1; i < len; ++i)
            s[i * stride] += nu * s[(i - 1) * stride];
        s[(len - 1) * stride] *= b;
        for (int i = len - 1; i > 0; --i)
            s[(i - 1) * stride] += nu * s[i * stride];
    };
    // The step is in bytes and may include pixels outside a region, so columns are walked with it
    // and not with m.cols.
    const int stride = static_cast<int>(m.step / sizeof(float));
    for (int y = 0; y < m.rows; ++y)
        for (int k = 0; k < n; ++k)
            pass(m.ptr<float>(y), m.cols, 1);
    for (int x = 0; x < m.cols; ++x)
        for (int k = 0; k < n; ++k)
            pass(m.ptr<float>(0) + x, m.rows, stride);
    // Scaling once at the end is part of the exact match: scaling after each sweep would round
    // differently.
    m *= static_cast<float>(p);
}

} // namespace

TEST(GaussianIir, ConstantsStayImpulsesSpreadSymmetrically)
{
    std::vector<float> c(50, 3.5f);
    gaussianiir1d(c.data(), 50, 4.0f, 3);
    for (float v : c)
        EXPECT_NEAR(v, 3.5f, 1e-4f);
    std::vector<float> imp(201, 0.0f);
    imp[100] = 1000.0f;
    gaussianiir1d(imp.data(), 201, 5.0f, 4);
    EXPECT_NEAR(std::accumulate(imp.begin(), imp.end(), 0.0), 1000.0, 0.1);
    for (int d = 1; d < 40; ++d)
        EXPECT_NEAR(imp[100 + d], imp[100 - d], 1e-3f);
    // A Gaussian with sigma 5 and sum 1000 peaks near 1000 / (5 * 2.507) = 80.
    EXPECT_LT(imp[100], 100.0f);
    // Variance near sigma^2.
    double var = 0.0;
    for (int i = 0; i < 201; ++i)
        var += imp[i] * (i - 100.0) * (i - 100.0) / 1000.0;
    // Each of the n sweeps adds a variance of 2 * lambda = sigma^2 / n, so four of them add up to
    // 25.
    EXPECT_NEAR(var, 25.0, 2.5);

    cv::Mat m(40, 30, CV_32FC1, cv::Scalar(12.0f));
    gaussianiir2d(m, 3.0f, 3);
    EXPECT_LE(maxAbsDiff(m, cv::Mat(40, 30, CV_32FC1, cv::Scalar(12.0f))), 1e-3);
    cv::Mat i2(41, 41, CV_32FC1, cv::Scalar(0.0f));
    i2.at<float>(20, 20) = 1000.0f;
    gaussianiir2d(i2, 3.0f, 3);
    EXPECT_NEAR(cv::sum(i2)[0], 1000.0, 0.1);
    // The arguments are row, then column: five pixels right of the centre against five below it,
    // so the two axes must blur alike.
    EXPECT_NEAR(i2.at<float>(20, 25), i2.at<float>(25, 20), 1e-4f);
    EXPECT_NEAR(i2.at<float>(15, 20), i2.at<float>(20, 15), 1e-4f);

    // Volume: x fastest, then y, then z.
    const int n = 21, c0 = 10;
    auto at = [&](int x, int y, int z) { return static_cast<size_t>((z * n + y) * n + x); };
    std::vector<float> vol(static_cast<size_t>(n * n * n), 0.0f), flat(4 * 5 * 6, 2.0f);
    vol[at(c0, c0, c0)] = 1000.0f;
    gaussianiir3d(vol.data(), n, n, n, 1.5f, 3);
    EXPECT_NEAR(std::accumulate(vol.begin(), vol.end(), 0.0), 1000.0, 0.1);
    // The three checks link +x to -x, +x to +y and -y to +z, so a wrong stride on one axis shows
    // up.
    for (int d : {1, 2, 3}) {
        EXPECT_NEAR(vol[at(c0 + d, c0, c0)], vol[at(c0 - d, c0, c0)], 1e-3f);
        EXPECT_NEAR(vol[at(c0 + d, c0, c0)], vol[at(c0, c0 + d, c0)], 1e-3f);
        EXPECT_NEAR(vol[at(c0, c0 - d, c0)], vol[at(c0, c0, c0 + d)], 1e-3f);
    }
    gaussianiir3d(flat.data(), 4, 5, 6, 2.0f, 2);
    for (float v : flat)
        EXPECT_NEAR(v, 2.0f, 1e-4f);
}

TEST(GaussianIir, IntegerVariantsRoundAndClip)
{
    std::vector<unsigned short> s = {0, 100, 65535, 65535, 65535, 7, 0, 30000};
    const auto orig = s;
    gaussianiir1d(s.data(), 8, 0.0f, 3);  // sigma 0: exactly unchanged
    EXPECT_EQ(s, orig);
    // Negative and zero step counts leave the line alone here, whereas gaussianiir2d throws for a
    // negative count.
    gaussianiir1d(s.data(), 8, 2.0f, -1);
    EXPECT_EQ(s, orig);
    gaussianiir1d(s.data(), 8, 2.0f, 0);
    EXPECT_EQ(s, orig);
    // Against the float variant: rounded to nearest and clipped.
    std::vector<float> f(orig.begin(), orig.end());
    // The float line starts from orig, with the same sigma and steps, so the two results differ
    // just by the final conversion.
    gaussianiir1d(f.data(), 8, 1.5f, 3);
    gaussianiir1d(s.data(), 8, 1.5f, 3);
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(s[i], cv::saturate_cast<unsigned short>(f[i])) << i;
    std::vector<unsigned char> b = {255, 255, 255, 255, 0, 0, 0, 0, 255};
    std::vector<float> fb(b.begin(), b.end());
    gaussianiir1d(fb.data(), 9, 1.0f, 2);
    gaussianiir1d(b.data(), 9, 1.0f, 2);
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_EQ(b[i], cv::saturate_cast<unsigned char>(fb[i])) << i;
    // Length 1 keeps its value; length 0 and null are ignored.
    unsigned short one = 4321;
    gaussianiir1d(&one, 1, 3.0f, 3);
    EXPECT_EQ(one, 4321);
    float f1 = 2.5f;
    gaussianiir1d(&f1, 1, 3.0f, 3);
    EXPECT_NEAR(f1, 2.5f, 1e-5f);
    // The cast picks the float overload; a bare nullptr would be ambiguous between the pointer
    // types.
    gaussianiir1d(static_cast<float*>(nullptr), 5, 1.0f, 1);
    gaussianiir1d(&one, 0, 1.0f, 1);
}

TEST(GaussianIir, TwoDimensionalTextsAndNoSteps)
{
    cv::Mat m16(5, 5, CV_16UC1, cv::Scalar(9));
    EXPECT_EQ(thrownText([&] { gaussianiir2d(m16, 2.0f, 3); }), "ERROR - gaussianiir2d - inOut.type()!=CV_32FC1");
    cv::Mat f(5, 5, CV_32FC1, cv::Scalar(1.0f));
    // A bright pixel makes a blur visible, which a constant plane would hide.
    f.at<float>(2, 2) = 50.0f;
    const cv::Mat before = f.clone();
    EXPECT_EQ(thrownText([&] { gaussianiir2d(f, 0.0f, 3); }), "ERROR - gaussianiir2d - sigma <= 0 || numsteps < 0");
    EXPECT_EQ(thrownText([&] { gaussianiir2d(f, 2.0f, -1); }), "ERROR - gaussianiir2d - sigma <= 0 || numsteps < 0");
    gaussianiir2d(f, 2.0f, 0);
    // Also covers the two refused calls above, because before was cloned ahead of them.
    EXPECT_EQ(maxAbsDiff(f, before), 0.0);
    EXPECT_EQ(cv::countNonZero(m16 != 9), 0);
    // A single row and a single column keep their values along the length-1 axis.
    cv::Mat row(1, 30, CV_32FC1, cv::Scalar(4.0f));
    // Down a column of length 1 the first and last sample are the same, so b is applied twice in
    // each sweep and the scale takes it out again.
    gaussianiir2d(row, 3.0f, 3);
    EXPECT_LE(maxAbsDiff(row, cv::Mat(1, 30, CV_32FC1, cv::Scalar(4.0f))), 1e-4);
}

TEST(GaussianIir, TwoDimensionalMatchesThePlainLineFormExactly)
{
    // Big enough for the threaded path; a region of a bigger plane too.
    for (float sigma : {2.0f, 5.0f, 20.0f}) {
        cv::Mat parent(330, 310, CV_32FC1);
        cv::randu(parent, 0.0f, 1000.0f);
        // Shares memory with parent, whose rows are 310 floats apart, while the clone b is packed
        // at 301. Mixing up width and stride would break the match.
        cv::Mat a = parent(cv::Rect(3, 5, 301, 317));
        cv::Mat b = a.clone();
        const cv::Mat outside = parent.clone();
        gaussianiir2d(a, sigma, 3);
        reference2d(b, sigma, 3);
        EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0) << sigma;
        // Blanks the filtered area in both planes so that the last comparison covers just the
        // frame around it, which must be untouched.
        a.setTo(0.0f);
        outside(cv::Rect(3, 5, 301, 317)).setTo(0.0f);
        EXPECT_EQ(cv::norm(parent, outside, cv::NORM_INF), 0.0);
    }
}
