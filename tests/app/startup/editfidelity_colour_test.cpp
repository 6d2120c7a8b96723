// Colour sliders through velmor-orvella --apply change only what they
// address: a slider for a colour the picture lacks leaves it alone, edges
// included; pale noisy colours are not turned into speckle; one level more
// in gives at most a few levels more out, and nothing outside a changed
// area moves; grey pictures come back exactly; a red edit still moves reds.
#include "startupenv.h"

#include "app/samples/samplepicture.h"
#include "common/faithfulfixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(ORVELLA_APP) && defined(ORVELLA_KVIMAGEIO)

namespace colourfidelity {

using faithful::Fixture;

Fixture picture(const std::string& name, int w, int h, bool eightBit)
{
    Fixture f;
    f.name = name;
    f.width = w;
    f.height = h;
    f.eightBit = eightBit;
    f.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    return f;
}

// A grey field with one colour square (8-bit values), the square at an odd
// column and an even row, where the halving rings on one side.
Fixture square(const std::string& name, int grey, int r, int g, int b)
{
    Fixture f = picture(name, 160, 160, true);
    f.fill(0, 0, 160, 160, grey * 257, grey * 257, grey * 257);
    f.fill(41, 40, 80, 80, r * 257, g * 257, b * 257);
    return f;
}

// 16-bit: a mid grey beside a saturated cyan, edges on even and odd columns.
Fixture cyanChart()
{
    Fixture f = picture("grey beside cyan, 16-bit", 160, 96, false);
    f.fill(0, 0, 160, 96, 30000, 30000, 30000);
    f.fill(80, 0, 80, 48, 2000, 52000, 56000);
    f.fill(81, 48, 79, 48, 2000, 52000, 56000);
    return f;
}

// 8-bit: pale pink fading to grey with noise of sigma 3 levels.
Fixture paleRamp()
{
    Fixture f = picture("pale pink to grey ramp", 256, 64, true);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 3);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const double t = x / 255.0, base[3] = {200 - 40 * t, 160, 170 - 10 * t};
            for (int c = 0; c < 3; ++c)
                f.at(x, y)[c] = static_cast<uint16_t>(257 * std::clamp<long>(std::lround(base[c] + noise(rng)), 0, 255));
        }
    return f;
}

// 16-bit crop of a wallpaper photograph (8-bit samples widened); empty
// when the system has none.
Fixture photo(const char* path, int x0, int y0, int w, int h)
{
    Fixture f = picture(path, w, h, false);
    QImage im(QString::fromUtf8(path));
    if (im.isNull() || im.width() < x0 + w || im.height() < y0 + h)
        return Fixture{};
    im = im.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = im.pixel(x0 + x, y0 + y);
            f.fill(x, y, 1, 1, 257 * qRed(p), 257 * qGreen(p), 257 * qBlue(p));
        }
    return f;
}

Fixture plus(Fixture f, int delta, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c)
                f.at(x, y)[c] = static_cast<uint16_t>(std::min(65535, f.at(x, y)[c] + delta));
    return f;
}

bool save(const Fixture& f, const QString& path)
{
    if (!f.eightBit) {
        samples::Picture pic;
        pic.width = f.width;
        pic.height = f.height;
        pic.rgb = f.rgb;
        return samples::writeTiff16(path.toStdString(), pic, samples::srgbProfile());
    }
    QImage im(f.width, f.height, QImage::Format_RGB888);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            im.setPixel(x, y, qRgb(f.at(x, y)[0] / 257, f.at(x, y)[1] / 257, f.at(x, y)[2] / 257));
    return im.save(path);
}

// The picture after --apply with the edits, in the input's depth; the
// result's name empty when the run failed.
Fixture applied(const Fixture& in, const QStringList& sets)
{
    static int serial = 0;
    const QString dir = startuptest::scratchDir(), stem = QStringLiteral("colour-%1").arg(++serial),
                  ext = in.eightBit ? QStringLiteral(".png") : QStringLiteral(".tif");
    const QString inPath = QDir(dir).filePath(stem + "-in" + ext), outPath = QDir(dir).filePath(stem + "-out" + ext);
    Fixture out = in;
    out.name.clear();
    if (!save(in, inPath)) {
        ADD_FAILURE() << "cannot write " << inPath.toStdString();
        return out;
    }
    QStringList args = {QStringLiteral("--apply"), inPath};
    for (const QString& s : sets)
        args << QStringLiteral("--set") << s;
    args << QStringLiteral("--out") << outPath;
    QString err;
    const int rc = startuptest::runBuilt(QStringLiteral(ORVELLA_APP), args, &err);
    if (rc != 0) {
        ADD_FAILURE() << "--apply exit " << rc << ": " << err.toStdString();
        return out;
    }
    if (in.eightBit) {
        const QImage back = QImage(outPath).convertToFormat(QImage::Format_RGB888);
        if (back.size() != QSize(in.width, in.height))
            return out;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                const QRgb p = back.pixel(x, y);
                out.fill(x, y, 1, 1, 257 * qRed(p), 257 * qGreen(p), 257 * qBlue(p));
            }
    } else {
        samples::Picture back;
        std::vector<unsigned char> icc;
        int bits = 0;
        if (!samples::readTiff(outPath.toStdString(), back, icc, bits) || back.rgb.size() != in.rgb.size())
            return out;
        out.rgb = back.rgb;
    }
    out.name = in.name;
    return out;
}

// The image library's 16-bit scaling there and back, which no render undoes.
uint16_t libraryRoundTrip(uint16_t v)
{
    const uint32_t u = (v * 32767u + 32767u) / 65535u;
    return static_cast<uint16_t>((u * 65535u + 16383u) / 32767u);
}

// Largest change of any sample between a and b (in 8-bit levels) after
// adding offset to a's samples, over the pixels where `where` holds.
double largestChange(const Fixture& a, const Fixture& b, int offset, const std::function<bool(int, int)>& where)
{
    double worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (where(x, y))
                for (int c = 0; c < 3; ++c) {
                    const int want = std::min(65535, a.at(x, y)[c] + offset);
                    worst = std::max(worst, std::abs(b.at(x, y)[c] - want) / 257.0);
                }
    return worst;
}

const auto everywhere = [](int, int) { return true; };

// Mean distance of each sample from its 3 x 3 mean (the fine grain), the
// largest over the channels.
double grain(const Fixture& f)
{
    cv::Mat rgb(f.height, f.width, CV_16UC3, const_cast<uint16_t*>(f.rgb.data())), plane, mean, diff;
    double worst = 0;
    for (int c = 0; c < 3; ++c) {
        cv::extractChannel(rgb, plane, c);
        plane.convertTo(plane, CV_32F);
        cv::blur(plane, mean, cv::Size(3, 3));
        cv::absdiff(plane, mean, diff);
        worst = std::max(worst, cv::mean(diff(cv::Rect(1, 1, f.width - 2, f.height - 2)))[0]);
    }
    return worst;
}

// Rows 2 to 4: a slider for a colour the picture lacks changes at most 2
// levels anywhere, the square's edges included.
TEST(EditFidelityColour, SliderForAnAbsentColourLeavesThePicture)
{
    startuptest::app();
    struct Row {
        Fixture in;
        const char* edit;
        double bound;
    };
    const Row rows[] = {
        {square("grey 128, blue square", 128, 30, 60, 200), "Adjust/SelectiveSatYellows=1", 2},
        {square("grey 140, cyan square", 140, 20, 200, 210), "Adjust/SelectiveLumReds=0.5", 2},
        {cyanChart(), "Adjust/SelectiveSatReds=0.5", 2},
        {square("grey 128, blue square", 128, 30, 60, 200), "Adjust/SelectiveHueOranges=-1", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in.name + " " + row.edit);
        const Fixture out = applied(row.in, {QString::fromUtf8(row.edit)});
        ASSERT_FALSE(out.name.empty());
        EXPECT_LE(largestChange(row.in, out, 0, everywhere), row.bound);
    }
}

// Row 5: the reds' saturation at 1 on a pale pink ramp raises its grain at
// most threefold (a smooth change), as the overall slider does.
TEST(EditFidelityColour, PaleNoisyColoursAreNotTurnedIntoSpeckle)
{
    startuptest::app();
    const Fixture in = paleRamp();
    for (const char* edit : {"Adjust/SelectiveSatReds=1", "Adjust/SelectiveSatOverall=1"}) {
        SCOPED_TRACE(edit);
        const Fixture out = applied(in, {QString::fromUtf8(edit)});
        ASSERT_FALSE(out.name.empty());
        EXPECT_LE(grain(out), 3 * grain(in));
    }
}

// The mends keep the edit itself: a red square under the reds' sliders
// still moves by tens of levels; its grey field by at most the 2 levels the
// luma's recombination on the bilateral grid carries across the edge.
TEST(EditFidelityColour, RedEditStillMovesReds)
{
    startuptest::app();
    const Fixture in = square("grey 128, red square", 128, 200, 30, 40);
    const auto outside = [](int x, int y) { return x < 38 || x >= 124 || y < 37 || y >= 123; };
    for (const char* edit : {"Adjust/SelectiveHueReds=1", "Adjust/SelectiveSatReds=-1", "Adjust/SelectiveLumReds=1"}) {
        SCOPED_TRACE(edit);
        const Fixture out = applied(in, {QString::fromUtf8(edit)});
        ASSERT_FALSE(out.name.empty());
        int least = 65535;
        for (int y = 42; y < 118; ++y)
            for (int x = 43; x < 119; ++x) {
                int moved = 0;
                for (int c = 0; c < 3; ++c)
                    moved = std::max(moved, std::abs(out.at(x, y)[c] - in.at(x, y)[c]));
                least = std::min(least, moved);
            }
        EXPECT_GE(least, 20 * 257) << "some red pixel hardly moved";
        EXPECT_LE(largestChange(in, out, 0, outside), 2);
    }
}

// Changes (8-bit levels) of every sample between outputs a and b after
// adding offset to a's, over the pixels where `where` holds, sorted; samples
// whose input (in) could not take the offset (white) are left out.
std::vector<double> changes(const Fixture& in, const Fixture& a, const Fixture& b, int offset,
                            const std::function<bool(int, int)>& where)
{
    std::vector<double> v;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (where(x, y))
                for (int c = 0; c < 3; ++c)
                    if (in.at(x, y)[c] + offset <= 65535)
                        v.push_back(std::abs(b.at(x, y)[c] - std::min(65535, a.at(x, y)[c] + offset)) / 257.0);
    std::sort(v.begin(), v.end());
    return v;
}

// Row 6: a real photograph one level (of 8 bits) brighter, all over or in a
// 200 x 200 patch, under the reds' hue slider and under local contrast: the
// output moves by that level, by at most 4 at any pixel, and pixels beyond
// the half-resolution work's reach of the patch (8 px) by no visible amount.
TEST(EditFidelityColour, OneLevelMoreInGivesAtMostAFewLevelsMoreOut)
{
    startuptest::app();
    struct Photo {
        const char* path;
        int x, y;
    };
    const Photo photos[] = {{"/usr/share/backgrounds/mate/nature/LadyBird.jpg", 400, 300},
                            {"/usr/share/backgrounds/mate/nature/GreenMeadow.jpg", 300, 200}};
    const int w = 600, h = 400;
    if (startuptest::sanitized())
        GTEST_SKIP() << "photographs are checked in the optimised build";
    int tried = 0;
    for (const Photo& p : photos) {
        const Fixture in = photo(p.path, p.x, p.y, w, h);
        if (in.rgb.empty())
            continue;
        ++tried;
        for (const char* edit : {"Adjust/SelectiveHueReds=0.3", "Quorin/FineAmount=0.5"}) {
            SCOPED_TRACE(std::string(p.path) + " " + edit);
            const QStringList sets = {QString::fromUtf8(edit)};
            const Fixture base = applied(in, sets), brighter = applied(plus(in, 257, 0, 0, w, h), sets),
                          patched = applied(plus(in, 257, 200, 100, 200, 200), sets);
            ASSERT_FALSE(base.name.empty() || brighter.name.empty() || patched.name.empty());
            const std::vector<double> all = changes(in, base, brighter, 257, everywhere);
            EXPECT_LE(all[all.size() * 999 / 1000], 1);
            EXPECT_LE(all.back(), 4);
            const auto beyond = [](int x, int y) { return x < 192 || x >= 408 || y < 92 || y >= 308; };
            EXPECT_LE(largestChange(base, patched, 0, beyond), 0.25);
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "no wallpaper photographs on this system";
}

// Saturated oranges and yellows whose blue lies near 0 (where the way back
// to sRGB is steepest and a half-resolution round trip leaves the gamut),
// in noisy 6-pixel blotches, above a green band.
Fixture saturatedChart()
{
    Fixture f = picture("saturated blotches, 16-bit", 480, 320, false);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 4);
    const auto level = [&](double v) { return static_cast<int>(std::clamp(std::lround(v + noise(rng)), 0L, 255L)) * 257; };
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int cell = ((x / 6) * 7 + (y / 6) * 13) % 5;
            double r = 250, g = 70 + 30 * cell + 40.0 * x / f.width, b = 2 + 6 * (cell % 3);
            if (y > 220) {
                r = 90 + 20 * cell;
                g = 170;
                b = 20 + 5 * cell;
            }
            const int R = level(r), G = level(g), B = level(b);
            f.fill(x, y, 1, 1, R, G, B);
        }
    return f;
}

// Row 6 without photographs: on that chart one level more in moves local
// contrast's output by at most 4 levels at any pixel (clipping one render
// of the round trip and not the other made up to 26), and the reds' hue by
// about as much: each pixel's colour change is its own, noise and all, laid
// beside the luma's change rebuilt smoothly, and where blue lies near 0 the
// way back to the picture steepens what the two leave apart (4.7 at most on
// this noise, one sample in a thousand above 1.5).
TEST(EditFidelityColour, OneLevelMoreInOnSaturatedColoursGivesAFewLevelsMore)
{
    startuptest::app();
    const Fixture in = saturatedChart();
    const struct {
        const char* edit;
        double bound, most;
    } rows[] = {{"Quorin/FineAmount=0.5", 4, 1}, {"Adjust/SelectiveHueReds=0.3", 5, 1.5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.edit);
        const QStringList sets = {QString::fromUtf8(row.edit)};
        const Fixture base = applied(in, sets), brighter = applied(plus(in, 257, 0, 0, in.width, in.height), sets);
        ASSERT_FALSE(base.name.empty() || brighter.name.empty());
        const std::vector<double> all = changes(in, base, brighter, 257, everywhere);
        EXPECT_LE(all[all.size() * 999 / 1000], row.most);
        EXPECT_LE(all.back(), row.bound);
    }
}

// Issue row: a grey 16-bit picture comes back exactly (within the image
// library's own scaling) under any colour slider, as on the host road.
TEST(EditFidelityColour, GreyPicturesStayExactUnderColourSliders)
{
    startuptest::app();
    Fixture in = picture("grey 16-bit", 96, 64, false);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-700, 700);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const uint16_t v = static_cast<uint16_t>(std::clamp(600 * x + 300 * y + noise(rng), 0, 65535));
            in.fill(x, y, 1, 1, v, v, v);
        }
    for (const char* edit : {"Adjust/SelectiveSatOverall=1", "Adjust/SelectiveHueOverall=0.5", "Adjust/SelectiveSatReds=-1",
                             "Adjust/SelectiveLumBlues=1", "Adjust/SelectiveHueGreens=1"}) {
        SCOPED_TRACE(edit);
        const Fixture out = applied(in, {QString::fromUtf8(edit)});
        ASSERT_FALSE(out.name.empty());
        int worst = 0;
        for (size_t i = 0; i < in.rgb.size(); ++i)
            worst = std::max(worst, std::abs(int(out.rgb[i]) - int(libraryRoundTrip(in.rgb[i]))));
        EXPECT_EQ(worst, 0);
    }
}

// Grey, white and black cells (one row each) with an orange square in each,
// its first and its last pixel on even or odd columns and rows (one phase a
// column): where a 2 x 2 block of the half-resolution work straddles an edge
// or not.
const int kCell = 48;
const int kPhases[4][2] = {{12, 35}, {13, 35}, {12, 34}, {13, 34}};
const uint16_t kOrange[3] = {65535, 32768, 0};

Fixture phaseChart()
{
    Fixture f = picture("orange squares at four grid phases", 4 * kCell, 3 * kCell, false);
    const uint16_t grounds[3] = {32896, 65535, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) {
            const int x0 = k * kCell, y0 = r * kCell, a = kPhases[k][0], n = kPhases[k][1] - a + 1;
            f.fill(x0, y0, kCell, kCell, grounds[r], grounds[r], grounds[r]);
            f.fill(x0 + a, y0 + a, n, n, kOrange[0], kOrange[1], kOrange[2]);
        }
    return f;
}

// Largest change of a channel (8-bit levels) and the signed change of one.
double moved(const Fixture& in, const Fixture& out, int x, int y)
{
    double m = 0;
    for (int c = 0; c < 3; ++c)
        m = std::max(m, std::abs(out.at(x, y)[c] - in.at(x, y)[c]) / 257.0);
    return m;
}

double change(const Fixture& in, const Fixture& out, int x, int y, int c)
{
    return (out.at(x, y)[c] - in.at(x, y)[c]) / 257.0;
}

// Rows 1 and 2 of the issue at all four grid phases, on grey, white and
// black: the pixels beside the square move by at most 2 levels (the
// lightness slider's by at most 3: what the luma's rebuild on the bilateral
// grid carries across an edge, on the even grid as well), and each pixel of
// the square's rim gets at least 90 % of the interior's change, in the
// channel the edit moves most.
TEST(EditFidelityColour, EdgesBetweenTwoPixelsOfABlockGetNoFringe)
{
    startuptest::app();
    const Fixture in = phaseChart();
    const struct {
        const char* edit;
        double beside;
    } rows[] = {{"Adjust/SelectiveHueOranges=1", 2},
                {"Adjust/SelectiveSatOranges=1", 2},
                {"Adjust/SelectiveLumOranges=1", 3},
                {"Adjust/SelectiveSatOverall=0.5", 2}};
    for (const auto& row : rows) {
        const Fixture out = applied(in, {QString::fromUtf8(row.edit)});
        ASSERT_FALSE(out.name.empty()) << row.edit;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(std::string(row.edit) + " ground " + std::to_string(r) + " phase " + std::to_string(k));
                const int x0 = k * kCell, y0 = r * kCell, a = kPhases[k][0], b = kPhases[k][1], mid = (a + b) / 2;
                int channel = 0;
                for (int c = 1; c < 3; ++c)
                    if (std::abs(change(in, out, x0 + mid, y0 + mid, c)) >
                        std::abs(change(in, out, x0 + mid, y0 + mid, channel)))
                        channel = c;
                const double inner = change(in, out, x0 + mid, y0 + mid, channel);
                ASSERT_GT(std::abs(inner), 3) << "the edit hardly moved the square";
                double beside = 0, least = 1e9;
                for (int j = a - 1; j <= b + 1; ++j)
                    for (int i = a - 1; i <= b + 1; ++i) {
                        const bool outside = i < a || i > b || j < a || j > b;
                        const bool rim = !outside && (i == a || i == b || j == a || j == b);
                        if (outside)
                            beside = std::max(beside, moved(in, out, x0 + i, y0 + j));
                        else if (rim)
                            least = std::min(least, change(in, out, x0 + i, y0 + j, channel) / inner);
                    }
                EXPECT_LE(beside, row.beside);
                EXPECT_GE(least, 0.9);
            }
    }
}

// Row 3: an anti-aliased orange disc on white and slanted orange strokes 1
// and 2 pixels wide. Under the oranges' hue, the white beyond the
// anti-aliased bands stays; no band pixel moves further than the interior;
// every fully orange pixel of the strokes gets the interior's colour,
// whatever its place on the grid.
TEST(EditFidelityColour, AntiAliasedEdgesAndThinStrokesMoveWithTheirOwnColour)
{
    startuptest::app();
    Fixture in = picture("anti-aliased disc and strokes on white", 160, 96, false);
    in.fill(0, 0, in.width, in.height, 65535, 65535, 65535);
    const double cx = 40.3, cy = 47.6, radius = 27.4;
    std::vector<double> cover(static_cast<size_t>(in.width) * in.height, 0);
    auto coverAt = [&](int x, int y) -> double& { return cover[static_cast<size_t>(y) * in.width + x]; };
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            // 4 x 4 samples a pixel.
            double c = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double px = x + (i + 0.5) / 4, py = y + (j + 0.5) / 4;
                    const bool disc = std::hypot(px - cx, py - cy) < radius;
                    const double u = px - 90 - 0.35 * py;
                    const bool stroke = (u > 0 && u < 1) || (u > 20 && u < 22) || (u > 40 && u < 41.5);
                    c += disc || stroke ? 1.0 / 16 : 0;
                }
            coverAt(x, y) = c;
            for (int ch = 0; ch < 3; ++ch)
                in.at(x, y)[ch] = static_cast<uint16_t>(std::lround(c * kOrange[ch] + (1 - c) * 65535));
        }
    const Fixture out = applied(in, {QStringLiteral("Adjust/SelectiveHueOranges=1")});
    ASSERT_FALSE(out.name.empty());
    const uint16_t* inner = out.at(static_cast<int>(cx), static_cast<int>(cy));
    const double innerMove = moved(in, out, static_cast<int>(cx), static_cast<int>(cy));
    int bands = 0, cores = 0;
    double worstCore = 0;
    for (int y = 1; y + 1 < in.height; ++y)
        for (int x = 1; x + 1 < in.width; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            double near = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    near = std::max(near, coverAt(x + i, y + j));
            const double c = coverAt(x, y);
            if (near == 0) {
                EXPECT_LE(moved(in, out, x, y), 2);
            } else if (c == 1 && x > 80) {
                ++cores;
                for (int ch = 0; ch < 3; ++ch)
                    worstCore = std::max(worstCore, std::abs(out.at(x, y)[ch] - inner[ch]) / 257.0);
            } else if (c > 0 && c < 1) {
                ++bands;
                EXPECT_LE(moved(in, out, x, y), innerMove + 3);
            }
        }
    EXPECT_GT(bands, 100);
    EXPECT_GT(cores, 100);
    // Within what the luma's rebuild leaves on a thin stroke (3.4 here).
    EXPECT_LE(worstCore, 5);
}

// Row 4: the render of a picture and of the same picture without its first
// row and column agree on the pixels they share (beyond 4 pixels from the
// borders, where the two pictures' own edges differ): at most 2 levels at
// the 99.9th percentile and 10 at any pixel. What remains is the luma's
// rebuild from the half-resolution work; the colour change itself is the
// same to the level.
void expectShiftInvariant(const Fixture& in, const char* edit)
{
    SCOPED_TRACE(in.name + " " + edit);
    Fixture shifted = picture(in.name + ", shifted", in.width - 1, in.height - 1, in.eightBit);
    for (int y = 0; y < shifted.height; ++y)
        for (int x = 0; x < shifted.width; ++x)
            std::copy(in.at(x + 1, y + 1), in.at(x + 1, y + 1) + 3, shifted.at(x, y));
    const QStringList sets = {QString::fromUtf8(edit)};
    const Fixture a = applied(in, sets), b = applied(shifted, sets);
    ASSERT_FALSE(a.name.empty() || b.name.empty());
    std::vector<double> d;
    for (int y = 4; y + 4 < shifted.height; ++y)
        for (int x = 4; x + 4 < shifted.width; ++x)
            for (int c = 0; c < 3; ++c)
                d.push_back(std::abs(a.at(x + 1, y + 1)[c] - b.at(x, y)[c]) / 257.0);
    std::sort(d.begin(), d.end());
    EXPECT_LE(d[d.size() * 999 / 1000], 2);
    EXPECT_LE(d.back(), 10);
}

// Saturated colour discs and bars with noise on a dark ground.
Fixture colourEdges()
{
    Fixture f = picture("colour edges on a dark ground", 200, 150, false);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 600);
    const struct {
        double x, y, r;
        int rgb[3];
    } discs[] = {{50, 40, 26, {65000, 52000, 3000}}, {130, 60, 33, {64000, 30000, 2000}},
                 {70, 110, 29, {60000, 10000, 8000}}, {160, 120, 20, {62000, 62000, 5000}}};
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            double rgb[3] = {4000, 5000, 3000};
            for (const auto& d : discs)
                if (std::hypot(x - d.x, y - d.y) < d.r)
                    for (int c = 0; c < 3; ++c)
                        rgb[c] = d.rgb[c];
            for (int c = 0; c < 3; ++c)
                f.at(x, y)[c] = static_cast<uint16_t>(std::clamp(std::lround(rgb[c] + noise(rng)), 0L, 65535L));
        }
    return f;
}

TEST(EditFidelityColour, PictureShiftedByOnePixelGivesTheSameRender)
{
    startuptest::app();
    for (const char* edit : {"Adjust/SelectiveHueOranges=1", "Adjust/SelectiveHueYellows=0.3"})
        expectShiftInvariant(colourEdges(), edit);
    if (startuptest::sanitized())
        return;
    const Fixture flower = photo("/usr/share/backgrounds/mate/nature/YellowFlower.jpg", 1200, 500, 400, 300);
    if (!flower.rgb.empty())
        for (const char* edit : {"Adjust/SelectiveHueOranges=1", "Adjust/SelectiveHueYellows=0.3"})
            expectShiftInvariant(flower, edit);
}

} // namespace colourfidelity

#endif
