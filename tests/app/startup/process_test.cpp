// The built application as a real process: started bare, on the host road
// with this test as the creator, and with --apply on a 16-bit TIFF.
#include "chart.h"
#include "startupenv.h"

#include "app/exchange/CKVIPC.h"
#include "app/exchange/IPCParams2.h"
#include "app/samples/samplepicture.h"
#include "common/childrun.h"
#include "common/specialfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <iterator>
#include <memory>

#ifdef ORVELLA_APP

namespace {

struct Result {
    int exitCode = -2;
    QString err, out;
};

// A child whose files may grow to `fileSizeLimit` bytes at most (0: no
// limit), a full disk's stand-in. Its signals are left at their defaults, as
// a shell leaves them: the program itself makes a write past the limit fail
// with EFBIG rather than be killed by SIGXFSZ.
class LimitedProcess : public QProcess {
public:
    rlim_t fileSizeLimit = 0;

protected:
    void setupChildProcess() override
    {
        childrun::defaultSignals();
        if (!fileSizeLimit)
            return;
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = fileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
};

// Runs the application without a display: no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM, so it must choose its own platform and never wait on a box.
// `platform`: Qt's platform plug-in (QT_QPA_PLATFORM) when not empty.
Result runApp(const QStringList& args, int timeoutMs = 90000, bool trace = false,
              const QString& program = QStringLiteral(ORVELLA_APP), rlim_t fileSizeLimit = 0,
              const QString& platform = QString())
{
    LimitedProcess p;
    p.fileSizeLimit = fileSizeLimit;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (trace)
        env.insert("KVTRACE", "");
    else
        env.remove("KVTRACE");
    // Without XDG_RUNTIME_DIR Qt warns at start-up, as on a bare server.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(name);
    if (!platform.isEmpty())
        env.insert("QT_QPA_PLATFORM", platform);
    // Under the leak checker its summary of used suppressions would add lines.
    if (env.contains("LSAN_OPTIONS"))
        env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":print_suppressions=0");
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return r;
}

// Whether every thread of the process sleeps (none runnable, none in the
// middle of anything): it waits for events.
bool allThreadsAsleep(qint64 pid)
{
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids) {
        QFile f(tasks.filePath(id + QStringLiteral("/stat")));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray stat = f.readAll();
        const int name = stat.lastIndexOf(')');
        if (name < 0 || stat.mid(name + 2, 1) != "S")
            return false;
    }
    return !ids.isEmpty();
}

bool effectsLoaded(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/filters/lib");
}

// The window road (offscreen) until its window waits for the user: the
// effect plug-ins loaded and every thread asleep for a second on end. Then
// it is stopped with SIGTERM, as a logout stops it, and its standard error
// is what it printed meanwhile. Stopping it early (a slow machine) could
// only shorten what it printed.
Result runWindowUntilIdle(const QStringList& args)
{
    LimitedProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KVTRACE", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        env.remove(name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (env.contains("LSAN_OPTIONS"))
        env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":print_suppressions=0");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORVELLA_APP), args);
    Result r;
    if (!p.waitForStarted()) {
        r.err = "did not start";
        return r;
    }
    int asleep = 0;
    for (int waited = 0; waited < 300000 && asleep < 10 && p.state() == QProcess::Running; waited += 100) {
        p.waitForFinished(100);
        asleep = effectsLoaded(p.processId()) && allThreadsAsleep(p.processId()) ? asleep + 1 : 0;
    }
    const bool waiting = p.state() == QProcess::Running;
    p.terminate();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = waiting && p.exitStatus() == QProcess::CrashExit ? SIGTERM : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return r;
}

// Adjust's row of the parameter record in the built application: row 1
// behind the first effect when its plug-in is built beside the application.
int adjustRow()
{
    const QString filters = QFileInfo(QStringLiteral(ORVELLA_APP)).absolutePath() + QStringLiteral("/filters");
    return QFile::exists(filters + QStringLiteral("/libquorin.so")) ? 1 : 0;
}

} // namespace

TEST(AppProcess, StartedBareSaysSoAndExitsMinusOne)
{
    startuptest::app();
    const Result r = runApp({});
    EXPECT_EQ(r.exitCode, 255) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--apply")) << r.err.toStdString();
}

TEST(AppProcess, HostRoadScriptedRun)
{
    startuptest::app();
    const startuptest::Chart chart = startuptest::makeChart(40, 30);
    CKVIPC<IPCParams2> param(kIpcParamName, 1);
    IPCParams2* r = param.m_data_p;
    CKVIPC<unsigned char> icc(kIpcSrcIccName, 16);
    r->runMode = 0;
    r->status = kIpcStatusPending;
    r->width = chart.width;
    r->height = chart.height;
    r->bytesPerSample = 2;
    r->planeRowBytes = ipcPlaneRowBytes(chart.width);
    r->interleavedRowBytes = ipcInterleavedRowBytes(chart.width);
    for (int row = 0; row < 2; ++row)
        for (int g = 0; g < 6; ++g)
            r->params.ip[row][g] = 1;
    const int row = adjustRow();
    r->params.fp[row][0] = 0.5;  // SelectiveHueReds
    const unsigned long count = static_cast<unsigned long>(r->planeRowBytes) * chart.height + 64;
    std::unique_ptr<CKVIPC<unsigned char>> planes[3];
    const char* names[3] = {kIpcPlane0Name, kIpcPlane1Name, kIpcPlane2Name};
    for (int c = 0; c < 3; ++c) {
        planes[c].reset(new CKVIPC<unsigned char>(names[c], count));
        for (int y = 0; y < chart.height; ++y)
            for (int x = 0; x < chart.width; ++x)
                reinterpret_cast<uint16_t*>(planes[c]->m_data_p + y * r->planeRowBytes)[x] =
                    chart.rgb[(static_cast<size_t>(y) * chart.width + x) * 3 + c] >> 1;
    }
    const uint16_t greenBefore = reinterpret_cast<uint16_t*>(planes[1]->m_data_p + 2 * r->planeRowBytes)[2];

    const QString traceFile = QString::fromStdString(kvTraceFilePath());
    QFile::remove(traceFile);
    const Result res = runApp({}, 90000, true);
    EXPECT_EQ(res.exitCode, 0) << res.err.toStdString();
    // The trace file (KVTRACE set) holds the road's file lines, in order; a
    // scripted run shows no window and runs no event loop.
    QFile traceText(traceFile);
    ASSERT_TRUE(traceText.open(QIODevice::ReadOnly));
    const QString lines = QString::fromLatin1(traceText.readAll());
    const int begin = lines.indexOf("KQ-Main(), get color profile from IPC - begin");
    EXPECT_GE(begin, 0) << lines.toStdString();
    EXPECT_GT(lines.indexOf("KQ-Main(), get color profile from IPC - end"), begin);
    EXPECT_FALSE(lines.contains("KQ-Main(), show window"));
    EXPECT_FALSE(lines.contains("KQ-Main(), app.exec()"));
    EXPECT_FALSE(lines.contains("memVerify"));
    EXPECT_EQ(ipcReadStatus(r), kIpcStatusAccepted) << r->errorText;
    EXPECT_DOUBLE_EQ(r->params.fp[row][0], 0.5);
    EXPECT_NE(reinterpret_cast<uint16_t*>(planes[1]->m_data_p + 2 * r->planeRowBytes)[2], greenBefore);
    // The application removed its names on the way out.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ipcfiles::segmentPath(kIpcParamName))));
}

#ifdef ORVELLA_KVIMAGEIO
namespace {

QString scratch(const QString& name)
{
    return QDir(startuptest::scratchDir()).filePath(name);
}

bool writeSample(const QString& path, int w, int h, samples::Picture& pic, std::vector<unsigned char>& icc)
{
    pic = samples::makeSamplePicture(w, h);
    icc = samples::srgbProfile();
    return samples::writeTiff16(path.toStdString(), pic, icc);
}

} // namespace

TEST(AppProcess, ApplyKeepsSizeDepthAndProfile)
{
    startuptest::app();
    const QString in = scratch("apply-in.tif"), out = scratch("apply-out.tif");
    samples::Picture pic;
    std::vector<unsigned char> icc;
    ASSERT_TRUE(writeSample(in, 96, 64, pic, icc));
    QFile::remove(out);
    const Result r = runApp({"--apply", in, "--set", "Adjust/SelectiveHueReds=0.5", "--out", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    samples::Picture back;
    std::vector<unsigned char> backIcc;
    int bits = 0;
    ASSERT_TRUE(samples::readTiff(out.toStdString(), back, backIcc, bits));
    EXPECT_EQ(back.width, 96);
    EXPECT_EQ(back.height, 64);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(backIcc, icc);
    // The red patch changed, the grey patches kept grey.
    for (const samples::Patch& p : pic.patches) {
        const size_t at = (static_cast<size_t>(p.y + p.h / 2) * pic.width + p.x + p.w / 2) * 3;
        if (p.name == "red") {
            EXPECT_GT(std::abs(int(back.rgb[at + 1]) - int(pic.rgb[at + 1])), 1000);
        }
        if (p.grey) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(back.rgb[at + c], pic.rgb[at + c], 300) << p.name;
        }
    }
}

// The command line as a user meets it. Each row: the arguments, the exit
// value, a word on standard output or standard error, and how many lines
// standard error holds (-1: not counted). Refusals write nothing.
// The table runs in parts (every kTableParts-th row from the part's number
// on), each in a CTest entry of its own: under the sanitizers on two busy
// cores the whole table would take many minutes.
constexpr int kTableParts = 3;
class CommandLineTable : public ::testing::TestWithParam<int> {};

TEST_P(CommandLineTable, Rows)
{
    const int part = GetParam();
    startuptest::app();
    const QString in = scratch("cli-in.tif"), out = scratch("cli-out.tif");
    samples::Picture pic;
    std::vector<unsigned char> icc;
    ASSERT_TRUE(writeSample(in, 64, 48, pic, icc));
    QFile junk(scratch("junk.tif"));
    junk.open(QIODevice::WriteOnly);
    junk.write("this is no picture");
    junk.close();
    // The common sRGB profile libpng refuses to write, in a tiny PNG.
    const QString srgbPng = scratch("cli-srgb.png"), srgbOut = scratch("cli-srgb-out.png");
    QFile::remove(srgbPng);
    ASSERT_TRUE(QFile::copy(ORVELLA_KVIMAGEIO_DATA "/srgb-iec61966-2.1-8x6.png", srgbPng));
    const QString fifo = scratch("cli-fifo.tif");
    QFile::remove(fifo);
    ASSERT_TRUE(specialfiles::make(QFile::encodeName(fifo).toStdString(), specialfiles::Kind::Fifo));
    // The application and the image library in a folder without "filters".
    const QString bare = scratch("no-effects");
    QDir(bare).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(bare));
    ASSERT_TRUE(QFile::copy(ORVELLA_APP, bare + "/velmor-orvella"));
    ASSERT_TRUE(QFile::copy(ORVELLA_KVIMAGEIO, bare + "/" + QFileInfo(ORVELLA_KVIMAGEIO).fileName()));
    QFile(bare + "/velmor-orvella").setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const QString missingWithNewline = scratch("missing\nphoto.tif");
    const QString out2 = scratch("cli-out2.tif");
    const std::string inBefore = specialfiles::snapshot(QFile::encodeName(in).toStdString());

    enum Stream { Out, Err };
    struct Row {
        QStringList args;
        int exitCode;
        Stream stream;
        const char* word;
        int errLines;
        QString program = ORVELLA_APP;
        rlim_t fileSizeLimit = 0;
        QString platform = QString();
    };
    const QString set = "Adjust/SelectiveHueReds=0.5";
    const Row rows[] = {
        {{"--help"}, 0, Out, "--apply PHOTO", 0},
        {{"-h"}, 0, Out, "velmororvella.conf", 0},
        {{"--apply", in, "--out", out, "--help"}, 0, Out, "Exit status", 0},
        {{"--version"}, 0, Out, "1.0.0", 0},
        {{"--frobnicate"}, 2, Err, "Usage: velmor-orvella", -1},
        {{"-x", in}, 2, Err, "unknown option -x", -1},
        {{"--apply", in, "--frobnicate"}, 2, Err, "Usage: velmor-orvella", 4},
        {{"--apply"}, 2, Err, "needs a photo", 4},
        {{"--apply", in, "--set"}, 2, Err, "--set needs a value", 4},
        {{"--apply", in, "--set", set, "--out", out}, 0, Err, "", 0},
        {{"--apply", srgbPng, "--out", srgbOut}, 0, Err, "", 0},
        {{"--apply", in, "--out", out, "-v"}, 0, Err, "addTFx", -1},
        {{"--apply", scratch("missing.tif"), "--out", out}, 255, Err, "missing.tif does not exist", 1},
        {{"--apply", junk.fileName(), "--out", out}, 255, Err, "Cannot Load Image", 1},
        {{"--apply", startuptest::scratchDir(), "--out", out}, 255, Err, "is a folder", 1},
        {{"--apply", fifo, "--out", out}, 255, Err, "is not a regular file", 1},
        // A --set the loaded stack cannot take is a wrong command line too:
        // one line saying why, exit 2.
        {{"--apply", in, "--set", "Adjust/Selective=2", "--out", out}, 2, Err, "0 and on with 1", 1},
        {{"--apply", in, "--set", "Adjust/NoSuchKey=1", "--out", out}, 2, Err, "SelectiveHueReds", 1},
        {{"--apply", in, "--set", "Nothing/SelectiveHueReds=1", "--out", out}, 2, Err, "Nothing", 1},
        {{"--apply", in, "--set", "Adjust/SelectiveHueReds=abc", "--out", out}, 2, Err, "not a number", 1},
        {{"--apply", in, "--set", "Adjust/SelectiveHueReds=5", "--out", out}, 2, Err, "outside the range -1 to 1", 1},
        {{"--apply", in, "--set", "Adjust/SelectiveSatOverall=-1.5", "--out", out}, 2, Err, "range -1 to 1", 1},
        {{"--apply", in, "--set", "Quorin/Nope=1", "--out", out}, 2, Err, "--set Quorin/Nope=1", 1},
        {{"--apply", in, "--set", "Quorin/FineAmount=abc", "--out", out}, 2, Err, "--set Quorin/FineAmount=abc", 1},
        {{"--apply", in, "--set", "Quorin/FineAmount=2", "--out", out}, 2, Err, "--set Quorin/FineAmount=2", 1},
        {{"--apply", in, "--set", "Nope/X=1", "--out", out}, 2, Err, "--set Nope/X=1", 1},
        {{"--apply", in, "--out", out}, 255, Err, "no effect plug-in found", 1, bare + "/velmor-orvella"},
        {{"--apply", in, "--out", out}, 255, Err, "File too large", 1, ORVELLA_APP, 4000},
        // An empty value names no file: the photo is not overwritten.
        {{"--apply", in, "--set", set, "--out", ""}, 2, Err, "--out has an empty value", 4},
        {{"--apply", in, "--preset", "", "--out", out}, 2, Err, "--preset has an empty value", 4},
        // Qt's options are not ours on this road; on the window road a fatal
        // Qt message is printed (Qt then aborts).
        {{"--apply", in, "--out", out, "-platform", "nonexistent"}, 2, Err, "unknown option -platform", 4},
        {{"--apply", in, "--out", out, "-platform"}, 2, Err, "unknown option -platform", 4},
        {{"--apply", in, "-reverse", "--out", out}, 2, Err, "unknown option -reverse", 4},
        {{"--apply", in, "-style", "fusion", "--out", out}, 2, Err, "unknown option -style", 4},
        {{"--apply", in, "-stylesheet", fifo, "--out", out}, 2, Err, "unknown option -stylesheet", 4},
        {{"--apply", in, "-qwindowgeometry", "9x9", "--out", out}, 2, Err, "unknown option -qwindowgeometry", 4},
        {{"--apply", in, "--out", out}, 255, Err, "no Qt platform plugin could be initialized", 1, ORVELLA_APP, 0,
         "nonexistent"},
        {{"-platform", "nonexistent", in}, -3, Err, "no Qt platform plugin could be initialized", -1},
        // A malformed --set is a wrong command line.
        {{"--apply", in, "--set", "Adjust", "--out", out}, 2, Err, "--set Adjust: expected EFFECT/KEY=VALUE", 4},
        {{"--apply", in, "--set", "/SelectiveHueReds=1", "--out", out}, 2, Err, "expected EFFECT/KEY=VALUE", 4},
        {{"--apply", in, "--set", "Adjust/SelectiveHueReds", "--out", out}, 2, Err, "expected EFFECT/KEY=VALUE", 4},
        // A value is a value; -v anywhere; one --out.
        {{"--apply", in, "--out", "--help"}, 255, Err, "--out --help: the result is saved in the photo's own", 1},
        {{"--apply", in, "--set", "--out", out}, 2, Err, "--set --out: expected EFFECT/KEY=VALUE", 4},
        {{"-v", "--apply", in, "--out", out}, 0, Err, "addTFx", -1},
        {{"--apply", in, "--out", out2, "--out", out}, 2, Err, "--out given twice", 4},
        {{"-v"}, 2, Err, "-v needs a photo", -1},
        // The real cause first, on one line.
        {{"--apply", scratch("missing.jpg"), "--out", scratch("o.png")}, 255, Err, "missing.jpg does not exist", 1},
        {{"--apply", in, "--out", "/tmp"}, 255, Err, "cannot save the result: /tmp is a folder", 1},
        {{"--apply", in, "--out", "/dev/null"}, 255, Err, "/dev/null is not a regular file", 1},
        {{"--apply", missingWithNewline, "--out", out}, 255, Err, "missing\\nphoto.tif does not exist", 1},
        {{"--apply", in, "--out", scratch("nofolder/o.tif")}, 255, Err, "lies in a folder that does not exist", 1},
        {{"--apply", in, "--out", scratch(QString(300, 'o') + ".tif")}, 255, Err, "has too long a name", 1},
        {{"--apply", scratch(QString(300, 'p') + ".tif"), "--out", out}, 255, Err, "has too long a name", 1},
    };
    for (size_t i = static_cast<size_t>(part); i < std::size(rows); i += kTableParts) {
        const Row& row = rows[i];
        const std::string what = row.args.join(' ').toStdString();
        QFile::remove(out);
        QFile::remove(srgbOut);
        const Result r = runApp(row.args, 90000, false, row.program, row.fileSizeLimit, row.platform);
        EXPECT_EQ(r.exitCode, row.exitCode) << what << ": " << r.err.toStdString();
        EXPECT_TRUE((row.stream == Out ? r.out : r.err).contains(row.word)) << what << ": " << r.err.toStdString();
        if (row.errLines >= 0) {
            EXPECT_EQ(r.err.count('\n'), row.errLines) << what << ": " << r.err.toStdString();
        }
        EXPECT_FALSE(r.err.contains("disk full")) << what;
        // Qt's start-up warnings are not the --apply road's to show.
        if (row.args.contains("--apply")) {
            EXPECT_FALSE(r.err.contains("XDG_RUNTIME_DIR")) << what;
        }
        const bool saves = row.exitCode == 0 && row.args.contains("--out") && !row.args.contains("--help");
        EXPECT_EQ(QFile::exists(row.args.contains(srgbPng) ? srgbOut : out), saves) << what;
        EXPECT_FALSE(QFile::exists(out2)) << what;
        EXPECT_EQ(specialfiles::snapshot(QFile::encodeName(in).toStdString()), inBefore) << what;
    }
    // The window road says nothing while its window waits for the user,
    // unless -v (anywhere) asks for the engine's trace. Stopped there, it
    // leaves the photo as it was.
    const struct {
        QStringList args;
        const char* word;  // "": nothing at all on standard error
    } windowRows[] = {
        {{in}, ""},
        {{in, "-v"}, "addTFx"},
        {{"--verbose", in}, "addTFx"},
    };
    for (size_t i = static_cast<size_t>(part); i < std::size(windowRows); i += kTableParts) {
        const auto& row = windowRows[i];
        const std::string what = row.args.join(' ').toStdString();
        const Result r = runWindowUntilIdle(row.args);
        EXPECT_EQ(r.exitCode, SIGTERM) << what << ": " << r.err.toStdString();
        if (*row.word) {
            EXPECT_TRUE(r.err.contains(row.word)) << what << ": " << r.err.toStdString();
        } else {
            EXPECT_EQ(r.err, QString()) << what;
        }
        EXPECT_EQ(specialfiles::snapshot(QFile::encodeName(in).toStdString()), inBefore) << what;
    }

    QDir(bare).removeRecursively();
    if (part != 0)
        return;
    // The PNG with the refused profile was saved with the sRGB chunk.
    QFile saved(srgbOut);
    ASSERT_TRUE(QFile::exists(srgbPng));
    const Result again = runApp({"--apply", srgbPng, "--out", srgbOut});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.contains("sRGB")) << "no sRGB chunk";
    EXPECT_FALSE(bytes.contains("iCCP"));
}

INSTANTIATE_TEST_SUITE_P(AppProcess, CommandLineTable, ::testing::Range(0, kTableParts));

// A preset value a slider cannot take is clamped (or taken as 0) as the
// window would, and said: one warning line each naming preset, key, value.
TEST(AppProcess, ApplySaysWhichPresetValuesItCouldNotTakeAsTheyStand)
{
    startuptest::app();
    const QString in = scratch("odd-in.tif"), out = scratch("odd-out.tif"), preset = scratch("odd.vmp");
    samples::Picture pic;
    std::vector<unsigned char> icc;
    ASSERT_TRUE(writeSample(in, 32, 24, pic, icc));
    QFile f(preset);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first effect's element stays empty when Adjust is the second.
    f.write(QByteArray("<root><VelmorLabs><VelmorOrvella Version=\"1\">\n<P>\n") +
            (adjustRow() == 1 ? "<TFx>\n</TFx>\n" : "") +
            "<TFx>\n<Parameters SelectiveHueReds=\"5000\" SelectiveSatReds=\"nan\" SelectiveLumReds=\"1e999\" "
            "SelectiveHueBlues=\"-300\" Selective=\"7\" TFxCommon=\"1\"/>\n</TFx>\n</P>\n</VelmorOrvella></VelmorLabs></root>\n");
    f.close();
    QFile::remove(out);
    const Result r = runApp({"--apply", in, "--preset", preset, "--out", out});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
    const QString head = "velmor-orvella: warning: the preset " + preset + ": Adjust/";
    EXPECT_EQ(r.err.toStdString(), QStringList({head + "SelectiveLumReds=\"1e999\" is not a number; taken as 0",
                                                head + "SelectiveSatReds=\"nan\" is not a number; taken as 0",
                                                head + "SelectiveHueReds=5 is outside the range -1 to 1; clamped",
                                                head + "Selective=7 is neither 0 nor 1; taken as on", ""})
                                       .join('\n')
                                       .toStdString());
}

// Photos, presets and targets that are not regular files, and read-only
// targets: refused before the render with the path and the reason, exit -1,
// nothing touched and nothing left behind.
TEST(AppProcess, ApplyRefusesSpecialFilesUntouched)
{
    startuptest::app();
    const QString folder = scratch("special");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString in = folder + "/in.tif";
    samples::Picture pic;
    std::vector<unsigned char> icc;
    ASSERT_TRUE(writeSample(in, 32, 24, pic, icc));
    const QString readOnlyPhoto = folder + "/readonly.tif";
    ASSERT_TRUE(QFile::copy(in, readOnlyPhoto));
    ASSERT_EQ(chmod(QFile::encodeName(readOnlyPhoto).constData(), 0444), 0);
    using specialfiles::Kind;
    const struct Case {
        const char* role;
        Kind kind;
        const char* says;
    } cases[] = {
        {"photo", Kind::Fifo, "the photo SPECIAL is not a regular file"},
        {"photo", Kind::LinkToFifo, "the photo SPECIAL is not a regular file"},
        {"preset", Kind::Fifo, "cannot read the preset SPECIAL: it is not a regular file"},
        {"out", Kind::Fifo, "cannot save the result: SPECIAL is not a regular file"},
        {"out", Kind::LinkToFifo, "cannot save the result: SPECIAL is not a regular file"},
        {"out", Kind::Device, "cannot save the result: SPECIAL is not a regular file"},
        {"out", Kind::LinkToDevice, "cannot save the result: SPECIAL is not a regular file"},
        {"out", Kind::Folder, "cannot save the result: SPECIAL is a folder"},
        {"out", Kind::ReadOnly, "cannot save the result: SPECIAL is read-only"},
        {"out", Kind::LinkToReadOnly, "cannot save the result: SPECIAL is read-only"},
        {"in place", Kind::ReadOnly, "cannot save the result: SPECIAL is read-only"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString role = c.role;
        QString special = folder + QStringLiteral("/special%1.%2").arg(n++).arg(role == "preset" ? "xml" : "tif");
        if (role == "in place") {
            special = readOnlyPhoto;
        } else if (!specialfiles::make(QFile::encodeName(special).toStdString(), c.kind)) {
            std::printf("skipped: %s %s (device nodes need root)\n", c.role, specialfiles::name(c.kind));
            continue;
        }
        const std::string before = specialfiles::snapshot(QFile::encodeName(special).toStdString());
        QStringList args{"--apply", role == "photo" || role == "in place" ? special : in};
        if (role == "preset")
            args << "--preset" << special;
        if (role == "out")
            args << "--out" << special;
        else if (role != "in place")
            args << "--out" << folder + "/out.tif";
        const Result r = runApp(args, 30000);
        const QString says = QString(c.says).replace("SPECIAL", special);
        EXPECT_EQ(r.exitCode, 255) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(says)) << says.toStdString() << " / " << r.err.toStdString();
        EXPECT_EQ(specialfiles::snapshot(QFile::encodeName(special).toStdString()), before) << c.role;
        EXPECT_FALSE(QFile::exists(folder + "/out.tif")) << c.role;
    }
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        EXPECT_FALSE(name.contains(".kvsave")) << name.toStdString();
    QDir(folder).removeRecursively();
}
#endif

#endif
