/*
 * Sets up what the main-window tests run in, and drives the window by hand. A global environment
 * makes the application object and its temporary folders before the first test. Rig then lays a
 * window over the planes of a generated chart, and the helpers turn the event loop until time has
 * passed or previews have gone quiet. The plug-in folder beside the program is shared by the whole
 * run: usePlugins empties and refills it, so a test calls it before it makes the window that
 * should see the change.
 */
#include "windowsupport.h"

#include "app/presets/KVPresetPreviewWidget.h"
#include "app/presets/KVQuickLookWidget.h"
#include "app/shell/KvAnimatedWaitDialog.h"
#include "app/shell/KvAppIdentity.h"
#include "app/shell/KvImageData.h"
#include "app/shell/KvRunMode.h"
#include "app/shell/startup.h"
#include "app/view/KVVisualFeedbackFrame.h"
#include "app/view/KvEffectUiWidget.h"
#include "app/view/KvSlider.h"
#include "common/eventwait.h"
#include "engine/TFx.h"
#include "engine/TParamFloat.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Follows the link that Linux keeps for the running program, so the result depends neither on the
// working directory nor on an application object being there already.
QString exeDir()
{
    return QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
}

QString filtersDir()
{
    return QDir(exeDir()).filePath("filters");
}

// One application object for the program, with a settings folder of its
// own (XDG_CONFIG_HOME) and nobody in front of it.
class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A platform named by the caller wins, which lets the tests run on a real display. The
        // choice has to stand before the QApplication is made, as its constructor reads it.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_config.reset(new QTemporaryDir);
        qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
        // The presets root the window creates lies there too.
        qputenv("XDG_DATA_HOME", m_config->path().toLocal8Bit());
        // QApplication keeps referring to argc and argv for as long as it lives, hence the members
        // instead of locals. When an application object exists already, m_app stays null and
        // TearDown deletes nothing.
        if (!QCoreApplication::instance())
            m_app = new QApplication(m_argc, m_argv);
        // The application's look, as start-up installs it: its style (a
        // click on a slider's groove moves the handle there and starts a
        // drag), font and style sheet.
        KvAppIdentity::apply();
        startup::applyLook();
        KvRunMode::setUserPresent(false);
        usePlugins(Effects::Both);
        std::printf("screenshots: %s\n", qPrintable(screenshotDir()));
    }
    void TearDown() override
    {
        QDir(filtersDir()).removeRecursively();
        // The application goes before m_config, so its settings folder is still there while it
        // shuts down.
        delete m_app;
        m_app = nullptr;
        m_config.reset();
    }

private:
    int m_argc = 1;
    char m_name[16] = "test_app_window";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_app = nullptr;
    std::unique_ptr<QTemporaryDir> m_config;
};

::testing::Environment* const s_env = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

const unsigned short kColours[6][3] = {{28000, 3000, 2500},  {4500, 25000, 6000},  {3500, 4500, 28000},
                                       {15000, 15000, 15000}, {29000, 10000, 4000}, {24000, 24000, 24000}};

} // namespace

Chart::Chart(int w_, int h_)
    : w(w_), h(h_), rowBytes(2 * w_)
{
    // The extra element keeps the vectors from being empty, so plane() has storage to point at
    // even for a 0 x 0 chart. Negative sizes count as 0.
    const size_t n = size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) + 1;
    r.assign(n, 0);
    g.assign(n, 0);
    b.assign(n, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each row of patches starts three colours further on, so patches that touch above and
            // below differ. At x = 40, y = 20 this gives 2 + 3 * 1 = 5, the light grey; at x = 0,
            // y = 32 it gives 6 % 6 = 0, red again.
            const int c = ((x / 16) + 3 * (y / 16)) % 6;
            const size_t i = size_t(y) * w + x;
            r[i] = kColours[c][0];
            g[i] = kColours[c][1];
            b[i] = kColours[c][2];
        }
    }
}

// The pointer leads into the chart's own vector, so it holds only while the chart lives and the
// vector is not resized. An index other than 0 or 1 gives blue.
unsigned char* Chart::plane(int i)
{
    std::vector<unsigned short>& p = i == 0 ? r : (i == 1 ? g : b);
    return reinterpret_cast<unsigned char*>(p.data());
}

void usePlugins(Effects which)
{
    const QString dir = filtersDir();
    // QFile::copy does not overwrite, and a plug-in left from an earlier choice would still be
    // found, so the folder is emptied first. For Effects::None it stays empty.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    if (which == Effects::Both || which == Effects::HslOnly)
        QFile::copy(ORVELLA_HUESHIFT_PLUGIN, QDir(dir).filePath("libhueshift.so"));
    if (which == Effects::Both || which == Effects::QuorinOnly)
        QFile::copy(ORVELLA_QUORIN_PLUGIN, QDir(dir).filePath("libfxtestquorin.so"));
    // Without the built local-contrast plug-in this leaves the hue-shift one alone, so tests that
    // need both ask realQuorinBuilt() first.
    if (which == Effects::RealBoth) {
        QFile::copy(ORVELLA_HUESHIFT_PLUGIN, QDir(dir).filePath("libhueshift.so"));
        if (realQuorinBuilt())
            QFile::copy(ORVELLA_REAL_QUORIN_PLUGIN, QDir(dir).filePath("libquorin.so"));
    }
}

bool realQuorinBuilt()
{
    return QFileInfo(ORVELLA_REAL_QUORIN_PLUGIN).exists();
}

Rig::Rig(int w, int h, bool shown, const piParam* p)
    : chart(w, h)
    , params(p ? *p : defaultParams())
{
    // The window gets pointers into chart and params, not the caller's piParam: changes it makes
    // through them show in the rig's copy.
    win.reset(new MyMainWindow(chart.plane(0), chart.plane(1), chart.plane(2), chart.rowBytes, w, h, kImageModeFile16, &params,
                               nullptr, 0));
    win->resize(1600, 1000);
    if (shown) {
        win->show();
        QApplication::setActiveWindow(win.get());
        pump(10);
        win->doPreProcessing(true);
        pump(30);
        // The resize timer of the first show would ask for the same preview
        // once more at some later moment: tests start without it.
        MyMainWindowProbe(win.get()).resizeTimer()->stop();
    }
}

Rig::~Rig()
{
    // The window goes while the chart and params it was given pointers to still exist.
    win.reset();
}

// The check comes after the pass, so pump(0) still handles events once.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        eventwait::handleEvents(5);
    } while (t.elapsed() < ms);
}

namespace {

// Counts only previews sent after the call. With needOne, a preview that came earlier does not
// help, and the wait runs to maxMs if no other follows. Reaching maxMs is not reported to the
// caller.
void waitForPreviews(MyMainWindow* w, int quietMs, int maxMs, bool needOne)
{
    int sent = 0;
    QMetaObject::Connection c = QObject::connect(
        w->imageData(), QOverload<QRect&, int, const QImage&, const QString&>::of(&KvImageData::updateView),
        [&sent](QRect&, int, const QImage&, const QString&) { ++sent; });
    QElapsedTimer all, quiet;
    all.start();
    quiet.start();
    int seen = 0;
    while (all.elapsed() < maxMs) {
        eventwait::handleEvents(5);
        // A new preview starts the quiet time again: with quietMs 80 and previews at 50 and 100
        // ms, the wait ends at about 180 ms.
        if (sent != seen) {
            seen = sent;
            quiet.restart();
        } else if ((sent > 0 || !needOne) && quiet.elapsed() >= quietMs) {
            break;
        }
    }
    // The lambda holds a reference to the local counter, so the connection must not outlive this
    // call.
    QObject::disconnect(c);
}

} // namespace

void settle(MyMainWindow* w, int quietMs, int maxMs)
{
    waitForPreviews(w, quietMs, maxMs, true);
}

void idle(MyMainWindow* w, int quietMs, int maxMs)
{
    waitForPreviews(w, quietMs, maxMs, false);
}

QString screenshotDir()
{
    return QDir(exeDir()).filePath("screenshots");
}

QString saveShot(QWidget* w, const QString& name)
{
    QDir().mkpath(screenshotDir());
    const QString path = QDir(screenshotDir()).filePath(name + ".png");
    w->grab().save(path);
    return path;
}

BoxAnswerer::BoxAnswerer()
    : m_timer(new QTimer)
{
    m_timer->setInterval(20);
    // A modal box blocks the code that opened it but runs an event loop of its own, and the timer
    // fires inside that loop. Other modal widgets fail the cast and are left alone.
    QObject::connect(m_timer, &QTimer::timeout, [this]() {
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Text and title are read before the click, which may end the box.
        texts.append(box->text());
        titles.append(box->windowTitle());
        QList<QAbstractButton*> buttons = box->buttons();
        if (!buttons.isEmpty())
            buttons.first()->click();
        else
            box->close();
    });
    m_timer->start();
}

BoxAnswerer::~BoxAnswerer()
{
    // Deleting the timer also drops its connection, so the lambda cannot run with a dead this.
    delete m_timer;
}

// Null for a null effect, and also when the parameter under that key is not a TParamFloat.
TParamFloat* floatParam(TFx* fx, const char* key)
{
    return fx ? qobject_cast<TParamFloat*>(fx->paramPtr(QString(key))) : nullptr;
}

KvSlider* sliderFor(KvEffectUiWidget* panel, const QString& key)
{
    if (!panel)
        return nullptr;
    for (KvSlider* s : panel->sliders())
        if (s->m_key == key)
            return s;
    return nullptr;
}

QPushButton* MyMainWindowProbe::navTab(int id) const
{
    // An id unknown to the group gives null.
    return qobject_cast<QPushButton*>(m->m_navButtonGroup_p->button(id));
}

QWidget* MyMainWindowProbe::maskFeedback() const
{
    return m->m_maskFeedback_p;
}

QWidget* MyMainWindowProbe::presetPreview() const
{
    return m->m_presetPreview_p;
}

QWidget* MyMainWindowProbe::quickLook() const
{
    return m->m_quickLook_p;
}

QWidget* MyMainWindowProbe::waitDialog() const
{
    return m->m_waitDialog_p;
}
