// The host road as a user meets it: orvella-host (the photo editor's
// stand-in) runs the filter plug-in, which starts the built application over
// real segments; and the application started bare, over exchanges that
// cannot be answered.
#include "startupenv.h"

#include "app/exchange/CKVIPC.h"
#include "app/exchange/IPCParams2.h"
#include "app/exchange/SegmentFiles.h"
#include "app/samples/samplepicture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(ORVELLA_APP) && defined(ORVELLA_HOST) && defined(ORVELLA_FILTER_PLUGIN)

// Named, not anonymous: the unity build puts this file beside others with
// helpers of the same names.
namespace hostprocess {

struct Result {
    int exitCode = -2;
    QString err;
};

// A built program without a display, as startuptest::runBuilt runs it, with
// `env` ("NAME=VALUE") added (the test program itself runs without KVTRACE).
Result runProgram(const QString& program, const QStringList& args, const QStringList& env = {})
{
    Result r;
    r.exitCode = startuptest::runBuilt(program, args, &r.err, env);
    return r;
}

QString scratch(const QString& name)
{
    return QDir(startuptest::scratchDir()).filePath(name);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Each row: a host run's extra arguments, environment (the application the
// plug-in starts among it) and parameter file; its exit code, a word on
// standard error and the number of lines there (-1: not counted). The
// picture and a refused run's parameter file are never touched; OUT exists
// only after exit 0.
TEST(HostProcess, RunsAsUsersMeetThem)
{
    startuptest::app();
    const QString in = scratch("hp-in.tif"), out = scratch("hp-out.tif"), params = scratch("hp-params.txt");
    ASSERT_TRUE(samples::writeTiff16(in.toStdString(), samples::makeSamplePicture(48, 32), samples::srgbProfile()));
    const QByteArray picture = contents(in);
    // The application in a folder without "filters".
    const QString bare = scratch("hp-no-effects");
    QDir(bare).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(bare));
    ASSERT_TRUE(QFile::copy(ORVELLA_APP, bare + "/velmor-orvella"));

    struct Row {
        const char* name;
        QStringList args;
        QStringList env;
        QByteArray paramText;
        int exitCode;
        QByteArray word;
        int errLines;
    };
    const Row rows[] = {
        {"quiet on success", {}, {}, "kc00 f 0.2\n", 0, "", 0},
        {"-v lets the engine's trace through", {"-v"}, {}, "kc00 f 0.2\n", 0, "addTFx", -1},
        {"so does KVTRACE", {}, {"KVTRACE="}, "kc00 f 0.2\n", 0, "addTFx", -1},
        {"one line per unknown key", {}, {}, "kc26 f 0.5\nk226 f 0.1\nzz99 i 1\n", 0, "\"kc26\"", 2},
        {"no effect plug-in", {}, {"ORVELLA_APP_PATH=" + bare + "/velmor-orvella"}, "kc00 f 0.2\n", 1,
         "no effect plug-in found in " + bare.toLatin1() + "/filters; nothing was applied", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(out);
        writeFile(params, row.paramText);
        const QStringList args = QStringList{"run", in, out, "--params", params} + row.args;
        const Result r = runProgram(ORVELLA_HOST, args, row.env);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(row.word)) << r.err.toStdString();
        if (row.errLines >= 0) {
            EXPECT_EQ(r.err.count('\n'), row.errLines) << r.err.toStdString();
        }
        EXPECT_EQ(contents(in), picture);
        EXPECT_EQ(QFile::exists(out), row.exitCode == 0);
        if (row.exitCode != 0) {
            EXPECT_EQ(contents(params), row.paramText);
        }
    }
    // Both unknown keys are named; the known one was taken.
    writeFile(params, "kc26 f 0.5\nk226 f 0.1\nzz99 i 1\n");
    const Result r = runProgram(ORVELLA_HOST, {"run", in, out, "--params", params});
    EXPECT_TRUE(r.err.contains("\"zz99\"")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("k226")) << r.err.toStdString();
    EXPECT_TRUE(contents(params).contains("k226 f 0.10000000000000001")) << contents(params).toStdString();
    QDir(bare).removeRecursively();
}

// Started without a host, or over an exchange it cannot use: the message
// says why, exit -1.
TEST(HostProcess, UnusableExchangeSaysWhy)
{
    startuptest::app();
    const QString userDirName = QFileInfo(QString::fromStdString(ipcfiles::userDir())).fileName();
    struct Case {
        const char* name;
        void (*prepare)(const QString& base, const QString& user);
        const char* words;
    };
    const Case cases[] = {
        {"no exchange", [](const QString&, const QString&) {}, "__velmorOrvella_paramInfo: No such file or directory"},
        {"a file for the user's folder",
         [](const QString& base, const QString& user) { writeFile(base + "/" + user, "x"); },
         "not a directory of ours"},
        {"a short record info file",
         [](const QString& base, const QString& user) {
             const QString dir = base + "/" + user + "/Velmor_IPC";
             ASSERT_TRUE(QDir().mkpath(dir));
             QFile::setPermissions(base + "/" + user, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
             QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
             writeFile(dir + "/__velmorOrvella_paramInfo", "12345678");
             writeFile(dir + "/__velmorOrvella_param", QByteArray(848, 0));
         },
         "__velmorOrvella_paramInfo: short info file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = scratch("hp-base");
        QDir(base).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(base));
        c.prepare(base, userDirName);
        const Result r = runProgram(ORVELLA_APP, {}, {"ORVELLA_IPC_BASE=" + base});
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_TRUE(r.err.startsWith("velmor-orvella: no host exchange to answer (")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.words)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--apply")) << r.err.toStdString();
        QDir(base).removeRecursively();
    }

    // A record without its planes: the fatal error carries the reason, and
    // the creator gets its status and text.
    CKVIPC<IPCParams2> param(kIpcParamName, 1);
    IPCParams2* rec = param.m_data_p;
    rec->runMode = 0;
    rec->status = kIpcStatusPending;
    rec->bytesPerSample = 2;
    const Result r = runProgram(ORVELLA_APP, {});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.err.contains("Unknown Exception from GUI - Error Code: 2007")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("__velmorOrvella_plane0Info: No such file or directory")) << r.err.toStdString();
    EXPECT_EQ(ipcReadStatus(rec), kIpcStatusError);
    EXPECT_STREQ(rec->errorText, "unknown throw from GUI");
}

} // namespace hostprocess

#endif
