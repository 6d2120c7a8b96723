// The host-exchange road run in-process, with this test as the creator of
// the exchange segments (what the host plug-in does), over the real window,
// engine and HSL plug-in.
#include "chart.h"
#include "startupenv.h"
#include "windowfixture.h"

#include "app/exchange/CKVIPC.h"
#include "app/exchange/IPCParams2.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/KvTrace.h"
#include "app/shell/MyMainWindow.h"
#include "app/shell/hostroad.h"
#include "app/window/support/ThrowingQuorinPlugin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using Plane = CKVIPC<unsigned char>;

// The creator's side of one exchange, filled as the host plug-in fills it.
struct Creator {
    // The creator owns the segments and keeps them until it is destroyed, so status, text and
    // pixels can be checked after the road has returned. Resetting one pointer takes that segment
    // away from the road.
    std::unique_ptr<CKVIPC<IPCParams2>> param;
    std::unique_ptr<Plane> icc, planes[3];
    std::unique_ptr<CKVIPC<char>> preset;
    startuptest::Chart chart;

    // Fills the record first and the planes last, as sample() needs planeRowBytes from the record.
    // Without planes the constructor returns early, and sample() must then not be called. The
    // status starts as pending, so a test can tell whether the road has answered.
    explicit Creator(uint8_t runMode, int iccBytes = 0, bool withPlanes = true)
    {
        chart = startuptest::makeChart();
        param.reset(new CKVIPC<IPCParams2>(kIpcParamName, 1));
        IPCParams2* r = param->m_data_p;
        // With no profile the segment still exists with 16 bytes while iccSize is 0; a record that
        // claims 17 bytes is therefore more than the segment holds.
        icc.reset(new Plane(kIpcSrcIccName, iccBytes > 0 ? iccBytes + 100 : 16));
        r->iccSize = 0;
        std::memset(&r->params, 0, sizeof r->params);
        for (int row = 0; row < 2; ++row)
            for (int g = 0; g < 6; ++g)
                r->params.ip[row][g] = 1;
        r->runMode = runMode;
        r->status = kIpcStatusPending;
        r->errorText[0] = 0;
        r->width = chart.width;
        r->height = chart.height;
        r->isGray = 0;
        r->bytesPerSample = 2;
        r->interleavedRowBytes = ipcInterleavedRowBytes(chart.width);
        r->planeRowBytes = ipcPlaneRowBytes(chart.width);
        if (!withPlanes)
            return;
        const unsigned long count = static_cast<unsigned long>(r->planeRowBytes) * chart.height + 64;
        const char* names[3] = {kIpcPlane0Name, kIpcPlane1Name, kIpcPlane2Name};
        for (int c = 0; c < 3; ++c) {
            planes[c].reset(new Plane(names[c], count));
            std::memset(planes[c]->m_data_p, 0xFF, static_cast<size_t>(r->planeRowBytes) * chart.height);
            // The shift turns the chart's 16-bit samples into the exchange's 0 to 32767: 65535
            // becomes 32767 and 30000 becomes 15000.
            for (int y = 0; y < chart.height; ++y)
                for (int x = 0; x < chart.width; ++x)
                    sample(c, x, y) = static_cast<uint16_t>(chart.rgb[(static_cast<size_t>(y) * chart.width + x) * 3 + c] >> 1);
        }
    }
    IPCParams2* record() { return param->m_data_p; }
    uint16_t& sample(int c, int x, int y)
    {
        // planeRowBytes counts bytes, so the row is found on the byte pointer and only then is x
        // applied to 16-bit samples.
        return reinterpret_cast<uint16_t*>(planes[c]->m_data_p + static_cast<size_t>(y) * record()->planeRowBytes)[x];
    }
    // The text is copied with its terminating zero, hence size + 1 in both places. The flag in the
    // record is what tells the road to look for the segment, so it is set after the segment is
    // ready.
    void offerPreset(const std::string& text)
    {
        preset.reset(new CKVIPC<char>(kIpcPresetName, text.size() + 1));
        std::memcpy(preset->m_data_p, text.c_str(), text.size() + 1);
        record()->presetExchange = 1;
    }
    std::string errorText() { return std::string(record()->errorText); }
};

// Counts the main windows that were shown while it lives.
struct ShowWatch : QObject {
    int shown = 0;
    // A filter on the application object sees events before their receivers do, so a window that
    // is shown only briefly is counted too. The application must already exist, which SetUp
    // ensures.
    ShowWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<MyMainWindow*>(watched))
            ++shown;
        // Returning false passes the event on, so watching does not alter the run.
        return false;
    }
};

// Closes every message box that opens (the missing-effect boxes of windowed
// runs) and remembers their texts.
struct BoxCloser {
    QStringList texts;
    QTimer timer;
    // A modal box runs its own event loop, in which this timer keeps firing; that is how the box
    // can be closed while the code that opened it is still waiting. The lambda holds this object's
    // address, so the closer must stay in place while the timer runs.
    BoxCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start(20);
    }
};

class HostRoad : public ::testing::Test {
protected:
    // Settings, the user-present flag and the trace switch are shared by the tests of this
    // process, so each test starts from the same state.
    void SetUp() override
    {
        startuptest::app();
        startuptest::clearSettings();
        KvRunMode::setUserPresent(true);
        KvTrace::setQuiet(false);
    }
    void TearDown() override
    {
        KvRunMode::setUserPresent(true);
        KvTrace::setQuiet(false);
    }
    // Returns the road's result: 0 for an answered exchange, including a cancelled dialog, and -1
    // for a failure. The reason for a failure is in the record's status and text.
    int run(bool noDisplay = false, int lockTimeoutMs = 2000)
    {
        return hostroad::runHostRoad(startuptest::app(), noDisplay, lockTimeoutMs);
    }
};

} // namespace

TEST_F(HostRoad, ScriptedRunRendersAndHandsBackTheRecord)
{
    Creator c(0);
    c.record()->params.fp[0][0] = 0.5;  // Adjust's SelectiveHueReds (Adjust alone sits in row 0)
    // Read before the run, because the road overwrites the planes in place. Pixel (2, 2) lies in
    // the red patch.
    const uint16_t redBefore = c.sample(0, 2, 2), greenBefore = c.sample(1, 2, 2);
    ShowWatch watch;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(watch.shown, 0);
    EXPECT_EQ(ipcReadStatus(c.record()), kIpcStatusAccepted);
    EXPECT_DOUBLE_EQ(c.record()->params.fp[0][0], 0.5);
    EXPECT_EQ(c.record()->params.ip[0][0], 1);
    // Red turned towards orange; the grey patch stays grey.
    EXPECT_NE(c.sample(1, 2, 2), greenBefore);
    EXPECT_NEAR(c.sample(0, 2, 2), redBefore, 3000);
    const int gx = c.chart.width - 3, gy = 3;
    // The grey patch may move by 120 levels in brightness, but its channels must stay within 40 of
    // each other, so a colour cast is caught more tightly than a change of brightness.
    EXPECT_NEAR(c.sample(0, gx, gy), 15000, 120);
    EXPECT_NEAR(c.sample(1, gx, gy), c.sample(0, gx, gy), 40);
    EXPECT_NEAR(c.sample(2, gx, gy), c.sample(0, gx, gy), 40);
    EXPECT_TRUE(c.planes[0]->guardIntact());
    // A scripted run never shows the window, so it stores no settings.
    EXPECT_FALSE(QSettings().contains("geometry"));
    EXPECT_FALSE(QSettings().contains("LAST_USED_COLLECTION"));
}

TEST_F(HostRoad, PresetExchangeSetsAdjustWithoutWindowOrLoop)
{
    // Run mode 1 opens the dialog when no preset is offered, so a run that ends without showing a
    // window shows that the preset took precedence.
    Creator c(1);
    c.offerPreset("<root><VelmorLabs><VelmorOrvella Version=\"1\" FILTER=\"11\">\n"
                  "<Test>\n<TFx>\n<Parameters SelectiveHueReds=\"250\" Selective=\"1\" TFxCommon=\"1\"/>\n</TFx>\n"
                  "</Test>\n</VelmorOrvella></VelmorLabs></root>");
    ShowWatch watch;
    MyMainWindow* routed = nullptr;
    // Anything the road's progress handling lets through sees no routed window.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (startuptest::app().m_mainWindow_p)
            routed = startuptest::app().m_mainWindow_p;
    });
    // With an interval of 0 the probe fires on each pass of the event loop, so it would catch a
    // window that is routed only for a moment. The pointer stays null if the loop never runs.
    probe.start(0);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ipcReadStatus(c.record()), kIpcStatusAccepted);
    // The preset text counts in thousandths: 250 arrives in the record as 0.25.
    EXPECT_DOUBLE_EQ(c.record()->params.fp[0][0], 0.25);
    EXPECT_EQ(watch.shown, 0);
    EXPECT_EQ(routed, nullptr);
}

TEST_F(HostRoad, MalformedPresetTextRendersTheCurrentRecord)
{
    // The text breaks off inside the Parameters tag, after a complete attribute. Had that part
    // been used, slot 0 would hold 0.9; it must keep the 0.1 set here, and the run still counts as
    // accepted.
    Creator c(0);
    c.record()->params.fp[0][0] = 0.1;
    c.offerPreset("<root><VelmorOrvella FILTER=\"11\"><A><TFx><Parameters SelectiveHueReds=\"900\"");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ipcReadStatus(c.record()), kIpcStatusAccepted);
    EXPECT_DOUBLE_EQ(c.record()->params.fp[0][0], 0.1);
}

TEST_F(HostRoad, FailuresWriteStatusTwoWithTheirText)
{
    // Each case damages one thing in an otherwise valid exchange. The functions are plain
    // pointers, so the lambdas cannot capture and get the creator as their argument.
    struct Case {
        const char* name;
        void (*spoil)(Creator&);
        const char* text;
    };
    const Case cases[] = {
        {"sample size 3", [](Creator& c) { c.record()->bytesPerSample = 3; }, "Unsupported image type"},
        {"plane 1 guard", [](Creator& c) { c.planes[1]->m_data_p[c.planes[1]->m_count + 5] = 9; },
         "IPC memory verify fail"},
        {"gray, plane 0 guard", [](Creator& c) {
             // The grey case damages the very first guard byte of plane 0, while the case before
             // it damages the sixth of plane 1, so the check has to cover more than one position
             // and also run for grey documents.
             c.record()->isGray = 1;
             c.planes[0]->m_data_p[c.planes[0]->m_count] = 0;
         },
         "IPC memory verify fail"},
        {"height past the planes", [](Creator& c) { c.record()->height += 3; },
         "IPC record does not match the segments"},
        {"profile longer than its segment", [](Creator& c) { c.record()->iccSize = 17; },
         "IPC record does not match the segments"},
        {"odd row bytes", [](Creator& c) { c.record()->planeRowBytes -= 1; }, "IPC record does not match the segments"},
        {"no plane 2", [](Creator& c) { c.planes[2].reset(); }, "unknown throw from GUI"},
        {"no preset segment", [](Creator& c) { c.record()->presetExchange = 1; }, "unknown throw from GUI"},
    };
    for (const Case& k : cases) {
        // A fresh creator for each case keeps one case's damage out of the next. Its record stays
        // readable even where a plane was reset.
        Creator c(0);
        k.spoil(c);
        EXPECT_EQ(run(), -1) << k.name;
        EXPECT_EQ(ipcReadStatus(c.record()), kIpcStatusError) << k.name;
        EXPECT_EQ(c.errorText(), k.text) << k.name;
    }
}

#ifdef ORVELLA_THROWING_PLUGIN
// The engine throws its errors as texts (string literals): one that ends
// the run reaches the creator with its text, not as an unknown exception.
TEST_F(HostRoad, AnEngineErrorThrownAsTextReachesTheCreatorWithItsText)
{
    const QString plugin = QDir(QCoreApplication::applicationDirPath()).filePath("filters/libthrowing.so");
    // QFile::copy does not overwrite, so a copy left by an earlier run would make it fail.
    QFile::remove(plugin);
    ASSERT_TRUE(QFile::copy(ORVELLA_THROWING_PLUGIN, plugin));
    Creator c(0);
    const int result = run();
    // Removed before the expectations, so that a later test's engine does not load the throwing
    // plug-in from this folder.
    QFile::remove(plugin);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ipcReadStatus(c.record()), kIpcStatusError);
    EXPECT_EQ(c.errorText(), ThrowingQuorinPlugin::kText);
    // Nothing of the half-built window stays on the screen.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
#endif

TEST_F(HostRoad, DialogRunWithoutADisplayEndsAtOnce)
{
    Creator c(1);
    // The run asks for the dialog but is told there is no display, so it has to end with an error
    // instead of waiting for a button nobody can press.
    EXPECT_EQ(run(true), -1);
    EXPECT_EQ(ipcReadStatus(c.record()), kIpcStatusError);
    EXPECT_EQ(c.errorText(), "no display for the dialog");
}

TEST_F(HostRoad, LockHeldByAnotherThreadTimesOut)
{
    Creator c(0);
    // The two flags order the threads: the road starts only once the lock is held, and the lock is
    // released only after the road has given up.
    std::atomic<bool> locked{false}, release{false};
    std::thread holder([&] {
        c.param->lock();
        locked = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c.param->unlock();
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The short timeout keeps the test quick. The check does not leave the test when it fails, so
    // the holder is still released and joined below.
    EXPECT_EQ(run(false, 150), -1);
    release = true;
    holder.join();
    EXPECT_EQ(ipcReadStatus(c.record()), kIpcStatusError);
    EXPECT_EQ(c.errorText(), "IPC lock timeout");
}

TEST_F(HostRoad, DialogRunEndsByOkOrCancel)
{
    struct Case {
        uint8_t runMode;
        bool ok;
        uint8_t status;
        double slot0;  // what the record holds afterwards
    };
    // Run mode 4 starts from the default record, so its slot 0.3 is not used.
    const Case cases[] = {{1, true, kIpcStatusAccepted, 0.3}, {1, false, kIpcStatusCancelled, 0.3},
                          {4, true, kIpcStatusAccepted, 0.0}, {2, true, kIpcStatusAccepted, 0.3}};
    for (const Case& k : cases) {
        // Cleared for each case, so the geometry found at the end was stored by this run and not
        // by the one before.
        startuptest::clearSettings();
        Creator c(k.runMode);
        c.record()->params.fp[0][0] = 0.3;
        BoxCloser boxes;
        bool shown = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            MyMainWindow* w = startuptest::app().m_mainWindow_p;
            // Waits until the window is up and no message box lies over it; BoxCloser removes such
            // boxes first. The timer repeats, so an early tick costs nothing.
            if (!w || !w->isVisible() || QApplication::activeModalWidget())
                return;
            shown = true;
            if (k.runMode == 1 && k.ok)
                w->grab().save(QDir(startuptest::screenshotDir()).filePath("host-dialog.png"));
            if (QPushButton* b = startuptest::windowButton(w, k.ok ? "OK" : "CANCEL"))
                b->click();
        });
        press.start(50);
        // The road blocks here in its event loop until the timer above clicks the button. Cancel
        // also returns 0, so only the status tells it apart from OK.
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(shown);
        EXPECT_EQ(ipcReadStatus(c.record()), k.status) << int(k.runMode);
        if (k.ok) {
            EXPECT_DOUBLE_EQ(c.record()->params.fp[0][0], k.slot0) << int(k.runMode);
        }
        // The window was shown, so OK and Cancel store its settings.
        EXPECT_TRUE(QSettings().contains("geometry"));
    }
}
