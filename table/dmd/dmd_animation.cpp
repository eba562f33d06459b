/*
 * Works out how long one showing of a dot-matrix movie lasts, sets up its loop and lets table
 * logic steer it. bindResources obtains the movie, onActivate derives the frame count and length
 * from it, and restart uses that frame count, so they must run in this order. The controller
 * reaches the movie through its animation and answers queries with signals. The frame lock lives
 * in the animation, so restart also drops a lock the controller set.
 */
#include "table/dmd/dmd_animation.h"

#include "logic/blocks/block_support.h"
#include "table/dmd/dmd_messages.h"

#include <cmath>

namespace {
bool isUnset(Qd::s64 v) { return v == GLUnsetInt64; }
// Keeps the low 32 bits and reads them as signed, so 4294967295 becomes -1.
Qd::s32 low32(Qd::s64 v) { return static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(v))); }
} // namespace

void DotmatrixAnimation::bindResources() {
    boundFrameRate = fps;
    display = dmResourcesOf(engine);
    if (display)
        movie = display->createMovie(std::string(filename.text, static_cast<size_t>(filename.length)), fps);
}

void DotmatrixAnimation::onActivate() {
    frameCount = movie ? movie->frameCount : 0;
    length = static_cast<float>(frameCount) / fps;
    if (more_length > 0.0f)
        length = length + more_length;
    if (isUnset(loop_start) && isUnset(loop_stop) && isUnset(loop_count))
        return;
    // A loop with no count or a negative one has no end, so a huge length stands in for it.
    if (isUnset(loop_count) || loop_count < 0) {
        length = 100000000.0f;
        return;
    }
    Qd::s64 s = low32(loop_start) < 0 ? frameCount : low32(loop_start);
    Qd::s64 e = low32(loop_stop) < 0 ? frameCount : low32(loop_stop);
    // The result replaces the length set above, more_length included. With 30 frames, a loop from
    // 10 to 19 and a count of 2, this is 10 * 2 + 20 = 40 frames, about 2.67 s at 15 fps.
    Qd::s64 total = glWrapAdd(glWrapMul(e - s + 1, loop_count), frameCount - s);
    length = static_cast<float>(total) / fps;
}

void DotmatrixAnimation::restart() {
    LockedFrame = -1;
    if (!movie)
        return;
    // The extra seconds become a loop count: 2 s at 15 fps gives 30.
    if (more_length != 0.0f)
        movie->setLoop(frameCount + 1, frameCount + 1, glTruncToInt32(static_cast<double>(fps * more_length)));
    if (!isUnset(loop_start) || !isUnset(loop_stop) || !isUnset(loop_count))
        movie->setLoop(low32(loop_start), low32(loop_stop), isUnset(loop_count) ? 0 : low32(loop_count));
}

Qd::s32 DotmatrixAnimation::getSoundFrame() const {
    // Rescales the index from the rate at binding to the current fps: 10 bound at 15, with fps now
    // 30, gives 5.5, cut to 5.
    return glTruncToInt32(static_cast<double>(static_cast<float>(sound_delay_idx) * boundFrameRate / fps + 0.5f));
}

Qd::s32 DotmatrixAnimation::addInterface(GLTableDisplayInterface* interface) {
    for (Qd::s32 i = 0; i < interfaces.count(); ++i)
        if (interfaces[i] == interface)
            return i;
    interfaces.append(interface);
    return interfaces.count() - 1;
}

void DotmatrixAnimation::removeInterface(GLTableDisplayInterface* interface) {
    for (Qd::s32 i = 0; i < interfaces.count(); ++i)
        if (interfaces[i] == interface) {
            interfaces.removeAt(i);
            return;
        }
}

// ---- Controller

Qd::s32 DotmatrixAnimationManualController::sigRolls = -1;
Qd::s32 DotmatrixAnimationManualController::sigNumFrames = -1;
Qd::s32 DotmatrixAnimationManualController::sigCurFrameIdx = -1;

// Registered without a described behaviour: plays from the current position.
void DotmatrixAnimationManualController::play() {
    if (DotMatrixMovie* m = movie())
        m->start();
}

void DotmatrixAnimationManualController::stop() {
    if (DotMatrixMovie* m = movie())
        m->stop();
}

void DotmatrixAnimationManualController::isRolls() {
    // Without a movie no signal goes out, not even false.
    if (DotMatrixMovie* m = movie())
        glSignalBool(this, sigRolls, m->active != 0);
}

void DotmatrixAnimationManualController::getNumFrames() {
    if (DotMatrixMovie* m = movie())
        glSignalInt(this, sigNumFrames, m->frameCount);
}

void DotmatrixAnimationManualController::getCurrFrameIdx() {
    if (DotMatrixMovie* m = movie())
        glSignalInt(this, sigCurFrameIdx, m->getCurrentFrame());
}

void DotmatrixAnimationManualController::playAt(const Qd::s64* frame) {
    DotMatrixMovie* m = movie();
    if (!m)
        return;
    anim->restart();
    m->rewind();
    // Set after the rewind, so the requested frame is the position that playback starts from.
    m->position = static_cast<float>(low32(*frame));
    m->speed = std::fabs(m->speed);
    m->start();
}

void DotmatrixAnimationManualController::Reset() {
    DotMatrixMovie* m = movie();
    if (!m)
        return;
    anim->restart();
    m->rewind();
}

void DotmatrixAnimationManualController::lockCurrentFrame() {
    if (DotMatrixMovie* m = movie())
        anim->LockedFrame = m->getCurrentFrame();
}

void DotmatrixAnimationManualController::lockFrame(const Qd::s64* frame) {
    // This needs the animation but no movie; passing -1 has the same effect as unlockFrame.
    if (anim)
        anim->LockedFrame = low32(*frame);
}

void DotmatrixAnimationManualController::unlockFrame() {
    if (anim)
        anim->LockedFrame = -1;
}
