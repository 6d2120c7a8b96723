/*
 * Checks how progress calls become integers on a 0 to 1000 scale for a callback, and how trace
 * lines are laid out. The progress tests pass a Sink as the user pointer, so they see the order of
 * the reported values and choose the answer that comes back through the calls. The trace tests
 * match patterns because the leading digits vary. The debug hook is a static pointer, set just
 * before the call it observes and cleared after it.
 */
#include "pixora/image/Pixora.h"
#include "pixora/image/TProgress.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

struct Sink {
    std::vector<int> values;
    bool answer = true;
    // Static so that it can serve as a plain function pointer; the Sink comes back through user.
    static bool cb(int v, void* user)
    {
        auto* s = static_cast<Sink*>(user);
        s->values.push_back(v);
        return s->answer;
    }
};

} // namespace

TEST(TProgress, ReportsNothingUntilAsked)
{
    Sink s;
    TProgress p(&Sink::cb, &s);
    p.start(0.5f);
    EXPECT_TRUE(s.values.empty());
    EXPECT_TRUE(p.end());
    EXPECT_EQ(s.values, std::vector<int>{500});
}

TEST(TProgress, NullCallbackOrUserAnswersTrue)
{
    Sink s;
    s.answer = false;
    TProgress noUser(&Sink::cb, nullptr);
    TProgress noCallback(nullptr, &s);
    EXPECT_TRUE(noUser.prog(5, 10));
    EXPECT_TRUE(noCallback.done());
    EXPECT_TRUE(s.values.empty());
}

TEST(TProgress, OverrunRaisesTheTotal)
{
    Sink s;
    TProgress p(&Sink::cb, &s);
    p.prog(150, 100);
    EXPECT_EQ(s.values.back(), 828);
    p.prog(100, 100);
    EXPECT_EQ(s.values.back(), 1000);
}

TEST(TProgress, SubRangeOfHalfTheWork)
{
    Sink s;
    TProgress p(&Sink::cb, &s);
    p.prog(0, 1000);
    p.start(0.5f);
    // Half of the sub-range: 50 / 100 * 0.5 * 1000 = 250, while end() reports the full 500.
    p.prog(50, 100);
    p.end();
    EXPECT_EQ(s.values, (std::vector<int>{0, 250, 500}));
}

TEST(TProgress, NestedWeightsMultiplyAndTheValueIsCapped)
{
    Sink s;
    TProgress p(&Sink::cb, &s);
    p.start(0.5f);
    p.start(0.5f);
    p.prog(100, 100);
    EXPECT_EQ(s.values.back(), 250);

    TProgress q(&Sink::cb, &s);
    q.prog(100, 100);
    // The base level is already full, so another full range would give 2000 without the cap at
    // 1000.
    q.start(1.0f);
    q.prog(100, 100);
    EXPECT_EQ(s.values.back(), 1000);
}

TEST(TProgress, EndOnTheBaseLevelAndDone)
{
    Sink s;
    TProgress p(&Sink::cb, &s);
    EXPECT_TRUE(p.end());
    EXPECT_TRUE(s.values.empty());
    p.start(0.3f);
    // done() also closes the open 0.3 level, so the end() below has no level to report.
    EXPECT_TRUE(p.done());
    EXPECT_EQ(s.values.back(), 1000);
    EXPECT_TRUE(p.end());  // only the base level is left
    EXPECT_EQ(s.values.size(), 1u);
}

TEST(TProgress, FalseAnswerStillUpdatesState)
{
    Sink s;
    s.answer = false;
    TProgress p(&Sink::cb, &s);
    p.start(0.5f);
    EXPECT_FALSE(p.prog(10, 100));
    EXPECT_FALSE(p.end());
    EXPECT_FALSE(p.done());
    EXPECT_EQ(s.values, (std::vector<int>{50, 500, 1000}));
}

TEST(Pixora, TraceLineShape)
{
    const std::regex shape(R"(^\d{5}\.\d{3} - 106 - upSize2X : out2X is not allocated - $)");
    EXPECT_TRUE(std::regex_match(Pixora::traceMsg("upSize2X", 106, "out2X is not allocated"), shape));
    const std::regex empty(R"(^\d{5}\.\d{3} - -3 -  :  - $)");
    EXPECT_TRUE(std::regex_match(Pixora::traceMsg("", -3, ""), empty));
}

namespace {
std::string g_hooked;
void hook(const char* s) { g_hooked = s; }
} // namespace

TEST(Pixora, ToQDebugGoesThroughTheHookOnlyWhenSet)
{
    char fn[] = "fn";
    Pixora::m_tDebug_p = nullptr;
    g_hooked.clear();
    Pixora::toQDebug(fn, 7, "msg");
    EXPECT_TRUE(g_hooked.empty());
    Pixora::m_tDebug_p = &hook;
    Pixora::toQDebug(fn, 7, "msg");
    Pixora::m_tDebug_p = nullptr;
    EXPECT_TRUE(std::regex_match(g_hooked, std::regex(R"(^\d{5}\.\d{3} - 7 - fn : msg - $)")));
}
