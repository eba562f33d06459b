// What a model copy needs of an animation to bind it: its tracks (target
// word, target name as an interned string, property id, counted channel).
// engine/anim's animations implement it.
#pragma once
#include "engine/core/types.h"

namespace Qd {

class SharedObject;

namespace Fp {

class AnimationTrackSource {
public:
    virtual ~AnimationTrackSource() = default;
    virtual s32 trackCount() const = 0;
    virtual u32 trackTarget(s32 i) const = 0;
    virtual const char* trackTargetName(s32 i) const = 0;
    virtual s32 trackProperty(s32 i) const = 0;
    virtual SharedObject* trackChannel(s32 i) const = 0;
};

} // namespace Fp
} // namespace Qd
