// The signals around a save, in a child that starts as a user's shell starts
// a program: a stop signal removes the marked temporary file (only while
// the name still holds it) and ends the process with that signal; a write
// past the file-size limit or into a pipe without a reader fails instead of
// killing; a stop signal the program was started with ignored stays ignored.
#include "app/fileguard/savesignals.h"
#include "common/childrun.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string scratchFolder()
{
    char tmpl[] = "/tmp/orvella-savesignals-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

// Runs `body` in a child with default signals; its wait status.
template <typename Body>
int inChild(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        childrun::defaultSignals();
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        alarm(10);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

} // namespace

TEST(SaveSignals, StopSignalRemovesTheMarkedFileAndEndsWithIt)
{
    const std::string dir = scratchFolder();
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        const int status = inChild([&] {
            fileguard::prepareSaveSignals();
            fileguard::SaveInProgress first, second;
            std::string a = dir + "/.a.kvsaveXXXXXX", b = dir + "/.b.kvsaveXXXXXX";
            if (first.create(a) < 0 || second.create(b) < 0)
                _exit(3);
            raise(sig);
            _exit(4);  // not reached: the signal ends the process
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << ": " << status;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << strsignal(sig);
    }
    // A finished save is no longer removed.
    const int status = inChild([&] {
        fileguard::prepareSaveSignals();
        fileguard::SaveInProgress save;
        std::string name = dir + "/.c.kvsaveXXXXXX";
        if (save.create(name) < 0 || rename(name.c_str(), (dir + "/c").c_str()) != 0)
            _exit(3);
        save.done();
        raise(SIGTERM);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(dir + "/c"));
    std::filesystem::remove_all(dir);
}

TEST(SaveSignals, FileSizeLimitFailsTheWrite)
{
    const std::string dir = scratchFolder();
    const int status = inChild([&] {
        fileguard::prepareSaveSignals();
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &lim);
        FILE* f = std::fopen((dir + "/big").c_str(), "wb");
        static char block[4096];
        const bool failed = std::fwrite(block, 1, sizeof block, f) < sizeof block || std::fflush(f) != 0;
        _exit(failed && errno == EFBIG ? 0 : 5);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::filesystem::remove_all(dir);
}

TEST(SaveSignals, IgnoredAtStartStaysIgnored)
{
    const int status = inChild([] {
        signal(SIGHUP, SIG_IGN);
        fileguard::prepareSaveSignals();
        fileguard::SaveInProgress save;
        raise(SIGHUP);
        _exit(0);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A write into a pipe whose reader is gone (standard error piped into
// `head -0`) fails with EPIPE; the process goes on.
TEST(SaveSignals, ClosedPipeFailsTheWrite)
{
    const int status = inChild([] {
        fileguard::prepareSaveSignals();
        int fds[2];
        if (pipe(fds) != 0)
            _exit(3);
        close(fds[0]);
        const bool failed = write(fds[1], "x", 1) < 0 && errno == EPIPE;
        _exit(failed ? 0 : 5);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Something else put under the temporary name (the last step of a save
// exchanges names, and a racing process may swap them again) is neither
// removed by remove(), which says so, nor by a stop signal.
TEST(SaveSignals, OnlyTheFileWrittenIsRemoved)
{
    const std::string dir = scratchFolder();
    const struct Case {
        const char* what;
        bool replaced;   // another file renamed over the temporary name
        bool signalled;  // SIGTERM instead of remove()
    } cases[] = {
        {"remove, still ours", false, false},
        {"remove, another file", true, false},
        {"signal, still ours", false, true},
        {"signal, another file", true, true},
    };
    for (const Case& c : cases) {
        const std::string other = dir + "/original";
        const int status = inChild([&] {
            fileguard::prepareSaveSignals();
            std::FILE* f = std::fopen(other.c_str(), "w");
            std::fputs("original", f);
            std::fclose(f);
            fileguard::SaveInProgress save;
            std::string name = dir + "/.o.kvsaveXXXXXX";
            const int fd = save.create(name);
            if (fd < 0 || (c.replaced && rename(other.c_str(), name.c_str()) != 0))
                _exit(3);
            if (c.signalled)
                raise(SIGTERM);
            _exit(save.remove() == !c.replaced ? 0 : 6);
        });
        if (c.signalled) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.what << ": " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
        }
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            ++files;
            std::ifstream in(e.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "original") << c.what << ": " << e.path();
        }
        EXPECT_EQ(files, 1u) << c.what;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
    }
    std::filesystem::remove_all(dir);
}
