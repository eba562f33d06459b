// GLController: a table's view of the current player's input for one logic
// frame (the snapshot the controller logic objects read), the nudge flick
// detector, and the owner of the table's rumble with one timer per motor.
#pragma once
#include "logic/table/table_parts.h"
#include "table/input/initials_input.h"
#include "table/input/operator_menu_input.h"

#include <string>

class Timer;
class DataBufferStream;

struct GLControllerFlick {
    float lastX = 0, lastY = 0;
    float flickX = 0, flickY = 0;
    float magSq = 0, prevMagSq = 0;
    bool active = false;
    bool justFlicked = false;
    float peakMagSq = 0;
    float lastActiveTime = 0;
    Qd::s32 direction = 0;
};

class GLController : public GLTableController, public OperatorMenuInput, public DmInputSource {
public:
    explicit GLController(GLTable& owner) : owner(owner) {}
    ~GLController() override;

    // Makes the two motor timers, then resets.
    void start() override;
    void reset() override;
    // The per-frame step; true in the frame a nudge flick is detected.
    bool update() override;
    void stopRumble() override;
    void sendRumble() override;
    void armNudgeRumbleTimer(float seconds) override;
    void armCollisionRumbleTimer(float atTime) override;
    OperatorMenuKeys menuKeys() override;
    // ---- DmInputSource: the keys the operator menu reads (the flipper and
    // launch keys count as the pad's left, right and enter bits), the
    // record's left stick and the window's key table.
    Qd::u32 pressedBits() override;
    float stickX() override;
    bool keyPressed(Qd::s32 virtualKey) override;

    // A pulse on one motor: strength 0..1, a duration of 0 starts no timer.
    void setMotorSpeed(float duration, float strength);
    void setRightMotorSpeed(float duration, float strength);

    // The controller's snapshot record (what the table's logic state does
    // not hold: the held flags, the flick detector, the motors and the
    // snapshot block). The reader refuses a damaged record with the reason
    // and then leaves the controller as it was.
    void writeState(DataBufferStream& stream) const;
    bool readState(DataBufferStream& stream, std::string& error);

    GLTable& owner;
    GLControllerFlick flick;
    bool leftHeld = false, rightHeld = false, launch = false;
    bool prevLeftHeld = false, prevRightHeld = false, prevLaunch = false;
    Timer* vibrationTimers[2] = {nullptr, nullptr};
    // The snapshot block.
    bool snapLaunch = false;
    bool snapLaunchJustPressed = false;
    bool snapLaunchDigital = false;
    bool snapLaunchAnalog = false;
    bool snapTilted = false;
    bool snapViewPressed = false;
    float snapLeftValue = 0, snapRightValue = 0, snapLaunchValue = 0;

private:
    void clearSnapshot();
};
