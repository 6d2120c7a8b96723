// Progress, settings and the wait dialog on its own.
#include "windowsupport.h"

#include "app/shell/KvAnimatedWaitDialog.h"
#include "app/shell/KvResources.h"
#include "app/view/KvTfxHeader.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

// Settings written for one test and removed afterwards.
struct SettingsScope {
    // Clearing first keeps keys left by an earlier test from mixing with the given values. An
    // empty map therefore means a window that finds no settings at all.
    explicit SettingsScope(const QMap<QString, QVariant>& values)
    {
        QSettings s;
        s.clear();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            s.setValue(it.key(), it.value());
        s.sync();
    }
    // Removes everything, not just the keys written above, so what a window saved during the test
    // goes too.
    ~SettingsScope() { QSettings().clear(); }
};

} // namespace

// Progress hides itself when the done count reaches the total (1000 of 1000) and comes back with a
// new maximum when the next run reports 5 of 50.
TEST(WindowRun, ProgressBarShowsAndHides)
{
    Rig rig(64, 48);
    MyMainWindow* w = rig.win.get();
    MyMainWindowProbe p(w);
    w->doProgressProc(100, 1000);
    EXPECT_FALSE(p.progressBar()->isHidden());
    EXPECT_FALSE(p.progressLabel()->isHidden());
    EXPECT_EQ(p.progressBar()->maximum(), 1000);
    EXPECT_EQ(p.progressBar()->value(), 100);
    w->doProgressProc(1000, 1000);
    EXPECT_TRUE(p.progressBar()->isHidden());
    EXPECT_TRUE(p.progressLabel()->isHidden());
    w->doProgressProc(5, 50);
    EXPECT_FALSE(p.progressBar()->isHidden());
    EXPECT_EQ(p.progressBar()->maximum(), 50);
    // The last total was 50, yet 1000 still hides the bar.
    w->doProgress(1000);
    EXPECT_TRUE(p.progressBar()->isHidden());
}

TEST(WindowRun, SettingsAreReadThroughTheirTypes)
{
    struct Case {
        QMap<QString, QVariant> values;
        bool interactive;
        bool quorinOpen;
        bool adjustOpen;
    };
    // The same switch is given as text, as a number and not at all, since QVariant turns "false",
    // "0" and 0 alike into false. With no keys the sliders are interactive and both headers
    // closed.
    const Case cases[] = {
        {{}, true, false, false},
        {{{"ENABLE_INTERACTIVE_SLIDERS", "false"}, {"Quorin", "true"}}, false, true, false},
        {{{"ENABLE_INTERACTIVE_SLIDERS", 0}, {"Adjust", 1}}, false, false, true},
        {{{"ENABLE_INTERACTIVE_SLIDERS", "true"}, {"Quorin", "false"}, {"Adjust", "0"}}, true, false, false},
    };
    for (const Case& c : cases) {
        // Declared before the rig: the values must be there when the window is built, and as
        // locals die in reverse order, they are cleared only after the window is gone.
        SettingsScope scope(c.values);
        Rig rig(64, 48, false);
        MyMainWindowProbe p(rig.win.get());
        EXPECT_EQ(p.interactiveSliders(), c.interactive);
        EXPECT_EQ(rig.win->effectHeader(0)->isExpanded(), c.quorinOpen);
        EXPECT_EQ(rig.win->effectHeader(1)->isExpanded(), c.adjustOpen);
    }
}

TEST(WindowRun, GeometryIsRestoredWhenUsable)
{
    Chart chart(32, 24);
    piParam params = defaultParams();
    // Each call builds a fresh window, because it is the opening size that shows whether the
    // stored geometry was taken. Used as make()->size(), the window lives only until the end of
    // that statement.
    auto make = [&]() {
        return std::unique_ptr<MyMainWindow>(new MyMainWindow(chart.plane(0), chart.plane(1), chart.plane(2),
                                                              chart.rowBytes, chart.w, chart.h, kImageModeFile16, &params,
                                                              nullptr, 0));
    };
    QSize plain;
    {
        SettingsScope scope({});
        // The size without stored geometry, kept as the yardstick for the unusable case at the
        // end.
        plain = make()->size();
    }
    QByteArray saved;
    {
        std::unique_ptr<MyMainWindow> w = make();
        w->resize(700, 500);
        saved = w->saveGeometry();
    }
    {
        SettingsScope scope({{"geometry", saved}});
        EXPECT_EQ(make()->size(), QSize(700, 500));
    }
    {
        // Bytes that are no geometry must leave the window at its plain size, not at some
        // half-read one.
        SettingsScope scope({{"geometry", QByteArray("not a geometry")}});
        EXPECT_EQ(make()->size(), plain);
    }
}

TEST(WindowRun, CancelWritesTheSettings)
{
    SettingsScope scope({});
    {
        // The inner block ends the first window before the settings are read and the second window
        // is built.
        Rig rig(64, 48);
        // The two headers get opposite states, so a mix-up of their keys would show: Adjust must
        // read true and Quorin false.
        rig.win->effectHeader(1)->setExpand(true);
        rig.win->effectHeader(0)->setExpand(false);
        rig.win->cancelClicked();
        EXPECT_EQ(rig.win->errorCode, 1);
    }
    QSettings s;
    EXPECT_TRUE(s.contains("geometry"));
    EXPECT_TRUE(s.contains("LAST_USED_COLLECTION"));
    EXPECT_TRUE(s.value("Adjust").toBool());
    EXPECT_FALSE(s.value("Quorin").toBool());
    // The next window opens as this one was left.
    Rig again(64, 48, false);
    EXPECT_TRUE(again.win->effectHeader(1)->isExpanded());
}

// One window serves all the cases and is built before any of them is stored, so the filter has to
// follow the setting as it stands when the tip arrives.
TEST(WindowRun, ToolTipsFollowTheSwitch)
{
    Rig rig(64, 48);
    MyMainWindowProbe p(rig.win.get());
    struct Case {
        QVariant value;  // invalid: absent
        bool swallowed;
    };
    const Case cases[] = {{QVariant(), false}, {QVariant("false"), true}, {QVariant("true"), false},
                          {QVariant(0), true}};
    for (const Case& c : cases) {
        QMap<QString, QVariant> values;
        // An absent key is tested by leaving it out; storing an invalid QVariant would not be the
        // same case.
        if (c.value.isValid())
            values.insert("ENABLE_TOOLTIP", c.value);
        SettingsScope scope(values);
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), p.ok()->mapToGlobal(QPoint(2, 2)));
        // The filter is called directly, without the event loop. Through the QObject base, where
        // eventFilter is public, the virtual call still lands in the window. True means the tip is
        // swallowed.
        EXPECT_EQ(static_cast<QObject*>(rig.win.get())->eventFilter(p.ok(), &tip), c.swallowed) << c.value.toString().toStdString();
    }
}

TEST(WaitDialog, LookAndAnimation)
{
    KvResources::init();
    KvAnimatedWaitDialog d;
    EXPECT_EQ(d.message(), QString("Processing... Please Wait !"));
    EXPECT_EQ(d.size(), QSize(400, 100));
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(d.windowModality(), Qt::WindowModal);
    EXPECT_EQ(d.palette().color(QPalette::Window), QColor(50, 50, 50));
    EXPECT_EQ(d.palette().color(QPalette::WindowText), QColor(200, 200, 200));
    ASSERT_TRUE(d.movie()->isValid());
    EXPECT_EQ(d.movie()->speed(), 150);
    EXPECT_GT(d.movie()->frameCount(), 1);
    // Frames count from 0, so a movie of 8 frames gives a slider that ends at 7.
    EXPECT_EQ(d.frameSlider()->maximum(), d.movie()->frameCount() - 1);
    EXPECT_TRUE(d.frameSlider()->isHidden());
    EXPECT_EQ(d.messageLabel()->size(), QSize(240, 55));
    d.setMessage("Working");
    EXPECT_EQ(d.message(), QString("Working"));
    d.show();
    pump(300);
    // The hidden slider follows the running movie; after 300 ms both must stand at the same frame,
    // whichever that is.
    EXPECT_EQ(d.frameSlider()->value(), d.movie()->currentFrameNumber());
    // A jump has to move the movie and the slider together.
    d.goToFrame(3);
    EXPECT_EQ(d.movie()->currentFrameNumber(), 3);
    EXPECT_EQ(d.frameSlider()->value(), 3);
}
