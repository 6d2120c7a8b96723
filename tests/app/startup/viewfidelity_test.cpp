// What the window shows at 100 % is what OK writes: the canvas's pixels as
// drawn (grab()), opened on the stand-alone road from a file, against the
// file's own samples, before and after an edit. Colour, grey saved as RGB,
// one grey channel, 16-bit, with and without profiles.
#include "startupenv.h"
#include "windowfixture.h"

#include "app/shell/KVApp.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/MyMainWindow.h"
#include "app/shell/standalone.h"
#include "app/view/ImageView.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvImage.h"
#include "app/view/KvSlider.h"
#include "app/view/NavView.h"
#include "common/craftedprofiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#ifdef ORVELLA_KVIMAGEIO

namespace {

using craftedprofiles::Bytes;

// Interleaved samples of 1 or 3 channels, 8 or 16 bits (held in 16).
struct Raster {
    int w = 0, h = 0, channels = 3, bits = 8;
    std::vector<uint16_t> s;
    uint16_t at(int x, int y, int c) const
    {
        const int k = channels == 1 ? 0 : c;
        return s[(static_cast<size_t>(y) * w + x) * channels + k];
    }
};

// A small photograph of smooth colour fields with grain, and a strip at the
// top that holds every level of each channel; 16-bit pictures carry all
// their low bits too.
Raster photograph(int w, int h, int channels, int bits)
{
    Raster r;
    r.w = w;
    r.h = h;
    r.channels = channels;
    r.bits = bits;
    r.s.resize(static_cast<size_t>(w) * h * channels);
    const double top = bits == 8 ? 255.0 : 65535.0;
    uint32_t seed = 12345;
    auto grain = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 29) - 4;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double rgb[3] = {0.5 + 0.45 * std::sin(x / 23.0 + y / 37.0), 0.5 + 0.45 * std::sin(x / 41.0 - y / 19.0 + 1),
                             0.5 + 0.45 * std::sin((x + y) / 29.0 + 2)};
            if (y < 12)
                for (int c = 0; c < 3; ++c)
                    rgb[c] = std::fmod((x * 251.0 + (y + 4 * c) * 17.0 * 256) / (w * 256.0), 1.0);
            const double grey = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
            for (int c = 0; c < channels; ++c) {
                const double v = channels == 1 ? grey : rgb[c];
                const int n = grain() * (bits == 8 ? 1 : 257) + (bits == 8 ? 0 : (x * 7 + y * 13) % 257);
                r.s[(static_cast<size_t>(y) * w + x) * channels + c] =
                    static_cast<uint16_t>(std::min(top, std::max(0.0, std::round(v * top) + n)));
            }
        }
    return r;
}

// The same picture with three equal channels.
Raster asRgb(const Raster& grey)
{
    Raster r = grey;
    r.channels = 3;
    r.s.resize(grey.s.size() * 3);
    for (size_t i = 0; i < grey.s.size(); ++i)
        r.s[3 * i] = r.s[3 * i + 1] = r.s[3 * i + 2] = grey.s[i];
    return r;
}

bool writePng(const std::string& path, const Raster& r, const Bytes& icc)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, r.w, r.h, r.bits, r.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!icc.empty())
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, icc.data(), static_cast<png_uint_32>(icc.size()));
    png_write_info(png, info);
    const int bytes = r.bits / 8;
    std::vector<png_byte> row(static_cast<size_t>(r.w) * r.channels * bytes);
    for (int y = 0; y < r.h; ++y) {
        for (int i = 0; i < r.w * r.channels; ++i) {
            const uint16_t v = r.s[static_cast<size_t>(y) * r.w * r.channels + i];
            if (bytes == 1) {
                row[i] = static_cast<png_byte>(v);
            } else {
                row[2 * i] = static_cast<png_byte>(v >> 8);
                row[2 * i + 1] = static_cast<png_byte>(v);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool readPng(const std::string& path, Raster& r)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    r.channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    r.bits = 8;
    image.format = r.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    r.w = image.width;
    r.h = image.height;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return false;
    r.s.assign(bytes.begin(), bytes.end());
    return true;
}

bool writeTiff(const std::string& path, const Raster& r, const Bytes& icc)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, r.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, r.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, r.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, r.channels);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, r.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, r.h);
    if (!icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
    bool ok = true;
    std::vector<uint16_t> row(static_cast<size_t>(r.w) * r.channels);
    for (int y = 0; y < r.h && ok; ++y) {
        std::copy_n(r.s.begin() + static_cast<ptrdiff_t>(row.size()) * y, row.size(), row.begin());
        ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

bool readTiff(const std::string& path, Raster& r)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t)
        return false;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bits = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    bool ok = bits == 16 && (spp == 1 || spp == 3);
    r.w = static_cast<int>(w);
    r.h = static_cast<int>(h);
    r.channels = spp;
    r.bits = 16;
    r.s.assign(static_cast<size_t>(w) * h * spp, 0);
    for (uint32_t y = 0; y < h && ok; ++y)
        ok = TIFFReadScanline(t, r.s.data() + static_cast<size_t>(y) * w * spp, y, 0) == 1;
    TIFFClose(t);
    return ok;
}

// The file as an sRGB display shows it, 8 bits a channel: through its
// profile when it has one.
QImage displayed(const Raster& r, const Bytes& icc)
{
    QImage out(r.w, r.h, QImage::Format_RGB32);
    cmsHPROFILE from = icc.empty() ? nullptr : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = nullptr;
    if (from) {
        const bool grey = cmsGetColorSpace(from) == cmsSigGrayData;
        t = cmsCreateTransform(from, grey ? TYPE_GRAY_16 : TYPE_RGB_16, to, TYPE_RGB_16, INTENT_ABSOLUTE_COLORIMETRIC,
                               cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(from);
    }
    cmsCloseProfile(to);
    std::vector<uint16_t> in(static_cast<size_t>(r.w) * 3), rgb(static_cast<size_t>(r.w) * 3);
    for (int y = 0; y < r.h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < r.w; ++x)
            for (int c = 0; c < 3; ++c)
                in[3 * x + c] = r.bits == 8 ? r.at(x, y, c) * 257 : r.at(x, y, c);
        if (t) {
            // A grey transform reads one sample a pixel.
            if (r.channels == 1)
                for (int x = 0; x < r.w; ++x)
                    in[x] = in[3 * x];
            cmsDoTransform(t, in.data(), rgb.data(), static_cast<cmsUInt32Number>(r.w));
        } else {
            rgb = in;
        }
        for (int x = 0; x < r.w; ++x) {
            auto level = [&](int c) { return static_cast<int>(std::lround(rgb[3 * x + c] / 257.0)); };
            line[x] = qRgb(level(0), level(1), level(2));
        }
    }
    if (t)
        cmsDeleteTransform(t);
    return out;
}

// The canvas as drawn, with where the picture lies on it.
struct Shot {
    QImage grab;
    QPoint origin;  // device position of picture point 0, 0
    QRect shown;    // device rectangle the picture covers
    double zoom = 0;
    static Shot of(KvImage* canvas)
    {
        return {canvas->grab().toImage(), canvas->transformFromImageToDeviceCoordinates(QPoint(0, 0)),
                canvas->m_imageDeviceRect, canvas->m_zoom};
    }
};

struct Difference {
    int worst = 0;
    double mean = 0;  // signed, shown minus file
    long compared = 0;
};

// The picture's pixels on the canvas at 100 % against the file's display.
Difference compare(const Shot& shot, const QImage& file)
{
    Difference d;
    double sum = 0;
    for (int y = 0; y < file.height(); ++y)
        for (int x = 0; x < file.width(); ++x) {
            const QPoint p = shot.origin + QPoint(x, y);
            if (!shot.grab.rect().contains(p) || !shot.shown.contains(p))
                continue;
            const QRgb a = shot.grab.pixel(p), b = file.pixel(x, y);
            for (int k : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                d.worst = std::max(d.worst, std::abs(k));
                sum += k;
                ++d.compared;
            }
        }
    d.mean = d.compared ? sum / d.compared : 0;
    return d;
}

// Runs the event loop until the canvas has a picture and the bridge has
// sent no view for quietMs (at most maxMs).
void settle(MyMainWindow* w, int quietMs = 500, int maxMs = 30000)
{
    QElapsedTimer last, all;
    last.start();
    all.start();
    KvImageData* data = w->imageData();
    const auto a = QObject::connect(
        data, QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView),
        [&last] { last.restart(); });
    KvImage* canvas = w->imageView(0)->m_image;
    while (all.elapsed() < maxMs && (canvas->m_viewImage.isNull() || last.elapsed() < quietMs))
        QTest::qWait(20);
    QObject::disconnect(a);
}

KvSlider* slider(MyMainWindow* w, int effect, const QString& key)
{
    KvEffectUiWidget* panel = w->effectPanel(effect);
    for (KvSlider* s : panel ? panel->sliders() : QList<KvSlider*>())
        if (s->m_key == key)
            return s;
    return nullptr;
}

// The navigator's thumbnail as drawn: its label grabbed, with where the
// thumbnail lies in it.
struct NavShot {
    QImage grab;
    QRect drawn;
    // The picture's block means drawn into the thumbnail's place as the
    // navigator draws its image.
    QImage expected(const Raster& file, int dec) const
    {
        QImage means(file.w / dec, file.h / dec, QImage::Format_RGB32);
        for (int j = 0; j < means.height(); ++j)
            for (int i = 0; i < means.width(); ++i) {
                int v[3];
                for (int c = 0; c < 3; ++c) {
                    int s = 0;
                    for (int y = j * dec; y < (j + 1) * dec; ++y)
                        for (int x = i * dec; x < (i + 1) * dec; ++x)
                            s += file.at(x, y, c);
                    v[c] = (2 * s + dec * dec) / (2 * dec * dec);
                }
                means.setPixel(i, j, qRgb(v[0], v[1], v[2]));
            }
        QImage out(grab.size(), QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter p(&out);
        p.drawImage(drawn, means);
        return out;
    }
    static NavShot of(MyMainWindow* w)
    {
        NavView* nav = w->findChild<NavView*>();
        if (!nav || !nav->m_label_p)
            return {};
        QLabel* label = nav->m_label_p;
        const QRect drawn((label->width() - nav->m_thumbWidth) / 2, (label->height() - nav->m_thumbHeight) / 2,
                          nav->m_thumbWidth, nav->m_thumbHeight);
        return {label->grab().toImage(), drawn};
    }
};

struct Shots {
    Shot opened, edited;
    // At fit: the navigator after the edit, and both halves of the split
    // view before it.
    NavShot nav;
    Shot splitLeft, splitRight;
};

// Opens the photo in the window at 100 %, grabs the canvas, types the edit
// into a slider's value box, grabs again and presses OK.
Shots openEditAndAccept(const QString& path, const QString& key, const char* value, bool fit = false)
{
    Shots shots;
    startuptest::whenWindowShown([&](MyMainWindow* w) {
        KvImage* canvas = w->imageView(0)->m_image;
        if (fit)
            w->zoomFit();
        else
            w->zoom100();
        settle(w);
        shots.opened = Shot::of(canvas);
        if (fit) {
            w->doSplitView(1);
            settle(w);
            if (w->imageView(1)) {
                shots.splitLeft = Shot::of(canvas);
                shots.splitRight = Shot::of(w->imageView(1)->m_image);
            }
            w->doSplitView(0);
            settle(w);
        }
        KvSlider* s = slider(w, 0, key);
        if (!s)
            s = slider(w, 1, key);
        if (s) {
            s->valueBox()->selectAll();
            QTest::keyClicks(s->valueBox(), QString::fromLatin1(value));
            QTest::keyClick(s->valueBox(), Qt::Key_Return);
            settle(w);
            shots.edited = Shot::of(canvas);
            if (fit)
                shots.nav = NavShot::of(w);
        }
        if (QPushButton* b = startuptest::windowButton(w, QStringLiteral("OK")))
            b->click();
    });
    char name[] = "velmor-orvella";
    char* argv[] = {name, nullptr};
    const int rc = standalone::runWindowRoad(startuptest::app(), path, argv, false, QStringLiteral(ORVELLA_KVIMAGEIO));
    EXPECT_EQ(rc, 0) << path.toStdString();
    return shots;
}

struct Row {
    const char* name;
    Raster picture;
    bool tiff;
    Bytes icc;
    int allowed;  // levels the canvas may differ from the file
};

class ViewFidelity : public ::testing::Test {
protected:
    void SetUp() override
    {
        startuptest::app();
        startuptest::clearSettings();
        KvRunMode::setUserPresent(true);
        KvTrace::setQuiet(true);
    }
    void TearDown() override { KvTrace::setQuiet(false); }
};

} // namespace

// Before any edit the canvas shows the file's own values (8-bit sRGB or
// untagged: exactly; 16-bit or through a profile: within a level); after an
// edit it shows what OK wrote.
TEST_F(ViewFidelity, CanvasAtFullSizeShowsWhatOkWrites)
{
    const int w = 240, h = 160;
    const Raster grey8 = photograph(w, h, 1, 8);
    const Raster grey16 = photograph(w, h, 1, 16);
    const Row rows[] = {
        {"colour-8", photograph(w, h, 3, 8), false, {}, 0},
        {"grey-as-rgb-8", asRgb(grey8), false, {}, 0},
        {"grey-8", grey8, false, {}, 0},
        {"grey-16-tiff", grey16, true, {}, 1},
        {"grey-8-grey-profile", grey8, false, craftedprofiles::greyProfile(), 1},
        {"colour-16-tiff", photograph(w, h, 3, 16), true, {}, 1},
        {"colour-16-tiff-srgb", photograph(w, h, 3, 16), true, craftedprofiles::srgbProfile(), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path =
            QDir(startuptest::scratchDir()).filePath(QString::fromLatin1(row.name) + (row.tiff ? ".tif" : ".png"));
        ASSERT_TRUE(row.tiff ? writeTiff(path.toStdString(), row.picture, row.icc)
                             : writePng(path.toStdString(), row.picture, row.icc));
        const Shots shots = openEditAndAccept(path, QStringLiteral("SelectiveLumOverall"), "0.5");
        ASSERT_FALSE(shots.opened.grab.isNull());
        ASSERT_FALSE(shots.edited.grab.isNull());
        EXPECT_DOUBLE_EQ(shots.opened.zoom, 1.0);
        const QString shots_dir = startuptest::screenshotDir();
        shots.opened.grab.save(QDir(shots_dir).filePath(QStringLiteral("view-%1-opened.png").arg(row.name)));
        shots.edited.grab.save(QDir(shots_dir).filePath(QStringLiteral("view-%1-edited.png").arg(row.name)));
        const Difference before = compare(shots.opened, displayed(row.picture, row.icc));
        EXPECT_GT(before.compared, 3L * w * h * 9 / 10);
        EXPECT_LE(before.worst, row.allowed) << "mean " << before.mean;
        Raster saved;
        ASSERT_TRUE(row.tiff ? readTiff(path.toStdString(), saved) : readPng(path.toStdString(), saved));
        ASSERT_EQ(saved.w, w);
        ASSERT_NE(saved.s, row.picture.s);
        const Difference after = compare(shots.edited, displayed(saved, row.icc));
        EXPECT_LE(after.worst, row.allowed) << "mean " << after.mean;
        std::printf("%-22s opened: worst %d mean %+.3f   edited: worst %d mean %+.3f\n", row.name, before.worst,
                    before.mean, after.worst, after.mean);
    }
}

// Saturated patches near the sRGB gamut's edge (pure and near-pure hues at
// four levels, 24 x 24 pixels) above the photograph.
Raster saturatedChart(int w, int h)
{
    static const uint8_t hues[][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 128, 0}, {0, 255, 255},
                                      {255, 0, 255}, {255, 255, 0}, {255, 24, 8},  {16, 240, 40}, {20, 40, 250},
                                      {250, 90, 10}, {10, 200, 255}, {230, 0, 120}, {120, 255, 0}, {255, 200, 0},
                                      {90, 0, 255}};
    static const double levels[] = {1.0, 0.8, 0.55, 0.3};
    Raster r = photograph(w, h, 3, 8);
    for (int y = 0; y < h * 2 / 3; ++y)
        for (int x = 0; x < w; ++x) {
            const int patch = (y / 24) * (w / 24 + 1) + x / 24;
            for (int c = 0; c < 3; ++c)
                r.s[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    static_cast<uint16_t>(std::lround(hues[patch % 16][c] * levels[(patch / 16) % 4]));
        }
    return r;
}

// A picture drawn at a reduced scale against its block means: each device
// pixel of the drawn rectangle (less a border) against the block it was
// drawn from, or a neighbour (a drawing scaled by a pixel or to another
// size samples a block either way).
Difference compareReduced(const QImage& grab, const QRect& r, int border, const Raster& file, int dec, double& p999)
{
    Difference d;
    std::vector<double> errs;
    double sum = 0;
    const int bw = file.w / dec, bh = file.h / dec;
    auto mean = [&](int i, int j, int c) {
        double s = 0;
        for (int y = j * dec; y < (j + 1) * dec; ++y)
            for (int x = i * dec; x < (i + 1) * dec; ++x)
                s += file.at(x, y, c);
        return s / (dec * dec);
    };
    for (int dy = r.top() + border; dy <= r.bottom() - border; ++dy)
        for (int dx = r.left() + border; dx <= r.right() - border; ++dx) {
            if (!grab.rect().contains(dx, dy))
                continue;
            const int i = std::min(bw - 1, (dx - r.left()) * bw / r.width());
            const int j = std::min(bh - 1, (dy - r.top()) * bh / r.height());
            const QRgb a = grab.pixel(dx, dy);
            const int v[3] = {qRed(a), qGreen(a), qBlue(a)};
            double best[3] = {0, 0, 0}, bestMax = 1e9;
            for (int nj = std::max(0, j - 1); nj <= std::min(bh - 1, j + 1); ++nj)
                for (int ni = std::max(0, i - 1); ni <= std::min(bw - 1, i + 1); ++ni) {
                    double e[3], m = 0;
                    for (int c = 0; c < 3; ++c) {
                        e[c] = v[c] - mean(ni, nj, c);
                        m = std::max(m, std::fabs(e[c]));
                    }
                    if (m < bestMax) {
                        bestMax = m;
                        std::copy(e, e + 3, best);
                    }
                }
            for (double e : best) {
                sum += e;
                errs.push_back(std::fabs(e));
                d.worst = std::max(d.worst, static_cast<int>(std::ceil(std::fabs(e) - 1e-9)));
                ++d.compared;
            }
        }
    d.mean = d.compared ? sum / d.compared : 0;
    std::sort(errs.begin(), errs.end());
    p999 = errs.empty() ? 0 : errs[errs.size() * 999 / 1000];
    return d;
}

Difference compareReduced(const Shot& shot, const Raster& file, double& p999)
{
    const int dec = static_cast<int>(std::lround(1.0 / shot.zoom));
    return compareReduced(shot.grab, shot.shown, 0, file, dec, p999);
}

// At fit the canvas and both halves of the split view show the picture's
// block means to the rounding, also for saturated colours the working space
// cannot hold to a level; after a small edit the canvas and the navigator
// stand within a few levels of what OK wrote.
TEST_F(ViewFidelity, ReducedViewsShowThePicturesBlockMeans)
{
    const int w = 1200, h = 900;
    const Raster chart = saturatedChart(w, h);
    const QString path = QDir(startuptest::scratchDir()).filePath(QStringLiteral("saturated-fit.png"));
    ASSERT_TRUE(writePng(path.toStdString(), chart, {}));
    const Shots shots = openEditAndAccept(path, QStringLiteral("SelectiveLumOverall"), "0.05", true);
    ASSERT_FALSE(shots.edited.grab.isNull());
    ASSERT_FALSE(shots.nav.grab.isNull());
    ASSERT_FALSE(shots.splitRight.grab.isNull());
    const QString dir = startuptest::screenshotDir();
    shots.opened.grab.save(QDir(dir).filePath(QStringLiteral("view-saturated-fit-opened.png")));
    shots.edited.grab.save(QDir(dir).filePath(QStringLiteral("view-saturated-fit-edited.png")));
    shots.nav.grab.save(QDir(dir).filePath(QStringLiteral("view-saturated-navigator.png")));
    shots.splitLeft.grab.save(QDir(dir).filePath(QStringLiteral("view-saturated-split-left.png")));
    shots.splitRight.grab.save(QDir(dir).filePath(QStringLiteral("view-saturated-split-right.png")));
    const int navDec = KvImageData::thumbRegion(w, h).dec;
    const struct {
        const char* name;
        const QImage& grab;
        QRect drawn;
        int border, dec;
    } views[] = {
        {"fit", shots.opened.grab, shots.opened.shown, 0, static_cast<int>(std::lround(1.0 / shots.opened.zoom))},
        {"split, left", shots.splitLeft.grab, shots.splitLeft.shown, 0,
         static_cast<int>(std::lround(1.0 / shots.splitLeft.zoom))},
        {"split, right", shots.splitRight.grab, shots.splitRight.shown, 0,
         static_cast<int>(std::lround(1.0 / shots.splitRight.zoom))},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        ASSERT_GT(v.dec, 1);
        double p999 = 0;
        const Difference d = compareReduced(v.grab, v.drawn, v.border, chart, v.dec, p999);
        std::printf("%-13s 1/%d opened: worst %d mean %+.3f 99.9%% %.2f\n", v.name, v.dec, d.worst, d.mean, p999);
        EXPECT_GT(d.compared, 3L * (v.drawn.width() - 2 * v.border) * (v.drawn.height() - 2 * v.border) * 9 / 10);
        EXPECT_LE(d.worst, 1);
    }
    Raster saved;
    ASSERT_TRUE(readPng(path.toStdString(), saved));
    ASSERT_NE(saved.s, chart.s);
    double p999 = 0;
    const Difference edited = compareReduced(shots.edited, saved, p999);
    std::printf("fit edited: worst %d mean %+.3f 99.9%% %.2f\n", edited.worst, edited.mean, p999);
    EXPECT_LE(std::fabs(edited.mean), 0.5);
    EXPECT_LE(p999, 12);
    // The navigator after the edit against the block means of what OK
    // wrote, drawn its way, less the frame of the view rectangle drawn over
    // it; the label may place its pixmap a pixel or two off its centre, so
    // the best placement near it counts.
    double navP999 = 256;
    for (int oy = -3; oy <= 3; ++oy)
        for (int ox = -3; ox <= 3; ++ox) {
            NavShot placed = shots.nav;
            placed.drawn.translate(ox, oy);
            const QImage wanted = placed.expected(saved, navDec);
            const QRect inner = placed.drawn.adjusted(4, 4, -4, -4) & placed.grab.rect();
            std::vector<int> errs;
            for (int y = inner.top(); y <= inner.bottom(); ++y)
                for (int x = inner.left(); x <= inner.right(); ++x) {
                    const QRgb a = placed.grab.pixel(x, y), b = wanted.pixel(x, y);
                    for (int k : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)})
                        errs.push_back(std::abs(k));
                }
            std::sort(errs.begin(), errs.end());
            if (!errs.empty())
                navP999 = std::min(navP999, static_cast<double>(errs[errs.size() * 999 / 1000]));
        }
    std::printf("navigator     1/%d edited: 99.9%% %.0f\n", navDec, navP999);
    EXPECT_LE(navP999, 12);

}

#endif