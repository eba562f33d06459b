// A real animation for binding tests, built from hand-made file bytes.
#pragma once
#include <memory>

#include "engine/core/types.h"
#include "engine/anim/animation.h"

namespace Qd {
class Animatable;
class SharedObject;
} // namespace Qd

namespace ModelTest {

// Three tracks: object 2 of the object table, property 16, a constant 0
// (hides it); node "a" by kind and name, a one-key 3x4 matrix channel (a
// quarter turn about z at (4, 5, 6)); and "nothing", which binds nothing.
std::unique_ptr<Qd::Fp::Animation> threeTrackAnimation();

// A bound channel's value at time t written into its target.
void applyBoundChannel(Qd::SharedObject* channel, Qd::Animatable& target, Qd::s32 property, float t);

} // namespace ModelTest
