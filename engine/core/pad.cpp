/*
 * Turns controllers, keys, mouse and fingers into a button mask, analog slots, touch lists and an
 * orientation for each pad. Once per frame qdPadsUpdate refreshes the backend, decides which pads
 * to poll and runs qdPadUpdate on every one. That step saves the last frame, clears the current
 * values and refills them through the pad's binding tables. The pads, backend pointer and probe
 * counters are file-wide state used without locking. Without a backend the controllers read as
 * released, while displays still feed the pads.
 */
#include "engine/core/pad.h"
#include "engine/core/display.h"
#include <cmath>
#include <cstring>

namespace Qd {

namespace {

PadRecord g_pads[kPadCount];
// The pad whose turn it is to be probed if it is not connected.
s32 g_rotation = 0;
// Counts down the frames until an unconnected pad may be probed again.
s32 g_countdown[kPadCount] = {};
// Borrowed, never deleted here; null is checked before each use.
OsPads* g_backend = nullptr;

// Output bits of the default pad bindings, by button bit 0..15.
struct ButtonDefault {
    s32 buttonBit;
    u32 mask;
    u8 slot;
};
// A button sets its mask bit and also copies 0 or 1 to the analog slot with that bit's number:
// button bit 5 gives 0x1000, which is bit 12, and slot 12.
constexpr ButtonDefault kButtonDefaults[] = {
    {12, 0x1, 0},     {13, 0x2, 1},     {14, 0x4, 2},     {15, 0x8, 3},     // A B X Y
    {1, 0x10, 4},     {3, 0x20, 5},     {2, 0x40, 6},     {0, 0x80, 7},     // d-pad down right left up
    {6, 0x100, 8},    {7, 0x200, 9},                                        // thumbs
    {4, 0x400, 10},   {5, 0x1000, 12},                                      // start, back
    {8, 0x2000, 13},  {9, 0x4000, 14},                                      // shoulders
};

struct KeyDefault {
    s32 key;
    u32 mask;
};
// Uses the same output bits as the buttons, plus 0x800, which no default button sets. The letter
// arithmetic needs consecutive key codes for A to Z.
constexpr KeyDefault kKeyDefaults[] = {
    {KeyA, 0x1},           {KeyA + ('B' - 'A'), 0x2}, {KeyA + ('X' - 'A'), 0x4}, {KeyA + ('Y' - 'A'), 0x8},
    {KeyLeft, 0x40},       {KeyRight, 0x20},          {KeyUp, 0x80},             {KeyDown, 0x10},
    {KeyA + ('S' - 'A'), 0x400}, {KeyA + ('T' - 'A'), 0x800}, {KeyA + ('C' - 'A'), 0x1000},
    {KeyA + ('K' - 'A'), 0x100}, {KeyA + ('E' - 'A'), 0x200}, {KeyA + ('L' - 'A'), 0x2000},
    {KeyA + ('R' - 'A'), 0x4000},
};

// The s16 range reaches one step further below zero, so -32768 is clamped to keep the result
// within -1..1.
float axisUnit(s16 v) { return (v == -32768 ? -32767.0f : static_cast<float>(v)) / 32767.0f; }

void stickAfterDeadZone(s16 ax, s16 ay, s32 deadZone, float& ox, float& oy)
{
    float x = axisUnit(ax);
    float y = axisUnit(ay);
    float m = std::sqrt(x * x + y * y);
    // A diagonal push can exceed length 1. The clamp also means a dead zone of 32767 never passes
    // the test below, so 1 - d is not zero there.
    if (m > 1.0f)
        m = 1.0f;
    float d = static_cast<float>(deadZone) / 32767.0f;
    if (m > d) {
        // The dead zone is radial, so the direction is kept. With d = 0.25 and the stick at (0.5,
        // 0), scale is 1/3 and the output about 0.167; a full push still gives 1.
        float scale = (m - d) / (1.0f - d);
        ox = x * scale;
        oy = y * scale;
    } else {
        ox = 0.0f;
        oy = 0.0f;
    }
}

// Splits an axis into two non-negative values so that each direction can have its own threshold; a
// centred axis gives zero for both.
void halves(s16 v, float& negative, float& positive)
{
    float a = std::fabs(axisUnit(v));
    negative = v < 0 ? a : 0.0f;
    positive = v > 0 ? a : 0.0f;
}

} // namespace

// A full table is left unchanged and reported with false; duplicates are accepted.
bool PadRecord::addThreshold(u8 rawIndex, u8 outputBit, float threshold)
{
    if (thresholdCount >= kPadMaxBindings)
        return false;
    thresholds[thresholdCount++] = PadThresholdBinding{rawIndex, outputBit, threshold};
    return true;
}

bool PadRecord::addCopy(u8 source, u8 slot)
{
    if (copyCount >= kPadMaxBindings)
        return false;
    copies[copyCount++] = PadCopyBinding{source, slot};
    return true;
}

// Keeps only the pointer, so the display must outlive its use by the pad.
bool PadRecord::attachDisplay(Display* d)
{
    if (displayCount >= kPadMaxDisplays)
        return false;
    displays[displayCount++] = d;
    return true;
}

void qdPadsSetBackend(OsPads* pads) { g_backend = pads; }
OsPads* qdPadsBackend() { return g_backend; }

// The index is not checked and must lie in 0 to kPadCount - 1.
PadRecord& qdPad(s32 index) { return g_pads[index]; }

// Whole records are replaced, so bindings and attached displays go too; the backend stays.
void qdPadsReset()
{
    for (PadRecord& p : g_pads)
        p = PadRecord{};
    g_rotation = 0;
    std::memset(g_countdown, 0, sizeof g_countdown);
}

void qdPadsInit(const u8 flags[7])
{
    for (PadRecord& p : g_pads) {
        p.enabled = 1;
        std::memcpy(p.flags, flags, 7);
    }
}

// Adds to what is there. Masks are ORed, but copies and thresholds are appended, so a repeated
// call fills the tables with duplicates unless qdPadClearBindings runs first.
void qdPadSetDefaultBindings(PadRecord& pad)
{
    for (const ButtonDefault& b : kButtonDefaults) {
        pad.buttonMasks[b.buttonBit] |= b.mask;
        pad.addCopy(static_cast<u8>(b.buttonBit), b.slot);
    }
    // Triggers past half way set bits 15 and 16; their values go to 15 and 16.
    pad.addThreshold(0, 15, 0.5f);
    pad.addThreshold(1, 16, 0.5f);
    // Sources 16 and 17 are the triggers after the dead zone, whereas the thresholds above test
    // them before it.
    pad.addCopy(16, 15);
    pad.addCopy(17, 16);
    for (u8 s = 0; s < 4; ++s)
        pad.addCopy(static_cast<u8>(18 + s), static_cast<u8>(17 + s));
}

void qdPadsSetDefaultBindings()
{
    for (PadRecord& p : g_pads)
        qdPadSetDefaultBindings(p);
}

void qdPadClearBindings(PadRecord& pad)
{
    std::memset(pad.buttonMasks, 0, sizeof pad.buttonMasks);
    pad.thresholdCount = 0;
    pad.copyCount = 0;
    std::memset(pad.keyMasks, 0, sizeof pad.keyMasks);
    std::memset(pad.mouseMasks, 0, sizeof pad.mouseMasks);
}

// Unlike qdPadsSetDefaultBindings, this clears first and also binds the keyboard.
void qdPadsResetBindings()
{
    for (PadRecord& p : g_pads) {
        qdPadClearBindings(p);
        qdPadSetDefaultBindings(p);
        for (const KeyDefault& k : kKeyDefaults)
            p.keyMasks[k.key] |= k.mask;
    }
}

bool qdPadIsOutputBound(const PadRecord& pad, s32 outputBit)
{
    // Masking keeps the shift defined: 33 asks about bit 1. Copy bindings are not searched, as
    // they set no mask bits.
    u32 bit = 1u << (outputBit & 31);
    for (u32 m : pad.buttonMasks)
        if (m & bit)
            return true;
    for (s32 i = 0; i < pad.thresholdCount; ++i)
        if ((pad.thresholds[i].outputBit & 31) == (outputBit & 31))
            return true;
    for (u32 m : pad.keyMasks)
        if (m & bit)
            return true;
    for (u32 m : pad.mouseMasks)
        if (m & bit)
            return true;
    return false;
}

void qdPadSavePrevious(PadRecord& pad)
{
    pad.previousMask = pad.mask;
    std::memcpy(pad.previousAnalog, pad.analog, sizeof pad.analog);
    pad.previousTouches[0] = pad.touches[0];
    pad.previousTouches[1] = pad.touches[1];
}

void qdPadUpdateVibration(PadRecord& pad, s32 index)
{
    // Disabling vibration requests zero, so running motors are stopped rather than left on.
    s32 left = pad.vibrationEnabled ? pad.requestedLeft : 0;
    s32 right = pad.vibrationEnabled ? pad.requestedRight : 0;
    if (left == pad.sentLeft && right == pad.sentRight)
        return;
    // Only a send that succeeded counts, so a failed one is retried next frame.
    if (g_backend && g_backend->setVibration(index, static_cast<u16>(left), static_cast<u16>(right))) {
        pad.sentLeft = left;
        pad.sentRight = right;
    }
}

void qdPadUpdate(PadRecord& pad, s32 index, float dt, bool poll)
{
    // Must come before the clearing below, or the previous frame would be lost.
    qdPadSavePrevious(pad);
    pad.mask = 0;
    std::memset(pad.analog, 0, sizeof pad.analog);
    pad.connected = 0;
    std::memset(pad.accelerometer, 0, sizeof pad.accelerometer);
    std::memset(pad.gyroscope, 0, sizeof pad.gyroscope);
    pad.touches[0].count = 0;
    pad.touches[1].count = 0;

    for (s32 d = 0; d < pad.displayCount; ++d) {
        Display* display = pad.displays[d];
        display->pump(true);
        for (s32 k = 0; k < kKeyCodeCount; ++k)
            if (display->keyDown(k))
                pad.mask |= pad.keyMasks[k];
        s32 buttons = display->buttonMask();
        // Left, middle and right use entries 1, 2 and 4 of the table.
        if (buttons & MouseLeft)
            pad.mask |= pad.mouseMasks[1];
        if (buttons & MouseMiddle)
            pad.mask |= pad.mouseMasks[2];
        if (buttons & MouseRight)
            pad.mask |= pad.mouseMasks[4];
        if (pad.flags[1])
            std::memcpy(pad.accelerometer, pad.accelerometerDefault, sizeof pad.accelerometer);
        if (pad.flags[2])
            std::memcpy(pad.gyroscope, pad.gyroscopeDefault, sizeof pad.gyroscope);
        if (buttons) {
            // The left button selects list 0 even with others held; any other button alone goes to
            // list 1.
            PadTouchList& list = pad.touches[(buttons & MouseLeft) ? 0 : 1];
            if (list.count < kPadMaxTouches) {
                // Positions are fractions of the client area: pixel 320 of 640 gives 0.5.
                float x = static_cast<float>(display->mouseX()) / static_cast<float>(display->clientWidth());
                float y = static_cast<float>(display->mouseY()) / static_cast<float>(display->clientHeight());
                list.points[list.count++] = PadTouchPoint{{0.0f, 0.0f, x, y, 1.0f}};
            }
        }
        // Fingers follow the mouse in the first list, ids 1 up.
        PadTouchList& fingers = pad.touches[0];
        for (s32 i = 0; i < display->fingerCount() && fingers.count < kPadMaxTouches; ++i) {
            const DisplayFinger& f = display->fingerAt(i);
            fingers.points[fingers.count++] = PadTouchPoint{{static_cast<float>(f.id), 0.0f, f.x, f.y, 1.0f}};
        }
    }

    OsPadState s;
    // A skipped or failed poll continues with an empty state, so controller inputs are released by
    // the same code that reads them.
    if (poll && g_backend && g_backend->getState(index, s))
        pad.connected = 1;
    else
        s = OsPadState{};

    // Entries 0 to 15 are buttons, 16 and 17 triggers, 18 to 21 stick axes after the dead zone.
    float source[22];
    for (s32 b = 0; b < 16; ++b) {
        bool pressed = (s.buttons >> b) & 1;
        source[b] = pressed ? 1.0f : 0.0f;
        if (pressed)
            pad.mask |= pad.buttonMasks[b];
    }
    // Values before any dead zone: two triggers, then the negative and positive half of each stick
    // axis.
    float raw[10];
    raw[0] = static_cast<float>(s.leftTrigger) / 255.0f;
    raw[1] = static_cast<float>(s.rightTrigger) / 255.0f;
    halves(s.leftX, raw[2], raw[3]);
    halves(s.leftY, raw[4], raw[5]);
    halves(s.rightX, raw[6], raw[7]);
    halves(s.rightY, raw[8], raw[9]);

    auto trigger = [&](u8 t) {
        s32 dz = pad.triggerDeadZone;
        // Rescales the rest of the travel to 0..1: with a dead zone of 55, 155 gives 100 / 200 =
        // 0.5.
        return t > dz ? static_cast<float>(t - dz) / static_cast<float>(255 - dz) : 0.0f;
    };
    source[16] = trigger(s.leftTrigger);
    source[17] = trigger(s.rightTrigger);
    stickAfterDeadZone(s.leftX, s.leftY, pad.leftStickDeadZone, source[18], source[19]);
    stickAfterDeadZone(s.rightX, s.rightY, pad.rightStickDeadZone, source[20], source[21]);

    for (s32 i = 0; i < pad.thresholdCount; ++i) {
        const PadThresholdBinding& t = pad.thresholds[i];
        if (t.rawIndex < 10 && raw[t.rawIndex] > t.threshold)
            pad.mask |= 1u << (t.outputBit % 32);
    }
    for (s32 i = 0; i < pad.copyCount; ++i) {
        const PadCopyBinding& c = pad.copies[i];
        if (c.source >= 22 || c.slot >= kPadAnalogCount)
            continue;
        float x = source[c.source];
        // When several sources share a slot the largest magnitude wins with its sign: 0.3 then
        // -0.8 leaves -0.8.
        if (std::fabs(x) > std::fabs(pad.analog[c.slot]))
            pad.analog[c.slot] = x;
    }

    qdPadUpdateVibration(pad, index);

    // Starting from the candidate means an unclear tilt changes nothing.
    s32 result = pad.candidate;
    float ax = pad.accelerometer[0];
    float ay = pad.accelerometer[1];
    // One axis must pass 0.6 and twice the other, so at most one of the four tests holds; (0.5,
    // -0.9) meets none.
    if (ay < -0.6f && ay < -2.0f * std::fabs(ax))
        result = 0;
    if (ax < -0.6f && ax < -2.0f * std::fabs(ay))
        result = 3;
    if (ay > 0.6f && ay > 2.0f * std::fabs(ax))
        result = 2;
    if (ax > 0.6f && ax > 2.0f * std::fabs(ay))
        result = 1;
    // An attached display overrides the tilt: wider than high gives 0, otherwise 3, also for a
    // square.
    if (pad.displayCount > 0) {
        Display* first = pad.displays[0];
        result = first->clientHeight() < first->clientWidth() ? 0 : 3;
    }
    // The orientation follows only after the candidate has held longer than holdTime; a different
    // result restarts the timer.
    if (result == pad.candidate) {
        pad.candidateTimer += dt;
        if (pad.candidateTimer > pad.holdTime)
            pad.orientation = pad.candidate;
    } else {
        pad.candidate = result;
        pad.candidateTimer = 0.0f;
    }
}

void qdPadsUpdate(float dt)
{
    if (g_backend)
        g_backend->update();
    g_rotation = (g_rotation + 1) % kPadCount;
    for (s32 i = 0; i < kPadCount; ++i) {
        // Read before qdPadUpdate clears it. A connected pad is polled every frame.
        bool poll = g_pads[i].connected != 0;
        if (!poll) {
            --g_countdown[i];
            // The turn limits probing to one unconnected pad per frame. After a probe the counter
            // needs 31 frames to pass below zero, and then the pad waits for its turn.
            if (g_countdown[i] < 0 && i == g_rotation) {
                poll = true;
                g_countdown[i] = 30;
            }
        }
        qdPadUpdate(g_pads[i], i, dt, poll);
    }
}

} // namespace Qd
