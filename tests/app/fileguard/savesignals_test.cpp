// The signals around a save, in a child that starts as a user's shell starts
// a program: a stop signal removes the marked temporary file and ends the
// process with that signal; a write past the file-size limit fails with
// EFBIG instead of killing; a stop signal the program was started with
// ignored stays ignored.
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
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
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
