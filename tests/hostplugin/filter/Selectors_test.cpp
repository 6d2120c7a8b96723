/*
 * Calls PluginMain through an in-process host and checks what the selectors do to the parameter
 * and data handles, the buffer sizes and the rectangles. Parameters and Prepare create the handles
 * when there are none, while Start and Finish fail without them, so the order of calls matters.
 * Further tests call the alert and rectangle routines directly, the alerts through globals set by
 * hand. The last one loads the built library and looks up its exported names.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "hostplugin/filter/Alerts.h"
#include "hostplugin/filter/FilterGlobals.h"
#include "hostplugin/filter/RectRoutines.h"
#include "hostplugin/host/EditorHost.h"
#include "tests/hostplugin/HostTestSupport.h"

namespace {

struct Editor {
    EditorDocument doc;
    EditorHost host;

    Editor(int w = 100, int h = 50, EditorHost::Options o = {})
        : doc(hosttest::patternDocument(w, h, 3, 8)), host(doc, {}, std::move(o))
    {
    }
    // Usable only after a selector has created the parameter handle; before that, parameters() is
    // null.
    piParam& params() { return *const_cast<piParam*>(host.parameters()); }
    // Adds the lock counts of both handles, a missing handle counting as 0. A sum of 0 after a
    // call means that the selector released what it locked.
    int locks()
    {
        int n = host.record().parameters ? EditorHost::handleLocks(host.record().parameters) : 0;
        EdHandle data = reinterpret_cast<EdHandle>(host.dataSlot());
        return n + (data ? EditorHost::handleLocks(data) : 0);
    }
};

} // namespace

TEST(Selectors, ParametersResetsEveryTime)
{
    Editor ed;
    ASSERT_EQ(ed.host.call(PluginMain, edSelectorParameters), 0);
    ASSERT_NE(ed.host.parameters(), nullptr);
    ASSERT_NE(ed.host.dataSlot(), 0);
    // One float and one flag are changed so that the second call has something to reset, to 0.0
    // and 1.
    ed.params().fp[1][3] = 4.0;
    ed.params().ip[0][2] = 0;
    ASSERT_EQ(ed.host.call(PluginMain, edSelectorParameters), 0);
    for (auto& row : ed.params().fp)
        for (double v : row)
            EXPECT_EQ(v, 0.0);
    for (auto& row : ed.params().ip)
        for (int32_t v : row)
            EXPECT_EQ(v, 1);
    EXPECT_EQ(ed.locks(), 0);
}

TEST(Selectors, PrepareKeepsParametersAndSizesBuffers)
{
    Editor ed(100, 50);
    ed.host.call(PluginMain, edSelectorParameters);
    ed.params().fp[0][0] = 2.5;
    ed.host.record().maxSpace = 1 << 20;
    ASSERT_EQ(ed.host.call(PluginMain, edSelectorPrepare), 0);
    EXPECT_EQ(ed.params().fp[0][0], 2.5);
    // The area is 100 x 50 = 5000 pixels. maxSpace is lowered from 1048576 to twice that, 10000,
    // but an offer of 6000 is already below it and stays.
    EXPECT_EQ(ed.host.record().bufferSpace, 5000);
    EXPECT_EQ(ed.host.record().maxSpace, 10000);
    ed.host.record().maxSpace = 6000;
    ed.host.call(PluginMain, edSelectorPrepare);
    EXPECT_EQ(ed.host.record().maxSpace, 6000);
    EXPECT_EQ(ed.locks(), 0);
}

TEST(Selectors, PrepareWithoutHandlesCreatesAndInitialises)
{
    Editor ed(10, 10);
    ASSERT_EQ(ed.host.call(PluginMain, edSelectorPrepare), 0);
    ASSERT_NE(ed.host.parameters(), nullptr);
    EXPECT_EQ(ed.params().ip[1][5], 1);
}

TEST(Selectors, PrepareCountsHugeAreasIn64Bits)
{
    EditorDocument doc;
    // The document is a single pixel: only the rectangle is huge, so the test needs no memory for
    // the area.
    doc.allocate(1, 1, 3, 8);
    EditorHost::Options o;
    o.haveRect = true;
    o.rect = EdRect32{0, 0, 70000, 70000}; // 4.9e9 pixels
    EditorHost host(doc, {}, o);
    host.record().maxSpace = 1 << 30;
    ASSERT_EQ(host.call(PluginMain, edSelectorPrepare), 0);
    // 70000 x 70000 is 4900000000, above INT32_MAX, so the result is capped. A 32-bit product
    // would wrap to 605032704 and look plausible. maxSpace stays, being smaller than the area.
    EXPECT_EQ(host.record().bufferSpace, INT32_MAX);
    EXPECT_EQ(host.record().maxSpace, 1 << 30);
}

TEST(Selectors, AboutTouchesNoHandle)
{
    Editor ed;
    EXPECT_EQ(ed.host.call(PluginMain, edSelectorAbout), 0);
    EXPECT_EQ(ed.host.parameters(), nullptr);
    EXPECT_EQ(ed.host.dataSlot(), 0);
}

TEST(Selectors, UnknownSelectorOnlyUnlocks)
{
    Editor ed;
    ed.host.call(PluginMain, edSelectorParameters);
    ed.params().fp[0][1] = 3.0;
    for (int16 sel : {int16(6), int16(-1), int16(99)}) {
        EXPECT_EQ(ed.host.call(PluginMain, sel), 0);
        EXPECT_EQ(ed.params().fp[0][1], 3.0);
        EXPECT_EQ(ed.locks(), 0);
    }
}

TEST(Selectors, HandleFailures)
{
    Editor noHandles;
    EXPECT_EQ(noHandles.host.call(PluginMain, edSelectorFinish), -30100);
    EXPECT_EQ(noHandles.host.call(PluginMain, edSelectorStart), -30100);

    Editor refused;
    // Separate editors keep one fault from reaching the next case. A refused lock and missing
    // handle routines both end in -108.
    refused.host.faults.refuseParameterLock = true;
    EXPECT_EQ(refused.host.call(PluginMain, edSelectorParameters), -108);

    Editor noMemory;
    noMemory.host.faults.noHandleProcs = true;
    EXPECT_EQ(noMemory.host.call(PluginMain, edSelectorParameters), -108);
}

TEST(Selectors, ContinueEmptiesTheRectangles)
{
    Editor ed;
    // Nonzero rectangles to start with, so that the zeros below must come from Continue.
    ed.host.bigDocument().inRect32 = EdRect32{1, 2, 3, 4};
    ed.host.record().outRect = EdRect16{1, 2, 3, 4};
    ed.host.call(PluginMain, edSelectorContinue);
    EXPECT_EQ(ed.host.bigDocument().inRect32.bottom, 0);
    EXPECT_EQ(ed.host.record().outRect.right, 0);
    EXPECT_EQ(ed.host.bigDocument().PluginUsing32BitCoordinates, 1);
}

TEST(Selectors, AlertsFillTheErrorString)
{
    Editor ed;
    int16 result = 0;
    gFilterRecord = &ed.host.record();
    gResult = &result;
    // A null message still sets the cancel result but leaves the error text empty.
    userCanceled(nullptr);
    EXPECT_EQ(result, -128);
    EXPECT_EQ(ed.host.errorText(), "");
    userCanceled("Error: unknown.");
    EXPECT_EQ(ed.host.errorText(), "Error: unknown.");
    result = 0;
    // 300 characters are cut to 254. The temporary string lives until the call has returned, so
    // its pointer is valid throughout.
    setError(std::string(300, 'e').c_str());
    EXPECT_EQ(result, -30904);
    EXPECT_EQ(ed.host.errorText(), std::string(254, 'e'));
    gFilterRecord = nullptr;
    gResult = nullptr;
}

TEST(RectRoutines, ScaleShrinkCopy)
{
    EdRect32 r{10, -20, 30, 40};
    // Fields run top, left, bottom, right, and each is multiplied by 3 and divided by 2: -20
    // becomes -30. The divisor 0 further down leaves the rectangle as it is.
    ScaleRect(r, 3, 2);
    EXPECT_EQ(r.top, 15);
    EXPECT_EQ(r.left, -30);
    EXPECT_EQ(r.bottom, 45);
    EXPECT_EQ(r.right, 60);
    ScaleRect(r, 5, 0);
    EXPECT_EQ(r.right, 60);
    EdRect32 big{0, 0, 30000, 30000};
    ScaleRect(big, 3, 1); // 90000 keeps its low 16 bits
    EXPECT_EQ(big.right, static_cast<int16_t>(90000 & 0xFFFF));
    // The first amount moves left and right inwards, the second top and bottom: left -30 + 2 =
    // -28, bottom 45 - 5 = 40.
    ShrinkRect(r, 2, 5);
    EXPECT_EQ(r.left, -28);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 58);
    EXPECT_EQ(r.bottom, 40);
    EdRect32 c{};
    CopyRect(c, r);
    EXPECT_EQ(c.bottom, 40);
    EXPECT_EQ(readWinOrMacPath(), 1);
}

TEST(PluginLibraryExports, OnlyPluginMain)
{
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not at a later call.
    void* lib = dlopen(ORVELLA_FILTER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "PluginMain"), nullptr);
    // Functions must be looked up by their mangled C++ names; with a plain name the lookup would
    // fail even if the function were exported.
    for (const char* hidden : {"gParams", "gFilterRecord", "_Z7DoStartv", "_Z11handleErrorR10IPCParams2",
                               "_Z12KVTRACE_INITPKc"})
        EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
    dlclose(lib);
}
