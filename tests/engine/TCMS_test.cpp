/*
 * Tests the conversions of TCMS between host planes, the working-space TPImage and QImage, and the
 * loading of a source set through TFxCommonData. Host samples run over 0..32767, and converting
 * them into a TPImage also overwrites the host planes with working-space samples, so a test that
 * needs the originals copies or rebuilds them. TCMS keeps its transforms in members and makes them
 * when a conversion needs them; several tests read those pointers to see what was kept or dropped.
 * The round-trip tests join both directions and measure what is lost on the way.
 */
#include "common/planetest.h"
#include "engine/ICCProfile.h"
#include "engine/TCMS.h"
#include "engine/TFxCommonData.h"
#include "engine/TIm.h"
#include "fakes.h"
#include "pixora/image/TPImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <lcms2.h>

#include <array>
#include <thread>
#include <cmath>
#include <vector>

namespace {

// A resource that cannot be opened gives an empty array, not a failure at this point.
QByteArray proPhotoBytes()
{
    QFile f(":/iccprofiles/ProPhoto.icc");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray greyProfileBytes()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    // Saving takes two calls: with a null buffer Little CMS only reports the size, then the second
    // call fills an array of that size. The profile has to stay open until both are done.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// Three host planes of w x h, rows packed.
struct HostPlanes {
    // cv::Mat takes rows before columns, hence h, w. The samples are undefined until chart, fill
    // or a conversion writes them.
    HostPlanes(int w, int h) : r(h, w, CV_16UC1), g(h, w, CV_16UC1), b(h, w, CV_16UC1) {}
    // A small chart: colour ramps, a grey ramp in the last two rows (colour
    // differences are kept at half resolution).
    void chart()
    {
        for (int y = 0; y < r.rows; ++y) {
            for (int x = 0; x < r.cols; ++x) {
                // The ramp reaches 32767 exactly in the last column; with 8 columns x = 3 gives
                // 14043. The max keeps a single column from dividing by zero.
                const int v = (x * 32767) / std::max(1, r.cols - 1);
                // The start is rounded down to an even row, so that no half-resolution colour
                // sample covers a coloured and a grey row: 8 rows turn grey at row 6, 7 rows at
                // row 4.
                const bool grey = y >= (r.rows - 2) / 2 * 2;
                r.at<ushort>(y, x) = static_cast<ushort>(v);
                g.at<ushort>(y, x) = static_cast<ushort>(grey ? v : (y * 5000) % 32768);
                b.at<ushort>(y, x) = static_cast<ushort>(grey ? v : 32767 - v);
            }
        }
    }
    void fill(int v)
    {
        r.setTo(v);
        g.setTo(v);
        b.setTo(v);
    }
    // The pointers are fetched anew on each call, because a plane may have been replaced by a
    // clone since the last one. The array lies inside the struct, so the result is good only as
    // long as the struct lives and its planes stay put.
    unsigned short** ptrs()
    {
        p = {r.ptr<ushort>(), g.ptr<ushort>(), b.ptr<ushort>()};
        return p.data();
    }
    // Copying a cv::Mat shares its pixels, so a copied HostPlanes writes into the same samples
    // until its planes are cloned.
    cv::Mat r, g, b;
    std::array<unsigned short*, 3> p{};
};

// The host planes converted into the working space and loaded.
TPImage loaded(TCMS& cms, HostPlanes& host)
{
    // The image gets the size of the planes before convert runs. Afterwards host holds
    // working-space samples, so it cannot be loaded a second time as a picture.
    TPImage im(0, 0);
    im.create(host.r.cols, host.r.rows, false);
    EXPECT_TRUE(cms.convert(host.ptrs(), 0, host.r.cols, host.r.rows, im));
    return im;
}

// The merge writes into a new matrix, so the result keeps its values when the planes are
// overwritten later.
cv::Mat channelsOf(const HostPlanes& h)
{
    cv::Mat m;
    cv::merge(std::vector<cv::Mat>{h.r, h.g, h.b}, m);
    return m;
}

// x, y of the chromaticity that a ProPhoto colour maps to in XYZ.
std::array<double, 3> toXYZ(cmsHPROFILE proPhoto, double r, double g, double b)
{
    // The result is X, Y and Z themselves; a caller that wants chromaticity divides by their sum.
    // With the relative intent the profile's white lands on the D50 white, so Y is 1 for white.
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM t = cmsCreateTransform(proPhoto, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const double in[3] = {r, g, b};
    cmsCIEXYZ out{};
    cmsDoTransform(t, in, &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    return {out.X, out.Y, out.Z};
}

} // namespace

TEST(ICCProfile, ProPhotoIsD50RommPrimariesGamma18)
{
    cmsHPROFILE p = ICCProfile::createICCProfile(ICCProfile::ProPhoto);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigRgbData);
    // The tag belongs to the profile: it is not freed here and must be read before the profile is
    // closed.
    const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, cmsSigMediaWhitePointTag));
    ASSERT_NE(white, nullptr);
    EXPECT_NEAR(white->X, cmsD50_XYZ()->X, 1e-3);
    EXPECT_NEAR(white->Z, cmsD50_XYZ()->Z, 1e-3);
    // A row holds the RGB input and then the x, y expected of it.
    const struct {
        double r, g, b, x, y;
    } primaries[] = {{1, 0, 0, 0.7347, 0.2653}, {0, 1, 0, 0.1596, 0.8404}, {0, 0, 1, 0.0366, 0.0001}};
    for (const auto& c : primaries) {
        const auto xyz = toXYZ(p, c.r, c.g, c.b);
        // x is X / (X + Y + Z) and y is Y / (X + Y + Z), which takes the brightness of the primary
        // out of the comparison.
        const double s = xyz[0] + xyz[1] + xyz[2];
        EXPECT_NEAR(xyz[0] / s, c.x, 2e-3);
        EXPECT_NEAR(xyz[1] / s, c.y, 2e-3);
    }
    // Grey at half the code value has luminance 0.5^1.8.
    EXPECT_NEAR(toXYZ(p, 0.5, 0.5, 0.5)[1], std::pow(0.5, 1.8), 2e-3);
    cmsCloseProfile(p);

    cmsHPROFILE s = ICCProfile::createICCProfile(ICCProfile::sRGB);
    EXPECT_NE(s, nullptr);
    cmsCloseProfile(s);
    // A type value that createICCProfile does not handle ends in a thrown text, not in a null
    // profile.
    EXPECT_EQ(thrownText([] { ICCProfile::createICCProfile(static_cast<ICCProfile::type>(2)); }), "unsupport type");
}

TEST(TCMS, HostSamplesAreDoubledGoingInAndHalvedComingBack)
{
    // The working profile as picture profile makes the transform neutral.
    const QByteArray pro = proPhotoBytes();
    TCMS cms;
    cms.setPImageICC(pro.constData(), pro.size());
    HostPlanes host(6, 4);
    host.fill(32767);
    TPImage im(0, 0);
    im.create(6, 4, false);
    ASSERT_TRUE(cms.convert(host.ptrs(), 0, 6, 4, im));
    // Reading the host planes shows both the doubling and the write-back: 32767 becomes 65534, not
    // 65535. countNonZero takes one channel, so reshape lays the three out side by side.
    EXPECT_EQ(cv::countNonZero(channelsOf(host).reshape(1) != 65534), 0);

    // The way back starts from a white put into the image without TCMS. 65535 halves to 32767, the
    // top of the host range.
    HostPlanes white(6, 4);
    white.fill(65535);
    TPImage w(0, 0);
    w.convertFrompRGB(white.ptrs(), 6, 4, 0);
    HostPlanes back(6, 4);
    ASSERT_TRUE(cms.convert(w, back.ptrs(), 0, 6, 4));
    EXPECT_EQ(cv::countNonZero(channelsOf(back).reshape(1) != 32767), 0);
}

TEST(TCMS, UnusableProfilesFallBackToSRGB)
{
    // A TCMS that was given no profile supplies the reference, since it works with sRGB from the
    // start.
    HostPlanes plain(8, 5);
    plain.chart();
    TCMS none;
    TPImage ref(0, 0);
    ref.create(8, 5, false);
    ASSERT_TRUE(none.convert(plain.ptrs(), 0, 8, 5, ref));

    // The two cases fail at different points: the grey bytes are a valid profile that gives no
    // transform for RGB planes, while the junk does not open as a profile. Each has its own trace
    // line.
    const QByteArray grey = greyProfileBytes();
    const QByteArray junk("not a profile at all");
    const struct {
        const QByteArray* bytes;
        const char* line;
    } cases[] = {{&grey, "profile gives no transform - sRGB instead"}, {&junk, "unusable profile - sRGB instead"}};
    for (const auto& c : cases) {
        TraceCapture trace;
        TCMS cms;
        cms.setPImageICC(c.bytes->constData(), c.bytes->size());
        HostPlanes host(8, 5);
        host.chart();
        TPImage im(0, 0);
        im.create(8, 5, false);
        ASSERT_TRUE(cms.convert(host.ptrs(), 0, 8, 5, im)) << c.line;
        EXPECT_TRUE(trace.has(c.line));
        ASSERT_NE(cms.m_pImageToProPhoto, nullptr);
        // The difference must be exactly 0, because the fallback has to take the same road as a
        // TCMS without a profile, in the planes as well as in the loaded luma.
        EXPECT_EQ(maxAbsDiff(channelsOf(host), channelsOf(plain)), 0.0) << c.line;
        EXPECT_EQ(maxAbsDiff(im.m_Y, ref.m_Y), 0.0) << c.line;

        // The other direction has a transform of its own, so it has to fall back too.
        HostPlanes back(8, 5);
        ASSERT_TRUE(cms.convert(im, back.ptrs(), 0, 8, 5));
        EXPECT_NE(cms.m_proPhotoToPImage, nullptr);
    }
}

TEST(TCMS, TransformsAreKeptUntilTheirProfileChanges)
{
    const QByteArray pro = proPhotoBytes();
    // Built from pointer and size, the array makes a deep copy: equal bytes at another address.
    const QByteArray pro2(pro.constData(), pro.size());
    TCMS cms;
    cms.setPImageICC(pro.constData(), pro.size());
    HostPlanes host(4, 4);
    host.chart();
    TPImage im(0, 0);
    im.create(4, 4, false);
    // One conversion in each direction and one for display, so that the three kept transforms
    // exist before their pointers are noted.
    ASSERT_TRUE(cms.convert(host.ptrs(), 0, 4, 4, im));
    ASSERT_TRUE(cms.convert(im, host.ptrs(), 0, 4, 4));
    QImage display;
    ASSERT_TRUE(cms.convert(im, display));
    void* in = cms.m_pImageToProPhoto;
    void* shown = cms.m_proPhotoToQImage;
    ASSERT_NE(in, nullptr);
    ASSERT_NE(cms.m_proPhotoToPImage, nullptr);
    ASSERT_NE(shown, nullptr);

    // The same address counts as the same profile: the size of 7 is ignored, and the transform and
    // the stored size stay.
    cms.setPImageICC(pro.constData(), 7);
    EXPECT_EQ(cms.m_pImageToProPhoto, in);
    EXPECT_EQ(cms.m_pImageIccSize, pro.size());
    // A new address counts as a new profile even though the bytes are equal. Both picture
    // transforms go, while the display transform does not depend on the picture profile and stays.
    cms.setPImageICC(pro2.constData(), pro2.size());
    EXPECT_EQ(cms.m_pImageToProPhoto, nullptr);
    EXPECT_EQ(cms.m_proPhotoToPImage, nullptr);
    EXPECT_EQ(cms.m_proPhotoToQImage, shown);
    ASSERT_TRUE(cms.convert(im, host.ptrs(), 0, 4, 4));
    EXPECT_NE(cms.m_proPhotoToPImage, nullptr);

    // No display profile was set so far, so null changes nothing and the transform survives.
    cms.setQImageICC(nullptr, 99);
    EXPECT_EQ(cms.m_proPhotoToQImage, shown);
    cms.setQImageICC(pro.constData(), pro.size());
    EXPECT_EQ(cms.m_proPhotoToQImage, nullptr);
    // Now null does remove a profile, and the size is stored as 0 whatever number came with it.
    cms.setQImageICC(nullptr, 99);
    EXPECT_EQ(cms.m_qImageIccSize, 0);
}

TEST(TCMS, DisplayImagesAreSizedToTheImageAndReused)
{
    TraceCapture trace;
    TCMS cms;
    HostPlanes host(10, 6);
    host.chart();
    const TPImage im = loaded(cms, host);

    // Size and format are both wrong on purpose, so convert has to replace the image.
    QImage display(3, 3, QImage::Format_RGB888);
    ASSERT_TRUE(cms.convert(im, display));
    EXPECT_EQ(display.size(), QSize(10, 6));
    EXPECT_EQ(display.format(), QImage::Format_ARGB32);
    // constBits does not detach the image, so equal addresses prove that the second conversion
    // wrote into the same buffer.
    const uchar* bits = display.constBits();
    ASSERT_TRUE(cms.convert(im, display));
    EXPECT_EQ(display.constBits(), bits);

    // sRGB in, sRGB out: greys stay neutral, white stays white.
    for (const int v : {32767, 16384}) {
        HostPlanes grey(4, 4);
        grey.fill(v);
        const TPImage g = loaded(cms, grey);
        QImage shown;
        ASSERT_TRUE(cms.convert(g, shown));
        const QRgb p = shown.pixel(1, 2);
        EXPECT_EQ(qAlpha(p), 255);
        // 16384 is half of the host range and so lands near 128 of 255.
        EXPECT_NEAR(qRed(p), v == 32767 ? 255 : 128, 2);
        EXPECT_NEAR(qRed(p), qGreen(p), 1);
        EXPECT_NEAR(qGreen(p), qBlue(p), 1);
    }

    // An image without pixels is a success, not an error, and it empties a display image that had
    // a size.
    TPImage empty(0, 0);
    ASSERT_TRUE(cms.convert(empty, display));
    EXPECT_TRUE(display.size().isEmpty());

    // A back conversion needs planes of the image's size.
    HostPlanes small(4, 4);
    // The 7 is a marker: the refusal has to come before the first write, so the plane must still
    // hold it afterwards.
    small.r.setTo(7);
    EXPECT_FALSE(cms.convert(im, small.ptrs(), 0, 4, 4));
    EXPECT_EQ(cv::countNonZero(small.r != 7), 0);
    EXPECT_TRUE(trace.has("nothing converted"));
}

TEST(TCMS, HalfResolutionLumaIsRebuiltBeforeGoingBack)
{
    TraceCapture trace;
    TCMS cms;
    HostPlanes host(12, 8);
    host.chart();
    const TPImage im = loaded(cms, host);

    HostPlanes full(12, 8);
    ASSERT_TRUE(cms.convert(im, full.ptrs(), 0, 12, 8));
    EXPECT_TRUE(trace.has("TCMS Convert!"));
    EXPECT_TRUE(trace.has("Full Proced"));

    // Darker half luma: the rebuilt luma, not m_Y, goes back.
    TPImage half = im;
    // m_Dr has the half size, here 6 x 4 for 12 x 8. Filling m_halfY is what selects the half
    // road; 1000 of 65535 is close to black, while m_Y still holds the brighter chart.
    half.m_halfY = cv::Mat(im.m_Dr.size(), CV_16UC1, cv::Scalar(1000));
    HostPlanes darker(12, 8);
    // Cleared so that the search below sees the lines of the next conversion alone.
    trace.clear();
    ASSERT_TRUE(cms.convert(half, darker.ptrs(), 0, 12, 8));
    EXPECT_TRUE(trace.has("Half Proced "));
    // Green could not drop below half of its former mean if m_Y had been used.
    EXPECT_LT(cv::mean(darker.g)[0], cv::mean(full.g)[0] / 2);
}

TEST(TCMS, DisplayPicturesGoIntoTheWorkingSpaceAndBack)
{
    // Patches of 6 x 6 in the colours of a chart, compared inside; the
    // working-space step of the display road is 8-bit, its bytes read at
    // the middle of the codes they stand for (a QImage's own levels, kept
    // as level x 256, come back half a working level high: two levels more
    // on the most saturated patch).
    QImage pic(24, 12, QImage::Format_RGB32);
    // There are four patches across and two down; the last one is (240, 200, 20).
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x)
            pic.setPixel(x, y, qRgb(x / 6 * 80, 40 + y / 6 * 160, 230 - x / 6 * 70));
    TCMS cms;
    TFxCommonData cd;
    ASSERT_TRUE(cd.setup(pic, &cms));
    // The reference points into cd, which has to outlive it.
    const TPImage& src = *cd.m_im_p->m_cims[TIm::FULLIMAGE];
    EXPECT_EQ(src.m_Y.cols, 24);
    EXPECT_EQ(src.m_Y.rows, 12);

    QImage shown;
    ASSERT_TRUE(cms.convert(src, shown));
    int worst = 0;
    // Starting at 2 in steps of 6 visits each of the eight patches once. The pixel read from the
    // result lies one further right and down, still inside the patch and off its edges, where
    // neighbouring colours mix.
    for (int y = 2; y < 12; y += 6) {
        for (int x = 2; x < 24; x += 6) {
            const QRgb a = pic.pixel(x, y), b = shown.pixel(x + 1, y + 1);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 10);

    // QImage to QImage, in place and into another image.
    QImage work = pic.copy();
    // The two calls carry opposite flags and undo each other, so red must come back within 2
    // levels.
    ASSERT_TRUE(cms.convert(work, false));
    QImage again(pic.size(), QImage::Format_ARGB32);
    ASSERT_TRUE(cms.convert(work, again, true));
    EXPECT_NEAR(qRed(again.pixel(8, 2)), qRed(pic.pixel(8, 2)), 2);
    // This overload does not resize its target, unlike the one that shows a TPImage, so a wrong
    // size is refused.
    QImage wrong(3, 3, QImage::Format_ARGB32);
    EXPECT_FALSE(cms.convert(work, wrong, true));

    // The target must have the picture's size.
    TPImage other(0, 0);
    other.create(5, 5, false);
    EXPECT_FALSE(cms.convert(pic, other));
}

TEST(TFxCommonData, HostPlanesBecomeTheSourceSet)
{
    TCMS cms;
    HostPlanes host(9, 7);
    host.chart();
    // Taken before setup, which overwrites the planes.
    const cv::Mat before = channelsOf(host).clone();
    TFxCommonData cd;
    // The id changes when new content is loaded, and comparing it with an earlier one shows that
    // the source was replaced.
    const int stamp = cd.m_im_p->m_cims[TIm::FULLIMAGE]->m_uid->id();
    ASSERT_TRUE(cd.setup(host.ptrs(), 0, 9, 7, &cms));
    const TPImage& src = *cd.m_im_p->m_cims[TIm::FULLIMAGE];
    EXPECT_EQ(src.m_Y.size(), cv::Size(9, 7));
    // The colour planes round up at odd sizes: 9 x 7 gives 5 x 4.
    EXPECT_EQ(src.m_Dr.size(), cv::Size(5, 4));
    EXPECT_NE(src.m_uid->id(), stamp);
    // The host's planes now hold working-space samples over the full range.
    EXPECT_GT(maxAbsDiff(channelsOf(host), before), 1000.0);

    // No width, no TCMS and a null picture are each answered with false.
    EXPECT_FALSE(cd.setup(host.ptrs(), 0, 0, 7, &cms));
    EXPECT_FALSE(cd.setup(host.ptrs(), 0, 9, 7, nullptr));
    EXPECT_FALSE(cd.setup(QImage(), &cms));
}

namespace {

// 8-bit colours as host samples 0..32767 (b -> 128 b), each a 16 x 16 block:
// colour differences are kept at half resolution and brought back with
// interpolation, so only a block's interior keeps its own colour.
const int kBlock = 16;
HostPlanes colourBlocks(const std::vector<cv::Vec3b>& colours, int blocksPerRow)
{
    // Rounded up, so a last row that is only partly used still gets its blocks; the spare ones
    // stay black from the fill.
    const int rows = static_cast<int>((colours.size() + blocksPerRow - 1) / blocksPerRow);
    HostPlanes host(kBlock * blocksPerRow, kBlock * rows);
    host.fill(0);
    for (size_t i = 0; i < colours.size(); ++i) {
        // With 64 blocks in a row, colour 70 starts at x = 96, y = 16.
        const int x = kBlock * static_cast<int>(i % blocksPerRow), y = kBlock * static_cast<int>(i / blocksPerRow);
        for (int c = 0; c < 3; ++c) {
            cv::Mat& plane = c == 0 ? host.r : c == 1 ? host.g : host.b;
            // The top value is 128 * 255 = 32640, a little below the host's 32767.
            plane(cv::Rect(x, y, kBlock, kBlock)).setTo(128 * colours[i][c]);
        }
    }
    return host;
}

// The largest difference inside the blocks' middle 4 x 4 samples, clear of the colour interpolation reaching in from the neighbours.
double interiorDiff(HostPlanes& a, HostPlanes& b)
{
    // Both sets must have the same size, as the loops follow the first one.
    double worst = 0;
    for (int y = 0; y < a.r.rows; y += kBlock)
        for (int x = 0; x < a.r.cols; x += kBlock) {
            // Samples 6 to 9 of 16, which leaves 6 on either side. The infinity norm below is the
            // largest single difference in that square.
            const cv::Rect mid(x + 6, y + 6, 4, 4);
            for (const auto& planes : {std::make_pair(&a.r, &b.r), std::make_pair(&a.g, &b.g), std::make_pair(&a.b, &b.b)})
                worst = std::max(worst, cv::norm((*planes.first)(mid), (*planes.second)(mid), cv::NORM_INF));
        }
    return worst;
}

QByteArray adobeLikeBytes()
{
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    // The profile is handed on as bytes because setPImageICC takes memory, not an open handle.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

} // namespace

// Picture -> working space -> picture, the road of an accept without edits.
double roundTrip(const std::vector<cv::Vec3b>& colours, const QByteArray* profile)
{
    HostPlanes host = colourBlocks(colours, 64);
    TCMS cms;
    // Without a profile the TCMS stays with sRGB.
    if (profile)
        cms.setPImageICC(profile->constData(), profile->size());
    TFxCommonData cd;
    // A failed step is reported as 1e9, far above any limit used below, so the caller's comparison
    // fails.
    if (!cd.setup(host.ptrs(), 0, host.r.cols, host.r.rows, &cms))
        return 1e9;
    HostPlanes back(host.r.cols, host.r.rows);
    if (!cms.convert(*cd.m_im_p->m_cims[TIm::FULLIMAGE], back.ptrs(), 0, host.r.cols, host.r.rows))
        return 1e9;
    // Built again from the colours, because setup has changed the samples in host.
    HostPlanes original = colourBlocks(colours, 64);
    return interiorDiff(back, original);
}

TEST(TCMS, APictureComesBackFromTheWorkingSpaceWithinOneLevel)
{
    // One 8-bit level is 128 host levels.
    std::vector<cv::Vec3b> lattice, corners;
    // Steps of 17 run from 0 to exactly 255, 16 values a channel and 4096 colours in all.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17)
                lattice.emplace_back(r, g, b);
    for (int r : {0, 255})
        for (int g : {0, 255})
            for (int b : {0, 255})
                corners.emplace_back(r, g, b);
    for (int v : {1, 64, 128, 200, 254})
        corners.emplace_back(v, v, v);
    // The 8 corners and 5 greys join the lattice for sRGB and are used alone for the other
    // profile. That makes 4109 blocks, so 65 rows of 64.
    lattice.insert(lattice.end(), corners.begin(), corners.end());
    EXPECT_LE(roundTrip(lattice, nullptr), 128.0) << "sRGB";
    // A pure-gamma profile has no linear toe: near black its code moves
    // fast, so the working planes' rounding shows as up to 2 levels in a
    // channel that is 0 (lcms alone, without the planes, gives 0.8).
    const QByteArray adobe = adobeLikeBytes();
    EXPECT_LE(roundTrip(corners, &adobe), 256.0) << "AdobeRGB-like primaries";
}

TEST(TCMS, TwoThreadsShareOneTransformSafely)
{
    HostPlanes host(64, 48);
    host.chart();
    TCMS cms;
    TPImage a(0, 0), b(0, 0);
    HostPlanes ha = host, hb(64, 48);
    // The copy above shares its pixels with host; cloning gives ha planes of its own before
    // convert overwrites them.
    ha.r = host.r.clone();
    ha.g = host.g.clone();
    ha.b = host.b.clone();
    hb.fill(20000);
    hb.r(cv::Rect(0, 0, 32, 48)).setTo(3000);
    ASSERT_TRUE(cms.convert(ha.ptrs(), 0, 64, 48, a));
    ASSERT_TRUE(cms.convert(hb.ptrs(), 0, 64, 48, b));
    HostPlanes wantA(64, 48), wantB(64, 48);
    // These single-threaded results are the yardstick. They also make the transforms for both
    // outputs before a second thread starts, so the rounds below test the shared use of finished
    // transforms, not their creation.
    cms.convert(a, wantA.ptrs(), 0, 64, 48);
    cms.convert(b, wantB.ptrs(), 0, 64, 48);
    QImage shownA, shownB;
    cms.convert(a, shownA);
    cms.convert(b, shownB);
    for (int round = 0; round < 20; ++round) {
        // Fresh targets in each round: the two threads have nothing in common but cms.
        HostPlanes gotA(64, 48), gotB(64, 48);
        QImage viewA, viewB;
        std::thread t([&] {
            cms.convert(a, gotA.ptrs(), 0, 64, 48);
            cms.convert(a, viewA);
        });
        cms.convert(b, gotB.ptrs(), 0, 64, 48);
        cms.convert(b, viewB);
        // Joined before the first ASSERT, because a failing ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the program. The results of the other
        // thread may be read only from here on.
        t.join();
        ASSERT_EQ(maxAbsDiff(channelsOf(gotA), channelsOf(wantA)), 0.0) << round;
        ASSERT_EQ(maxAbsDiff(channelsOf(gotB), channelsOf(wantB)), 0.0) << round;
        ASSERT_EQ(viewA, shownA) << round;
        ASSERT_EQ(viewB, shownB) << round;
    }
}
