/*
 * Drives the two 16-bit table lookups, one writing bytes and one writing 16-bit samples, against
 * tables of 65536 entries. Expected values come from indexing the table directly or from counting
 * pixels in and around a region. The 16-bit form also runs with source and destination on the same
 * pixels, so those tests keep the original or the expected plane in separate storage.
 */
#include "pixora/primitives/palette.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LutPalette16u8u, WholeSampleIsTheIndex)
{
    // A table that tells high and low bytes apart.
    std::vector<uchar> table(65536);
    // Sample 0x0100 maps to 0x5B and 0x0000 to 0x5A, so a lookup that dropped the high byte would
    // show up.
    for (int i = 0; i < 65536; ++i)
        table[static_cast<size_t>(i)] = static_cast<uchar>((i >> 8) ^ (i & 0xFF) ^ 0x5A);
    struct Case {
        int rows, cols;
    } cases[] = {{1, 1}, {1, 17}, {13, 1}, {37, 41}, {200, 3}};
    for (const Case& c : cases) {
        cv::Mat src(c.rows, c.cols, CV_16UC1);
        cv::RNG(static_cast<uint64_t>(c.rows * 100 + c.cols)).fill(src, cv::RNG::UNIFORM, 0, 65536);
        // Random data may miss the ends of the table, so they are planted; in the 1x1 case the
        // second write wins and 0 is tested.
        src.at<uint16_t>(0, 0) = 65535;
        src.at<uint16_t>(c.rows - 1, c.cols - 1) = 0;
        // Wrong size and type on purpose: the call has to reallocate it as 8-bit.
        cv::Mat dst(2, 2, CV_16UC1);
        prim::lutPalette16u8u(src, dst, table.data());
        ASSERT_EQ(dst.type(), CV_8UC1);
        ASSERT_EQ(dst.size(), src.size());
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x)
                ASSERT_EQ(dst.at<uchar>(y, x), table[src.at<uint16_t>(y, x)]) << c.rows << "x" << c.cols;
    }
}

TEST(LutPalette16u8u, RegionsAndRejects)
{
    std::vector<uchar> table(65536, 0);
    table[300] = 9;
    cv::Mat parent(6, 8, CV_16UC1, cv::Scalar(300)), out(6, 8, CV_8UC1, cv::Scalar(1));
    cv::Mat dstRoi = out(cv::Rect(2, 1, 4, 3));
    prim::lutPalette16u8u(parent(cv::Rect(1, 2, 4, 3)), dstRoi, table.data());
    // The 4x3 region takes the entry for 300, and the other 48 - 12 = 36 bytes keep their 1.
    EXPECT_EQ(cv::countNonZero(out == 9), 12);
    EXPECT_EQ(cv::countNonZero(out == 1), 36);
    cv::Mat dst;
    EXPECT_EQ(thrownText([&] { prim::lutPalette16u8u(cv::Mat(2, 2, CV_8UC1), dst, table.data()); }),
              "ERROR - prim::lutPalette16u8u - 16-bit one-channel source expected");
    EXPECT_EQ(thrownText([&] { prim::lutPalette16u8u(parent, dst, nullptr); }),
              "ERROR - prim::lutPalette16u8u - null table");
}

TEST(LutPalette16u, InPlaceRegionsAndRejects)
{
    std::vector<uint16_t> table(65536);
    for (int i = 0; i < 65536; ++i)
        table[static_cast<size_t>(i)] = static_cast<uint16_t>(65535 - i);
    cv::Mat m(40, 50, CV_16UC1);
    cv::RNG(5).fill(m, cv::RNG::UNIFORM, 0, 65536);
    m.at<uint16_t>(0, 0) = 0;
    m.at<uint16_t>(1, 1) = 65535;
    const cv::Mat orig = m.clone();
    // Both headers point at the same pixels, so the table is applied in place and the buffer must
    // not be replaced.
    cv::Mat same = m;
    prim::lutPalette16u(m, same, table.data());
    EXPECT_EQ(same.data, m.data);
    EXPECT_EQ(cv::countNonZero(m + orig != 65535), 0);
    // A region of a bigger plane keeps its parent's other pixels.
    cv::Mat parent(8, 8, CV_16UC1, cv::Scalar(7));
    cv::Mat roi = parent(cv::Rect(2, 2, 3, 3));
    // 100 maps to 65535 - 100 = 65435 in nine pixels, leaving 64 - 9 = 55 sevens.
    prim::lutPalette16u(cv::Mat(3, 3, CV_16UC1, cv::Scalar(100)), roi, table.data());
    EXPECT_EQ(cv::countNonZero(parent == 65435), 9);
    EXPECT_EQ(cv::countNonZero(parent == 7), 55);
    cv::Mat dst;
    EXPECT_EQ(thrownText([&] { prim::lutPalette16u(cv::Mat(2, 2, CV_16UC3), dst, table.data()); }),
              "ERROR - prim::lutPalette16u - 16-bit one-channel source expected");
    EXPECT_EQ(thrownText([&] { prim::lutPalette16u(m, dst, nullptr); }), "ERROR - prim::lutPalette16u - null table");
    // Both rejections come before the destination is allocated.
    EXPECT_TRUE(dst.empty());
}

TEST(LutPalette16u, MatchesThePlainLoopAtEverySize)
{
    // Sizes on both sides of the point where the team is woken, rows that do
    // not fill a chunk, and a single long row.
    std::vector<uint16_t> table(65536);
    // The odd multiplier makes the 65536 entries all different, so reading a wrong entry cannot
    // give the right value by chance.
    for (int i = 0; i < 65536; ++i)
        table[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 40503u ^ 0x9E37u);
    const cv::Size sizes[] = {{1, 1}, {7, 3}, {255, 255}, {256, 257}, {1000, 97}, {70001, 1}, {3, 50000}};
    for (const cv::Size& sz : sizes) {
        cv::Mat src(sz, CV_16UC1);
        cv::RNG(static_cast<uint64_t>(sz.area())).fill(src, cv::RNG::UNIFORM, 0, 65536);
        src.at<uint16_t>(0, 0) = 65535;
        cv::Mat plain(sz, CV_16UC1);
        for (int y = 0; y < sz.height; ++y)
            for (int x = 0; x < sz.width; ++x)
                plain.at<uint16_t>(y, x) = table[src.at<uint16_t>(y, x)];
        cv::Mat dst;
        prim::lutPalette16u(src, dst, table.data());
        ASSERT_EQ(dst.size(), sz);
        EXPECT_EQ(cv::countNonZero(dst != plain), 0) << sz.width << "x" << sz.height;
        // This overwrites the source, so it has to follow the comparison plane and the separate
        // run.
        prim::lutPalette16u(src, src, table.data());
        EXPECT_EQ(cv::countNonZero(src != plain), 0) << "in place " << sz.width << "x" << sz.height;
    }
}
