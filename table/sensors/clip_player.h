// The play table's player of one animation file, as the mechanisms read and
// reposition it: the animation's clips (start and end frames, frame rate),
// the playback time, stop times, speed, blending, the current and finished
// clip and the play id. The play table owns the players and advances them
// after each physics step; until that side exists the tests' double does.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

#include <string>
#include <vector>

struct ClipAnimation {
    struct Clip {
        std::string name;
        float startFrame = 0.0f;
        float endFrame = 0.0f;
    };
    float frameRate = 30.0f;
    std::vector<Clip> clips;

    // The index of the clip of that name, -1 when the file has none.
    Qd::s32 findClip(const GLStr& name) const;
    Qd::s32 clipCount() const { return static_cast<Qd::s32>(clips.size()); }
    float startTime(Qd::s32 clip) const { return clips[static_cast<size_t>(clip)].startFrame / frameRate; }
    float endTime(Qd::s32 clip) const { return clips[static_cast<size_t>(clip)].endFrame / frameRate; }
};

struct ClipPlayer {
    const ClipAnimation* animation = nullptr;
    float time = 0.0f;
    bool playing = false;
    float loopStart = -1.0f;
    float loopEnd = -1.0f;
    float forwardStop = -1.0f;
    float backwardStop = -1.0f;
    float speed = 1.0f;
    float blendProgress = 100.0f;
    float blendRate = 0.0f;
    Qd::s32 currentClip = -1;
    Qd::s32 finishedClip = -1;
    Qd::u32 playId = 0;
    Qd::s32 tag = -1;

    // The program-wide counter of play ids.
    static Qd::u32 takePlayId();
    bool hasClip(Qd::s32 clip) const { return animation && clip >= 0 && clip < animation->clipCount(); }

    // Plays the clip from its start (its end when the speed is negative).
    void play(Qd::s32 clip);
    // The same, blending from the current pose over blendTime seconds.
    void playWithBlend(Qd::s32 clip, float blendTime);
    // Sets the playback time and applies the pose.
    void setTime(float t) { time = t; }
    // Moves the time by speed x dt; true when this advance stopped it.
    bool advance(float dt);
};
