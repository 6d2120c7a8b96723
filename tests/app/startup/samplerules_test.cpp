// The checks of the exchange record against its segments.
#include "app/exchange/IPCParams2.h"
#include "app/shell/hostroad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

// Each row gives a record's sizes and the two counts they must fit. At width 10 a row of samples
// takes 10 x 2 = 20 bytes, so row bytes of 20 pass and 18 fail; 102 rows of 32 fill 3264 exactly,
// while 103 would need 3296.
TEST(ExchangeRecordCheck, SizesAgainstTheSegments)
{
    struct Case {
        int32_t width, height, planeRowBytes, iccSize;
        // Handed over beside the record, as the limits its own sizes are measured against.
        uint64_t planeCount, iccCount;
        bool ok;
    };
    // A 10 x 100 plane: row bytes 32, count 32 x 100 + 64.
    const Case cases[] = {
        {10, 100, 32, 0, 3264, 16, true},
        {10, 100, 32, 16, 3264, 16, true},
        {10, 100, 32, 17, 3264, 16, false},     // profile longer than its segment
        {10, 100, 32, -1, 3264, 16, false},
        {10, 102, 32, 0, 3264, 16, true},       // the slack may hold rows
        {10, 103, 32, 0, 3264, 16, false},      // height past the planes
        {10, 100, 33, 0, 3264, 16, false},      // odd row bytes
        {10, 100, 18, 0, 3264, 16, false},      // rows shorter than the samples
        {10, 100, 20, 0, 3264, 16, true},
        {-1, 100, 32, 0, 3264, 16, false},
        {10, -1, 32, 0, 3264, 16, false},
        {10, 100, -32, 0, 3264, 16, false},
        {0, 0, 16, 0, 64, 16, true},
        {1 << 30, 1 << 30, std::numeric_limits<int32_t>::max() - 1, 0, 3264, 16, false},
    };
    for (const Case& c : cases) {
        IPCParams2 r;
        // Fields not set below stay zero, so the expected answers hold with isGray and
        // bytesPerSample at 0.
        std::memset(&r, 0, sizeof r);
        r.width = c.width;
        r.height = c.height;
        r.planeRowBytes = c.planeRowBytes;
        r.iccSize = c.iccSize;
        EXPECT_EQ(hostroad::recordMatchesSegments(r, c.planeCount, c.iccCount), c.ok)
            << c.width << "x" << c.height << " rb " << c.planeRowBytes << " icc " << c.iccSize;
    }
}

TEST(ExchangeRecordCheck, ImageModeFromGrayAndSampleSize)
{
    struct Case {
        int32_t isGray, bytesPerSample;
        int mode;
    };
    // The valid modes equal 16 x bytesPerSample, plus 1 unless isGray is exactly 1: {5, 2} gives
    // 33, not 32. Sample sizes other than 1 and 2, zero and negative among them, give 0.
    const Case cases[] = {{1, 1, 16}, {1, 2, 32}, {0, 1, 17}, {0, 2, 33}, {5, 2, 33},
                          {0, 3, 0},  {1, 0, 0},  {0, -2, 0}};
    for (const Case& c : cases) {
        IPCParams2 r;
        std::memset(&r, 0, sizeof r);
        r.isGray = c.isGray;
        r.bytesPerSample = c.bytesPerSample;
        EXPECT_EQ(hostroad::imageModeOf(r), c.mode) << c.isGray << " " << c.bytesPerSample;
    }
}
