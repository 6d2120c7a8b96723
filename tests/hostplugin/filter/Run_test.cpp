#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/exchange/IpcRunLock.h"
#include "app/exchange/SegmentFiles.h"
#include "hostplugin/filter/AppRun.h"
#include "hostplugin/filter/CKVProcess.h"
#include "hostplugin/filter/HostTransfer.h"
#include "tests/hostplugin/filter/HostRunFixture.h"

using hosttest::patternDocument;
using hosttest::sample16;

namespace {

// These bytes are no well-formed profile, which does no harm: the tests compare only size and
// hash, so the profile has to pass through as opaque data.
std::vector<uint8_t> sampleProfile()
{
    std::vector<uint8_t> p(300);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(i * 13 + 1);
    return p;
}

// The round trip an untouched 16-bit editor sample takes through the exchange.
uint16_t throughExchange16(uint16_t e)
{
    // Expected values go through the plug-in's own conversions, because a sample need not come
    // back as it was: 32767 returns as 32768.
    return fromExchange16(toExchange16(e));
}

std::string fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// waitpid fails with ECHILD only when this process has no child at all. A child still running
// gives 0 and an ended but uncollected one gives its id; both count as left. The call collects
// such an ended child, so asking again can give another answer.
bool childrenLeft()
{
    int st = 0;
    return waitpid(-1, &st, WNOHANG) != -1 || errno != ECHILD;
}

} // namespace

TEST(PlaneGeometry, RowBytesFollowTheWidth)
{
    // A plane row holds the next multiple of 8 samples above the width, at 2 bytes each: width 10
    // gives 16 samples or 32 bytes, and width 16 already moves on to 24 samples or 48 bytes.
    // Interleaved rows carry three samples per pixel and go to the next multiple of 16 bytes: 15
    // pixels take 90 bytes, so 96.
    struct Case {
        int64_t width, planeRowBytes, interleavedRowBytes;
    } cases[] = {{1, 16, 16}, {8, 32, 64}, {10, 32, 64}, {15, 32, 96}, {16, 48, 112}};
    for (const Case& c : cases) {
        PlaneGeometry g;
        ASSERT_TRUE(planeGeometry(c.width, 100, g)) << c.width;
        EXPECT_EQ(g.planeRowBytes, c.planeRowBytes) << c.width;
        EXPECT_EQ(g.interleavedRowBytes, c.interleavedRowBytes) << c.width;
        // Between 1 and 8 spare samples at the end of every row.
        int64_t spare = g.planeRowBytes / 2 - c.width;
        EXPECT_GE(spare, 1);
        EXPECT_LE(spare, 8);
    }
    PlaneGeometry g;
    ASSERT_TRUE(planeGeometry(10, 100, g));
    // 100 rows of 32 bytes make 3200, and 64 more are added to the plane.
    EXPECT_EQ(g.planeCount, 3264);
}

TEST(PlaneGeometry, RefusesEmptyAndOversizedAreas)
{
    PlaneGeometry g;
    EXPECT_FALSE(planeGeometry(0, 10, g));
    EXPECT_FALSE(planeGeometry(10, 0, g));
    EXPECT_FALSE(planeGeometry(-5, 10, g));
    EXPECT_FALSE(planeGeometry(int64_t(INT32_MAX) - 3, 1, g)); // plane row bytes leave int32
    // Only the row size has to fit int32. Here a row takes 200016 bytes, while the whole plane, at
    // about 20 thousand million, is far beyond that range and still accepted.
    EXPECT_TRUE(planeGeometry(100000, 100000, g));
}

// Follows one run through its whole path: samples, geometry, profile and parameters as the
// application saw them, then the recorded descriptor and the clean-up. At 13 pixels a plane row
// needs 26 bytes and takes 32, and an interleaved row needs 78 and takes 80.
TEST_F(HostRunFixture, IdentityRunHandsTheDocumentOverAndBackUnchanged)
{
    EditorDocument doc = patternDocument(13, 5, 3, 8);
    // The run writes into doc itself, so the comparison needs a copy taken beforehand.
    const EditorDocument before = doc;
    EditorHost::Options opt;
    opt.haveDescriptor = true;
    opt.descriptor.parse("kc00 f 0.25\ngp13 i 0\n", nullptr);
    Outcome o = run(doc, "identity", opt, sampleProfile());
    ASSERT_EQ(o.result, 0) << o.error;
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(doc.plane[p], before.plane[p]) << p;

    auto& s = o.seen;
    EXPECT_EQ(s["argc"], "1");
    EXPECT_EQ(s["argv0"], "Velmor Finezza 3");
    EXPECT_EQ(s["status"], "255");
    EXPECT_EQ(s["runMode"], "0");
    EXPECT_EQ(s["isGray"], "0");
    EXPECT_EQ(s["width"], "13");
    EXPECT_EQ(s["height"], "5");
    EXPECT_EQ(s["planeRowBytes"], "32");
    EXPECT_EQ(s["interleavedRowBytes"], "80");
    EXPECT_EQ(s["bytesPerSample"], "2");
    EXPECT_EQ(s["planeCount"], std::to_string(32 * 5 + 64));
    EXPECT_EQ(s["iccSize"], "300");
    EXPECT_EQ(s["iccCount"], "400");
    EXPECT_EQ(s["iccHash"], fnv1a(sampleProfile()));
    EXPECT_EQ(s["guards"], "1");
    EXPECT_EQ(s["plane0"], std::to_string(before.plane[0][0] << 7));
    EXPECT_EQ(s["spare"], "65535");
    // Recorded parameters reach the application over the reset of Parameters.
    EXPECT_EQ(s["fp0"].substr(0, 5), "0.25 ");
    // Key gp13 sets index 3 of integer group 1, hence the single 0 in fourth place among the
    // untouched ones.
    EXPECT_EQ(s["ip1"], "1 1 1 0 1 1");

    // Finish records all 72 values.
    ASSERT_TRUE(o.haveRecorded);
    EXPECT_EQ(o.recorded.entries().size(), 72u);
    EXPECT_EQ(o.recorded.find(ED_FOUR_CC('k', 'c', '0', '0'))->f, 0.25);
    EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{});
    EXPECT_FALSE(childrenLeft());
}

TEST_F(HostRunFixture, RunModeFollowsDescriptorPlayInfoAndPlip)
{
    // The dialog flag matters only when a descriptor exists. Without a dialog the mode is 0 and
    // plip has no effect; with one, or without a descriptor, plip chooses between 1 and 2.
    struct Case {
        bool descriptor, dialog, plip;
        const char* runMode;
    } cases[] = {
        {false, false, false, "1"}, // no descriptor: the dialog flag stays 1
        {false, false, true, "2"},
        {true, false, false, "0"},
        {true, false, true, "0"},
        {true, true, false, "1"},
        {true, true, true, "2"},
    };
    for (const Case& c : cases) {
        EditorDocument doc = patternDocument(4, 3, 3, 8);
        EditorHost::Options opt;
        opt.haveDescriptor = c.descriptor;
        opt.dialog = c.dialog;
        opt.plip = c.plip;
        Outcome o = run(doc, "identity", opt);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.seen["runMode"], c.runMode) << c.descriptor << c.dialog << c.plip;
    }
}

TEST_F(HostRunFixture, InvertRunWritesPlanesAndTakesTheParametersBack)
{
    EditorDocument doc = patternDocument(9, 4, 3, 16);
    const EditorDocument before = doc;
    Outcome o = run(doc, "invert");
    ASSERT_EQ(o.result, 0) << o.error;
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 36; ++i)
            ASSERT_EQ(sample16(doc, p, i), fromExchange16(32767 - toExchange16(sample16(before, p, i)))) << p << i;
    EXPECT_EQ(o.params.fp[1][29], 29.5);
    EXPECT_EQ(o.params.ip[0][0], 0);
    EXPECT_EQ(o.recorded.find(ED_FOUR_CC('h', 's', '2', '9'))->f, 29.5);
}

TEST_F(HostRunFixture, GreyDocumentCarriesPlaneZeroOnly)
{
    EditorDocument doc = patternDocument(6, 3, 1, 16);
    const EditorDocument before = doc;
    Outcome o = run(doc, "invert");
    ASSERT_EQ(o.result, 0) << o.error;
    EXPECT_EQ(o.seen["isGray"], "1");
    // With one plane in the document, the application finds 65535 in the two colour planes, the
    // same value as in the spare samples of a row.
    EXPECT_EQ(o.seen["plane1"], "65535");
    EXPECT_EQ(o.seen["plane2"], "65535");
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(sample16(doc, 0, i), fromExchange16(32767 - toExchange16(sample16(before, 0, i))));
    // The last plane asked for must stay 0 in both directions, since the document has no plane 1
    // to read or write.
    for (const EditorHost::Request& r : o.requests) {
        EXPECT_EQ(r.inHi, 0);
        EXPECT_EQ(r.outHi, 0);
    }
}

TEST_F(HostRunFixture, IdentityKeepsSixteenBitSamplesBelowWhite)
{
    EditorDocument doc;
    doc.allocate(4, 1, 1, 16);
    const uint16_t values[4] = {0, 12345, 32767, 32768};
    std::memcpy(doc.plane[0].data(), values, sizeof values);
    ASSERT_EQ(run(doc, "identity").result, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sample16(doc, 0, i), throughExchange16(values[i]));
    // The loop above would accept any conversion that agrees with itself, so this line pins one
    // result to a fixed number.
    EXPECT_EQ(sample16(doc, 0, 2), 32768); // 32767 comes back as the editor's white
}

// Whatever way the run fails, the samples must stay as they were, and the segments and the child
// must be gone. Tampering and overrunning share one message, as both are noticed when the shared
// memory is verified.
TEST_F(HostRunFixture, FailedVerdictsLeaveTheDocumentAndReportTheirText)
{
    struct Case {
        const char* mode;
        int16 result;
        const char* error;
    } cases[] = {
        {"cancel", -128, ""},
        {"error:boom", -128, "boom"},
        {"crash", -128, "Error: plug-in has crashed."},
        {"status:7", -128, "Error: unknown."},
        {"tamper", -128, "Error: IPC memory verify fail."},
        {"overrun", -128, "Error: IPC memory verify fail."},
    };
    for (const Case& c : cases) {
        // Each mode gets a fresh document and descriptor, so one case cannot hide damage done by
        // another.
        EditorDocument doc = patternDocument(7, 3, 3, 8);
        const EditorDocument before = doc;
        EditorHost::Options opt;
        opt.haveDescriptor = true;
        opt.descriptor.parse("kc05 f 0.5\n", nullptr);
        Outcome o = run(doc, c.mode, opt);
        EXPECT_EQ(o.result, c.result) << c.mode;
        EXPECT_EQ(o.error, c.error) << c.mode;
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(doc.plane[p], before.plane[p]) << c.mode;
        EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{}) << c.mode;
        EXPECT_FALSE(childrenLeft()) << c.mode;
        // The parameters the run started with are recorded before the report.
        if (std::string(c.mode) != "tamper" && std::string(c.mode) != "overrun") {
            ASSERT_TRUE(o.haveRecorded) << c.mode;
            EXPECT_EQ(o.recorded.find(ED_FOUR_CC('k', 'c', '0', '5'))->f, 0.5) << c.mode;
        }
    }
}

// The same text is cut twice at different lengths: the trace keeps 257 characters and the editor's
// string 254. Looking for 258 in a row and then for exactly 257 followed by a line end pins the
// first cut from both sides.
TEST_F(HostRunFixture, ErrorTextWithoutTerminatorIsCutAt257Characters)
{
    hosttest::ScopedEnv tracing("KVTRACE", "");
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    Outcome o = run(doc, "longerror");
    EXPECT_EQ(o.result, -128);
    EXPECT_EQ(o.error, std::string(254, 'x')); // the Pascal string's limit
    std::string trace = hosttest::readFile(dir.file("kvtrace.txt"));
    EXPECT_EQ(trace.find(std::string(258, 'x')), std::string::npos);
    EXPECT_NE(trace.find("KA-doStart() - " + std::string(257, 'x') + "\n"), std::string::npos);
}

TEST_F(HostRunFixture, HangingApplicationIsEndedAfterTheTimeout)
{
    // Replaces the fixture's 20 seconds until the test ends, so the wait stays short.
    hosttest::ScopedEnv t("ORVELLA_RUN_TIMEOUT", "0.3");
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    const EditorDocument before = doc;
    Outcome o = run(doc, "hang");
    EXPECT_EQ(o.result, -128);
    EXPECT_EQ(o.error, "Error: plug-in timed out.");
    EXPECT_EQ(doc.plane[0], before.plane[0]);
    EXPECT_FALSE(childrenLeft());
    EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{});
}

// Runs that wait out the plug-in's grace periods; CTest runs them as an entry
// of their own.
class SlowHostRun : public HostRunFixture {
protected:
    // A skip in SetUp keeps the test body from running, so these tests cost almost nothing unless
    // the variable is set; its value is not looked at.
    void SetUp() override
    {
        if (!getenv("ORVELLA_SLOW_HOST_RUNS"))
            GTEST_SKIP() << "set ORVELLA_SLOW_HOST_RUNS to run";
    }
};

// A value must be a positive, finite number with nothing after it. 1e999 is too large for a double
// and 1e-400 too small, so both are refused like "5x", and the default of 43200 seconds, 12 hours,
// applies.
TEST(RunTimeout, BadValuesAreNamedAndTheDefaultUsed)
{
    const struct Case {
        const char* value;
        double seconds;
        bool warns;
    } cases[] = {
        {"0.3", 0.3, false}, {"120", 120, false}, {"", 43200, false},     {"0", 43200, true},
        {"-1", 43200, true}, {"abc", 43200, true}, {"nan", 43200, true}, {"inf", 43200, true},
        {"1e999", 43200, true}, {"5x", 43200, true}, {"1e-400", 43200, true},
    };
    for (const Case& c : cases) {
        hosttest::ScopedEnv env("ORVELLA_RUN_TIMEOUT", c.value);
        // The captured text is compared whole, so an accepted value must print nothing at all.
        testing::internal::CaptureStderr();
        EXPECT_EQ(runTimeoutSeconds(), c.seconds) << c.value;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.warns ? std::string("OrvellaFilter: ORVELLA_RUN_TIMEOUT=\"") + c.value +
                                     "\" is not a positive number of seconds; using the default of 43200 s\n"
                               : std::string())
            << c.value;
    }
}

// The verdict was already given, so having to kill the process afterwards must not turn the run
// into a failure: the result stays 0.
TEST_F(SlowHostRun, ApplicationLingeringAfterItsVerdictIsKilled)
{
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    const EditorDocument before = doc;
    Outcome o = run(doc, "linger");
    EXPECT_EQ(o.result, 0) << o.error;
    EXPECT_EQ(doc.plane[0], before.plane[0]);
    EXPECT_FALSE(childrenLeft());
    EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{});
}

// The application ignores the request to terminate, so the run has to go on to a kill. The report
// is the same as for a program that ends when asked.
TEST_F(SlowHostRun, HangingApplicationDeafToTerminationIsKilled)
{
    hosttest::ScopedEnv t("ORVELLA_RUN_TIMEOUT", "0.3");
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    Outcome o = run(doc, "deafhang");
    EXPECT_EQ(o.result, -128);
    EXPECT_EQ(o.error, "Error: plug-in timed out.");
    EXPECT_FALSE(childrenLeft());
    EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{});
}

TEST_F(HostRunFixture, ApplicationPathMustBeAnAbsoluteExecutable)
{
    std::string notExec = dir.file("plain.txt");
    std::ofstream(notExec) << "x";
    // A relative name, a missing file, a file without execute permission and a folder. The folder
    // is there because its search permission is the same bit as execute permission, so testing
    // that bit alone would let it pass.
    for (const char* path : {"velmor-orvella", "/nonexistent/velmor-orvella", notExec.c_str(), "/tmp"}) {
        hosttest::ScopedEnv a("ORVELLA_APP_PATH", path);
        EditorDocument doc = patternDocument(3, 2, 3, 8);
        Outcome o = run(doc, "identity");
        EXPECT_EQ(o.result, -128) << path;
        EXPECT_EQ(o.error, "Error: launch plug-in failure.") << path;
        EXPECT_TRUE(o.seen.empty()) << path;
        EXPECT_FALSE(childrenLeft());
        EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{});
    }
}

// /bin/true exits with 0 but never writes a verdict, so a normal exit status alone must not be
// taken for success.
TEST_F(HostRunFixture, ProgramEndingWithoutVerdictCountsAsCrash)
{
    hosttest::ScopedEnv a("ORVELLA_APP_PATH", "/bin/true");
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    Outcome o = run(doc, "identity");
    EXPECT_EQ(o.error, "Error: plug-in has crashed.");
    EXPECT_EQ(o.result, -128);
}

TEST_F(HostRunFixture, RefusedRequestsStopTheRun)
{
    // Calls are counted from 0. Three planes of three rows are read a row at a time as calls 0 to
    // 8, so call 9 is the first write-back and call 11 the third. A refused read stops the run
    // before the launch, a refused write only after it.
    struct Case {
        int refuse; // advanceState call index
        const char* error;
        bool launched;
    } cases[] = {
        {1, "Error: getInData failure.", false},    // row 1 of plane 0
        {3 * 3, "Error: saveOutData failure.", true}, // first write-back request
        {3 * 3 + 2, "Error: saveOutData failure.", true},
    };
    for (const Case& c : cases) {
        EditorDocument doc = patternDocument(4, 3, 3, 8);
        const EditorDocument before = doc;
        EditorHost::Faults f;
        f.refuseRequest = c.refuse;
        Outcome o = run(doc, "invert", {}, {}, f);
        EXPECT_EQ(o.result, -128) << c.refuse;
        EXPECT_EQ(o.error, c.error) << c.refuse;
        EXPECT_EQ(!o.seen.empty(), c.launched) << c.refuse;
        EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{});
        // Once writing back has begun, earlier requests may already have changed samples, so the
        // document is compared only when nothing was launched.
        if (!c.launched) {
            EXPECT_EQ(doc.plane[0], before.plane[0]);
        }
    }
}

TEST_F(HostRunFixture, UnusableEditorBuffersStopTheRead)
{
    // The first pass makes the editor's rows too narrow and the second hands out null buffers.
    // Both must be noticed while reading, before an application is started.
    for (int fault = 0; fault < 2; ++fault) {
        EditorDocument doc = patternDocument(4, 3, 3, 8);
        EditorHost::Faults f;
        (fault == 0 ? f.narrowRows : f.nullBuffers) = true;
        Outcome o = run(doc, "identity", {}, {}, f);
        EXPECT_EQ(o.error, "Error: getInData failure.") << fault;
        EXPECT_TRUE(o.seen.empty());
    }
}

// A profile that cannot be used is no reason to fail: the run succeeds and the application sees
// the same size 0 and count 16 as in a run given no profile, which is the second run here.
TEST_F(HostRunFixture, ProfileThatCannotBeLockedCountsAsNone)
{
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    EditorHost::Faults f;
    f.refuseProfileLock = true;
    Outcome o = run(doc, "identity", {}, sampleProfile(), f);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.seen["iccSize"], "0");
    EXPECT_EQ(o.seen["iccCount"], "16");

    EditorDocument plain = patternDocument(3, 2, 3, 8);
    o = run(plain, "identity");
    EXPECT_EQ(o.seen["iccSize"], "0");
    EXPECT_EQ(o.seen["iccCount"], "16");

    // A profile handle of size 0, or one the editor says it cannot use.
    for (int variant = 0; variant < 2; ++variant) {
        EditorDocument doc2 = patternDocument(3, 2, 3, 8);
        // The change has to be made through the tweak, as the host fills its record from the
        // profile when it is built.
        o = run(doc2, "identity", {}, sampleProfile(), {}, [variant](EditorHost& h) {
            if (variant == 0)
                h.record().iCCprofileSize = 0;
            else
                h.record().canUseICCProfiles = 0;
        });
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.seen["iccSize"], "0") << variant;
        EXPECT_EQ(o.seen["iccCount"], "16") << variant;
    }
}

TEST_F(HostRunFixture, SegmentFilesHaveTheAgreedSizes)
{
    EditorDocument doc = patternDocument(10, 100, 3, 8);
    Outcome o = run(doc, "identity");
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.seen["planeCount"], "3264");
    EXPECT_EQ(o.seen["planeFile"], "3280");
    EXPECT_EQ(o.seen["planeInfoFile"], "48");
    EXPECT_EQ(o.seen["recordFile"], "848");
    EXPECT_EQ(o.seen["recordInfoFile"], "48");
    EXPECT_EQ(o.seen["guards"], "1"); // bytes 3264..3279 hold 8
}

TEST_F(HostRunFixture, ParameterLockFailureStopsStart)
{
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    EditorHost::Faults f;
    f.refuseParameterLock = true;
    Outcome o = run(doc, "identity", {}, {}, f);
    // This failure returns its own code instead of the -128 of a failed run, and comes before
    // anything is launched.
    EXPECT_EQ(o.result, -108);
    EXPECT_TRUE(o.seen.empty());
}

// Both refusals must come before the exchange is set up, so there is neither a segment nor a
// record. The hosts are driven directly here, and a missing log is proof enough because the folder
// is new for this test.
TEST_F(HostRunFixture, UnsupportedModeAndEmptyAreaCreateNoSegment)
{
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    EditorHost host(doc, {}, {});
    host.record().imageMode = 2;
    EXPECT_EQ(host.run(PluginMain), -30101);
    EXPECT_FALSE(hosttest::exists(logPath));
    EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{});

    EditorHost::Options opt;
    opt.haveRect = true;
    // The order is top, left, bottom, right: top and bottom are both 1, which leaves no rows.
    opt.rect = EdRect32{1, 1, 1, 3};
    EditorHost empty(doc, {}, opt);
    EXPECT_EQ(empty.run(PluginMain), -128);
    EXPECT_EQ(empty.errorText(), "Error: image size not supported.");
    EXPECT_FALSE(hosttest::exists(logPath));
}

TEST_F(HostRunFixture, PartialAreaIsReadInOneRequestPerPlane)
{
    EditorDocument doc = patternDocument(8, 6, 3, 8);
    const EditorDocument before = doc;
    EditorHost::Options opt;
    opt.haveRect = true;
    opt.rect = EdRect32{1, 2, 4, 7}; // 3 rows, 5 columns
    Outcome o = run(doc, "invert", opt);
    ASSERT_EQ(o.result, 0) << o.error;
    EXPECT_EQ(o.seen["width"], "5");
    EXPECT_EQ(o.seen["height"], "3");
    // 3 reads, 3 writes, the final advance of Start.
    ASSERT_EQ(o.requests.size(), 7u);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(o.requests[p].inRect.top, 1);
        EXPECT_EQ(o.requests[p].inRect.bottom, 4);
        EXPECT_EQ(o.requests[p].inLo, p);
    }
    // Walks the whole document, not just the area, to show that samples outside rows 1 to 3 and
    // columns 2 to 6 are untouched.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            bool inside = y >= 1 && y < 4 && x >= 2 && x < 7;
            uint8_t b = before.plane[1][y * 8 + x];
            uint8_t expect = inside ? fromExchange8(32767 - toExchange8(b)) : b;
            EXPECT_EQ(doc.plane[1][y * 8 + x], expect) << x << "," << y;
        }
}

// The same area logic with the big-document fields absent, so the rectangle has to come from the
// short fields and the result has to go back through them too.
TEST_F(HostRunFixture, EditorWithoutBigDocumentDataUsesTheShortRectangles)
{
    EditorDocument doc = patternDocument(8, 6, 3, 16);
    const EditorDocument before = doc;
    EditorHost::Options opt;
    opt.bigDocument = false;
    opt.haveRect = true;
    opt.rect = EdRect32{2, 1, 6, 5};
    Outcome o = run(doc, "invert", opt);
    ASSERT_EQ(o.result, 0) << o.error;
    EXPECT_EQ(o.seen["width"], "4");
    EXPECT_EQ(o.seen["height"], "4");
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // The area ends at row 6, the document's height, so no lower edge needs testing.
            bool inside = y >= 2 && x >= 1 && x < 5;
            uint16_t b = sample16(before, 2, y * 8 + x);
            EXPECT_EQ(sample16(doc, 2, y * 8 + x), inside ? fromExchange16(32767 - toExchange16(b)) : b);
        }
}

TEST_F(HostRunFixture, WholeDocumentIsReadOneRowAtATime)
{
    EditorDocument doc = patternDocument(5, 3, 3, 8);
    Outcome o = run(doc, "identity");
    ASSERT_EQ(o.result, 0);
    // Planes are read one after the other, each from the top: request 4 is row 1 of plane 1, as 4
    // % 3 and 4 / 3 are both 1.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(o.requests[i].inRect.bottom - o.requests[i].inRect.top, 1);
        EXPECT_EQ(o.requests[i].inRect.top, i % 3);
        EXPECT_EQ(o.requests[i].inLo, i / 3);
    }
}

TEST_F(HostRunFixture, SecondConcurrentRunIsRefused)
{
    IpcRunLock other;
    ASSERT_EQ(other.acquire(nullptr), 0);
    // flock locks belong to the open file: a second descriptor in this
    // process conflicts as another process's would.
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    Outcome o = run(doc, "identity");
    EXPECT_EQ(o.result, -128);
    EXPECT_EQ(o.error, "IPC Memory in use or \n Image size is too big for the system. \n (" +
                           ipcfiles::segmentPath("__velmorOrvella_runLock") + ": another run holds the exchange)");
    EXPECT_TRUE(o.seen.empty());
    // Once the lock is free a run succeeds again, so the refused attempt has left nothing behind
    // that blocks the exchange.
    other.release();
    EditorDocument again = patternDocument(3, 2, 3, 8);
    EXPECT_EQ(run(again, "identity").result, 0);
}

// Every refusal of the exchange keeps the headline and says why after it.
TEST_F(HostRunFixture, ExchangeRefusalsSayWhy)
{
    const std::string base = dir.path();
    const std::string user = ipcfiles::userDir();
    // Cuts the base and the fixed prefix off the folder path to get the name it ends in. The
    // table's reasons carry USER in its place where the path lies under another base.
    const std::string userName = user.substr(base.size() + std::strlen("/boost_interprocess_"));
    const std::string elsewhere = dir.file("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    const struct Case {
        const char* what;
        std::string base;                   // ORVELLA_IPC_BASE for the run
        std::function<bool()> make;         // false: cannot here, skipped
        std::string reason;
    } cases[] = {
        {"base missing", dir.file("nothing"), [] { return true; },
         dir.file("nothing") + "/boost_interprocess_USER: No such file or directory"},
        {"base a file", dir.file("afile"), [&] { std::ofstream(dir.file("afile")) << "x"; return true; },
         dir.file("afile") + "/boost_interprocess_USER: Not a directory"},
        {"user folder a link", base, [&] { return symlink(elsewhere.c_str(), user.c_str()) == 0; },
         user + ": not a directory of ours"},
        {"user folder a file", base, [&] { std::ofstream(user) << "x"; return true; },
         user + ": not a directory of ours"},
        {"user folder another user's", base,
         [&] { return geteuid() == 0 && mkdir(user.c_str(), 0700) == 0 && chown(user.c_str(), 65534, 65534) == 0; },
         user + ": not a directory of ours"},
        {"lock name a link", base,
         [&] {
             // The folders must exist before a link can be placed where the lock file belongs. Its
             // target does not exist, so opening through the link would create it.
             return ipcfiles::prepareDirs(nullptr) &&
                    symlink(dir.file("victim").c_str(), ipcfiles::segmentPath("__velmorOrvella_runLock").c_str()) == 0;
         },
         ipcfiles::segmentPath("__velmorOrvella_runLock") + ": Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        // Takes away what the last case put in the user folder's place. A link is removed itself;
        // its target is not followed.
        std::filesystem::remove_all(user);
        // Runs before the base is switched below, so the paths it asks for still lie under the
        // fixture's base.
        if (!c.make()) {
            std::printf("skipped: %s (needs root)\n", c.what);
            continue;
        }
        hosttest::ScopedEnv b("ORVELLA_IPC_BASE", c.base.c_str());
        EditorDocument doc = patternDocument(3, 2, 3, 8);
        Outcome o = run(doc, "identity");
        std::string reason = c.reason;
        const size_t at = reason.find("USER");
        if (at != std::string::npos)
            reason.replace(at, 4, userName);
        EXPECT_EQ(o.result, -128) << c.what;
        EXPECT_EQ(o.error, "IPC Memory in use or \n Image size is too big for the system. \n (" + reason + ")")
            << c.what;
        EXPECT_TRUE(o.seen.empty()) << c.what;
    }
    std::filesystem::remove_all(user);
    // The link's target was never created, so the lock file was not opened through the link.
    EXPECT_FALSE(hosttest::exists(dir.file("victim")));
}

// The modes run one after another over the same folders, so each run meets what the one before it
// left, after failures as well. A stale segment must be cleared away, while a file beside the
// segment folder must survive.
TEST_F(HostRunFixture, SegmentFolderStaysPrivateAndForeignFilesSurvive)
{
    ASSERT_TRUE(ipcfiles::prepareDirs(nullptr));
    std::string foreign = ipcfiles::userDir() + "/someone-elses.txt";
    std::ofstream(foreign) << "keep";
    // A stale segment of an earlier run that ended abnormally.
    std::ofstream(ipcfiles::segmentPath("__velmorOrvella_plane1")) << "stale";
    for (const char* mode : {"identity", "crash", "cancel", "identity"}) {
        EditorDocument doc = patternDocument(3, 2, 3, 8);
        Outcome o = run(doc, mode);
        EXPECT_EQ(hosttest::segmentFilesLeft(), std::vector<std::string>{}) << mode;
        // 0700 gives access to the owner alone, and must still hold after each run.
        EXPECT_EQ(hosttest::modeOf(ipcfiles::segmentDir()), 0700);
        EXPECT_EQ(hosttest::modeOf(ipcfiles::userDir()), 0700);
        EXPECT_TRUE(hosttest::exists(foreign)) << mode;
    }
}

TEST_F(HostRunFixture, TraceFileHoldsOnlyTheLastSelectorsLines)
{
    hosttest::ScopedEnv tracing("KVTRACE", "1");
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    ASSERT_EQ(run(doc, "identity").result, 0);
    std::string trace = hosttest::readFile(dir.file("kvtrace.txt"));
    // rfind with position 0 tests only the start of the text, so the entry line must come first.
    EXPECT_EQ(trace.rfind("KA-Entry Velmor Finezza 3 new session\n", 0), 0u);
    EXPECT_NE(trace.find("KA-Selector - 5\n"), std::string::npos);
    EXPECT_NE(trace.find("KA-DoFinish() - begin\n"), std::string::npos);
    // Start ran earlier in this session, so its lines are missing only because a later selector
    // began the file anew.
    EXPECT_EQ(trace.find("KA-DoStart()"), std::string::npos);
}

TEST_F(HostRunFixture, StartTracesTheRunInOrder)
{
    hosttest::ScopedEnv tracing("KVTRACE", "1");
    hosttest::ScopedEnv m("ORVELLA_STANDIN", "identity");
    EditorDocument doc = patternDocument(3, 2, 3, 8);
    EditorHost host(doc, {}, {});
    // The selectors are called one by one and stop at Start, since a further call would replace
    // the trace to be read.
    host.call(PluginMain, edSelectorParameters);
    host.call(PluginMain, edSelectorPrepare);
    ASSERT_EQ(host.call(PluginMain, edSelectorStart), 0);
    std::string trace = hosttest::readFile(dir.file("kvtrace.txt"));
    const char* lines[] = {
        "KA-Selector - 3\n",
        "KA-DoStart() - begin\n",
        "KA-ReadScriptParameters() - begin\n",
        "KA-Create IPC Shared Memory for Parameters - begin\n",
        "KA-Create IPC Shared Memory for Parameters - end\n",
        "KA-Create IPC - begin\n",
        "KA-Create IPC - end, gIPCProc - 0x",
        "KA-Launch GUI - begin\n",
        "KA-Launch GUI 64-bit version - begin\n",
        "KA-launch(), fork() - ",
        "KA-Launch GUI - end\n",
        "KA-IPC OutStatus - 0\n",
        "KA-DoStart() - end\n",
        "KA-PluginMain() - end\n",
    };
    // Each search begins just past the start of the previous match. That enforces the order but
    // allows other lines between, and it lets lines with changing ends, such as an address or a
    // process id, be given by their beginning only.
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = trace.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << trace;
        at = found + 1;
    }
}
