/*
 * Tests the table filter through small subclasses whose mapYC has an answer that is easy to
 * predict. computeLUT asks setupParams which tables are wanted and fills them by means of mapYC;
 * applyYLUT and applyCLUT then send images through them, and proc does the whole for the connected
 * images. An nc of n stands for 2^n colour tables, one for each band of luma, with a blend between
 * neighbouring bands; 0 is a single table that needs no luma and -1 is none. The apply methods
 * throw their errors as const char*, while proc returns them as text.
 */
#include "engine/TFilterLUT.h"
#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Identity luma; chroma swapped (c0' = c1, c1' = c0) or made constant.
class Lut : public TFilterLUT {
public:
    // A constant of 0 or more replaces the colour: 77 gives c0 = 77 and c1 = 178. The default of
    // -1 selects the swap.
    Lut(QObject* parent, int nc, bool luma, int constant = -1)
        : TFilterLUT("lut", parent), m_nc(nc), m_luma(luma), m_constant(constant)
    {
    }
    void setupParams() override
    {
        if (m_luma)
            setupYLUT();
        setupCLUT(m_nc);
    }
    // The luma parameter has no name and is left as it came, which makes the luma table an
    // identity.
    void mapYC(unsigned short&, unsigned char& c0, unsigned char& c1) override
    {
        if (m_constant >= 0) {
            c0 = static_cast<unsigned char>(m_constant);
            c1 = static_cast<unsigned char>(255 - m_constant);
        } else {
            std::swap(c0, c1);
        }
    }
    int m_nc;
    bool m_luma;
    int m_constant;
};

// Bytes are written, so a Y row is twice as long as its width in 16-bit samples, and a C image has
// a second plane. m_step is the distance of rows in bytes. With seed 2, x = 1 and r = 1 in the
// first plane give 37 + 11 + 2 = 50.
void fill(TImage& im, int seed)
{
    for (int p = 0; p < (im.type() == TImage::C ? 2 : 1); ++p) {
        for (int r = 0; r < im.size().height; ++r) {
            unsigned char* row = im.m_planes_p[p] + r * im.m_step;
            for (int x = 0; x < im.size().width * (im.type() == TImage::Y ? 2 : 1); ++x)
                row[x] = static_cast<unsigned char>((x * 37 + r * 11 + seed + p * 5) & 255);
        }
    }
}

} // namespace

TEST(FilterLut, BandLumas)
{
    // A band's luma is the middle of its share of 65536: with two bands of 32768 the centres are
    // 16384 and 49152.
    EXPECT_EQ(TFilterLUT::bandLuma(0, 2), 16384);
    EXPECT_EQ(TFilterLUT::bandLuma(1, 2), 49152);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(TFilterLUT::bandLuma(k, 4), 8192 + 16384 * k);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(TFilterLUT::bandLuma(k, 32), 1024 + 2048 * k);
}

TEST(FilterLut, IdentityLumaTable)
{
    QObject root;
    Lut lut(&root, -1, true);
    lut.computeLUT();
    const unsigned short* t = lut.yLUT();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[65535], 65520);
    // The table runs 7.5 behind its input, so x = 1000 may give 992 or 993. The first and last 8
    // entries are left out, because there the line x - 7.5 would leave the range 0..65520.
    for (int x = 8; x <= 65527; ++x)
        ASSERT_LE(std::abs(t[x] - (x - 7.5)), 0.5) << x;
}

TEST(FilterLut, ProcMapsAndEqualBandsGiveTheTableValue)
{
    QObject root;
    TImage y(TImage::Y, TSize{8, 6});
    TImage c(TImage::C, TSize{4, 3});
    fill(y, 1);
    fill(c, 2);
    for (int nc : {0, 1, 2}) {
        // With a constant colour the tables of all bands are alike, so whatever weights the luma
        // gives, the blend must return exactly 77 and 178. A mistake in the weights, such as a sum
        // other than 1, would show here.
        Lut* lut = new Lut(&root, nc, true, 77);
        ASSERT_TRUE(lut->setInImage("inY", &y));
        ASSERT_TRUE(lut->setInImage("inC", &c));
        ASSERT_EQ(lut->proc(), "") << nc;
        const TFilter* cl = lut;
        const TImage* oc = cl->outImagePtr("outC");
        ASSERT_EQ(oc->size(), c.size());
        for (int r = 0; r < 3; ++r) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(oc->m_planes_p[0][r * oc->m_step + x], 77) << nc;
                EXPECT_EQ(oc->m_planes_p[1][r * oc->m_step + x], 178) << nc;
            }
        }
        EXPECT_EQ(cl->outImagePtr("outY")->size(), y.size());
    }
}

TEST(FilterLut, SingleTableSwapsChroma)
{
    QObject root;
    Lut lut(&root, 0, false);
    lut.computeLUT();
    TImage c(TImage::C, TSize{3, 2});
    fill(c, 0);
    c.m_planes_p[0][0] = 64;
    c.m_planes_p[1][0] = 128;
    TImage out(TImage::C, TSize{3, 2});
    lut.applyCLUT(&c, &out);
    // The 64-step grid is stretched with centre mapping: 1.5 levels behind.
    EXPECT_EQ(out.m_planes_p[0][0], 126);
    // The inputs 64 and 128 change places and fall 1.5 behind, to 126.5 and 62.5, stored as 126
    // and 62.
    EXPECT_EQ(out.m_planes_p[1][0], 62);
}

TEST(FilterLut, BadStatesAnswerErrorTexts)
{
    QObject root;
    TImage y(TImage::Y, TSize{8, 6});
    TImage c(TImage::C, TSize{4, 3});
    TImage bigC(TImage::C, TSize{5, 3});
    fill(y, 1);
    {
        // Neither luma nor colour tables are set up, so there is nothing to map the connected luma
        // with.
        Lut noTables(&root, -1, false);
        ASSERT_TRUE(noTables.setInImage("inY", &y));
        EXPECT_TRUE(noTables.proc().startsWith("ERROR - TFilterLUT::proc")) << "no luma table";
    }
    {
        // Two bands need a luma to choose between them, and inY is not connected.
        Lut lut(&root, 1, true);
        ASSERT_TRUE(lut.setInImage("inC", &c));
        EXPECT_TRUE(lut.proc().startsWith("ERROR - TFilterLUT::proc")) << "bands without luma";
    }
    {
        Lut lut(&root, 0, true);
        ASSERT_TRUE(lut.setInImage("inY", &y));
        // The port ties outY to an image that belongs to someone else, and the filter must refuse
        // to write into it.
        TInport other(&lut, "other", TImage::Y, false, &y);
        ASSERT_TRUE(lut.outportPtr("outY")->connectTo(&other));
        EXPECT_EQ(lut.proc(), "ERROR - TFilterLUT::proc - output does not own its image");
    }
    {
        Lut lut(&root, 2, true);
        lut.computeLUT();
        TImage out(TImage::C, TSize{5, 3});
        try {
            // Half of 8 x 6 is 4 x 3, which the 5 x 3 colour image does not match. FAIL on the
            // next line catches a call that does not throw.
            lut.applyCLUT(&y, &bigC, &out);
            FAIL();
        } catch (const char* text) {
            EXPECT_STREQ(text, "ERROR - TFilterLUT::applyCLUT - inY_p half size != inC_p->size()");
        }
        try {
            // Now the inputs fit each other and the 5 x 3 output is the one that does not.
            lut.applyCLUT(&y, &c, &out);
            FAIL();
        } catch (const char* text) {
            EXPECT_STREQ(text, "ERROR - TFilterLUT::applyCLUT - outSz != inC_p->size()");
        }
        TImage bigY(TImage::Y, TSize{9, 6});
        // An output wider than its input is refused, as there would be no samples for the extra
        // column.
        EXPECT_THROW(lut.applyYLUT(&y, &bigY), const char*);
    }
}

namespace {

// Chroma that depends on the band's luma, so neighbouring bands differ.
class BandLut : public TFilterLUT {
public:
    BandLut(QObject* parent, int nc) : TFilterLUT("lut", parent), m_nc(nc) {}
    void setupParams() override
    {
        setupYLUT();
        setupCLUT(m_nc);
    }
    void mapYC(unsigned short& y, unsigned char& c0, unsigned char& c1) override
    {
        // Saved first, because y is inverted in the next step and the colour has to depend on the
        // luma that came in. At the band luma 49152 c0 is XORed with 192 and c1 grows by 96,
        // wrapping at 256.
        const unsigned short in = y;
        y = static_cast<unsigned short>(65535 - y);
        c0 = static_cast<unsigned char>(c0 ^ (in >> 8));
        c1 = static_cast<unsigned char>(c1 + (in >> 9));
    }
    int m_nc;
};

} // namespace

TEST(FilterLut, BandMappingMatchesTheHalfLumaBlend)
{
    // Odd luma sizes: the half-size luma repeats the last row and column.
    QObject root;
    for (int nc : {1, 2, 5}) {
        // The colour sizes that follow are 5 x 4, 32 x 17 and 1 x 1.
        for (const TSize ys : {TSize{9, 7}, TSize{64, 33}, TSize{1, 1}}) {
            BandLut lut(&root, nc);
            lut.computeLUT();
            TImage y(TImage::Y, ys);
            const TSize cs = TImage::dec2Size(ys);
            TImage c(TImage::C, cs), out(TImage::C, cs);
            fill(y, 3 + nc);
            fill(c, 5);
            lut.applyCLUT(&y, &c, &out);
            const cv::Mat h = y.halfY8U();
            const int n = 1 << nc;
            for (int r = 0; r < cs.height; ++r) {
                for (int x = 0; x < cs.width; ++x) {
                    // The place of the luma among the band centres. With 4 bands a half luma of
                    // 100 gives 100.5 * 4 / 256 - 0.5 = 1.07, so table 1 counts for 93 % and table
                    // 2 for 7 %.
                    float pos = (h.at<unsigned char>(r, x) + 0.5f) * static_cast<float>(n) / 256.0f - 0.5f;
                    // Before the first centre and past the last one there is no neighbour to blend
                    // with, so a single table decides.
                    pos = std::min(std::max(pos, 0.0f), static_cast<float>(n - 1));
                    const int lo = static_cast<int>(pos), hi = std::min(lo + 1, n - 1);
                    const float w = pos - static_cast<float>(lo);
                    // The two colour bytes form the index, c0 in the high byte, and a table entry
                    // is packed the same way.
                    const int i = c.m_planes_p[0][r * c.m_step + x] * 256 + c.m_planes_p[1][r * c.m_step + x];
                    const int t0 = lut.cLUT(lo)[i], t1 = lut.cLUT(hi)[i];
                    // The bytes are unpacked before blending; blending the packed value would let
                    // a fraction of c0 spill into c1.
                    ASSERT_EQ(out.m_planes_p[0][r * out.m_step + x], std::lround((t0 >> 8) * (1 - w) + (t1 >> 8) * w))
                        << nc << " " << r << "," << x;
                    ASSERT_EQ(out.m_planes_p[1][r * out.m_step + x],
                              std::lround((t0 & 255) * (1 - w) + (t1 & 255) * w))
                        << nc << " " << r << "," << x;
                }
            }
        }
    }
}

TEST(FilterLut, LumaOfALargerInputMapsItsTopLeft)
{
    QObject root;
    BandLut lut(&root, -1);
    lut.computeLUT();
    TImage in(TImage::Y, TSize{300, 260});
    fill(in, 9);
    // One column and two rows smaller than the input, so the two images may have different row
    // steps and the mapping has to follow each one's own.
    TImage out(TImage::Y, TSize{299, 258});
    lut.applyYLUT(&in, &out);
    for (int r = 0; r < 258; ++r) {
        // m_step counts bytes, so it is added before the cast to 16-bit samples.
        const auto* s = reinterpret_cast<const unsigned short*>(in.m_planes_p[0] + r * in.m_step);
        const auto* d = reinterpret_cast<const unsigned short*>(out.m_planes_p[0] + r * out.m_step);
        for (int x = 0; x < 299; ++x)
            ASSERT_EQ(d[x], lut.yLUT()[s[x]]) << r << "," << x;
    }
}

TEST(FilterLut, TableCountsAndArgumentChecks)
{
    QObject root;
    BandLut lut(&root, 7);
    lut.setupParams();
    // The request for 7 is limited to 5, which makes 32 tables.
    EXPECT_EQ(lut.nc(), 5);
    for (int k = 0; k < 32; ++k)
        EXPECT_NE(lut.cLUT(k), nullptr) << k;
    const unsigned short* t0 = lut.cLUT(0);
    lut.setupCLUT(1);
    // Going down to two tables keeps the storage of the first ones and drops those from 2 on.
    EXPECT_EQ(lut.cLUT(0), t0);
    EXPECT_NE(lut.cLUT(1), nullptr);
    for (int k = 2; k < 32; ++k)
        EXPECT_EQ(lut.cLUT(k), nullptr) << k;
    // Set before computeLUT, which calls setupParams again and would otherwise return to 32
    // tables.
    lut.m_nc = 1;
    lut.computeLUT();

    // A half-size luma of 200 lies past the last band centre: table 1 alone.
    TImage y(TImage::Y, TSize{4, 2});
    // A luma of 200 * 256 has the half value 200, and 200.5 * 2 / 256 - 0.5 = 1.07 is held at 1,
    // the last table.
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<unsigned short*>(y.m_planes_p[0] + r * y.m_step)[x] = 200 << 8;
    TImage c(TImage::C, TSize{2, 1}), out(TImage::C, TSize{2, 1});
    fill(c, 4);
    lut.applyCLUT(&y, &c, &out);
    for (int x = 0; x < 2; ++x) {
        const unsigned short v = lut.cLUT(1)[c.m_planes_p[0][x] * 256 + c.m_planes_p[1][x]];
        EXPECT_EQ(out.m_planes_p[0][x], v >> 8);
        EXPECT_EQ(out.m_planes_p[1][x], v & 255);
    }

    // The size is checked before the kinds.
    TImage m(TImage::M, TSize{3, 1});
    try {
        // The output is wrong in size, 3 x 1 instead of 2 x 1, and in kind; the text names the
        // size.
        lut.applyCLUT(&y, &c, &m);
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ(text, "ERROR - TFilterLUT::applyCLUT - outSz != inC_p->size()");
    }
    // With one table any luma, or none, is accepted.
    lut.m_nc = 0;
    lut.computeLUT();
    TImage wrongY(TImage::M, TSize{9, 9});
    // The luma is wrong in kind and size here and null in the next call, but a single table leaves
    // nothing to choose, so it is not looked at.
    EXPECT_NO_THROW(lut.applyCLUT(&wrongY, &c, &out));
    EXPECT_NO_THROW(lut.applyCLUT(nullptr, &c, &out));
    // With -1 the last table goes as well, and mapping colour without a table is an error.
    lut.setupCLUT(-1);
    EXPECT_EQ(lut.cLUT(0), nullptr);
    EXPECT_THROW(lut.applyCLUT(&y, &c, &out), const char*);
}
