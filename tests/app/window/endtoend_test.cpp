// The window as a user drives it: a slider dragged with the mouse changes
// the red patches on the canvas, undo brings the first picture back, redo
// and RESET, the split view, and a brush stroke on the MASK page that keeps
// the change to the stroke. Screenshots go to screenshots/.
#include "windowsupport.h"

#include "app/view/ImageView.h"
#include "app/view/KvEffectMaskWidget.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvImage.h"
#include "app/view/KvSlider.h"
#include "app/view/KvTfxHeader.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The canvas pixel showing picture point p.
QRgb shown(KvImage* canvas, QPoint p)
{
    const QImage grab = canvas->grab().toImage();
    const QPoint d = canvas->transformFromImageToDeviceCoordinates(p);
    return grab.pixel(d);
}

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Makes the slider reachable: its effect panel open, its page shown and
// scrolled into view.
void reveal(MyMainWindow* w, int tfx, KvSlider* s)
{
    w->effectHeader(tfx)->setExpand(true);
    for (QWidget* p = s; p && p != w; p = p->parentWidget())
        if (p->isHidden())
            p->show();
    pump(50);
}

// Drags the groove's handle to the right by dx pixels in steps, the left
// button held, as a user's mouse does.
struct SliderOption : QSlider {
    static QStyleOptionSlider of(QSlider* s)
    {
        QStyleOptionSlider opt;
        (s->*(&SliderOption::initStyleOption))(&opt);
        return opt;
    }
};

void drag(QSlider* groove, int dx, int steps)
{
    const QStyleOptionSlider opt = SliderOption::of(groove);
    const QRect handle =
        groove->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, groove);
    const QPoint start = handle.center();
    QTest::mousePress(groove, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = start + QPoint(dx * i / steps, 0);
        QMouseEvent move(QEvent::MouseMove, at, groove->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(groove, &move);
        pump(20);
    }
    QTest::mouseRelease(groove, Qt::LeftButton, Qt::NoModifier, start + QPoint(dx, 0));
}

// A brush stroke on the canvas from picture point a to b.
void brush(KvImage* canvas, QPoint a, QPoint b)
{
    const QPoint da = canvas->transformFromImageToDeviceCoordinates(a);
    const QPoint db = canvas->transformFromImageToDeviceCoordinates(b);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, da);
    for (int i = 1; i <= 10; ++i) {
        const QPoint at = da + (db - da) * i / 10;
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        pump(15);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, db);
}

// Picture points: a red patch near the top-left corner, another red patch
// far to the right, a grey one.
const QPoint kRed(8, 8);
const QPoint kFarRed(8 + 16 * 12, 8);
const QPoint kGrey(8, 24);

} // namespace

TEST(WindowEndToEnd, DragUndoRedoResetSplitAndMask)
{
    Rig rig(320, 240);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    KvImage* canvas = w->imageView(0)->m_image;
    idle(w);
    const QImage first = canvas->grab().toImage();
    const QRgb redBefore = shown(canvas, kRed);
    const QRgb greyBefore = shown(canvas, kGrey);
    saveShot(w, "e2e-start");

    KvEffectUiWidget* panel = w->effectPanel(1);
    KvSlider* reds = sliderFor(panel, "SelectiveHueReds");
    ASSERT_NE(reds, nullptr);
    reveal(w, 1, reds);
    ASSERT_TRUE(reds->groove()->isVisible());
    drag(reds->groove(), reds->groove()->width() / 3, 15);
    // The runs during the drag may already have shown the final value.
    idle(w);
    TParamFloat* param = floatParam(w->tfxStack()->tfxPtr(1), "SelectiveHueReds");
    ASSERT_GT(param->value(), 0.2f);
    EXPECT_DOUBLE_EQ(w->m_params.fp[1][0], double(param->value()));
    const QRgb redAfter = shown(canvas, kRed);
    EXPECT_GT(distance(redAfter, redBefore), 20);
    EXPECT_LE(distance(shown(canvas, kGrey), greyBefore), 6);
    EXPECT_TRUE(p.undo()->isEnabled());
    saveShot(w, "e2e-after-drag");

    p.undo()->click();
    settle(w);
    EXPECT_FLOAT_EQ(param->value(), 0.0f);
    EXPECT_EQ(canvas->grab().toImage(), first);

    p.redo()->click();
    settle(w);
    EXPECT_EQ(shown(canvas, kRed), redAfter);

    // Split: the left view shows the original, the right the processed.
    p.split()->click();
    idle(w);
    KvImage* left = w->imageView(1)->m_image;
    EXPECT_LE(distance(shown(left, kRed), redBefore), 3);
    EXPECT_LE(distance(shown(canvas, kRed), redAfter), 3);
    saveShot(w, "e2e-split");
    p.unsplit()->click();
    idle(w);

    // The mask hides the effect everywhere (inverted), then a stroke in
    // KEEP mode over the first red patch brings the change back there only.
    panel->clickEffectMaskGroup();
    ASSERT_EQ(p.maskToolTfx(), 1);
    w->maskPanel(1)->invertButton()->click();
    w->maskPanel(1)->keepButton()->click();
    ASSERT_EQ(canvas->m_mouseMode, KvImage::MM_PAINT);
    brush(canvas, kRed - QPoint(4, 0), kRed + QPoint(4, 0));
    idle(w);
    EXPECT_LE(distance(shown(canvas, kRed), redAfter), 6);
    EXPECT_LE(distance(shown(canvas, kFarRed), redBefore), 6);
    saveShot(w, "e2e-mask-stroke");

    // RESET brings every slider back; the mask stays, so compare the patch
    // under the stroke with the start.
    p.reset()->click();
    settle(w);
    EXPECT_FLOAT_EQ(param->value(), 0.0f);
    EXPECT_LE(distance(shown(canvas, kRed), redBefore), 3);
}
