/*
 * Prepares the program for tests that need the engine and supplies their fixtures. A global
 * environment makes sure of an application object and fills a plug-in folder beside the executable
 * before the first test, then removes the folder after the last. The other helpers build effect
 * stacks and colour charts, collect Qt messages and run the event loop. The message catcher works
 * through two file-wide pointers, so only one catcher may be alive at a time.
 */
#include "bridgesupport.h"

#include "common/eventwait.h"
#include "engine/TParamFloat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// One application object and one plug-in folder for the whole program: the
// engine's factory scans the folder when the first chain is built.
class BridgeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps referring to argc and argv, so they must outlive this method.
        static int argc = 1;
        static char name[] = "test_app_shell";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
        const QString exeDir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath();
        m_dir = QDir(exeDir).filePath("filters");
        // QFile::copy does not overwrite, so a library left from an earlier run has to go first.
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        QFile::copy(ORVELLA_HUESHIFT_PLUGIN, QDir(m_dir).filePath("libhueshift.so"));
    }
    // The application object stays: deleting it makes the offscreen
    // platform leave its screen behind.
    void TearDown() override { QDir(m_dir).removeRecursively(); }

private:
    QString m_dir;
};

::testing::Environment* const s_env = ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

QStringList* s_lines = nullptr;
QtMessageHandler s_old = nullptr;

void keepLine(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    if (s_lines)
        s_lines->append(msg);
}

} // namespace

std::unique_ptr<TfxStack> makeHslStack(int count)
{
    std::unique_ptr<TfxStack> stack(new TfxStack("stack", nullptr));
    for (int i = 0; i < count; ++i) {
        const QString key = i == 0 ? QString("Adjust") : QString("Adjust%1").arg(i + 1);
        // A failed add drops the whole stack, so callers test for null.
        if (!stack->addTFx("TFxHslAdj", key, i))
            return nullptr;
    }
    return stack;
}

TParamFloat* hslSlider(TFx* fx, const char* key)
{
    return qobject_cast<TParamFloat*>(fx->paramPtr(QString(key)));
}

Chart::Chart(int w_, int h_, int pad)
    : w(w_), h(h_), rowBytes(2 * w_ + pad)
{
    const size_t n = size_t(rowBytes / 2) * size_t(h > 0 ? h : 0) + 1;
    r.assign(n, 0);
    g.assign(n, 0);
    b.assign(n, 0);
    // Patches of 16 x 16 pixels cycling through red, green, blue, grey,
    // orange and light grey, in the host planes' range 0..32767.
    static const unsigned short kColours[6][3] = {{28000, 3000, 2500},   {4500, 25000, 6000}, {3500, 4500, 28000},
                                                  {15000, 15000, 15000}, {29000, 10000, 4000}, {24000, 24000, 24000}};
    // Planes are indexed in samples of two bytes: w = 10 with pad = 4 gives 24 bytes and a stride
    // of 12.
    const int stride = rowBytes / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Moving down one patch shifts the colours by three: x = 16, y = 16 gives 1 + 3 = 4,
            // orange.
            const int c = ((x / 16) + 3 * (y / 16)) % 6;
            r[size_t(y) * stride + x] = kColours[c][0];
            g[size_t(y) * stride + x] = kColours[c][1];
            b[size_t(y) * stride + x] = kColours[c][2];
        }
    }
    planes[0] = r.data();
    planes[1] = g.data();
    planes[2] = b.data();
}

unsigned short Chart::at(int plane, int x, int y) const
{
    return planes[plane][size_t(y) * (rowBytes / 2) + x];
}

LineCatcher::LineCatcher()
{
    s_lines = &lines;
    s_old = qInstallMessageHandler(keepLine);
}

LineCatcher::~LineCatcher()
{
    // The old handler comes back first, so that messages stop coming here before the list is let
    // go.
    qInstallMessageHandler(s_old);
    s_lines = nullptr;
}

int LineCatcher::count(const QString& text) const
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(text) ? 1 : 0;
    return n;
}

void pump(int ms)
{
    // Events are handled in short turns until ms have passed; 0 returns without handling any.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        eventwait::handleEvents(5);
    }
}
