// Far send and receive, report boxes: delivery order, nested sends and
// reports, texts, missing partners, references of the wrong class, and the
// lists left after a reset.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/far_send.h"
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
