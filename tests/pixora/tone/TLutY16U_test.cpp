/*
 * Checks how luminance and colour-difference tables are allocated, computed and applied to planes.
 * Small subclasses supply the mapping, chosen so that a table entry reveals the inputs it was
 * computed from. Computing runs the mapping and stores its results; applying then looks them up
 * per pixel. proc works without an earlier computeLUT, while the tests that check applyCLUT's
 * values call computeLUT first. The last test covers two simpler appliers that use a table held by
 * the caller.
 */
#include "pixora/tone/TLut2D.h"
#include "pixora/tone/TLutC.h"
#include "pixora/tone/TLutY.h"
#include "pixora/tone/TLutY16U.h"
#include "pixora/tone/TLutYDrDb.h"
#include "pixora/tone/tablememory.h"

#include "common/planetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Y -> Y / 2 + Dr - 32767: linear, and shows the differences it was given.
class HalfY : public TLutY16U {
public:
    void mapYDrDb(unsigned short& y, unsigned short& dr, unsigned short& db) override
    {
        // With both differences at 32767 their terms vanish and 1000 gives 500. A neutral value of
        // 32768 would raise each result by 2.
        y = static_cast<unsigned short>(y / 2 + (dr - 32767) + (db - 32767));
        // Overwriting the references exposes a caller that doesn't reset them: zeros would add
        // -65534 on the next call, which wraps to +2 in 16 bits.
        dr = db = 0;
    }
};

// Chroma tables that name the luminance they were computed for: the new
// pair is (Y >> 8, Y & 255); luminance is inverted.
class NameY : public TLutYDrDb {
public:
    explicit NameY(int nc) : TLutYDrDb(nc) {}
    void mapYDrDb(unsigned short& y, unsigned char& dr, unsigned char& db) override
    {
        const int shown = (dr - 128) + (db - 128);  // 0 for the neutral pair
        // The input is saved because y is overwritten before the pair is derived from it.
        const int yin = y;
        y = static_cast<unsigned short>(65535 - yin + shown);
        // The pair is the input luminance split into bytes, so a table entry holding dr in its
        // high byte and db in its low byte equals that luminance: 16384 becomes (64, 0), stored as
        // 16384.
        dr = static_cast<unsigned char>(yin >> 8);
        db = static_cast<unsigned char>(yin & 255);
    }
};

// Differences kept, luminance kept.
class Keep : public TLutYDrDb {
public:
    explicit Keep(int nc) : TLutYDrDb(nc) {}
    void mapYDrDb(unsigned short&, unsigned char&, unsigned char&) override {}
};

// An empty mapping is enough, as the test looks at which tables get allocated and not at their
// contents.
class Pairs : public TLut2D {
public:
    explicit Pairs(int n) : TLut2D(n) {}
    void map2D(int, unsigned short&, unsigned short&) override {}
};

// Copies the entries, because a kept pointer would show later changes on both sides of a
// comparison.
std::vector<unsigned short> snapshot(const unsigned short* t)
{
    return std::vector<unsigned short>(t, t + 65536);
}

} // namespace

TEST(TLutY16U, TableFromTheGridUpSampledLinearly)
{
    HalfY lut;
    lut.computeLUT16U(true);
    const unsigned short* t = lut.m_lutY_p;
    // Entry x takes the mapping near x - 7.5: x / 2 - 3.75, rounded.
    struct Case {
        int x, expect;
    } cases[] = {{0, 0}, {7, 0}, {8, 0}, {100, 46}, {1000, 496}, {40001, 19997}, {65519, 32756},
                 {65520, 32756}, {65527, 32760}, {65528, 32760}, {65535, 32760}};
    // Entry 1000 is 500 - 3.75 = 496.25, so 496. The slope doesn't hold at the ends: entry 0 would
    // be negative and stays 0, and entry 65535 would be 32763.75 but stays at the 32760 already
    // reached at 65528.
    for (const Case& c : cases)
        EXPECT_EQ(t[c.x], c.expect) << c.x;
    const auto before = snapshot(t);
    // A marker the mapping wouldn't produce here: with false an existing table is kept, so 1234
    // must survive. The real entry is put back afterwards.
    lut.m_lutY_p[5] = 1234;
    lut.computeLUT16U(false);
    EXPECT_EQ(t[5], 1234);
    lut.m_lutY_p[5] = before[5];

    cv::Mat y(3, 5, CV_16UC1, cv::Scalar(1000)), out;
    lut.applyYLUT(y, out);
    EXPECT_EQ(cv::countNonZero(out == 496), 15);
    lut.proc(y);
    EXPECT_EQ(cv::countNonZero(y == 496), 15);
}

TEST(TLutY16U, RefusesOtherTypesAndAMissingTable)
{
    HalfY lut;
    lut.computeLUT16U(true);
    const auto before = snapshot(lut.m_lutY_p);
    cv::Mat m8(2, 2, CV_8UC1, cv::Scalar(3));
    EXPECT_EQ(thrownText([&] { lut.proc(m8); }), "ERROR - TLutYDrDb::proc - inOutY16U.type()!=CV_16UC1");
    cv::Mat out;
    EXPECT_EQ(thrownText([&] { lut.applyYLUT(m8, out); }),
              "ERROR -  TLutYDrDb::applyYLUT(const Mat &inY, Mat &outY) - inY.type() != CV_16UC1");
    EXPECT_EQ(snapshot(lut.m_lutY_p), before);
    // Clearing the field detaches the table from lut, so this pointer is the one left to release
    // it. setupYLUT then allocates a replacement, and the old table is freed by hand below.
    unsigned short* keep = lut.m_lutY_p;
    lut.m_lutY_p = nullptr;
    cv::Mat y(2, 2, CV_16UC1, cv::Scalar(7));
    EXPECT_EQ(thrownText([&] { lut.applyYLUT(y, out); }), "ERROR - TLutYDrDb::applyYLUT - !m_lutY_p");
    EXPECT_EQ(thrownText([&] { lut.proc(y); }), "ERROR - TLutYDrDb::applyYLUT - !m_lutY_p");
    EXPECT_EQ(cv::countNonZero(y == 7), 4);
    EXPECT_EQ(lut.setupYLUT(), lut.m_lutY_p);
    EXPECT_NE(lut.m_lutY_p, nullptr);
    freeTable(keep);
    // The refused calls must not have allocated an output either.
    EXPECT_TRUE(out.empty());
}

TEST(TLutYDrDb, TableCountsFollowNc)
{
    // A request of 7 is cut to 5. The number of tables is 2 to the power of the setting: 1 gives
    // 2, 5 gives 32 and 0 gives 1, while a negative setting gives none.
    NameY big(7);
    EXPECT_EQ(big.m_NC, 5);
    for (unsigned short* t : big.m_lutC_p)
        EXPECT_NE(t, nullptr);
    unsigned short* t0 = big.m_lutC_p[0];
    unsigned short* t1 = big.m_lutC_p[1];
    EXPECT_EQ(big.setupCLUT(1), 2);
    // Shrinking keeps the tables still needed at their old addresses and clears the slots above
    // them.
    EXPECT_EQ(big.m_lutC_p[0], t0);
    EXPECT_EQ(big.m_lutC_p[1], t1);
    for (int t = 2; t < 32; ++t)
        EXPECT_EQ(big.m_lutC_p[t], nullptr);
    EXPECT_EQ(big.setupCLUT(5), 32);
    for (unsigned short* t : big.m_lutC_p)
        EXPECT_NE(t, nullptr);
    EXPECT_EQ(big.setupCLUT(-3), 0);
    for (unsigned short* t : big.m_lutC_p)
        EXPECT_EQ(t, nullptr);
    NameY one(0);
    EXPECT_EQ(one.m_lutC_p[0] != nullptr, true);
    EXPECT_EQ(one.m_lutC_p[1], nullptr);

    // Here the argument is a plain count, not an exponent: 20 means 20 tables and 0 means none.
    Pairs p20(20), p0(0);
    for (unsigned short* t : p20.m_lut2D_p)
        EXPECT_NE(t, nullptr);
    for (unsigned short* t : p0.m_lut2D_p)
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(p20.m_nLut, 20);
}

TEST(TLutYDrDb, BandCentresOfTheChromaTables)
{
    struct Case {
        int nc;
        std::vector<int> centres;
    } cases[] = {
        {0, {32767}},
        {1, {16384, 49152}},  // e = lrint(32767.5), f = lrint(16383.5): ties to even
        {2, {8192, 24576, 40960, 57344}},
    };
    for (const Case& c : cases) {
        NameY lut(c.nc);
        lut.computeLUT();
        for (size_t t = 0; t < c.centres.size(); ++t) {
            const unsigned short* table = lut.m_lutC_p[t];
            // NameY ignores the incoming pair when it forms the new one, so a table holds one
            // value throughout, the luminance it was computed for. Start, middle and end are
            // sampled.
            EXPECT_EQ(table[0], c.centres[t]) << c.nc << " " << t;
            EXPECT_EQ(table[0x7F3A], c.centres[t]);
            EXPECT_EQ(table[65535], c.centres[t]);
        }
    }
    NameY all(5);
    all.computeLUT();
    // With 32 tables the bands are 2048 wide and start their centres at 1024, so table 31 sits at
    // 31 * 2048 + 1024 = 64512.
    EXPECT_EQ(all.m_lutC_p[0][100], 1024);
    EXPECT_EQ(all.m_lutC_p[1][100], 3072);
    EXPECT_EQ(all.m_lutC_p[31][100], 64512);
    // The luminance mapping ran with the 8-bit neutral differences:
    // entry x = 65535 - (x - 7.5), a tie either way.
    EXPECT_NEAR(all.m_lutY_p[32768], 32774.5, 0.5);
}

TEST(TLutYDrDb, ChromaApplication)
{
    cv::Mat y(6, 7, CV_16UC1), dr(6, 7, CV_8UC1), db(6, 7, CV_8UC1);
    cv::randu(y, 0, 65536);
    cv::randu(dr, 0, 256);
    cv::randu(db, 0, 256);
    // Identity mapping: the up-sampled grid is within one step of the input.
    for (int nc : {0, 2}) {
        Keep lut(nc);
        cv::Mat oY, oR, oB;
        ASSERT_TRUE(lut.proc(y, dr, db, oY, oR, oB));
        EXPECT_LE(maxAbsDiff(oR, dr), 1.0) << nc;
        EXPECT_LE(maxAbsDiff(oB, db), 1.0) << nc;
        // Luminance gets a wider tolerance because its table is offset by 7.5 entries.
        EXPECT_LE(maxAbsDiff(oY, y), 8.0) << nc;
    }
    // Several tables: blended by luminance band, all of table lo at a band's
    // start, running to table hi at its end; the top band uses the last table.
    NameY lut(2);
    lut.computeLUT();
    struct Case {
        int y, dr;
    } cases[] = {{0, 32}, {8192, 64}, {16383, 95}, {16384, 96}, {24576, 128}, {49152, 224}, {65535, 224}};
    // The four tables hold dr 32, 96, 160 and 224, in bands 16384 wide. Luminance 8192 is halfway,
    // giving 64; 16383 gives just under 96, cut to 95. The input pair (5, 9) has no influence, and
    // db is 0 because each centre is a multiple of 256.
    for (const Case& c : cases) {
        cv::Mat oR, oB;
        lut.applyCLUT(cv::Mat(1, 1, CV_16UC1, cv::Scalar(c.y)), cv::Mat(1, 1, CV_8UC1, cv::Scalar(5)),
                      cv::Mat(1, 1, CV_8UC1, cv::Scalar(9)), oR, oB);
        EXPECT_EQ(oR.at<uchar>(0, 0), c.dr) << c.y;
        EXPECT_EQ(oB.at<uchar>(0, 0), 0) << c.y;
    }
}

TEST(TLutYDrDb, RefusesBadInputWithoutWriting)
{
    NameY none(-1);
    cv::Mat y(4, 4, CV_16UC1, cv::Scalar(100)), dr(4, 4, CV_8UC1, cv::Scalar(1)), db(4, 4, CV_8UC1, cv::Scalar(2));
    // 77 and 78 mark the outputs, so a write by a refused or skipped chroma step is visible.
    cv::Mat oY, oR(4, 4, CV_8UC1, cv::Scalar(77)), oB(4, 4, CV_8UC1, cv::Scalar(78));
    EXPECT_EQ(thrownText([&] { none.applyCLUT(dr, db, oR, oB); }), "ERROR - TLutYDrDb::applyCLUT - m_NC<1 ");
    EXPECT_EQ(thrownText([&] { none.applyCLUT(y, dr, db, oR, oB); }), "ERROR - TLutYDrDb::applyCLUT - m_NC<1 ");
    // No chroma table: luminance written, differences untouched.
    none.proc(y, dr, db, oY, oR, oB);
    // 65535 - (100 - 7.5) = 65442.5, and the tolerance accepts rounding either way.
    EXPECT_NEAR(oY.at<unsigned short>(2, 2), 65442.5, 0.5);
    EXPECT_EQ(cv::countNonZero(oY != oY.at<unsigned short>(0, 0)), 0);
    EXPECT_EQ(cv::countNonZero(oR == 77), 16);
    EXPECT_EQ(cv::countNonZero(oB == 78), 16);

    NameY four(2);
    cv::Mat dr16(4, 4, CV_16UC1), small(3, 4, CV_8UC1), y8(4, 4, CV_8UC1);
    const char* typeText = "ERROR -TLutYDrDb::applyCLUT: inDr.type() !=inDb_p.type() || inDr.type() != CV_8UC1";
    // The calls are stored as functions so one loop can compare their texts. The lambdas refer to
    // local planes by reference and must run before these go out of scope.
    struct Case {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[&] { four.applyCLUT(y, dr16, db, oR, oB); }, typeText},
        {[&] { four.applyCLUT(dr, dr16, oR, oB); }, typeText},
        {[&] { four.applyCLUT(y8, dr, db, oR, oB); }, "ERROR - TLutYDrDb::applyCLUT - inY.type() != CV_16UC1"},
        {[&] { four.applyCLUT(y, dr, small, oR, oB); }, "ERROR - TLutYDrDb::applyCLUT - inDr.size != inDb.size"},
        {[&] { four.applyCLUT(y(cv::Rect(0, 0, 4, 3)), dr, db, oR, oB); },
         "ERROR - TLutYDrDb::applyCLUT - inY.size != inDr.size"},
        {[&] { four.proc(y8, dr, db, oY, oR, oB); },
         "ERROR - TLutYDrDb::proc - inY16U.type()!=CV_16UC1 || inDr8U.type!=CV_8UC1 || inDb8U.type()!=CV_8UC1"},
        {[&] { four.proc(y, dr, small, oY, oR, oB); },
         "ERROR - TLutYDrDb::proc inY16U.size != inDr8U.size || inY16U.size!= inDb8U.size"},
        {[&] { four.proc(y8); }, "ERROR - TLutYDrDb::proc - inOutY16U.type()!=CV_16UC1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownText(c.call), c.text);
    EXPECT_EQ(cv::countNonZero(oR == 77), 16);
    EXPECT_EQ(cv::countNonZero(y8 != y8), 0);
}

TEST(TLutYAndC, InPlaceOnTheLuminancePlane)
{
    std::vector<unsigned short> inv(65536);
    for (int i = 0; i < 65536; ++i)
        inv[static_cast<size_t>(i)] = static_cast<unsigned short>(65535 - i);
    TImage img(TImage::Y, TSize{5, 3});
    img.toMat(0).setTo(100);
    // The vector holds the table, so it must outlive the appliers pointing to it. Inversion undoes
    // itself: 100 becomes 65435 here, and the second pass brings it back.
    TLutY ly{inv.data()};
    ly.apply(img);
    EXPECT_EQ(cv::countNonZero(img.toMat(0) == 65435), 15);
    TLutC lc{nullptr, inv.data()};
    lc.apply(img);
    EXPECT_EQ(cv::countNonZero(img.toMat(0) == 100), 15);

    TImage mask(TImage::M, TSize{5, 3});
    mask.toMat(0).setTo(9);
    EXPECT_EQ(thrownText([&] { ly.apply(mask); }), "ERROR - TLutY::apply - image type != 0");
    EXPECT_EQ(thrownText([&] { lc.apply(mask); }), "ERROR - TLutC::apply - image type != 0");
    EXPECT_EQ(cv::countNonZero(mask.toMat(0) == 9), 15);
    // The image is acceptable from here on, so the missing table is the sole cause. For TLutC the
    // second pointer counts: lc worked with its first one null.
    TLutY noTable{nullptr};
    EXPECT_EQ(thrownText([&] { noTable.apply(img); }), "ERROR - TLutY::apply - !m_lutY_p");
    TLutC noC{inv.data(), nullptr};
    EXPECT_EQ(thrownText([&] { noC.apply(img); }), "ERROR - TLutC::apply - !m_lutC_p");

    // The two-image form reads the input and writes nothing.
    TImage out(TImage::Y, TSize{5, 3});
    out.toMat(0).setTo(3);
    lc.apply(img, out);
    EXPECT_EQ(cv::countNonZero(out.toMat(0) == 3), 15);
    bool threwInt = false;
    // This form throws a plain int instead of a text, so it is caught by type.
    try {
        lc.apply(mask, out);
    } catch (int) {
        threwInt = true;
    }
    EXPECT_TRUE(threwInt);
}
