// What the mechanisms read and move of the table's clip players: the clip
// records of the player's animation, its state fields and its operations.
// The table's ClipPlayer (table/play) implements it; this library sees the
// player only through it.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

namespace Physics {
struct MechanismAnimation;
}

// The program-wide counter the players take their stamps from (incremented
// at each use); observers compare stamps to notice a changed pose or clip.
extern Qd::s32 clipPlayerStamp;
inline Qd::s32 takeClipPlayerStamp() { return clipPlayerStamp++; }

class MechanismClipPlayer {
public:
    virtual ~MechanismClipPlayer() = default;

    // ---- The animation's clips (times in seconds).
    virtual Qd::s32 clipCount() const = 0;
    // The index of the clip of that name, -1 when the animation has none.
    virtual Qd::s32 clipIndex(const GLStr& name) const = 0;
    virtual float clipStartTime(Qd::s32 clip) const = 0;
    virtual float clipEndTime(Qd::s32 clip) const = 0;
    bool hasClip(Qd::s32 c) const { return c >= 0 && c < clipCount(); }

    // ---- Playback.
    virtual float time() const = 0;
    // Moves the playback to t and applies the pose; a new stamp.
    virtual void applyAt(float t) = 0;
    virtual void playClip(Qd::s32 clip) = 0;
    virtual void playBlended(Qd::s32 clip, float seconds) = 0;
    // The record an animated spring poses through, null when there is none.
    virtual Physics::MechanismAnimation* mechanismAnimation() { return nullptr; }

    // ---- State (see the player for the rules).
    bool playing = false;
    float loopStart = -1.0f;
    float loopEnd = -1.0f;
    float endTime = -1.0f;
    float startTime = -1.0f;
    float speed = 1.0f;
    float blendProgress = 100.0f;
    float blendRate = 0.0f;
    Qd::s32 clip = -1;
    Qd::s32 finishedClip = -1;
    Qd::s32 stamp = 0;
};
