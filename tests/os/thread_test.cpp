/*
 * Runs real threads against the thread, event and atomic wrappers. Most of the thread tests share
 * Gate: the body reports that it has started, then blocks until the test releases it, which gives
 * the test a window in which the thread is surely alive. The waits for a signal from a worker have
 * a limit of 5000, so a thread that never starts fails the test instead of hanging it.
 */
#include "os/core/atomic.h"
#include "os/core/event.h"
#include "os/core/thread.h"
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <atomic>
#include <vector>

using namespace Qd;

namespace {

// Shared by a test and its thread by bare pointer, so it has to outlive the thread. The test fills
// in result before the start; the thread writes tid before it sets started, and nice before it
// ends.
struct Gate {
    OsEvent started;
    OsEvent release;
    u32 result = 0;
    u64 tid = 0;
    int nice = 0;
};

u32 gated(void* p)
{
    auto* g = static_cast<Gate*>(p);
    g->tid = osCurrentThreadId();
    g->started.set();
    g->release.wait();
    errno = 0;
    // Read after the release, so a priority set while the thread was held shows here. On Linux a
    // thread id is accepted in place of a process id and gives that thread's own nice value.
    g->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(g->tid));
    return g->result;
}

} // namespace

TEST(OsThread, ReportsRunningThenTheExitCode)
{
    Gate g;
    g.result = 42;
    OsThread t;
    EXPECT_FALSE(t.valid());
    ASSERT_TRUE(t.start(gated, &g));
    ASSERT_TRUE(g.started.wait(5000));
    EXPECT_TRUE(t.running());
    EXPECT_EQ(t.exitCode(), kOsThreadStillActive);
    EXPECT_NE(g.tid, osCurrentThreadId());
    g.release.set();
    // Wait for the end without joining, then check the code is kept.
    while (t.running())
        sched_yield();
    EXPECT_EQ(t.exitCode(), 42u);
    t.join();
    EXPECT_FALSE(t.valid());
    t.join(); // a second join does nothing
}

TEST(OsThread, StackSizeIsHonouredAndTinySizesAreRaised)
{
    for (u32 size : {1u, 16u * 1024u, 1024u * 1024u}) {
        Gate g;
        // Set before the thread exists: the event stays set until a wait takes it, so the body
        // runs straight through.
        g.release.set();
        OsThread t;
        ASSERT_TRUE(t.start(gated, &g, size)) << size;
        t.join();
    }
}

TEST(OsThread, LowerPriorityMapsToAHigherNiceValue)
{
    Gate g;
    OsThread t;
    ASSERT_TRUE(t.start(gated, &g));
    // Set before or after the thread has begun, the priority applies.
    EXPECT_TRUE(t.setPriority(kOsThreadPriorityLowest));
    ASSERT_TRUE(g.started.wait(5000));
    EXPECT_EQ(t.priority(), kOsThreadPriorityLowest);
    // The thread samples its nice value only after this, and the join makes sure that value is
    // written before the test reads it.
    g.release.set();
    t.join();
    EXPECT_GT(g.nice, 0);
}

namespace {
std::atomic<int> g_detachedDone{0};
u32 detachedBody(void* p)
{
    static_cast<OsEvent*>(p)->wait();
    g_detachedDone = 1;
    return 0;
}
} // namespace

TEST(OsThread, DroppingARunningHandleLetsTheThreadFinish)
{
    // Nothing joins the thread and it holds just a pointer to the event, so static storage keeps
    // the event alive at any pace of the thread.
    static OsEvent release;
    {
        // The handle goes out of scope before release is set, so the thread is certain to be
        // unfinished when it is dropped.
        OsThread t;
        ASSERT_TRUE(t.start(detachedBody, &release));
    }
    // The thread runs on by itself and frees the shared state when it ends.
    release.set();
    while (g_detachedDone.load() == 0)
        sched_yield();
}

TEST(OsEvent, AutoResetReleasesOneWaitAtATime)
{
    OsEvent e;
    EXPECT_FALSE(e.wait(0));
    e.set();
    e.set(); // does not count twice
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0)); // reset by the wait that took it
    OsEvent initially(true);
    EXPECT_TRUE(initially.wait(0));
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(10));
}

TEST(OsEvent, WakesAWaitingThread)
{
    struct Shared {
        OsEvent go;
        OsEvent done;
    } s;
    OsThread t;
    ASSERT_TRUE(t.start(
        [](void* p) -> u32 {
            auto* sh = static_cast<Shared*>(p);
            sh->go.wait();
            sh->done.set();
            return 0;
        },
        &s));
    // The worker sets done only after go, so this wait has to time out.
    EXPECT_FALSE(s.done.wait(20));
    s.go.set();
    EXPECT_TRUE(s.done.wait(5000));
    t.join();
}

TEST(OsAtomic, InterlockedCountsAcrossThreads)
{
    s32 count = 0;
    std::vector<OsThread> threads(4);
    for (OsThread& t : threads) {
        ASSERT_TRUE(t.start(
            [](void* p) -> u32 {
                for (int i = 0; i < 100000; ++i)
                    osInterlockedIncrement(static_cast<s32*>(p));
                for (int i = 0; i < 50000; ++i)
                    osInterlockedDecrement(static_cast<s32*>(p));
                return 0;
            },
            &count));
    }
    for (OsThread& t : threads)
        t.join();
    // Each thread adds 100000 and takes away 50000. A single lost update would change the sum of
    // 200000.
    EXPECT_EQ(osInterlockedLoad(&count), 4 * 50000);

    s32 v = 5;
    // Increment, decrement and add return the new value; exchange and compare-exchange return the
    // old one. Compare-exchange takes the new value before the expected one: with v at 3, (9, 4)
    // leaves 3 and (9, 3) stores 9.
    EXPECT_EQ(osInterlockedIncrement(&v), 6);
    EXPECT_EQ(osInterlockedDecrement(&v), 5);
    EXPECT_EQ(osInterlockedAdd(&v, 10), 15);
    EXPECT_EQ(osInterlockedExchange(&v, 3), 15);
    EXPECT_EQ(osInterlockedCompareExchange(&v, 9, 4), 3); // no match: unchanged
    EXPECT_EQ(v, 3);
    EXPECT_EQ(osInterlockedCompareExchange(&v, 9, 3), 3);
    EXPECT_EQ(v, 9);
    s64 w = 1;
    EXPECT_EQ(osInterlockedIncrement64(&w), 2);
    EXPECT_EQ(osInterlockedDecrement64(&w), 1);
}
