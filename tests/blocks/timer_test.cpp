#include "tests/blocks/blocks_test_support.h"

#include "logic/blocks/alarmable.h"
#include "logic/blocks/timer.h"

#include <limits>

#include <gtest/gtest.h>

namespace {
std::string& trace() { return BlockTrace::instance().text; }
constexpr float Dt = 0.125f; // exact in binary: alarm times compare exactly
} // namespace

TEST(TimerScenario, AlarmPauseContinueCancel) {
    BlocksEngine e;
    ASSERT_TRUE(loadFixture(e, "timer.py"));
    auto* t = static_cast<Timer*>(e.findObject("t"));
    EXPECT_FALSE(t->active); // described timers start stopped
    callFloat(e, "t", "setAlarmDelta", 0.25f);
    runFrames(e, 3, Dt); // frame 2 reaches the alarm time exactly: no alarm yet
    call(e, "t", "alarmStatus");
    runFrames(e, 1, Dt); // the frame after the alarm stops the timer
    EXPECT_FALSE(t->active);
    EXPECT_FALSE(t->Alarmed);

    callFloat(e, "t", "setAlarmDelta", 0.5f); // at 0.5, due at 1.0
    runFrames(e, 2, Dt);
    call(e, "t", "pause");
    EXPECT_EQ(t->PauseSave, 0.25f);
    call(e, "t", "pause"); // the first pause stays
    call(e, "t", "alarmStatus");
    runFrames(e, 4, Dt);
    call(e, "t", "cont"); // at 1.25, due at 1.5
    call(e, "t", "alarmStatus");
    runFrames(e, 3, Dt);

    // Pause in the frame of the alarm: 0 left, Alarmed kept; cont fires again.
    call(e, "t", "pause");
    EXPECT_EQ(t->PauseSave, 0.0f);
    EXPECT_TRUE(t->Alarmed);
    call(e, "t", "cont");
    runFrames(e, 1, Dt);

    call(e, "t", "cancel");
    call(e, "t", "pause"); // stopped: not paused afterwards
    EXPECT_EQ(t->PauseSave, -1.0f);
    call(e, "t", "cont");
    call(e, "t", "alarmStatus");
    runFrames(e, 3, Dt);
    EXPECT_EQ(trace(), "3 alarm void\n"
                       "3 after void\n"
                       "6 paused void\n"
                       "10 before void\n"
                       "13 alarm void\n"
                       "14 alarm void\n"
                       "14 after void\n");
}

TEST(TimerScenario, ZeroDeltaFiresNextFrameAndNegativeDeltaAtOnce) {
    BlocksEngine e;
    ASSERT_TRUE(loadFixture(e, "timer.py"));
    callFloat(e, "t", "setAlarmDelta", 0.0f);
    runFrames(e, 1, Dt);
    callFloat(e, "t", "setAlarmDelta", -5.0f);
    runFrames(e, 1, Dt);
    callFloat(e, "t", "setAlarmDelta", std::numeric_limits<float>::quiet_NaN());
    runFrames(e, 3, Dt);
    EXPECT_EQ(trace(), "1 alarm void\n2 alarm void\n");
}

TEST(TimerScenario, RepeatsFromItsOwnAlarmAfterTheResetPass) {
    BlocksEngine e;
    ASSERT_TRUE(loadFixture(e, "repeat.py"));
    // Enabled in the description: the reset pass arms it at time 0.
    runFrames(e, 11, Dt);
    // Three repeats pass the counter; the fourth goes to "false" and stops.
    EXPECT_EQ(trace(), "1 rep 1\n4 rep 2\n7 rep 3\n10 rep 4\n");
    EXPECT_FALSE(static_cast<Timer*>(e.findObject("r"))->active);
}

namespace {
// A listener offering the alarm interface; it takes itself out of the list
// while being notified, which must not change the notification under way.
struct Listener : Probe, GLAlarmable {
    Timer* from = nullptr;
    void onAlarm(GLTarget* timer) override {
        BlockTrace::instance().add(this, "onAlarm");
        auto& list = static_cast<Timer*>(timer)->Callbacks;
        for (Qd::s32 i = 0; i < list.count(); ++i)
            if (list[i] == this) {
                list.removeAt(i);
                break;
            }
    }
};
GLTarget* makeListener(GLEngine& e, const char* name) {
    GLTarget* o = GLTarget::initObject(&e, e.create<Listener>(), Probe::getType(), 0, GLStr::fromText(name), false);
    e.registerObject(o, GLStr::fromText(name));
    return o;
}
} // namespace

TEST(TimerScenario, CallbacksAreNotifiedAfterTheSignalInArrayOrder) {
    BlocksEngine e;
    ASSERT_TRUE(loadFixture(e, "timer.py"));
    auto* t = static_cast<Timer*>(e.findObject("t"));
    GLTarget* first = makeListener(e, "first");
    GLTarget* second = makeListener(e, "second");
    // Empty entries and objects without the interface are passed over.
    t->Callbacks.append(second);
    t->Callbacks.append(nullptr);
    t->Callbacks.append(e.findObject("before"));
    t->Callbacks.append(first);
    t->setAlarmDelta(0.1f);
    runFrames(e, 1, Dt);
    EXPECT_EQ(trace(), "1 alarm void\n1 second onAlarm\n1 first onAlarm\n");
    EXPECT_EQ(t->Callbacks.count(), 2);
}

TEST(TimerScenario, SnapshotKeepsTimeLeftNotTheAlarmTime) {
    BlocksEngine e;
    ASSERT_TRUE(loadFixture(e, "timer.py"));
    auto* t = static_cast<Timer*>(e.findObject("t"));
    t->setAlarmDelta(1.0f);
    runFrames(e, 2, Dt); // 0.75 left
    DataBufferStream out(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out));
    t->cancel();
    e.time = 10.0f;
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    EXPECT_TRUE(t->active);
    EXPECT_EQ(t->getTimeLeft(), 0.75f);
    runFrames(e, 7, Dt); // due at exactly 10.75: fires in the frame after
    EXPECT_EQ(trace(), "9 alarm void\n");

    // A paused timer comes back paused with its time left.
    t->setAlarmDelta(2.0f);
    t->pause();
    DataBufferStream out2(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out2));
    t->cancel();
    DataBufferStream in2(out2.buffer);
    ASSERT_TRUE(e.restoreLogicState(in2));
    EXPECT_FALSE(t->active);
    EXPECT_EQ(t->PauseSave, 2.0f);
}

TEST(TimerScenario, HotseatSkipKeepsTheSharedState) {
    BlocksEngine e;
    ASSERT_TRUE(loadFixture(e, "timer.py"));
    auto* t = static_cast<Timer*>(e.findObject("t"));
    t->skipHotseat = true;
    e.hotseat = true;
    EXPECT_EQ(t->countSavedProperties(12), 0);
    t->setAlarmDelta(1.0f);
    DataBufferStream out(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out));
    t->setAlarmDelta(3.0f);
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    EXPECT_EQ(t->getTimeLeft(), 3.0f); // the player's record did not touch it
    e.hotseat = false;
    EXPECT_EQ(t->countSavedProperties(12), 7);
}
