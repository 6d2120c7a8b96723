/*
 * Checks the numbering of stamps and the lists that remember which number was last seen. A TUid
 * takes the shared counter's value when built and again on update, and 0 is passed over.
 * TUidDepends pairs each watched pointer with a seen value at the same position: dirty compares
 * the two, clean brings the seen value up to date. Tests that need exact numbers pin the counter
 * first.
 */
#include "pixora/image/TUid.h"
#include "pixora/image/TUidDepends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <thread>
#include <vector>

namespace {

// Stamps share one process-wide counter; each test sets it where it needs it.
struct CounterAt {
    // The old value is saved before the overwrite, and the destructor restores it even when a test
    // ends early.
    explicit CounterAt(int v) : saved(TUid::m_globalUid) { TUid::m_globalUid = v; }
    ~CounterAt() { TUid::m_globalUid = saved; }
    int saved;
};

} // namespace

TEST(TUid, CounterHandsOutEveryValueButZero)
{
    struct Case { int start; std::vector<int> expected; };
    // The counter holds the next value to hand out: from -2 the draws are -2, -1 and then 1.
    const Case cases[] = {
        {1, {1, 2, 3}},
        {INT_MAX, {INT_MAX, INT_MIN, INT_MIN + 1}},
        {-2, {-2, -1, 1}},
    };
    for (const Case& c : cases) {
        CounterAt at(c.start);
        for (int want : c.expected) {
            TUid u(nullptr);
            EXPECT_EQ(u.id(), want) << "from " << c.start;
        }
    }
}

TEST(TUid, UpdateDrawsTheNextValueSetDoesNotTouchTheCounter)
{
    CounterAt at(1);
    int owner = 0;
    TUid a(&owner);
    TUid b(nullptr);
    EXPECT_EQ(a.id(), 1);
    EXPECT_EQ(b.id(), 2);
    a.update();
    EXPECT_EQ(a.id(), 3);
    a.set(77);
    EXPECT_EQ(a.id(), 77);
    // Two constructions and one update took 1, 2 and 3, so 4 is next.
    EXPECT_EQ(TUid::m_globalUid, 4);
    EXPECT_EQ(a.parentPtr(), &owner);
}

// Threads drawing at once across the wrap: no value twice, never 0, and the
// counter ends where the same number of draws on one thread leaves it.
TEST(TUid, ConcurrentDrawsAreDistinctAndSkipZero)
{
    const int kThreads = 8, kEach = 4000;
    CounterAt at(-kThreads * kEach / 2);
    std::vector<std::vector<int>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends to its own drawn[t] and the outer vector is already sized, so no
        // lock is needed.
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kEach; ++i) {
                TUid u(nullptr);
                if (i % 2)
                    u.update();
                drawn[t].push_back(u.id());
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::set<int> all;
    for (const std::vector<int>& v : drawn)
        all.insert(v.begin(), v.end());
    // Odd rounds draw twice and record the second value: 32000 recorded from 48000 draws. From
    // -16000 the counter ends at 32001, the extra 1 being the skipped 0.
    const int draws = kThreads * kEach + kThreads * kEach / 2;
    EXPECT_EQ(all.count(0), 0u);
    EXPECT_EQ(static_cast<int>(all.size()), kThreads * kEach);
    EXPECT_EQ(TUid::m_globalUid, -kThreads * kEach / 2 + draws + 1);
}

TEST(TUidDepends, DirtyUntilCleanedAndAgainAfterUpdate)
{
    TUid a(nullptr), b(nullptr), outsider(nullptr);
    TUidDepends d;
    EXPECT_FALSE(d.dirty(nullptr));
    d.addDepedentUid(&a);
    d.addDepedentUid(&b);
    EXPECT_TRUE(d.dirty(&a));
    EXPECT_TRUE(d.dirty(nullptr));
    d.clean(&a);
    EXPECT_FALSE(d.dirty(&a));
    EXPECT_TRUE(d.dirty(nullptr));
    d.clean(nullptr);
    EXPECT_FALSE(d.dirty(nullptr));
    b.update();
    EXPECT_TRUE(d.dirty(&b));
    EXPECT_FALSE(d.dirty(&outsider));
    d.clean(&outsider);
    EXPECT_TRUE(d.dirty(nullptr));
}

TEST(TUidDepends, StampRegisteredTwiceAnswersForItsFirstEntryAndCleansBoth)
{
    TUid a(nullptr);
    TUidDepends d;
    d.addDepedentUid(&a);
    d.addDepedentUid(&a);
    // Marks the first entry as seen and leaves the second stale; clean(&a) would update both.
    d.m_seenIds[0] = a.id();
    EXPECT_FALSE(d.dirty(&a));
    EXPECT_TRUE(d.dirty(nullptr));
    d.clean(&a);
    EXPECT_EQ(d.m_seenIds[0], a.id());
    EXPECT_EQ(d.m_seenIds[1], a.id());
}

TEST(TUidDepends, ReRegistrationKeepsCleanStateByPosition)
{
    TUid a(nullptr), b(nullptr), c(nullptr), extra(nullptr);
    TUidDepends d;
    for (TUid* u : {&a, &b, &c})
        d.addDepedentUid(u);
    d.clean(nullptr);

    // clearUids drops the pointers but keeps the seen values, so registering in the same order
    // pairs them up again.
    d.clearUids();
    for (TUid* u : {&a, &b, &c})
        d.addDepedentUid(u);
    EXPECT_FALSE(d.dirty(nullptr));

    b.update();
    d.clearUids();
    for (TUid* u : {&a, &b, &c})
        d.addDepedentUid(u);
    EXPECT_TRUE(d.dirty(nullptr));
    d.clean(nullptr);

    d.clearUids();
    // extra lands at position 3, where no seen value exists yet, so it starts dirty.
    for (TUid* u : {&a, &b, &c, &extra})
        d.addDepedentUid(u);
    EXPECT_TRUE(d.dirty(&extra));
    d.clean(nullptr);
    EXPECT_FALSE(d.dirty(nullptr));
}

TEST(TUidDepends, CopyAndAssignKeepPairsAndDropSurplusSeenValues)
{
    TUid a(nullptr), b(nullptr);
    TUidDepends d;
    d.addDepedentUid(&a);
    d.addDepedentUid(&b);
    d.clean(&a);
    d.clearUids();
    d.addDepedentUid(&a);  // seen list now longer than the watched list

    TUidDepends copy(d);
    EXPECT_EQ(copy.size(), 1);
    EXPECT_EQ(copy.m_seenIds.size(), 1u);
    EXPECT_EQ(copy.uid(0), &a);
    EXPECT_EQ(copy.dirty(nullptr), d.dirty(nullptr));

    TUidDepends assigned;
    assigned = d;
    EXPECT_EQ(assigned.m_seenIds, copy.m_seenIds);
    assigned = assigned;
    EXPECT_EQ(assigned.size(), 1);
}
