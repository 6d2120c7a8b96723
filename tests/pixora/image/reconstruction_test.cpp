/*
 * Tests rebuilding a full-size 16-bit luma from the old full-size luma Y and a new half-size one
 * N. The result is the enlarged new half plus a weighted share of the old detail, which is Y minus
 * its own halved and re-enlarged copy. The helpers make repeatable textures and run the halving
 * and enlarging steps on their own, so expected planes can be computed and compared exactly. Later
 * tests cover shared buffers, refused arguments and processing in bands.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>

#include "common/planetest.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/reconstruction.h"
#include "pixora/image/resampling.h"

namespace {

// Seeded, so equal arguments give equal planes. Samples stay between 15000 and 45000 (30000 less
// or plus 12000 and 3000), clear of the 16-bit limits, so the texture itself does not saturate.
cv::Mat texture16(int rows, int cols, unsigned seed)
{
    cv::Mat m(rows, cols, CV_16UC1);
    cv::RNG rng(seed);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<ushort>(y, x) = cv::saturate_cast<ushort>(30000 + 12000 * std::sin(0.7 * x) * std::cos(0.45 * y) +
                                                           rng.uniform(-3000, 3000));
    return m;
}

cv::Mat halfOf(const cv::Mat& full)
{
    // Odd sizes round up: a 37 x 23 plane gives a 19 x 12 half.
    cv::Mat half((full.rows + 1) / 2, (full.cols + 1) / 2, CV_16UC1);
    downSize2X(full, half, 4);
    return half;
}

cv::Mat cubicUp(const cv::Mat& half, cv::Size full)
{
    cv::Mat up(full, CV_16UC1);
    upSize2X(half, up, 4);
    return up;
}

// cv::Size is width first, so {1, 9} is one column of nine rows.
const cv::Size kSizes[] = {{38, 26}, {37, 23}, {1, 9}, {12, 1}};

} // namespace

TEST(ReconstructFull, GainZeroGivesTheCubicUpSize)
{
    for (const cv::Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << s);
        const cv::Mat Y = texture16(s.height, s.width, 1);
        const cv::Mat N = halfOf(texture16(s.height, s.width, 2));
        cv::Mat out;
        TPImage::reconstructFull(Y, N, out, 0.f, 0.01f);
        ASSERT_EQ(out.size(), s);
        EXPECT_EQ(maxAbsDiff(out, cubicUp(N, s)), 0.0);
    }
}

TEST(ReconstructFull, AnUnchangedHalfGivesTheOldLumaBack)
{
    for (const cv::Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << s);
        const cv::Mat Y = texture16(s.height, s.width, 3);
        cv::Mat out(s, CV_16UC1, cv::Scalar(1));
        const uchar* buffer = out.data;
        // The new half is Y's own half, so its enlargement cancels against the one subtracted from
        // Y, and gain 1 must return Y exactly.
        TPImage::reconstructFull(Y, halfOf(Y), out, 1.f, 0.01f);
        EXPECT_EQ(out.data, buffer) << "an output of the right size is written in place";
        EXPECT_EQ(maxAbsDiff(out, Y), 0.0);
    }
}

// A flat new half under a strongly textured old luma: the gradient ratio is
// near 0, the weight stops at 32 (half the detail), and results clamp.
TEST(ReconstructFull, FlattenedRegionsKeepHalfTheDetailAndClamp)
{
    cv::Mat Y(24, 30, CV_16UC1);
    for (int y = 0; y < Y.rows; ++y)
        for (int x = 0; x < Y.cols; ++x)
            Y.at<ushort>(y, x) = ((x / 4 + y / 4) % 2) ? 40000 : 10000;
    const cv::Mat N(12, 15, CV_16UC1, cv::Scalar(30000));
    const cv::Mat Z = cubicUp(halfOf(Y), Y.size());
    for (float gain : {1.f, 0.5f, 40.f}) {
        SCOPED_TRACE(gain);
        cv::Mat out;
        TPImage::reconstructFull(Y, N, out, gain, 0.01f);
        double clamped = 0;
        for (int y = 0; y < Y.rows; ++y)
            for (int x = 0; x < Y.cols; ++x) {
                const float d = float(Y.at<ushort>(y, x)) - float(Z.at<ushort>(y, x));
                // 0.015625 is 1 / 64, so weight 32 passes half of d: with gain 1, d = 10000 gives
                // 35000; with gain 40 it gives 230000, clamped to 65535. The grouping and the
                // float type matter because samples are compared exactly.
                const float t = (d * (gain * 0.015625f)) * 32.f + 30000.f;
                const double want = std::min(65535.0, std::max(0.0, std::nearbyint(double(t))));
                clamped += want == 0.0 || want == 65535.0;
                ASSERT_EQ(out.at<ushort>(y, x), want) << y << "," << x;
            }
        if (gain == 40.f) {
            EXPECT_GT(clamped, 0);
        }
    }
}

TEST(ReconstructFull, OutputSharingTheOldLumaIsStillRight)
{
    const cv::Mat Y = texture16(20, 22, 4), N = halfOf(texture16(20, 22, 5));
    cv::Mat separate;
    TPImage::reconstructFull(Y, N, separate, 1.f, 0.01f);
    cv::Mat shared = Y.clone();
    // A cv::Mat copy shares its pixels, so oldY and shared are one buffer, and writing the output
    // in place would overwrite the input being read.
    const cv::Mat oldY = shared;
    TPImage::reconstructFull(oldY, N, shared, 1.f, 0.01f);
    EXPECT_EQ(maxAbsDiff(shared, separate), 0.0);
}

TEST(ReconstructFull, Errors)
{
    const cv::Mat Y = texture16(8, 8, 6), N = halfOf(Y);
    cv::Mat out;
    // NaN fails ordered comparisons, so a plain floor <= 0 test would let it through.
    for (float floor : {0.f, -0.01f, NAN})
        EXPECT_EQ(thrownText([&] { TPImage::reconstructFull(Y, N, out, 1.f, floor); }),
                  "ERROR - TPImage::reconstructFull - floor must be positive");
    cv::Mat Yf;
    Y.convertTo(Yf, CV_32F);
    EXPECT_EQ(thrownText([&] { TPImage::reconstructFull(Yf, N, out, 1.f, 0.01f); }),
              "ERROR - downSize2X - outHalf must be allocated!");
}

TEST(ReconstructFull, BandsGiveTheWholePlanesSamples)
{
    // Bands of a few half rows, odd and even sizes, a flattened and a boosted
    // half: every sample as the whole-plane form makes it.
    for (const cv::Size size : {cv::Size(77, 131), cv::Size(64, 96)}) {
        const cv::Mat old = texture16(size.height, size.width, 5);
        cv::Mat half = halfOf(old);
        cv::Mat flat = half.clone();
        flat.rowRange(flat.rows / 3, flat.rows / 2).setTo(31000);
        for (const cv::Mat& fresh : {flat, cv::Mat(half * 1.3)}) {
            cv::Mat whole(old.size(), CV_16UC1), banded(old.size(), CV_16UC1);
            reconstruction::whole(old, fresh, whole, 1.0f, 0.01f);
            for (int rows : {3, 40}) {
                reconstruction::inBands(old, fresh, banded, 1.0f, 0.01f, rows);
                EXPECT_EQ(cv::norm(whole, banded, cv::NORM_INF), 0.0) << size << " band " << rows;
            }
        }
    }
    // A full-size picture takes the bands through the public entry.
    const cv::Mat big = texture16(2 * (2 * reconstruction::kBandHalfRows + 7) - 1, 40, 9);
    // The odd height halves to 2 * kBandHalfRows + 7 rows, more than two bands of that size hold.
    const cv::Mat bigHalf = halfOf(big) * 1.1;
    cv::Mat viaEntry, whole(big.size(), CV_16UC1);
    TPImage::reconstructFull(big, bigHalf, viaEntry, 1.0f, 0.01f);
    reconstruction::whole(big, bigHalf, whole, 1.0f, 0.01f);
    EXPECT_EQ(cv::norm(whole, viaEntry, cv::NORM_INF), 0.0);
}
