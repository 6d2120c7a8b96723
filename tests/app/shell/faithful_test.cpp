// A render gives back every pixel that no effect changed: the bridge's
// full-size render over small fixtures, the real HSL plug-in and the
// engine's way back to the host's planes.
#include "app/shell/KvImageData.h"
#include "app/shell/ShellCodes.h"
#include "bridgesupport.h"
#include "common/faithfulfixtures.h"

#include "engine/TParamFloat.h"
#include "engine/TParamDrawMask.h"
#include "engine/TParamGroup.h"

#include "engine/TCMS.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using faithful::Fixture;

// A fixture in the host's three planes.
struct Planes {
    int w = 0, h = 0;
    std::vector<uint16_t> p[3];
    explicit Planes(const Fixture& f) : w(f.width), h(f.height)
    {
        for (int c = 0; c < 3; ++c) {
            p[c].resize(static_cast<size_t>(w) * h);
            for (size_t i = 0; i < p[c].size(); ++i)
                p[c][i] = faithful::hostSample(f, f.rgb[i * 3 + c]);
        }
    }
    uint16_t at(int c, int x, int y) const { return p[c][static_cast<size_t>(y) * w + x]; }
};

class Faithful : public ::testing::Test {
public:
    // A chain of effects HSL effects over the planes, at defaults.
    void build(Planes& planes, int effects = 1, int imageMode = kImageModeColor16)
    {
        stack = makeHslStack(effects);
        ASSERT_TRUE(stack);
        bridge.reset(new KvImageData(nullptr, stack.get()));
        unsigned char* p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = reinterpret_cast<unsigned char*>(planes.p[c].data());
        ASSERT_EQ(bridge->setup(planes.w, planes.h, p[0], p[1], p[2], 2 * planes.w, imageMode), 0);
    }
    void set(const char* key, float v, int effect = 0) { hslSlider(stack->tfxPtr(effect), key)->setValue(v); }
    void TearDown() override
    {
        bridge.reset();
        stack.reset();
    }
    std::unique_ptr<TfxStack> stack;
    std::unique_ptr<KvImageData> bridge;
};

int worstChange(const Planes& a, const Planes& b)
{
    int worst = 0;
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < a.p[c].size(); ++i)
            worst = std::max(worst, std::abs(int(a.p[c][i]) - int(b.p[c][i])));
    return worst;
}

} // namespace

// No effect, effects at pass-through, opacity 0, a mask that hides the
// whole picture, a disabled group: the
// planes come back bit for bit, also after a render that changed them.
TEST_F(Faithful, RenderThatChangesNothingGivesTheInputBack)
{
    struct Case {
        const char* name;
        int effects;
        void (*edit)(Faithful&);
    };
    const Case cases[] = {
        {"no effect", 0, [](Faithful&) {}},
        {"defaults", 2, [](Faithful&) {}},
        {"opacity 0", 1,
         [](Faithful& t) {
             t.set("SelectiveSatOverall", 1.0f);
             t.set("Opacity", 0.0f);
         }},
        {"masked out", 1,
         [](Faithful& t) {
             t.set("SelectiveHueReds", 1.0f);
             // A hard dab of the hiding value over the whole picture.
             ASSERT_TRUE(t.stack->procOutput({TIm::FULLIMAGE}));
             auto* mask = qobject_cast<TParamDrawMask*>(t.stack->tfxPtr(0)->paramPtr(QStringLiteral("Mask")));
             ASSERT_NE(mask, nullptr);
             mask->drawStart();
             mask->drawADot(QPoint(32, 32), 255, 120);
             mask->drawEnd();
         }},
        {"group off", 1,
         [](Faithful& t) {
             t.set("SelectiveHueReds", 1.0f);
             qobject_cast<TParamGroup*>(t.stack->tfxPtr(0)->paramPtr(QStringLiteral("Selective")))->setEnable(false);
         }},
    };
    for (const Fixture& f : faithful::all()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(f.name + " / " + c.name);
            const Planes input(f);
            Planes planes(f);
            build(planes, c.effects);
            c.edit(*this);
            ASSERT_EQ(bridge->doProcImage(true), 0);
            EXPECT_EQ(worstChange(planes, input), 0);
        }
    }
    // After an edited render the kept difference brings the input back.
    const Fixture f = faithful::rectangles();
    const Planes input(f);
    Planes planes(f);
    build(planes);
    set("SelectiveHueReds", 1.0f);
    ASSERT_EQ(bridge->doProcImage(false), 0);
    EXPECT_GT(worstChange(planes, input), 1000);
    set("SelectiveHueReds", 0.0f);
    ASSERT_EQ(bridge->doProcImage(true), 0);
    EXPECT_EQ(worstChange(planes, input), 0);
}

// Reds' saturation and hue moved by half: saturated cyan, green, blue,
// white, grey and sky keep their samples within a level of 8 bits (128 of
// the host's 15 bits); red moved. The effect's recombination with the
// input's fine structure smooths the luminance change on a bilateral grid
// (34-pixel cells, recursive blur), which carries a little of it to
// colours of similar luminance about a hundred pixels away, so they stand
// farther apart from red; cyan's red channel, at the foot of the picture
// space's curve, turns the few levels of luma that still arrive into two
// levels of 8 bits.
TEST_F(Faithful, AdjustingRedsLeavesOtherColoursAlone)
{
    const uint16_t colours[6][3] = {{0, 65535, 65535}, {0, 65535, 0},         {0, 0, 65535},
                                    {65535, 65535, 65535}, {30000, 30000, 30000}, {7987, 20000, 45000}};
    Fixture f = faithful::blank("far patches", 20000, 20000, 20000);
    f.width = 256;
    f.rgb.assign(static_cast<size_t>(f.width) * f.height * 3, 20000);
    f.fill(0, 0, 16, 64, 65535, 0, 0);
    for (int k = 0; k < 6; ++k)
        f.fill(200 + 9 * (k % 3) + (k / 3), 10 + 24 * (k / 3), 8, 8, colours[k][0], colours[k][1], colours[k][2]);
    const Planes input(f);
    Planes planes(f);
    build(planes);
    set("SelectiveSatReds", 0.5f);
    set("SelectiveHueReds", 0.5f);
    ASSERT_EQ(bridge->doProcImage(true), 0);
    for (int k = 0; k < 6; ++k) {
        const int x = 200 + 9 * (k % 3) + (k / 3) + 4, y = 10 + 24 * (k / 3) + 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(int(planes.at(c, x, y)) - int(input.at(c, x, y))), k == 0 && c == 0 ? 256 : 128)
                << "colour " << k << " channel " << c;
    }
    EXPECT_GT(std::abs(int(planes.at(1, 8, 32)) - int(input.at(1, 8, 32))), 2000);
}

// One level more in every channel moves a photograph's output by about
// that level, not by a flip of isolated pixels: at most 4 levels of 8 bits.
TEST_F(Faithful, OneLevelMoreInGivesAboutOneLevelMoreOut)
{
    Fixture f = faithful::photoCrop();
    if (f.rgb.empty())
        f = faithful::rectangles();
    const Planes input(f);
    Planes a(f), b(f);
    for (auto& plane : b.p)
        for (uint16_t& v : plane)
            v = static_cast<uint16_t>(std::min(32767, v + 1));
    build(a);
    set("SelectiveHueReds", 0.3f);
    ASSERT_EQ(bridge->doProcImage(true), 0);
    build(b);
    set("SelectiveHueReds", 0.3f);
    ASSERT_EQ(bridge->doProcImage(true), 0);
    int worst = 0;
    for (int c = 0; c < 3; ++c)
        for (size_t i = 0; i < a.p[c].size(); ++i)
            worst = std::max(worst, std::abs(int(b.p[c][i]) - int(a.p[c][i]) - 1));
    EXPECT_LE(worst, 4 * 128);
}

// Grey documents (the gray image modes): plane 0 alone carries the
// picture; defaults give it back, colour sliders leave it alone, a
// luminance slider still works.
TEST_F(Faithful, GreyDocumentsStayGrey)
{
    for (int mode : {kImageModeGray8, kImageModeGray16}) {
        SCOPED_TRACE(mode);
        Fixture f = faithful::rectangles();
        for (size_t i = 0; i < f.rgb.size(); i += 3) {
            const uint16_t luma = static_cast<uint16_t>((f.rgb[i] * 3 + f.rgb[i + 1] * 6 + f.rgb[i + 2]) / 10);
            f.rgb[i] = f.rgb[i + 1] = f.rgb[i + 2] = mode == kImageModeGray8 ? static_cast<uint16_t>(luma / 257 * 257) : luma;
        }
        f.eightBit = mode == kImageModeGray8;
        const Planes input(f);
        for (int pass = 0; pass < 3; ++pass) {
            Planes planes(f);
            // The host fills the planes a grey document leaves unused with 0xFF.
            std::fill(planes.p[1].begin(), planes.p[1].end(), 0xFFFF);
            std::fill(planes.p[2].begin(), planes.p[2].end(), 0xFFFF);
            build(planes, 1, mode);
            if (pass == 1) {
                set("SelectiveSatOverall", 1.0f);
                set("SelectiveHueOverall", 0.7f);
                set("SelectiveSatReds", -1.0f);
            }
            if (pass == 2)
                set("SelectiveLumOverall", 0.8f);
            ASSERT_EQ(bridge->doProcImage(true), 0);
            int worst = 0;
            for (size_t i = 0; i < planes.p[0].size(); ++i)
                worst = std::max(worst, std::abs(int(planes.p[0][i]) - int(input.p[0][i])));
            if (pass < 2) {
                EXPECT_EQ(worst, 0) << "pass " << pass;
            } else {
                EXPECT_GT(worst, 500);
                // Another render starts from the input again, not from the last result.
                const std::vector<uint16_t> first = planes.p[0];
                ASSERT_EQ(bridge->doProcImage(true), 0);
                EXPECT_EQ(planes.p[0], first);
            }
        }
    }
}

// At 100 % the processed view shows what OK writes (what the picture's
// profile makes of the written samples) and the original view shows the
// picture itself, before a render and after one wrote into the planes.
TEST_F(Faithful, FullSizePreviewShowsWhatOkWrites)
{
    Fixture f = faithful::photoCrop();
    if (f.rgb.empty())
        f = faithful::rectangles();
    Planes input(f), planes(f);
    build(planes);
    QImage after, before;
    QObject::connect(bridge.get(), QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView),
                     [&](QRect&, int dec, const QImage& im, const QString& mode) {
                         EXPECT_EQ(dec, 1);
                         (mode == QLatin1String("beforeImage") ? before : after) = im.copy();
                     });
    QRect whole(0, 0, f.width, f.height);
    bridge->setInRectDec(whole, 1);
    set("SelectiveHueReds", 0.6f);
    set("SelectiveSatOverall", 0.4f);
    auto views = [&] {
        after = before = QImage();
        bridge->onParamChanged({});
        for (int i = 0; i < 200 && after.isNull(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        bridge->onViewChanged(QStringLiteral("beforeImage"));
    };
    auto shown = [&](Planes& p) {
        TCMS cms;
        QImage im;
        unsigned short* planes[3] = {p.p[0].data(), p.p[1].data(), p.p[2].data()};
        EXPECT_TRUE(cms.convertPicture(planes, 0, f.width, f.height, im));
        return im;
    };
    auto worst = [&](const QImage& a, const QImage& b) {
        int w = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                w = std::max({w, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
            }
        return w;
    };
    // While the slider moves: the quick form, the picture itself wherever
    // nothing changed.
    after = QImage();
    bridge->onParamChanging(0, {});
    ASSERT_FALSE(after.isNull());
    const QImage moving = after;
    views();
    ASSERT_FALSE(after.isNull());
    ASSERT_FALSE(before.isNull());
    const QImage firstAfter = after;
    ASSERT_EQ(bridge->doProcImage(false), 0);
    const QImage written = shown(planes), original = shown(input);
    EXPECT_GT(worst(written, original), 20);
    EXPECT_LE(worst(firstAfter, written), 1);
    EXPECT_EQ(worst(before, original), 0);
    // The quick form subtracts two display renders each clipped to the
    // display's range, so where OK's result meets a channel's end (an edit
    // pushing a saturated colour past the gamut) it may fall short of it.
    int movingWorst = 0, movingWorstAtEnds = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const QRgb m = moving.pixel(x, y), w = written.pixel(x, y), o = original.pixel(x, y);
            if (w == o) {
                EXPECT_EQ(m, o) << x << "," << y;
            }
            const int off = std::max({std::abs(qRed(m) - qRed(w)), std::abs(qGreen(m) - qGreen(w)),
                                      std::abs(qBlue(m) - qBlue(w))});
            const bool atEnd = std::min({qRed(w), qGreen(w), qBlue(w)}) == 0 ||
                std::max({qRed(w), qGreen(w), qBlue(w)}) == 255;
            (atEnd ? movingWorstAtEnds : movingWorst) = std::max(atEnd ? movingWorstAtEnds : movingWorst, off);
        }
    EXPECT_LE(movingWorst, 8);
    EXPECT_LE(movingWorstAtEnds, 16);
    // The planes now hold the result; the views still start from the input.
    after = before = QImage();
    bridge->updateViewNoCompute(kViewProcessed);
    bridge->onViewChanged(QStringLiteral("beforeImage"));
    ASSERT_FALSE(after.isNull());
    EXPECT_LE(worst(after, written), 1);
    EXPECT_EQ(worst(before, original), 0);
}
