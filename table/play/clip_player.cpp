/*
 * Plays one clip of a bound animation at a time. Starting a clip sets its time bounds and playback
 * time; each update then moves the time, loops or stops it, and hands it to applyAt, which poses
 * the objects and mixes in the old pose while a fade runs. Times are in seconds, and -1 in a bound
 * or in loopStart turns it off. A player's state is saved as a fixed-size record, and the store
 * steps, saves and loads its players in the order they were added.
 */
#include "table/play/clip_player.h"

#include "engine/anim/animation_channel.h"
#include "engine/scene/animatable.h"
#include "logic/core/data_buffer.h"
#include "engine/scene/model/model.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Shifts fix the byte order whatever the host: 0x01020304 goes out as 01 02 03 04, as readU32
// expects.
void writeU32(DataBufferStream& out, Qd::u32 v) {
    const Qd::u8 b[4] = {static_cast<Qd::u8>(v >> 24), static_cast<Qd::u8>(v >> 16), static_cast<Qd::u8>(v >> 8),
                         static_cast<Qd::u8>(v)};
    glBufferWriteBytes(out, b, 4);
}
void writeFloat(DataBufferStream& out, float v) { writeU32(out, std::bit_cast<Qd::u32>(v)); }

Qd::u32 readU32(const Qd::u8* b) {
    return (static_cast<Qd::u32>(b[0]) << 24) | (static_cast<Qd::u32>(b[1]) << 16) |
           (static_cast<Qd::u32>(b[2]) << 8) | b[3];
}

} // namespace

ClipPlayer::ClipPlayer(const Qd::Fp::Animation& animation) : animation_(&animation) {
    binding_.reset(animation);
    initBuffers();
}

ClipPlayer::ClipPlayer(const Qd::Fp::Animation& animation, const Qd::Fp::Model& model, std::string_view targetName)
    : animation_(&animation), targetName_(targetName) {
    binding_.reset(animation);
    // Binding precedes initBuffers, which sets up the playback and the samples from binding_.
    model.bindAnimation(animation, binding_, targetName_);
    initBuffers();
}

ClipPlayer::~ClipPlayer() = default;

// Runs again when removeTarget drops tracks. spring_ points at a member of this player, so the
// player must stay at one address.
void ClipPlayer::initBuffers() {
    binding_.initPlayback(playback_);
    binding_.initSample(sample_);
    binding_.initSample(blended_);
    binding_.initSample(fromPose_);
    spring_.length = animation_->length;
    spring_.rate = animation_->rate;
    spring_.playback = &springPlayback_;
    spring_.updateCounter = &clipPlayerStamp;
}

std::string_view ClipPlayer::clipName(Qd::s32 c) const {
    if (!hasClip(c))
        return {};
    const Qd::Fp::AnimationClip& k = animation_->clips[static_cast<size_t>(c)];
    return std::string_view(k.name, static_cast<size_t>(k.nameLength));
}

Qd::s32 ClipPlayer::clipIndex(const GLStr& name) const {
    const std::string_view want(name.text ? name.text : "", name.text ? static_cast<size_t>(name.length) : 0);
    for (Qd::s32 c = 0; c < clipCount(); ++c)
        if (clipName(c) == want)
            return c;
    return -1;
}

// Clip bounds are stored in frames: start 30 at a rate of 60 gives 0.5 seconds.
float ClipPlayer::clipStartTime(Qd::s32 c) const {
    return hasClip(c) ? animation_->clips[static_cast<size_t>(c)].start / animation_->rate : 0.0f;
}

float ClipPlayer::clipEndTime(Qd::s32 c) const {
    return hasClip(c) ? animation_->clips[static_cast<size_t>(c)].end / animation_->rate : 0.0f;
}

// The callers have checked c. Backward play begins at the clip's end. An earlier loop is cleared,
// so a loop has to be set after the start.
void ClipPlayer::startClip(Qd::s32 c) {
    clip = c;
    finishedClip = -1;
    playback_.setTime(speed >= 0.0f ? clipStartTime(c) : clipEndTime(c));
    endTime = clipEndTime(c);
    startTime = clipStartTime(c);
    loopStart = -1.0f;
    stamp = takeClipPlayerStamp();
    playing = true;
}

void ClipPlayer::play(Qd::s32 c) {
    if (!hasClip(c))
        return;
    // Any progress from 1 up means no fade, so applyAt leaves the blend out.
    blendProgress = 100.0f;
    blendRate = 0.0f;
    startClip(c);
    noBlend_ = true;
}

void ClipPlayer::playBlended(Qd::s32 c, float seconds) {
    if (!hasClip(c))
        return;
    // Catches the pose shown now, so it must come before startClip moves the playback. With no
    // fade running the pose is sampled from the playback; during a fade it is the last mix, held
    // in blended_.
    if (noBlend_)
        fromPose_.sampleAt(playback_.wrappedTime());
    else if (fromPose_.valueSize() == blended_.valueSize() && blended_.valueSize() > 0)
        std::memcpy(fromPose_.values(), blended_.values(),
                    static_cast<size_t>(blended_.valueSize()));
    blendProgress = 0.0f;
    // A zero or negative duration would divide by zero: the fade ends at the
    // next step instead.
    blendRate = seconds > 1e-6f ? 1.0f / seconds : 1e6f;
    startClip(c);
    fromPose_.apply();
}

bool ClipPlayer::update(float dt) {
    if (!playing)
        return false;
    // A negative endTime or startTime means no stop on that side, and a negative loopStart means
    // no loop. Speed 0 takes the backward branch below.
    float t = playback_.time() + dt * speed;
    bool stop = false;
    bool atEnd = false;
    const bool loop = loopStart >= 0.0f;
    if (speed > 0.0f) {
        if (endTime >= 0.0f && loop) {
            // The loop turns only when the clip's end lies beyond it; otherwise the end is met
            // first and stops the clip. With a loop from 1 to 3, a time of 3.2 becomes 1.2.
            if (endTime > loopEnd) {
                if (t >= loopEnd)
                    t = t + loopStart - loopEnd;
            } else if (t >= endTime) {
                stop = atEnd = true;
            }
        } else if (endTime >= 0.0f) {
            stop = atEnd = t > endTime;
        } else if (loop && t >= loopEnd) {
            t = t + loopStart - loopEnd;
        }
    } else {
        if (startTime >= 0.0f && loop) {
            if (startTime < loopStart) {
                if (t <= loopStart)
                    t = loopStart + loopEnd - t;
            } else if (t <= startTime) {
                stop = true;
            }
        } else if (startTime >= 0.0f) {
            stop = t < startTime;
        } else if (loop && t <= loopStart) {
            t = loopStart + loopEnd - t;
        }
    }
    if (stop) {
        playing = false;
        finishedClip = clip;
        // The time is pinned to the bound it passed, so the last pose does not overshoot. The
        // bound is read before it is switched off with -1.
        if (atEnd) {
            t = endTime;
            endTime = -1.0f;
        } else {
            t = startTime;
            startTime = -1.0f;
        }
    }
    applyAt(t);
    // Grows after the pose is applied, so the first update of a fade still uses progress 0. A fade
    // of 0.5 seconds stepped by 0.1 goes 0, 0.2, 0.4 and so on.
    blendProgress += blendRate * dt;
    return stop;
}

void ClipPlayer::applyAt(float t) {
    if (t < playback_.time())
        playback_.setTime(t);
    else
        playback_.advanceTo(t);
    if (blendProgress < 1.0f) {
        sample_.sampleAt(playback_.wrappedTime());
        Qd::Fp::AnimationSample::blend(fromPose_, sample_, blended_, blendProgress);
        blended_.apply();
        // Tells playBlended that the pose on show is the mix in blended_, not the playback's own.
        noBlend_ = false;
    } else {
        noBlend_ = true;
    }
    stamp = takeClipPlayerStamp();
}

void ClipPlayer::removeTarget(const Qd::Animatable& object) {
    const float t = playback_.time();
    for (size_t i = 0; i < binding_.tracks.size();) {
        if (binding_.tracks[i].target == &object) {
            // The channel is released while the track still leads to it. After the erase the next
            // track sits at i, so i does not move on.
            binding_.tracks[i].channel->release();
            binding_.tracks.erase(binding_.tracks.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    initBuffers();
    // The new playback state stands where the old one stood.
    playback_.setTime(t);
}

// Record layout: playing at byte 0, five floats from byte 1, clip at 21, finishedClip at 25, time
// at 29, 33 bytes in all. loadState reads by these offsets, so both must change together with
// StateBytes. A running fade is not saved.
void ClipPlayer::saveState(DataBufferStream& out) const {
    glBufferWriteU8(out, playing ? 1 : 0);
    for (float v : {loopStart, loopEnd, endTime, startTime, speed})
        writeFloat(out, v);
    writeU32(out, static_cast<Qd::u32>(clip));
    writeU32(out, static_cast<Qd::u32>(finishedClip));
    writeFloat(out, playback_.time());
}

bool ClipPlayer::loadState(DataBufferStream& in) {
    if (in.remaining() < StateBytes)
        return false;
    Qd::u8 b[StateBytes];
    glBufferReadBytes(in, b, StateBytes);
    float f[5];
    for (int i = 0; i < 5; ++i)
        f[i] = std::bit_cast<float>(readU32(b + 1 + 4 * i));
    const Qd::s32 c = static_cast<Qd::s32>(readU32(b + 21));
    const Qd::s32 fin = static_cast<Qd::s32>(readU32(b + 25));
    const float t = std::bit_cast<float>(readU32(b + 29));
    // All values are checked before the first member is written, so a refused record leaves the
    // player alone, though its bytes have been consumed. An index of -1 passes.
    bool ok = std::isfinite(t) && c >= -1 && c < clipCount() && fin >= -1 && fin < clipCount();
    for (float v : f)
        ok = ok && std::isfinite(v);
    if (!ok)
        return false;
    playing = b[0] != 0;
    loopStart = f[0];
    loopEnd = f[1];
    endTime = f[2];
    startTime = f[3];
    speed = f[4];
    clip = c;
    finishedClip = fin;
    playback_.setTime(t);
    blendProgress = 100.0f;
    blendRate = 0.0f;
    noBlend_ = true;
    stamp = takeClipPlayerStamp();
    return true;
}

// ---- ClipPlayerStore

ClipPlayer& ClipPlayerStore::add(std::unique_ptr<ClipPlayer> player) {
    // A full last page, or none yet, calls for a new one: player 64 opens page 1 at slot 0.
    if (count_ % PageSize == 0)
        pages_.push_back(std::make_unique<Page>());
    // Taken before the move empties the pointer, which must not be null.
    ClipPlayer& p = *player;
    (*pages_.back())[static_cast<size_t>(count_ % PageSize)] = std::move(player);
    ++count_;
    // The stopped list never grows during a step.
    stopped_.reserve(static_cast<size_t>(count_));
    return p;
}

void ClipPlayerStore::step(float dt) {
    stopped_.clear();
    for (Qd::s32 i = 0; i < count_; ++i)
        if ((*this)[i].update(dt))
            stopped_.push_back(&(*this)[i]);
}

void ClipPlayerStore::saveState(DataBufferStream& out) const {
    for (Qd::s32 i = 0; i < count_; ++i)
        (*this)[i].saveState(out);
}

bool ClipPlayerStore::loadState(DataBufferStream& in) {
    // A stream too short for all the players is refused before one is changed; a bad record later
    // on leaves the players before it loaded.
    if (static_cast<Qd::u64>(count_) * ClipPlayer::StateBytes > in.remaining())
        return false;
    for (Qd::s32 i = 0; i < count_; ++i)
        if (!(*this)[i].loadState(in))
            return false;
    return true;
}

bool appendClip(Qd::Fp::Animation& animation, std::string_view name, float startFrame, float endFrame) {
    if (name.size() > static_cast<size_t>(Qd::Fp::AnimationClip::kNameCapacity) || !std::isfinite(startFrame) ||
        !std::isfinite(endFrame))
        return false;
    Qd::Fp::AnimationClip c;
    c.nameLength = static_cast<Qd::s32>(name.size());
    std::memcpy(c.name, name.data(), name.size());
    c.start = startFrame;
    c.end = endFrame;
    animation.clips.push_back(c);
    // The length only grows, and the frames may come in either order. Players copy it into spring_
    // in initBuffers, so one made earlier keeps the old length.
    animation.length = std::fmax(animation.length, std::fmax(startFrame, endFrame));
    return true;
}
