/*
 * Checks the trace that the KVTRACE variable switches on: where its file lies, how its lines look
 * and when it refuses to write. The fixture removes the file before and after each test and clears
 * the variable at the end, so a test that wants a trace switches it on itself. Where odd objects
 * sit at the file's name, the tracing runs in a forked child whose standard error is caught in a
 * file, and snapshots taken before and after show whether the object was touched.
 */
#include "app/exchange/TraceFile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "common/specialfiles.h"

#include "ipcenv.h"

namespace {

class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = kvTraceFilePath();
        unlink(path.c_str());
    }
    void TearDown() override
    {
        unsetenv("KVTRACE");
        unlink(path.c_str());
    }
    std::string path;
};

// A traced child's standard error (a new session and two lines), run as
// nobody when asked; *status gets its wait status (a hang ends in SIGALRM).
std::string tracedChild(bool asNobody, int* status)
{
    const std::string err = g_env->base + "/stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        // The alarm's default action kills the child, so an open that blocks shows up as death by
        // signal and cannot hang the whole test run.
        alarm(10);
        // The error file is opened before the change of user, since nobody may lack the right to
        // create files in the base directory.
        if (!std::freopen(err.c_str(), "w", stderr))
            _exit(3);
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(4);
        // Three trace calls in a row show that the message about a disabled trace comes once, not
        // once per call.
        KVTRACE_INIT("host");
        KVTRACE("x", 5);
        KVTRACE("y", "t");
        std::fflush(stderr);
        _exit(0);
    }
    waitpid(child, status, 0);
    const std::string said = fileText(err);
    unlink(err.c_str());
    return said;
}

} // namespace

TEST_F(TraceFileTest, PathFollowsTheTestBase)
{
    EXPECT_EQ(path, g_env->base + "/kvtrace.txt");
}

TEST_F(TraceFileTest, UnsetTouchesNothing)
{
    unsetenv("KVTRACE");
    KVTRACE_INIT("host");
    KVTRACE("x", 5);
    KVTRACE("x", 1.5);
    KVTRACE("x", "t");
    KVTRACE("x", static_cast<const void*>(nullptr));
    EXPECT_EQ(fileSize(path), -1);
}

TEST_F(TraceFileTest, LinesInTheFourFormats)
{
    setenv("KVTRACE", "", 1);  // empty still switches it on
    KVTRACE("x", 5);
    KVTRACE("y", 1.5);
    KVTRACE("KQ-Main(), show window", "begin");
    int local = 0;
    KVTRACE("p", static_cast<const void*>(&local));
    char expectedPointer[64];
    // The address differs from run to run, so the expected line is printed here with the same
    // local variable.
    std::snprintf(expectedPointer, sizeof expectedPointer, "p - %p\n", static_cast<void*>(&local));
    EXPECT_EQ(fileText(path), std::string("x - 5\ny - 1.500000e+00\nKQ-Main(), show window - begin\n") + expectedPointer);
}

TEST_F(TraceFileTest, InitStartsTheFileAnewWithOneSystemBlock)
{
    setenv("KVTRACE", "1", 1);
    KVTRACE("before", 1);
    // Each start of a session empties the file, so neither the line written before it nor this
    // first session may survive the second start.
    KVTRACE_INIT("first");
    KVTRACE_INIT("OrvellaFilter");
    KVTRACE("after", 2);
    const std::string text = fileText(path);
    const std::string rule = "==================\n";
    EXPECT_EQ(text.rfind("OrvellaFilter new session\nSystem Information\n" + rule + "Processor Architecture: ", 0), 0u)
        << text;
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_EQ(text.find("before"), std::string::npos);
    for (const char* key : {"\nModel: ", "\nOS Release: ", "\nNumber of CPUs: ", "\nCPU Frequency: ",
                            "\nPhysical Memory: ", "\nUser Memory: "})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // Memory above 4 GiB must not wrap: printed as a positive 64-bit number.
    const size_t mem = text.find("\nPhysical Memory: ") + 18;
    // The prefix with its leading newline is 18 characters long, so the number starts right at
    // mem.
    EXPECT_GT(std::atoll(text.c_str() + mem), 0);
    // The same rule also opens the block, so the search starts after the last key to find the
    // closing one; from there on only the rule and the later line may follow.
    const size_t closing = text.find(rule, text.find("User Memory: "));
    ASSERT_NE(closing, std::string::npos);
    EXPECT_EQ(text.substr(closing), rule + "after - 2\n");
}

TEST_F(TraceFileTest, NeverWritesThroughALink)
{
    setenv("KVTRACE", "", 1);
    const std::string victim = g_env->base + "/victim";
    writeText(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    // Starting a session empties the trace file, so following the link would wipe the victim, and
    // the line after it would add text; the unchanged word rules out both.
    KVTRACE_INIT("host");
    KVTRACE("x", 5);
    EXPECT_EQ(fileText(victim), "precious");
    unlink(victim.c_str());
}

// Whatever another user leaves at the trace file's name, a traced run goes
// on (no open that blocks), writes nowhere but a regular file of its own with
// a single link, and says once on stderr that the trace is off.
TEST_F(TraceFileTest, OtherKindsTurnTheTraceOffOnce)
{
    using specialfiles::Kind;
    const std::string mine = g_env->base + "/mine";
    struct Case {
        const char* what;
        std::function<bool()> make;
        std::string watched;  // what must stay as it was
    };
    int reader = -1;
    const Case cases[] = {
        {"fifo", [&] { return mkfifo(path.c_str(), 0666) == 0; }, path},
        {"fifo with a reader",
         [&] {
             // Opening without blocking lets the reader attach before there is a writer. With a
             // reader present a writer's open succeeds too, so the FIFO has to be recognised by
             // its kind, not by a failed open.
             reader = mkfifo(path.c_str(), 0666) == 0 ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
             return reader >= 0;
         },
         path},
        {"hard link", [&] { writeText(mine, "precious"); return link(mine.c_str(), path.c_str()) == 0; }, mine},
        {"folder", [&] { return specialfiles::make(path, Kind::Folder); }, path},
        {"device", [&] { return specialfiles::make(path, Kind::Device); }, path},
        {"another user's file",
         [&] { writeText(path, "theirs"); return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0; }, path},
    };
    setenv("KVTRACE", "", 1);
    for (const Case& c : cases) {
        // unlink does not remove a folder and rmdir removes nothing else, so the pair clears
        // whatever kind the last case left.
        unlink(path.c_str());
        rmdir(path.c_str());
        unlink(mine.c_str());
        if (!c.make()) {
            std::printf("skipped: %s (needs root)\n", c.what);
            continue;
        }
        const std::string before = specialfiles::snapshot(c.watched);
        int status = 0;
        const std::string said = tracedChild(false, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << " (a hang ends in SIGALRM)";
        EXPECT_EQ(specialfiles::snapshot(c.watched), before) << c.what;
        EXPECT_EQ(said, "kvtrace: " + path + " is not a regular file of ours with a single link; trace off\n")
            << c.what;
        if (reader >= 0) {
            char b;
            // With the child gone, an empty FIFO reads as 0; a positive count would mean that
            // trace bytes got through.
            EXPECT_LE(read(reader, &b, 1), 0) << "nothing reached the fifo";
            close(reader);
            reader = -1;
        }
    }
    unlink(path.c_str());
    rmdir(path.c_str());
    unlink(mine.c_str());
}

// Things at the trace file's name that this user cannot even open (another
// owner's device, FIFO, socket, file or folder; a socket of one's own): the
// trace goes off with the same one line, and the thing stays as it was.
TEST_F(TraceFileTest, ObjectsTheUserCannotOpenSayTheLine)
{
    const auto socketAt = [](const std::string& p) {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address starts out zeroed and the last byte is never copied over, so the path stays
        // terminated; a longer one would be cut.
        std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
        const bool ok = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        // Closing the descriptor leaves the bound name in the file system, and that entry is what
        // the trace meets.
        close(s);
        return ok;
    };
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot;  // made by root, opened as nobody
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"another owner's device", true,
         [&] { return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
        {"another owner's fifo", true, [&] { return mkfifo(path.c_str(), 0600) == 0; }},
        {"another owner's socket", true, [&] { return socketAt(path) && chmod(path.c_str(), 0600) == 0; }},
        {"another owner's file", true, [&] { writeText(path, "theirs"); return chmod(path.c_str(), 0600) == 0; }},
        {"another owner's folder", true, [&] { return mkdir(path.c_str(), 0700) == 0; }},
        {"a socket of one's own", false, [&] { return socketAt(path); }},
    };
    setenv("KVTRACE", "", 1);
    // Nobody must be able to pass through the base directory; otherwise the directory would stop
    // the open before the object itself was reached. The mode is put back to 0700 at the end.
    chmod(g_env->base.c_str(), 0755);
    for (const Case& c : cases) {
        unlink(path.c_str());
        rmdir(path.c_str());
        if (c.needsRoot && !root) {
            std::printf("skipped: %s (needs root)\n", c.what);
            continue;
        }
        ASSERT_TRUE(c.make()) << c.what;
        const std::string before = specialfiles::snapshot(path);
        int status = 0;
        // The flag has two uses: an object that root made is also the one to be traced as nobody.
        const std::string said = tracedChild(c.needsRoot, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << " (a hang ends in SIGALRM)";
        EXPECT_EQ(specialfiles::snapshot(path), before) << c.what;
        EXPECT_EQ(said, "kvtrace: " + path + " is not a regular file of ours with a single link; trace off\n")
            << c.what;
    }
    chmod(g_env->base.c_str(), 0700);
    unlink(path.c_str());
    rmdir(path.c_str());
}
