// The interface part of playfield elements that stop working while the table
// is tilted (flippers, slingshots, bumpers, point magnets). The nudge manager
// collects every object that carries it; the ball manager switches them all
// off at a start request and on again when the game starts.
#pragma once
#include "logic/blocks/resource_id.h"

// What an element keeps of its tilt and power state outside its saved
// properties (its powered flag, a kick threshold, a power level): the table
// snapshot stores it and hands it back after the logic state was read.
struct TiltState {
    Qd::u8 flags = 0;
    float level = 0.0f;
};

class Tiltable : public Interface<Tiltable> {
public:
    // The element works again: the tilt is over.
    virtual void onTiltReset() = 0;
    // The element stops working: the table tilted or the game ended.
    virtual void onTilt() = 0;
    virtual TiltState tiltState() const { return {}; }
    // Takes a state tiltState() gave (its level finite); changes nothing
    // else of the element or its body.
    virtual void restoreTiltState(const TiltState&) {}
};
