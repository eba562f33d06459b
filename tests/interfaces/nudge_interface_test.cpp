// The table nudge interface and the debug keys on a real table.
#include "tests/interfaces/interfaces_support.h"

#include "table/interfaces/nudge_interface.h"

#include <gtest/gtest.h>

namespace {

// X is 0, so Y alone decides. At 0.0000005 nudgeTime keeps its idle -1; at 0.000001 the nudge goes
// through and the time starts at 0.
TEST(NudgeInterface, NudgesTheTableAboveTheThreshold) {
    InterfaceTable t(interfaceLogic({"TableNudgeInterface"}, "    n = create(0, \"n\")\n    n.X = 0.0\n"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    t.callFloat("n", "setY", 0.0000005f);
    t.call("n", "nudge");
    EXPECT_EQ(t.play().nudgeTime, -1.0f);
    t.callFloat("n", "setY", 0.000001f);
    t.call("n", "nudge");
    EXPECT_EQ(t.play().nudgeTime, 0.0f);
    EXPECT_FLOAT_EQ(t.play().nudgeY, 0.000001f);
}

// Three key objects share one list of key sets, and the play table's debugKeySet picks an entry by
// index. Entry 0 fires f; entries 1 and 2 both fire five, first its button sequence and then its
// key.
TEST(DebugKeys, RegistrationAndEvents) {
    InterfaceTable t(interfaceLogic({"DebugKeys", "IntNumber"}, R"(    f = create(0, "f")
    five = create(0, "five")
    mixed = create(0, "mixed")
    sink = create(1, "sink")
    f.Key = "f"
    five.Key = "5"
    five.xbox36_key_sequence_ABXYUDLR = "ABU"
    five.processEnabled = TRUE
    mixed.Key = "a1"
    five.connect(pressed, sink, inc1)
    five.connect(released, sink, inc1)
    f.connect(pressed, sink, inc1)
)"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    const GLArray<std::string>& keys = t.play().debugKeySetNames;
    ASSERT_EQ(keys.count(), 4);
    EXPECT_EQ(keys[0], "");
    EXPECT_EQ(keys[1], "ABU");
    EXPECT_EQ(keys[2], "5");
    EXPECT_EQ(keys[3], "");
    // The key was given as "a1": letters are stored in upper case.
    EXPECT_TRUE(t.as<DebugKeys>("mixed")->Key.equalsText("A1"));
    t.takeTrace();
    // "5" fires; the key of "f" (disabled at start) does not until enabled.
    t.play().debugKeySet = 2;
    t.frames(1);
    // Press and release both arrive within a single frame.
    EXPECT_EQ(t.takeTrace(), "five pressed void\nfive released void\n");
    t.play().debugKeySet = 0;
    t.frames(1);
    EXPECT_EQ(t.takeTrace(), "");
    t.call("f", "enableProcess");
    t.frames(1);
    // No release line appears because f has only its pressed signal connected, and the recorder
    // hooks connected signals alone.
    EXPECT_EQ(t.takeTrace(), "f pressed void\n");
    // A reset re-arms each as it started.
    t.call("five", "disableProcess");
    t.table().resetPass();
    // Entry 1 is the "ABU" sequence, which fires five just as its key did through entry 2.
    t.play().debugKeySet = 1;
    t.frames(1);
    EXPECT_EQ(t.takeTrace(), "five pressed void\nfive released void\n");
}

} // namespace
