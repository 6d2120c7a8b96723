// The built application as a real process: started bare, on the host road
// with this test as the creator, and with --apply on a 16-bit TIFF.
#include "chart.h"
#include "startupenv.h"

#include "app/exchange/CKVIPC.h"
#include "app/exchange/IPCParams2.h"
#include "app/samples/samplepicture.h"
#include "common/specialfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstring>
#include <memory>

#ifdef ORVELLA_APP

namespace {

struct Result {
    int exitCode = -2;
    QString err;
};

// Runs the application without a display: no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM, so it must choose its own platform and never wait on a box.
Result runApp(const QStringList& args, int timeoutMs = 90000, bool trace = false)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (trace)
        env.insert("KVTRACE", "");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORVELLA_APP), args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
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

TEST(AppProcess, ApplyRefusesBadInputAndWritesNothing)
{
    startuptest::app();
    const QString in = scratch("bad-in.tif"), out = scratch("bad-out.tif");
    samples::Picture pic;
    std::vector<unsigned char> icc;
    ASSERT_TRUE(writeSample(in, 64, 48, pic, icc));
    QFile junk(scratch("junk.tif"));
    junk.open(QIODevice::WriteOnly);
    junk.write("this is no picture");
    junk.close();
    struct Case {
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {{"--apply", scratch("missing.tif"), "--out", out}, "Cannot Load Image"},
        {{"--apply", junk.fileName(), "--out", out}, "Cannot Load Image"},
        {{"--apply", in, "--set", "Adjust/NoSuchKey=1", "--out", out}, "NoSuchKey"},
        {{"--apply", in, "--set", "Nothing/SelectiveHueReds=1", "--out", out}, "Nothing"},
        {{"--apply", in, "--set", "Adjust/SelectiveHueReds=abc", "--out", out}, "not a number"},
        {{"--apply"}, "needs a photo"},
    };
    for (const Case& c : cases) {
        QFile::remove(out);
        const Result r = runApp(c.args);
        EXPECT_EQ(r.exitCode, 255) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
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
