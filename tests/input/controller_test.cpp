// The table controller's frame step (flick detector, snapshot, rumble
// timers) and the controller logic types' signals on a small table.
#include "tests/input/input_support.h"

#include "logic/blocks/timer.h"
#include "logic/core/gl_interface.h"
#include "table/input/controller_interfaces.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr float Dt = 1.0f / 60.0f;

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        t = std::make_unique<ControllerTable>(std::vector<std::string>{}, "");
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        c = &t->controller();
    }
    // One controller step with this nudge input, table time advancing.
    bool nudge(float x, float y = 0.0f) {
        // Writes the record directly, past the merge, so the detector sees exactly these values.
        // The table is not ticked either, so its time is moved by hand, because the flick's hold
        // is measured in table time.
        inputRecords[0].nudgeX = x;
        inputRecords[0].nudgeY = y;
        t->table().time += Dt;
        return c->update();
    }
    // Declared before the table, so the input layer is set up first and is torn down only after
    // the table is gone.
    InputRig rig;
    std::unique_ptr<ControllerTable> t;
    GLController* c = nullptr;
};

TEST_F(Controller, HeldNudgeKeyFlicksInItsSecondFrame) {
    // The first frame grows from 0 to 1, so the peak is not yet known. The second frame repeats 1,
    // growth has ended and the flick fires.
    EXPECT_FALSE(nudge(-1.0f));
    EXPECT_TRUE(nudge(-1.0f));
    EXPECT_FLOAT_EQ(c->nudgeX, -1.0f);
    EXPECT_FLOAT_EQ(c->nudgeY, 0.0f);
    EXPECT_FLOAT_EQ(c->nudgeStrength, 1.0f);
    EXPECT_FALSE(nudge(-1.0f)); // reported once
    // Released: the flick stays for just over 0.04 s of table time.
    EXPECT_FALSE(nudge(0.0f));
    EXPECT_TRUE(c->flick.active);
    // The released frames come 1/60, 2/60 and 3/60 s after the last held one, about 0.017, 0.033
    // and 0.05 s, so the third is the first beyond 0.04 s.
    nudge(0.0f);
    EXPECT_TRUE(c->flick.active);
    nudge(0.0f);
    EXPECT_FALSE(c->flick.active);
    EXPECT_FLOAT_EQ(c->nudgeX, 0.0f);
    EXPECT_EQ(c->flick.direction, 0);
}

TEST_F(Controller, FlickFiresWhenTheInputStopsGrowing) {
    const float xs[] = {0.2f, 0.5f, 0.9f, 0.6f};
    std::string trace;
    // With y at -0.1 the squared magnitudes are 0.05, 0.26, 0.82 and 0.37. The first three grow,
    // and the fall in the fourth fires the flick.
    for (float x : xs)
        trace += nudge(x, -0.1f) ? "F" : ".";
    EXPECT_EQ(trace, "...F");
    // The flick carries the peak of the third frame, not the 0.6 that fired it, and its strength
    // is the squared length, 0.81 + 0.01 = 0.82.
    EXPECT_FLOAT_EQ(c->nudgeX, 0.9f);
    EXPECT_FLOAT_EQ(c->nudgeY, -0.1f);
    EXPECT_FLOAT_EQ(c->nudgeStrength, 0.9f * 0.9f + 0.1f * 0.1f);
}

TEST_F(Controller, FlickDirectionIsLatched) {
    nudge(-0.3f);
    // The side comes from the first frame, which was negative. The squared magnitude grows from
    // 0.09 to 0.64 and then stands still, so the peak 0.8 is reported with the latched sign, as
    // -0.8.
    nudge(0.8f);
    EXPECT_TRUE(nudge(0.8f));
    EXPECT_FLOAT_EQ(c->nudgeX, -0.8f);
}

TEST_F(Controller, SnapshotFollowsTheRecord) {
    InputState& r = inputRecords[0];
    r.launchTrigger = true;
    // Source 1 marks a digital launch, so the snapshot sets its digital flag and leaves the analog
    // one clear.
    r.launchSource = 1;
    r.launchValue = 1.0f;
    r.leftFlipperValue = 0.25f;
    r.viewPressed = true;
    c->update();
    EXPECT_TRUE(c->snapLaunch && c->snapLaunchJustPressed && c->snapLaunchDigital && c->snapViewPressed);
    EXPECT_FALSE(c->snapLaunchAnalog);
    EXPECT_FLOAT_EQ(c->snapLeftValue, 0.25f);
    c->update();
    EXPECT_FALSE(c->snapLaunchJustPressed); // held, no new press
    // A reset clears the snapshot, but a trigger held across it must not count as a new press, or
    // a launch button still down would launch again.
    c->reset();
    EXPECT_FALSE(c->snapLaunch);
    c->update();
    EXPECT_FALSE(c->snapLaunchJustPressed); // the trigger was already there
    // An update has to see the trigger released before the next one can count as a press.
    r.launchTrigger = false;
    c->update();
    r.launchTrigger = true;
    c->update();
    EXPECT_TRUE(c->snapLaunchJustPressed);
}

TEST_F(Controller, MotorPulsesEndWithTheirTimers) {
    rig.pad(0, Qd::OsPadState{});
    // A duration of 0 starts the motor without a timer, so no alarm will end it. The speed is
    // scaled by 65535 and rounded: 0.5 gives 32767.5, hence 32768, and 0.05 further down gives
    // 3277.
    c->setMotorSpeed(0.0f, 0.5f);
    EXPECT_EQ(c->leftMotor, 32768);
    EXPECT_FALSE(c->vibrationTimers[0]->active);
    c->setMotorSpeed(0.05f, 1.0f);
    c->setRightMotorSpeed(0.1f, 0.05f);
    // Each of the three calls sends once, and a send carries both motors. The third therefore
    // repeats the left speed set by the second call.
    ASSERT_EQ(rig.pads.sends().size(), 3u);
    EXPECT_EQ(rig.pads.sends()[2].left, 65535);
    EXPECT_EQ(rig.pads.sends()[2].right, 3277);
    // Table frames: each motor stops in the frame after its alarm.
    std::string motors;
    // Both timers run side by side: the left motor reads on for three frames and the right one for
    // seven, each ending without touching the other.
    for (int i = 0; i < 9; ++i) {
        t->tick(Dt);
        motors += std::to_string(c->leftMotor) + "," + std::to_string(c->rightMotor) + " ";
    }
    EXPECT_EQ(motors, "65535,3277 65535,3277 65535,3277 0,3277 0,3277 0,3277 0,3277 0,0 0,0 ")
        << "alarms at 0.05 s and 0.1 s, the motors stop in the frame after";
    for (int i = 0; i < 3; ++i)
        t->tick(Dt);
    EXPECT_EQ(c->rightMotor, 0);
    const auto& s = rig.pads.sends();
    EXPECT_EQ(s.back().left, 0);
    EXPECT_EQ(s.back().right, 0);
    // Without rumble nothing starts.
    c->rumbleEnabled = 0;
    c->setMotorSpeed(1.0f, 1.0f);
    EXPECT_EQ(c->leftMotor, 0);
    EXPECT_FALSE(c->vibrationTimers[0]->active);
}

TEST_F(Controller, StopRumbleCancelsTheTimers) {
    rig.pad(0, Qd::OsPadState{});
    // Five seconds keep the timer running until the stop, which has to cancel it as well as send
    // zero speeds.
    c->setMotorSpeed(5.0f, 1.0f);
    c->stopRumble();
    EXPECT_EQ(c->leftMotor, 0);
    EXPECT_FALSE(c->vibrationTimers[0]->active);
    EXPECT_EQ(rig.pads.sends().back().left, 0);
    // The timers are table objects too and can be found by an indexed name under the controller.
    EXPECT_EQ(t->table().findObject("Controller.vibration_timer[1]"), c->vibrationTimers[1]);
}

TEST_F(Controller, RecordRoundTripAndRefusals) {
    nudge(0.4f);
    // The repeated value fires the flick, so the record is written while a flick is active.
    nudge(0.4f);
    c->leftMotor = 1234;
    DataBufferRef b(new DataBuffer(256));
    DataBufferStream out(b.get());
    c->writeState(out);
    const Qd::u32 n = out.position;
    // The size is pinned because the damaged cases below address bytes by their offset. A change
    // of layout means updating this number and those offsets together.
    ASSERT_EQ(n, 73u);
    std::vector<Qd::u8> bytes(b->data, b->data + n);
    ControllerTable other({}, "");
    ASSERT_TRUE(other.loaded());
    other.start();
    GLController& d = other.controller();
    std::string why;
    {
        DataBufferStream in;
        in.openRaw(bytes.data(), n);
        ASSERT_TRUE(d.readState(in, why)) << why;
    }
    EXPECT_EQ(d.leftMotor, 1234);
    EXPECT_TRUE(d.flick.active);
    EXPECT_FLOAT_EQ(d.nudgeX, 0.4f);
    // The continued runs agree.
    inputRecords[0].nudgeX = 0.0f;
    // Both controllers read the same global record, so equal results here depend on the flick
    // state restored from the bytes.
    EXPECT_EQ(c->update(), d.update());
    EXPECT_EQ(c->flick.prevMagSq, d.flick.prevMagSq);
    // Offsets 0 and 4 belong to the part that identifies the record. The others hit a flag that is
    // neither 0 nor 1, a float and the direction.
    const struct {
        size_t at;
        Qd::u8 value;
        const char* reason;
    } damaged[] = {
        {0, 'X', "controller record: not a controller record of this version"},
        {4, 2, "controller record: not a controller record of this version"},
        {5, 2, "controller record: a flag, a number or the flick direction is out of range"},
        {20, 0xFF, "controller record: a flag, a number or the flick direction is out of range"}, // NaN float
        {51, 5, "controller record: a flag, a number or the flick direction is out of range"},   // direction
    };
    for (const auto& x : damaged) {
        std::vector<Qd::u8> bad = bytes;
        bad[x.at] = x.value;
        // In a little-endian float the last byte holds only seven of the eight exponent bits.
        // Filling the three bytes before it as well makes a NaN whatever the record held there.
        if (x.at == 20)
            bad[19] = bad[18] = bad[17] = 0xFF;
        DataBufferStream in;
        in.openRaw(bad.data(), n);
        why.clear();
        // The mark differs from the recorded 1234, so a value copied before the checks had
        // finished would show.
        d.leftMotor = 7;
        EXPECT_FALSE(d.readState(in, why)) << x.at;
        EXPECT_EQ(why, x.reason) << x.at;
        EXPECT_EQ(d.leftMotor, 7) << "a refused record changes nothing";
    }
    DataBufferStream shortIn;
    // One byte less than was written is already refused, and the reason left by the last damaged
    // case is replaced.
    shortIn.openRaw(bytes.data(), n - 1);
    EXPECT_FALSE(d.readState(shortIn, why));
    EXPECT_EQ(why, "controller record: truncated");
}

// ---- The controller logic types

const char* const FlipperLogic = R"(    ci = create(0, "ci")
    lim = create(1, "lim")
    cnt = create(2, "cnt")
    val = create(1, "val")
    lim.Number = 0.5
    ci.pressureLimit = lim
    ci.processEnabled = TRUE
    ci.connect(leftPressed, cnt, inc1)
    ci.connect(leftJustPressed, cnt, inc1)
    ci.connect(leftJustReleased, cnt, inc1)
    ci.connect(leftPressureChanged, val, set)
    ci.connect(launchPressureChanged, val, set)
    ci.connect(launchDetected, cnt, inc1)
    ci.connect(viewButtonJustPressed, cnt, inc1)
    only = create(0, "only")
    only.pressureLimit = lim
    only.processEnabled = TRUE
    only.connect(leftPressed, cnt, inc1)
)";

class Interfaces : public ::testing::Test {
protected:
    void SetUp() override {
        // The script's create calls pick a type by its position in this list: 0 is the interface,
        // 1 the float and 2 the integer. Reordering the list would change what the script builds.
        t = std::make_unique<ControllerTable>(
            std::vector<std::string>{"GLControllerInterface", "FloatNumber", "IntNumber"}, FlipperLogic);
        ASSERT_TRUE(t->loaded()) << t->table().loadError();
        t->start();
        ci = t->as<GLControllerInterface>("ci");
        ASSERT_TRUE(ci);
        t->takeTrace();
    }
    std::string frame() {
        t->tick(Dt);
        return t->takeTrace();
    }
    InputRig rig;
    std::unique_ptr<ControllerTable> t;
    GLControllerInterface* ci = nullptr;
    InputState& r = inputRecords[0];
};

TEST_F(Interfaces, FlipperThresholdAndRelease) {
    r.leftFlipperValue = 0.5f; // at the limit: not pressed
    // The comparison is strict, so exactly 0.5 only reports its pressure. The launch position 0
    // appears because it is the first report; later frames leave it out while it stays unchanged.
    EXPECT_EQ(frame(), "ci leftPressureChanged 0.5\nci launchPressureChanged 0\n");
    r.leftFlipperValue = 0.51f;
    EXPECT_EQ(frame(), "ci leftPressed void\nci leftJustPressed void\nci leftPressureChanged 0.51\n");
    // While the flipper is held, only leftPressed repeats in each frame. The just-pressed and
    // pressure signals need a change.
    EXPECT_EQ(frame(), "ci leftPressed void\n");
    // Switched off while held: the release is reported once.
    t->table().findObject("ci");
    // The release is emitted inside this call, without a frame, and the pressure goes to 0 before
    // the release signal. A second call finds nothing held and stays silent.
    ci->fnDisableProcess();
    EXPECT_EQ(t->takeTrace(), "ci leftPressureChanged 0\nci leftJustReleased void\n");
    EXPECT_EQ(frame(), "");
    ci->fnDisableProcess();
    EXPECT_EQ(t->takeTrace(), "");
    EXPECT_TRUE(ci->isProcessing() == false);
}

TEST_F(Interfaces, TiltedTableIgnoresEverything) {
    t->controller().tilted = 1;
    r.leftFlipperValue = 1.0f;
    r.viewPressed = true;
    EXPECT_EQ(frame(), "");
    // The tilt now no longer applies to this interface. The flipper counts as just pressed because
    // the tilted frame had not taken note of it, and the view press is still set because no merge
    // rewrites the record.
    ci->tiltable = false;
    EXPECT_EQ(frame(), "ci viewButtonJustPressed void\nci leftPressed void\nci leftJustPressed void\n"
                       "ci leftPressureChanged 1\nci launchPressureChanged 0\n");
}

// A digital launch held for 0.3 s: rising positions, then nine frames
// after the last rise the position drops to 0 and the launch fires.
TEST_F(Interfaces, DigitalLaunchCurve) {
    frame();
    std::vector<std::string> lines;
    int lastRise = -1, detected = -1;
    float last = 0.0f;
    for (int i = 0; i < 40; ++i) {
        // Eighteen frames of 1/60 s make the 0.3 s, so frame 17 is the last one held.
        const bool held = i < 18;
        r.launchSource = held ? 1 : 0;
        r.launchValue = held ? 1.0f : 0.0f;
        std::istringstream trace(frame());
        std::string object, signal, value;
        // A trace line always has three words, with "void" for a missing value, so each round
        // reads exactly one emission.
        while (trace >> object >> signal >> value) {
            if (signal == "launchPressureChanged") {
                const float v = std::stof(value);
                // A reported position may only rise or drop straight to 0; any partial fall fails.
                if (v > last)
                    lastRise = i;
                else
                    EXPECT_EQ(v, 0.0f) << i;
                last = v;
            }
            if (signal == "launchDetected") {
                // The launch may fire only once, and by then the drop to 0 must already have been
                // reported.
                EXPECT_EQ(detected, -1);
                detected = i;
                EXPECT_EQ(last, 0.0f);
            }
        }
    }
    EXPECT_EQ(lastRise, 17);
    // That is frame 26, nine frames after frame 17.
    EXPECT_EQ(detected, lastRise + 9);
    EXPECT_FALSE(ci->digitalLatch);
}

// The digital curve alone: draw in 0.5 s, hold 0.5 s, tire to 0.3 over
// 2 s, then to 0.2 over the next 2 s.
TEST_F(Interfaces, DigitalCurvePhases) {
    GLControllerInterfaceBase& b = *ci;
    const float dt = 0.25f;
    std::string trace;
    char buf[32];
    // Steps of 0.25 s give two draw steps, two at full, eight falling by 0.7 / 8 = 0.0875 and
    // eight falling by 0.1 / 8 = 0.0125. The last two of the 22 calls show that 0.2 is the floor.
    for (int i = 0; i < 22; ++i) {
        std::snprintf(buf, sizeof buf, "%.3f ", static_cast<double>(b.digitalCurve(1.0f, dt)));
        trace += buf;
    }
    EXPECT_EQ(trace, "0.500 1.000 1.000 1.000 0.913 0.825 0.738 0.650 0.562 0.475 0.387 0.300 0.288 0.275 "
                     "0.263 0.250 0.238 0.225 0.213 0.200 0.200 0.200 ");
    // Letting go returns 0 and puts the phase back to the start, so the next draw begins afresh.
    EXPECT_FLOAT_EQ(b.digitalCurve(0.0f, dt), 0.0f);
    EXPECT_EQ(b.curvePhase, 0);
}

TEST(ControllerTypes, OnlyConnectedSignalsAreTracked) {
    InputRig rig;
    ControllerTable t({"GLControllerInterface", "FloatNumber", "IntNumber"}, FlipperLogic);
    ASSERT_TRUE(t.loaded());
    t.start();
    auto* only = t.as<GLControllerInterface>("only");
    auto* ci = t.as<GLControllerInterface>("ci");
    ASSERT_TRUE(only && ci);
    // This object connects leftPressed alone, which does not turn left tracking on. Even a fully
    // pressed flipper then makes it emit nothing.
    EXPECT_FALSE(only->leftTracked || only->launchTracked || only->viewTracked);
    EXPECT_TRUE(ci->leftTracked && ci->launchTracked && ci->viewTracked);
    EXPECT_FALSE(ci->rightTracked);
    inputRecords[0].leftFlipperValue = 1.0f;
    t.tick();
    EXPECT_EQ(t.takeTrace().find("only "), std::string::npos);
}

class GyroHost : public GLInterface {
public:
    int freeViewControlMethod() override { return answer; }
    int answer = 1;
};

TEST(ControllerTypes, ControlMethodAndDebugStick) {
    InputRig rig;
    ControllerTable t({"ControlMethod", "DEBUG_Stick_Interface", "FloatNumber"}, R"(    cm = create(0, "cm")
    st = create(1, "st")
    v = create(2, "v")
    st.processEnabled = TRUE
    cm.connect(Thumbstic_FreeViewControlMethod, v, inc1)
    cm.connect(Gyro_FreeViewControlMethod, v, inc1)
    cm.connect(Other_FreeViewControlMethod, v, inc1)
    st.connect(leftThumbStickX, v, set)
    st.connect(rightThumbStickY, v, set)
)");
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* cm = t.as<ControlMethod>("cm");
    ASSERT_TRUE(cm);
    // The host is global and the replacement lives on this stack frame, so the old one must be put
    // back before the test returns.
    GLInterface* before = glHost();
    GyroHost host;
    glSetHost(&host);
    // The answers 0, 1 and 2 select the thumbstick, gyro and other signal in that order.
    for (int answer : {0, 1, 2}) {
        host.answer = answer;
        cm->getFreeViewControlMethod();
    }
    glSetHost(before);
    EXPECT_EQ(t.takeTrace(), "cm Thumbstic_FreeViewControlMethod void\ncm Gyro_FreeViewControlMethod void\n"
                             "cm Other_FreeViewControlMethod void\n");
    inputRecords[0].leftStickX = 0.25f;
    inputRecords[0].rightStickY = -0.5f;
    t.tick();
    // The right stick is reported before the left, and the next frame is silent because neither
    // value changed.
    EXPECT_EQ(t.takeTrace(), "st rightThumbStickY -0.5\nst leftThumbStickX 0.25\n");
    t.tick();
    EXPECT_EQ(t.takeTrace(), "");
}

} // namespace

// The controller is the display's initials input: the menu keys (the
// flipper keys as the pad's left and right bits), the left stick and the
// window's keys by virtual-key code, each pressed in the step it went down
// (a tap inside one step included).
TEST(ControllerTypes, TheControllerIsTheInitialsEntrysInput) {
    InputRig rig;
    ControllerTable t({}, "");
    ASSERT_TRUE(t.loaded());
    t.start();
    auto* source = dynamic_cast<DmInputSource*>(t.table().controller);
    ASSERT_NE(source, nullptr);
    // Down and up both arrive before the step, so the press must be kept although the key is
    // already up when the step runs.
    rig.key(Qd::KeyRightShift, true);
    rig.key(Qd::KeyRightShift, false);
    rig.key(Qd::KeyEnter, true);
    rig.key(Qd::KeyEnter, false);
    rig.key(Qd::KeyHome, true);
    rig.step();
    // The mask keeps the left and right bits only; 0x20 is the right one.
    EXPECT_EQ(source->pressedBits() & 0x60u, 0x20u) << "right flipper key: next";
    EXPECT_TRUE(source->keyPressed(13));
    EXPECT_TRUE(source->keyPressed(36)) << "virtual key 36 is the engine's Home (35)";
    EXPECT_FALSE(source->keyPressed(8));
    // A code beyond the key range reads as not pressed.
    EXPECT_FALSE(source->keyPressed(500));
    rig.step();
    EXPECT_EQ(source->pressedBits() & 0x60u, 0u);
    EXPECT_FALSE(source->keyPressed(13));
    inputCurrentRecord->leftStickX = -0.95f;
    EXPECT_FLOAT_EQ(source->stickX(), -0.95f);
    // Letters, digits, Enter, F1 and the left Shift keep their number, while the cursor block and
    // the keypad move: 37 becomes 39 and 101 becomes 171. Codes without an engine key, such as
    // 200, give 0.
    struct Case {
        Qd::s32 vk, engine;
    } cases[] = {{'A', 'A'}, {'7', '7'}, {35, 36}, {37, 39}, {40, 42}, {45, 37}, {46, 38},
                 {101, 171}, {107, 178}, {160, 160}, {112, 112}, {13, 13}, {0, 0}, {200, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(inputEngineKeyOfVirtualKey(c.vk), c.engine) << c.vk;
}
