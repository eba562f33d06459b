// Delayer timelines on the table clock (frames of 0.125 s, exact in binary):
// retrigger, send-out and ignore flags, the four pause modes, force, the
// stretched delay, the state and the pause through the owning game mode.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/delayer.h"

#include <gtest/gtest.h>

namespace {
constexpr float Dt = 0.125f;

struct Step {
    int frames;         // frames to run first
    const char* fn;     // then this function of d (null: none)
    Qd::s64 value;
};

// Runs the steps on delayer d with the given settings; returns the trace.
std::string timeline(std::initializer_list<Step> steps, void (*setup)(DelayerINT&) = nullptr) {
    BlocksEngine e;
    EXPECT_TRUE(loadDelayFixture(e, "delay_delayers.py"));
    auto* d = static_cast<DelayerINT*>(e.findObject("d"));
    if (setup)
        setup(*d);
    for (const Step& s : steps) {
        delayFrames(e, s.frames, Dt);
        if (!s.fn)
            continue;
        std::string f = s.fn;
        if (f == "input")
            callInt(e, "d", "input", s.value);
        else if (f == "multiplyRemainingTime")
            callFloat(e, "d", "multiplyRemainingTime", static_cast<float>(s.value));
        else
            call(e, "d", s.fn);
    }
    return delayTrace();
}
} // namespace

TEST(DelayDelayers, Timelines) {
    // A new input retriggers with the new value.
    EXPECT_EQ(timeline({{0, "input", 1}, {4, "input", 2}, {12, nullptr, 0}}), "13 out 2\n");
    // Send-out flag: the pending value leaves at the second input.
    EXPECT_EQ(timeline({{0, "input", 1}, {4, "input", 2}, {12, nullptr, 0}},
                       [](DelayerINT& d) { d.send_out_if_a_new_input_comming = 1; }),
              "4 out 1\n13 out 2\n");
    // Ignore flag: the first input stands.
    EXPECT_EQ(timeline({{0, "input", 1}, {4, "input", 2}, {12, nullptr, 0}},
                       [](DelayerINT& d) { d.new_input_ignored = 1; }),
              "9 out 1\n");
    // Timeout 0: the output comes from a later frame, not from the call.
    EXPECT_EQ(timeline({{0, "input", 3}, {0, nullptr, 0}, {2, nullptr, 0}}, [](DelayerINT& d) { d.timeout = 0.0f; }),
              "1 out 3\n");
    // A negative timeout drops every input.
    EXPECT_EQ(timeline({{0, "input", 3}, {20, nullptr, 0}}, [](DelayerINT& d) { d.timeout = -1.0f; }), "");
    // Pause keeps the time left (0.75), continue runs it out.
    EXPECT_EQ(timeline({{0, "input", 4}, {2, "pause", 0}, {0, "getRemainingTime", 0}, {6, "cont", 0}, {10, nullptr, 0}},
                       [](DelayerINT& d) { d.PauseMode = DelayerBase::ModePause; }),
              "2 left 0.75\n15 out 4\n");
    // Restart: the full timeout after the continue.
    EXPECT_EQ(timeline({{0, "input", 4}, {2, "pause", 0}, {6, "cont", 0}, {12, nullptr, 0}},
                       [](DelayerINT& d) { d.PauseMode = DelayerBase::ModeRestart; }),
              "17 out 4\n");
    // Cancel (the default): the value is dropped and continue does nothing.
    EXPECT_EQ(timeline({{0, "input", 4}, {2, "pause", 0}, {6, "cont", 0}, {12, nullptr, 0}}), "");
    // Force: the pause sends at once.
    EXPECT_EQ(timeline({{0, "input", 4}, {2, "pause", 0}, {12, nullptr, 0}},
                       [](DelayerINT& d) { d.PauseMode = DelayerBase::ModeForce; }),
              "2 out 4\n");
    // "force" while paused does nothing; "ultraForce" sends.
    EXPECT_EQ(timeline({{0, "input", 5}, {2, "pause", 0}, {0, "force", 0}, {1, "ultraForce", 0}, {12, nullptr, 0}},
                       [](DelayerINT& d) { d.PauseMode = DelayerBase::ModePause; }),
              "3 out 5\n");
    // Stretching by 1 with 0.5 s left: the output comes 1 s later.
    EXPECT_EQ(timeline({{0, "input", 6}, {4, "multiplyRemainingTime", 1}, {12, nullptr, 0}}), "13 out 6\n");
    // A factor of 0 changes nothing.
    EXPECT_EQ(timeline({{0, "input", 6}, {4, "multiplyRemainingTime", 0}, {12, nullptr, 0}}), "9 out 6\n");
}

TEST(DelayDelayers, StateDataAndReset) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_delayers.py"));
    auto* d = static_cast<DelayerINT*>(e.findObject("d"));
    ASSERT_NE(d->timer, nullptr);
    EXPECT_TRUE(d->timer->name.equalsText("d._Timer"));
    EXPECT_EQ(d->getStateInt(), 0);
    callInt(e, "d", "input", 9);
    EXPECT_EQ(d->getStateInt(), 1);
    EXPECT_EQ(d->Data, 9);
    d->PauseMode = DelayerBase::ModePause;
    call(e, "d", "pause");
    EXPECT_EQ(d->getStateInt(), 2);
    EXPECT_EQ(d->getStateFloat(), 2.0);
    call(e, "d", "ultraForce");
    EXPECT_EQ(d->getStateInt(), 0);
    EXPECT_EQ(d->Data, 0);
    // A reset restores the start timeout and drops a pending value.
    callFloat(e, "d", "setTimeout", 3.0f);
    callInt(e, "d", "input", 2);
    e.resetPass();
    EXPECT_EQ(d->timeout, 1.0f);
    EXPECT_EQ(d->getStateInt(), 0);
    delayFrames(e, 40, Dt);
    EXPECT_EQ(delayTrace(), "0 out 9\n"); // only the forced one
}

TEST(DelayDelayers, UnregisteredDelayerStaysRunningUntilTheTimerStops) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_delayers.py"));
    auto* d = static_cast<DelayerINT*>(e.findObject("d"));
    callInt(e, "d", "input", 1);
    d->disableProcess(); // the timer goes off without calling it
    delayFrames(e, 9, Dt);
    EXPECT_EQ(delayTrace(), "");
    EXPECT_TRUE(d->timer->Alarmed);
    EXPECT_EQ(d->getStateInt(), 1);
    EXPECT_EQ(d->Data, 1);
    delayFrames(e, 1, Dt);
    EXPECT_EQ(d->getStateInt(), 0);
}

TEST(DelayDelayers, PauseAndContinueThroughTheOwningGameMode) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_delayers.py"));
    auto* dg = static_cast<DelayerFLOAT*>(e.findObject("dg"));
    EXPECT_FALSE(dg->isExclusive());
    callFloat(e, "dg", "input", 1.5f); // G not running: dropped
    EXPECT_EQ(dg->getStateInt(), 0);
    call(e, "G", "activate");
    callFloat(e, "dg", "input", 2.5f); // due at 0.5
    delayFrames(e, 2, Dt);
    call(e, "H", "activate"); // pauses G, G pauses dg with 0.25 left
    EXPECT_EQ(dg->getStateInt(), 2);
    callFloat(e, "dg", "input", 9.0f); // G paused: dropped
    delayFrames(e, 8, Dt);
    EXPECT_EQ(delayTrace(), "");
    call(e, "H", "deactivate"); // at 1.25, due at 1.5
    delayFrames(e, 4, Dt);
    EXPECT_EQ(delayTrace(), "13 outg 2.5\n");

    // Stopping the game mode unregisters the delayer without stopping its
    // timer: a delay that runs out meanwhile sends nothing.
    delayTrace().clear();
    callFloat(e, "dg", "input", 3.5f);
    call(e, "G", "deactivate");
    delayFrames(e, 8, Dt);
    EXPECT_EQ(delayTrace(), "");
}

// 60,000 delayers each ask for a timer: past the object limit the registry
// refuses the timers, and the delayers without one are refused (logged) and
// take no input, where they once ran unregistered timers that were neither
// saved nor destroyed.
TEST(DelayDelayers, DelayersPastTheObjectLimitAreRefused) {
    constexpr int n = 60000;
    std::string text = "bd = \"many\"\ndef build():\n    setupTypeTable([\n        \"DelayerINT\",\n"
                       "        \"Probe\",\n    ])\n    out = create(1, \"out\")\n";
    for (int i = 0; i < n; ++i) {
        const std::string d = "d" + std::to_string(i);
        text += "    " + d + " = create(0, \"" + d + "\")\n    " + d + ".timeout = 0.25\n    " + d +
                ".connect(output, out, i)\n";
    }
    text += "    return\n";
    registerDelayTypes();
    CapturedLog log;
    BlocksEngine e;
    ASSERT_TRUE(loadFixtureText(e, text));
    EXPECT_EQ(e.objectCount(), GLEngine::MaxObjects);
    const int withTimer = GLEngine::MaxObjects - 1 - n;
    auto* first = static_cast<DelayerINT*>(e.findObject("d0"));
    auto* lastServed = static_cast<DelayerINT*>(e.findObject(("d" + std::to_string(withTimer - 1)).c_str()));
    auto* refused = static_cast<DelayerINT*>(e.findObject(("d" + std::to_string(withTimer)).c_str()));
    auto* last = static_cast<DelayerINT*>(e.findObject(("d" + std::to_string(n - 1)).c_str()));
    ASSERT_TRUE(first && lastServed && refused && last);
    EXPECT_NE(first->timer, nullptr);
    EXPECT_NE(lastServed->timer, nullptr);
    EXPECT_EQ(refused->timer, nullptr);
    EXPECT_EQ(last->timer, nullptr);
    EXPECT_NE(log.lines.find("delayer d" + std::to_string(n - 1) + " refused: no timer"), std::string::npos);
    // Every timer made is a registered object.
    EXPECT_EQ(first->timer->objectIndex, e.findObject("d0._Timer")->objectIndex);
    callInt(e, "d0", "input", 5);
    callInt(e, ("d" + std::to_string(n - 1)).c_str(), "input", 6);
    delayFrames(e, 4, 0.125f);
    EXPECT_EQ(delayTrace(), "3 out 5\n");
}
