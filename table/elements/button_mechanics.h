// The mechanism side of a button: the sensors' mechanisms implement it.
#pragma once
#include "engine/core/types.h"

// What a button needs of the mechanism it drives; the mechanics logic
// types implement it beside their logic base.
class ButtonMechanics {
public:
    virtual ~ButtonMechanics() = default;
    // The "state" property.
    virtual Qd::s64 mechanicsState() const = 0;
    // True while it moves toward a state.
    virtual bool isMoving() const = 0;
    // Clamps to its states, takes the new state at once and starts moving.
    virtual void setMechanicsState(Qd::s64 state) = 0;
    // The animation player under which finished clips are reported.
    virtual const void* animationRecord() const = 0;
};
