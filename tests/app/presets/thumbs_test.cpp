// Batch thumbnails: the worker chains give the one-at-a-time render's
// pictures byte for byte, over the real plug-ins, at one and eight threads.
#include "../window/windowsupport.h"

#include "app/presets/PresetThumbRenderer.h"
#include "app/shell/KvImageData.h"
#include "engine/TIm.h"
#include "engine/TParamDrawMask.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// The real local-contrast and HSL plug-ins for the fixture's windows; the
// other tests of this program keep the stand-in.
class Thumbs : public ::testing::Test {
protected:
    void SetUp() override { usePlugins(Effects::RealBoth); }
    void TearDown() override { usePlugins(Effects::Both); }
};

// Records over the window's slot ranges: uniform values, some groups off.
QMap<int, piParam> variedRecords(MyMainWindow* w, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QMap<int, piParam> out;
    for (int k = 0; k < count; ++k) {
        piParam p = defaultParams();
        for (int i = 0; i < w->tfxStack()->numTfxs(); ++i) {
            const QMap<QString, int> slotMap = w->slotMapOf(i);
            for (auto it = slotMap.cbegin(); it != slotMap.cend(); ++it) {
                TParamFloat* f = floatParam(w->tfxStack()->tfxPtr(i), it.key().toLatin1().constData());
                if (f && it.value() < 30)
                    p.fp[i][it.value()] = f->vmin() + (f->vmax() - f->vmin()) * unit(rng);
            }
            for (int g = 0; g < 3; ++g)
                p.ip[i][g] = unit(rng) < 0.2 ? 0 : 1;
        }
        out.insert(3 * k + 1, p);  // keys with gaps
    }
    return out;
}

QMap<int, QImage> oneAtATime(MyMainWindow* w, const QMap<int, piParam>& records)
{
    QMap<int, QImage> out;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        out.insert(it.key(), w->imageData()->procPresetThumbView(it.value()));
    return out;
}

void expectSameBytes(const QMap<int, QImage>& want, const QMap<int, QImage>& got, const char* what)
{
    ASSERT_EQ(got.keys(), want.keys()) << what;
    for (int key : want.keys()) {
        const QImage& a = want[key];
        const QImage& b = got[key];
        ASSERT_FALSE(a.isNull()) << what << " " << key;
        ASSERT_EQ(a.size(), b.size()) << what << " " << key;
        ASSERT_EQ(a.format(), b.format()) << what << " " << key;
        for (int y = 0; y < a.height(); ++y)
            ASSERT_EQ(0, std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.bytesPerLine())))
                << what << " preset " << key << " row " << y;
    }
}

TParamDrawMask* maskOf(MyMainWindow* w, int i)
{
    return qobject_cast<TParamDrawMask*>(w->tfxStack()->tfxPtr(i)->paramPtr(QStringLiteral("Mask")));
}

} // namespace

TEST_F(Thumbs, BatchMatchesOneAtATimeByteForByteAtOneAndEightThreads)
{
    if (!realQuorinBuilt())
        GTEST_SKIP() << "local-contrast plug-in not built";
    Rig rig(600, 400);
    MyMainWindow* w = rig.win.get();
    ASSERT_EQ(w->tfxStack()->numTfxs(), 2);
    EXPECT_EQ(w->imageData()->presetThumbRoi().w, 600);

    // The live state the workers must carry: a value off its default, an
    // opacity, a committed mask stroke on the second effect.
    TParamFloat* hue = floatParam(w->tfxStack()->tfxPtr(1), "SelectiveHueReds");
    ASSERT_NE(hue, nullptr);
    hue->setValue(0.3f);
    floatParam(w->tfxStack()->tfxPtr(1), "Opacity")->setValue(0.6f);
    TParamDrawMask* mask = maskOf(w, 1);
    mask->drawStart();
    mask->drawADot(QPoint(300, 200), 255, 250);
    mask->drawEnd();
    w->tfxStack()->procOutput({TIm::PRESETTHUMB});
    ASSERT_FALSE(mask->hasQueuedCommands());

    QMap<int, piParam> records = variedRecords(w, 4, 7);
    // Within a thousandth of the range of the live value: left as it is.
    piParam near = defaultParams();
    near.fp[1][w->slotMapOf(1).value("SelectiveHueReds")] = 0.3005;
    records.insert(100, near);
    const piParam before = w->getParamsFromTfxStack();

    const QMap<int, QImage> single = oneAtATime(w, records);
    PresetThumbRenderer one(w);
    const QMap<int, QImage> batch1 = one.render(records, 1);
    EXPECT_EQ(one.workerCount(), 1);
    PresetThumbRenderer eight(w);
    const QMap<int, QImage> batch8 = eight.render(records, 8);
    EXPECT_EQ(eight.workerCount(), 5) << "never more workers than records";
    expectSameBytes(single, batch1, "1 thread");
    expectSameBytes(single, batch8, "8 threads");
    // Kept workers render again the same pictures.
    expectSameBytes(single, eight.render(records, 8), "8 threads, second call");

    // The records do reach the pictures.
    EXPECT_NE(single[1], single[4]);
    EXPECT_NE(single[1], single[10]);

    const piParam after = w->getParamsFromTfxStack();
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(piParam))) << "the window's effects keep their values";
    EXPECT_FALSE(single[1].isNull());
    single[1].save(QDir(screenshotDir()).filePath("thumbs-batch-1.png"));
    single[100].save(QDir(screenshotDir()).filePath("thumbs-batch-near-live.png"));
}

// A picture larger than the thumbnails: the reduced thumbnails, composed
// from the picture's block means, are the same from both paths too.
TEST_F(Thumbs, ReducedThumbnailsMatchOneAtATimeByteForByte)
{
    Rig rig(1300, 900);
    MyMainWindow* w = rig.win.get();
    ASSERT_EQ(w->imageData()->presetThumbRoi().dec, 2);
    floatParam(w->tfxStack()->tfxPtr(w->tfxStack()->numTfxs() - 1), "SelectiveHueReds")->setValue(0.3f);
    const QMap<int, piParam> records = variedRecords(w, 3, 5);
    const QMap<int, QImage> single = oneAtATime(w, records);
    PresetThumbRenderer batch(w);
    expectSameBytes(single, batch.render(records, 3), "3 threads");
    EXPECT_NE(single[1], single[4]);
}

// A mask stroke not yet run by the window's chain: the thumbnails show it
// as the one-at-a-time path does.
TEST_F(Thumbs, QueuedMaskCommandsShowAsInTheOneAtATimePath)
{
    Rig rig(320, 240);
    MyMainWindow* w = rig.win.get();
    const QMap<int, piParam> records = variedRecords(w, 3, 11);
    TParamDrawMask* mask = maskOf(w, w->tfxStack()->numTfxs() - 1);
    mask->invert();
    ASSERT_TRUE(mask->hasQueuedCommands());
    PresetThumbRenderer renderer(w);
    const QMap<int, QImage> batch = renderer.render(records, 2);
    expectSameBytes(oneAtATime(w, records), batch, "queued mask");
}

TEST_F(Thumbs, NothingToRenderGivesAnEmptyMap)
{
    Rig rig(64, 48, false);
    PresetThumbRenderer renderer(rig.win.get());
    EXPECT_TRUE(renderer.render({}).isEmpty());
    EXPECT_EQ(renderer.workerCount(), 0);
}
