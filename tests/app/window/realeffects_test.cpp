// The window over both real effect plug-ins: the local-contrast effect
// "Quorin" at position 0 and the HSL effect "Adjust" at 1.
#include "windowsupport.h"

#include "app/view/ImageView.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvImage.h"
#include "app/view/KvSlider.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

// Runs both real plug-ins through one window: first the slot each parameter takes in its row, then
// a changed slider that must reach the parameter block and the canvas.
TEST(WindowRealEffects, BothEffectsTakeTheirRowsAndRender)
{
    // The skip comes before the plug-in choice is changed, so a skipped run leaves the set for the
    // other tests as it was.
    if (!realQuorinBuilt())
        GTEST_SKIP() << "local-contrast plug-in not built";
    usePlugins(Effects::RealBoth);
    {
        piParam p = defaultParams();
        Rig rig(256, 192, false, &p);
        MyMainWindow* w = rig.win.get();
        ASSERT_EQ(w->tfxStack()->numTfxs(), 2);
        EXPECT_EQ(w->tfxStack()->tfxPtr(0)->objectName(), QString("Quorin"));
        // Row 0 follows the local-contrast effect's own tree: the detail
        // pages first, then the tone group.
        const QMap<QString, int> row0 = w->slotMapOf(0);
        // The default of -1 matters here: QMap would otherwise answer 0 for a missing name, which
        // is also the slot expected of FineAmount.
        EXPECT_EQ(row0.value("FineAmount", -1), 0);
        EXPECT_EQ(row0.value("CoarseThreshold", -1), 11);
        EXPECT_EQ(row0.value("ToneBrightness", -1), 12);
        EXPECT_EQ(w->slotMapOf(1).value("SelectiveHueReds", -1), 0);

        w->show();
        w->doPreProcessing(true);
        // A pending resize could redraw the canvas between the two grabs and make them differ
        // without the slider having done anything.
        MyMainWindowProbe(w).resizeTimer()->stop();
        idle(w);
        KvImage* canvas = w->imageView(0)->m_image;
        const QImage before = canvas->grab().toImage();
        KvEffectUiWidget* panel = w->effectPanel(0);
        KvSlider* s = sliderFor(panel, "ToneBrightness");
        ASSERT_NE(s, nullptr);
        // No mouse moves the slider, so parameter and slider both get the value by hand before the
        // handler is called.
        floatParam(panel->tfx(), "ToneBrightness")->setValue(0.8f);
        s->m_value = 0.8f;
        QSignalSpy previews(w, &MyMainWindow::updateView);
        w->onSliderChanged(panel, s);
        settle(w);
        EXPECT_GE(previews.count(), 1);
        // Effect 0, slot 12: the place the slot map gave ToneBrightness above.
        EXPECT_FLOAT_EQ(float(w->m_params.fp[0][12]), 0.8f);
        EXPECT_NE(canvas->grab().toImage(), before);
        saveShot(w, "real-effects");
    }
    // Comes after the inner block, so the window and its effects are gone before the plug-in set
    // changes back.
    usePlugins(Effects::Both);
}
