// The image library's interleaved rows as the window's planes and back: the
// stand-alone road's sample rules and size checks.
#include "app/kvimageio/planes/imageplanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// One row of interleaved samples, three a pixel, with `pad` bytes of slack.
template <typename T>
std::vector<unsigned char> rowOf(const std::vector<T>& samples, int pad)
{
    // Slack stays 0xEE behind the copied samples: six one-byte samples with a pad of 5 give an
    // 11-byte row, so the row length is larger than the pixels need.
    std::vector<unsigned char> row(samples.size() * sizeof(T) + pad, 0xEE);
    std::memcpy(row.data(), samples.data(), samples.size() * sizeof(T));
    return row;
}

} // namespace

// The input alternates planes, so pixel 0 is {0, 1, 2} and pixel 1 is {127, 128, 255}. Each byte
// lands in its own plane times 128: 1 becomes 128 and 255 becomes 32640, not 32767.
TEST(ImagePlanes, EightBitLoadShiftsBySeven)
{
    const std::vector<uint8_t> in{0, 1, 2, 127, 128, 255};  // two pixels
    const auto row = rowOf(in, 5);
    uint16_t p0[2], p1[2], p2[2];
    // With a height of one, the whole buffer size serves as the row stride; more rows would need
    // the stride of a single one.
    imageplanes::toPlanes(row.data(), static_cast<int64_t>(row.size()), 2, 1, true, p0, p1, p2);
    EXPECT_EQ(p0[0], 0);
    EXPECT_EQ(p1[0], 128);
    EXPECT_EQ(p2[0], 256);
    EXPECT_EQ(p0[1], 127 * 128);
    EXPECT_EQ(p1[1], 16384);
    EXPECT_EQ(p2[1], 32640);
}

TEST(ImagePlanes, SixteenBitLoadSaturatesTopBitValues)
{
    // 32767 is the last value taken as it is. From 32768 on, where the top bit is set, the plane
    // gets 65535, while 12345 behind them shows that saturation acts per sample.
    const std::vector<uint16_t> in{0, 32767, 32768, 40000, 65535, 12345};
    const auto row = rowOf(in, 4);
    uint16_t p0[2], p1[2], p2[2];
    imageplanes::toPlanes(row.data(), static_cast<int64_t>(row.size()), 2, 1, false, p0, p1, p2);
    EXPECT_EQ(p0[0], 0);
    EXPECT_EQ(p1[0], 32767);
    EXPECT_EQ(p2[0], 65535);
    EXPECT_EQ(p0[1], 65535);
    EXPECT_EQ(p1[1], 65535);
    EXPECT_EQ(p2[1], 12345);
}

TEST(ImagePlanes, SaveRulesAndRowSlackKept)
{
    // One plane value and what it saves as in each depth. For 8 bits, 16319 + 64 = 16383 shifts
    // down to 127, while 16320 + 64 = 16384 gives 128. 32767 would round to 256 and is held at
    // 255. Values with the top bit set save as 0 in both depths.
    struct Case {
        uint16_t plane;
        int eight;      // 8-bit result
        int sixteen;    // 16-bit result
    };
    // 8-bit: to the nearest level of b << 7 (an edit's small change either
    // way keeps the level), 255 at most.
    const Case cases[] = {{0, 0, 0},         {128, 1, 128},       {32640, 255, 32640}, {32767, 255, 32767},
                          {32768, 0, 0},     {40000, 0, 0},       {65535, 0, 0},       {16383, 128, 16383},
                          {16319, 127, 16319}, {16320, 128, 16320}, {63, 0, 63},       {64, 1, 64}};
    const int n = sizeof cases / sizeof cases[0];
    std::vector<uint16_t> p(n);
    for (int i = 0; i < n; ++i)
        p[i] = cases[i].plane;
    // Two rows: each plane row holds the same n samples; the buffer rows have slack.
    std::vector<uint16_t> planes(2 * n);
    std::copy(p.begin(), p.end(), planes.begin());
    std::copy(p.begin(), p.end(), planes.begin() + n);

    // With twelve cases a row is 36 bytes of samples and 3 of slack, so a writer that ignored the
    // stride would misplace the second row.
    const int64_t rb8 = 3 * n + 3;
    std::vector<unsigned char> out8(2 * rb8, 0xEE);
    // The same plane serves as all three channels, so one expected value holds for every c.
    imageplanes::fromPlanes(planes.data(), planes.data(), planes.data(), n, 2, true, out8.data(), rb8);
    const int64_t rb16 = 6 * n + 6;
    std::vector<unsigned char> out16(2 * rb16, 0xEE);
    imageplanes::fromPlanes(planes.data(), planes.data(), planes.data(), n, 2, false, out16.data(), rb16);
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(out8[y * rb8 + 3 * i + c], cases[i].eight) << cases[i].plane;
                uint16_t v;
                // Copied out because the buffer is plain bytes, which need not be aligned for a
                // uint16_t.
                std::memcpy(&v, &out16[y * rb16 + 6 * i + 2 * c], 2);
                EXPECT_EQ(v, cases[i].sixteen) << cases[i].plane;
            }
        for (int k = 3 * n; k < rb8; ++k)
            EXPECT_EQ(out8[y * rb8 + k], 0xEE);
        for (int k = 6 * n; k < rb16; ++k)
            EXPECT_EQ(out16[y * rb16 + k], 0xEE);
    }
}

TEST(ImagePlanes, NoPixelsNoConversion)
{
    uint16_t plane = 7;
    unsigned char byte = 9;
    // A zero in either dimension must end both calls before they touch a pointer: the source is
    // null and the targets are single variables.
    for (auto wh : {std::pair<int, int>{0, 5}, {5, 0}, {0, 0}}) {
        imageplanes::toPlanes(nullptr, 0, wh.first, wh.second, true, &plane, &plane, &plane);
        imageplanes::fromPlanes(&plane, &plane, &plane, wh.first, wh.second, true, &byte, 0);
    }
    EXPECT_EQ(plane, 7);
    EXPECT_EQ(byte, 9);
}

TEST(ImagePlanes, BufferMustHoldThreeSamplesAPixel)
{
    unsigned char b = 0;
    struct Case {
        const void* buffer;
        int64_t rowBytes, width, height;
        int sampleBytes;
        bool fits;
    };
    const int64_t big = std::numeric_limits<int32_t>::max();
    // A row needs width * 3 * sampleBytes bytes: 10 pixels of one byte need 30, so 29 fails. Null
    // passes only with no pixels to read, and negative sizes are refused.
    const Case cases[] = {
        {&b, 30, 10, 2, 1, true},     {&b, 29, 10, 2, 1, false},  {&b, 60, 10, 2, 2, true},
        {&b, 59, 10, 2, 2, false},    {&b, 0, 0, 0, 1, true},     {nullptr, 0, 0, 7, 2, true},
        {nullptr, 30, 10, 2, 1, false}, {&b, 30, -1, 2, 1, false}, {&b, 30, 10, -2, 1, false},
        {&b, 6 * big, big, 1, 2, true},  // sizes stay 64-bit: no int overflow in the check
        {&b, 6 * big - 1, big, 1, 2, false},
        {&b, 6 * big, big, big, 2, false},  // planes of that size cannot be addressed
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(imageplanes::bufferFits(c.buffer, c.rowBytes, c.width, c.height, c.sampleBytes, why), c.fits)
            << c.rowBytes << " " << c.width << "x" << c.height << " " << c.sampleBytes;
        // The reason is filled in exactly when the check fails.
        EXPECT_EQ(why.empty(), c.fits);
    }
}
