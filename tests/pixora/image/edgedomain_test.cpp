/*
 * Checks the conversion of 16-bit luma to an 8-bit edge plane and back. Encoding subtracts an
 * enlarged half-size base, halves the rest, centres it on 32768 and looks up a byte; decoding
 * looks the byte up again and adds the detail, scaled by a gain, to an enlarged base. Both
 * directions read lookup tables through static pointers of TPImage, which must be set, and the
 * tables computed, before any conversion. Expected pictures are built from the same up- and
 * down-sizing functions, leaving the detail as the thing under test.
 */
#include "pixora/image/TPImage.h"
#include "pixora/image/resampling.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tables are process-wide: each test points them at its own storage and
// leaves them null again.
class EdgeDomain : public ::testing::Test {
protected:
    // The pointers come first because computeLUT fills the storage they refer to and throws when
    // it is missing.
    void SetUp() override
    {
        TPImage::m_lutFullToEdge_p = m_full.data();
        TPImage::m_lutEdgeToFull_p = m_edge.data();
        TPImage::computeLUT();
    }
    void TearDown() override
    {
        // The vectors die with the fixture, so a pointer left set would dangle into the next test.
        TPImage::m_lutFullToEdge_p = nullptr;
        TPImage::m_lutEdgeToFull_p = nullptr;
    }

    // One entry for each 16-bit value in the first table and one for each byte in the second.
    std::vector<unsigned char> m_full = std::vector<unsigned char>(65536, 0);
    std::vector<unsigned short> m_edge = std::vector<unsigned short>(256, 0);
};

cv::Mat pyramidUp(const cv::Mat& half, cv::Size size)
{
    cv::Mat up(size, CV_16UC1);
    upSize2X(half, up, 257);
    return up;
}

} // namespace

TEST_F(EdgeDomain, TableEntries)
{
    const int fullIndex[] = {0, 100, 16384, 32000, 32767, 32768, 32769, 32770, 33768, 49152, 65000, 65535};
    const int fullValue[] = {0, 0, 37, 108, 127, 128, 129, 129, 150, 219, 255, 255};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(m_full[static_cast<size_t>(fullIndex[i])], fullValue[i]) << "full-to-edge " << fullIndex[i];
    // The tables are not exact inverses: 65535 encodes to 255, which decodes to 65026. The centre
    // is exact, 32768 to 128 and back, so a pixel without detail stays that way.
    const int edgeIndex[] = {0, 1, 2, 64, 126, 127, 128, 129, 130, 192, 254, 255};
    const int edgeValue[] = {0, 509, 1015, 24575, 32760, 32766, 32768, 32770, 32776, 40960, 64520, 65026};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(m_edge[static_cast<size_t>(edgeIndex[i])], edgeValue[i]) << "edge-to-full " << edgeIndex[i];

    cv::Mat src(1, 3, CV_16UC1), out;
    src.at<uint16_t>(0) = 32768;
    src.at<uint16_t>(1) = 0;
    src.at<uint16_t>(2) = 65535;
    TPImage::applyFullToEdgeLUT(src, out);
    EXPECT_EQ(out.at<uchar>(0), 128);
    EXPECT_EQ(out.at<uchar>(1), 0);
    EXPECT_EQ(out.at<uchar>(2), 255);
}

TEST_F(EdgeDomain, NullTablesThrowBeforeWriting)
{
    const cv::Mat full(4, 4, CV_16UC1, cv::Scalar(100)), half(2, 2, CV_16UC1, cv::Scalar(100));
    // The outputs start at 7, so a write made before the throw would show in the count at the end.
    cv::Mat edge(4, 4, CV_8UC1, cv::Scalar(7)), out(4, 4, CV_16UC1, cv::Scalar(7));
    TPImage::m_lutFullToEdge_p = nullptr;
    EXPECT_EQ(thrownText([&] { TPImage::computeLUT(); }), "ERROR - TPImage::computeLUT: LUT is not allocated.");
    EXPECT_EQ(thrownText([&] { TPImage::applyFullToEdgeLUT(full, edge); }),
              "ERROR - TPImage::applyFullToEdgeLUT: LUT is NULL.");
    EXPECT_EQ(thrownText([&] { TPImage::fullToEdge(full, half, edge); }), "ERROR - TPImage::fullToEdge: LUT is NULL.");
    // With the first table back in place, the throws below can come only from the second.
    TPImage::m_lutFullToEdge_p = m_full.data();
    TPImage::m_lutEdgeToFull_p = nullptr;
    EXPECT_EQ(thrownText([&] { TPImage::edgeToFull(edge, half, out, 1.f); }),
              "ERROR - TPImage::edgeToFull: LUT is NULL.");
    EXPECT_EQ(thrownText([&] { TPImage::edgeToFull(edge, half, half, out, 0.01f, 1.f); }),
              "ERROR - TPImage::edgeToFull: LUT is NULL.");
    EXPECT_EQ(cv::countNonZero(edge != 7) + cv::countNonZero(out != 7), 0);
}

TEST_F(EdgeDomain, DetailsAroundAFlatBase)
{
    // The pyramid up-size of a flat half plane is flat.
    const cv::Mat half(3, 4, CV_16UC1, cv::Scalar(1000));
    cv::Mat full(6, 8, CV_16UC1, cv::Scalar(1000)), edge;
    struct Case {
        // The difference from the base is halved toward zero, then looked up around 32768. 1001
        // and 999 differ by 1, which halves to 0 and gives 128; 1002 gives index 32769, byte 129;
        // 0 gives -1000 / 2 = -500, index 32268, byte 112.
        int x, value, byte;
    } cases[] = {{1, 1001, 128}, {2, 1002, 129}, {3, 999, 128}, {4, 65535, 255}, {5, 0, 112}};
    for (const Case& c : cases)
        full.at<uint16_t>(2, c.x) = static_cast<uint16_t>(c.value);
    TPImage::fullToEdge(full, half, edge);
    for (const Case& c : cases)
        EXPECT_EQ(edge.at<uchar>(2, c.x), c.byte) << c.value;
    EXPECT_EQ(edge.at<uchar>(0, 0), 128);

    // The largest details: +-32767 after halving.
    const cv::Mat low(1, 1, CV_16UC1, cv::Scalar(1)), high(1, 1, CV_16UC1, cv::Scalar(65535));
    // The indexes become 32768 + 32767 = 65535 here and 32768 - 32767 = 1 for the black pixel,
    // both still inside the table.
    cv::Mat one(1, 1, CV_16UC1, cv::Scalar(65535));
    TPImage::fullToEdge(one, low, edge);
    EXPECT_EQ(edge.at<uchar>(0), 255);
    one.setTo(0);
    TPImage::fullToEdge(one, high, edge);
    EXPECT_EQ(edge.at<uchar>(0), 0);
}

TEST_F(EdgeDomain, WithoutAHalfPlaneEverySizeReduces)
{
    for (cv::Size size : {cv::Size(8, 6), cv::Size(7, 5), cv::Size(8, 5), cv::Size(1, 1), cv::Size(2, 2), cv::Size(9, 1), cv::Size(1, 9)}) {
        cv::Mat full(size, CV_16UC1);
        cv::RNG(3).fill(full, cv::RNG::UNIFORM, 20000, 40000);
        cv::Mat half((size.height + 1) / 2, (size.width + 1) / 2, CV_16UC1), expected, edge;
        downSize2X(full, half, 257);
        TPImage::fullToEdge(full, half, expected);
        // Given an empty half plane, fullToEdge reduces the full one itself, and the result must
        // equal that of the explicit reduction, odd sizes and single rows included.
        TPImage::fullToEdge(full, cv::Mat(), edge);
        EXPECT_EQ(maxAbsDiff(edge, expected), 0.0) << size;
    }
}

TEST_F(EdgeDomain, GainPicksTheIntegerOrTheRoundedPath)
{
    // Byte 255 decodes to +32258 over a black base.
    const cv::Mat edge(4, 6, CV_8UC1, cv::Scalar(255)), half(2, 3, CV_16UC1, cv::Scalar(0));
    struct Case {
        // Byte 255 stands for 65026 - 32768 = 32258. Gains within about 0.01 of 1 leave it
        // unscaled: 1.009 would otherwise give 32548. Beyond that it is multiplied and rounded,
        // 32258 * 1.02 = 32903, and 3.0 overshoots to 96774 and is clamped to 65535.
        float gain;
        int value;
    } cases[] = {{0.99f, 32258}, {1.009f, 32258}, {1.01f, 32258}, {1.02f, 32903}, {0.5f, 16129}, {3.0f, 65535}};
    for (const Case& c : cases) {
        cv::Mat full;
        TPImage::edgeToFull(edge, half, full, c.gain);
        ASSERT_EQ(full.type(), CV_16UC1);
        EXPECT_EQ(cv::countNonZero(full != c.value), 0) << c.gain;
    }
    // Byte 128 is no detail: any gain leaves the pyramid up-size.
    cv::Mat h(3, 4, CV_16UC1);
    cv::RNG(4).fill(h, cv::RNG::UNIFORM, 0, 65536);
    cv::Mat flat(6, 8, CV_8UC1, cv::Scalar(128)), full;
    TPImage::edgeToFull(flat, h, full, 1.7f);
    EXPECT_EQ(maxAbsDiff(full, pyramidUp(h, flat.size())), 0.0);
}

TEST_F(EdgeDomain, WeightedFormIgnoresDetailWhereGradientsTurned)
{
    // Old and new halves are ramps of opposite slope: every weight is 0.
    cv::Mat oldHalf(10, 20, CV_16UC1), newHalf(10, 20, CV_16UC1);
    // One ramp rises by 1000 per column and the other falls by 1000, both between 5000 and 24000,
    // so no value is clipped and the gradients oppose each other everywhere.
    for (int x = 0; x < 20; ++x) {
        oldHalf.col(x).setTo(1000 * x + 5000);
        newHalf.col(x).setTo(1000 * (19 - x) + 5000);
    }
    cv::Mat edge(20, 40, CV_8UC1);
    cv::RNG(5).fill(edge, cv::RNG::UNIFORM, 0, 256);
    cv::Mat full;
    TPImage::edgeToFull(edge, oldHalf, newHalf, full, 0.01f, 1.0f);
    EXPECT_EQ(maxAbsDiff(full, pyramidUp(newHalf, edge.size())), 0.0);

    // Unchanged gradients weigh about 1: the detail comes back at its gain.
    const cv::Mat detail(20, 40, CV_8UC1, cv::Scalar(192));
    TPImage::edgeToFull(detail, oldHalf, oldHalf, full, 0.01f, 1.0f);
    cv::Mat diff;
    // A float result keeps negative differences, which an unsigned one would cut to 0.
    cv::subtract(full, pyramidUp(oldHalf, edge.size()), diff, cv::noArray(), CV_32F);
    double lo, hi;
    cv::minMaxLoc(diff, &lo, &hi);
    EXPECT_GE(lo, 8192 * 0.95);
    EXPECT_LE(hi, 8192 * 1.05);
}
