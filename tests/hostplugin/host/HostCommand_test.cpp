// orvella-host as a process, with the stand-in application as a process, over
// real segments in a rendezvous base of the test's own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "common/craftedtiff.h"
#include "common/specialfiles.h"
#include "hostplugin/host/DescriptorStore.h"
#include "hostplugin/filter/HostTransfer.h"
#include "hostplugin/host/ImageFiles.h"
#include "tests/hostplugin/HostTestSupport.h"

namespace {

using hosttest::TempDir;

struct Result {
    // Stays at -1 unless the command ended with an exit status.
    int exit = -1;
    std::string err;
};

// GoogleTest builds a new fixture for each test, so a test has its own folder for segments, logs,
// pictures and captured errors, and runs of different tests do not meet.
class HostCommand : public ::testing::Test {
protected:
    TempDir dir;

    // Runs orvella-host with the stand-in in the given mode.
    Result host(const std::string& args, const std::string& mode = "identity", const std::string& env = "")
    {
        // The command goes through the shell. Only the mode is quoted, so args is split into words
        // there and may carry '' for an empty value. env stands after the assignments and directly
        // before the program, so it can hold further assignments or a launcher that starts the
        // host; a launcher inherits the assignments before it.
        std::string cmd = "ORVELLA_IPC_BASE=" + dir.path() + " ORVELLA_APP_PATH=" ORVELLA_STANDIN_PATH
                          " ORVELLA_FILTER_PLUGIN=" ORVELLA_FILTER_PATH " ORVELLA_STANDIN_LOG=" +
                          dir.file("standin.log") + " ORVELLA_STANDIN='" + mode + "' " + env +
                          " " ORVELLA_HOST_PATH " " + args + " 2>" + dir.file("stderr.txt");
        unlink(dir.file("standin.log").c_str());
        int st = std::system(cmd.c_str());
        Result r;
        // system() returns a wait status, which has to be unpacked before it can be compared with
        // an exit code.
        r.exit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = hosttest::readFile(dir.file("stderr.txt"));
        return r;
    }

    // Reads the log anew at each call, so it describes the latest run only.
    std::map<std::string, std::string> seen() { return hosttest::readLog(dir.file("standin.log")); }

    // Writes a small test picture into the test's folder and returns its path. The same arguments
    // give the same samples, so a failure can be repeated.
    std::string picture(const std::string& name, int colours, int bits, bool alpha = false, bool icc = false)
    {
        RasterImage img;
        img.width = 23;
        img.height = 9;
        img.colours = colours;
        img.bits = bits;
        img.alpha = alpha;
        // sampleCount() is taken after the size, colours and alpha are set, so that the buffer
        // fits the picture.
        img.samples.resize(img.sampleCount());
        const uint32_t top = bits == 16 ? 65536 : 256;
        // Multiplying the index by a large odd number scatters the samples over the whole range:
        // at 8 bits, index 2 gives 98.
        for (size_t i = 0; i < img.samples.size(); ++i)
            img.samples[i] = static_cast<uint16_t>((i * 2654435761u) % top);
        // White and the level below it are set by hand, since the top of the range is where the
        // conversion has to clamp.
        img.samples[0] = static_cast<uint16_t>(top - 1); // white
        img.samples[1] = static_cast<uint16_t>(top - 2);
        if (icc)
            img.icc = hosttest::iccProfileBytes();
        RasterImage::Format f = RasterImage::Format::Tiff;
        formatFromName(name, f);
        writeImageFile(dir.file(name), img, f);
        return dir.file(name);
    }
};

// Gives the largest difference between samples at the same index. b must hold at least as many
// samples as a, so callers compare the sizes first.
int maxDifference(const RasterImage& a, const RasterImage& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(a.samples[i]) - static_cast<int>(b.samples[i])));
    return worst;
}

} // namespace

TEST_F(HostCommand, IdentityRoundTripKeepsPicturesAndProfiles)
{
    struct Case {
        const char* name;
        int colours, bits;
        bool alpha, icc;
        int tolerance;
    } cases[] = {
        {"rgb8.png", 3, 8, false, false, 0},
        {"rgb16.tif", 3, 16, false, true, 2},
        {"grey8.png", 1, 8, false, false, 0},
        {"grey16.tif", 1, 16, false, false, 2},
        {"rgba8.png", 3, 8, true, true, 0},
    };
    // Eight-bit levels survive the exchange exactly. Sixteen-bit files have 65536 levels and the
    // exchange about half as many, so a difference of up to 2 is accepted there.
    for (const Case& c : cases) {
        std::string in = picture(c.name, c.colours, c.bits, c.alpha, c.icc);
        std::string out = dir.file(std::string("out-") + c.name);
        Result r = host("run " + in + " " + out, "identity", "KVTRACE=1");
        ASSERT_EQ(r.exit, 0) << c.name << r.err;
        RasterImage a = readImageFile(in), b = readImageFile(out);
        EXPECT_EQ(b.bits, a.bits);
        EXPECT_EQ(b.colours, a.colours);
        EXPECT_EQ(b.alpha, a.alpha);
        // An ASSERT, because maxDifference indexes b by the sample count of a.
        ASSERT_EQ(b.samples.size(), a.samples.size());
        EXPECT_LE(maxDifference(a, b), c.tolerance) << c.name;
        EXPECT_EQ(b.icc, a.icc) << c.name;
        // A name missing from the log yields an empty string, so the comparison fails instead of
        // throwing.
        EXPECT_EQ(seen()["isGray"], c.colours == 1 ? "1" : "0");
        EXPECT_EQ(seen()["runMode"], "1"); // no recorded parameters: interactive
        // The trace was started anew by the last selector, Finish.
        std::string trace = hosttest::readFile(dir.file("kvtrace.txt"));
        EXPECT_NE(trace.find("KA-Selector - 5"), std::string::npos);
        EXPECT_EQ(trace.find("KA-Selector - 3"), std::string::npos);
    }
}

namespace {

// The stand-in flips every exchange sample about 32767; an 8-bit sample comes
// back as the level nearest that.
int inverted8(int b)
{
    // White, 255, is exchanged as 32640 and flipped to 127, which rounds to level 1 and not 0.
    // Black flips to 32767 and comes back as 255. A plain 255 - b would therefore be the wrong
    // expectation.
    return fromExchange8(static_cast<uint16_t>(32767 - toExchange8(static_cast<uint8_t>(b))));
}

} // namespace

TEST_F(HostCommand, InvertGivesTheInvertedPicture)
{
    std::string in = picture("rgb8.png", 3, 8);
    Result r = host("run " + in + " " + dir.file("inv.png"), "invert");
    ASSERT_EQ(r.exit, 0) << r.err;
    RasterImage a = readImageFile(in), b = readImageFile(dir.file("inv.png"));
    // ASSERT stops at the first wrong sample; otherwise a broken run could print up to 23 x 9 x 3
    // = 621 failures.
    for (size_t i = 0; i < a.samples.size(); ++i)
        ASSERT_EQ(b.samples[i], inverted8(a.samples[i])) << i;
}

TEST_F(HostCommand, FailedRunsWriteNoOutput)
{
    std::string in = picture("rgb8.png", 3, 8);
    struct Case {
        const char* mode;
        int exit;
        const char* text;
    } cases[] = {
        {"cancel", 2, "cancelled"},
        {"error:boom", 1, "plug-in result -128: boom"},
        {"crash", 1, "Error: plug-in has crashed."},
        {"status:7", 1, "Error: unknown."},
        {"hang", 1, "Error: plug-in timed out."},
        {"tamper", 1, "Error: IPC memory verify fail."},
        {"overrun", 1, "Error: IPC memory verify fail."},
    };
    // Only a cancel by the user gives exit code 2; the other failures give 1. For error:boom, the
    // text after the colon has to reach the host's message.
    for (const Case& c : cases) {
        std::string out = dir.file("out.png");
        // Only the hanging stand-in gets a short limit: a loaded machine may
        // take longer than that to start the others.
        const bool hangs = std::string(c.mode) == "hang";
        Result r = host("run " + in + " " + out, c.mode, hangs ? "ORVELLA_RUN_TIMEOUT=0.3" : "ORVELLA_RUN_TIMEOUT=120");
        EXPECT_EQ(r.exit, c.exit) << c.mode << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.mode << ": " << r.err;
        EXPECT_FALSE(hosttest::exists(out)) << c.mode;
    }
    // segmentFilesLeft() runs in this process, while host() sets the variable only for its child.
    // It is removed again afterwards so that later tests in the process do not see it.
    setenv("ORVELLA_IPC_BASE", dir.path().c_str(), 1);
    // Failed runs, the crash and the timeout included, must leave no segment files behind.
    EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{});
    unsetenv("ORVELLA_IPC_BASE");
}

TEST_F(HostCommand, BadInputStopsBeforeAnySelector)
{
    std::string in = picture("rgb8.png", 3, 8);
    std::ofstream(dir.file("bad.params")) << "kc00 f 0.5\nkc01 q 1\n";
    std::ofstream(dir.file("junk.tif")) << "junk";
    const std::string profiled = dir.file("profiled.tif");
    craftedtiff::Directory big;
    // (16 << 20) + 1 is 16777217, a single byte above the 16 MiB limit.
    big.iccCount = big.iccPresent = (16u << 20) + 1;
    craftedtiff::write(profiled, big);
    struct Case {
        std::string args, text;
    } cases[] = {
        {"run " + in + " OUT --params " + dir.file("bad.params"), "line 2: type \"q\" is neither f nor i"},
        {"run " + dir.file("junk.tif") + " OUT", "not a readable TIFF"},
        {"run " + dir.file("missing.png") + " OUT", "cannot open"},
        {"run " + in + " OUT --rect 0,0,50,50", "outside the picture"},
        {"run " + in + " OUT --rect 5,5,1,1", "bad rectangle"},
        {"run " + in, "run needs IN and OUT"},
        {"frobnicate", "unknown command"},
        {"run " + in + " OUT --plugin " + dir.file("nope.so"), "cannot load the plug-in"},
        // An empty value is no value, not a run without the option.
        {"run " + in + " OUT --params ''", "--params needs a value\nusage:"},
        {"run " + in + " OUT --plugin ''", "--plugin needs a value\nusage:"},
        {"run " + in + " OUT --params " + in + "/p.txt",
         "cannot write the parameter file: " + in + "/p.txt: lies under a file that is not a folder"},
        {"run " + in + " " + in + "/out.png", "cannot write the picture: " + in + "/out.png: lies under a file"},
        {"run " + profiled + " OUT", profiled + ": colour profile larger than 16 MiB"},
    };
    for (Case& c : cases) {
        // OUT stands for the output path. Only its first occurrence is replaced, so the paths
        // before it must not contain these letters. The cases without it test missing arguments
        // and an output path of their own.
        size_t at = c.args.find("OUT");
        if (at != std::string::npos)
            c.args.replace(at, 3, dir.file("out.png"));
        Result r = host(c.args);
        EXPECT_EQ(r.exit, 1) << c.args;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(hosttest::exists(dir.file("standin.log"))) << c.args;
        EXPECT_FALSE(hosttest::exists(dir.file("out.png")));
    }
    // The refused parameter file must keep its text, including the line that parsed well.
    EXPECT_EQ(hosttest::readFile(dir.file("bad.params")), "kc00 f 0.5\nkc01 q 1\n");
}

// A parameter file over 1 MiB is refused before it is read, naming its size;
// messages about its text show control bytes escaped, on one line. Nothing
// runs, nothing is written, the file stays as it was.
TEST_F(HostCommand, ParameterFileIsCappedAndShownEscaped)
{
    const std::string in = picture("rgb8.png", 3, 8), params = dir.file("p.txt");
    std::string atCap = "kc00 f 0.5\n";
    // The first line has 11 bytes, so 1048564 number signs and a newline bring the file to exactly
    // 1048576 bytes. The long line is a comment, so the file is valid as well as full.
    atCap += std::string(1048576 - atCap.size() - 1, '#') + "\n";
    struct Case {
        const char* name;
        std::string text;
        int64_t sparseSize;  // > 0: a file of that size, all holes
        int exit;
        std::string says;
    } cases[] = {
        {"1 MiB and a byte", std::string(1048577, '\0'), 0, 1,
         ": 1048577 bytes, more than the 1 MiB (1048576 bytes) a parameter file may hold"},
        {"100 MB of NULs", "", 104857600, 1, ": 104857600 bytes, more than the 1 MiB"},
        {"NULs", std::string(6, '\0'), 0, 1, ": line 1: key \"\\x00\\x00\\x00\\x00\\x00\\x00\" is not four"},
        {"an escape sequence", "kc00 f 0.5\x1b[2J\n", 0, 1, ": line 1: bad value \"0.5\\x1B[2J\""},
        {"exactly 1 MiB", atCap, 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::ofstream(params, std::ios::binary | std::ios::trunc) << c.text;
        if (c.sparseSize > 0) {
            // Growing the empty file leaves a hole, so 100 MB are reported without being written
            // to disk.
            ASSERT_EQ(truncate(params.c_str(), c.sparseSize), 0);
        }
        // (The holes of the large file are not read back.)
        const std::string before = c.sparseSize > 0 ? std::string() : hosttest::readFile(params);
        // An output left by an earlier case would make the check for a missing file meaningless.
        unlink(dir.file("out.png").c_str());
        Result r = host("run " + in + " " + dir.file("out.png") + " --params " + params);
        EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
        if (c.exit == 0) {
            // At exactly the limit the run succeeds without a word on standard error.
            EXPECT_TRUE(r.err.empty()) << c.name << ": " << r.err;
            continue;
        }
        // rfind with position 0 tests for a prefix, so the table may give just the beginning of a
        // message.
        EXPECT_EQ(r.err.rfind("orvella-host: bad parameter file: " + params + c.says, 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name;
        EXPECT_FALSE(hosttest::exists(dir.file("standin.log"))) << c.name;
        EXPECT_FALSE(hosttest::exists(dir.file("out.png"))) << c.name;
        if (c.sparseSize > 0) {
            // The sparse file was not read beforehand, so its size is compared instead of its
            // contents.
            struct stat st;
            EXPECT_TRUE(stat(params.c_str(), &st) == 0 && st.st_size == c.sparseSize) << c.name;
        } else {
            // EXPECT_TRUE on the comparison rather than EXPECT_EQ, which would print up to a
            // megabyte of file text on failure.
            EXPECT_TRUE(hosttest::readFile(params) == before) << c.name;
        }
    }
}

// A key the plug-in does not know is named in its warning with control
// bytes and bytes that are no UTF-8 escaped, on one line; the run goes on.
TEST_F(HostCommand, UnknownParameterKeysAreShownEscaped)
{
    const std::string in = picture("rgb8.png", 3, 8), params = dir.file("keys.txt");
    // Keys are counted in bytes, and these have four, so the parser accepts them. The literals are
    // split before the 1 because a hex escape takes in any hex digits that follow: \x9b1 would be
    // read as one number.
    const struct Case {
        const char* key;
        const char* shown;
    } cases[] = {
        {"\xff\xfe\x1b[", "\\xFF\\xFE\\x1B["},
        {"k\xc2\x9b" "1", "k\\xC2\\x9B1"},  // a C1 control written as UTF-8
        {"k\xc3\xa9" "1", "k\xc3\xa9" "1"},    // a letter written as UTF-8 stays
    };
    for (const Case& c : cases) {
        std::ofstream(params, std::ios::binary | std::ios::trunc) << c.key << " f 0.5\n";
        Result r = host("run " + in + " " + dir.file("out.png") + " --params " + params);
        EXPECT_EQ(r.exit, 0) << r.err;
        // The whole of standard error is compared, so the warning must be the only thing printed.
        EXPECT_EQ(r.err, std::string("Warning: unknown parameter key \"") + c.shown + "\" ignored\n");
    }
}

// Inputs that are not regular files, outputs and parameter files the run
// could not replace: refused before the plug-in is called, with the path and
// the reason, nothing touched. A parameter file that could not be written
// back is refused before the run rather than reported after the output.
TEST_F(HostCommand, SpecialFilesAreRefusedBeforeTheRun)
{
    const std::string in = picture("rgb8.png", 3, 8);
    using specialfiles::Kind;
    const struct Case {
        const char* role;  // which argument is the special file
        Kind kind;
        const char* text;
    } cases[] = {
        {"in", Kind::Fifo, "cannot read the picture: SPECIAL: is not a regular file"},
        {"in", Kind::Device, "cannot read the picture: SPECIAL: is not a regular file"},
        {"params", Kind::Fifo, "bad parameter file: SPECIAL: is not a regular file"},
        {"params", Kind::LinkToFifo, "bad parameter file: SPECIAL: is not a regular file"},
        {"params", Kind::ReadOnly, "cannot write the parameter file: SPECIAL: is read-only"},
        {"out", Kind::Fifo, "cannot write the picture: SPECIAL: is not a regular file"},
        {"out", Kind::LinkToFifo, "cannot write the picture: SPECIAL: is not a regular file"},
        {"out", Kind::Device, "cannot write the picture: SPECIAL: is not a regular file"},
        {"out", Kind::LinkToDevice, "cannot write the picture: SPECIAL: is not a regular file"},
        {"out", Kind::Folder, "cannot write the picture: SPECIAL: is a folder"},
        {"out", Kind::ReadOnly, "cannot write the picture: SPECIAL: is read-only"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string role = c.role;
        // A new number for each case avoids a clash with the special file of an earlier one.
        const std::string special = dir.file("special" + std::to_string(n++) + (role == "params" ? ".txt" : ".png"));
        // make() fails where the file kind cannot be created; that case is skipped and the others
        // still run.
        if (!specialfiles::make(special, c.kind, "kc00 f 0.5\n")) {
            std::printf("skipped: %s %s (device nodes need root)\n", c.role, specialfiles::name(c.kind));
            continue;
        }
        // Taken before the run and compared after it, to show that the refusal left the file
        // alone.
        const std::string before = specialfiles::snapshot(special);
        // One of the three arguments is the special file and the others are ordinary, so the
        // message can only be about that one.
        const std::string out = role == "out" ? special : dir.file("out.png");
        const std::string args = "run " + (role == "in" ? special : in) + " " + out +
                                 (role == "params" ? " --params " + special : std::string());
        Result r = host(args);
        std::string text = c.text;
        // The table texts must contain SPECIAL: without it, find() would return npos and replace()
        // would throw.
        text.replace(text.find("SPECIAL"), 7, special);
        EXPECT_EQ(r.exit, 1) << args;
        EXPECT_NE(r.err.find(text), std::string::npos) << args << ": " << r.err;
        EXPECT_FALSE(hosttest::exists(dir.file("standin.log"))) << args;
        EXPECT_FALSE(hosttest::exists(dir.file("out.png"))) << args;
        EXPECT_EQ(specialfiles::snapshot(special), before) << args;
    }
    // A parameter file in a folder that cannot be written: root writes
    // anywhere, so as root the host runs as nobody for this case.
    std::string asOther;
    if (geteuid() == 0) {
        // This return and the one below end the whole test, so cases added after this point would
        // be skipped along with it.
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
            std::printf("skipped: parameter file in a read-only folder (no setpriv to drop root)\n");
            return;
        }
        // Passed to host() as env, this lands directly before the program and starts the host
        // under uid 65534. The supplementary groups are cleared too, since they could still grant
        // access.
        asOther = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        // The other user has to be able to enter the test's folder to reach the picture and the
        // parameter file.
        chmod(dir.path().c_str(), 0755);
        // The build may lie where nobody cannot reach it.
        if (std::system((asOther + " test -x " ORVELLA_HOST_PATH " -a -r " + in).c_str()) != 0) {
            std::printf("skipped: parameter file in a read-only folder (nobody cannot run the host here)\n");
            return;
        }
    }
    const std::string locked = dir.file("locked"), open = dir.file("open");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    // mkdir() applies the umask to its mode, so the write permission for others has to be set
    // separately.
    chmod(open.c_str(), 0777);
    std::ofstream(locked + "/p.txt") << "kc00 f 0.5\n";
    // The file itself is writable by everyone, so the refusal can only come from the mode of its
    // folder.
    chmod((locked + "/p.txt").c_str(), 0666);
    chmod(locked.c_str(), 0555);
    Result r = host("run " + in + " " + open + "/out.png --params " + locked + "/p.txt", "identity", asOther);
    // Made writable again before the checks, so that the folder can be emptied and removed
    // whatever they find.
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("cannot write the parameter file: " + locked + "/p.txt: lies in a folder that cannot be written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(hosttest::exists(open + "/out.png"));
    EXPECT_EQ(hosttest::readFile(locked + "/p.txt"), "kc00 f 0.5\n");
}

TEST_F(HostCommand, ParameterFileDrivesTheHeadlessRunAndIsRewritten)
{
    std::string in = picture("grey16.tif", 1, 16);
    std::string params = dir.file("run.params");
    // A missing file is an empty record: a scripted run without dialog.
    Result r = host("run " + in + " " + dir.file("o.tif") + " --params " + params, "invert");
    ASSERT_EQ(r.exit, 0) << r.err;
    // The run mode is 0 with a parameter file alone, 1 without one, and 2 with the file and both
    // options given further down.
    EXPECT_EQ(seen()["runMode"], "0");
    DescriptorStore rec;
    ASSERT_TRUE(rec.load(params, nullptr));
    // The rewritten file holds the complete record, 2 x 30 floats and 2 x 6 flags, though the run
    // began with no entries at all.
    EXPECT_EQ(rec.entries().size(), 72u);
    EXPECT_EQ(rec.find(ED_FOUR_CC('h', 's', '2', '9'))->f, 29.5);
    EXPECT_EQ(rec.find(ED_FOUR_CC('g', 'p', '0', '0'))->i, 0);

    // Two entries replace the full record. Slots without an entry take the reset values, 0 for
    // floats and 1 for flags, so only index 3 stands out in both rows.
    std::ofstream(params) << "kc03 f 0.75\ngp13 i 0\n";
    r = host("run " + in + " " + dir.file("o.tif") + " --params " + params + " --dialog --plip");
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(seen()["runMode"], "2");
    // 14 characters cover the first six floats, which include the one that was set.
    EXPECT_EQ(seen()["fp0"].substr(0, 14), "0 0 0 0.75 0 0");
    EXPECT_EQ(seen()["ip1"], "1 1 1 0 1 1");
}

TEST_F(HostCommand, RectangleFiltersOnlyThatArea)
{
    std::string in = picture("rgb8.png", 3, 8);
    // The rectangle is given as top, left, bottom, right: the width is 10 - 3 = 7 and the height 5
    // - 2 = 3.
    Result r = host("run " + in + " " + dir.file("o.png") + " --rect 2,3,5,10", "invert");
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(seen()["width"], "7");
    EXPECT_EQ(seen()["height"], "3");
    RasterImage a = readImageFile(in), b = readImageFile(dir.file("o.png"));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 23; ++x) {
            // Samples are interleaved, three to a pixel: x 3 in row 2 starts at (2 x 23 + 3) x 3 =
            // 147.
            size_t i = (static_cast<size_t>(y) * 23 + x) * 3;
            // Bottom and right are exclusive, so row 5 and column 10 must still hold the input's
            // samples.
            bool inside = y >= 2 && y < 5 && x >= 3 && x < 10;
            EXPECT_EQ(b.samples[i], inside ? inverted8(a.samples[i]) : a.samples[i]) << x << "," << y;
        }
}

TEST_F(HostCommand, About)
{
    // host() captures only standard error, so the about text is looked for there.
    Result r = host("about");
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.err.find("About Velmor Orvella"), std::string::npos);
}
