// OK, Cancel, closing, progress, settings, preferences, help pages and the
// tool-tip and Space routing of a running window.
#include "startupenv.h"
#include "windowfixture.h"

#include "app/shell/KVApp.h"
#include "app/shell/KvPreferencesDialog.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "engine/TfxStack.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <QToolTip>
#include <QUrl>

// Reads what the window keeps private.
class MyMainWindowProbe {
public:
    // These reads compile only because MyMainWindow names this very class as a friend, so renaming
    // it or moving it into a namespace breaks the build.
    static bool interactiveSliders(const MyMainWindow& w) { return w.m_interactiveSliders; }
    static QProgressBar* bar(const MyMainWindow& w) { return w.m_progressBar_p; }
    static QLabel* label(const MyMainWindow& w) { return w.m_progressLabel_p; }
};

// Catches the pages the window opens instead of starting a browser.
class PageCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices looks this slot up by its name, passed as a string, so a rename still
    // compiles but no page is caught any more.
    void open(const QUrl& url) { urls << url; }
};

namespace {

using startuptest::WindowOverChart;

// Run mode, trace, settings and the application's window pointer are shared by the whole process.
// SetUp brings the first three to a known state and TearDown resets all but the settings, which
// the next SetUp clears.
class Accept : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before any widget is built.
        startuptest::app();
        // Settings outlive a test, and some tests compare the complete key list, so a leftover key
        // would fail them.
        startuptest::clearSettings();
        // Adjust alone: the missing first effect is reported on standard error.
        KvRunMode::setUserPresent(false);
        KvTrace::setQuiet(true);
    }
    void TearDown() override
    {
        // Runs even after an ASSERT has left a test early, so a routed window pointer does not
        // reach the next test.
        startuptest::app().m_mainWindow_p = nullptr;
        KvRunMode::setUserPresent(true);
        KvTrace::setQuiet(false);
    }
    static void showBig(MyMainWindow& w)
    {
        w.resize(1200, 800);
        w.show();
        // An EXPECT, so a window that is not exposed in time is reported but the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
};

} // namespace

// okClicked returns only after the render, so result code, visibility, picture and settings can be
// checked at once.
TEST_F(Accept, OkRendersStoresSettingsAndCloses)
{
    WindowOverChart f(0.5);
    showBig(*f.window);
    // Read before the run: the comparison after it shows that the picture data itself changed, not
    // just the display.
    const uint16_t green = f.at(1, 2, 2);
    f.window->okClicked();
    EXPECT_EQ(f.window->errorCode, 0);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_NE(f.at(1, 2, 2), green);
    QSettings s;
    EXPECT_TRUE(s.contains("geometry"));
    EXPECT_TRUE(s.contains("LAST_USED_COLLECTION"));
    EXPECT_TRUE(s.contains("Adjust"));
}

// The same run as above without showBig: the render still succeeds with code 0, but a window that
// was not on screen leaves the settings empty.
TEST_F(Accept, NeverShownWindowStoresNoSettings)
{
    WindowOverChart f(0.5);
    f.window->okClicked();
    EXPECT_EQ(f.window->errorCode, 0);
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

// Cancel differs from OK in its code, 1 instead of 0, and in leaving the picture alone; the
// settings are stored either way.
TEST_F(Accept, CancelStoresTheSameKeysAsOk)
{
    WindowOverChart f;
    showBig(*f.window);
    const uint16_t green = f.at(1, 2, 2);
    f.window->cancelClicked();
    EXPECT_EQ(f.window->errorCode, 1);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.at(1, 2, 2), green);
    QStringList keys = QSettings().allKeys();
    // Sorting makes the comparison independent of the store's order. Capitals sort before small
    // letters, so "geometry" comes last.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"Adjust", "LAST_USED_COLLECTION", "geometry"}));
}

TEST_F(Accept, InputDuringTheFinalRenderIsIgnored)
{
    WindowOverChart f(0.5);
    showBig(*f.window);
    QPushButton* cancel = f.button("CANCEL");
    // The lambda below clicks this pointer, so a missing button has to end the test here.
    ASSERT_NE(cancel, nullptr);
    int progressCalls = 0;
    QObject::connect(f.window->tfxStack(), &TfxStack::progress, [&](int) {
        // The first call sees 0 and goes on, leaving 1; later calls return here. Without this,
        // each progress step would inject the input again.
        if (progressCalls++ > 0)
            return;
        // A click on CANCEL, a second OK and a Cancel arriving while the
        // render pumps events: none of them may end or restart the run.
        QTest::mouseClick(cancel, Qt::LeftButton);
        f.window->okClicked();
        f.window->cancelClicked();
    });
    const uint16_t green = f.at(1, 2, 2);
    f.window->okClicked();
    // Shows that the lambda ran; with no progress signal the test would pass without having tried
    // any input.
    EXPECT_GT(progressCalls, 0);
    EXPECT_EQ(f.window->errorCode, 0);
    EXPECT_NE(f.at(1, 2, 2), green);
    // Clicks queued behind the run find it over.
    QTest::mouseClick(cancel, Qt::LeftButton);
    // A 1 here would mean that the late Cancel had overwritten the finished run's result.
    EXPECT_EQ(f.window->errorCode, 0);
}

TEST_F(Accept, CloseRequestsAreIgnoredAndAFullProgressHidesTheBar)
{
    WindowOverChart f;
    showBig(*f.window);
    // close() returns false when the window ignores the close event.
    EXPECT_FALSE(f.window->close());
    EXPECT_TRUE(f.window->isVisible());
    QProgressBar* bar = MyMainWindowProbe::bar(*f.window);
    QLabel* label = MyMainWindowProbe::label(*f.window);
    f.window->doProgressProc(400, 1000);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(bar->value(), 400);
    f.window->grab().save(QDir(startuptest::screenshotDir()).filePath("progress.png"));
    // Done equals total, 1000 of 1000, which hides both widgets.
    f.window->doProgressProc(1000, 1000);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(label->isVisible());
    // A later run with another total brings the bar back and resets its range from 1000 to 500.
    f.window->doProgressProc(10, 500);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 500);
    f.window->cancelClicked();
}

TEST_F(Accept, PreferencesAreReadBackWhenTheDialogCloses)
{
    WindowOverChart f;
    EXPECT_TRUE(MyMainWindowProbe::interactiveSliders(*f.window));
    // One pass through the dialog: the button pressed, the box's state just before that, and the
    // window's value afterwards. The second row ticks the box but cancels, so the false stored by
    // the first row stays.
    struct Case {
        bool ok;
        bool ticked;
        bool after;
    };
    // Cancel still re-reads the store (written here by the previous OK).
    for (const Case& c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        // doPreferences returns only once the dialog is closed, so the timer must be running
        // beforehand to press the button from inside it.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, c] {
            // Null until the dialog is up; the handler then returns and tries again 20 ms later.
            auto* d = qobject_cast<KvPreferencesDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            timer->stop();
            // The timer is still emitting its signal here, so it may not be deleted directly.
            timer->deleteLater();
            d->m_slidersCheck_p->setChecked(c.ticked);
            d->m_buttonBox_p->button(c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        timer->start(20);
        f.window->doPreferences();
        EXPECT_EQ(MyMainWindowProbe::interactiveSliders(*f.window), c.after);
    }
}

TEST_F(Accept, HelpCommandsOpenTheirPagesOverHttps)
{
    PageCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    // Catching http as well lets a page with the wrong scheme fail the check below instead of
    // starting a browser.
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    WindowOverChart f;
    // The order counts: caught addresses are compared with this list index by index.
    const QList<QPair<void (MyMainWindow::*)(), QString>> cases = {
        {&MyMainWindow::getUserGuide, "/docs/orvella/usersguide.pdf"},
        {&MyMainWindow::goToSupportUrl, "/support"},
        {&MyMainWindow::goToProductUrl, "/orvella"},
        {&MyMainWindow::goToGalleryUrl, "/keyword/orvella"},
        {&MyMainWindow::goToForumUrl, "/forum/"},
        {&MyMainWindow::goToTutorialUrl, "/tutorials/orvella.html"},
    };
    for (const auto& c : cases)
        (f.window.get()->*c.first)();
    // The handlers hold for the whole process, so they come off before the ASSERT can end the
    // test.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(catcher.urls.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(catcher.urls[i].scheme(), "https");
        EXPECT_EQ(catcher.urls[i].path(), cases[i].second);
    }
}

TEST_F(Accept, AboutNamesTheProductAndVersion)
{
    WindowOverChart f;
    KvRunMode::setUserPresent(true);
    QString text;
    // Armed before doAbout, because the text is checked as soon as that call returns.
    startuptest::answerNextBox(&text);
    f.window->doAbout();
    EXPECT_EQ(text, "Velmor Orvella V1.0.0");
}

TEST_F(Accept, ToolTipSwitchInWindowAndApplication)
{
    WindowOverChart f;
    showBig(*f.window);
    QPushButton* ok = f.button("OK");
    ASSERT_NE(ok, nullptr);
    // Sends the tool-tip event straight to the widget, so the answer is known without moving the
    // mouse or waiting for the hover delay.
    auto tipShown = [](QWidget* w) {
        QToolTip::hideText();
        // Hiding takes a short timer: wait until the previous tip is gone.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
        QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &e);
        return QToolTip::isVisible();
    };
    // A widget the window does not filter: only the application object can stop it.
    QPushButton* plain = new QPushButton("plain", f.window.get());
    plain->setToolTip("tip");
    // A child added to a window already on screen stays hidden until it is shown itself.
    plain->show();
    struct Case {
        QVariant stored;  // invalid: key absent
        bool routed;      // the application object routes the window's events
        bool okTip, plainTip;
    };
    // With 0 stored and no routing, the window stops only the tip of its own OK button; with
    // routing, the plain button's tip is stopped too. An absent key, 1 and "true" all leave tips
    // on.
    const Case cases[] = {{QVariant(), false, true, true},
                          {0, false, false, true},
                          {0, true, false, false},
                          {1, true, true, true},
                          {"true", true, true, true}};
    for (const Case& c : cases) {
        // Removes the value of the row before, so that each row sees only its own.
        startuptest::clearSettings();
        if (c.stored.isValid())
            QSettings().setValue("ENABLE_TOOLTIP", c.stored);
        startuptest::app().m_mainWindow_p = c.routed ? f.window.get() : nullptr;
        EXPECT_EQ(tipShown(ok), c.okTip) << c.stored.toString().toStdString() << c.routed;
        EXPECT_EQ(tipShown(plain), c.plainTip) << c.stored.toString().toStdString() << c.routed;
    }
    QToolTip::hideText();
    startuptest::app().m_mainWindow_p = nullptr;
    f.window->cancelClicked();
}

TEST_F(Accept, SpaceKeyGoesToTheWindowFirst)
{
    WindowOverChart f;
    showBig(*f.window);
    // Through this pointer the application object finds the window that gets the key first.
    startuptest::app().m_mainWindow_p = f.window.get();
    QTest::keyPress(f.window.get(), Qt::Key_Space);
    // Holding Space shows the original; the release below goes back to the processed view.
    EXPECT_EQ(f.window->viewMode(0), kViewOriginal);
    QTest::keyRelease(f.window.get(), Qt::Key_Space);
    EXPECT_EQ(f.window->viewMode(0), kViewProcessed);
    startuptest::app().m_mainWindow_p = nullptr;
    f.window->cancelClicked();
}

// Under the Japanese system locale there is no update manager, so leaving
// never asks about a download. Runs in a child of this program.
TEST(JapaneseLocale, LeavingNeverAsks)
{
    // The same test runs twice: the parent lacks this variable and starts the child, which has it
    // and does the checks.
    if (qgetenv("STARTUP_TEST_CHILD") == "ja_JP") {
        startuptest::app();
        KvRunMode::setUserPresent(false);
        WindowOverChart f;
        // Guards the checks below: if the locale had not taken effect, they would say nothing
        // about Japanese.
        EXPECT_EQ(QLocale::system().name(), "ja_JP");
        EXPECT_TRUE(f.window->isOKToExit());
        for (QAction* a : f.window->findChildren<QAction*>())
            EXPECT_NE(a->text(), "Check for Update...");
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the other LC_ variables inherited from the parent.
    env.insert("LC_ALL", "ja_JP.UTF-8");
    // Without this mark the child would take the parent's branch and start a child of its own, and
    // so on.
    env.insert("STARTUP_TEST_CHILD", "ja_JP");
    child.setProcessEnvironment(env);
    child.start(QFileInfo("/proc/self/exe").symLinkTarget(), {"--gtest_filter=JapaneseLocale.*"});
    ASSERT_TRUE(child.waitForFinished(90000));
    // A failed check in the child makes its exit code nonzero, and its output is then shown here.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

#include "accept_test.moc"
