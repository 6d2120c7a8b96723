// The local-contrast effect's fine amount changes only what it addresses,
// through velmor-orvella --apply (the built application with the built
// local-contrast plug-in) on fixtures made here:
//   flat grey bands: flat areas come back exactly, no tone shift, white
//   stays white, and the edges still gain (or lose) contrast;
//   one level more in (the whole picture, or a 200 x 200 patch): at most 4
//   levels of 8 bits more out at every pixel, and nothing outside the patch
//   moves by more. Photographs are the system's wallpapers, brought to 16
//   bits, left out where the system has none.
#include "startupenv.h"

#include "app/samples/samplepicture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#if defined(ORVELLA_APP) && defined(ORVELLA_KVIMAGEIO) && defined(ORVELLA_QUORIN_PLUGIN)

// Named, not anonymous: the folder's sources are built as one unit.
namespace tonetest {

using samples::Picture;

// 8-bit pictures hold their samples as v * 257, as the TIFF reader gives them.
bool save(const Picture& p, bool eightBit, const QString& path)
{
    if (!eightBit)
        return samples::writeTiff16(path.toStdString(), p, samples::srgbProfile());
    QImage im(p.width, p.height, QImage::Format_RGB888);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint16_t* s = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
            im.setPixel(x, y, qRgb(s[0] / 257, s[1] / 257, s[2] / 257));
        }
    return im.save(path);
}

bool load(const QString& path, bool eightBit, Picture& p)
{
    if (!eightBit) {
        std::vector<unsigned char> icc;
        int bits = 0;
        return samples::readTiff(path.toStdString(), p, icc, bits) && bits == 16;
    }
    const QImage im = QImage(path).convertToFormat(QImage::Format_RGB888);
    if (im.isNull())
        return false;
    p.width = im.width();
    p.height = im.height();
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const QRgb c = im.pixel(x, y);
            uint16_t* s = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
            s[0] = static_cast<uint16_t>(qRed(c) * 257);
            s[1] = static_cast<uint16_t>(qGreen(c) * 257);
            s[2] = static_cast<uint16_t>(qBlue(c) * 257);
        }
    return true;
}

// The picture rendered by --apply with the given --set values.
Picture applied(const Picture& in, bool eightBit, const QStringList& sets)
{
    static int serial = 0;
    const QString dir = startuptest::scratchDir(), ext = eightBit ? ".png" : ".tif";
    const QString inPath = QDir(dir).filePath(QString("tone-in-%1%2").arg(serial).arg(ext)),
                  outPath = QDir(dir).filePath(QString("tone-out-%1%2").arg(serial).arg(ext));
    ++serial;
    Picture out;
    EXPECT_TRUE(save(in, eightBit, inPath));
    QStringList args{"--apply", inPath, "--out", outPath};
    for (const QString& s : sets)
        args << "--set" << s;
    QString err;
    EXPECT_EQ(startuptest::runBuilt(QStringLiteral(ORVELLA_APP), args, &err), 0) << err.toStdString();
    EXPECT_TRUE(load(outPath, eightBit, out));
    EXPECT_EQ(out.rgb.size(), in.rgb.size());
    QFile::remove(inPath);
    QFile::remove(outPath);
    return out;
}

uint16_t at(const Picture& p, int x, int y, int c)
{
    return p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c];
}

// Grey bands 0, 11, 22 ... 253 and 255, each 32 px wide.
const int kBand = 32;
Picture bands()
{
    std::vector<int> levels;
    for (int v = 0; v <= 253; v += 11)
        levels.push_back(v);
    levels.push_back(255);
    Picture p;
    p.width = kBand * static_cast<int>(levels.size());
    p.height = 40;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                p.rgb[(static_cast<size_t>(y) * p.width + x) * 3 + c] = static_cast<uint16_t>(levels[x / kBand] * 257);
    return p;
}

// A wallpaper of the system brought to 16 bits and `width` columns by a
// smooth reduction (so its samples use the 16 bits); empty when absent.
Picture photograph(const char* path, int width)
{
    Picture p;
    QImage im(QString::fromUtf8(path));
    if (im.isNull())
        return p;
    im = im.convertToFormat(QImage::Format_RGBX64).scaledToWidth(width, Qt::SmoothTransformation);
    p.width = im.width();
    p.height = im.height();
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) {
        const QRgba64* row = reinterpret_cast<const QRgba64*>(im.constScanLine(y));
        for (int x = 0; x < p.width; ++x) {
            uint16_t* s = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
            s[0] = row[x].red();
            s[1] = row[x].green();
            s[2] = row[x].blue();
        }
    }
    return p;
}

// Row 1: the bands through one fine amount.
void checkBands(bool eightBit, const QString& amount, bool raises)
{
    const Picture in = bands();
    const Picture ref = applied(in, eightBit, {});
    const Picture out = applied(in, eightBit, {"Quorin/FineAmount=" + amount});
    ASSERT_EQ(out.rgb.size(), in.rgb.size());
    ASSERT_EQ(ref.rgb.size(), in.rgb.size());
    double sum = 0;
    int flatMoved = 0, whiteLost = 0, worst = 0;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int change = int(at(out, x, y, c)) - int(at(ref, x, y, c));
                sum += change / 257.0;
                worst = std::max(worst, std::abs(change));
                const int offset = x % kBand;
                flatMoved += offset >= 8 && offset < kBand - 8 && change != 0;
                whiteLost += raises && at(in, x, y, c) == 65535 && at(out, x, y, c) != 65535;
            }
    EXPECT_EQ(flatMoved, 0);
    EXPECT_LE(std::fabs(sum / in.rgb.size()), 0.1) << "mean change in levels of 8 bits";
    EXPECT_EQ(whiteLost, 0);
    // The effect itself: the bright side of the edge from 121 to 132 gains
    // (or loses) several levels.
    EXPECT_GE(worst, 2 * 257);
    const int edge = 12 * kBand, y = in.height / 2;
    const int bright = int(at(out, edge, y, 1)) - int(at(ref, edge, y, 1));
    EXPECT_TRUE(raises ? bright > 0 : bright < 0) << bright;
}

// Row 6: one level more in within `patch` (empty: the whole picture).
void checkStep(const Picture& in, QRect patch)
{
    if (patch.isEmpty())
        patch = QRect(0, 0, in.width, in.height);
    Picture up = in;
    for (int y = patch.top(); y <= patch.bottom(); ++y)
        for (int x = patch.left(); x <= patch.right(); ++x)
            for (int c = 0; c < 3; ++c) {
                uint16_t& s = up.rgb[(static_cast<size_t>(y) * in.width + x) * 3 + c];
                s = static_cast<uint16_t>(std::min(65535, s + 257));
            }
    const QStringList sets{"Quorin/FineAmount=0.5"};
    const Picture out = applied(in, false, sets), outUp = applied(up, false, sets);
    ASSERT_EQ(out.rgb.size(), in.rgb.size());
    ASSERT_EQ(outUp.rgb.size(), in.rgb.size());
    int worstIn = 0, worstOut = 0;
    for (size_t i = 0; i < in.rgb.size(); ++i) {
        const int beyond = std::abs((int(outUp.rgb[i]) - int(out.rgb[i])) - (int(up.rgb[i]) - int(in.rgb[i])));
        const int pixel = static_cast<int>(i / 3);
        int& worst = patch.contains(pixel % in.width, pixel / in.width) ? worstIn : worstOut;
        worst = std::max(worst, beyond);
    }
    EXPECT_LE(worstIn, 4 * 257) << "inside, in 16-bit levels";
    EXPECT_LE(worstOut, 4 * 257) << "outside, in 16-bit levels";
}

struct ToneRow {
    const char* name;
    std::function<void()> check;
};

const char* const kLadyBird = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
const char* const kElephants = "/usr/share/backgrounds/mate/abstract/Elephants.jpg";

// The picture's luma in all three channels.
Picture grey(Picture p)
{
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        const uint16_t y = static_cast<uint16_t>(std::lround(0.299 * p.rgb[i] + 0.587 * p.rgb[i + 1] + 0.114 * p.rgb[i + 2]));
        p.rgb[i] = p.rgb[i + 1] = p.rgb[i + 2] = y;
    }
    return p;
}

} // namespace tonetest

// Row 1: flat grey bands through the fine amount both ways, 8 and 16 bits.
TEST(EditFidelityTone, FlatAreasComeBackWithoutToneShift)
{
    startuptest::app();
    const tonetest::ToneRow rows[] = {
        {"bands 8-bit +0.5", [] { tonetest::checkBands(true, "0.5", true); }},
        {"bands 8-bit -0.5", [] { tonetest::checkBands(true, "-0.5", false); }},
        {"bands 16-bit +0.5", [] { tonetest::checkBands(false, "0.5", true); }},
    };
    for (const tonetest::ToneRow& row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}

// Row 6: one level more in, on the chart and on photographs, whole and in
// a patch. Neutral pictures: what the effect itself does to the luma and
// what its composition gives back of it.
TEST(EditFidelityTone, OneLevelMoreInGivesAFewLevelsMoreOut)
{
    startuptest::app();
    struct StepRow {
        const char* name;
        const char* photo; // null: the chart
        QRect patch;
    } rows[] = {
        {"chart", nullptr, QRect()},
        {"chart patch", nullptr, QRect(60, 20, 200, 200)},
        {"ladybird", tonetest::kLadyBird, QRect()},
        {"ladybird patch", tonetest::kLadyBird, QRect(400, 200, 200, 200)},
        {"elephants", tonetest::kElephants, QRect()},
        {"elephants patch", tonetest::kElephants, QRect(500, 250, 200, 200)},
    };
    for (const StepRow& row : rows) {
        if (row.photo && startuptest::sanitized())
            continue;
        const tonetest::Picture pic =
            row.photo ? tonetest::photograph(row.photo, 800) : samples::makeSamplePicture(320, 240);
        if (pic.rgb.empty())
            continue; // no such wallpaper here
        SCOPED_TRACE(row.name);
        tonetest::checkStep(tonetest::grey(pic), row.patch);
    }
}

#endif
