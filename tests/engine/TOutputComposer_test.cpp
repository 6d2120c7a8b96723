// The composition converts only the rows an edit can reach; every result must
// be the whole-picture composition's: out = input + T(W + dW) - T(W),
// saturated, over every row (W the input in the working space, dW the
// change, T the way back; T(W) taken as the input where the way there and
// back is close, and a pixel with dW = 0 the input itself).
#include "engine/TCMS.h"
#include "engine/TOutputComposer.h"
#include "pixora/image/TColourRule.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/image/chromaup.h"
#include "pixora/image/colormodel.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// Host planes with a gap after each row.
struct Host {
    int w, h, stride;
    std::vector<uint16_t> p[3];
    Host(int width, int height) : w(width), h(height), stride(2 * (width + 3))
    {
        for (auto& c : p)
            c.assign(static_cast<size_t>(stride / 2) * h, 0);
    }
    unsigned short* ptrs[3];
    unsigned short** planes()
    {
        for (int c = 0; c < 3; ++c)
            ptrs[c] = reinterpret_cast<unsigned short*>(p[c].data());
        return ptrs;
    }
    uint16_t& at(int c, int x, int y) { return p[c][static_cast<size_t>(y) * (stride / 2) + x]; }
};

// Smooth colour with some noise and a few samples at the host's 32768.
Host picture(int w, int h, unsigned seed)
{
    Host host(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-900, 900);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int base = (c == 0 ? 30000 * x / std::max(1, w - 1) : c == 1 ? 28000 * y / std::max(1, h - 1) : 16000);
                host.at(c, x, y) = static_cast<uint16_t>(std::clamp(base + noise(rng), 0, 32767));
            }
    host.at(0, 0, 0) = 32768;
    host.at(2, w - 1, h - 1) = 32768;
    return host;
}

using Edit = std::function<void(TPImage&)>;

void addTo(cv::Mat& m, int r0, int r1, int delta)
{
    for (int r = std::max(0, r0); r < std::min(m.rows, r1); ++r)
        for (int x = 0; x < m.cols; ++x) {
            uint16_t& v = m.at<uint16_t>(r, x);
            v = static_cast<uint16_t>(std::clamp(int(v) + delta, 0, 65535));
        }
}

// The edits: none, one full row at the top, the last row, one chroma half
// row in the middle, a red-ish patch, everything.
const std::vector<std::pair<const char*, Edit>>& edits()
{
    static const std::vector<std::pair<const char*, Edit>> e = {
        {"none", [](TPImage&) {}},
        {"top luma row", [](TPImage& im) { addTo(im.m_Y, 0, 1, 3000); }},
        {"last luma row", [](TPImage& im) { addTo(im.m_Y, im.m_Y.rows - 1, im.m_Y.rows, -5000); }},
        {"middle chroma half row", [](TPImage& im) { addTo(im.m_Dr, im.m_Dr.rows / 2, im.m_Dr.rows / 2 + 1, 4000); }},
        {"last chroma half row", [](TPImage& im) { addTo(im.m_Db, im.m_Db.rows - 1, im.m_Db.rows, -4000); }},
        {"patch", [](TPImage& im) {
             const int y0 = im.m_Y.rows / 3, y1 = y0 + 5;
             addTo(im.m_Y, y0, y1, 2000);
             addTo(im.m_Dr, y0 / 2, y1 / 2, 6000);
             addTo(im.m_Db, y0 / 2, y1 / 2, -3000);
         }},
        {"global", [](TPImage& im) {
             addTo(im.m_Y, 0, im.m_Y.rows, 1500);
             addTo(im.m_Dr, 0, im.m_Dr.rows, -700);
         }},
    };
    return e;
}

TPImage edited(const TPImage& source, const Edit& edit)
{
    TPImage im(0, 0);
    im.m_Y = source.m_Y.clone();
    im.m_Dr = source.m_Dr.clone();
    im.m_Db = source.m_Db.clone();
    edit(im);
    return im;
}

// The whole-picture composition over the original input, row by row from
// the colour transforms' own rows.
Host expected(Host input, const TPImage& processed, const TPImage& source, TCMS& cms, bool anyChangeYet)
{
    if (!anyChangeYet)
        return input;
    const cv::Mat py = TCMS::fullLuma(processed), sy = TCMS::fullLuma(source);
    const int w = input.w;
    EXPECT_TRUE(cms.canComposeRows());
    std::vector<uint16_t> in(3 * w), working(3 * w), scratch(3 * w);
    std::vector<int> codes(6 * w), back(6 * w), dr(w), db(w);
    for (int y = 0; y < input.h; ++y) {
        const uint16_t* inRow[3];
        uint16_t* workingRow[3];
        int *base[3], *moved[3], *baseBack[3], *movedBack[3];
        for (int c = 0; c < 3; ++c) {
            std::copy(&input.at(c, 0, y), &input.at(c, 0, y) + w, in.begin() + c * w);
            inRow[c] = in.data() + c * w;
            workingRow[c] = working.data() + c * w;
            base[c] = codes.data() + c * w;
            moved[c] = codes.data() + (3 + c) * w;
            baseBack[c] = back.data() + c * w;
            movedBack[c] = back.data() + (3 + c) * w;
        }
        cms.hostToWorkingRow(inRow, workingRow, w);
        chromaup::softChangeRow(sy, processed.m_Dr, source.m_Dr, processed.m_Db, source.m_Db, y, dr.data(), db.data());
        for (int x = 0; x < w; ++x) {
            const int dy = int(py.at<uint16_t>(y, x)) - int(sy.at<uint16_t>(y, x));
            const int d[3] = {dy + 2 * dr[x], 0, dy + 2 * db[x]};
            const int dg = int(colormodel::nearest(colormodel::greenDiff(float(dy), float(d[0]), float(d[2])) *
                                                   colormodel::kGreenF));
            for (int c = 0; c < 3; ++c) {
                base[c][x] = workingRow[c][x];
                moved[c][x] = workingRow[c][x] + (c == 1 ? dg : d[c]);
            }
        }
        cms.workingToHostRow(base, baseBack, w, scratch.data());
        cms.workingToHostRow(moved, movedBack, w, scratch.data());
        for (int x = 0; x < w; ++x) {
            const bool same = moved[0][x] == base[0][x] && moved[1][x] == base[1][x] && moved[2][x] == base[2][x];
            for (int c = 0; c < 3; ++c) {
                const int in = std::min<int>(input.at(c, x, y), 32767);
                const int v = same ? in : cms.closeRoundTrip() ? movedBack[c][x] : in + movedBack[c][x] - baseBack[c][x];
                input.at(c, x, y) = static_cast<uint16_t>(std::clamp(v, 0, 32767));
            }
        }
    }
    return input;
}

// A composer that keeps the picture, and the source converted from its copy,
// as a render starts.
struct Start {
    Host host;
    TCMS cms;
    TOutputComposer composer;
    TPImage source{0, 0};
    explicit Start(const Host& input) : host(input)
    {
        unsigned short** kept = composer.keep(host.planes(), host.stride, host.w, host.h);
        EXPECT_TRUE(kept && cms.convert(kept, 0, host.w, host.h, source));
    }
};

int firstDifferentRow(Host& a, Host& b)
{
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            for (int c = 0; c < 3; ++c)
                if (a.at(c, x, y) != b.at(c, x, y))
                    return y;
    return -1;
}

} // namespace

// Every edit after every other on one picture (a render changes the planes
// the next one starts from), over even, odd and tiny sizes.
TEST(TOutputComposer, RowsConvertedAloneGiveTheWholePicturesComposition)
{
    const int sizes[][2] = {{64, 64}, {37, 51}, {40, 1}, {9, 2}, {1, 7}, {23, 3}, {130, 97}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const Host input = picture(w, h, static_cast<unsigned>(w * 131 + h));
        Start start(input);
        Host& host = start.host;
        TCMS& cms = start.cms;
        TOutputComposer& composer = start.composer;
        const TPImage& source = start.source;
        bool changedYet = false;
        const auto& list = edits();
        // Each edit after each other, so rows held from one edit meet the next.
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j : {i, (i + 3) % list.size(), size_t(0)}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << list[i].first << " then " << list[j].first);
                const TPImage processed = edited(source, list[j].second);
                changedYet = changedYet || !TOutputComposer::samePixels(processed, source);
                Host want = expected(input, processed, source, cms, changedYet);
                ASSERT_TRUE(composer.compose(processed, source, cms, host.planes(), host.stride));
                ASSERT_EQ(firstDifferentRow(host, want), -1);
            }
    }
}

// A render whose luma waits at half resolution is composed from its
// rebuilt luma, as the whole conversion rebuilds it.
TEST(TOutputComposer, PendingHalfLumaIsComposedAsTheWholeConversionRebuildsIt)
{
    const int w = 48, h = 45;
    const Host input = picture(w, h, 7);
    Start start(input);
    Host& host = start.host;
    TCMS& cms = start.cms;
    const TPImage& source = start.source;
    TPImage processed = edited(source, edits()[0].second);
    processed.m_scaleFactor = 1.0f;
    cv::resize(source.m_Y, processed.m_halfY, source.m_Dr.size(), 0, 0, cv::INTER_AREA);
    addTo(processed.m_halfY, 4, 6, 2500);
    Host want = expected(input, processed, source, cms, true);
    ASSERT_TRUE(start.composer.compose(processed, source, cms, host.planes(), host.stride));
    EXPECT_EQ(firstDifferentRow(host, want), -1);
}

// A processed image the conversion refuses (chroma of another type) leaves
// the caller's planes as the last render wrote them, rows that the render
// before changed included.
TEST(TOutputComposer, RefusedProcessedImageLeavesThePlanesUntouched)
{
    Start start(picture(40, 36, 11));
    Host& host = start.host;
    TCMS& cms = start.cms;
    TOutputComposer& composer = start.composer;
    const TPImage& source = start.source;
    ASSERT_TRUE(composer.compose(edited(source, edits()[1].second), source, cms, host.planes(), host.stride));
    const Host before = host;
    TPImage refused = edited(source, edits()[4].second);
    refused.m_Db = cv::Mat(refused.m_Db.size(), CV_16SC1, refused.m_Db.data, refused.m_Db.step); // same bytes
    EXPECT_FALSE(composer.compose(refused, source, cms, host.planes(), host.stride));
    Host now = host, then = before;
    EXPECT_EQ(firstDifferentRow(now, then), -1);
}

// A picture's sample taken into the working space and back by the two
// matrix-shapers comes within a few host samples of itself (16 of 32767),
// which lets the composition stand the input for its own render back.
TEST(TOutputComposer, SampleComesBackWithinAFewHostSamples)
{
    TCMS cms;
    ASSERT_TRUE(cms.canComposeRows());
    ASSERT_TRUE(cms.closeRoundTrip());
    const int n = 33 * 33 * 33;
    std::vector<uint16_t> in(3 * n), working(3 * n);
    std::vector<int> codes(3 * n), back(3 * n);
    std::vector<uint16_t> scratch(3 * n);
    for (int i = 0; i < n; ++i) {
        const int v[3] = {i % 33, i / 33 % 33, i / (33 * 33)};
        for (int c = 0; c < 3; ++c)
            in[c * n + i] = static_cast<uint16_t>(std::min(32767, v[c] * 1024));
    }
    const uint16_t* inRows[3] = {in.data(), in.data() + n, in.data() + 2 * n};
    uint16_t* workingRows[3] = {working.data(), working.data() + n, working.data() + 2 * n};
    cms.hostToWorkingRow(inRows, workingRows, n);
    for (size_t k = 0; k < codes.size(); ++k)
        codes[k] = working[k];
    const int* codeRows[3] = {codes.data(), codes.data() + n, codes.data() + 2 * n};
    int* backRows[3] = {back.data(), back.data() + n, back.data() + 2 * n};
    cms.workingToHostRow(codeRows, backRows, n, scratch.data());
    int worst = 0;
    for (size_t k = 0; k < in.size(); ++k)
        worst = std::max(worst, std::abs(back[k] - int(in[k])));
    // Saturated colours with a channel at 0, where the way back is steepest,
    // part the most: about a tenth of a level of 8 bits.
    EXPECT_LE(worst, 16);
}

namespace {

// An RGB display profile described by lookup tables (AToB0, BToA0), not by
// colorants and curves: Little CMS converts with it, our matrix-shaper does
// not, and its two tables are far from inverting each other (its colours
// are not a real device's; only the road they take matters here).
cmsInt32Number tableForward(const cmsFloat32Number in[], cmsFloat32Number out[], void*)
{
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<cmsFloat32Number>(0.8 * std::pow(in[c], 2.2) + 0.1 * in[(c + 1) % 3]);
    return 1;
}
cmsInt32Number tableBack(const cmsFloat32Number in[], cmsFloat32Number out[], void*)
{
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<cmsFloat32Number>(std::pow(std::clamp(in[c] / 0.9, 0.0, 1.0), 1 / 2.2));
    return 1;
}

QByteArray tableProfileBytes()
{
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigXYZData);
    cmsPipeline* tables[2];
    for (int k = 0; k < 2; ++k) {
        tables[k] = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage* grid = cmsStageAllocCLutFloat(nullptr, 17, 3, 3, nullptr);
        cmsStageSampleCLutFloat(grid, k == 0 ? tableForward : tableBack, nullptr, 0);
        cmsPipelineInsertStage(tables[k], cmsAT_END, grid);
    }
    cmsWriteTag(p, cmsSigAToB0Tag, tables[0]);
    cmsWriteTag(p, cmsSigBToA0Tag, tables[1]);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    for (cmsPipeline* t : tables)
        cmsPipelineFree(t);
    cmsCloseProfile(p);
    return bytes;
}

} // namespace

// A picture whose profile is made of tables goes both ways through Little
// CMS, and its round trip is not close: the composition subtracts the
// input's own render back, so every pixel no edit reached stays exact and
// the others are the whole-picture composition's.
TEST(TOutputComposer, PictureOfATableProfileKeepsItsRenderBack)
{
    const QByteArray profile = tableProfileBytes();
    const Host input = picture(64, 48, 5);
    Host host = input;
    TCMS cms;
    cms.setPImageICC(profile.constData(), profile.size());
    TOutputComposer composer;
    TPImage source(0, 0);
    unsigned short** kept = composer.keep(host.planes(), host.stride, host.w, host.h);
    ASSERT_TRUE(kept && cms.convert(kept, 0, host.w, host.h, source));
    ASSERT_TRUE(cms.canComposeRows());
    ASSERT_FALSE(cms.closeRoundTrip()) << "the profile was taken as a matrix-shaper";
    for (const auto& edit : edits()) {
        SCOPED_TRACE(edit.first);
        const TPImage processed = edited(source, edit.second);
        Host want = expected(input, processed, source, cms, !TOutputComposer::samePixels(processed, source) ||
                                                                composer.holdsOutput());
        ASSERT_TRUE(composer.compose(processed, source, cms, host.planes(), host.stride));
        EXPECT_EQ(firstDifferentRow(host, want), -1);
    }
}

namespace {

// Reddens every pixel whose own colour is red enough, whatever its
// neighbours.
struct RedderRule : TColourRule {
    void chromaChange(int n, const uint16_t*, const uint16_t* Dr, const uint16_t*, const uint16_t*, const uint16_t*,
                      int* dRed, int* dBlue) const override
    {
        for (int i = 0; i < n; ++i) {
            dRed[i] = Dr[i] > 40000 ? 3000 : 0;
            dBlue[i] = 0;
        }
    }
};

// A grey picture with a red square whose edges fall inside 2 x 2 blocks
// and between them.
Host redSquare(int x0, int y0)
{
    Host host(40, 36);
    for (int y = 0; y < host.h; ++y)
        for (int x = 0; x < host.w; ++x) {
            const bool red = x >= x0 && x < x0 + 11 && y >= y0 && y < y0 + 9;
            host.at(0, x, y) = red ? 30000 : 16000;
            host.at(1, x, y) = host.at(2, x, y) = red ? 4000 : 16000;
        }
    return host;
}

} // namespace

// A processed image whose chroma a colour rule made is composed with the
// rule's change for each pixel's own colour in place of its planes': the
// grey beside the square comes back exactly at every grid phase and each
// red pixel moves, whole and region compositions alike. An image the rule
// did not make (another stamp) is composed from its own planes.
TEST(TOutputComposer, ColourRuleGivesEachPixelItsOwnColoursChange)
{
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE(phase);
        const Host input = redSquare(10 + phase % 2, 9 + phase / 2);
        Start start(input);
        Host& host = start.host;
        const TPImage& source = start.source;
        // Chroma one code off everywhere: every row is composed, and the
        // rule's change stands for the planes' own.
        TPImage processed = edited(source, [](TPImage& im) { addTo(im.m_Dr, 0, im.m_Dr.rows, 1); });
        processed.m_uid->update();
        auto rule = std::make_shared<RedderRule>();
        rule->m_inY = source.m_Y;
        rule->m_inDr = source.m_Dr;
        rule->m_inDb = source.m_Db;
        rule->m_made = processed.m_uid->id();
        processed.m_colourRule = rule;

        std::vector<uint16_t> region[3];
        ASSERT_TRUE(start.composer.composeRegion(processed, source, start.cms, host.planes(), host.stride, region));
        ASSERT_TRUE(start.composer.compose(processed, source, start.cms, host.planes(), host.stride));
        int reddened = 0;
        Host in = input;
        for (int y = 0; y < host.h; ++y)
            for (int x = 0; x < host.w; ++x) {
                const bool red = in.at(1, x, y) == 4000;
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(region[c][static_cast<size_t>(y) * host.w + x], host.at(c, x, y)) << x << "," << y;
                    if (!red) {
                        ASSERT_EQ(host.at(c, x, y), in.at(c, x, y)) << x << "," << y;
                    }
                }
                reddened += red && host.at(0, x, y) > in.at(0, x, y) + 500;
            }
        EXPECT_EQ(reddened, 11 * 9);

        // Another stamp: the rule stands for another image, and the planes'
        // own change is composed.
        processed.m_uid->update();
        Host want = expected(input, processed, source, start.cms, true);
        ASSERT_TRUE(start.composer.compose(processed, source, start.cms, host.planes(), host.stride));
        EXPECT_EQ(firstDifferentRow(host, want), -1);
    }
}
