/*
 * Checks a per-basis colour histogram with images whose bin counts can be worked out by hand.
 * compute takes three 16-bit planes and fills one histogram row per rotation basis, while
 * computeHist takes a signed three-channel image and fills the row of one basis. The tests read
 * the results straight from the object's matrices, mostly through bin. The counts are compared
 * after smoothing, so the expected numbers are halves and quarters of pixel counts, cut to
 * integers.
 */
#include "pixora/masks/MHist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

std::vector<cv::Mat> flatPlanes(cv::Size size, int v0, int v1, int v2)
{
    return {cv::Mat(size, CV_16UC1, cv::Scalar(v0)), cv::Mat(size, CV_16UC1, cv::Scalar(v1)),
            cv::Mat(size, CV_16UC1, cv::Scalar(v2))};
}

std::vector<cv::Mat> randomPlanes(cv::Size size, int seed)
{
    cv::RNG rng(static_cast<uint64_t>(seed));
    std::vector<cv::Mat> planes(3);
    for (cv::Mat& p : planes) {
        p.create(size, CV_16UC1);
        // The upper bound is exclusive, so 65536 lets 65535 occur and covers the full 16-bit
        // range.
        rng.fill(p, cv::RNG::UNIFORM, 0, 65536);
    }
    return planes;
}

int bin(const MHist& h, int r, int ch, int k)
{
    // A row holds the three channels one after the other, kBins ints apiece: with 1024 bins,
    // channel 1 bin 512 sits in column 1536.
    return h.m_hist.at<int>(r, MHist::kBins * ch + k);
}

} // namespace

TEST(MHistTables, RotationsAreOrthonormalAndInversesAreExactTransposes)
{
    EXPECT_EQ(MHist::gR[1][0][0], 0.666666687f);
    EXPECT_EQ(MHist::gR[1][0][1], -0.666666687f);
    EXPECT_EQ(MHist::gR[1][0][2], 0.333333313f);
    EXPECT_EQ(MHist::gR[11][2][2], -0.281163692f);
    for (int r = 0; r < MHist::kBases; ++r)
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(MHist::gR[r][i][3], 0.0f);
            EXPECT_EQ(MHist::gRinv[r][i][3], 0.0f);
            for (int j = 0; j < 3; ++j) {
                // Compares bits rather than values, so -0.0f against 0.0f would fail here although
                // == accepts it.
                EXPECT_EQ(std::memcmp(&MHist::gRinv[r][i][j], &MHist::gR[r][j][i], sizeof(float)), 0);
                double dot = 0.0;
                for (int k = 0; k < 3; ++k)
                    dot += static_cast<double>(MHist::gR[r][i][k]) * MHist::gR[r][j][k];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 2e-6) << "basis " << r;
            }
        }
}

TEST(MHistComputeHist, SmoothsTheBinsAndUsesTheSmoothedNeighbourAtTheTop)
{
    // Channel 0: four samples at -32768, eight at 32767; channels 1, 2 all 0.
    cv::Mat image(1, 12, CV_16SC3, cv::Scalar(0, 0, 0));
    for (int x = 0; x < 12; ++x)
        image.at<cv::Vec3s>(0, x)[0] = x < 4 ? -32768 : 32767;
    MHist h;
    // Bins are 64 wide starting at -32768, so -32768 goes to bin 0, 0 to bin 512 and 32767 to bin
    // 1023.
    EXPECT_EQ(h.computeHist(image, 5), 1);
    // The raw counts are 4 in bin 0 and 8 in bin 1023. An inner bin gets (left + 2 * own + right)
    // / 4, so bin 1 becomes 4 / 4 = 1. Bin 0 has no left neighbour and becomes (4 + 0) / 2 = 2.
    EXPECT_EQ(bin(h, 5, 0, 0), 2);
    EXPECT_EQ(bin(h, 5, 0, 1), 1);
    EXPECT_EQ(bin(h, 5, 0, 2), 0);
    EXPECT_EQ(bin(h, 5, 0, 1021), 0);
    EXPECT_EQ(bin(h, 5, 0, 1022), 2);
    // The last bin averages its raw 8 with the already smoothed 2 below it, giving 5; the raw
    // neighbour 0 would give 4.
    EXPECT_EQ(bin(h, 5, 0, 1023), 5);
    EXPECT_EQ(bin(h, 5, 1, 511), 3);
    EXPECT_EQ(bin(h, 5, 1, 512), 6);
    EXPECT_EQ(bin(h, 5, 1, 513), 3);
    // The limits are those of the signed 16-bit type, not of the data: channels 1 and 2 hold
    // nothing but 0 and still report the full range.
    EXPECT_EQ(h.m_maxVal.at<cv::Vec3i>(5), cv::Vec3i(32767, 32767, 32767));
    EXPECT_EQ(h.m_minVal.at<cv::Vec3i>(5), cv::Vec3i(-32768, -32768, -32768));
    EXPECT_EQ(h.m_step.at<cv::Vec3i>(5), cv::Vec3i(64, 64, 64));
    // The peak is taken after smoothing: 6 from the 12 samples in bin 512, not 12.
    EXPECT_EQ(h.m_histMax, 6.0f);
    EXPECT_EQ(h.m_totalPixels, 12.0f);
}

TEST(MHistComputeHist, RejectsABasisOutOfRangeAndOtherTypes)
{
    MHist h;
    cv::Mat image(2, 2, CV_16SC3, cv::Scalar::all(0));
    EXPECT_THROW(h.computeHist(image, 12), const char*);
    EXPECT_THROW(h.computeHist(image, -1), const char*);
    cv::Mat wrong(2, 2, CV_16UC3, cv::Scalar::all(0));
    EXPECT_THROW(h.computeHist(wrong, 0), const char*);
}

TEST(MHistCompute, FlatColourFillsOneSmoothedBinPerBasisAndChannel)
{
    MHist h;
    EXPECT_TRUE(h.m_bEmpty);
    // 32768 in all three planes becomes the zero vector, which a rotation leaves in place, so the
    // bases agree.
    EXPECT_EQ(h.compute(flatPlanes(cv::Size(7, 5), 32768, 32768, 32768)), 1);
    EXPECT_FALSE(h.m_bEmpty);
    for (int r = 0; r < MHist::kBases; ++r)
        for (int ch = 0; ch < 3; ++ch) {
            // Of 35 pixels the middle bin gets 70 / 4 = 17 and its neighbours 35 / 4 = 8. The
            // integer divisions lose two, hence the sum of 33.
            EXPECT_EQ(bin(h, r, ch, 511), 8) << r << " " << ch;
            EXPECT_EQ(bin(h, r, ch, 512), 17) << r << " " << ch;
            EXPECT_EQ(bin(h, r, ch, 513), 8) << r << " " << ch;
            EXPECT_EQ(cv::sum(h.m_hist.row(r).colRange(MHist::kBins * ch, MHist::kBins * (ch + 1)))[0], 33.0);
        }
    EXPECT_EQ(h.m_histMax, 17.0f);
    EXPECT_EQ(h.m_totalPixels, 35.0f);
}

TEST(MHistCompute, CoordinatesStayWellInsideTheSignedRange)
{
    MHist h;
    h.compute(randomPlanes(cv::Size(31, 17), 3));
    for (int r = 0; r < MHist::kBases; ++r)
        for (int ch = 0; ch < 3; ++ch)
            for (int k = 0; k < MHist::kBins; ++k) {
                // A plane value of 0 maps to -15207, so the farthest colour lies 15207 * sqrt(3),
                // about 26339, from the origin, and a rotation keeps that length. This reaches
                // bins 100 to 923, and smoothing adds one on either side.
                if (k < 99 || k > 924) {
                    ASSERT_EQ(bin(h, r, ch, k), 0) << r << " " << ch << " " << k;
                }
            }
}

TEST(MHistCompute, KeepsTheLargestBinSeenAndRejectsBadPlanes)
{
    MHist h;
    h.compute(flatPlanes(cv::Size(10, 10), 1000, 2000, 3000));
    EXPECT_EQ(h.m_histMax, 50.0f);
    h.compute(flatPlanes(cv::Size(4, 4), 1000, 2000, 3000));
    // The 16 pixels peak at 8, which does not lower the stored 50; the pixel total is replaced
    // instead.
    EXPECT_EQ(h.m_histMax, 50.0f);
    EXPECT_EQ(h.m_totalPixels, 16.0f);

    std::vector<cv::Mat> mixed = flatPlanes(cv::Size(4, 4), 0, 0, 0);
    mixed[2] = cv::Mat(4, 5, CV_16UC1, cv::Scalar(0));
    EXPECT_THROW(h.compute(mixed), cv::Exception);
    EXPECT_EQ(h.m_totalPixels, 16.0f);
    mixed.pop_back();
    EXPECT_THROW(h.compute(mixed), const char*);
    EXPECT_THROW(h.compute({cv::Mat(2, 2, CV_8UC1), cv::Mat(2, 2, CV_8UC1), cv::Mat(2, 2, CV_8UC1)}), const char*);
}

TEST(MHistCompute, IdentityBasisCountsThePlanesThemselves)
{
    // Value 32768 becomes 0 (bin 512), value 0 becomes -15207 (bin 274).
    cv::Mat p0(4, 4, CV_16UC1, cv::Scalar(0));
    p0.row(1).setTo(32768);
    MHist h;
    h.compute({p0, cv::Mat(4, 4, CV_16UC1, cv::Scalar(0)), cv::Mat(4, 4, CV_16UC1, cv::Scalar(0))});
    // Four of the 16 samples lie in bin 512, giving 8 / 4 = 2 there and 4 / 4 = 1 beside it. The
    // other twelve give 24 / 4 = 6.
    EXPECT_EQ(bin(h, 0, 0, 512), 2);
    EXPECT_EQ(bin(h, 0, 0, 511), 1);
    EXPECT_EQ(bin(h, 0, 0, 274), 6);
    EXPECT_EQ(bin(h, 0, 1, 274), 8);
}

TEST(MHistComputeComp, OnlyMarksTheObjectFilled)
{
    MHist h;
    h.m_clipLevel = 5.0f;
    const cv::Mat before = h.m_hist.clone();
    cv::Mat image(3, 3, CV_16SC3, cv::Scalar::all(100));
    EXPECT_EQ(h.computeComp(image), 1);
    EXPECT_FALSE(h.m_bEmpty);
    EXPECT_EQ(cv::norm(h.m_hist, before, cv::NORM_INF), 0.0);
    EXPECT_EQ(h.m_histMax, 0.0f);
    EXPECT_EQ(h.m_clipLevel, 5.0f);
}

TEST(MHistAssign, SharesPlanesAndCopiesFloats)
{
    MHist a, b;
    a.compute(flatPlanes(cv::Size(4, 4), 1, 2, 3));
    a.m_clipLevel = 9.0f;
    b = a;
    // Equal data pointers mean the matrices are shared, so bins written in place through one
    // object show in the other.
    EXPECT_EQ(b.m_hist.data, a.m_hist.data);
    EXPECT_EQ(b.m_step.data, a.m_step.data);
    EXPECT_FALSE(b.m_bEmpty);
    EXPECT_EQ(b.m_clipLevel, 9.0f);
    EXPECT_EQ(b.m_histMax, a.m_histMax);
    EXPECT_EQ(b.m_totalPixels, 16.0f);
    b = b;
    EXPECT_EQ(b.m_hist.data, a.m_hist.data);
}
