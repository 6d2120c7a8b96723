#include "pixora/primitives/histogram.h"

#include <gtest/gtest.h>

#include <vector>

TEST(EvenLevels, SpacesLevelsByFloorDivision)
{
    struct Case {
        int n, lower, upper;
        std::vector<int> levels;
    } cases[] = {
        {5, 0, 8, {0, 2, 4, 6, 8}},
        {4, 0, 10, {0, 3, 6, 10}},
        {3, -5, 0, {-5, -3, 0}},
        {2, -32768, 32768, {-32768, 32768}},
    };
    for (const Case& c : cases) {
        std::vector<int> got(static_cast<size_t>(c.n));
        prim::evenLevels(got.data(), c.n, c.lower, c.upper);
        EXPECT_EQ(got, c.levels) << c.n << " " << c.lower << " " << c.upper;
    }
    std::vector<int> wide(1025);
    prim::evenLevels(wide.data(), 1025, -32768, 32768);
    for (int k = 0; k < 1025; ++k)
        ASSERT_EQ(wide[static_cast<size_t>(k)], -32768 + 64 * k);
}

TEST(HistogramEven16s, CountsHalfOpenBinsAndSkipsValuesOutside)
{
    // Levels 0, 64, ..., 256: bins of 64; -1 and 256 fall outside.
    const short values[] = {-32768, -1, 0, 63, 64, 255, 256, 32767};
    cv::Mat src(1, 8, CV_16SC1, const_cast<short*>(values));
    std::vector<int> bins(4, 99);
    int* const hist[] = {bins.data()};
    prim::histogramEven16s(src, hist, 5, 0, 256);
    EXPECT_EQ(bins, (std::vector<int>{2, 1, 0, 1}));

    std::vector<int> full(1024);
    int* const fullHist[] = {full.data()};
    prim::histogramEven16s(src, fullHist, 1025, -32768, 32768);
    EXPECT_EQ(full[0], 1);
    EXPECT_EQ(full[511], 1);  // -1
    EXPECT_EQ(full[512], 2);  // 0, 63
    EXPECT_EQ(full[513], 1);  // 64
    EXPECT_EQ(full[1023], 1); // 32767
}

TEST(HistogramEven16s, ChannelsAreCountedApartOverManyRowStrips)
{
    cv::Mat src(157, 23, CV_16SC3);
    cv::randu(src, cv::Scalar::all(-32768), cv::Scalar::all(32768));
    const cv::Mat roi = src(cv::Rect(1, 2, 21, 150));
    // Power-of-two bin widths and uneven ones, inside and beyond the 16-bit range.
    struct Case {
        int nLevels, lower, upper;
    } cases[] = {{17, -32768, 32768}, {257, -1000, 1560}, {7, -30000, 30000}, {4, -70000, 70001}};
    for (const Case& c : cases) {
        const int nBins = c.nLevels - 1;
        std::vector<int> levels(static_cast<size_t>(c.nLevels));
        prim::evenLevels(levels.data(), c.nLevels, c.lower, c.upper);
        std::vector<int> bins[3] = {std::vector<int>(static_cast<size_t>(nBins)), std::vector<int>(static_cast<size_t>(nBins)),
                                    std::vector<int>(static_cast<size_t>(nBins))};
        int* const hist[] = {bins[0].data(), bins[1].data(), bins[2].data()};
        prim::histogramEven16s(roi, hist, c.nLevels, c.lower, c.upper);
        for (int ch = 0; ch < 3; ++ch) {
            std::vector<int> naive(static_cast<size_t>(nBins), 0);
            for (int y = 0; y < roi.rows; ++y)
                for (int x = 0; x < roi.cols; ++x) {
                    const int v = roi.at<cv::Vec3s>(y, x)[ch];
                    for (int k = 0; k < nBins; ++k)
                        if (levels[static_cast<size_t>(k)] <= v && v < levels[static_cast<size_t>(k) + 1])
                            ++naive[static_cast<size_t>(k)];
                }
            EXPECT_EQ(bins[ch], naive) << c.nLevels << " levels " << c.lower << ".." << c.upper << " channel " << ch;
        }
    }
}

TEST(HistogramEven16s, RejectsOtherDepthsAndTooFewLevels)
{
    std::vector<int> bins(4);
    int* const hist[] = {bins.data(), bins.data(), bins.data()};
    EXPECT_THROW(prim::histogramEven16s(cv::Mat(2, 2, CV_16UC3), hist, 5, 0, 8), const char*);
    EXPECT_THROW(prim::histogramEven16s(cv::Mat(2, 2, CV_16SC1), hist, 1, 0, 8), const char*);
}
