// The interface part of playfield elements that stop working while the table
// is tilted (flippers, slingshots, bumpers, point magnets). The nudge manager
// collects every object that carries it; the ball manager switches them all
// off at a start request and on again when the game starts.
#pragma once
#include "logic/blocks/resource_id.h"

class Tiltable : public Interface<Tiltable> {
public:
    // The element works again: the tilt is over.
    virtual void onTiltReset() = 0;
    // The element stops working: the table tilted or the game ended.
    virtual void onTilt() = 0;
};
