// The window's side: the manager's life, the menu entry, the automatic check
// at start, and the exit question during a download.
#include "updatesupport.h"

#include "app/exchange/piParam.h"
#include "app/shell/ShellCodes.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvUpdateManager.h"
#include "app/shell/MyMainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const char* const kPath = "/updates/velmororvella_mac.txt";

// A small window without effects (no plug-ins beside this program).
struct SmallWindow {
    SmallWindow()
        : plane(size_t(32) * 24, 20000)
    {
        std::memset(&params, 0, sizeof(params));
        // Remembered and put back after construction, since the tests need the user present again
        // for the automatic check and its boxes.
        const bool user = KvRunMode::userPresent();
        // The missing-effect boxes are not this test's business.
        KvRunMode::setUserPresent(false);
        unsigned char* p = reinterpret_cast<unsigned char*>(plane.data());
        // The one plane serves for all three pointers. It holds 32 x 24 = 768 two-byte values, so
        // a row takes 64 bytes.
        win.reset(new MyMainWindow(p, p, p, 64, 32, 24, kImageModeFile16, &params, nullptr, 0));
        KvRunMode::setUserPresent(user);
        win->resize(800, 500);
    }
    // The window receives pointers to plane and params, so they are declared before win and thus
    // destroyed after it.
    std::vector<unsigned short> plane;
    piParam params;
    std::unique_ptr<MyMainWindow> win;
};

// Finds the entry by its visible text and returns null if the window has none, which is what the
// Japanese locale test expects.
QAction* updateAction(MyMainWindow* w)
{
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == "Check for Update...")
            return a;
    return nullptr;
}

Canned ok(const QByteArray& body)
{
    return Canned{200, body, {}, false, -1, false, 10};
}

class UpdateWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a test builds its window, since each fixture has its own server on its own
        // port. Clearing the settings on both sides keeps the stored LAST_AUTOUPD of one test from
        // affecting the next.
        qputenv("ORVELLA_UPDATE_SITE", server.base().toLatin1());
        QSettings().clear();
    }
    void TearDown() override { QSettings().clear(); }
    LocalServer server;
};

TEST_F(UpdateWindow, MenuEntryAndStartCheckReachTheServer)
{
    server.serve(kPath, ok("<VelmorOrvella><version>1.0.0</version></VelmorOrvella>"));
    QSettings().setValue("ENABLE_AUTOUPD", 1);
    SmallWindow w;
    ASSERT_NE(w.win->updateManager(), nullptr);
    track(w.win->updateManager());
    QAction* action = updateAction(w.win.get());
    ASSERT_NE(action, nullptr);
    Answerer answer;
    action->trigger();
    ASSERT_TRUE(waitFor([&]() { return !answer.boxes.isEmpty(); }));
    EXPECT_EQ(answer.headlines(), QStringList{"Updates Not Available"});
    // Exactly one request so far: creating the window with the automatic check enabled has not
    // sent one by itself.
    EXPECT_EQ(server.requests, QStringList{kPath});
    // The window's pre-processing starts the automatic check once, only
    // when the window is shown to a user.
    w.win->show();
    w.win->doPreProcessing(true);
    ASSERT_TRUE(waitFor([&]() { return server.requests.size() == 2; }));
    ASSERT_TRUE(waitSettled(w.win->updateManager()));
    // Still the one box from the menu: an automatic check that finds nothing newer stays quiet.
    // Waiting for the reply to settle first gives a second box the time to appear.
    EXPECT_EQ(answer.boxes.size(), 1);
    EXPECT_TRUE(QSettings().contains("LAST_AUTOUPD"));
}

TEST_F(UpdateWindow, LeavingDuringADownloadAsksFirst)
{
    Canned slow = ok(QByteArray(5000, 'x'));
    // The server sends the headers and 10 of the 5000 bytes and holds the rest, so the download
    // stays in progress while the exit question is tested.
    slow.stall = true;
    server.serve("/setup.dmg", slow);
    server.serve(kPath, ok("<VelmorOrvella><version>2.0</version><link mac_setup=\"" + server.base().toUtf8() +
                           "/setup.dmg\"/></VelmorOrvella>"));
    SmallWindow w;
    KvUpdateManager* manager = w.win->updateManager();
    ASSERT_NE(manager, nullptr);
    track(manager);
    EXPECT_TRUE(w.win->isOKToExit());
    {
        // Confined to this block so that it is gone before the next Answerer starts; otherwise two
        // of them would poll the same boxes.
        Answerer answer([](const QString& h) { return h == "Updates available." ? QString("Yes") : QString(); });
        manager->doUpdate(false);
        ASSERT_TRUE(waitFor([&]() { return manager->isDownloading(); }));
    }
    QString reply = "No";
    // Captured by reference, so changing reply below changes the answer to the next box.
    Answerer answer([&reply](const QString&) { return reply; });
    EXPECT_FALSE(w.win->isOKToExit());
    EXPECT_TRUE(manager->isDownloading());
    ASSERT_EQ(answer.headlines(), QStringList{"Downloading updates"});
    EXPECT_EQ(answer.boxes[0].info, "The plug-in is downloading updates, exiting the plug-in now will abort the "
                                    "download.\nDo you want to stop the download and exit the plug-in now?");
    reply = "Yes";
    EXPECT_TRUE(w.win->isOKToExit());
    EXPECT_FALSE(manager->isDownloading());
    // The cancelled reply still has to finish and run its handler; only after that does the box
    // count show that no further box came.
    EXPECT_TRUE(waitSettled(manager));
    // Cancelled: no box of the download's own.
    EXPECT_EQ(answer.boxes.size(), 2);
    server.release();
}

TEST_F(UpdateWindow, JapaneseLocaleHasNoUpdateCheck)
{
    // The locale is taken from the environment a process starts with, and this process already has
    // its application object, so the check needs a fresh process.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "ja_JP.UTF-8");
    env.insert("ORVELLA_UPDATE_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UpdateWindow.JapaneseLocaleChild"});
    // The limit of 90 s lies below the watchdog's 120 s, so a hanging child fails this test
    // instead of ending the whole program.
    ASSERT_TRUE(child.waitForFinished(90000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code alone would also be 0 if the filter matched no test or the child skipped it.
    EXPECT_TRUE(out.contains("[       OK ] UpdateWindow.JapaneseLocaleChild")) << out.toStdString();
}

// Run by the test above in a process of its own under LC_ALL=ja_JP.UTF-8.
TEST_F(UpdateWindow, JapaneseLocaleChild)
{
    if (qEnvironmentVariableIsEmpty("ORVELLA_UPDATE_CHILD"))
        GTEST_SKIP() << "runs only as a child of JapaneseLocaleHasNoUpdateCheck";
    // Offers a newer version with the automatic check enabled, so that a check made by mistake
    // would show as a request or a box.
    server.serve(kPath, ok("<VelmorOrvella><version>2.0</version></VelmorOrvella>"));
    QSettings().setValue("ENABLE_AUTOUPD", 1);
    SmallWindow w;
    EXPECT_EQ(w.win->updateManager(), nullptr);
    EXPECT_EQ(updateAction(w.win.get()), nullptr);
    Answerer answer;
    w.win->show();
    w.win->doPreProcessing(true);
    // Nothing can be waited for when nothing should happen, so events run for a fixed time, about
    // 20 ticks of the Answerer's 15 ms timer.
    pump(300);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(answer.boxes.isEmpty());
    EXPECT_TRUE(w.win->isOKToExit());
}

} // namespace
