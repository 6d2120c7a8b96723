/*
 * Checks the exchange's segments, from their byte sizes to their use by two processes. A segment
 * is a pair of files, data and info: a count above 0 creates the pair, while a count of 0 opens
 * what a creator left and takes the count from the info file. Refusals arrive as a SegmentError
 * with a code and a reason, which small helpers turn into values to compare. The tests share a few
 * fixed names in one user directory, so a name has to be free again before the next test uses it.
 */
#include "app/exchange/CKVIPC.h"

#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/exchange/IPCParams2.h"
#include "app/exchange/SegmentFiles.h"
#include "ipcenv.h"

namespace {

const char* const kTestName = "__velmorOrvella_test";

// What opening or creating the segment refused with; code 0 when it did not.
template <typename T>
SegmentError refusal(const char* name, unsigned long count)
{
    // A segment that does open is destroyed at once, before the zero code is returned, and its
    // destructor removes the files, so call this where a refusal is expected.
    try {
        CKVIPC<T> seg(name, count);
    } catch (const SegmentError& e) {
        return e;
    }
    return SegmentError{0, std::string()};
}

template <typename T>
int thrownCode(const char* name, unsigned long count)
{
    return refusal<T>(name, count).code;
}

std::string dataPath(const char* name)
{
    return ipcfiles::segmentPath(name);
}

std::string infoPath(const char* name)
{
    return ipcfiles::segmentPath(name) + "Info";
}

class SegmentTest : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("KVTRACE"); }
    void TearDown() override
    {
        chmod(ipcfiles::userDir().c_str(), 0700);
        unsetenv("KVTRACE");
    }
};

} // namespace

TEST(IPCParams2, RowBytesFormulas)
{
    // The expected numbers fit 2·width + 2 bytes for a plane and 6·width + 2 interleaved, each
    // rounded up to a multiple of 16: width 7 needs exactly 16 and 44, which becomes 48, while
    // width 8 needs 18 and so takes 32.
    struct Case {
        int width, plane, interleaved;
    } cases[] = {{10, 32, 64}, {8, 32, 64}, {0, 16, 16}, {7, 16, 48}, {1000, 2016, 6016}};
    for (const Case& c : cases) {
        EXPECT_EQ(ipcPlaneRowBytes(c.width), c.plane) << c.width;
        EXPECT_EQ(ipcInterleavedRowBytes(c.width), c.interleaved) << c.width;
        EXPECT_GE(ipcPlaneRowBytes(c.width), 2 * c.width + 2);
    }
}

TEST(IPCParams2, ErrorTextNeverOverrunsTheField)
{
    IPCParams2 rec;
    // The fill pattern makes a stray byte visible: 400 characters have to shrink to 257 and a
    // closing zero, and width must still hold nothing but 0x55 bytes.
    std::memset(&rec, 0x55, sizeof rec);
    const std::string longText(400, 'e');
    ipcSetErrorText(&rec, longText.c_str());
    EXPECT_EQ(std::strlen(rec.errorText), 257u);
    EXPECT_EQ(rec.width, 0x55555555);  // the next field is untouched
    ipcSetErrorText(&rec, "unknown error from GUI");
    EXPECT_STREQ(rec.errorText, "unknown error from GUI");
    ipcWriteStatus(&rec, kIpcStatusError);
    EXPECT_EQ(ipcReadStatus(&rec), 2);
}

TEST_F(SegmentTest, PlaneSegmentSizesAndGuard)
{
    // Width 10 makes rows of 32 bytes, so the count is 32 × 100 + 64 = 3264; the data file adds a
    // guard of 16 bytes, each holding 8, and ends at 3280.
    const unsigned long count = ipcPlaneRowBytes(10) * 100 + 64;
    CKVIPC<unsigned char> plane(kIpcPlane0Name, count);
    EXPECT_EQ(plane.m_count, 3264u);
    EXPECT_EQ(fileSize(dataPath(kIpcPlane0Name)), 3280);
    EXPECT_EQ(fileSize(infoPath(kIpcPlane0Name)), 48);
    for (int i = 3264; i < 3280; ++i)
        EXPECT_EQ(plane.m_data_p[i], 8) << i;
    EXPECT_EQ(plane.m_info_p->count, 3264u);
    EXPECT_TRUE(plane.guardIntact());

    CKVIPC<IPCParams2> record(kIpcParamName, 1);
    EXPECT_EQ(fileSize(dataPath(kIpcParamName)), 848);
    EXPECT_EQ(fileSize(infoPath(kIpcParamName)), 48);

    // The files are ours alone.
    struct stat st;
    ASSERT_EQ(stat(dataPath(kIpcPlane0Name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(ipcfiles::userDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SegmentTest, OpenerSeesTheCreatorsBytesAndGuard)
{
    CKVIPC<unsigned char> creator(kTestName, 100);
    for (int i = 0; i < 100; ++i)
        creator.m_data_p[i] = static_cast<unsigned char>(i);
    CKVIPC<unsigned char> opener(kTestName, 0);
    EXPECT_EQ(opener.m_count, 100u);
    EXPECT_EQ(std::memcmp(opener.m_data_p, creator.m_data_p, 100), 0);
    EXPECT_TRUE(opener.guardIntact());
    // Offset 115 is the last of the guard bytes 100 to 115, so the check has to cover the far end,
    // and the creator finds the damage because both objects map the same bytes.
    opener.m_data_p[100 + 15] = 0;  // one byte written past the plane
    EXPECT_FALSE(creator.guardIntact());
}

TEST_F(SegmentTest, PrefaultedPagesKeepTheirBytesAndTakeWrites)
{
    // Several pages, an unaligned start: the pages are backed in advance,
    // nothing in them changes, and both sides see each other's writes.
    const unsigned long n = 5 * 4096 + 100;
    CKVIPC<unsigned char> creator(kTestName, n);
    for (unsigned long i = 0; i < n; ++i)
        creator.m_data_p[i] = static_cast<unsigned char>(i * 7);
    CKVIPC<unsigned char> opener(kTestName, 0);
    // The range starts 3 bytes into the data and ends with the last data byte, before the guard; n
    // is 20580, which reaches into a sixth page.
    ipcfiles::prefaultForWrite(opener.m_data_p + 3, n - 3);
    ipcfiles::prefaultForWrite(nullptr, 0);
    for (unsigned long i = 0; i < n; ++i)
        ASSERT_EQ(opener.m_data_p[i], static_cast<unsigned char>(i * 7)) << i;
    opener.m_data_p[n - 1] = 1;
    creator.m_data_p[0] = 2;
    EXPECT_EQ(creator.m_data_p[n - 1], 1);
    EXPECT_EQ(opener.m_data_p[0], 2);
    EXPECT_TRUE(creator.guardIntact());
}

TEST_F(SegmentTest, OpeningAMissingSegmentThrowsNotReadyWithTraceLine)
{
    setenv("KVTRACE", "", 1);
    unlink(kvTraceFilePath().c_str());
    const SegmentError e = refusal<char>(kIpcPresetName, 0);
    EXPECT_EQ(e.code, -1004);
    // The reason names the file and the cause, for the user's message.
    EXPECT_NE(e.why.find(dataPath(kIpcPresetName) + "Info: No such file or directory"), std::string::npos) << e.why;
    const std::string trace = fileText(kvTraceFilePath());
    EXPECT_EQ(trace.rfind("KA-OpenSharedMem(), exception CKVIPC_SHM_OPEN_NOT_READY - ", 0), 0u) << trace;
    EXPECT_NE(trace.find(e.why), std::string::npos) << trace;
    EXPECT_EQ(trace.back(), '\n');
}

// Each refusal of an opener: code -1004 and the reason naming the file.
TEST_F(SegmentTest, ShortOrForeignFilesAreNotReady)
{
    auto expectNotReady = [](const SegmentError& e, const std::string& words) {
        EXPECT_EQ(e.code, -1004) << words;
        EXPECT_NE(e.why.find(words), std::string::npos) << e.why;
    };
    {
        // This data file needs 4096 + 16 = 4112 bytes, so cutting it to 4096 takes away just the
        // guard, and even that has to count as too short.
        CKVIPC<unsigned char> creator(kTestName, 4096);
        // A data file shorter than count + guard: nothing is read past it.
        ASSERT_EQ(truncate(dataPath(kTestName).c_str(), 4096), 0);
        expectNotReady(refusal<unsigned char>(kTestName, 0), dataPath(kTestName) + ": short segment file");
        // The failed opener leaves the creator's files alone.
        EXPECT_EQ(fileSize(infoPath(kTestName)), 48);
    }
    {
        CKVIPC<unsigned char> creator(kTestName, 16);
        ASSERT_EQ(truncate(infoPath(kTestName).c_str(), 8), 0);
        expectNotReady(refusal<unsigned char>(kTestName, 0), infoPath(kTestName) + ": short info file");
    }
    {
        // A count so big that count x size + 16 wraps around.
        CKVIPC<IPCParams2> creator(kIpcParamName, 1);
        // The opener relies on the count in the info file. With records of 832 bytes this one puts
        // count × size 640 below 2^64, while the data file holds 848 bytes.
        creator.m_info_p->count = ~0ull / sizeof(IPCParams2);
        expectNotReady(refusal<IPCParams2>(kIpcParamName, 0), "short segment file");
    }
    // A link in place of a segment file is not followed.
    writeText(g_env->base + "/target", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    // The names are free here because the creators in the blocks above removed their files when
    // their scopes ended; otherwise symlink would fail.
    ASSERT_EQ(symlink((g_env->base + "/target").c_str(), infoPath(kTestName).c_str()), 0);
    ASSERT_EQ(symlink((g_env->base + "/target").c_str(), dataPath(kTestName).c_str()), 0);
    expectNotReady(refusal<unsigned char>(kTestName, 0), infoPath(kTestName) + ": Too many levels of symbolic links");
    unlink(infoPath(kTestName).c_str());
    unlink(dataPath(kTestName).c_str());
}

TEST_F(SegmentTest, CreateOverAStaleFileStartsFreshAndSparesForeignEntries)
{
    ASSERT_TRUE(ipcfiles::prepareDirs(nullptr));
    // Both old files are longer than the new ones, 64 bytes against 48, so a leftover tail would
    // show in the size and a leftover 'x' in the zero check.
    writeText(dataPath(kTestName), std::string(64, 'x'));
    writeText(infoPath(kTestName), std::string(64, 'x'));
    const std::string user = ipcfiles::userDir();
    writeText(user + "/foreign.txt", "keep");
    ASSERT_EQ(mkdir((user + "/foreignDir").c_str(), 0700), 0);
    writeText(user + "/foreignDir/inner", "keep");
    writeText(user + "/__velmorOrvella_old", "ours");  // a stale name of ours

    {
        CKVIPC<unsigned char> seg(kTestName, 32);
        EXPECT_EQ(fileSize(dataPath(kTestName)), 48);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(seg.m_data_p[i], 0) << i;
        EXPECT_EQ(fileText(user + "/foreign.txt"), "keep");
        EXPECT_EQ(fileText(user + "/foreignDir/inner"), "keep");
        EXPECT_EQ(fileSize(user + "/__velmorOrvella_old"), -1);
    }
    EXPECT_EQ(fileSize(dataPath(kTestName)), -1);
    EXPECT_EQ(fileSize(infoPath(kTestName)), -1);
}

TEST_F(SegmentTest, DirectoryRules)
{
    const std::string user = ipcfiles::userDir();
    ASSERT_TRUE(ipcfiles::prepareDirs(nullptr));
    // A loose mode is tightened.
    ASSERT_EQ(chmod(user.c_str(), 0777), 0);
    { CKVIPC<unsigned char> seg(kTestName, 1); }
    struct stat st;
    ASSERT_EQ(stat(user.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link in place of the per-user directory is refused on both sides.
    const std::string moved = g_env->base + "/moved";
    ASSERT_EQ(rename(user.c_str(), moved.c_str()), 0);
    // The link leads to a directory that was accepted a moment ago, so it is the link itself that
    // has to be refused. Creating answers -1006, opening -1004.
    ASSERT_EQ(symlink(moved.c_str(), user.c_str()), 0);
    EXPECT_EQ(thrownCode<unsigned char>(kTestName, 1), -1006);
    const SegmentError opened = refusal<unsigned char>(kTestName, 0);
    EXPECT_EQ(opened.code, -1004);
    EXPECT_EQ(opened.why, user + ": not a directory of ours");
    unlink(user.c_str());
    // So is a plain file in place of the segment folder.
    ASSERT_EQ(mkdir(user.c_str(), 0700), 0);
    writeText(user + "/Velmor_IPC", "file");
    EXPECT_EQ(thrownCode<unsigned char>(kTestName, 1), -1006);
    unlink((user + "/Velmor_IPC").c_str());
}

TEST_F(SegmentTest, RecursiveLockAndUnlockCodes)
{
    CKVIPC<IPCParams2> rec(kIpcParamName, 1);
    EXPECT_EQ(rec.unlock(), -1002);  // not held
    EXPECT_TRUE(rec.try_lock());
    EXPECT_TRUE(rec.lockWithin(10));  // recursive: the holder takes it again
    EXPECT_EQ(rec.unlock(), 0);
    EXPECT_EQ(rec.unlock(), 0);
    EXPECT_EQ(rec.unlock(), -1002);
}

// Two real processes over real segments: the child opens what the parent
// created, holds the lock until told, writes the verdict last and ends.
TEST_F(SegmentTest, CreatorAndOpenerInTwoProcesses)
{
    CKVIPC<IPCParams2> rec(kIpcParamName, 1);
    CKVIPC<unsigned char> plane(kIpcPlane0Name, 3264);
    rec.m_data_p->status = kIpcStatusPending;
    rec.m_data_p->width = 10;
    for (int i = 0; i < 3264; ++i)
        plane.m_data_p[i] = static_cast<unsigned char>(i * 7);

    // Two pipes fix the order: the child sends 'L' once it holds the lock, the parent then checks
    // that it is shut out, and only the parent's answering byte lets the child write and let go.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 0 means the whole exchange worked, 1 that the data, the lock or the handshake
        // failed, 2 that something threw.
        int rc = 1;
        char c = 0;
        try {
            CKVIPC<IPCParams2> r(kIpcParamName, 0);
            CKVIPC<unsigned char> p(kIpcPlane0Name, 0);
            bool same = p.m_count == 3264 && p.guardIntact() && r.m_data_p->width == 10;
            for (int i = 0; i < 3264 && same; ++i)
                same = p.m_data_p[i] == static_cast<unsigned char>(i * 7);
            if (same && r.lockWithin(2000)) {
                c = 'L';
                if (write(toParent[1], &c, 1) == 1 && read(toChild[0], &c, 1) == 1) {
                    r.m_data_p->params.fp[1][29] = 0.25;
                    // The parameter is written under the lock and the verdict after its release,
                    // so a reader that sees Accepted and then takes the lock finds the parameter
                    // in place.
                    r.unlock();
                    ipcWriteStatus(r.m_data_p, kIpcStatusAccepted);
                    rc = 0;
                }
            }
        } catch (...) {
            rc = 2;
        }
        // _exit skips the destructors of the inherited rec and plane as well as the test runner's
        // exit work; r and p were already destroyed when the try block ended.
        _exit(rc);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    // The child keeps the lock until the byte below is sent, so an immediate try and a short wait
    // both fail, and the status cannot have changed yet.
    EXPECT_FALSE(rec.try_lock());
    EXPECT_FALSE(rec.lockWithin(30));
    EXPECT_EQ(ipcReadStatus(rec.m_data_p), kIpcStatusPending);
    ASSERT_EQ(write(toChild[1], &c, 1), 1);

    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ipcReadStatus(rec.m_data_p), kIpcStatusAccepted);
    EXPECT_TRUE(rec.lockWithin(1000));
    EXPECT_EQ(rec.m_data_p->params.fp[1][29], 0.25);
    EXPECT_EQ(rec.unlock(), 0);
    // The child's destructors removed the names; ours still map the bytes.
    EXPECT_EQ(fileSize(dataPath(kIpcParamName)), -1);
    EXPECT_EQ(fileSize(infoPath(kIpcPlane0Name)), -1);
    EXPECT_EQ(plane.m_data_p[1], 7);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}
