#include "table/sensors/clip_player.h"

Qd::s32 ClipAnimation::findClip(const GLStr& name) const {
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].name.size() == static_cast<size_t>(name.length) &&
            clips[i].name.compare(0, clips[i].name.size(), name.text ? name.text : "", clips[i].name.size()) == 0)
            return static_cast<Qd::s32>(i);
    return -1;
}

Qd::u32 ClipPlayer::takePlayId() {
    static Qd::u32 next = 1;
    return next++;
}

void ClipPlayer::play(Qd::s32 clip) {
    currentClip = clip;
    finishedClip = -1;
    blendProgress = 100.0f;
    blendRate = 0.0f;
    if (hasClip(clip)) {
        forwardStop = animation->endTime(clip);
        backwardStop = animation->startTime(clip);
        setTime(speed < 0.0f ? forwardStop : backwardStop);
    }
    playing = true;
    playId = takePlayId();
}

void ClipPlayer::playWithBlend(Qd::s32 clip, float blendTime) {
    play(clip);
    blendProgress = 0.0f;
    blendRate = blendTime != 0.0f ? 1.0f / blendTime : 0.0f;
}

bool ClipPlayer::advance(float dt) {
    if (!playing)
        return false;
    time += speed * dt;
    if (blendProgress < 100.0f)
        blendProgress += blendRate * dt;
    bool stop = (speed >= 0.0f && forwardStop >= 0.0f && time >= forwardStop) ||
                (speed < 0.0f && backwardStop >= 0.0f && time <= backwardStop);
    if (!stop)
        return false;
    time = speed >= 0.0f ? forwardStop : backwardStop;
    playing = false;
    finishedClip = currentClip;
    return true;
}
