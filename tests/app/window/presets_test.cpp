// The window's side of the preset browser: hover pop-up, quick look, wait
// dialog, built-in collections.
#include "windowsupport.h"

#include "app/presets/KVClickableLabel.h"
#include "app/presets/KVPresetPreviewWidget.h"
#include "app/presets/KVQuickLookWidget.h"
#include "app/presets/KvPresets.h"
#include "app/presets/PresetItem.h"
#include "app/presets/PresetStore.h"
#include "app/shell/KvAnimatedWaitDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Qt's list of top-level widgets includes hidden ones, so a dialog that was stopped but not
// deleted is still found.
QList<KvAnimatedWaitDialog*> waitDialogs()
{
    QList<KvAnimatedWaitDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (KvAnimatedWaitDialog* d = qobject_cast<KvAnimatedWaitDialog*>(w))
            out << d;
    return out;
}

} // namespace

// The rows fit a third of the active window's width below 1200 (1199 / 3 is 399 in whole numbers)
// and a quarter from there on, but at least 550: 2400 / 4 is 600, while 2000 / 4 is 500 and is
// raised to 550. Without an active window the size is 550.
TEST(WindowPresets, PopUpSizeFollowsTheActiveWindow)
{
    struct Row {
        int activeWidth;  // 0: no active window
        int size;
    };
    const Row rows[] = {{1200, 550}, {2000, 550}, {1199, 399}, {2400, 600}, {0, 550}};
    for (const Row& r : rows) {
        Rig rig(64, 48, false);
        QWidget active;
        if (r.activeWidth > 0) {
            active.resize(r.activeWidth, 700);
            active.show();
            QApplication::setActiveWindow(&active);
        } else {
            QApplication::setActiveWindow(nullptr);
        }
        // Checks the precondition itself: if the platform did not take the active window as set,
        // the sizes below would say nothing.
        ASSERT_EQ(QApplication::activeWindow() != nullptr, r.activeWidth > 0);
        rig.win->previewPreset("first", 0, QPixmap(40, 30));
        EXPECT_EQ(MyMainWindowProbe(rig.win.get()).presetPreviewSize(), r.size) << r.activeWidth;
    }
}

// The first hover slides the pop-up in until its left edge meets the preset panel's right edge. A
// second hover while it is visible swaps name and picture in place, and applying a preset hides
// it.
TEST(WindowPresets, SecondHoverUpdatesWithoutSlidingAgain)
{
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    w->previewPreset("first", 0, QPixmap(40, 30));
    KVPresetPreviewWidget* pop = qobject_cast<KVPresetPreviewWidget*>(p.presetPreview());
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(pop->isVisible());
    QPropertyAnimation* slide = w->findChild<QPropertyAnimation*>();
    EXPECT_EQ(slide, nullptr);  // the animation has no parent
    // The slide takes 200 ms, longer on a loaded machine.
    for (int waited = 0; pop->geometry().x() != w->presets()->width() && waited < 60000; waited += 20)
        pump(20);
    const QRect placed = pop->geometry();
    EXPECT_EQ(placed.x(), w->presets()->width());
    w->previewPreset("second", 1, QPixmap(20, 20));
    EXPECT_EQ(pop->name(), QString("second"));
    EXPECT_EQ(pop->pixmap().size(), QSize(20, 20));
    EXPECT_EQ(pop->geometry(), placed);
    saveShot(w, "preset-hover");
    w->handlePresetItemApplied();
    EXPECT_FALSE(pop->isVisible());
}

TEST(WindowPresets, QuickLookTwiceLeavesOneGridAndAppliesOnce)
{
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    piParam a = defaultParams(), b = defaultParams();
    a.fp[1][0] = 0.2;
    b.fp[1][0] = -0.4;
    PresetStore store(PresetStore::defaultRoot());
    PresetItem warm(a, "Warm"), cool(b, "Cool");
    warm.m_mainWindow_p = cool.m_mainWindow_p = w;
    ASSERT_TRUE(store.writePreset("General", &warm));
    ASSERT_TRUE(store.writePreset("General", &cool));
    KvPresets* panel = w->presets();
    panel->m_collectionList_p->setCurrentItem(panel->m_collectionList_p->findItems("General", Qt::MatchExactly).first());
    ASSERT_EQ(panel->getPresetsInfo(QString()).size(), 2);
    // The order in which the store lists the two presets is not assumed; the index of Cool is
    // looked up and later used to find its label.
    const int coolIndex = panel->getPresetsInfo(QString()).value(0).name == "Cool" ? 0 : 1;
    w->handleQuickLook("General");
    // A second call while the grid is open adds no grid and does not change the shown one, which
    // still has the two presets of General.
    w->handleQuickLook("ignored");
    const QList<KVQuickLookWidget*> grids = w->findChildren<KVQuickLookWidget*>();
    ASSERT_EQ(grids.size(), 1);
    EXPECT_EQ(grids.first()->count(), 2);
    QSignalSpy applied(w->presets(), &KvPresets::presetApplied);
    QSignalSpy history(w, &MyMainWindow::requestUndoRedo);
    KVClickableLabel* coolLabel = nullptr;
    for (KVClickableLabel* l : grids.first()->labels())
        if (l->id() == coolIndex)
            coolLabel = l;
    ASSERT_NE(coolLabel, nullptr);
    QTest::mouseClick(coolLabel, Qt::LeftButton);
    // The row was not selected yet: its selection reports the click again.
    EXPECT_EQ(applied.count(), 2);
    // This counts every requestUndoRedo, one for each of the two reports, without looking at its
    // argument.
    EXPECT_EQ(history.count(), 2);
    EXPECT_DOUBLE_EQ(w->m_params.fp[1][0], -0.4);
    // The presets were written to the default store on disk, so their files are removed to keep
    // them out of later tests.
    QFile::remove(cool.m_filePath);
    QFile::remove(warm.m_filePath);
}

// One dialog serves every wait: an empty message gives the default text, a second start changes
// the text of the same dialog, and stopping hides it but keeps it for the next time.
TEST(WindowPresets, WaitDialog)
{
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    w->stopWaitAnim();  // nothing started: nothing happens
    EXPECT_TRUE(waitDialogs().isEmpty());
    w->startWaitAnim(QString());
    ASSERT_EQ(waitDialogs().size(), 1);
    EXPECT_EQ(waitDialogs().first()->message(), QString("Preparing previews... Please Wait !"));
    w->startWaitAnim("Rendering");
    ASSERT_EQ(waitDialogs().size(), 1);
    KvAnimatedWaitDialog* d = waitDialogs().first();
    EXPECT_EQ(d->message(), QString("Rendering"));
    EXPECT_TRUE(d->isVisible());
    pump(120);
    saveShot(d, "wait-dialog");
    w->stopWaitAnim();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(waitDialogs().size(), 1);
    // The dialog goes away with its window. From here on w and d point to deleted objects and must
    // not be used.
    rig.win.reset();
    EXPECT_TRUE(waitDialogs().isEmpty());
}

TEST(WindowPresets, ServicesForTheBrowser)
{
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    struct Row {
        const char* name;
        bool builtIn;
    };
    // The names are matched with their case, so favorites is not built in although Favorites is;
    // an empty name is not either.
    const Row rows[] = {{"Favorites", true}, {"favorites", false}, {"Snapshots", true}, {"Wedding", true},
                        {"Mine", false},     {"", false}};
    for (const Row& r : rows)
        EXPECT_EQ(w->isBuiltInCollection(r.name), r.builtIn) << r.name;
    QApplication::setActiveWindow(w);
    EXPECT_TRUE(w->okToHover());
    // Progress short of its total (10 of 1000) blocks hovering, and reaching the total (1000 of
    // 1000) allows it again.
    w->doProgressProc(10, 1000);
    EXPECT_FALSE(w->okToHover());
    w->doProgressProc(1000, 1000);
    EXPECT_TRUE(w->okToHover());
    EXPECT_EQ(w->getFont().pointSize(), 10);
}

// Slot 3 has no picture at first, so the request must leave the pop-up hidden instead of showing
// an empty one. Once a picture is set for the same slot, the same call shows it.
TEST(WindowPresets, SnapshotPreviewNeedsAPicture)
{
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    w->previewSnapshot("none", 3);
    ASSERT_NE(p.presetPreview(), nullptr);
    EXPECT_FALSE(p.presetPreview()->isVisible());
    QImage im(30, 20, QImage::Format_RGB32);
    im.fill(Qt::blue);
    p.setSnapshot(3, im);
    w->previewSnapshot("snap", 3);
    EXPECT_TRUE(p.presetPreview()->isVisible());
}
