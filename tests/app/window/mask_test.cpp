// Mask tools: switching them on and off, the active tool's canvas mode,
// the brush put on the canvas, strokes and their requests.
#include "windowsupport.h"

#include "app/shell/KvImageData.h"
#include "app/view/ImageView.h"
#include "app/view/KVVisualFeedbackFrame.h"
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvImage.h"
#include "engine/TParamDrawMask.h"
#include "engine/TfxStack.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

KvImage* canvasOf(MyMainWindow* w)
{
    return w->imageView(0)->m_image;
}

TParamDrawMask* maskOf(MyMainWindow* w, int i)
{
    return qobject_cast<TParamDrawMask*>(w->tfxStack()->tfxPtr(i)->paramPtr(QString("Mask")));
}

// A stroke of dabs every 10 ms for ms milliseconds around p.
void stroke(MyMainWindow* w, QPoint p, int ms)
{
    QElapsedTimer t;
    t.start();
    w->onBrushPaintEvent(p, 6, 0, false);
    while (t.elapsed() < ms) {
        pump(10);
        QPoint q = p + QPoint(int(t.elapsed() / 20) % 20, 0);
        w->onBrushPaintEvent(q, 6, 1, false);
    }
    w->onBrushPaintEvent(p, 6, 2, false);
}

} // namespace

// Runs in its own CTest entry (app/window_big): opening a 6000 x 4000
// picture takes seconds.
TEST(WindowMask, BrushOnABigPicture)
{
    if (qEnvironmentVariableIsEmpty("ORVELLA_BIG_PICTURE"))
        GTEST_SKIP() << "set ORVELLA_BIG_PICTURE to run";
#if defined(__SANITIZE_ADDRESS__)
    // Half a minute under the sanitizers for what the small pictures
    // already run through them.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    // Not shown: no preview is computed, only the picture is converted.
    Rig rig(6000, 4000, false);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    EXPECT_EQ(w->getBrushSize(0.25f), 666);
    EXPECT_EQ(p.maskFeedbackRoi().dec, 16);
    // The MASK page starts with a white picture of the whole image at that
    // decimation.
    KVVisualFeedbackFrame* feedback = qobject_cast<KVVisualFeedbackFrame*>(p.maskFeedback());
    ASSERT_NE(feedback, nullptr);
    ASSERT_NE(feedback->m_image_p, nullptr);
    EXPECT_EQ(feedback->m_image_p->size(), QSize(375, 250));
    EXPECT_EQ(QColor(feedback->m_image_p->pixel(100, 100)), QColor(255, 255, 255));

    w->effectPanel(1)->clickEffectMaskGroup();
    ASSERT_EQ(p.maskToolTfx(), 1);
    EXPECT_EQ(canvasOf(w)->m_mouseMode, KvImage::MM_PAINT);
    EXPECT_EQ(canvasOf(w)->m_brushStep, maskOf(w, 1)->brushStep(666, 199));
    EXPECT_EQ(canvasOf(w)->m_brushStep, 173);
}

TEST(WindowMask, ToolsSwitchOnAndOff)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    w->effectPanel(0)->clickEffectMaskGroup();
    EXPECT_EQ(p.maskToolTfx(), 0);
    EXPECT_EQ(p.currTfx(), 0);
    EXPECT_EQ(w->tfxStack()->currentTfx(), 0);
    EXPECT_EQ(p.navStack()->currentIndex(), 2);
    EXPECT_TRUE(p.navTab(2)->isChecked());

    // Opening the second effect's mask group closes the first's.
    w->effectPanel(1)->clickEffectMaskGroup();
    EXPECT_EQ(p.maskToolTfx(), 1);
    EXPECT_EQ(p.navStack()->currentIndex(), 2);
    saveShot(w, "mask-tool");

    // Closing it goes back to the navigator and panning.
    w->effectPanel(1)->clickEffectMaskGroup();
    EXPECT_EQ(p.maskToolTfx(), -1);
    EXPECT_EQ(p.prevMaskToolTfx(), 1);
    EXPECT_EQ(p.navStack()->currentIndex(), 0);
    EXPECT_EQ(canvasOf(w)->m_mouseMode, KvImage::MM_PAN);

    // The MASK tab opens the previous effect's tool again.
    p.navTab(2)->click();
    EXPECT_EQ(p.maskToolTfx(), 1);
}

TEST(WindowMask, ActiveToolSetsTheCanvasMode)
{
    Rig rig(1600, 1200);
    MyMainWindow* w = rig.win.get();
    TFx* hsl = w->tfxStack()->tfxPtr(1);
    struct Row {
        int tool;
        int mode;
    };
    const Row rows[] = {{0, KvImage::MM_PAINT}, {1, KvImage::MM_GRADIENT_LINE}, {2, KvImage::MM_MOVE_POSITION},
                        {5, KvImage::MM_VIEW}};
    for (const Row& r : rows) {
        w->zoom100();
        w->onMaskToolEnabled(hsl, r.tool);
        EXPECT_EQ(canvasOf(w)->m_mouseMode, r.mode) << r.tool;
        // The gradient tool shows the whole picture.
        const double expected = r.tool == 1 ? canvasOf(w)->getFitZoom() : 1.0;
        EXPECT_NEAR(canvasOf(w)->m_zoom, expected, 0.001) << r.tool;
    }
    w->onPickColorClicked();
    EXPECT_EQ(canvasOf(w)->m_mouseMode, KvImage::MM_PICKCOLOR);
}

TEST(WindowMask, StrokesAreThrottled)
{
    Rig rig(320, 240);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    w->effectPanel(1)->clickEffectMaskGroup();
    ASSERT_EQ(p.maskToolTfx(), 1);
    ASSERT_TRUE(p.viewRect().contains(QPoint(100, 100)));
    struct Row {
        int ms;
        int minChanging, maxChanging;
    };
    const Row rows[] = {{350, 1, 4}, {30, 0, 0}};
    for (const Row& r : rows) {
        QSignalSpy changing(w, &MyMainWindow::maskChanging);
        QSignalSpy changed(w, QOverload<>::of(&MyMainWindow::maskChanged));
        stroke(w, QPoint(100, 100), r.ms);
        EXPECT_GE(changing.count(), r.minChanging) << r.ms;
        EXPECT_LE(changing.count(), r.maxChanging) << r.ms;
        for (const QList<QVariant>& args : changing)
            EXPECT_EQ(args.at(0).toInt(), 1);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(p.maskTimer()->isActive());
        pump(120);
    }
    // A dab outside the visible region starts nothing.
    QPoint outside(5000, 5000);
    w->onBrushPaintEvent(outside, 6, 1, false);
    EXPECT_FALSE(p.maskTimer()->isActive());
}

TEST(WindowMask, StrokesWithoutAToolDoNothing)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    QSignalSpy changed(w, QOverload<>::of(&MyMainWindow::maskChanged));
    QPoint at(10, 10);
    for (int id : {0, 1, 2})
        w->onBrushPaintEvent(at, 4, id, false);
    w->onDrawGradientLine(at, at, 1);
    w->onPositionSelected(at);
    w->onColorPickedAtPos(at);
    EXPECT_EQ(changed.count(), 0);
}

TEST(WindowMask, KeysOfTheMaskTool)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    w->effectPanel(1)->clickEffectMaskGroup();
    KvEffectMaskWidget* mask = w->maskPanel(1);
    ASSERT_NE(mask, nullptr);
    const int mode = mask->maskMode();
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier);
    QApplication::sendEvent(w, &x);
    EXPECT_NE(mask->maskMode(), mode);
    const int brush = mask->brushId();
    QKeyEvent slash(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier);
    QApplication::sendEvent(w, &slash);
    EXPECT_NE(mask->brushId(), brush);
    // Outside brush mode slash does nothing and is not passed on.
    w->imageView(0)->setMouseMode(KvImage::MM_PAN);
    const int brush2 = mask->brushId();
    QKeyEvent slash2(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier);
    QApplication::sendEvent(w, &slash2);
    EXPECT_EQ(mask->brushId(), brush2);
    EXPECT_TRUE(slash2.isAccepted());
}

// The MASK page never shows an unexplained white box: an undrawn mask says
// so in words, a full one too; a drawn mask is its own picture.
TEST(WindowMask, MaskPageExplainsAMaskOfOneValue)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    p.navTab(2)->click();
    pump(30);
    KVVisualFeedbackFrame* feedback = qobject_cast<KVVisualFeedbackFrame*>(p.maskFeedback());
    ASSERT_NE(feedback, nullptr);
    auto caption = [feedback]() {
        for (QLabel* l : feedback->findChildren<QLabel*>())
            if (l != feedback->m_label_p && l->isVisible())
                return l->text();
        return QString();
    };
    saveShot(w, "mask-page-undrawn");
    EXPECT_TRUE(caption().startsWith("No mask drawn")) << qPrintable(caption());
    QImage mask(96, 64, QImage::Format_Grayscale8);
    mask.fill(0);
    feedback->updateView(mask, true);
    EXPECT_TRUE(caption().contains("hides")) << qPrintable(caption());
    for (int y = 0; y < 32; ++y)
        std::fill_n(mask.scanLine(y), 96, 255);
    feedback->updateView(mask, true);
    pump(20);
    EXPECT_TRUE(caption().isEmpty()) << qPrintable(caption());
    saveShot(w, "mask-page-drawn");
}

