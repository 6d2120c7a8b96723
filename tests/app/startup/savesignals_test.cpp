// The built programs as users run them (every signal at its default, see
// childrun.h) on the --apply road and the host road: a file-size limit
// makes a save fail with a message instead of killing the process; a stop
// signal during a save leaves no temporary file; an input or output name
// swapped for a FIFO while a run goes on never hangs it and is never
// replaced.
#include "startupenv.h"
#include "windowfixture.h"

#include "app/fileguard/savesignals.h"
#include "app/kvimageio/ImageIORecord.h"
#include "app/samples/samplepicture.h"
#include "app/shell/KVApp.h"
#include "app/shell/KvRunMode.h"
#include "common/childrun.h"
#include "common/craftedprofiles.h"
#include "common/nameswap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#if defined(ORVELLA_APP) && defined(ORVELLA_HOST) && defined(ORVELLA_FILTER_PLUGIN)

namespace {

using startuptest::entries;
using startuptest::freshFolder;


// A save's temporary file: the image library's or the host stand-in's.
bool isTemporary(const std::string& name)
{
    return name.find(".kvsave") != std::string::npos || name.find(".tmp-") != std::string::npos;
}

// The first temporary file in the folder, or "".
std::string temporaryIn(const std::string& dir)
{
    for (const std::string& n : entries(dir))
        if (isTemporary(n))
            return n;
    return std::string();
}

// Waits until a save's temporary file shows in `dir` (true) or the child
// ends or `limit` passes (false). Woken by the folder's own events rather
// than by listing it over and over: a sanitized child takes seconds to
// reach its save, and the listings cost more than the child.
bool awaitTemporary(const std::string& dir, childrun::Child& child, std::chrono::seconds limit)
{
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "inotify on " << dir << ": " << std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    bool seen = false;
    // The listing after the watch is set: a file made before it is seen too.
    while (!(seen = !temporaryIn(dir).empty()) && child.running() && std::chrono::steady_clock::now() < end) {
        // The child's end makes no folder event: look again every 20 ms.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char events[4096];
            while (read(fd, events, sizeof events) > 0) {
            }
        }
    }
    close(fd);
    return seen;
}

// A 16-bit TIFF of the sample picture, or an 8-bit PNG of noise (which no
// compression shrinks).
void writePhoto(const std::string& path, int w, int h)
{
    if (QFileInfo(QString::fromStdString(path)).suffix() == "png") {
        QImage img(w, h, QImage::Format_RGB888);
        std::mt19937 rng(7);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                img.scanLine(y)[x] = static_cast<uchar>(rng());
        ASSERT_TRUE(img.save(QString::fromStdString(path)));
        return;
    }
    ASSERT_TRUE(samples::writeTiff16(path, samples::makeSamplePicture(w, h), samples::srgbProfile()));
}

enum class Road { Apply, Host };

struct RoadRun {
    Road road;
    std::string in, out, params;
};

std::vector<std::string> argvOf(const RoadRun& r)
{
    if (r.road == Road::Apply)
        return {ORVELLA_APP, "--apply", r.in, "--set", "Adjust/SelectiveHueReds=0.5", "--out", r.out};
    return {ORVELLA_HOST, "run", r.in, r.out, "--params", r.params};
}

childrun::Options optionsFor(const std::string& errFile, rlim_t limit = 0)
{
    childrun::Options o;
    o.errFile = errFile;
    o.fileSizeLimit = limit;
    o.env = {"ORVELLA_APP_PATH=" ORVELLA_APP, "ORVELLA_FILTER_PLUGIN=" ORVELLA_FILTER_PLUGIN};
    // No display: the runs choose their own platform.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        o.env.push_back(name);
    // Under the leak checker its summary of used suppressions would add lines.
    if (const char* lsan = std::getenv("LSAN_OPTIONS"))
        o.env.push_back(std::string("LSAN_OPTIONS=") + lsan + ":print_suppressions=0");
    return o;
}

// The host road's parameter file: the same edit as --apply's.
std::string writeParams(const std::string& dir)
{
    const QString filters = QFileInfo(QStringLiteral(ORVELLA_APP)).absolutePath() + QStringLiteral("/filters");
    const bool quorin = QFile::exists(filters + QStringLiteral("/libquorin.so"));
    const std::string path = dir + "/params.txt";
    std::ofstream(path) << (quorin ? "hs" : "kc") << "00 f 0.5\n";  // SelectiveHueReds
    return path;
}

const char* roadName(Road r)
{
    return r == Road::Apply ? "--apply" : "host";
}

} // namespace

// ulimit -f: the write fails with EFBIG, the run says so in one line and
// exits non-zero; no temporary file and no output are left, the photo is
// untouched.
TEST(SaveSignals, FileSizeLimitFailsTheSaveWithAMessage)
{
    startuptest::app();
    const struct Case {
        Road road;
        const char* ext;
        const char* says;
    } cases[] = {
        {Road::Apply, "tif", "File too large"},
        {Road::Apply, "png", "File too large"},
        {Road::Host, "tif", "File too large"},
        {Road::Host, "png", "File too large"},
    };
    for (const Case& c : cases) {
        const std::string dir = freshFolder("fsize");
        RoadRun run{c.road, dir + "/photo." + c.ext, dir + "/out." + c.ext, writeParams(dir)};
        writePhoto(run.in, 320, 240);
        const std::string before = childrun::fileText(run.in);
        const std::string err = dir + "/stderr.txt";
        childrun::Child child(argvOf(run), optionsFor(err, 40000));
        const int status = child.wait(120000);
        const std::string what = std::string(roadName(c.road)) + " " + c.ext;
        const std::string text = childrun::fileText(err);
        ASSERT_NE(status, -1) << what << ": hung";
        ASSERT_TRUE(WIFEXITED(status)) << what << ": killed by signal " << WTERMSIG(status);
        EXPECT_NE(WEXITSTATUS(status), 0) << what;
        EXPECT_NE(text.find(c.says), std::string::npos) << what << ": " << text;
        if (c.road == Road::Apply) {
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << what << ": " << text;
        }
        EXPECT_EQ(temporaryIn(dir), "") << what;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(run.out))) << what;
        EXPECT_EQ(childrun::fileText(run.in), before) << what;
    }
}

// A stop signal while the picture is being written (Ctrl-\ among them): the
// temporary file is removed and the process ends with that signal's own
// status.
TEST(SaveSignals, StopSignalDuringASaveLeavesNoTemporaryFile)
{
    startuptest::app();
    const struct Case {
        Road road;
        int sig;
    } cases[] = {
        {Road::Apply, SIGTERM},
        {Road::Apply, SIGINT},
        {Road::Apply, SIGHUP},
        {Road::Apply, SIGQUIT},
        {Road::Host, SIGTERM},
        {Road::Host, SIGQUIT},
    };
    const std::string dir = freshFolder("stop");
    const std::string in = dir + "/photo.tif";
    // Large enough that the save lasts while the signal is sent; a quarter
    // of it under the sanitizers, which slow the save as much.
    if (startuptest::sanitized())
        writePhoto(in, 2000, 1500);
    else
        writePhoto(in, 4000, 3000);
    const std::string before = childrun::fileText(in);
    const std::string params = writeParams(dir);
    for (const Case& c : cases) {
        const std::string what = std::string(roadName(c.road)) + " " + strsignal(c.sig);
        const RoadRun run{c.road, in, dir + "/out.tif", params};
        childrun::Child child(argvOf(run), optionsFor(dir + "/stderr.txt"));
        // Signalled as soon as the temporary file appears.
        ASSERT_TRUE(awaitTemporary(dir, child, std::chrono::seconds(120))) << what << ": the save was not seen";
        child.signal(c.sig);
        const int status = child.wait(60000);
        ASSERT_NE(status, -1) << what << ": hung";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << what << ": status " << status;
        EXPECT_EQ(temporaryIn(dir), "") << what;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(run.out))) << what;
        EXPECT_EQ(childrun::fileText(in), before) << what;
    }
}

// Standard error a pipe nobody reads any more (`... 2>&1 | head -0` in a
// script) while the save has a warning to print (an RGB PNG with a grey
// profile, which the PNG file cannot keep): the save completes, the run
// exits as a successful one, and nothing is left beside the picture.
TEST(SaveSignals, ClosedStandardErrorLetsTheSaveComplete)
{
    startuptest::app();
    for (const Road road : {Road::Apply, Road::Host}) {
        const std::string what = roadName(road);
        const std::string dir = freshFolder("closedpipe");
        const RoadRun run{road, dir + "/photo.png", dir + "/out.png", writeParams(dir)};
        craftedprofiles::writePng(run.in, false, {craftedprofiles::iccp("ICC Profile", craftedprofiles::greyProfile())},
                                  64, 48);
        const std::string before = childrun::fileText(run.in);
        childrun::Options o = optionsFor("");
        o.errClosedPipe = true;
        childrun::Child child(argvOf(run), o);
        const int status = child.wait(120000);
        ASSERT_NE(status, -1) << what << ": hung";
        ASSERT_TRUE(WIFEXITED(status)) << what << ": killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << what;
        EXPECT_EQ(temporaryIn(dir), "") << what;
        EXPECT_EQ(childrun::fileText(run.in), before) << what;
        const QImage saved(QString::fromStdString(run.out));
        EXPECT_EQ(saved.size(), QSize(64, 48)) << what << ": the result is not a whole picture";
        EXPECT_FALSE(craftedprofiles::pngColour(run.out).iccp) << what;
    }
}

// The photo's name swapped between a regular file and a FIFO all through
// each run: every run ends (done, or refused as not a regular file) and the
// photo's bytes are never lost.
TEST(SaveSignals, InputSwappedWithAFifoNeverHangs)
{
    startuptest::app();
    // Fewer under the sanitizers, where each start of a program costs seconds.
    const int kRuns = startuptest::sanitized() ? 4 : 12;
    for (const Road road : {Road::Apply, Road::Host}) {
        for (const char* ext : {"png", "tif"}) {
            if (road == Road::Host && std::string(ext) == "png")
                continue;  // one format suffices for the host's single reader entry
            const std::string dir = freshFolder("swapin");
            const std::string real = dir + "/real." + std::string(ext);
            writePhoto(real, 96, 64);
            const std::string before = childrun::fileText(real);
            const RoadRun run{road, dir + "/photo." + std::string(ext), dir + "/out." + std::string(ext), writeParams(dir)};
            ASSERT_EQ(link(real.c_str(), run.in.c_str()), 0);
            int done = 0, refused = 0;
            for (int i = 0; i < kRuns; ++i) {
                unlink(run.out.c_str());
                const std::string err = dir + "/stderr.txt";
                int status;
                {
                    NameSwapper swapper(run.in, real);
                    childrun::Child child(argvOf(run), optionsFor(err));
                    status = child.wait(60000);
                }
                const std::string what = std::string(roadName(road)) + " " + ext + " run " + std::to_string(i);
                const std::string text = childrun::fileText(err);
                ASSERT_NE(status, -1) << what << ": hung";
                ASSERT_TRUE(WIFEXITED(status)) << what << ": signal " << WTERMSIG(status);
                if (WEXITSTATUS(status) == 0)
                    ++done;
                else if (text.find("not a regular file") != std::string::npos)
                    ++refused;
                else
                    ADD_FAILURE() << what << ": " << text;
                EXPECT_EQ(childrun::fileText(real), before) << what;
                EXPECT_EQ(temporaryIn(dir), "") << what;
            }
            std::printf("%s %s: %d done, %d refused\n", roadName(road), ext, done, refused);
        }
    }
}

// The output's name becomes a FIFO once, at a random moment while the
// picture is written (target absent or a regular file at the start): the
// FIFO is never replaced, and nothing is left beside it.
TEST(SaveSignals, OutputTurnedIntoAFifoIsNeverReplaced)
{
    startuptest::app();
    // Fewer under the sanitizers, where each start of a program costs seconds.
    const int kRuns = startuptest::sanitized() ? 4 : 12;
    std::mt19937 rng(11);
    for (const Road road : {Road::Apply, Road::Host}) {
        for (const bool existed : {false, true}) {
            const std::string dir = freshFolder("swapout");
            const RoadRun run{road, dir + "/photo.tif", dir + "/out.tif", writeParams(dir)};
            writePhoto(run.in, 800, 600);
            const std::string fifo = dir + "/fifo";
            for (int i = 0; i < kRuns; ++i) {
                const std::string what = std::string(roadName(road)) + (existed ? " existing" : " absent") +
                                         " run " + std::to_string(i);
                unlink(run.out.c_str());
                unlink(fifo.c_str());
                ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
                if (existed)
                    std::ofstream(run.out) << "old";
                childrun::Child child(argvOf(run), optionsFor(dir + "/stderr.txt"));
                awaitTemporary(dir, child, std::chrono::seconds(120));
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
                ASSERT_EQ(std::rename(fifo.c_str(), run.out.c_str()), 0) << what;
                const int status = child.wait(60000);
                ASSERT_NE(status, -1) << what << ": hung";
                ASSERT_TRUE(WIFEXITED(status)) << what << ": signal " << WTERMSIG(status);
                struct stat st;
                ASSERT_EQ(lstat(run.out.c_str(), &st), 0) << what;
                EXPECT_TRUE(S_ISFIFO(st.st_mode)) << what << ": the FIFO was replaced";
                EXPECT_EQ(temporaryIn(dir), "") << what;
            }
        }
    }
}

// The window's OK under a file-size limit, in this process set up as the
// program's start sets it up: the save fails with "File too large", the
// window stays open with its settings for another OK, and no temporary file
// is left.
TEST(SaveSignals, WindowKeepsTheEditsWhenTheFileSizeLimitStopsTheSave)
{
    startuptest::app();
    fileguard::prepareSaveSignals();
    QLibrary library(QStringLiteral(ORVELLA_KVIMAGEIO));
    const auto save = reinterpret_cast<KvImageSaveFn>(library.resolve("kvImageSave"));
    ASSERT_NE(save, nullptr) << library.errorString().toStdString();
    const std::string dir = freshFolder("window");
    const std::string out = dir + "/photo.tif";
    KvRunMode::setUserPresent(false);
    {
        startuptest::WindowOverChart f(0.5);
        // Noise: no compression brings it under the limit.
        std::vector<uint16_t> pixels(size_t(f.chart.width) * f.chart.height * 3);
        std::mt19937 rng(3);
        for (uint16_t& v : pixels)
            v = static_cast<uint16_t>(rng() % 32768);
        ImageIORecord record{};
        record.data16 = pixels.data();
        record.rowBytes = f.chart.width * 6;
        record.width = f.chart.width;
        record.height = f.chart.height;
        record.bitsPerChannel = 16;
        QString failure;
        f.window->setSaveStep([&](QString& why) {
            try {
                save(out.c_str(), &record, 0);
                return true;
            } catch (const char* text) {
                why = failure = QString::fromLocal8Bit(text);
                return false;
            }
        });
        struct rlimit before, small;
        getrlimit(RLIMIT_FSIZE, &before);
        small = before;
        small.rlim_cur = 2000;
        setrlimit(RLIMIT_FSIZE, &small);
        f.window->show();
        f.window->okClicked();
        setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_TRUE(failure.contains("File too large")) << failure.toStdString();
        EXPECT_EQ(f.window->errorCode, -1);
        EXPECT_TRUE(f.window->isVisible());
        EXPECT_EQ(entries(dir), std::vector<std::string>{}) << "nothing saved, nothing left";
        // The settings are still there: the next OK saves.
        f.window->okClicked();
        EXPECT_EQ(f.window->errorCode, 0);
        EXPECT_FALSE(f.window->isVisible());
        EXPECT_EQ(entries(dir), std::vector<std::string>{"photo.tif"});
    }
    KvRunMode::setUserPresent(true);
    startuptest::app().m_mainWindow_p = nullptr;
}

#endif
