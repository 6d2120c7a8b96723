/*
 * Builds the one application that the start-up tests share and gives them folders, settings and
 * child processes that stay apart from the user's own. A global gtest environment creates the
 * scratch folder first, then points the environment variables into it, and only then constructs
 * KVApp; it tears down in reverse. The helpers read the same static state, so app() and
 * scratchDir() may be used only between that set-up and tear-down. Programs started from here get
 * a cleaned copy of the environment.
 */
#include "startupenv.h"

#include "app/shell/KVApp.h"
#include "app/shell/startup.h"
#include "common/childrun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace startuptest {
namespace {

// Follows the kernel's link to the running program, so the result does not depend on the working
// directory.
QString exeDir()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

// Holds argc and argv as well, because Qt refers to them for as long as the application object
// lives.
struct State {
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<KVApp> app;
    int argc = 1;
    char name[32] = "test_app_startup";
    char* argv[2] = {name, nullptr};
};

// Created on first use, so it does not depend on the order in which static objects are
// initialised.
State& state()
{
    static State s;
    return s;
}

// Built before the first test and torn down after the last: the folders and
// the environment must exist before Qt reads them.
class StartupEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        State& s = state();
        s.scratch = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/startup-test-XXXXXX"));
        const QString base = s.scratch->path();
        QDir().mkpath(base + QStringLiteral("/config"));
        QDir().mkpath(base + QStringLiteral("/ipc"));
        setenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/config")).constData(), 1);
        setenv("ORVELLA_IPC_BASE", QFile::encodeName(base + QStringLiteral("/ipc")).constData(), 1);
        unsetenv("KVTRACE");
#ifdef ORVELLA_HUESHIFT_PLUGIN
        const QString filters = QDir(exeDir()).filePath(QStringLiteral("filters"));
        // QFile::copy does not overwrite, so a plug-in left by an earlier run has to go first.
        QDir(filters).removeRecursively();
        QDir().mkpath(filters);
        QFile::copy(QStringLiteral(ORVELLA_HUESHIFT_PLUGIN), QDir(filters).filePath(QStringLiteral("libhueshift.so")));
#endif
        s.app = std::make_unique<KVApp>(s.argc, s.argv);
        startup::setupApplication(*s.app);
    }
    void TearDown() override
    {
        // The application goes before the folder that holds its settings.
        state().app.reset();
        state().scratch.reset();
    }
};

::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

} // namespace

KVApp& app()
{
    return *state().app;
}

QString scratchDir()
{
    return state().scratch->path();
}

void clearSettings()
{
    QSettings settings;
    settings.clear();
    // Writes the emptied store out now, without waiting for the event loop.
    settings.sync();
}

// Lies outside the scratch folder, so the pictures outlast the run.
QString screenshotDir()
{
    const QString dir = QDir(exeDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    return dir;
}

namespace {

// Started with every signal at its default, as a shell starts a program.
class PlainProcess : public QProcess {
protected:
    // Runs in the child between fork and exec, so the test program's own signal handling stays
    // unchanged.
    void setupChildProcess() override { childrun::defaultSignals(); }
};

} // namespace

int runBuilt(const QString& program, const QStringList& args, QString* err, const QStringList& extraEnv)
{
    PlainProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
#ifdef ORVELLA_APP
    env.insert("ORVELLA_APP_PATH", QStringLiteral(ORVELLA_APP));
#endif
#ifdef ORVELLA_FILTER_PLUGIN
    env.insert("ORVELLA_FILTER_PLUGIN", QStringLiteral(ORVELLA_FILTER_PLUGIN));
#endif
    // Under the leak checker its summary of used suppressions would add lines.
    if (env.contains("LSAN_OPTIONS"))
        env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":print_suppressions=0");
    // Splits at the first equals sign only: "A=b=c" sets A to "b=c". Coming last, these entries
    // can also bring back a display variable removed above.
    for (const QString& entry : extraEnv)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(program, args);
    // Also false when the program could not be started, which gives -100 as well; *err is then
    // left untouched.
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        return -100;
    }
    *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -101;
}

std::string freshFolder(const char* name)
{
    const QString dir = QDir(scratchDir()).filePath(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return QFile::encodeName(dir).toStdString();
}

// A folder that cannot be opened gives an empty list, just as an empty one does. Sorting is needed
// because readdir promises no order.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace startuptest
