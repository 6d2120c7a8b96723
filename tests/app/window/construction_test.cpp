// The window as construction leaves it: its effects, its first history
// entry, the state of its controls, the boxes for missing effect types,
// closing, and odd picture sizes.
#include "windowsupport.h"

#include "app/shell/KvAppIdentity.h"

#include "app/shell/KvImageData.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/ParamHistory.h"
#include "app/view/ImageView.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvEfxStackUi.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Names come in stack order, so comparing the list checks both which effects exist and their
// order; an empty stack gives an empty list.
QStringList effectKeys(MyMainWindow* w)
{
    QStringList keys;
    for (int i = 0; i < w->tfxStack()->numTfxs(); ++i)
        keys << w->tfxStack()->tfxPtr(i)->objectName();
    return keys;
}

bool sameRecord(const piParam& a, const piParam& b)
{
    // A byte comparison is stricter than comparing values: a NaN slot equals its own copy, while
    // 0.0 and -0.0 differ, and any padding in the record counts too.
    return std::memcmp(&a, &b, sizeof(piParam)) == 0;
}

} // namespace

TEST(WindowConstruction, TitleEffectsHistoryAndStartState)
{
    Rig rig(96, 64, false);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe probe(w);
    EXPECT_EQ(w->windowTitle(), QString("Velmor Orvella V1.0.0"));
    EXPECT_EQ(effectKeys(w), (QStringList{"Quorin", "Adjust"}));
    // The code stays at -1 until the window is finished with; cancelClicked, for one, turns it
    // into 1.
    EXPECT_EQ(w->errorCode, -1);
    EXPECT_EQ(w->numViews(), 1);
    EXPECT_EQ(w->viewMode(0), 11);
    EXPECT_EQ(w->viewMode(1), 11);
    // Construction must leave the record it was given byte for byte as it was.
    EXPECT_TRUE(sameRecord(w->m_params, rig.params));
    ASSERT_NE(w->imageData()->history(), nullptr);
    EXPECT_EQ(w->imageData()->history()->status(), 0);

    // Controls as the user first sees them.
    for (QPushButton* b : {probe.undo(), probe.redo(), probe.zoomIn(), probe.zoomOut(), probe.zoomFit(),
                           probe.zoom100()})
        EXPECT_FALSE(b->isEnabled()) << b->toolTip().toStdString();
    // isHidden reads a widget's own hide state, so these checks hold even if the window itself is
    // not on screen, where isVisible would be false for all its children.
    EXPECT_TRUE(probe.processed()->isHidden());
    EXPECT_FALSE(probe.original()->isHidden());
    EXPECT_TRUE(probe.progressBar()->isHidden());
    EXPECT_TRUE(probe.progressLabel()->isHidden());
    EXPECT_TRUE(probe.navTab(0)->isChecked());
    EXPECT_EQ(probe.navStack()->currentIndex(), 0);
    EXPECT_EQ(w->imageView(0)->m_image->m_mouseMode, KvImage::MM_PAN);
    EXPECT_EQ(w->efxStackUi()->m_panels.size(), 2);
    EXPECT_EQ(probe.currTfx(), 0);
    // The first effect is current from the start, but -1 says that no effect holds the mask tool
    // yet.
    EXPECT_EQ(probe.maskToolTfx(), -1);
    EXPECT_EQ(probe.updateManager(), KvAppIdentity::updateCheckOffered());
    EXPECT_TRUE(w->isBuiltInCollection("Wedding"));
}

TEST(WindowConstruction, RecordSlotReachesTheEffectAndIsTheOnlyHistoryEntry)
{
    // The plug-in choice has to come before the Rig, because the window creates its effects while
    // it is constructed.
    usePlugins(Effects::HslOnly);
    piParam p = defaultParams();
    // Rows of fp follow the effects really created. With Quorin absent, Adjust is the first effect
    // and reads row 0; with both present it reads row 1.
    p.fp[0][0] = 0.5;
    {
        Rig rig(64, 48, false, &p);
        MyMainWindow* w = rig.win.get();
        ASSERT_EQ(effectKeys(w), QStringList{"Adjust"});
        TParamFloat* reds = floatParam(w->tfxStack()->tfxPtr(0), "SelectiveHueReds");
        ASSERT_NE(reds, nullptr);
        EXPECT_FLOAT_EQ(reds->value(), 0.5f);
        EXPECT_EQ(w->imageData()->history()->status(), 0);
        EXPECT_TRUE(sameRecord(w->m_params, p));
        // Undo has nothing to go back to.
        w->undoToolButtonClicked();
        EXPECT_FLOAT_EQ(reds->value(), 0.5f);
    }
    // The inner scope has already destroyed the window. Both plug-ins are selected again because
    // later tests, such as the one for odd record values, address Adjust as effect 1 without
    // choosing plug-ins themselves.
    usePlugins(Effects::Both);
}

TEST(WindowConstruction, OddRecordValuesFollowTheMappingRules)
{
    // Not-a-number slots are left out, values beyond the range clamp.
    piParam p = defaultParams();
    // The four slots feed Reds, Oranges, Yellows and Greens in that order. NaN leaves Reds at 0,
    // 1e300 becomes 1, -1e300 becomes -1, and -0.25 passes through unchanged. 1e300 is also too
    // large for a float, so the range has to be applied with that in mind.
    p.fp[1][0] = std::nan("");
    p.fp[1][1] = 1e300;
    p.fp[1][2] = -1e300;
    p.fp[1][3] = -0.25;
    Rig rig(48, 32, false, &p);
    TFx* hsl = rig.win->tfxStack()->tfxPtr(1);
    EXPECT_FLOAT_EQ(floatParam(hsl, "SelectiveHueReds")->value(), 0.0f);
    EXPECT_FLOAT_EQ(floatParam(hsl, "SelectiveHueOranges")->value(), 1.0f);
    EXPECT_FLOAT_EQ(floatParam(hsl, "SelectiveHueYellows")->value(), -1.0f);
    EXPECT_FLOAT_EQ(floatParam(hsl, "SelectiveHueGreens")->value(), -0.25f);
    EXPECT_EQ(rig.win->imageData()->history()->status(), 0);
}

TEST(WindowConstruction, MissingEffectTypesEachShowOneBox)
{
    struct Case {
        Effects plugins;
        QStringList boxes;
        QStringList effects;
    };
    // The boxes name the effect type and the stack lists the object name, so TFxHslAdj in a box
    // corresponds to Adjust in the stack. With both types missing, two boxes are expected,
    // Quorin's first.
    const Case cases[] = {
        {Effects::HslOnly, {"Failed to create TFxQuorin"}, {"Adjust"}},
        {Effects::QuorinOnly, {"Failed to create TFxHslAdj"}, {"Quorin"}},
        {Effects::None, {"Failed to create TFxQuorin", "Failed to create TFxHslAdj"}, {}},
        {Effects::Both, {}, {"Quorin", "Adjust"}},
    };
    // The boxes appear only when a user is said to be present; the next test runs without one and
    // expects none. The flag is cleared after the loop for that reason.
    KvRunMode::setUserPresent(true);
    for (const Case& c : cases) {
        usePlugins(c.plugins);
        // The answerer must exist before the Rig, since the boxes open during construction. Being
        // declared first, it also outlives the window.
        BoxAnswerer answers;
        Rig rig(48, 32, false);
        EXPECT_EQ(answers.texts, c.boxes);
        for (const QString& t : answers.titles)
            EXPECT_EQ(t, QString("Error"));
        EXPECT_EQ(effectKeys(rig.win.get()), c.effects);
    }
    KvRunMode::setUserPresent(false);
    usePlugins(Effects::Both);
}

TEST(WindowConstruction, WithoutAUserMissingEffectsWaitOnNothing)
{
    usePlugins(Effects::HslOnly);
    {
        BoxAnswerer answers;
        Rig rig(48, 32, false);
        EXPECT_TRUE(answers.texts.isEmpty());
        // Adjust took row 0 and slot 0.
        EXPECT_EQ(rig.win->slotMapOf(0).value("SelectiveHueReds", -1), 0);
    }
    usePlugins(Effects::Both);
}

TEST(WindowConstruction, EmptyStackTabsAndKeysDoNothing)
{
    usePlugins(Effects::None);
    {
        Rig rig(48, 32);
        MyMainWindow* w = rig.win.get();
        MyMainWindowProbe probe(w);
        ASSERT_EQ(w->tfxStack()->numTfxs(), 0);
        // Tab 2 is the MASK page. It must open even with no effect to mask, while the mask tool
        // stays at -1.
        probe.navTab(2)->click();
        EXPECT_EQ(probe.navStack()->currentIndex(), 2);
        for (int key : {int(Qt::Key_X), int(Qt::Key_Slash)}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(w, &press);
        }
        w->doResetAll();
        // Null panel and slider pointers must be tolerated here, as there is no panel to pass.
        w->onSliderChanged(nullptr, nullptr);
        EXPECT_EQ(probe.maskToolTfx(), -1);
    }
    usePlugins(Effects::Both);
}

TEST(WindowConstruction, CloseRequestsAreIgnoredUntilARunEnds)
{
    Rig rig(48, 32);
    MyMainWindow* w = rig.win.get();
    // QWidget::close returns false when the close event is ignored, so the window must still be
    // visible afterwards.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    // A new event starts out accepted, so finding it not accepted proves that the window's handler
    // ignored it.
    QCloseEvent e;
    QApplication::sendEvent(w, &e);
    EXPECT_FALSE(e.isAccepted());
    w->cancelClicked();
    EXPECT_EQ(w->errorCode, 1);
    EXPECT_FALSE(w->isVisible());
}

TEST(WindowConstruction, TinyPicturesOpenWithDecimationOne)
{
    // The long thin sizes matter as much as 1x1: one side alone would allow a reduction, yet the
    // other has no pixels to spare.
    const QSize sizes[] = {{1, 1}, {1, 300}, {300, 1}, {2, 2}};
    for (const QSize& s : sizes) {
        Rig rig(s.width(), s.height());
        MyMainWindowProbe probe(rig.win.get());
        EXPECT_EQ(probe.maskFeedbackRoi().dec, 1) << s.width() << "x" << s.height();
        EXPECT_EQ(rig.win->imageData()->thumbRoi().dec, 1);
        EXPECT_EQ(rig.win->imageData()->presetThumbRoi().dec, 1);
        EXPECT_GE(rig.win->getBrushSize(1.0f), 0);
    }
}

TEST(WindowConstruction, DestroyedWithWorkPending)
{
    // Timers and requests still pending when the window goes: nothing may
    // reach the panels or the effects afterwards.
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    KvEffectUiWidget* panel = w->effectPanel(1);
    w->onSliderMoved(panel, sliderFor(panel, "SelectiveHueReds"));
    w->onOpacitySliderMoved(w->tfxStack()->tfxPtr(1));
    w->startWaitAnim(QString());
    // The slider, opacity and wait animation calls come first so that their work is still queued
    // here. Panel and effect pointers taken earlier are dangling from this point and must not be
    // used.
    rig.win.reset();
    // Running the event loop gives leftover timers and queued calls the chance to fire; a stale
    // one would show up as a crash, not as a failed expectation.
    pump(150);
    SUCCEED();
}
