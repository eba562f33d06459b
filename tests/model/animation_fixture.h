// A real animation for binding tests, built from hand-made file bytes.
#pragma once
#include <memory>
#include <string>
#include <vector>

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

// Tracks on node "a" (a transformable) that its kind cannot take: float
// property 1000, a Channel3 (0x3200) of floats from property 14 (14 and 15
// are none of its properties), then one it takes: float property 1
// (translation y) to 7.
std::unique_ptr<Qd::Fp::Animation> mismatchedTrackAnimation();

// One track of `property` on node "a" with the channel record `channel`
// (type id first); read, or the reader's error.
std::unique_ptr<Qd::Fp::Animation> oneTrackAnimation(Qd::u32 property, const std::vector<Qd::u8>& channel,
                                                     std::string& error);

// A bound channel's value at time t written into its target.
void applyBoundChannel(Qd::SharedObject* channel, Qd::Animatable& target, Qd::s32 property, float t);

} // namespace ModelTest
