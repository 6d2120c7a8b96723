/*
 * Tests the conversion between picture samples and the exchange range of 0 to 32767, and the
 * routines that move planes or interleaved pixels between the host and a buffer. A Direct points
 * the filter's globals at its own host, so the routines run without a selector call. The host
 * keeps a list of the requests it received, from which the tests see how a transfer was split up.
 * Reads are compared with the document's planes, and writes are checked by looking into the
 * document afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hostplugin/filter/FilterGlobals.h"
#include "hostplugin/filter/HostTransfer.h"
#include "hostplugin/host/EditorHost.h"
#include "tests/hostplugin/HostTestSupport.h"

namespace {

// The plug-in's routines called directly over a host's record.
struct Direct {
    EditorDocument doc;
    EditorHost host;
    int16 result = 0;

    explicit Direct(EditorDocument d, EditorHost::Options o = {}) : doc(std::move(d)), host(doc, {}, o)
    {
        gFilterRecord = &host.record();
        gResult = &result;
        // No selector has run to prepare the record, so the flag is set here.
        host.bigDocument().PluginUsing32BitCoordinates = 1;
    }
    ~Direct()
    {
        // The record and the result die with this object, so the globals must let go of them.
        gFilterRecord = nullptr;
        gResult = nullptr;
    }
};

} // namespace

TEST(SampleConversion, EightBitRoundTrip)
{
    struct Case {
        uint8_t s;
        uint16_t exchanged;
    } cases[] = {{0, 0}, {1, 128}, {128, 16384}, {255, 32640}};
    // Eight-bit samples are shifted left by 7, so 128 becomes 16384 and white, 255, becomes 32640
    // rather than 32767.
    for (const Case& c : cases) {
        EXPECT_EQ(toExchange8(c.s), c.exchanged);
        EXPECT_EQ(fromExchange8(c.exchanged), c.s);
    }
    for (int s = 0; s < 256; ++s)
        EXPECT_EQ(fromExchange8(toExchange8(static_cast<uint8_t>(s))), s);
}

// Edited samples come back to the nearest level, as --apply saves them.
TEST(SampleConversion, EightBitResultsRoundToTheNearestLevel)
{
    const struct {
        uint16_t exchanged;
        uint8_t s;
    } cases[] = {{63, 0}, {64, 1}, {191, 1}, {192, 2}, {16383, 128}, {16320 - 65, 127}, {32703, 255}, {32767, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(fromExchange8(c.exchanged), c.s) << c.exchanged;
}

TEST(SampleConversion, SixteenBitAndOutOfRangeSamples)
{
    struct Case {
        uint16_t s, exchanged, back;
    } cases[] = {{0, 0, 0}, {12345, 12345, 12345}, {32767, 32767, 32768}, {32768, 32767, 32768}};
    // 32767 and 32768 share the exchange value 32767, which comes back as 32768. White therefore
    // survives the round trip, and the level just below it becomes white.
    for (const Case& c : cases) {
        EXPECT_EQ(toExchange16(c.s), c.exchanged) << c.s;
        EXPECT_EQ(fromExchange16(c.exchanged), c.back) << c.s;
    }
    // Written back: 32768 is white at both depths; anything above is 0.
    EXPECT_EQ(fromExchange8(32768), 255);
    EXPECT_EQ(fromExchange16(32768), 32768);
    for (uint16_t v : {uint16_t(32769), uint16_t(0xFFFF)}) {
        EXPECT_EQ(fromExchange8(v), 0);
        EXPECT_EQ(fromExchange16(v), 0);
    }
}

TEST(HostTransfer, WholeReadAsksOneRowPerRequest)
{
    Direct d(hosttest::patternDocument(4, 3, 3, 8));
    // A row needs 4 x 2 = 8 bytes but the stride is 16, so a routine that ignored the stride would
    // put rows 1 and 2 in the wrong place.
    std::vector<uint8_t> plane(16 * 3, 0xFF);
    ASSERT_TRUE(getPlaneByTiles(1, plane.data(), 16));
    ASSERT_EQ(d.host.requests.size(), 3u);
    for (int r = 0; r < 3; ++r) {
        const EditorHost::Request& q = d.host.requests[r];
        EXPECT_EQ(q.inRect.top, r);
        EXPECT_EQ(q.inRect.bottom, r + 1);
        EXPECT_EQ(q.inRect.left, 0);
        EXPECT_EQ(q.inRect.right, 4);
        EXPECT_EQ(q.inLo, 1);
        EXPECT_EQ(q.inHi, 1);
        for (int x = 0; x < 4; ++x) {
            uint16_t v;
            // The buffer holds bytes, so the 16-bit sample is copied out rather than read through
            // a cast pointer.
            std::memcpy(&v, &plane[r * 16 + 2 * x], 2);
            EXPECT_EQ(v, d.doc.plane[1][r * 4 + x] << 7);
        }
    }
    // Padding: out-of-bounds requests are errors; sampling at the full rate.
    EXPECT_EQ(d.host.record().inputPadding, edPaddingError);
    EXPECT_EQ(d.host.record().inputRate, 0x10000);
}

TEST(HostTransfer, RefusedRowKeepsTheRowsAlreadyRead)
{
    Direct d(hosttest::patternDocument(4, 3, 3, 8));
    // The count starts at 0: rows 0 and 1 arrive, the third request is refused, and row 2 keeps
    // its 0xFF fill.
    d.host.faults.refuseRequest = 2;
    std::vector<uint8_t> plane(16 * 3, 0xFF);
    EXPECT_FALSE(getPlaneByTiles(0, plane.data(), 16));
    uint16_t row1, row2;
    std::memcpy(&row1, &plane[16], 2);
    std::memcpy(&row2, &plane[32], 2);
    EXPECT_EQ(row1, d.doc.plane[0][4] << 7);
    EXPECT_EQ(row2, 0xFFFF);
}

TEST(HostTransfer, NullBufferOnlyIssuesTheRequest)
{
    Direct d(hosttest::patternDocument(4, 3, 3, 16));
    // Without a buffer nothing is copied, and one request covers the whole height instead of one
    // per row.
    EXPECT_TRUE(getPlane(0, nullptr, 16));
    EXPECT_TRUE(savePlane(2, nullptr, 16));
    ASSERT_EQ(d.host.requests.size(), 2u);
    EXPECT_EQ(d.host.requests[1].outLo, 2);
    EXPECT_EQ(d.host.requests[1].outRect.bottom, 3);
}

TEST(HostTransfer, SavePlaneConvertsFromTheExchange)
{
    Direct d(hosttest::patternDocument(3, 1, 1, 16));
    // Eight 16-bit samples fill the stride of 16 bytes; the picture uses the first three. They
    // land as 32768 (white), 0 (out of range) and 100.
    const uint16_t plane[8] = {32767, 32769, 100};
    ASSERT_TRUE(savePlane(0, reinterpret_cast<const uint8_t*>(plane), 16));
    EXPECT_EQ(hosttest::sample16(d.doc, 0, 0), 32768);
    EXPECT_EQ(hosttest::sample16(d.doc, 0, 1), 0);
    EXPECT_EQ(hosttest::sample16(d.doc, 0, 2), 100);
}

TEST(HostTransfer, UnsupportedModeIsRefusedBeforeAnyRequest)
{
    Direct d(hosttest::patternDocument(3, 1, 3, 8));
    for (int16 mode : {int16(2), int16(4), int16(9), int16(12), int16(-1)}) {
        d.host.record().imageMode = mode;
        int thrown = 0;
        // The refusal is a thrown int. The empty request list below shows that the mode is checked
        // before the host is asked for data.
        try {
            getPlane(0, nullptr, 16);
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, -30101) << mode;
    }
    EXPECT_TRUE(d.host.requests.empty());
    d.host.record().imageMode = edModeBitmap;
    EXPECT_FALSE(is16Bits());
}

TEST(HostTransfer, GreyAndPartialTests)
{
    Direct grey(hosttest::patternDocument(3, 2, 1, 16));
    EXPECT_TRUE(isGrayScale());
    EXPECT_FALSE(isPartialImage());
    EditorHost::Options opt;
    opt.haveRect = true;
    opt.rect = EdRect32{0, 0, 2, 2};
    // Building this object points the globals at its host, so the checks on the grey picture have
    // to come before it. The rectangle covers two of three columns, which makes the image partial.
    Direct part(hosttest::patternDocument(3, 2, 3, 8), opt);
    EXPECT_FALSE(isGrayScale());
    EXPECT_TRUE(isPartialImage());
}

TEST(HostTransfer, InterleavedVariantsCopyRawSamples)
{
    Direct d(hosttest::patternDocument(2, 2, 3, 8));
    EdRect32 r{0, 0, 2, 2};
    std::vector<uint8_t> buf(2 * 16, 0);
    // Pixels are interleaved, so a sample lies at y * 16 + x * 3 + plane: buf[5] is x 1 of plane
    // 2. The values are raw, without the shift by 7.
    ASSERT_TRUE(getInData(r, buf.data(), 16));
    EXPECT_EQ(buf[0], d.doc.plane[0][0]);
    EXPECT_EQ(buf[1], d.doc.plane[1][0]);
    EXPECT_EQ(buf[5], d.doc.plane[2][1]);
    EXPECT_EQ(buf[16 + 3], d.doc.plane[0][3]);
    // 255 - b differs from b for any byte, so the samples checked after saving cannot be the old
    // ones.
    for (uint8_t& b : buf)
        b = static_cast<uint8_t>(255 - b);
    ASSERT_TRUE(saveOutData(r, buf.data(), 16));
    d.host.record().advanceState(); // commits the interleaved output
    EXPECT_EQ(d.doc.plane[2][1], buf[5]);

    std::vector<uint8_t> strided(2 * 8, 0);
    // The last argument is the step between samples: with 2, x 1 of the first row lands at
    // strided[2], and the odd bytes are left between.
    ASSERT_TRUE(getAInPlane(1, r, strided.data(), 8, 2));
    EXPECT_EQ(strided[2], d.doc.plane[1][1]);
    strided[2] = 7;
    ASSERT_TRUE(saveAOutPlane(1, r, strided.data(), 8, 2));
    EXPECT_EQ(d.doc.plane[1][1], 7);
}
