/*
 * Tests the copying of a host's descriptor into the filter's parameter record and back, and the
 * mapping between dialog modes and their script codes. A Script builds a host, points the filter's
 * globals at that host and at a local record, and fills the record with marker values, so that the
 * routines can be called without the plug-in's entry point. Reading takes its values from the
 * descriptor held by the host, and writing leaves a new one there, which the round-trip test then
 * reads. The globals are shared, so one Script should live at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "hostplugin/filter/FilterGlobals.h"
#include "hostplugin/filter/ScriptParameters.h"
#include "hostplugin/host/EditorHost.h"
#include "tests/hostplugin/HostTestSupport.h"

namespace {

// The parameter is an array of exactly five chars, four characters and the closing NUL, so a
// literal of another length does not compile.
constexpr EdKey key(const char (&k)[5])
{
    return ED_FOUR_CC(k[0], k[1], k[2], k[3]);
}

// Scripting routines over a host's descriptor, with gParams on a local record.
struct Script {
    EditorDocument doc = hosttest::patternDocument(2, 2, 3, 8);
    EditorHost host;
    int16 result = 0;
    piParam params{};

    // doc is declared before host, so it is already built when host is constructed from it. The
    // fills of -1.0 and 7 are values that no descriptor in these tests carries, which makes an
    // untouched slot recognisable.
    explicit Script(EditorHost::Options o) : host(doc, {}, std::move(o))
    {
        gFilterRecord = &host.record();
        gResult = &result;
        gParams = &params;
        for (auto& row : params.fp)
            for (double& v : row)
                v = -1.0;
        for (auto& row : params.ip)
            for (int32_t& v : row)
                v = 7;
    }
    // The globals point into this object and must not outlive it.
    ~Script()
    {
        gFilterRecord = nullptr;
        gResult = nullptr;
        gParams = nullptr;
    }
};

EditorHost::Options withDescriptor(const char* text, bool dialog = false)
{
    EditorHost::Options o;
    o.haveDescriptor = true;
    o.dialog = dialog;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in
    // a function that returns one.
    EXPECT_TRUE(o.descriptor.parse(text, nullptr));
    return o;
}

} // namespace

TEST(ScriptParameters, KeyTables)
{
    EXPECT_EQ(key_pDbl[0][0], key("kc00"));
    EXPECT_EQ(key_pDbl[0][25], key("kc25"));
    // Slot 26 of the first row breaks the numbering of its neighbours: its key is k226, not kc26.
    EXPECT_EQ(key_pDbl[0][26], key("k226"));
    EXPECT_EQ(key_pDbl[0][29], key("kc29"));
    EXPECT_EQ(key_pDbl[1][26], key("hs26"));
    EXPECT_EQ(key_pGrp[0][5], key("gp05"));
    EXPECT_EQ(key_pGrp[1][0], key("gp10"));
}

TEST(ScriptParameters, ReadSetsOnlyTheSlotsWhoseKeysCome)
{
    struct Case {
        const char* text;
        int e, i;        // float slot expected to change, e < 0 for none
        double value;
        int g, j;        // group flag expected to change, g < 0 for none
    } cases[] = {
        {"k226 f 0.5\n", 0, 26, 0.5, -1, 0},
        {"kc26 f 0.5\n", -1, 0, 0, -1, 0},
        {"gp13 i 0\n", -1, 0, 0, 1, 3},
        {"hs07 f -2.25\nzzzz f 3\n", 1, 7, -2.25, -1, 0},
        {"kc01 f nan\n", -1, 0, 0, -1, 0},
        {"kc01 f inf\n", -1, 0, 0, -1, 0},
    };
    // kc26 therefore matches no slot, and zzzz is passed over without harm to hs07 before it. The
    // values nan and inf are not stored, so their slot keeps -1.0.
    for (const Case& c : cases) {
        Script s(withDescriptor(c.text));
        uint8_t dialog = 1;
        EXPECT_EQ(ReadScriptParameters(&dialog), 0) << c.text;
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < 30; ++i)
                EXPECT_EQ(s.params.fp[e][i], (e == c.e && i == c.i) ? c.value : -1.0) << c.text << e << i;
        for (int g = 0; g < 2; ++g)
            for (int j = 0; j < 6; ++j)
                EXPECT_EQ(s.params.ip[g][j], (g == c.g && j == c.j) ? 0 : 7) << c.text;
        // The recorded descriptor is consumed.
        EXPECT_EQ(s.host.descriptorParameters().descriptor, nullptr);
    }
}

TEST(ScriptParameters, WrongTypeStopsTheReadingAndKeepsEarlierValues)
{
    // gp00 needs an integer but comes as a float, which ends the reading: kc00 is already stored,
    // while the well-formed kc02 after it is not reached.
    Script s(withDescriptor("kc00 f 1.5\ngp00 f 2\nkc02 f 3\n"));
    uint8_t dialog = 1;
    ReadScriptParameters(&dialog);
    EXPECT_EQ(s.params.fp[0][0], 1.5);
    EXPECT_EQ(s.params.ip[0][0], 7);
    EXPECT_EQ(s.params.fp[0][2], -1.0);
}

TEST(ScriptParameters, DialogFlagFollowsPlayInfo)
{
    struct Case {
        int16 playInfo;
        uint8_t flag;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}};
    for (const Case& c : cases) {
        Script s(withDescriptor("kc00 f 1\n"));
        s.host.descriptorParameters().playInfo = c.playInfo;
        // Starting from 1 shows that the flag is really cleared for 0, 2 and -1; only a playInfo
        // of exactly 1 asks for the dialog.
        uint8_t dialog = 1;
        ReadScriptParameters(&dialog);
        EXPECT_EQ(dialog, c.flag) << c.playInfo;
    }
}

TEST(ScriptParameters, MissingDescriptorPartsLeaveFlagAndValues)
{
    for (int missing = 0; missing < 3; ++missing) {
        Script s(withDescriptor("kc00 f 1\n"));
        EdDescriptorParameters& desc = s.host.descriptorParameters();
        // A playInfo of 0 would clear the flag if the reading got that far, so a flag still at 1
        // shows that the routine returned before it.
        desc.playInfo = 0;
        if (missing == 0)
            s.host.record().descriptorParameters = nullptr;
        else if (missing == 1)
            desc.readDescriptorProcs = nullptr;
        else
            desc.descriptor = nullptr;
        uint8_t dialog = 1;
        EXPECT_EQ(ReadScriptParameters(&dialog), 0);
        EXPECT_EQ(dialog, 1) << missing;
        EXPECT_EQ(s.params.fp[0][0], -1.0) << missing;
    }
}

TEST(ScriptParameters, WriteThenReadGivesBackEveryValue)
{
    Script s(EditorHost::Options{});
    // The values differ from slot to slot, so a mixed-up key would show. Adding 0.125 is exact in
    // binary: fp[1][26] becomes 126.125 and must come back bit for bit.
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 30; ++i)
            s.params.fp[e][i] = e * 100 + i + 0.125;
    for (int g = 0; g < 2; ++g)
        for (int j = 0; j < 6; ++j)
            s.params.ip[g][j] = g * 10 + j;
    s.host.descriptorParameters().recordInfo = 3;
    ASSERT_EQ(WriteScriptParameters(), 0);
    EXPECT_EQ(s.host.descriptorParameters().recordInfo, 0);
    DescriptorStore written;
    ASSERT_TRUE(s.host.descriptorAfter(written));
    // 72 entries are 2 x 30 floats and 2 x 6 flags. The floats come first, so entry 26 is
    // fp[0][26] and entry 60 is the first flag.
    ASSERT_EQ(written.entries().size(), 72u);
    EXPECT_EQ(written.entries()[26].key, key("k226"));
    EXPECT_EQ(written.entries()[60].key, key("gp00"));

    const piParam saved = s.params;
    // The record is cleared so that the values compared below can come only from the descriptor
    // just written.
    s.params = piParam{};
    uint8_t dialog = 1;
    ReadScriptParameters(&dialog);
    EXPECT_EQ(std::memcmp(&s.params, &saved, sizeof saved), 0);
}

TEST(ScriptParameters, NoWriterKeepsTheDescriptor)
{
    Script s(withDescriptor("kc00 f 1\n"));
    EdHandle before = s.host.descriptorParameters().descriptor;
    // A lambda without captures converts to the plain function pointer the table needs. It hands
    // out no writer, so the write must fail and leave the old handle in place.
    static EdWriteDescriptorProcs refusing{[]() -> EdWriteDescriptor { return nullptr; }, nullptr, nullptr, nullptr};
    s.host.descriptorParameters().writeDescriptorProcs = &refusing;
    EXPECT_EQ(WriteScriptParameters(), -1715);
    EXPECT_EQ(s.host.descriptorParameters().descriptor, before);
}

TEST(ScriptParameters, DialogCodes)
{
    struct Case {
        short mode;
        EdKey code;
    } cases[] = {{0, key("moD0")}, {1, key("moD1")}, {2, key("moD2")}, {3, key("moD3")}, {7, key("moD1")}};
    // Mode 7 lies outside 0 to 3 and gets the code of mode 1, so converting back gives 1 and not
    // 7.
    for (const Case& c : cases) {
        EXPECT_EQ(DialogToScript(c.mode), c.code);
        EXPECT_EQ(ScriptToDialog(c.code), c.mode == 7 ? 1 : c.mode);
    }
    EXPECT_EQ(ScriptToDialog(key("abcd")), 1);
}
