// What the dot-matrix initials entry reads of a table: the player's input
// through the table's controller, and the confirm and cancel button masks
// through its operator menu. Interfaces only (no code of their own), so the
// controller and the operator menu implement them without a dependency on
// the display's library.
#pragma once
#include "engine/core/types.h"

class DmInputSource {
public:
    virtual ~DmInputSource() = default;
    // The input record's button bits pressed this frame.
    virtual Qd::u32 pressedBits() = 0;
    // The record's horizontal stick value.
    virtual float stickX() = 0;
    // A key pressed this frame, by its virtual-key code.
    virtual bool keyPressed(Qd::s32 virtualKey) = 0;
};

class DmMenuMasks {
public:
    virtual ~DmMenuMasks() = default;
    virtual Qd::u32 confirmMask() = 0;
    virtual Qd::u32 cancelMask() = 0;
};
