// Game-mode switches route by their owner's state: the NG family tells a
// paused owner apart, the plain family does not; the multi-switch judges its
// members in order, stops on "_stop" modes and falls back to "Else".
#include "tests/blocks/delay_support.h"

#include "logic/blocks/game_mode_switch.h"
#include "logic/blocks/resource_owner.h"

#include <gtest/gtest.h>

namespace {
std::string route(GLEngine& e, const char* sw, Qd::s64 v) {
    delayTrace().clear();
    callInt(e, sw, "input", v);
    return delayTrace();
}
} // namespace

TEST(DelaySwitches, SingleOwnerSwitchesByState) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_switches.py"));
    const Qd::s64 big = (Qd::s64{1} << 40) + 1;
    struct Row {
        const char* step;
        const char* ng;
        const char* plain;
    };
    // Each step changes the state of B, then both switches are asked.
    const Row rows[] = {
        {"", "notRunning", "notRunning"},             // stopped
        {"B.activate", "running", "running"},         // running
        {"A.activate", "paused", "notRunning"},       // paused by A
        {"B.deactivate", "notRunning", "notRunning"}, // stopped while paused
        {"B.activate", "paused", "notRunning"},       // waiting for a delayed start
        {"A.deactivate", "running", "running"},
    };
    for (const Row& row : rows) {
        std::string s = row.step;
        if (!s.empty())
            call(e, s.substr(0, 1).c_str(), s.substr(2).c_str());
        EXPECT_EQ(route(e, "ng", big), std::string("0 ") + row.ng + " 1099511627777\n") << s;
        EXPECT_EQ(route(e, "pl", big), std::string("0 ") + row.plain + " 1099511627777\n") << s;
    }
    EXPECT_EQ(route(e, "ngf", 1), "0 notRunning 1\n"); // a fake owner is never activated
    EXPECT_EQ(route(e, "plf", 1), "0 running 1\n");    // but always running
    EXPECT_EQ(route(e, "none", 2), "0 notRunning 2\n"); // no owner
    delayTrace().clear();
    callText(e, "ngs", "input", "mode");
    EXPECT_EQ(delayTrace(), "0 running 'mode'\n");
}

TEST(DelaySwitches, MultiSwitchJudgesMembersInOrder) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_switches.py"));
    // B stopped: member 1 (PAUSED) silent; F runs: member 2 fires and stops.
    EXPECT_EQ(route(e, "mm", 7), "0 Signal2 7\n");
    auto* mm = static_cast<GameModeMultiSwitchBase*>(e.findObject("mm"));
    mm->mode[1] = 0; // RUN_next: member 3 (C not activated) fires as well
    EXPECT_EQ(route(e, "mm", 7), "0 Signal2 7\n0 Signal3 7\n");
    call(e, "B", "activate");
    call(e, "A", "activate");
    EXPECT_EQ(route(e, "mm", 8), "0 Signal1 8\n0 Signal2 8\n0 Signal3 8\n");
    // No member fires: "Else".
    mm->mode[0] = 1;  // RUN_stop on the paused B
    mm->mode[1] = 2;  // NOT_run on the fake owner
    mm->mode[2] = 8;  // ACTIVAED on the stopped C
    EXPECT_EQ(route(e, "mm", 9), "0 Else 9\n");
    // A mode outside the twelve never fires; the input is then "Else".
    mm->mode[1] = 12;
    mm->mode[2] = static_cast<Qd::s32>(0x80000000u);
    EXPECT_EQ(route(e, "mm", 10), "0 Else 10\n");
    // A size above 32 scans the 32 members only.
    mm->instanceSize = 500;
    EXPECT_EQ(route(e, "mm", 11), "0 Else 11\n");
    // The bare type name has no member: every input goes to "Else".
    delayTrace().clear();
    call(e, "bare", "input");
    EXPECT_EQ(delayTrace(), "0 Else void\n");
}

TEST(DelaySwitches, ModeNamesAreTheStoredSpelling) {
    registerDelayTypes();
    const GLTypeDescriptor* t = GameModeMultiSwitchBase::getType();
    ASSERT_EQ(t->properties.count(), 64);
    EXPECT_TRUE(t->properties[0].name.equalsText("resourceOwner_1"));
    EXPECT_TRUE(t->properties[63].name.equalsText("mode_32"));
    GLPropertyValueProviderBase* p = t->properties[32].provider;
    BlocksEngine e;
    const void* v = p->parseAny(&e, Qd::PureString("ACTIVAED_next", 13));
    EXPECT_EQ(*static_cast<const Qd::s32*>(v), 8);
    EXPECT_FALSE(p->hasError);
    v = p->parseAny(&e, Qd::PureString("ACTIVATED_next", 14));
    EXPECT_EQ(*static_cast<const Qd::s32*>(v), static_cast<Qd::s32>(0x80000000u));
    EXPECT_TRUE(p->hasError);
}
