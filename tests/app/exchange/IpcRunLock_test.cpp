/*
 * Checks that one run at a time holds the exchange, trying its lock file with two lock objects,
 * with a second process and with a name taken by something else. The fixture points
 * ORVELLA_IPC_BASE at a fresh directory for each test and puts the old setting back afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "app/exchange/IpcRunLock.h"
#include "app/exchange/SegmentFiles.h"

namespace {

// A rendezvous base of the test's own.
class RunLockBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvella-runlock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_base = tmpl;
        // The old value is copied into a string because the setenv below may make the pointer from
        // getenv stale.
        const char* old = getenv("ORVELLA_IPC_BASE");
        m_oldBase = old ? old : "";
        setenv("ORVELLA_IPC_BASE", m_base.c_str(), 1);
    }
    void TearDown() override
    {
        // The program's other tests keep their own base.
        if (m_oldBase.empty())
            unsetenv("ORVELLA_IPC_BASE");
        else
            setenv("ORVELLA_IPC_BASE", m_oldBase.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_base, ec);
    }
    std::string lockPath() const { return ipcfiles::segmentPath(IpcRunLock::fileName()); }

    std::string m_base;
    std::string m_oldBase;
};

} // namespace

TEST_F(RunLockBase, SecondRunIsRefusedUntilTheFirstEnds)
{
    // Both objects live in one process, so the refusal has to work between two holders there too,
    // not just between processes.
    IpcRunLock first, second;
    ASSERT_EQ(first.acquire(nullptr), 0);
    EXPECT_TRUE(first.held());
    std::string why;
    EXPECT_EQ(second.acquire(&why), -1006);
    EXPECT_NE(why.find("another run holds the exchange"), std::string::npos) << why;
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(second.acquire(nullptr), 0);

    struct stat st;
    ASSERT_EQ(lstat(lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(lstat(ipcfiles::segmentDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(RunLockBase, LockEndsWithItsHoldersProcess)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IpcRunLock held;
        char c = held.acquire(nullptr) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(2);
        // The child sleeps with the lock held until SIGKILL, which runs no destructor, so nothing
        // but the end of the process can free the lock.
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    IpcRunLock mine;
    EXPECT_EQ(mine.acquire(nullptr), -1006);
    kill(child, SIGKILL);
    // Waiting makes sure the child is gone; without it the next acquire could still meet the lock.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.acquire(nullptr), 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(RunLockBase, LinkOrForeignLockFileIsRefused)
{
    ASSERT_TRUE(ipcfiles::prepareDirs(nullptr));
    std::string target = m_base + "/elsewhere";
    // The target does not exist, so an open that followed the link and created the file would
    // leave it behind as proof.
    ASSERT_EQ(symlink(target.c_str(), lockPath().c_str()), 0);
    IpcRunLock lock;
    EXPECT_EQ(lock.acquire(nullptr), -1006);
    struct stat st;
    EXPECT_NE(stat(target.c_str(), &st), 0); // nothing created through the link
    unlink(lockPath().c_str());

    // Giving a file to another owner needs root, so other users skip this half.
    if (geteuid() == 0) {
        IpcRunLock made;
        ASSERT_EQ(made.acquire(nullptr), 0);
        made.release();
        ASSERT_EQ(chown(lockPath().c_str(), 65534, 65534), 0);
        std::string why;
        EXPECT_EQ(lock.acquire(&why), -1006);
        EXPECT_NE(why.find("not a lock file of ours"), std::string::npos) << why;
    }
}
