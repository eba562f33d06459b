// Game pads behind a neutral interface: four user slots, the state of one pad
// as the engine reads it, and the two rumble motors.
#pragma once
#include <cstdint>
#include <memory>

namespace Qd {

constexpr int kOsPadCount = 4;

// Button bits of OsPadState::buttons.
enum OsPadButton : std::uint16_t {
    OsPadDpadUp = 0x0001,
    OsPadDpadDown = 0x0002,
    OsPadDpadLeft = 0x0004,
    OsPadDpadRight = 0x0008,
    OsPadStart = 0x0010,
    OsPadBack = 0x0020,
    OsPadLeftThumb = 0x0040,
    OsPadRightThumb = 0x0080,
    OsPadLeftShoulder = 0x0100,
    OsPadRightShoulder = 0x0200,
    OsPadA = 0x1000,
    OsPadB = 0x2000,
    OsPadX = 0x4000,
    OsPadY = 0x8000,
};

struct OsPadState {
    std::uint16_t buttons = 0;
    std::uint8_t leftTrigger = 0;  // 0 .. 255
    std::uint8_t rightTrigger = 0; // 0 .. 255
    std::int16_t leftX = 0;        // -32768 .. 32767, up and right positive
    std::int16_t leftY = 0;
    std::int16_t rightX = 0;
    std::int16_t rightY = 0;
};

class OsPads {
public:
    virtual ~OsPads() = default;
    // Once per frame before the reads (event pump, hot-plug).
    virtual void update() = 0;
    // False when no pad is connected in that slot.
    virtual bool getState(int index, OsPadState& state) = 0;
    // Motor speeds 0..65535 (left = low frequency); false when the send failed.
    virtual bool setVibration(int index, std::uint16_t left, std::uint16_t right) = 0;
};

// Game controllers of the desktop; null when the subsystem cannot start.
std::unique_ptr<OsPads> osCreatePads();

} // namespace Qd
