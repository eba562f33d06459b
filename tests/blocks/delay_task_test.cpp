// Task-manager scenarios: interruption by kind, priority slots, stopAll and
// forcedStopAll, priority changes, the start question, default and wide
// priorities, states and the reset pass.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/task.h"

#include <gtest/gtest.h>

namespace {
// Calls "object.function" for each entry, then returns and clears the trace.
std::string run(GLEngine& e, std::initializer_list<const char*> calls) {
    for (const char* c : calls) {
        std::string s = c;
        size_t dot = s.find('.');
        call(e, s.substr(0, dot).c_str(), s.substr(dot + 1).c_str());
    }
    std::string t = delayTrace();
    delayTrace().clear();
    return t;
}
TaskManager* manager(GLEngine& e) { return static_cast<TaskManager*>(e.findObject("M")); }
} // namespace

TEST(DelayTasks, InterruptionByKind) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_tasks.py"));
    EXPECT_EQ(run(e, {"A.Start"}), "0 A.Started void\n");
    EXPECT_EQ(run(e, {"B.Start"}), "0 A.Stopped void\n0 B.Started void\n");
    EXPECT_EQ(run(e, {"B.Stop"}), "0 B.Stopped void\n0 A.Started void\n");
    EXPECT_EQ(run(e, {"A.Stop"}), "0 A.Stopped void\n0 M.empty void\n");

    EXPECT_EQ(run(e, {"P.Start", "B.Start"}), "0 P.Started void\n0 P.Pause void\n0 B.Started void\n");
    EXPECT_EQ(run(e, {"B.Stop"}), "0 B.Stopped void\n0 P.Continue void\n");
    EXPECT_EQ(run(e, {"P.Stop"}), "0 P.Stopped void\n0 M.empty void\n");

    EXPECT_EQ(run(e, {"U.Start", "B.Start"}),
              "0 U.Started void\n0 U.InterruptNeed void\n0 U.InterruptNeed_with_priority 2\n");
    EXPECT_EQ(run(e, {"U.Stop"}), "0 U.Stopped void\n0 B.Started void\n");
    // A start at or below the active priority waits; the active task again: nothing.
    EXPECT_EQ(run(e, {"A.Start", "B.Start"}), "");
    EXPECT_EQ(manager(e)->Queue.count(), 2);
}

TEST(DelayTasks, PrioritySlots) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_tasks.py"));
    EXPECT_EQ(run(e, {"S.Start", "T.Start"}),
              "0 S.Started void\n0 M.prioritySlotIsAlreadyUsed 5\n0 T.prioritySlotBusy void\n");
    EXPECT_EQ(manager(e)->indexOf(static_cast<TaskBase*>(e.findObject("T"))), -1);
    // Changing to the priority a task already has is refused as well.
    callInt(e, "S", "changePriority", 5);
    EXPECT_EQ(run(e, {}), "0 M.prioritySlotIsAlreadyUsed 5\n0 S.prioritySlotBusy void\n");
    // Raising a waiting task above the active one interrupts it.
    run(e, {"A.Start"});
    callInt(e, "A", "changePriority", 6);
    EXPECT_EQ(run(e, {}), "0 S.Stopped void\n0 A.Started void\n");
    EXPECT_EQ(static_cast<TaskBase*>(e.findObject("A"))->priority, 6);
}

TEST(DelayTasks, StopAllAndForcedStopAll) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_tasks.py"));
    EXPECT_EQ(run(e, {"M.forcedStopAll"}), "0 M.empty void\n");
    run(e, {"A.Start", "B.Start", "C.Start"});
    EXPECT_EQ(run(e, {"M.stopAll"}), "0 C.Stopped void\n0 B.Started void\n0 B.Stopped void\n"
                                     "0 A.Started void\n0 A.Stopped void\n0 M.empty void\n0 M.empty void\n");
    // The uninterruptible task stays; the waiting ones leave silently.
    run(e, {"U.Start", "B.Start", "C.Start"});
    EXPECT_EQ(run(e, {"M.stopAll"}), "");
    EXPECT_EQ(manager(e)->Active, e.findObject("U"));
    EXPECT_EQ(manager(e)->Queue.count(), 1);
    // Forced: every task goes; an active pausable task hears "Pause".
    run(e, {"U.Stop", "P.Start"});
    EXPECT_EQ(run(e, {"I.forcedStopAll"}), "0 P.Pause void\n0 M.empty void\n0 M.empty void\n");
}

TEST(DelayTasks, StartQuestionStatesAndWidePriorities) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_tasks.py"));
    EXPECT_EQ(run(e, {"I.getActivePriority", "A.isCanStart"}), "0 I.noActiveTask void\n0 A.can_Start void\n");
    run(e, {"A.Start", "B.Start"});
    EXPECT_EQ(run(e, {"B.isCanStart", "A.isCanStart", "C.isCanStart", "U.isCanStart"}),
              "0 B.cannot_Start void\n0 A.cannot_Start void\n0 C.can_Start void\n0 U.cannot_Start void\n");
    auto state = [&](const char* n) { return static_cast<StateHolder*>(e.findObject(n))->getStateInt(); };
    EXPECT_EQ(state("B"), 2);
    EXPECT_EQ(state("A"), 1);
    EXPECT_EQ(state("C"), 0);
    EXPECT_EQ(state("M"), 2);
    run(e, {"M.forcedStopAll"});
    // 4294967297 queues as 1 and reports its full value.
    EXPECT_EQ(run(e, {"Big.Start", "I.getActivePriority"}), "0 Big.Started void\n0 I.activePriority 4294967297\n");
    EXPECT_EQ(state("M"), 1);
    // The slot compares the working key 1 with the whole 4294967297: A waits.
    EXPECT_EQ(run(e, {"A.Start"}), "");
    EXPECT_EQ(state("A"), 1);
    run(e, {"M.forcedStopAll"});
    // Without a priority: working priority 0 is above the stored lowest value.
    EXPECT_EQ(run(e, {"W.Start", "V.Start"}), "0 W.Started void\n0 W.Stopped void\n0 V.Started void\n");
}

TEST(DelayTasks, ResetRestoresStartPriorities) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_tasks.py"));
    callInt(e, "A", "changePriority", 9);
    callInt(e, "P", "changePriority", 8);
    run(e, {"A.Start"});
    e.resetPass();
    EXPECT_EQ(static_cast<TaskBase*>(e.findObject("A"))->priority, 1);
    EXPECT_EQ(static_cast<TaskBase*>(e.findObject("P"))->priority, 8);
    EXPECT_EQ(manager(e)->Active, nullptr);
    EXPECT_TRUE(manager(e)->Queue.empty());
    EXPECT_GE(manager(e)->Queue.capacity(), 10); // sized at start for all its tasks
    EXPECT_EQ(run(e, {}), "");
}

// A "Stopped" handler that stops all again and restarts its task: the inner
// stop keeps the outer one's refusal of "Start", so the stop ends (it looped
// for ever when the inner call cleared the flag), and starts work again after.
TEST(DelayTasks, StopAllFromAStoppedHandlerEnds) {
    for (const char* stop : {"M.stopAll", "M.forcedStopAll"}) {
        SCOPED_TRACE(stop);
        BlocksEngine e;
        ASSERT_TRUE(loadDelayFixture(e, "delay_task_reentry.py"));
        run(e, {"A.Start"});
        EXPECT_EQ(run(e, {stop}), "0 A.Stopped void\n0 M.empty void\n0 M.empty void\n0 M.empty void\n"
                                  "0 M.empty void\n");
        EXPECT_TRUE(manager(e)->Queue.empty());
        EXPECT_EQ(manager(e)->Active, nullptr);
        EXPECT_EQ(run(e, {"B.Start"}), "0 B.Started void\n");
    }
}
