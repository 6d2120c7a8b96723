#include "engine/TFilterLUT.h"
#include "engine/TInport.h"
#include "engine/TOutport.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Identity luma; chroma swapped (c0' = c1, c1' = c0) or made constant.
class Lut : public TFilterLUT {
public:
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
        Lut noTables(&root, -1, false);
        ASSERT_TRUE(noTables.setInImage("inY", &y));
        EXPECT_TRUE(noTables.proc().startsWith("ERROR - TFilterLUT::proc")) << "no luma table";
    }
    {
        Lut lut(&root, 1, true);
        ASSERT_TRUE(lut.setInImage("inC", &c));
        EXPECT_TRUE(lut.proc().startsWith("ERROR - TFilterLUT::proc")) << "bands without luma";
    }
    {
        Lut lut(&root, 0, true);
        ASSERT_TRUE(lut.setInImage("inY", &y));
        TInport other(&lut, "other", TImage::Y, false, &y);
        ASSERT_TRUE(lut.outportPtr("outY")->connectTo(&other));
        EXPECT_EQ(lut.proc(), "ERROR - TFilterLUT::proc - output does not own its image");
    }
    {
        Lut lut(&root, 2, true);
        lut.computeLUT();
        TImage out(TImage::C, TSize{5, 3});
        try {
            lut.applyCLUT(&y, &bigC, &out);
            FAIL();
        } catch (const char* text) {
            EXPECT_STREQ(text, "ERROR - TFilterLUT::applyCLUT - inY_p half size != inC_p->size()");
        }
        try {
            lut.applyCLUT(&y, &c, &out);
            FAIL();
        } catch (const char* text) {
            EXPECT_STREQ(text, "ERROR - TFilterLUT::applyCLUT - outSz != inC_p->size()");
        }
        TImage bigY(TImage::Y, TSize{9, 6});
        EXPECT_THROW(lut.applyYLUT(&y, &bigY), const char*);
    }
}
