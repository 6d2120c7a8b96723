// Opening inputs once and checking the descriptor: every kind of thing at the
// name gets its reason without the open blocking, and a name swapped between
// a regular file and a FIFO while it is opened never hangs the opener.
#include "app/fileguard/fileguard.h"
#include "app/fileguard/savesignals.h"
#include "common/nameswap.h"
#include "common/specialfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>

namespace {

class FileGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvella-fileguard-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return dir + "/" + name; }
    std::string regular(const char* name, const std::string& text = "content") const
    {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

    std::string dir;
};

bool makeSocket(const std::string& path)
{
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (s >= 0)
        close(s);
    return ok;
}

std::string readAll(int fd)
{
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, size_t(n));
    return s;
}

} // namespace

TEST_F(FileGuardTest, ReasonsHaveDistinctWords)
{
    std::set<std::string> seen;
    for (int r = fileguard::NoName; r <= fileguard::UnderAFile; ++r) {
        const std::string words = fileguard::text(fileguard::Reason(r));
        EXPECT_FALSE(words.empty()) << r;
        EXPECT_TRUE(seen.insert(words).second) << words;
    }
    EXPECT_STREQ(fileguard::text(fileguard::Ok), "");
    EXPECT_STREQ(fileguard::text(fileguard::NotRegular), "is not a regular file");
}

// Each kind of thing at the name: the reason, and no open that blocks (a
// hang ends the child by its alarm).
TEST_F(FileGuardTest, OpenInputRefusesAllButRegularFiles)
{
    using specialfiles::Kind;
    const std::string photo = regular("photo.png", "pixels");
    ASSERT_EQ(symlink(photo.c_str(), file("link").c_str()), 0);
    ASSERT_TRUE(specialfiles::make(file("fifo"), Kind::Fifo));
    ASSERT_TRUE(specialfiles::make(file("linkfifo"), Kind::LinkToFifo));
    ASSERT_TRUE(specialfiles::make(file("folder"), Kind::Folder));
    ASSERT_TRUE(makeSocket(file("socket")));
    const bool device = specialfiles::make(file("device"), Kind::Device);
    const struct Case {
        std::string path;
        int options;
        fileguard::Reason why;
    } cases[] = {
        {photo, 0, fileguard::Ok},
        {file("link"), 0, fileguard::Ok},
        {file("link"), fileguard::NoFollow, fileguard::Link},
        {file("missing"), 0, fileguard::Missing},
        {file("photo.png/below"), 0, fileguard::Missing},
        {"", 0, fileguard::NoName},
        {file("fifo"), 0, fileguard::NotRegular},
        {file("linkfifo"), 0, fileguard::NotRegular},
        {file("linkfifo"), fileguard::NoFollow, fileguard::Link},
        {file("folder"), 0, fileguard::Folder},
        {file("socket"), 0, fileguard::NotRegular},
        {device ? file("device") : std::string("/dev/null"), 0, fileguard::NotRegular},
    };
    for (const Case& c : cases) {
        const pid_t child = fork();
        if (child == 0) {
            alarm(5);
            const fileguard::Opened in = fileguard::openInput(c.path.c_str(), c.options);
            if (in.why != c.why || in.ok() != (c.why == fileguard::Ok))
                _exit(1);
            if (in.ok() && (readAll(in.fd) != "pixels" || (fcntl(in.fd, F_GETFL) & O_NONBLOCK) ||
                            !(fcntl(in.fd, F_GETFD) & FD_CLOEXEC) || !S_ISREG(in.st.st_mode)))
                _exit(2);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << c.path << ": hung (or crashed)";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.path << " expected " << fileguard::text(c.why);
    }
}

TEST_F(FileGuardTest, UnreadableKeepsTheOpensErrno)
{
    const std::string secret = regular("secret");
    chmod(secret.c_str(), 0);
    chmod(dir.c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
        // Root reads any file: the open is tried as nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const fileguard::Opened in = fileguard::openInput(secret.c_str());
        _exit(in.why == fileguard::Unreadable && in.err == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Writing opens (the trace file's): a FIFO without a reader is refused, not
// waited on, and a link at the name is refused with NoFollow.
// The real cause of a name that cannot be used, not a folder's rights.
TEST_F(FileGuardTest, MissingFolderUnderAFileAndOverLongNameSaidAsSuch)
{
    const std::string longName = dir + "/" + std::string(300, 'x') + ".tif";
    const std::string longPath = dir + "/" + std::string(5000, 'd') + "/p.tif";
    EXPECT_EQ(fileguard::saveProblem(file("nofolder/p.tif").c_str()), fileguard::FolderMissing);
    EXPECT_EQ(fileguard::saveProblem(longName.c_str()), fileguard::TooLong);
    EXPECT_EQ(fileguard::saveProblem(longPath.c_str()), fileguard::TooLong);
    EXPECT_EQ(fileguard::inputProblem(longName.c_str()), fileguard::TooLong);
    EXPECT_EQ(fileguard::openInput(longName.c_str()).why, fileguard::TooLong);
    // A name under a regular file: no folder's rights are involved.
    const std::string under = regular("plain") + "/p.tif";
    EXPECT_EQ(fileguard::saveProblem(under.c_str()), fileguard::UnderAFile);
    EXPECT_EQ(fileguard::targetProblem(under.c_str()), fileguard::UnderAFile);
    EXPECT_EQ(fileguard::openRegular(under.c_str(), O_WRONLY | O_CREAT, 0600).why, fileguard::UnderAFile);
}

TEST_F(FileGuardTest, OpenRegularForAppending)
{
    using specialfiles::Kind;
    ASSERT_TRUE(specialfiles::make(file("fifo"), Kind::Fifo));
    ASSERT_EQ(symlink(file("target").c_str(), file("dangling").c_str()), 0);
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
    EXPECT_EQ(fileguard::openRegular(file("fifo").c_str(), flags, 0600).why, fileguard::NotRegular);
    EXPECT_EQ(fileguard::openRegular(file("dangling").c_str(), flags, 0600).why, fileguard::Link);
    EXPECT_FALSE(std::filesystem::exists(file("target")));
    EXPECT_EQ(fileguard::openRegular(file("nofolder/trace").c_str(), flags, 0600).why, fileguard::Unreadable);
    const fileguard::Opened made = fileguard::openRegular(file("new").c_str(), flags, 0600);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.st.st_mode & 07777, 0600u);
    close(made.fd);
}

// The race the descriptor check is for: the name turns into a FIFO between
// the quick look and the open. Every open ends at once, either with the
// regular file's bytes or refused as not regular.
TEST_F(FileGuardTest, NameSwappedWithAFifoNeverBlocks)
{
    const std::string real = regular("real", "pixels");
    const std::string name = file("photo");
    ASSERT_EQ(link(real.c_str(), name.c_str()), 0);
    const pid_t child = fork();
    if (child == 0) {
        alarm(30);
        int opened = 0, refused = 0;
        {
            NameSwapper swapper(name, real);
            // Until both outcomes were seen often enough (a loaded machine
            // may run the swapper seldom).
            for (int i = 0; i < 200000 && (opened < 100 || refused < 100); ++i) {
                const fileguard::Opened in = fileguard::openInput(name.c_str());
                if (in.ok()) {
                    if (readAll(in.fd) != "pixels")
                        _exit(2);
                    close(in.fd);
                    ++opened;
                } else if (in.why == fileguard::NotRegular) {
                    ++refused;
                } else {
                    _exit(3);
                }
            }
        }
        std::printf("opened %d, refused %d\n", opened, refused);
        _exit(opened > 0 && refused > 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "an open blocked (alarm) or crashed: signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The last step of a save: a new name is made only where there is none, an
// existing regular file (or a link, as a rename would) is replaced, and
// anything else that took the target's name meanwhile is left in place.
TEST_F(FileGuardTest, ReplaceTargetLeavesSpecialFilesInPlace)
{
    using specialfiles::Kind;
    const struct Case {
        const char* what;
        bool existed;                            // at the save's check
        std::function<bool(const std::string&)> make;  // what stands there at the end
        fileguard::Reason why;
    } cases[] = {
        {"absent, still absent", false, [](const std::string&) { return true; }, fileguard::Ok},
        {"existed, regular", true, [](const std::string& p) { std::ofstream(p) << "old"; return true; }, fileguard::Ok},
        {"existed, gone since", true, [](const std::string&) { return true; }, fileguard::Ok},
        {"absent, now a fifo", false, [](const std::string& p) { return specialfiles::make(p, Kind::Fifo); },
         fileguard::NotRegular},
        {"existed, now a fifo", true, [](const std::string& p) { return specialfiles::make(p, Kind::Fifo); },
         fileguard::NotRegular},
        {"existed, now a folder", true, [](const std::string& p) { return specialfiles::make(p, Kind::Folder); },
         fileguard::Folder},
        {"existed, now a device", true, [](const std::string& p) { return specialfiles::make(p, Kind::Device); },
         fileguard::NotRegular},
        {"absent, now a regular file", false, [](const std::string& p) { std::ofstream(p) << "new"; return true; },
         fileguard::NotReplaced},
    };
    for (const Case& c : cases) {
        const std::string target = file("target"), temp = file(".target.tmp");
        std::filesystem::remove_all(target);
        std::ofstream(temp) << "picture";
        if (!c.make(target)) {
            std::printf("skipped: %s (device nodes need root)\n", c.what);
            continue;
        }
        const std::string before = specialfiles::snapshot(target);
        int err = -1;
        const fileguard::Reason why = fileguard::replaceTarget(temp.c_str(), target.c_str(), c.existed, &err);
        EXPECT_EQ(why, c.why) << c.what << ": " << fileguard::text(why) << " " << std::strerror(err);
        if (why == fileguard::Ok) {
            EXPECT_EQ(specialfiles::snapshot(target).substr(specialfiles::snapshot(target).size() - 7), "picture")
                << c.what;
            EXPECT_FALSE(std::filesystem::exists(temp)) << c.what;
        } else {
            EXPECT_EQ(specialfiles::snapshot(target), before) << c.what;
            EXPECT_EQ(specialfiles::snapshot(temp).substr(specialfiles::snapshot(temp).size() - 7), "picture")
                << c.what;
            unlink(temp.c_str());
        }
    }
}

namespace {

std::string textOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The racer of the last step of a save: another process that exchanges the
// target's name with `g_racerOther` at the steps it is asked to.
std::string g_racerOther;
bool g_raceAtExchange = false, g_raceAtSwapBack = false;

void racer(fileguard::SwapStep step, const char*, const char* target)
{
    const bool now = step == fileguard::SwapStep::Exchange ? g_raceAtExchange : g_raceAtSwapBack;
    if (now)
        renameat2(AT_FDCWD, target, AT_FDCWD, g_racerOther.c_str(), RENAME_EXCHANGE);
}

} // namespace

// The target's name exchanged with a FIFO or folder just before the save's
// own exchange, so the save finds it changed and swaps back; and once more
// between its exchange and the swap-back, so the temporary name then holds
// the original. The temporary name is removed only while it still holds the
// file written: the original is never unlinked, whatever name it ends under.
TEST_F(FileGuardTest, SwapBackNeverRemovesWhatTheRacerPutThere)
{
    using specialfiles::Kind;
    const struct Case {
        Kind kind;
        bool againBeforeSwapBack;
        fileguard::Reason why;
    } cases[] = {
        {Kind::Fifo, false, fileguard::NotRegular},
        {Kind::Fifo, true, fileguard::NotRegular},
        {Kind::Folder, false, fileguard::Folder},
        {Kind::Folder, true, fileguard::Folder},
        {Kind::Device, true, fileguard::NotRegular},
    };
    fileguard::setSwapHook(racer);
    for (const Case& c : cases) {
        const std::string what = std::string(specialfiles::name(c.kind)) + (c.againBeforeSwapBack ? ", again" : "");
        const std::string target = regular("photo.png", "original");
        struct stat original;
        ASSERT_EQ(lstat(target.c_str(), &original), 0);
        g_racerOther = file("other");
        std::filesystem::remove_all(g_racerOther);
        if (!specialfiles::make(g_racerOther, c.kind)) {
            std::printf("skipped: %s (device nodes need root)\n", what.c_str());
            continue;
        }
        // The save in a child: its mark installs the stop-signal handlers
        // once per process, and the signal tests' children must start
        // without them. It answers the reason and whether it removed its
        // temporary name.
        g_raceAtExchange = true;
        g_raceAtSwapBack = c.againBeforeSwapBack;
        const pid_t child = fork();
        if (child == 0) {
            fileguard::SaveInProgress pending;
            std::string name = file(".photo.png.kvsaveXXXXXX");
            const int fd = pending.create(name);
            if (fd < 0 || write(fd, "picture", 7) != 7 || close(fd) != 0)
                _exit(100);
            int err = 0;
            const fileguard::Reason why = fileguard::replaceTarget(name.c_str(), target.c_str(), true, &err);
            _exit(err ? 101 : int(why) * 2 + (pending.remove() ? 1 : 0));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << what;
        EXPECT_EQ(WEXITSTATUS(status), int(c.why) * 2 + (c.againBeforeSwapBack ? 0 : 1)) << what;
        std::string temp = file(".photo.png.kvsave");
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind(".photo.png.kvsave", 0) == 0)
                temp = e.path().string();
        // Where each of the three things ended.
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0) << what;
        EXPECT_FALSE(S_ISREG(st.st_mode)) << what << ": the racer's thing stands at the target";
        const std::string keptAt = c.againBeforeSwapBack ? temp : g_racerOther;
        const std::string ourAt = c.againBeforeSwapBack ? g_racerOther : "";
        struct stat kept;
        ASSERT_EQ(lstat(keptAt.c_str(), &kept), 0) << what << ": the original is gone";
        EXPECT_EQ(kept.st_ino, original.st_ino) << what;
        EXPECT_EQ(textOf(keptAt), "original") << what;
        if (!ourAt.empty()) {
            EXPECT_EQ(textOf(ourAt), "picture") << what;
        } else {
            EXPECT_FALSE(std::filesystem::exists(temp)) << what << ": our own file is removed";
        }
        for (const std::string& p : {target, temp, g_racerOther})
            std::filesystem::remove_all(p);
    }
    fileguard::setSwapHook(nullptr);
}
