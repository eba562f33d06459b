// Far send and receive, report boxes: delivery order, nested sends and
// reports, texts, missing partners, references of the wrong class, and the
// lists left after a reset.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/far_send.h"
#include "logic/blocks/replicator.h"
#include "logic/blocks/report.h"

#include <gtest/gtest.h>

TEST(DelayMessages, FarSendReachesReceiversInOrderAndNests) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_messages.py"));
    auto* s = static_cast<FarSendINT*>(e.findObject("s"));
    ASSERT_EQ(s->receivers.count(), 3);
    callInt(e, "s", "Send", 5);
    // rb's chain sends 105 to all before rc hears the outer 5.
    EXPECT_EQ(delayTrace(), "0 ra 5\n0 ra 105\n0 rc 105\n0 rc 5\n");
    e.resetPass();
    EXPECT_EQ(s->receivers.count(), 3);
    delayTrace().clear();
    callText(e, "ts", "Send", "hello");
    EXPECT_EQ(delayTrace(), "0 tr1 'hello'\n0 tr2 'hello'\n");
    call(e, "lonely", "Send"); // no receivers: nothing
    call(e, "nobox", "report"); // no box: nothing
}

TEST(DelayMessages, ReportsNestInsideTheBoxHandler) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_messages.py"));
    callInt(e, "r1", "report", 3);
    EXPECT_EQ(delayTrace(), "0 inner 1003\n");
    callInt(e, "r2", "report", 4);
    EXPECT_EQ(delayTrace(), "0 inner 1003\n0 inner 4\n");
}

TEST(DelayMessages, ReferenceToAnotherClassIsNone) {
    registerDelayTypes();
    CapturedLog log;
    BlocksEngine e;
    const char text[] = "bd = \"wrong\"\n"
                        "def build():\n"
                        "    setupTypeTable([\n"
                        "        \"FarSendINT\",\n"
                        "        \"FarReceiverFLOAT\",\n"
                        "        \"ReporterINT\",\n"
                        "        \"ReportBoxFLOAT\",\n"
                        "    ])\n"
                        "    s = create(0, \"s\")\n"
                        "    r = create(1, \"r\")\n"
                        "    rep = create(2, \"rep\")\n"
                        "    box = create(3, \"box\")\n"
                        "    r.Sender = s\n"
                        "    rep.ReportBox = box\n"
                        "    return\n";
    ASSERT_TRUE(glLoadLogicText(text, sizeof text - 1, e));
    e.createPass();
    e.attachPass();
    e.startPass();
    EXPECT_EQ(static_cast<FarReceiverFLOAT*>(e.findObject("r"))->Sender, nullptr);
    EXPECT_EQ(static_cast<FarSendINT*>(e.findObject("s"))->receivers.count(), 0);
    EXPECT_EQ(static_cast<ReporterINT*>(e.findObject("rep"))->ReportBox, nullptr);
    EXPECT_NE(log.lines.find("reference to s refused"), std::string::npos);
    EXPECT_NE(log.lines.find("reference to box refused"), std::string::npos);
    callInt(e, "rep", "report", 1);
}

// Branching cycles: each emission calls its sender twice, so only the cascade
// budget (not the depth guard) ends them. The game start and a send both
// return after a bounded number of calls, with at most one log line per
// object, and the next emission has the whole budget again.
TEST(DelayMessages, BranchingCyclesEndWithinTheCascadeBudget) {
    registerDelayTypes();
    CapturedLog log;
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_cycles.py"));
    auto count = [](const std::string& t, const std::string& what) {
        size_t n = 0;
        for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1))
            ++n;
        return n;
    };
    glEmitGameStart(e);
    EXPECT_EQ(e.emitDepth(), 0);
    EXPECT_EQ(e.emitBudget(), GLEngine::MaxCascadeEmissions);
    const size_t starts = count(delayTrace(), "0 rep.out void\n");
    EXPECT_GT(starts, 1000u);
    EXPECT_LE(starts, static_cast<size_t>(GLEngine::MaxCascadeEmissions));
    EXPECT_EQ(count(log.lines, "emission to rep dropped: nesting deeper"), 1u);
    EXPECT_EQ(count(log.lines, "emission to rep dropped: one emission caused more than 262144 calls"), 1u);
    delayTrace().clear();
    callInt(e, "s", "Send", 7);
    EXPECT_EQ(e.emitDepth(), 0);
    const size_t heard = count(delayTrace(), "0 r1.out 7\n");
    EXPECT_GT(heard, 1000u);
    // s delivers to r1 and r2, each an outermost emission of its own.
    EXPECT_LE(heard, 2u * GLEngine::MaxCascadeEmissions);
    for (const char* name : {"rep", "s", "f1", "r1", "r2"})
        EXPECT_LE(count(log.lines, std::string("emission to ") + name + " dropped"), 2u) << name;
    EXPECT_GE(count(log.lines, "dropped"), 3u);
}
