/*
 * Computes the table camera's view: a target comes from one camera node, or is mixed from two by
 * ball position or look input, and the shown view eases towards it. The setters choose mode and
 * nodes, and jump to the view only when none is placed yet or when forced. Each update follows the
 * target first, with the look vector left by the call before, and smooths the new look input last.
 * A changed camera or orientation starts a counted transition in place of the plain easing. The
 * shake runs separately on its own phase.
 */
#include "table/play/table_camera.h"

#include "engine/core/math.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// Brings an angle into -Pi to Pi so that a turn takes the short way: 3/2 Pi becomes -1/2 Pi.
float wrapAngle(float a) {
    while (a > Pi)
        a -= 2.0f * Pi;
    while (a < -Pi)
        a += 2.0f * Pi;
    return a;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// a blended towards b with the retained share o, re-orthonormalised.
Qd::Matrix_float blendTowards(const Qd::Matrix_float& a, const Qd::Matrix_float& b, float o) {
    Qd::Matrix_float m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = a.m[r][c] * (1.0f - o) + b.m[r][c] * o;
    // A weighted sum of two rotations is in general no rotation, so the axes are squared up and
    // scaled back to unit length.
    m.orthonormalize();
    return m;
}

} // namespace

CameraView TableCamera::viewOf(const CameraNode& n) const {
    CameraView v;
    v.matrix = n.world;
    v.fov = n.fov;
    v.zNear = n.ownClipPlanes ? n.zNear : defaultNear;
    v.zFar = n.ownClipPlanes ? n.zFar : defaultFar;
    v.lookDistance = n.lookDistance;
    v.lookScale = n.lookScale;
    v.roll = static_cast<float>(orientation_ & 3) * (Pi / 2.0f);
    return v;
}

// In mode 0 update does not follow, as there is no target to compute. With placed_ cleared, the
// next setter jumps straight to its view.
void TableCamera::reset() {
    mode_ = 0;
    placed_ = false;
    transitionFrames_ = 0;
    transitionCounter_ = 0;
    shakePhase_ = -1.0f;
}

void TableCamera::setCameraNode(const CameraPair& camera, bool force) {
    mode_ = SingleMode;
    first_ = camera;
    // Once a view is placed, only the source changes here and follow eases over to it.
    if (placed_ && !force)
        return;
    place();
}

void TableCamera::setPair(Qd::s32 mode, const CameraPair& nearCamera, const CameraPair& farCamera, float dummyAz,
                          float dummyBz, bool force) {
    mode_ = mode;
    first_ = nearCamera;
    second_ = farCamera;
    dummyAz_ = dummyAz;
    dummyBz_ = dummyBz;
    if (placed_ && !force)
        return;
    place();
}

void TableCamera::setBallFollow(const CameraPair& nearCamera, const CameraPair& farCamera, float dummyAz,
                                float dummyBz, bool force) {
    setPair(BallFollowMode, nearCamera, farCamera, dummyAz, dummyBz, force);
}

void TableCamera::setFreeLook(const CameraPair& nearCamera, const CameraPair& farCamera, float dummyAz,
                              float dummyBz, bool force) {
    setPair(FreeLookMode, nearCamera, farCamera, dummyAz, dummyBz, force);
    resetLookRest();
}

void TableCamera::resetLookRest() {
    for (int k = 0; k < 3; ++k)
        rest3_[k] = look3_[k];
}

void TableCamera::place() {
    current_ = computeTarget();
    placed_ = true;
}

float TableCamera::freeLookBlend() {
    // The vectors' x is not part of the look.
    const float c2 = look3_[1] * look3_[1] + look3_[2] * look3_[2];
    const float r2 = rest3_[1] * rest3_[1] + rest3_[2] * rest3_[2];
    float l = 0.5f;
    if (c2 > 0.01f && r2 > 0.01f) {
        const float ci = 1.0f / Qd::qdSqrt(c2), ri = 1.0f / Qd::qdSqrt(r2);
        const float cy = look3_[1] * ci, cz = look3_[2] * ci;
        const float ry = rest3_[1] * ri, rz = rest3_[2] * ri;
        // The cross product of the two unit vectors is the sine of the turn away from the rest: no
        // turn gives 0.5, and a sine of 1/6 one way or the other gives 1 or 0.
        l = 3.0f * (ry * cz - cy * rz) + 0.5f;
    } else {
        // No usable direction: the present vector becomes the rest.
        resetLookRest();
    }
    // Without pointerLook the angle's result is replaced, though the rest may already have been
    // reset above. With padLook a value of 0.4 gives 0.8; otherwise pointerY 270 on a height of
    // 1080 gives 0.75.
    if (!look_.pointerLook) {
        if (look_.padLook) {
            const float v = look_.values[0] != 0.0f ? look_.values[0] : look_.values[1];
            l = 0.75f * v + 0.5f;
        } else {
            l = look_.screenHeight > 0.0f ? 1.0f - look_.pointerY / look_.screenHeight : 0.5f;
        }
    }
    return std::isfinite(l) ? l : 0.5f;
}

CameraView TableCamera::computeTarget() {
    const Qd::s32 selection = camera_ + orientation_;
    if (mode_ == SingleMode)
        return viewOf(first_.pick(selection));
    float l = 0.0f;
    if (mode_ == BallFollowMode) {
        // Dummies at one height leave no range: the near camera.
        const float span = dummyBz_ - dummyAz_;
        // With dummies at 10 and 30, a ball at 15 gives 0.25, a quarter of the way to the far
        // camera.
        l = span != 0.0f ? (ballZ_ - dummyAz_) / span : 0.0f;
    } else if (mode_ == FreeLookMode) {
        l = freeLookBlend();
    } else {
        throw std::logic_error("camera target asked for in mode " + std::to_string(mode_));
    }
    lastBlend_ = l;
    const CameraView a = viewOf(first_.pick(selection));
    const CameraView b = viewOf(second_.pick(selection));
    // Outside 0 to 1 the camera at that end is used whole, while lastBlend_ keeps the unclamped
    // value.
    if (l < 0.0f)
        return a;
    if (l > 1.0f)
        return b;
    CameraView v = a;
    Qd::Matrix_float::interpolate(v.matrix, a.matrix, b.matrix, l);
    v.fov = lerp(a.fov, b.fov, l);
    v.zNear = lerp(a.zNear, b.zNear, l);
    v.zFar = lerp(a.zFar, b.zFar, l);
    v.lookDistance = lerp(a.lookDistance, b.lookDistance, l);
    v.lookScale = lerp(a.lookScale, b.lookScale, l);
    return v;
}

void TableCamera::update(float dt) {
    if (mode_ != 0)
        follow(dt);
    // Free look: the look values turned into the screen's orientation.
    float in[3];
    // A non-finite value would stay in look3_ for good, since each step mixes the old vector into
    // the new.
    for (int k = 0; k < 3; ++k)
        in[k] = std::isfinite(look_.values[k]) ? look_.values[k] : 0.0f;
    const float a = in[0], b = in[1];
    switch (orientation_) {
    case 1: in[0] = b, in[1] = -a; break;
    case 2: in[0] = -b, in[1] = a; break;
    case 3: in[0] = -a, in[1] = -b; break;
    default: break;
    }
    // The power of dt makes the smoothing independent of the step size: two half steps retain as
    // much as one whole step.
    const float p = Qd::qdPow(LookRetained, dt);
    for (int k = 0; k < 3; ++k)
        look3_[k] = in[k] * (1.0f - p) + p * look3_[k];
}

void TableCamera::follow(float dt) {
    const float o = Qd::qdPow(Retained, dt);
    const CameraView target = computeTarget();
    if (camera_ != lastCamera_ || orientation_ != lastOrientation_) {
        // The start values come from the view on show, so a change in the middle of a transition
        // sets out from there.
        startFov_ = current_.fov;
        targetFov_ = target.fov;
        savedMatrix_ = current_.matrix;
        startMatrix_ = current_.matrix;
        startRoll_ = current_.roll;
        rollDelta_ = wrapAngle(target.roll - startRoll_);
        // The length follows the roll: a quarter turn gives 47 + 3 = 50 frames before the cap, no
        // roll gives 3.
        transitionFrames_ = static_cast<Qd::s32>(std::floor(std::fabs(rollDelta_) * 30.0f + 0.5f)) + 3;
        if (transitionFrames_ > MaxTransitionFrames)
            transitionFrames_ = MaxTransitionFrames;
        transitionCounter_ = 0;
        lastCamera_ = camera_;
        lastOrientation_ = orientation_;
    }
    if (transitionFrames_ > 0) {
        // Progress counts calls, not dt.
        ++transitionCounter_;
        const float t = static_cast<float>(transitionCounter_) / static_cast<float>(transitionFrames_);
        // Smoothstep, applied twice for a softer start and stop; 0, 0.5 and 1 stay where they are.
        const float s1 = (3.0f - 2.0f * t) * t * t;
        const float s2 = (3.0f - 2.0f * s1) * s1 * s1;
        targetFov_ = target.fov * (1.0f - o) + o * targetFov_;
        // The cosine factor falls from 1 to 0.5 at the halfway point and returns to 1, so the
        // field of view narrows during the move.
        current_.fov = (1.0f - (1.0f - std::cos(2.0f * Pi * s1)) / 4.0f) * (startFov_ + s2 * (targetFov_ - startFov_));
        // The end matrix keeps easing towards the target, which may itself move, while
        // savedMatrix_ stays fixed as the start. At s2 = 1 the view is exactly the end matrix.
        startMatrix_ = blendTowards(startMatrix_, target.matrix, 1.0f - o);
        Qd::Matrix_float::interpolate(current_.matrix, savedMatrix_, startMatrix_, s2);
        current_.roll = wrapAngle(startRoll_ + rollDelta_ * s2);
        if (transitionCounter_ >= transitionFrames_)
            transitionFrames_ = 0;
    } else {
        current_.fov = target.fov * (1.0f - o) + o * current_.fov;
        current_.zNear = target.zNear * (1.0f - o) + o * current_.zNear;
        current_.zFar = target.zFar * (1.0f - o) + o * current_.zFar;
        current_.matrix = blendTowards(target.matrix, current_.matrix, o);
        current_.roll = target.roll;
    }
    current_.lookDistance = target.lookDistance * (1.0f - o) + o * current_.lookDistance;
    current_.lookScale = target.lookScale * (1.0f - o) + o * current_.lookScale;
}

void TableCamera::startShake(float x, float z) {
    // A shake under way runs to its end; a call in the meantime is ignored.
    if (shakePhase_ >= 0.0f)
        return;
    shakePhase_ = 0.0f;
    shakeX_ = x;
    shakeZ_ = z;
}

void TableCamera::stepShake(float dt) {
    if (shakePhase_ < 0.0f)
        return;
    // One wave lasts 2 Pi / 50, about 0.126 of dt's unit. The phase then returns to -1, which
    // marks no shake.
    shakePhase_ += dt * 50.0f;
    if (shakePhase_ >= 2.0f * Pi)
        shakePhase_ = -1.0f;
}

float TableCamera::shakeOffsetX() const {
    // The raised cosine runs 0, 1, 0 over the wave, so the shake begins and ends without a jump;
    // at phase Pi the offset is the whole of shakeX_.
    return shakePhase_ < 0.0f ? 0.0f : (1.0f - std::cos(shakePhase_)) / 2.0f * shakeX_;
}
float TableCamera::shakeOffsetZ() const {
    return shakePhase_ < 0.0f ? 0.0f : (1.0f - std::cos(shakePhase_)) / 2.0f * shakeZ_;
}
