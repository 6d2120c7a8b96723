// Parameter handling: what a slider move and release, a group switch, an
// opacity change, RESET, presets and history steps send to the bridge and
// write into the window's record.
#include "windowsupport.h"

#include "app/presets/PresetItem.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/ParamHistory.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvGroupHeader.h"
#include "app/view/KvSlider.h"
#include "app/view/KvTfxHeader.h"
#include "engine/TParamFloat.h"
#include "engine/TfxStack.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Counts three of the window's signals from construction onward. A test builds a new one in each
// scope, so emissions made earlier, or by a block before it, never enter its counts.
struct Spies {
    explicit Spies(MyMainWindow* w)
        : changing(w, &MyMainWindow::paramChanging)
        , changed(w, &MyMainWindow::paramChanged)
        , history(w, &MyMainWindow::requestUndoRedo)
    {
    }
    // The first argument of requestUndoRedo tells what is asked for, and only 1 counts as adding a
    // step. The raw count of history can therefore be higher than this result.
    int historyAdds() const
    {
        int n = 0;
        for (const QList<QVariant>& args : history)
            n += args.at(0).toInt() == 1 ? 1 : 0;
        return n;
    }
    QSignalSpy changing;
    QSignalSpy changed;
    QSignalSpy history;
};

// Moves the HSL effect's reds-hue slider: the panel stores the value in the
// parameter before it reports the move.
void moveReds(MyMainWindow* w, float value)
{
    KvEffectUiWidget* panel = w->effectPanel(1);
    KvSlider* s = sliderFor(panel, "SelectiveHueReds");
    floatParam(panel->tfx(), "SelectiveHueReds")->setValue(value);
    // The field is written directly and the handler called by hand, so one call here stands for
    // exactly one mouse move.
    s->m_value = value;
    w->onSliderMoved(panel, s);
}

// Like moveReds, but ends in onSliderChanged, the handler for a finished edit. It needs no move
// before it: most tests call it alone to get one paramChanged and one history step.
void releaseReds(MyMainWindow* w, float value)
{
    KvEffectUiWidget* panel = w->effectPanel(1);
    KvSlider* s = sliderFor(panel, "SelectiveHueReds");
    floatParam(panel->tfx(), "SelectiveHueReds")->setValue(value);
    s->m_value = value;
    w->onSliderChanged(panel, s);
}

} // namespace

// The visible navigator page decides which side views are recomputed along with a change. While
// the slider moves only the page's own view is asked for; the release adds PREVIEWROI. Page 2 is
// the exception: its MASKROI is asked for during the move but not at the release.
TEST(WindowParams, SideViewsPerNavigatorPage)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    struct Row {
        int page;
        QStringList moving;
        QStringList final;
    };
    const Row rows[] = {
        {0, {"THUMBNAIL"}, {"PREVIEWROI", "THUMBNAIL"}},
        {1, {"LOUPEROI"}, {"PREVIEWROI", "LOUPEROI"}},
        {2, {"MASKROI"}, {"PREVIEWROI"}},
        {3, {"HISTOGRAM"}, {"PREVIEWROI", "HISTOGRAM"}},
    };
    for (const Row& r : rows) {
        p.navStack()->setCurrentIndex(r.page);
        Spies spies(w);
        // The values differ from page to page, so each move and release is a real change: page 1
        // moves to 0.3 and releases at 0.35, page 2 moves to 0.4 and releases at 0.45.
        moveReds(w, 0.2f + 0.1f * r.page);
        // The move is sent from a timer: on a loaded machine it can come late.
        for (int waited = 0; spies.changing.isEmpty() && waited < 60000; waited += 50)
            pump(50);
        // This has to be an ASSERT, since the lines below index the first emission and at(0) on an
        // empty spy is not allowed.
        ASSERT_EQ(spies.changing.count(), 1) << r.page;
        EXPECT_EQ(spies.changing.at(0).at(0).toInt(), 1);
        EXPECT_EQ(spies.changing.at(0).at(1).toStringList(), r.moving) << r.page;
        releaseReds(w, 0.25f + 0.1f * r.page);
        ASSERT_EQ(spies.changed.count(), 1);
        EXPECT_EQ(spies.changed.at(0).at(0).toStringList(), r.final) << r.page;
        EXPECT_EQ(spies.historyAdds(), 1);
    }
}

// Return in a field of the window ends that field's edit and does nothing
// else: no button of the window is its default (Save Preset was).
TEST(WindowParams, ReturnInAValueBoxTakesTheValueAndOpensNothing)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    w->effectHeader(1)->setExpand(true);
    // The value box must be visible to take focus and keys, so the groups are opened first. Only
    // closed headers get the press.
    for (KvGroupHeader* h : w->effectPanel(1)->groupHeaders())
        if (h && !h->isExpanded()) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(h, &press);
        }
    pump(30);
    QStringList opened;
    QTimer watch;
    watch.setInterval(10);
    // A modal dialog runs its own event loop inside the key press, and this timer keeps firing
    // there. It notes the dialog's class and rejects it; without that, a dialog that opened would
    // block the test instead of failing it.
    QObject::connect(&watch, &QTimer::timeout, [&opened]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened << QString::fromLatin1(modal->metaObject()->className());
            if (QDialog* d = qobject_cast<QDialog*>(modal))
                d->done(QDialog::Rejected);
        }
    });
    watch.start();
    // This switch belongs to no window, so it is set back to false once the keys have been sent.
    KvRunMode::setUserPresent(true);

    KvSlider* reds = sliderFor(w->effectPanel(1), "SelectiveHueReds");
    QLineEdit* box = reds->valueBox();
    ASSERT_TRUE(box->isVisible());
    box->setFocus();
    // Selecting everything makes the typed text replace the shown value instead of being inserted
    // into it.
    box->selectAll();
    QTest::keyClicks(box, "0.5");
    QTest::keyClick(box, Qt::Key_Return);
    pump(50);
    EXPECT_FLOAT_EQ(floatParam(w->effectPanel(1)->tfx(), "SelectiveHueReds")->value(), 0.5f);
    // 0.5 is exact both as float and as double, so the record can be compared as a double although
    // the parameter holds a float.
    EXPECT_DOUBLE_EQ(w->m_params.fp[1][0], 0.5);
    // Every other field of the window alike (opacity boxes, the other sliders).
    int fields = 0;
    for (QLineEdit* edit : w->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit->isEnabled()) {
            edit->setFocus();
            // Return and the keypad's Enter are different keys in Qt, so both are tried in each
            // field.
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
            ++fields;
        }
    pump(50);
    KvRunMode::setUserPresent(false);
    // Guards against a loop that found no usable fields, which would leave the list of opened
    // dialogs empty for the wrong reason.
    EXPECT_GT(fields, 3);
    EXPECT_TRUE(opened.isEmpty()) << qPrintable(opened.join(", "));
}

// A release writes row 1, slot 0 of the record, the slot of SelectiveHueReds. The value -0.75 is
// exact in binary, so it survives the way from float to double and can be compared exactly, also
// after undo and redo.
TEST(WindowParams, SliderReleaseWritesItsSlotAndOneHistoryStep)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    Spies spies(w);
    releaseReds(w, -0.75f);
    EXPECT_DOUBLE_EQ(w->m_params.fp[1][0], -0.75);
    EXPECT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(spies.historyAdds(), 1);
    // The status is 1 when there is a step to undo and 2 after the undo, when only a redo is left.
    // RecordOperationsAndTheirHistorySteps sees 0 for a history with a single entry.
    EXPECT_EQ(w->imageData()->history()->status(), 1);
    EXPECT_TRUE(MyMainWindowProbe(w).undo()->isEnabled());
    EXPECT_TRUE(MyMainWindowProbe(w).paramsDirty());
    // Undo restores the start record through the effects.
    w->undoToolButtonClicked();
    EXPECT_DOUBLE_EQ(w->m_params.fp[1][0], 0.0);
    EXPECT_FLOAT_EQ(floatParam(w->tfxStack()->tfxPtr(1), "SelectiveHueReds")->value(), 0.0f);
    EXPECT_EQ(w->imageData()->history()->status(), 2);
    w->redoToolButtonClicked();
    EXPECT_DOUBLE_EQ(w->m_params.fp[1][0], -0.75);
}

// A move only starts a timer, and the request goes out when that fires; a release sends its own
// request at once and cancels the waiting one. Each block has its own Spies, so the three cases
// are counted apart.
TEST(WindowParams, MovesAndTimer)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    {
        // Interactive sliders off: moving computes nothing, releasing once.
        p.setInteractive(false);
        Spies spies(w);
        for (int i = 0; i < 5; ++i)
            moveReds(w, 0.1f * i);
        // The wait is longer than the 90 ms of the timer, so a request sent by mistake would
        // arrive before the count is read.
        pump(150);
        EXPECT_EQ(spies.changing.count(), 0);
        releaseReds(w, 0.5f);
        EXPECT_EQ(spies.changed.count(), 1);
        EXPECT_EQ(spies.historyAdds(), 1);
        p.setInteractive(true);
    }
    {
        // Moves within 90 ms merge into one request (the loop below runs no
        // events, so the timer cannot fire between them; on a loaded machine
        // it may fire well after 90 ms).
        Spies spies(w);
        for (int i = 0; i < 4; ++i)
            moveReds(w, 0.1f * i);
        // Waits for the first request however late it comes; the further 150 ms then show that the
        // four moves do not produce a second one.
        for (int waited = 0; waited < 60000 && spies.changing.count() == 0; waited += 10)
            pump(10);
        pump(150);
        EXPECT_EQ(spies.changing.count(), 1);
    }
    {
        // A release while the timer runs stops it.
        Spies spies(w);
        moveReds(w, 0.3f);
        EXPECT_TRUE(p.paramTimer()->isActive());
        // No events run between the move and this release, so the timer is certainly still pending
        // when the release stops it.
        releaseReds(w, 0.35f);
        EXPECT_FALSE(p.paramTimer()->isActive());
        pump(150);
        EXPECT_EQ(spies.changing.count(), 0);
        EXPECT_EQ(spies.changed.count(), 1);
    }
}

// Every way of finishing a change must bring view 0 from the original (mode 0) to the processed
// image (mode 11), with one paramChanged and one history step. The opacity and onParamsChanged
// entries alter no value themselves, so the call alone is enough to count as a change.
TEST(WindowParams, FinalChangesShowTheProcessedImage)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    TFx* hsl = w->tfxStack()->tfxPtr(1);
    const std::function<void()> changes[] = {
        [&]() { releaseReds(w, 0.4f); },
        [&]() { w->onGroupEnabled(hsl, "Selective", false); },
        [&]() { w->onOpacityChanged(hsl); },
        [&]() { w->doResetAll(); },
        [&]() { w->onParamsChanged(w->effectPanel(1)); },
        [&]() { w->onGroupPresetChanged(hsl, "Vivid"); },
    };
    for (const auto& change : changes) {
        p.original()->click();
        ASSERT_EQ(w->viewMode(0), 0);
        // From the second round on the history already holds steps, yet undo stays disabled while
        // the original is shown.
        EXPECT_FALSE(p.undo()->isEnabled());
        Spies spies(w);
        change();
        EXPECT_EQ(w->viewMode(0), 11);
        EXPECT_EQ(spies.changed.count(), 1);
        EXPECT_EQ(spies.historyAdds(), 1);
    }
    // In split view nothing is clicked.
    w->doSplitView(1);
    w->previewButtonClicked(0);
    // Outside split view this same release would switch view 0 to mode 11.
    releaseReds(w, 0.1f);
    EXPECT_EQ(w->viewMode(0), 0);
}

// Slot 0 of row 1 in the integer part of the record is the Selective group's flag, 1 for on and 0
// for off. Switching a group also makes its effect the current one.
TEST(WindowParams, GroupSwitchWritesItsFlag)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    TFx* hsl = w->tfxStack()->tfxPtr(1);
    w->onGroupEnabled(hsl, "Selective", false);
    EXPECT_EQ(w->m_params.ip[1][0], 0);
    EXPECT_EQ(MyMainWindowProbe(w).currTfx(), 1);
    w->onGroupEnabled(hsl, "Selective", true);
    EXPECT_EQ(w->m_params.ip[1][0], 1);
    // An effect outside the stack writes no row.
    const piParam before = w->m_params;
    w->onGroupEnabled(nullptr, "Selective", false);
    EXPECT_EQ(MyMainWindowProbe(w).currTfx(), -1);
    // The whole record is compared byte for byte, so a write to any row would show, not just one
    // to the flag's slot.
    EXPECT_EQ(std::memcmp(&before, &w->m_params, sizeof(piParam)), 0);
}

TEST(WindowParams, ResetBringsTheRecordToTheDefaults)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    releaseReds(w, 0.6f);
    // The record holds 0.6f widened to double, about 0.60000002, which is not the double 0.6.
    // Casting back to float makes the comparison fair.
    ASSERT_FLOAT_EQ(float(w->m_params.fp[1][0]), 0.6f);
    w->doResetAll();
    EXPECT_FLOAT_EQ(floatParam(w->tfxStack()->tfxPtr(1), "SelectiveHueReds")->value(), 0.0f);
    EXPECT_DOUBLE_EQ(w->m_params.fp[1][0], 0.0);
    // The reset has to clear more than the slider that was moved: these value slots and the flags
    // below belong to the same effect and must end at zero too.
    for (int s = 27; s < 30; ++s)
        EXPECT_EQ(w->m_params.fp[1][s], 0.0);
    for (int f = 2; f < 6; ++f)
        EXPECT_EQ(w->m_params.ip[1][f], 0);
    // Undo after the reset goes back to the slider's value.
    w->undoToolButtonClicked();
    EXPECT_FLOAT_EQ(float(w->m_params.fp[1][0]), 0.6f);
}

// Follows one record through the ways of loading it: applyParams reports a change without a
// history step, applyPreset adds one step, and an Apply empties the history down to one entry. The
// blocks build on each other, as p and the window's state carry over.
TEST(WindowParams, RecordOperationsAndTheirHistorySteps)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    piParam p = defaultParams();
    p.fp[1][9] = 0.3;  // SelectiveSatReds
    {
        Spies spies(w);
        w->applyParams(p);
        EXPECT_EQ(spies.historyAdds(), 0);
        EXPECT_EQ(spies.changed.count(), 1);
        EXPECT_FLOAT_EQ(floatParam(w->tfxStack()->tfxPtr(1), "SelectiveSatReds")->value(), 0.3f);
    }
    {
        Spies spies(w);
        p.fp[1][9] = -0.2;
        PresetItem item(p, "Cool");
        w->applyPreset(&item);
        EXPECT_EQ(spies.historyAdds(), 1);
        // The record keeps the preset's own double here; -0.2 passed through a float would fail
        // this comparison.
        EXPECT_DOUBLE_EQ(w->m_params.fp[1][9], -0.2);
    }
    {
        // A Apply leaves the applied state as the history's only entry.
        w->onApplyDone(1);
        EXPECT_EQ(w->imageData()->history()->status(), 0);
        EXPECT_FALSE(MyMainWindowProbe(w).undo()->isEnabled());
        EXPECT_FALSE(MyMainWindowProbe(w).paramsDirty());
    }
    // The record read back from the stack holds both rows.
    const piParam read = w->getParamsFromTfxStack();
    // Reading back goes through the effects' float parameters, so this value is -0.2f widened and
    // is compared as a float, unlike the one above.
    EXPECT_FLOAT_EQ(float(read.fp[1][9]), -0.2f);
    EXPECT_EQ(read.ip[1][0], 1);
}

// Numbers in the text are thousandths: 100 becomes 0.1 and 250 becomes 0.25. The first TFx block
// fills row 0 and the second row 1, and an attribute no parameter matches is passed over without
// spoiling its neighbours.
TEST(WindowParams, ExchangeTextFillsTheRecord)
{
    Rig rig(96, 64, false);
    MyMainWindow* w = rig.win.get();
    w->readPreset("<VelmorOrvellaPreset Version=\"1\" FILTER=\"11\">\n<Mine>\n"
                  "<TFx>\n<Parameters Brightness=\"100\" Tone=\"1\" TFxCommon=\"1\"/>\n</TFx>\n"
                  "<TFx>\n<Parameters SelectiveHueReds=\"250\" Unknown=\"3\"/>\n</TFx>\n"
                  "</Mine>\n</VelmorOrvellaPreset>\n");
    EXPECT_DOUBLE_EQ(w->m_params.fp[0][0], 0.1);
    EXPECT_DOUBLE_EQ(w->m_params.fp[1][0], 0.25);
    // The second effect's groups were not named: flags 0.
    EXPECT_EQ(w->m_params.ip[1][0], 0);
}

// Both calls have no effect here: reading colours gives an empty text, and setting them leaves
// every byte of the record as it was.
TEST(WindowParams, ColourOperationsOfThisProduct)
{
    Rig rig(64, 48, false);
    MyMainWindow* w = rig.win.get();
    EXPECT_EQ(w->readColorsFromTFx(), QString());
    const piParam before = w->m_params;
    w->setTFxColorHist("whatever");
    EXPECT_EQ(std::memcmp(&before, &w->m_params, sizeof(piParam)), 0);
}

TEST(WindowParams, OneEffectOpenAtATime)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    KvTfxHeader* first = w->effectHeader(0);
    KvTfxHeader* second = w->effectHeader(1);
    QSettings().setValue("ALLOW_MULTIPLE_EFFECTS_OPEN", false);
    first->setExpand(true);
    second->setExpand(true);
    // The headers' state and the report to the window are separate calls here. With the setting
    // off, reporting the second effect as opened closes the first.
    w->onTfxExpanded(second->tfx(), true);
    EXPECT_FALSE(first->isExpanded());
    EXPECT_TRUE(second->isExpanded());
    first->setExpand(true);
    // Reporting a collapse closes no other effect, even with the setting off.
    w->onTfxExpanded(second->tfx(), false);
    EXPECT_TRUE(first->isExpanded());
    QSettings().setValue("ALLOW_MULTIPLE_EFFECTS_OPEN", true);
    w->onTfxExpanded(first->tfx(), true);
    EXPECT_TRUE(second->isExpanded());
    // The setting outlives this test's objects, so the key is removed and later tests start from
    // the default.
    QSettings().remove("ALLOW_MULTIPLE_EFFECTS_OPEN");
}

// A drag calls the handler about every 10 ms for 250 ms, up to some 25 times, yet may cause no
// more than three view changes. These ask only for the after image; the paramChanged and the
// history step come with the release.
TEST(WindowParams, OpacityDragIsThrottled)
{
    Rig rig(96, 64);
    MyMainWindow* w = rig.win.get();
    QSignalSpy views(w, &MyMainWindow::viewChanged);
    TFx* hsl = w->tfxStack()->tfxPtr(1);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 250) {
        w->onOpacitySliderMoved(hsl);
        pump(10);
    }
    const int during = views.count();
    EXPECT_GE(during, 1);
    EXPECT_LE(during, 3);
    for (const QList<QVariant>& args : views)
        EXPECT_EQ(args.at(0).toString(), QString("afterImage"));
    Spies spies(w);
    w->onOpacityChanged(hsl);
    // The release must also cancel a view update still waiting from the drag.
    EXPECT_FALSE(MyMainWindowProbe(w).viewTimer()->isActive());
    EXPECT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(spies.historyAdds(), 1);
}
