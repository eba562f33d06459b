#include "engine/core/thread.h"
#include "os/core/event.h"
#include <gtest/gtest.h>
#include <atomic>

using namespace Qd;

namespace {

// Runs until released, so a test can look at it while it runs.
class GatedWorker : public ThreadObject {
public:
    ~GatedWorker() override { join(); }
    void run() override
    {
        begun.set();
        release.wait();
        ++runs;
    }
    OsEvent begun;
    OsEvent release;
    std::atomic<int> runs{0};
};

class CountingWorker : public ThreadObject {
public:
    ~CountingWorker() override { join(); }
    void run() override { ++runs; }
    std::atomic<int> runs{0};
};

// Never started: its destructor must not wait.
class IdleWorker : public ThreadObject {
public:
    void run() override { ADD_FAILURE() << "never started"; }
};

} // namespace

TEST(ThreadObject, StartsRunsAndReportsFinished)
{
    GatedWorker w;
    EXPECT_FALSE(w.finished());
    ASSERT_TRUE(w.startNamed("loader"));
    EXPECT_STREQ(w.name(), "loader");
    ASSERT_TRUE(w.begun.wait(5000));
    EXPECT_FALSE(w.finished());
    EXPECT_TRUE(qdThreadIsRunning(w.thread()));
    w.release.set();
    w.join();
    EXPECT_TRUE(w.finished());
    EXPECT_EQ(w.runs.load(), 1);
    EXPECT_FALSE(w.started());
}

TEST(ThreadObject, DestroyWithoutStartDoesNotWait)
{
    IdleWorker* w = new IdleWorker;
    EXPECT_EQ(w->priority(), 0);
    EXPECT_EQ(w->stackSize(), 0u);
    EXPECT_STREQ(w->name(), "");
    delete w; // would hang if it joined a thread that never existed
}

namespace {
class SlowWorker : public ThreadObject {
public:
    explicit SlowWorker(std::atomic<int>& done) : m_done(done) {}
    // run() uses this object's members: wait before they go.
    ~SlowWorker() override { join(); }
    void run() override
    {
        OsEvent never;
        never.wait(30);
        m_done = 1;
    }

private:
    std::atomic<int>& m_done;
};
} // namespace

TEST(ThreadObject, DestructorWaitsForTheThread)
{
    std::atomic<int> done{0};
    {
        SlowWorker w(done);
        w.setStackSize(256 * 1024);
        ASSERT_TRUE(w.start());
    }
    EXPECT_EQ(done.load(), 1);
}

TEST(ThreadObject, RestartClearsFinishedAndJoinsThePreviousThread)
{
    CountingWorker w;
    ASSERT_TRUE(w.start());
    w.join();
    EXPECT_TRUE(w.finished());
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(w.start()); // the second thread is waited for first
    w.join();
    EXPECT_EQ(w.runs.load(), 3);
}

TEST(ThreadObject, PriorityZeroKeepsTheDefault)
{
    GatedWorker w;
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(w.begun.wait(5000));
    EXPECT_EQ(w.thread().priority(), 0);
    w.release.set();
    w.join();

    GatedWorker low;
    low.setPriority(kOsThreadPriorityBelowNormal);
    ASSERT_TRUE(low.start());
    ASSERT_TRUE(low.begun.wait(5000));
    EXPECT_EQ(low.thread().priority(), kOsThreadPriorityBelowNormal);
    low.release.set();
}

namespace {
void addOne(void* p) { ++*static_cast<std::atomic<int>*>(p); }
} // namespace

TEST(ThreadEntry, CallsTheFunctionAndFreesTheBlock)
{
    std::atomic<int> count{0};
    // Called directly, the routine frees the heap block (a leak or a double
    // free shows under the sanitizers).
    EXPECT_EQ(qdThreadEntry(new ThreadStartBlock{addOne, &count}), 0u);
    EXPECT_EQ(count.load(), 1);

    OsThread t;
    ASSERT_TRUE(qdThreadStart(t, addOne, &count, 64 * 1024));
    qdThreadJoin(t);
    EXPECT_EQ(count.load(), 2);
    EXPECT_FALSE(t.valid());
    EXPECT_FALSE(qdThreadIsRunning(t));
}
