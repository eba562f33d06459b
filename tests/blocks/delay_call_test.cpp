// Delayed calls: merging and limits per frame, delivery order within one
// flush, calls taken during the flush, the per-flush cap of a chain that
// re-arms itself, per-engine delivery and the drop on reset and destruction.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/delayed_call.h"

#include <gtest/gtest.h>

TEST(DelayCalls, MergingLimitsAndOrder) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_calls.py"));
    EXPECT_EQ(static_cast<DelayedCallINT*>(e.findObject("a"))->Data, 0); // start clears Data
    callInt(e, "a", "call", 5);
    callInt(e, "b", "call", 5);
    callInt(e, "c", "call", 5);
    callInt(e, "a", "call", 7); // merged: one delivery with 7
    callInt(e, "b", "call", 7); // two deliveries, both with 7
    callInt(e, "c", "call", 7); // dropped, value included
    EXPECT_EQ(delayTrace(), "");
    delayFrames(e, 1, 0.125f);
    EXPECT_EQ(delayTrace(), "1 a.out 7\n1 b.out 7\n1 c.out 5\n1 b.out 7\n");
    delayTrace().clear();
    callInt(e, "c", "call", 8); // the next frame takes calls again
    callFloat(e, "f", "call", 0.5f);
    delayFrames(e, 1, 0.125f);
    EXPECT_EQ(delayTrace(), "2 c.out 8\n2 f.out 0.5\n");
}

TEST(DelayCalls, CallsTakenDuringTheFlushAreDeliveredLast) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_calls.py"));
    callInt(e, "x", "call", 1);
    callInt(e, "a", "call", 2);
    delayFrames(e, 1, 0.125f);
    // x (taken first) calls y while it is delivered: y comes after a.
    EXPECT_EQ(delayTrace(), "1 a.out 2\n1 y.out 1\n");
    EXPECT_EQ(DelayedCallBase::pendingCount(&e), 0);
}

TEST(DelayCalls, SelfArmingChainIsCappedPerFlush) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_calls.py"));
    CapturedLog log;
    call(e, "loop", "call");
    callInt(e, "a", "call", 3);
    DelayedCallBase::flushAll(&e);
    // The flush ends; the loop's next entry waits for the next frame.
    EXPECT_EQ(DelayedCallBase::pendingCount(&e), 1);
    EXPECT_NE(log.lines.find("flush stopped after 4096 deliveries"), std::string::npos);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), '\n'), 1);
    EXPECT_EQ(delayTrace(), "0 a.out 3\n");
    DelayedCallBase::resetAll(&e);
    EXPECT_EQ(DelayedCallBase::pendingCount(&e), 0);
}

TEST(DelayCalls, EachEngineFlushesItsOwnEntries) {
    BlocksEngine e1;
    ASSERT_TRUE(loadDelayFixture(e1, "delay_calls.py"));
    {
        BlocksEngine e2;
        ASSERT_TRUE(loadDelayFixture(e2, "delay_calls.py"));
        callInt(e1, "a", "call", 1);
        callInt(e2, "a", "call", 2);
        callInt(e1, "b", "call", 3);
        DelayedCallBase::flushAll(&e2);
        EXPECT_EQ(delayTrace(), "0 a.out 2\n");
        EXPECT_EQ(DelayedCallBase::pendingCount(&e1), 2);
        callInt(e2, "b", "call", 4);
        DelayedCallBase::resetAll(&e1); // drops e1's entries only
        EXPECT_EQ(DelayedCallBase::pendingCount(&e1), 0);
        EXPECT_EQ(DelayedCallBase::pendingCount(&e2), 1);
        callInt(e1, "a", "call", 5);
    } // e2 destroyed with an entry waiting
    EXPECT_EQ(DelayedCallBase::pendingCount(nullptr), 1);
    delayTrace().clear();
    DelayedCallBase::flushAll(&e1);
    EXPECT_EQ(delayTrace(), "0 a.out 5\n");
    // After resetAll nothing taken before is delivered and a is free again.
    callInt(e1, "a", "call", 6);
    DelayedCallBase::resetAll(&e1);
    callInt(e1, "a", "call", 7);
    delayTrace().clear();
    DelayedCallBase::flushAll(&e1);
    EXPECT_EQ(delayTrace(), "0 a.out 7\n");
}
