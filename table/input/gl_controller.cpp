/*
 * Copies the shared input record into held flags and a snapshot once per frame, derives a flick
 * from how the nudge input rises and then stalls, and drives two rumble motors that timer alarms
 * switch off. start() has to run before a pulse can end by itself, because it creates the timers;
 * without them the arming calls do nothing. update() handles expired alarms first, then the
 * buttons, the flick and the snapshot. writeState() and readState() carry this state through a
 * fixed-size record and must change together.
 */
#include "table/input/gl_controller.h"

#include "logic/blocks/timer.h"
#include "logic/core/data_buffer.h"
#include "logic/table/gl_table.h"
#include "table/input/input_state.h"

#include <cmath>
#include <cstring>

namespace {

// Used both to create the timers and to look them up again in the destructor, so the two uses must
// share these strings.
const char* const TimerNames[2] = {"Controller.vibration_timer[0]", "Controller.vibration_timer[1]"};

constexpr char RecordTag[4] = {'G', 'L', 'C', 'S'};
constexpr Qd::u8 RecordVersion = 1;
// Adds up to 73 bytes, the terms following the order in writeState(); a field added there must be
// added here too, or the length check in readState() lets short records through.
constexpr Qd::u32 RecordBytes = 4 + 1 + 6 + 2 + 4 + 6 * 4 + 2 + 2 * 4 + 4 + 6 + 3 * 4;

// Rounds to the nearest step and clamps: 0.5 gives 32768 and 1.0 gives 65535. The negated test
// also sends NaN to 0, which a plain "level <= 0" would let through to the cast.
Qd::u16 motorLevel(float strength) {
    float level = strength * 65535.0f + 0.5f;
    if (!(level > 0.0f))
        return 0;
    return level >= 65535.0f ? Qd::u16(65535) : static_cast<Qd::u16>(level);
}

} // namespace

// Each pointer is only compared with what the engine now holds under that name, not dereferenced;
// a mismatch is nulled so that stopRumble() does not call cancel() on a destroyed timer.
GLController::~GLController() {
    // The timers belong to the table's engine; they may be gone already.
    for (int i = 0; i < 2; ++i)
        if (vibrationTimers[i] && owner.findObject(TimerNames[i]) != vibrationTimers[i])
            vibrationTimers[i] = nullptr;
    stopRumble();
}

void GLController::start() {
    for (int i = 0; i < 2; ++i)
        if (!vibrationTimers[i]) {
            const GLStr name = GLStr::fromText(TimerNames[i]);
            // The cast yields null if the created object is not a Timer, which is why the timer
            // uses elsewhere test the pointer. A second start() keeps timers that exist.
            vibrationTimers[i] = dynamic_cast<Timer*>(owner.createObject(GLStr::fromText("Timer"), name, name, true));
        }
    reset();
}

void GLController::clearSnapshot() {
    snapLaunch = snapLaunchJustPressed = snapLaunchDigital = snapLaunchAnalog = false;
    snapTilted = snapViewPressed = false;
    snapLeftValue = snapRightValue = snapLaunchValue = 0.0f;
}

// The held flags, their previous values and the flick detector are not touched. The motor levels
// are zeroed in memory only; stopRumble() is the call that also reaches the device.
void GLController::reset() {
    clearSnapshot();
    rumbleEnabled = 1;
    for (Timer* t : vibrationTimers)
        if (t)
            t->reset();
    tilted = 0;
    leftMotor = rightMotor = 0;
}

bool GLController::update() {
    const InputState& r = *inputCurrentRecord;
    // Ends the left pulse alone: the right level is sent again unchanged because the device call
    // sets both motors at once.
    if (vibrationTimers[0] && vibrationTimers[0]->Alarmed && rumbleEnabled) {
        leftMotor = 0;
        inputSetRumble(0, rightMotor);
    }
    if (vibrationTimers[1] && vibrationTimers[1]->Alarmed && rumbleEnabled) {
        rightMotor = 0;
        inputSetRumble(leftMotor, 0);
    }
    // Must come before the new values are read, since the launch edge further down compares the
    // two.
    prevLeftHeld = leftHeld;
    prevRightHeld = rightHeld;
    prevLaunch = launch;
    leftHeld = r.leftFlipper;
    rightHeld = r.rightFlipper;
    launch = r.launchTrigger;

    // The flick: the nudge input stopped growing after a real push.
    const float t = owner.time;
    const float x = r.nudgeX, y = r.nudgeY;
    GLControllerFlick& f = flick;
    f.justFlicked = false;
    const float m = x * x + y * y;
    f.magSq = m;
    // Magnitudes are squared, so 0.01 means a deflection of 0.1.
    if (m > 0.01f)
        f.lastActiveTime = t;
    // Latches the side of the first non-zero x and holds it until the flick ends, so a rebound
    // across the centre does not turn the flick around.
    if (f.direction == 0 && x != 0.0f)
        f.direction = x > 0.0f ? 1 : -1;
    // Fires on the first frame without growth. With y at 0 and x going 0.2, 0.5, 0.5 the squares
    // are 0.04, 0.25, 0.25, so the third frame reports flickX 0.5 and peak 0.25. The active test
    // prevents a second report while the input is still held.
    if (m <= f.prevMagSq && f.prevMagSq > 0.001f && !f.active) {
        f.flickX = std::fabs(f.lastX) * static_cast<float>(f.direction);
        f.flickY = f.lastY;
        f.active = f.justFlicked = true;
        f.peakMagSq = f.prevMagSq;
    }
    f.prevMagSq = m;
    f.lastX = x;
    f.lastY = y;
    // Input above the 0.1 deflection keeps renewing lastActiveTime, so a flick ends only after
    // more than 0.04 s below it; only then can a new one start.
    if (f.active && t - f.lastActiveTime > 0.04f) {
        f.active = false;
        f.flickX = f.flickY = f.peakMagSq = 0.0f;
        f.direction = 0;
    }
    // What the nudge manager reads of the gesture.
    nudgeX = f.flickX;
    nudgeY = f.flickY;
    nudgeStrength = f.peakMagSq;

    snapLaunch = launch;
    snapLaunchJustPressed = launch && !prevLaunch;
    snapTilted = tilted != 0;
    snapViewPressed = r.viewPressed;
    snapLeftValue = r.leftFlipperValue;
    snapRightValue = r.rightFlipperValue;
    snapLaunchValue = r.launchValue;
    // Any source other than 1 or 2 leaves both the digital and the analog flag false.
    snapLaunchDigital = r.launchSource == 1;
    snapLaunchAnalog = r.launchSource == 2;
    input_.slowMotion = r.slowMotion;
    return f.justFlicked;
}

// Ignores rumbleEnabled, so running motors can be stopped even when rumble is off; cancelling the
// timers drops alarms meant for the old pulses.
void GLController::stopRumble() {
    inputStopAllRumble();
    leftMotor = rightMotor = 0;
    for (Timer* t : vibrationTimers)
        if (t)
            t->cancel();
}

void GLController::sendRumble() { inputSetRumble(leftMotor, rightMotor); }

void GLController::armNudgeRumbleTimer(float seconds) {
    if (vibrationTimers[0])
        vibrationTimers[0]->setAlarmDelta(seconds);
}

void GLController::armCollisionRumbleTimer(float atTime) {
    if (vibrationTimers[1])
        vibrationTimers[1]->setAlarmDelta(atTime - owner.time);
}

// With a duration of 0 the timer is left as it is, so an alarm armed earlier still ends the new
// level.
void GLController::setMotorSpeed(float duration, float strength) {
    if (!rumbleEnabled)
        return;
    leftMotor = motorLevel(strength);
    if (duration != 0.0f && vibrationTimers[0])
        vibrationTimers[0]->setAlarmDelta(duration);
    inputSetRumble(leftMotor, rightMotor);
}

void GLController::setRightMotorSpeed(float duration, float strength) {
    if (!rumbleEnabled)
        return;
    rightMotor = motorLevel(strength);
    if (duration != 0.0f && vibrationTimers[1])
        vibrationTimers[1]->setAlarmDelta(duration);
    inputSetRumble(leftMotor, rightMotor);
}

// ---- The snapshot record: "GLCS", version 1, then the fields below.

void GLController::writeState(DataBufferStream& s) const {
    glBufferWriteBytes(s, RecordTag, 4);
    glBufferWriteU8(s, RecordVersion);
    for (bool b : {leftHeld, rightHeld, launch, prevLeftHeld, prevRightHeld, prevLaunch})
        glBufferWriteU8(s, b ? 1 : 0);
    // This byte and the tilt byte are written raw, but the reader accepts only 0 or 1, so both
    // fields must hold nothing else.
    glBufferWriteU8(s, rumbleEnabled);
    glBufferWriteU8(s, tilted);
    glBufferWriteU16(s, leftMotor);
    glBufferWriteU16(s, rightMotor);
    for (float v : {flick.lastX, flick.lastY, flick.flickX, flick.flickY, flick.magSq, flick.prevMagSq})
        glBufferWriteFloat(s, v);
    glBufferWriteU8(s, flick.active ? 1 : 0);
    glBufferWriteU8(s, flick.justFlicked ? 1 : 0);
    glBufferWriteFloat(s, flick.peakMagSq);
    glBufferWriteFloat(s, flick.lastActiveTime);
    glBufferWriteS32(s, flick.direction);
    for (bool b : {snapLaunch, snapLaunchJustPressed, snapLaunchDigital, snapLaunchAnalog, snapTilted, snapViewPressed})
        glBufferWriteU8(s, b ? 1 : 0);
    for (float v : {snapLeftValue, snapRightValue, snapLaunchValue})
        glBufferWriteFloat(s, v);
}

bool GLController::readState(DataBufferStream& s, std::string& error) {
    // One check up front covers all the reads below; bytes after the record are allowed and stay
    // in the stream.
    if (s.remaining() < RecordBytes) {
        error = "controller record: truncated";
        return false;
    }
    char tag[4];
    glBufferReadBytes(s, tag, 4);
    if (std::memcmp(tag, RecordTag, 4) != 0 || glBufferReadU8(s) != RecordVersion) {
        error = "controller record: not a controller record of this version";
        return false;
    }
    bool ok = true;
    // Failures only clear ok, and reading goes on into locals. The members are assigned after the
    // final check, so a refused record changes nothing here, though the stream has moved on.
    auto flag = [&](bool& out) {
        Qd::u8 v = glBufferReadU8(s);
        ok = ok && v <= 1;
        out = v == 1;
    };
    auto number = [&](float& out) {
        out = glBufferReadFloat(s);
        ok = ok && std::isfinite(out);
    };
    bool held[6], snap[6];
    for (bool& b : held)
        flag(b);
    bool rumble = false, tilt = false;
    flag(rumble);
    flag(tilt);
    const Qd::u16 left = glBufferReadU16(s);
    const Qd::u16 right = glBufferReadU16(s);
    GLControllerFlick f;
    for (float* v : {&f.lastX, &f.lastY, &f.flickX, &f.flickY, &f.magSq, &f.prevMagSq})
        number(*v);
    flag(f.active);
    flag(f.justFlicked);
    number(f.peakMagSq);
    number(f.lastActiveTime);
    f.direction = glBufferReadS32(s);
    // The direction multiplies flickX in update(), so a larger value would scale the nudge instead
    // of just giving its sign.
    ok = ok && f.direction >= -1 && f.direction <= 1;
    for (bool& b : snap)
        flag(b);
    float values[3];
    for (float& v : values)
        number(v);
    if (!ok) {
        error = "controller record: a flag, a number or the flick direction is out of range";
        return false;
    }
    leftHeld = held[0];
    rightHeld = held[1];
    launch = held[2];
    prevLeftHeld = held[3];
    prevRightHeld = held[4];
    prevLaunch = held[5];
    rumbleEnabled = rumble ? 1 : 0;
    tilted = tilt ? 1 : 0;
    leftMotor = left;
    rightMotor = right;
    flick = f;
    // The nudge values are not in the record; they are rebuilt from the flick just as update()
    // does.
    nudgeX = f.flickX;
    nudgeY = f.flickY;
    nudgeStrength = f.peakMagSq;
    snapLaunch = snap[0];
    snapLaunchJustPressed = snap[1];
    snapLaunchDigital = snap[2];
    snapLaunchAnalog = snap[3];
    snapTilted = snap[4];
    snapViewPressed = snap[5];
    snapLeftValue = values[0];
    snapRightValue = values[1];
    snapLaunchValue = values[2];
    return true;
}
