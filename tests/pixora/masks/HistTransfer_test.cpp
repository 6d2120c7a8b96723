/*
 * Checks one-dimensional histogram matching at two resolutions, 256 bins in HistTransfer and 1024
 * in MHist. Counts are clipped and, at enough strength, smoothed; running sums of source and
 * target are matched, and the result is a lookup table or a pair of value and level lists. Equal
 * or empty histograms should give the identity, which lets several tests compare the map with its
 * own input.
 */
#include "pixora/masks/HistTransfer.h"

#include "pixora/masks/MHist.h"
#include "pixora/masks/histmatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

std::vector<int> randomBins(int n, int seed)
{
    cv::RNG rng(static_cast<uint64_t>(seed));
    std::vector<int> h(static_cast<size_t>(n));
    for (int& v : h)
        v = rng.uniform(0, 500);
    return h;
}

// Input x's entry in a table made with the given lower bound.
short entry(const std::vector<short>& table, int x, int lower)
{
    // With lower at -32768 the index is the input's 16-bit pattern, so x = -1 reads entry 65535;
    // with lower at 0 a non-negative x is its own index. The second modulo is needed because %
    // keeps the sign of a negative left side.
    const int shift = lower < 0 ? 32768 : 0;
    return table[static_cast<size_t>(((x - lower + shift) % 65536 + 65536) % 65536)];
}

MHist flatMHist(int value)
{
    MHist h;
    h.compute({cv::Mat(6, 6, CV_16UC1, cv::Scalar(value)), cv::Mat(6, 6, CV_16UC1, cv::Scalar(value)),
               cv::Mat(6, 6, CV_16UC1, cv::Scalar(value))});
    return h;
}

} // namespace

TEST(ClipLevel, RunsFromTheTotalToOneAndAHalfMeanBins)
{
    HistTransfer ht;
    MHist mh;
    // s is the strength, n the total and q the share left at s = 0.05. Up to there the level falls
    // linearly: 0.025 with q = 0.5 gives 1000 * 0.75 = 750. At s = 1 it is 1.5 * 65536 / 256 =
    // 384, or 96 with 1024 bins.
    struct Case {
        float s, n, q;
        int ht, mh;
    } cases[] = {
        {0.0f, 65536.0f, 0.1f, 65536, 65536},
        {0.05f, 65536.0f, 0.1f, 6553, 6553},
        {1.0f, 65536.0f, 0.1f, 384, 96},
        {0.025f, 1000.0f, 0.5f, 750, 750},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ht.clipLevel(c.s, c.n, c.q), c.ht) << "s " << c.s;
        EXPECT_EQ(mh.clipLevel(c.s, c.n, c.q), c.mh) << "s " << c.s;
    }
    // Both branches meet at s = 0.05.
    EXPECT_EQ(ht.clipLevel(0.0499999f, 65536.0f, 0.1f), 6553);
}

TEST(HistTransferComputeHist, SmoothsEachChannelOverTheRange)
{
    cv::Mat image(1, 12, CV_16SC3, cv::Scalar(0, 5, 0));
    for (int x = 0; x < 12; ++x)
        image.at<cv::Vec3s>(0, x)[0] = x < 4 ? -32768 : 32767;
    // The nines must vanish: computeHist has to clear the bins before counting.
    std::vector<int> bins[3] = {std::vector<int>(256, 9), std::vector<int>(256, 9), std::vector<int>(256, 9)};
    int* hist[3] = {bins[0].data(), bins[1].data(), bins[2].data()};
    HistTransfer::computeHist(image, -32768, 32767, hist);
    EXPECT_EQ(bins[0][0], 2);
    EXPECT_EQ(bins[0][1], 1);
    EXPECT_EQ(bins[0][2], 0);
    EXPECT_EQ(bins[0][253], 0);
    EXPECT_EQ(bins[0][254], 2);
    EXPECT_EQ(bins[0][255], 5);
    // (5 + 32768) / 256 = 128, so all 12 samples start in bin 128; smoothing leaves half there and
    // passes a quarter, 3, to bin 127.
    EXPECT_EQ(bins[1][128], 6);
    EXPECT_EQ(bins[1][127], 3);

    // Values outside lower..upper are not counted.
    HistTransfer::computeHist(image, 0, 255, hist);
    // Each bin now covers one value. Channel 0 holds just the two extremes and counts nothing,
    // while 5 lands in bin 5, which keeps half of 12.
    EXPECT_EQ(bins[0][0], 0);
    EXPECT_EQ(bins[1][5], 6);
    EXPECT_EQ(std::accumulate(bins[0].begin(), bins[0].end(), 0), 0);
    cv::Mat oneChannel = image.reshape(1);
    EXPECT_THROW(HistTransfer::computeHist(oneChannel, 0, 255, hist), const char*);
}

TEST(HistMatch, CumulativeListCarriesARampUpToItsPinnedTop)
{
    std::vector<int> h256(256, 3), h1024(1024, 1);
    h256[0] = 0;
    // The list has one entry more than there are bins: entry k is the share of the counts below
    // bin k, so an empty bin 0 leaves entry 1 at 0.
    float f256[257], f1024[1025];
    ASSERT_TRUE(histmatch::normalizedCumulative(h256.data(), 256, f256));
    ASSERT_TRUE(histmatch::normalizedCumulative(h1024.data(), 1024, f1024));
    EXPECT_EQ(f256[256], 1.0009961128234863f);
    EXPECT_EQ(f1024[1024], 1.0009989738464355f);
    EXPECT_EQ(f256[0], 0.0f);
    EXPECT_EQ(f256[1], 0.0f);
    for (int k = 1; k < 256; ++k)
        ASSERT_LT(f256[k], f256[k + 1]) << k;
    std::vector<int> empty(256, 0);
    EXPECT_FALSE(histmatch::normalizedCumulative(empty.data(), 256, f256));
}

TEST(HistMatch, ASampleBelowTheFirstTargetStepLandsAtZero)
{
    std::vector<int> source(256, 0), target(256, 0);
    source[0] = 1;
    source[255] = 99;
    target[0] = 50;
    target[255] = 50;
    float X[257];
    // After bin 0 the source stands at 1/100 and the target already at 50/100; a share under the
    // target's first step goes to 0 instead of a fraction of a bin.
    histmatch::matchPositions(source.data(), target.data(), 256, X);
    EXPECT_EQ(X[1], 0.0f);
    EXPECT_EQ(X[256], 255.0f);
}

TEST(HistTransferFilterHist, RadiusFollowsThreeSigmaAndIsCapped)
{
    std::vector<int> h(256, 0);
    h[100] = 1000;
    std::vector<int> same = h;
    HistTransfer::filterHist(same.data(), 256, 0.005f);
    EXPECT_EQ(same, h);

    std::vector<int> one = h;
    HistTransfer::filterHist(one.data(), 256, 0.006f);
    // The figures fit a sigma of s * 256 / 4: three sigma is 0.96 bins at 0.005, too short to
    // reach a neighbour, and 1.152 at 0.006, giving radius 1. The sum is 936 + 2 * 31 = 998, so
    // smoothing may lose a few counts.
    EXPECT_EQ(one[100], 936);
    EXPECT_EQ(one[99], 31);
    EXPECT_EQ(one[101], 31);
    EXPECT_EQ(one[98], 0);
    EXPECT_EQ(one[102], 0);

    // Radius 256 at s = 2: the spike reaches the far end through the mirror.
    std::vector<int> wide(256, 0);
    wide[0] = 1000000;
    HistTransfer::filterHist(wide.data(), 256, 2.0f);
    EXPECT_GT(wide[255], 0);
    EXPECT_LT(wide[255], wide[0]);

    std::vector<int> small = {5, 0, 0};
    HistTransfer::filterHist(small.data(), 3, 1.0f);
    EXPECT_EQ(small[0] + small[1] + small[2] <= 5, true);
}

TEST(HistTransferFilterHist, RejectsBinCountsItCannotHold)
{
    // The buffer is longer than either bin count, so the throw concerns the count itself.
    std::vector<int> h(300, 1);
    EXPECT_THROW(HistTransfer::filterHist(h.data(), 257, 0.5f), const char*);
    EXPECT_THROW(HistTransfer::filterHist(h.data(), 0, 0.5f), const char*);
}

TEST(HistTransferTransfer1D, EqualHistogramsGiveTheIdentityOverTheBins)
{
    std::vector<int> h = randomBins(256, 5);
    const std::vector<int> copy = h;
    std::vector<short> table(65536);
    // A clip level of 1 << 30 is far above the largest possible bin, 499, so no count is cut. One
    // array serves as source and target and must stay unmodified.
    HistTransfer::transfer1D(h.data(), h.data(), -32768, 32767, table.data(), 1 << 30, 1 << 30, 0.25f);
    EXPECT_EQ(h, copy);
    // 32512 is the lower edge of the last bin, -32768 + 255 * 256. The map ends a step short of
    // the identity: 32767 gives 32766.
    for (int x = -32768; x <= 32512; ++x)
        ASSERT_EQ(entry(table, x, -32768), x) << x;
    // Entry u holds the map of the input whose 16-bit pattern is u.
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[65535], -1);
    EXPECT_EQ(table[32768], -32768);
    EXPECT_EQ(entry(table, 32767, -32768), 32766);
}

TEST(HistTransferTransfer1D, NonNegativeRangeKeepsTheHalvesInPlace)
{
    std::vector<int> h = randomBins(256, 6);
    std::vector<short> table(65536);
    HistTransfer::transfer1D(h.data(), h.data(), 0, 32767, table.data(), 1 << 30, 1 << 30, 0.0f);
    // Bins are 128 wide here, and 32639 is the last input before the top bin starts at 32640.
    for (int x : {0, 100, 128, 32639})
        EXPECT_EQ(table[static_cast<size_t>(x)], x) << x;
    // Inputs below lower are squeezed into lower .. v(1) = 0.
    EXPECT_EQ(table[65535], 0);
    EXPECT_EQ(table[32768], 0);
}

TEST(HistTransferTransfer1D, MovesMassTowardTheTarget)
{
    std::vector<int> source(256, 0), target(256, 0);
    // Two flat blocks of 64 bins, 128 apart, over a range where a bin is one value wide.
    for (int k = 0; k < 64; ++k)
        source[static_cast<size_t>(k)] = 100;
    for (int k = 128; k < 192; ++k)
        target[static_cast<size_t>(k)] = 100;
    std::vector<short> table(65536);
    HistTransfer::transfer1D(source.data(), target.data(), 0, 255, table.data(), 1000, 1000, 0.0f);
    // Input at the lower edge of bin j - 1 goes where the count up to bin j
    // lands: one bin's offset (127.98 truncated for bin 0).
    EXPECT_EQ(table[0], 127);
    EXPECT_EQ(table[32], 159);
    EXPECT_EQ(table[63], 190);
}

TEST(HistTransferTransfer1D, StrengthAtOrBelowOnePercentDoesNotSmooth)
{
    std::vector<int> source = randomBins(256, 7), target = randomBins(256, 8);
    std::vector<short> plain(65536), low(65536), smoothed(65536);
    HistTransfer::transfer1D(source.data(), target.data(), -32768, 32767, plain.data(), 400, 400, 0.0f);
    // filterHist alone already spreads counts at 0.006, so the cut-off at 0.01 belongs to
    // transfer1D.
    HistTransfer::transfer1D(source.data(), target.data(), -32768, 32767, low.data(), 400, 400, 0.01f);
    HistTransfer::transfer1D(source.data(), target.data(), -32768, 32767, smoothed.data(), 400, 400, 0.02f);
    EXPECT_EQ(plain, low);
    EXPECT_NE(plain, smoothed);
}

TEST(HistTransferTransfer1D, AnEmptyHistogramGivesTheIdentityMap)
{
    std::vector<int> zero(256, 0), h = randomBins(256, 9);
    std::vector<short> table(65536), clipped(65536);
    HistTransfer::transfer1D(zero.data(), h.data(), -32768, 32767, table.data(), 100, 100, 0.25f);
    // Clip level 0 removes every count from h, which must then act like the empty histogram above.
    HistTransfer::transfer1D(h.data(), h.data(), -32768, 32767, clipped.data(), 0, 0, 0.25f);
    for (int x = -32768; x <= 32512; ++x) {
        ASSERT_EQ(entry(table, x, -32768), x) << x;
        ASSERT_EQ(entry(clipped, x, -32768), x) << x;
    }
}

TEST(MHistTransfer1D, EqualHistogramsGiveValuesEqualToLevels)
{
    std::vector<cv::Mat> planes(3);
    cv::RNG rng(4);
    for (cv::Mat& p : planes) {
        p.create(20, 30, CV_16UC1);
        rng.fill(p, cv::RNG::UNIFORM, 0, 65536);
    }
    MHist h;
    h.compute(planes);
    h.m_clipLevel = 1e9f;
    int values[1026], levels[1026];
    for (int r : {0, 7, 11}) {
        for (int ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(h.transfer1D(h, values, levels, 0.25f, r, ch), 1);
            // Level j is the lower edge of bin j - 1, -32768 + 64 * (j - 1): entry 1024 is 32704,
            // and entry 1025 would be 32768 but is held at the largest short.
            EXPECT_EQ(levels[0], -32768);
            EXPECT_EQ(levels[1], -32768);
            EXPECT_EQ(levels[2], -32704);
            EXPECT_EQ(levels[1024], 32704);
            EXPECT_EQ(levels[1025], 32767);
            for (int j = 0; j < 1026; ++j)
                ASSERT_EQ(values[j], levels[j]) << r << " " << ch << " " << j;
        }
    }
}

TEST(MHistTransfer1D, ClipsAtEachObjectsLevelAndCopesWithNothingLeft)
{
    MHist dark = flatMHist(10000), bright = flatMHist(50000);
    dark.m_clipLevel = 1e9f;
    bright.m_clipLevel = 1e9f;
    int values[1026], levels[1026];
    dark.transfer1D(bright, values, levels, 0.0f, 0, 0);
    // Everything of the dark bins maps into the bright ones.
    const int darkBin = (static_cast<int>(std::lrint(10000 * 0.4640727096341327 - 15206.734549291261)) + 32768) / 64;
    const int brightBin = (static_cast<int>(std::lrint(50000 * 0.4640727096341327 - 15206.734549291261)) + 32768) / 64;
    // The grey codes become -10566 and 7997, in bins 346 and 636. Entry darkBin + 2 is the upper
    // edge of the dark bin and has to land near the bright one, between 7872 and 8064.
    EXPECT_GE(values[darkBin + 2], -32768 + 64 * (brightBin - 1));
    EXPECT_LE(values[darkBin + 2], -32768 + 64 * (brightBin + 2));

    // A clip level of 0 empties both histograms: the identity map, not NaN.
    dark.m_clipLevel = 0.0f;
    bright.m_clipLevel = 0.0f;
    dark.transfer1D(bright, values, levels, 0.25f, 3, 2);
    for (int j = 0; j < 1026; ++j)
        ASSERT_EQ(values[j], levels[j]) << j;
}

TEST(MHistTransfer1D, RejectsABasisOrChannelOutOfRange)
{
    MHist h;
    int values[1026], levels[1026];
    // Bases run from 0 to 11 and channels from 0 to 2; one step past either end throws.
    EXPECT_THROW(h.transfer1D(h, values, levels, 0.25f, 12, 0), const char*);
    EXPECT_THROW(h.transfer1D(h, values, levels, 0.25f, -1, 0), const char*);
    EXPECT_THROW(h.transfer1D(h, values, levels, 0.25f, 0, 3), const char*);
    EXPECT_THROW(h.transfer1D(h, values, levels, 0.25f, 0, -1), const char*);
}

TEST(MHistFilterHist, SmoothsOnlyAboveAThreeSigmaOfOneBin)
{
    MHist h;
    std::vector<int> bins(1024, 0);
    bins[500] = 1000;
    std::vector<int> same = bins;
    EXPECT_EQ(h.filterHist(same.data(), 0.001f), 1);
    EXPECT_EQ(same, bins);
    // With 1024 bins, three sigma is about 0.77 bins at 0.001 and 7.7 at 0.01, enough to reach bin
    // 495.
    EXPECT_EQ(h.filterHist(same.data(), 0.01f), 1);
    EXPECT_LT(same[500], 1000);
    EXPECT_GT(same[495], 0);
}
