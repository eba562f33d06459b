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

// A call that re-queues itself on every delivery: the flush delivers a
// bounded number of re-queued calls, drops the rest with one log line, and
// leaves nothing for the next frame; the other entry is delivered as usual.
TEST(DelayCalls, SelfArmingChainEndsWithTheFlush) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_calls.py"));
    CapturedLog log;
    call(e, "loop", "call");
    callInt(e, "a", "call", 3);
    DelayedCallBase::flushAll(&e);
    EXPECT_EQ(DelayedCallBase::pendingCount(&e), 0);
    EXPECT_NE(log.lines.find("delayed calls: 1 calls taken during the flush after " +
                             std::to_string(DelayedCallBase::MaxRequeuedPerFlush) + " others were dropped"),
              std::string::npos)
        << log.lines;
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), '\n'), 1);
    EXPECT_EQ(delayTrace(), "0 a.out 3\n");
    // The loop takes calls again in the next frame.
    call(e, "loop", "call");
    EXPECT_EQ(DelayedCallBase::pendingCount(&e), 1);
    DelayedCallBase::resetAll(&e);
    EXPECT_EQ(DelayedCallBase::pendingCount(&e), 0);
}

// A fan-out cycle doubles its entries on every delivery: it grew a backlog
// of hundreds of thousands of entries over a few dozen frames. Each flush now
// ends with no entry left, and later frames deliver what they take.
TEST(DelayCalls, FanOutCycleLeavesNoBacklog) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_call_fanout.py"));
    CapturedLog log;
    auto count = [](const std::string& t, const std::string& what) {
        size_t n = 0;
        for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1))
            ++n;
        return n;
    };
    call(e, "fan", "call");
    callInt(e, "a", "call", 1);
    delayFrames(e, 1, 0.125f);
    EXPECT_EQ(DelayedCallBase::pendingCount(&e), 0);
    // The first entry and the bound of re-queued ones.
    EXPECT_EQ(count(delayTrace(), "fan.out"), 1u + DelayedCallBase::MaxRequeuedPerFlush);
    EXPECT_EQ(count(delayTrace(), "1 a.out 1\n"), 1u);
    EXPECT_EQ(count(log.lines, "were dropped"), 1u);
    delayTrace().clear();
    for (int frame = 0; frame < 80; ++frame) {
        callInt(e, "a", "call", frame);
        delayFrames(e, 1, 0.125f);
        ASSERT_EQ(DelayedCallBase::pendingCount(&e), 0);
    }
    EXPECT_EQ(count(delayTrace(), "fan.out"), 0u);
    EXPECT_EQ(count(delayTrace(), "a.out"), 80u);
}

// Every entry a frame takes is delivered in that frame's flush, in call
// order, however many there are (10,000 took three frames under a cap).
TEST(DelayCalls, TenThousandCallsAreDeliveredInOneFlush) {
    constexpr int n = 10000;
    std::string text = "bd = \"many\"\ndef build():\n    setupTypeTable([\n        \"DelayedCallINT\",\n"
                       "        \"Probe\",\n    ])\n    p = create(1, \"out\")\n";
    for (int i = 0; i < n; ++i)
        text += "    d" + std::to_string(i) + " = create(0, \"d" + std::to_string(i) + "\")\n    d" +
                std::to_string(i) + ".connect(delayedCall, p, i)\n";
    text += "    return\n";
    registerDelayTypes();
    BlocksEngine e;
    ASSERT_TRUE(loadFixtureText(e, text));
    for (int i = 0; i < n; ++i)
        callInt(e, ("d" + std::to_string(i)).c_str(), "call", i);
    DelayedCallBase::flushAll(&e);
    EXPECT_EQ(DelayedCallBase::pendingCount(&e), 0);
    std::string expected;
    for (int i = 0; i < n; ++i)
        expected += "0 out " + std::to_string(i) + "\n";
    EXPECT_EQ(delayTrace(), expected);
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
