#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/nameswap.h"
#include "common/specialfiles.h"
#include "hostplugin/host/DescriptorStore.h"
#include "tests/hostplugin/HostTestSupport.h"

TEST(DescriptorStore, ParsesValuesAndSkipsCommentsAndBlankLines)
{
    DescriptorStore s;
    ASSERT_TRUE(s.parse("# recorded\n\nkc00 f 0.25\n  gp13 i -3  \r\nk226 f 1e-3\n", nullptr));
    ASSERT_EQ(s.entries().size(), 3u);
    EXPECT_EQ(s.entries()[0].key, ED_FOUR_CC('k', 'c', '0', '0'));
    EXPECT_EQ(s.entries()[0].f, 0.25);
    EXPECT_EQ(s.entries()[1].type, 'i');
    EXPECT_EQ(s.entries()[1].i, -3);
    EXPECT_EQ(s.find(ED_FOUR_CC('k', '2', '2', '6'))->f, 1e-3);
}

TEST(DescriptorStore, BadLinesNameLineAndCause)
{
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        // A NUL ends the C text early: the rest of the value is not ignored.
        // Control bytes show escaped, so the message is whole and one line.
        {std::string("hs00 f 0.3\0junk\n", 16), "line 1: bad value \"0.3\\x00junk\""},
        {std::string("\0\0\0\0\0 f 1\n", 10), "line 1: key \"\\x00\\x00\\x00\\x00\\x00\" is not four characters"},
        {"kc0\x1b[2J f 1\n", "line 1: key \"kc0\\x1B[2J\" is not four characters"},
        {"kc00 \x7f 1\n", "line 1: type \"\\x7F\" is neither f nor i"},
        {"kc0 f 1\n", "line 1: key \"kc0\" is not four characters"},
        {"kc00 f 1\nkc01 x 1\n", "line 2: type \"x\" is neither f nor i"},
        {"kc00 f\n", "line 1: missing value"},
        {"kc00 f 1.5x\n", "line 1: bad value \"1.5x\""},
        {"gp00 i 1.5\n", "line 1: bad value \"1.5\""},
        {"gp00 i 3000000000\n", "line 1: bad value \"3000000000\""},
        {"gp00 i 1 2\n", "line 1: unexpected text \"2\" after the value"},
        {"gp00 i 1 \x01\n", "line 1: unexpected text \"\\x01\" after the value"},
    };
    for (const Case& c : cases) {
        DescriptorStore s;
        s.add(DescriptorStore::Entry{});
        std::string why;
        EXPECT_FALSE(s.parse(c.text, &why)) << c.why;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(s.entries().size(), 1u); // unchanged on failure
    }
}

TEST(DescriptorStore, TextKeepsEveryDoubleExactly)
{
    DescriptorStore s;
    for (double v : {0.1, -1.0 / 3.0, 1e300, 5e-324}) {
        DescriptorStore::Entry e;
        e.key = ED_FOUR_CC('h', 's', '0', '1');
        e.f = v;
        s.add(e);
    }
    DescriptorStore back;
    ASSERT_TRUE(back.parse(s.text(), nullptr));
    ASSERT_EQ(back.entries().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(back.entries()[i].f, s.entries()[i].f);
}

TEST(DescriptorStore, MissingFileIsEmptyAndSaveReplacesTheFile)
{
    hosttest::TempDir dir;
    DescriptorStore s;
    ASSERT_TRUE(s.load(dir.file("none.txt"), nullptr));
    EXPECT_TRUE(s.entries().empty());
    s.parse("gp10 i 0\n", nullptr);
    ASSERT_TRUE(s.save(dir.file("p.txt"), nullptr));
    EXPECT_EQ(hosttest::readFile(dir.file("p.txt")), "gp10 i 0\n");
    std::string why;
    EXPECT_FALSE(s.save(dir.file("no/such/p.txt"), &why));
    EXPECT_FALSE(why.empty());
}

// The parameter file is read only when it is a regular file (a FIFO would
// block the open) and replaced only when it is one the user may write.
TEST(DescriptorStore, FileKindsAreCheckedBeforeOpening)
{
    hosttest::TempDir dir;
    using specialfiles::Kind;
    const struct Case {
        Kind kind;
        const char* loadWhy;  // null: the file reads
        const char* saveWhy;
    } cases[] = {
        {Kind::Fifo, "is not a regular file", "is not a regular file"},
        {Kind::LinkToFifo, "is not a regular file", "is not a regular file"},
        {Kind::Device, "is not a regular file", "is not a regular file"},
        {Kind::Folder, "is a folder", "is a folder"},
        {Kind::ReadOnly, nullptr, "is read-only"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string p = dir.file("p" + std::to_string(n++));
        if (!specialfiles::make(p, c.kind, "kc00 f 0.5\n")) {
            std::printf("skipped: %s (device nodes need root)\n", specialfiles::name(c.kind));
            continue;
        }
        const std::string before = specialfiles::snapshot(p);
        DescriptorStore s;
        std::string why;
        EXPECT_EQ(s.load(p, &why), c.loadWhy == nullptr) << specialfiles::name(c.kind);
        if (c.loadWhy) {
            EXPECT_EQ(why, p + ": " + c.loadWhy);
        }
        why.clear();
        EXPECT_FALSE(s.save(p, &why)) << specialfiles::name(c.kind);
        EXPECT_EQ(why, p + ": " + c.saveWhy);
        EXPECT_EQ(specialfiles::snapshot(p), before) << specialfiles::name(c.kind);
    }
}

// The name swapped between the file and a FIFO while loads run: each load
// reads the file or refuses the FIFO, and none blocks in its open (the child
// would end by its alarm).
TEST(DescriptorStore, LoadNeverBlocksOnAFifoSwappedUnderItsName)
{
    hosttest::TempDir dir;
    const std::string name = dir.file("p.txt"), real = dir.file("real.txt");
    std::ofstream(real) << "kc00 f 0.5\n";
    ASSERT_EQ(link(real.c_str(), name.c_str()), 0);
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
        int loaded = 0, refused = 0;
        {
            NameSwapper swapper(name, real);
            // At least 2000 loads, and on until both kinds were met: on a
            // busy machine the swapping thread may not run for a while.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (int i = 0; i < 2000 || ((loaded == 0 || refused == 0) && std::chrono::steady_clock::now() < end);
                 ++i) {
                DescriptorStore s;
                std::string why;
                if (s.load(name, &why)) {
                    if (s.entries().size() != 1 || s.entries()[0].f != 0.5)
                        _exit(2);
                    ++loaded;
                } else if (why == name + ": is not a regular file") {
                    ++refused;
                } else {
                    _exit(3);
                }
            }
        }
        std::printf("loaded %d, refused %d\n", loaded, refused);
        _exit(loaded > 0 && refused > 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "a load blocked (alarm) or crashed: signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
