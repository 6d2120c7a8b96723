// The HSL effect's cached hue-range variant, on the effect class built into
// this program.
#include "plugins/hsladj/TFxHslAdj.h"

#include "engine/TParamFloat.h"
#include "pixora/image/TPImage.h"
#include "pixora/image/TUid.h"
#include "pixora/primitives/hls.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Qt's message handler is a plain function without user data, so the running test hands over its
// list through this pointer.
QStringList* s_cachedLines = nullptr;
void keepCachedLine(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    // Null outside a test, where messages are dropped.
    if (s_cachedLines)
        s_cachedLines->append(msg);
}

// Half-resolution planes of a colour ramp with an edge.
void rampImage(TPImage& im, int w, int h, int seed)
{
    im.create(w, h, false);
    cv::RNG rng(seed);
    rng.fill(im.m_Y, cv::RNG::UNIFORM, 20000, 40000);
    for (int y = 0; y < im.m_Dr.rows; ++y)
        for (int x = 0; x < im.m_Dr.cols; ++x) {
            // The left half is flat and the edge lies at cols / 2. Neither chroma plane depends on
            // the seed, so two images of equal size differ in luma alone.
            im.m_Dr.at<uint16_t>(y, x) = static_cast<uint16_t>(x < im.m_Dr.cols / 2 ? 38000 : 29000 + 40 * y);
            im.m_Db.at<uint16_t>(y, x) = static_cast<uint16_t>(x < im.m_Dr.cols / 2 ? 30000 : 36000 - 50 * x);
        }
    // Gives the new pixels a fresh stamp; caches are matched by stamp, not by content.
    im.m_uid->update();
}

cv::Mat halfLuma(const TPImage& im)
{
    cv::Mat y;
    // At even sizes, area scaling averages each 2 x 2 block and so brings luma to the size of the
    // chroma planes.
    cv::resize(im.m_Y, y, im.m_Dr.size(), 0, 0, cv::INTER_AREA);
    return y;
}

class HslCached : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the handler is installed, so the first message already has a list to go to.
        s_cachedLines = &m_lines;
        m_old = qInstallMessageHandler(keepCachedLine);
    }
    void TearDown() override
    {
        // The old handler comes back first; after that nothing writes to the list.
        qInstallMessageHandler(m_old);
        s_cachedLines = nullptr;
    }

    // One call on the input's half planes; returns Y, Dr, Db.
    std::vector<cv::Mat> run(TIm::CImId cid, const TPImage& in, int dec)
    {
        std::vector<cv::Mat> out(3);
        EXPECT_TRUE(fx.procHalfYDrDb(cid, halfLuma(in), in.m_Dr, in.m_Db, out[0], out[1], out[2], dec));
        return out;
    }
    // Counts messages that contain the text; a message with the text twice counts once.
    int lines(const char* text) const
    {
        int n = 0;
        for (const QString& l : m_lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }

    // The test framework builds a new fixture for each test, so sliders and caches start fresh.
    TFxHslAdj fx{"Adjust", nullptr};
    TPImage out{0, 0};
    QStringList m_lines;
    QtMessageHandler m_old = nullptr;
};

// Returns an empty string when nothing is thrown. Only C string exceptions are caught; any other
// type goes on and fails the test.
std::string thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* e) {
        return e;
    }
    return "";
}

} // namespace

TEST_F(HslCached, SmoothsOncePerInputAndScalesTheSliders)
{
    TPImage in(0, 0);
    rampImage(in, 60, 40, 1);
    // Ties component 0 to the input, whose stamp later decides whether the cached planes still
    // fit.
    fx.setTPImageDepends(TIm::CImId(0), in, out);
    fx.m_hue_p[0]->setValue(1.0f);
    run(TIm::CImId(0), in, 1);
    // A call that computes logs three such lines, one that reuses the cache two.
    EXPECT_EQ(lines("procHalfYDrDb"), 3);
    EXPECT_EQ(lines("computeHueAndRange done"), 1);
    EXPECT_EQ(lines("227"), 1);
    EXPECT_EQ(lines("365"), 1);
    // Hue sliders are scaled down: 1.0 becomes 0.125 for a colour range and, further below, 0.25
    // for the overall slider. Lightness and saturation go through unscaled.
    EXPECT_FLOAT_EQ(fx.m_hueSet.reds, 0.125f);

    // Emptied so that the counts below belong to the next call alone.
    m_lines.clear();
    fx.m_hue_p[8]->setValue(1.0f);
    fx.m_lum_p[2]->setValue(-1.0f);
    fx.m_lum_p[8]->setValue(0.5f);
    fx.m_sat_p[3]->setValue(0.4f);
    run(TIm::CImId(0), in, 1);
    EXPECT_EQ(lines("procHalfYDrDb"), 2);
    // Four sliders changed, yet nothing is recomputed: the cached hue ranges depend on the input,
    // not on the settings.
    EXPECT_EQ(lines("computeHueAndRange done"), 0);
    EXPECT_FLOAT_EQ(fx.m_overall.hue, 0.25f);
    EXPECT_FLOAT_EQ(fx.m_lumSet.yellows, -1.0f);
    EXPECT_FLOAT_EQ(fx.m_overall.lightness, 0.5f);
    EXPECT_FLOAT_EQ(fx.m_satSet.greens, 0.4f);

    // A new stamp recomputes.
    m_lines.clear();
    in.m_uid->update();
    run(TIm::CImId(0), in, 1);
    EXPECT_EQ(lines("computeHueAndRange done"), 1);
}

TEST_F(HslCached, RadiusShrinksWithTheDecimation)
{
    TPImage in(0, 0);
    rampImage(in, 80, 60, 2);
    fx.setTPImageDepends(TIm::CImId(2), in, out);
    // The radius follows 11.2 / dec + 1: decimation 4 gives 2.8 + 1 = 3.8, and 8 gives 1.4 + 1 =
    // 2.4.
    const struct {
        int dec;
        float radius;
    } cases[] = {{1, 12.2f}, {2, 6.6f}, {4, 3.8f}, {8, 2.4f}};
    for (const auto& c : cases) {
        // The pixels stay the same, but the new stamp forces the smoothing to run again, so the
        // planes compared below come from this radius.
        in.m_uid->update();
        run(TIm::CImId(2), in, c.dec);
        std::vector<cv::Mat> planes = {halfLuma(in), in.m_Dr, in.m_Db}, smooth;
        float weights[3] = {1.0f, 6.0f, 6.0f};
        SelectiveColorFilter reference;
        reference.compute2(planes, weights, smooth, c.radius, 277.0f);
        // The cache slot has the same index as the component id. Its planes must equal a direct
        // run of the filter exactly, without tolerance.
        const TPImage& cache = *fx.m_cacheIm.m_cims[2];
        EXPECT_EQ(cv::norm(cache.m_halfY, smooth[0], cv::NORM_INF), 0.0) << c.dec;
        EXPECT_EQ(cv::norm(cache.m_Dr, smooth[1], cv::NORM_INF), 0.0) << c.dec;
        EXPECT_EQ(cv::norm(cache.m_Db, smooth[2], cv::NORM_INF), 0.0) << c.dec;
    }
    EXPECT_FLOAT_EQ(static_cast<float>(11.2 / 2 + 1.0), 6.6f);
}

TEST_F(HslCached, ComponentImagesKeepSeparateCaches)
{
    TPImage a(0, 0), b(0, 0);
    rampImage(a, 50, 30, 3);
    rampImage(b, 50, 30, 4);
    fx.setTPImageDepends(TIm::CImId(0), a, out);
    fx.setTPImageDepends(TIm::CImId(4), b, out);
    run(TIm::CImId(0), a, 1);
    const cv::Mat hue0 = fx.m_hueRanges[0][0].clone();
    // The address shows whether the matrix was reallocated, the cloned values whether it was
    // overwritten; component 4 may do neither to component 0.
    const uchar* data0 = fx.m_hueRanges[0][0].data;
    run(TIm::CImId(4), b, 1);
    b.m_uid->update();
    run(TIm::CImId(4), b, 1);
    EXPECT_EQ(fx.m_hueRanges[0][0].data, data0);
    EXPECT_EQ(cv::norm(fx.m_hueRanges[0][0], hue0, cv::NORM_INF), 0.0);
    // Both images have the same chroma, so this difference comes from their luma through the
    // smoothing.
    EXPECT_GT(cv::norm(fx.m_hueRanges[4][0], hue0, cv::NORM_INF), 0.0);
}

TEST_F(HslCached, UnfitOrMissingCacheIsRemadeAndBadArgumentsThrow)
{
    // No dependency declared: the planes are made all the same.
    TPImage in(0, 0);
    rampImage(in, 40, 30, 5);
    run(TIm::CImId(1), in, 1);
    EXPECT_EQ(lines("computeHueAndRange done"), 1);
    // Same stamp, other size: remade.
    fx.setTPImageDepends(TIm::CImId(1), in, out);
    run(TIm::CImId(1), in, 1);
    m_lines.clear();
    TPImage other(0, 0);
    rampImage(other, 30, 20, 6);
    std::vector<cv::Mat> o(3);
    fx.procHalfYDrDb(TIm::CImId(1), halfLuma(other), other.m_Dr, other.m_Db, o[0], o[1], o[2], 1);
    EXPECT_EQ(lines("computeHueAndRange done"), 1);
    EXPECT_EQ(fx.m_hueRanges[1][0].size(), other.m_Dr.size());

    const cv::Mat y = halfLuma(in);
    EXPECT_NE(thrown([&] { fx.procHalfYDrDb(TIm::CImId(7), y, in.m_Dr, in.m_Db, o[0], o[1], o[2], 1); }), "");
    // A decimation of 0 must be refused, since the smoothing radius divides by it. The calls
    // around it pass component id 7 and a Dr plane of another size.
    EXPECT_NE(thrown([&] { fx.procHalfYDrDb(TIm::CImId(0), y, in.m_Dr, in.m_Db, o[0], o[1], o[2], 0); }), "");
    EXPECT_NE(thrown([&] { fx.procHalfYDrDb(TIm::CImId(0), y, other.m_Dr, in.m_Db, o[0], o[1], o[2], 1); }), "");
}

TEST_F(HslCached, RedsHueSliderMovesRedPatchesAndKeepsGreys)
{
    // Half-resolution chart: a red patch, an orange, a green, a blue and
    // two greys, 16 pixels each.
    const cv::Vec3w patches[] = {{56000, 6000, 5000},  {60000, 30000, 8000},  {9000, 50000, 12000},
                                 {7000, 9000, 56000},  {30000, 30000, 30000}, {8000, 8000, 8000}};
    const int n = 6, p = 16;
    std::vector<cv::Mat> rgb = {cv::Mat(p, n * p, CV_16UC1), cv::Mat(p, n * p, CV_16UC1), cv::Mat(p, n * p, CV_16UC1)};
    // Patch i fills columns 16i to 16i + 15, so green, at index 2, covers 32 to 47.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            rgb[k].colRange(i * p, (i + 1) * p).setTo(patches[i][k]);
    std::vector<cv::Mat> ydrdb = {cv::Mat(p, n * p, CV_16UC1), cv::Mat(p, n * p, CV_16UC1),
                                  cv::Mat(p, n * p, CV_16UC1)};
    TPImage::RGB2YDRDB(rgb, ydrdb);
    TPImage in(0, 0);
    // Supplies the stamp and a matching half size, 192 x 32 halved to 96 x 16; the chart's planes
    // are passed directly to the call.
    in.create(2 * n * p, 2 * p, false);
    in.m_uid->update();
    fx.setTPImageDepends(TIm::CImId(0), in, out);
    fx.m_hue_p[0]->setValue(1.0f);
    std::vector<cv::Mat> res(3);
    fx.procHalfYDrDb(TIm::CImId(0), ydrdb[0], ydrdb[1], ydrdb[2], res[0], res[1], res[2], 1);
    std::vector<cv::Mat> back = {cv::Mat(p, n * p, CV_16UC1), cv::Mat(p, n * p, CV_16UC1),
                                 cv::Mat(p, n * p, CV_16UC1)};
    TPImage::YDRDB2RGB(res, back);
    // Reads row 8, the middle of the chart, and maps the 16-bit hue to degrees, with 65535
    // standing for 360.
    auto hueAt = [](const std::vector<cv::Mat>& planes, int x) {
        const uint16_t px[3] = {planes[0].at<uint16_t>(8, x), planes[1].at<uint16_t>(8, x),
                                planes[2].at<uint16_t>(8, x)};
        uint16_t hls[3];
        prim::rgbToHlsPixel(px, hls);
        return hls[0] * 360.0 / 65535.0;
    };
    const int red = p / 2;
    double moved = std::fabs(hueAt(back, red) - hueAt(rgb, red));
    // Hue is a circle: 355 and 5 degrees differ by 350 when subtracted but are really 10 apart.
    moved = std::min(moved, 360.0 - moved);
    // The weights come from smoothed differences clipped to the amplified
    // band, which turns a vivid red towards orange: part of the full shift.
    EXPECT_GT(moved, 10.0);
    // Green and blue lie outside the reds range.
    for (int i : {2, 3}) {
        // Samples the patch centre, column 2 * 16 + 8 = 40 for green, away from the smoothing
        // across patch edges.
        double d = std::fabs(hueAt(back, i * p + p / 2) - hueAt(rgb, i * p + p / 2));
        EXPECT_LT(std::min(d, 360.0 - d), 1.0) << i;
    }
    // Greys have no meaningful hue, so they are compared as Y, Dr and Db, where a change of one
    // level is allowed for rounding.
    for (int i : {4, 5})
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(cv::norm(res[k].colRange(i * p, (i + 1) * p), ydrdb[k].colRange(i * p, (i + 1) * p),
                               cv::NORM_INF),
                      1.0)
                << i << " " << k;
}
