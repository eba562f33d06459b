// The four pad records: each frame a record turns its pad's state and the
// keyboard and mouse of its attached displays into a button mask, analog
// values and touch points through its binding tables, and sends rumble when
// the requested motor speeds change. Main thread only.
#pragma once
#include "engine/core/types.h"
#include "os/pad/pad.h"
#include "os/window/key_codes.h"

namespace Qd {

class Display;

constexpr s32 kPadCount = 4;
constexpr s32 kPadAnalogCount = 32;
constexpr s32 kPadMaxBindings = 32;
constexpr s32 kPadMaxDisplays = 8;
constexpr s32 kPadMaxTouches = 8;

struct PadThresholdBinding {
    u8 rawIndex;
    u8 outputBit;
    float threshold;
};

struct PadCopyBinding {
    u8 source;
    u8 slot;
};

struct PadTouchPoint {
    float v[5];
};

struct PadTouchList {
    PadTouchPoint points[kPadMaxTouches];
    s32 count = 0;
};

struct PadRecord {
    u8 flags[7] = {1, 0, 0, 0, 0, 0, 0};
    u32 buttonMasks[16] = {};
    PadThresholdBinding thresholds[kPadMaxBindings] = {};
    s32 thresholdCount = 0;
    PadCopyBinding copies[kPadMaxBindings] = {};
    s32 copyCount = 0;
    s32 triggerDeadZone = 5;
    s32 leftStickDeadZone = 7849;
    s32 rightStickDeadZone = 8689;
    s32 sentLeft = 0;
    s32 sentRight = 0;
    s32 requestedLeft = 0;
    s32 requestedRight = 0;
    u8 connected = 0;
    Display* displays[kPadMaxDisplays] = {};
    s32 displayCount = 0;
    u32 keyMasks[kKeyCodeCount] = {};
    u32 mouseMasks[5] = {};
    float accelerometerDefault[3] = {0.0f, -1.0f, 0.0f};
    float gyroscopeDefault[3] = {0.0f, 0.0f, 0.0f};
    PadTouchList touches[2];
    PadTouchList previousTouches[2];
    u8 enabled = 0;
    u8 vibrationEnabled = 1;
    u32 mask = 0;
    u32 previousMask = 0;
    float analog[kPadAnalogCount] = {};
    float previousAnalog[kPadAnalogCount] = {};
    float holdTime = 0.0f;
    float candidateTimer = 0.0f;
    s32 orientation = 0;
    s32 candidate = 0;
    float accelerometer[3] = {};
    float gyroscope[3] = {};

    bool addThreshold(u8 rawIndex, u8 outputBit, float threshold);
    bool addCopy(u8 source, u8 slot);
    bool attachDisplay(Display* d);
};

// The pad backend every record reads and sends through (not owned).
void qdPadsSetBackend(OsPads* pads);
OsPads* qdPadsBackend();

PadRecord& qdPad(s32 index);
// Back to the constructed state (all four records and the polling rotation).
void qdPadsReset();

void qdPadsInit(const u8 flags[7]);
void qdPadsSetDefaultBindings();
void qdPadClearBindings(PadRecord& pad);
void qdPadSetDefaultBindings(PadRecord& pad);
void qdPadsResetBindings();
bool qdPadIsOutputBound(const PadRecord& pad, s32 outputBit);
void qdPadsUpdate(float dt);
void qdPadUpdate(PadRecord& pad, s32 index, float dt, bool poll);
void qdPadUpdateVibration(PadRecord& pad, s32 index);
void qdPadSavePrevious(PadRecord& pad);

} // namespace Qd
