// Boolean fields: the signal order of a flag change and of the whole-field
// operations, rotations, reads, the passive reader, the stepping switch and
// the looter set-up.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/boolean_field.h"

#include <gtest/gtest.h>

namespace {
std::string take() {
    std::string t = delayTrace();
    delayTrace().clear();
    return t;
}
} // namespace

TEST(DelayFields, FlagChangesInSignalOrder) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_fields.py"));
    auto* f3 = static_cast<BooleanField*>(e.findObject("f3"));
    EXPECT_EQ(f3->getBitCount(), 3);
    call(e, "f3", "setOn2");
    EXPECT_EQ(take(), "0 f3.turnOn2 void\n0 f3.turnOn 1\n0 f3.changed2 true\n");
    call(e, "f3", "setOn2");
    EXPECT_EQ(take(), "");
    callInt(e, "f3", "setOn", 0);
    take();
    callInt(e, "f3", "invert", 2);
    EXPECT_EQ(take(), "0 f3.turnOn3 void\n0 f3.turnOn 2\n0 f3.changed3 true\n0 f3.allTurnedOn void\n");
    // Out of range: ignored without a signal.
    for (Qd::s64 k : {Qd::s64{-1}, Qd::s64{3}, Qd::s64{33}, Qd::s64{1} << 40})
        callInt(e, "f3", "setOff", k);
    EXPECT_EQ(take(), "");
    callInt(e, "f3", "get", 1);
    call(e, "f3", "getIntValue");
    EXPECT_EQ(take(), "0 f3.value2 true\n0 f3.intValue 7\n");
    bool off = false;
    call(e, "f3", "setAll", &off);
    EXPECT_EQ(take(), "0 f3.turnOff1 void\n0 f3.turnOff 0\n0 f3.changed1 false\n"
                      "0 f3.turnOff2 void\n0 f3.turnOff 1\n0 f3.changed2 false\n"
                      "0 f3.turnOff3 void\n0 f3.turnOff 2\n0 f3.changed3 false\n0 f3.allTurnedOff void\n");
    call(e, "f3", "setAllOff"); // nothing changes: no check
    EXPECT_EQ(take(), "");
    callInt(e, "f3", "setIntValue", 0); // the check runs always
    EXPECT_EQ(take(), "0 f3.allTurnedOff void\n");
    callInt(e, "f3", "setIntValue", 5);
    call(e, "f3", "getIntValue");
    EXPECT_NE(take().find("0 f3.intValue 5\n"), std::string::npos);
    e.resetPass();
    EXPECT_EQ(f3->Field, 0);
    EXPECT_EQ(take(), "");
}

TEST(DelayFields, RotationsAndReaders) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_fields.py"));
    auto* f4 = static_cast<BooleanField*>(e.findObject("f4"));
    f4->Field = 1;
    call(e, "f4", "shiftUp");
    EXPECT_EQ(f4->Field, 2);
    EXPECT_EQ(take(), "0 f4.turnOn2 void\n0 f4.turnOff1 void\n");
    f4->Field = 1;
    call(e, "f4", "shiftDown");
    EXPECT_EQ(f4->Field, 8);
    EXPECT_EQ(take(), "0 f4.turnOff1 void\n0 f4.turnOn4 void\n");
    // The passive reader reads past its own size up to the field's count.
    callInt(e, "pi", "get", 3);
    callInt(e, "pi", "get", 4);
    EXPECT_EQ(take(), "0 pi.value4 true\n");
    callInt(e, "f4", "get", 5);
    EXPECT_EQ(take(), "");
}

TEST(DelayFields, SteppingSwitchAndLooter) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_fields.py"));
    auto* s4 = static_cast<BooleanField*>(e.findObject("s4"));
    auto* n = static_cast<IntNumber*>(e.findObject("n"));
    s4->Field = 6; // flags 1 and 2 closed: 0 and 3 selectable
    n->Number = 0;
    call(e, "st", "setNext");
    call(e, "st", "setNext");
    call(e, "st", "setPrev");
    EXPECT_EQ(take(), "0 st.pointerValue 3\n0 st.pointerValue 0\n0 st.pointerValue 3\n");
    for (int i = 0; i < 10; ++i)
        call(e, "st", "setDifferentRandom");
    std::string t = take();
    EXPECT_EQ(t.find("pointerValue 3\n0 st.pointerValue 3"), std::string::npos) << t;
    s4->Field = 14; // only flag 0 open
    call(e, "st", "setRandom");
    EXPECT_EQ(take(), "0 st.cantStep void\n0 st.pointerValue 0\n");
    s4->Field = 15;
    call(e, "st", "setRandom");
    EXPECT_EQ(take(), "0 st.allCasesClosed void\n");
    EXPECT_EQ(n->Number, 0);

    // The reset pass copied limit_1 .. limit_3 into the array's first items.
    auto* arr = static_cast<ArrayBase*>(e.findObject("arr"));
    EXPECT_EQ(arr->getItemFloat(0), 0.5f);
    EXPECT_EQ(arr->getItemFloat(1), 1.5f);
    EXPECT_EQ(arr->getItemFloat(2), 2.5f);
}
