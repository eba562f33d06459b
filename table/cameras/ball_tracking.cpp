/*
 * Ties a model node, named by dummy, to balls: one ball can drive its position and another, or the
 * same one, its orientation. attachPosition() and attachOrientation() record ball and mode in
 * saved fields and pass the link to the camera view. Smoothing values reach the view as arguments
 * of those calls, so the setters detach and attach again to make a new value count. reset() goes
 * back to the matrix and smoothing captured by onStart(), which has to run first. Around a
 * snapshot read the view's links are dropped and then rebuilt from the restored fields.
 */
#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "table/cameras/cameras.h"
#include "table/cameras/matrix_provider.h"

#include <cmath>

namespace {
// A value that is neither look-at mode becomes velocity tracking, so an unknown number is not
// rejected here; code that holds a restored or saved mode checks validOrientationMode() first.
Qd::s32 playTableMode(Qd::s64 orientationMode) {
    switch (orientationMode) {
    case BallTracking::LookAt:
        return CameraTableView::AttachLookAt;
    case BallTracking::HorizontalLookAt:
        return CameraTableView::AttachHorizontalLookAt;
    default:
        return CameraTableView::AttachVelocity;
    }
}

bool finiteMatrix(const Qd::Matrix_float& m) {
    for (const auto& row : m.m)
        for (float e : row)
            if (!std::isfinite(e))
                return false;
    return true;
}

bool validOrientationMode(Qd::s64 mode) {
    return mode == BallTracking::LookAt || mode == BallTracking::HorizontalLookAt || mode == BallTracking::AlongVelocity;
}
} // namespace

void BallTracking::onStart() {
    original_smooth_position = smooth_position;
    original_smooth_orientation = smooth_orientation;
    // A dummy the model lacks keeps the identity: the reset then has nothing
    // to put back.
    if (CameraTableView* v = glCameraView(this)) {
        Qd::Matrix_float m;
        if (v->nodeLocalMatrix(dummy, m))
            Matrix = m;
    }
}

void BallTracking::reset() {
    fnDetachAll();
    // Assigned directly and not through the setters: these values go to the view with the next
    // attach call.
    smooth_position = original_smooth_position;
    smooth_orientation = original_smooth_orientation;
    // A restored matrix with a non-finite element would place the dummy
    // nowhere: the node keeps where it is.
    if (!finiteMatrix(Matrix)) {
        glLog("%.*s: the start matrix of %.*s is not finite; the dummy stays", name.length, name.text, dummy.length,
              dummy.text);
        return;
    }
    if (CameraTableView* v = glCameraView(this))
        v->setNodeLocalMatrix(dummy, Matrix);
}

void BallTracking::beforeSnapshotRead() {
    // Drops the links on the view's side alone. The ball and mode fields are not cleared here,
    // because afterSnapshotRead() works from what the snapshot puts in them.
    if (CameraTableView* v = glCameraView(this))
        v->detachNodeFromAllBalls(dummy);
}

bool BallTracking::afterSnapshotRead() {
    // The restored numbers are set aside and the fields marked unset. Otherwise avoid_reattach
    // would compare ball 2 with ball 2 in attachPosition(), return early and leave the node
    // without its link in the view.
    const Qd::s64 b1 = AttachedBallPosition, b2 = AttachedBallOrientation;
    AttachedBallPosition = GLUnsetInt64;
    AttachedBallOrientation = GLUnsetInt64;
    if (PositionAttachMode == 1)
        attachPosition(b1);
    if (validOrientationMode(OrientationAttachMode))
        attachOrientation(b2, OrientationAttachMode);
    return false;
}

void BallTracking::attachPosition(Qd::s64 ball) {
    if (ball == AttachedBallPosition && avoid_reattach)
        return;
    // Detaching comes before the new values are stored: detachPosition() needs the old ball number
    // for the view and sets both fields to -1, which would wipe the new ones.
    detachPosition();
    AttachedBallPosition = ball;
    PositionAttachMode = 1;
    if (CameraTableView* v = glCameraView(this))
        v->attachNodeToBall(dummy, ball, CameraTableView::AttachPosition, smooth_position);
}

void BallTracking::attachOrientation(Qd::s64 ball, Qd::s64 mode) {
    if (ball == AttachedBallOrientation && avoid_reattach)
        return;
    detachOrientation();
    AttachedBallOrientation = ball;
    OrientationAttachMode = mode;
    if (CameraTableView* v = glCameraView(this))
        v->attachNodeToBall(dummy, ball, playTableMode(mode), smooth_orientation);
}

void BallTracking::detachPosition() {
    // A negative number means no ball is attached, so a second detach does nothing and does not
    // reach the view.
    if (AttachedBallPosition < 0)
        return;
    if (CameraTableView* v = glCameraView(this))
        v->detachNodeFromBall(dummy, AttachedBallPosition);
    AttachedBallPosition = -1;
    PositionAttachMode = -1;
}

void BallTracking::detachOrientation() {
    if (AttachedBallOrientation < 0)
        return;
    if (CameraTableView* v = glCameraView(this))
        v->detachNodeFromBall(dummy, AttachedBallOrientation);
    AttachedBallOrientation = -1;
    OrientationAttachMode = -1;
}

void BallTracking::fnSetSmoothPosition(const float* v) {
    smooth_position = *v;
    if (AttachedBallPosition >= 0) {
        // The number is copied first because detachPosition() sets the field to -1. That same -1
        // lets attachPosition() past its avoid_reattach check, so the link is made anew with the
        // new smoothing value.
        const Qd::s64 ball = AttachedBallPosition;
        detachPosition();
        attachPosition(ball);
    }
}

void BallTracking::fnSetSmoothOrientation(const float* v) {
    smooth_orientation = *v;
    if (AttachedBallOrientation >= 0) {
        // Both values are lost in detachOrientation(). A saved mode outside the three known ones
        // is not attached again, which leaves the orientation detached.
        const Qd::s64 ball = AttachedBallOrientation, mode = OrientationAttachMode;
        detachOrientation();
        if (validOrientationMode(mode))
            attachOrientation(ball, mode);
    }
}

const GLTypeDescriptor* BallTracking::getType() {
    using C = BallTracking;
    // The descriptor and the providers are static because the builder is given their addresses and
    // the returned pointer outlives this call. Once built is set, later calls skip the whole
    // setup.
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP ballPosP, posModeP, ballOriP, oriModeP;
    static GLFloatPVP origOriP, origPosP, smoothOriP, smoothPosP;
    static GLMatrixPVP matrixP;
    static GLGeometryPVPTable dummyP;
    static GLBoolPVP avoidP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallTracking").factory(&glFactory<C>).versions(0, GLAllVersions);
        for (GLInt64PVP* p : {&ballPosP, &posModeP, &ballOriP, &oriModeP})
            p->setDefault(GLUnsetInt64);
        avoidP.setDefault(true);
        // Ball and mode have to be saved as pairs: afterSnapshotRead() uses the mode to decide
        // whether the ball number is attached again.
        b.property("AttachedBallPosition", &ballPosP, &glSetField<&C::AttachedBallPosition>,
                   &glGetField<&C::AttachedBallPosition>, GLFlagsInternalSaved);
        b.property("PositionAttachMode", &posModeP, &glSetField<&C::PositionAttachMode>,
                   &glGetField<&C::PositionAttachMode>, GLFlagsInternalSaved);
        b.property("AttachedBallOrientation", &ballOriP, &glSetField<&C::AttachedBallOrientation>,
                   &glGetField<&C::AttachedBallOrientation>, GLFlagsInternalSaved);
        b.property("OrientationAttachMode", &oriModeP, &glSetField<&C::OrientationAttachMode>,
                   &glGetField<&C::OrientationAttachMode>, GLFlagsInternalSaved);
        b.property("original_smooth_orientation", &origOriP, &glSetField<&C::original_smooth_orientation>,
                   &glGetField<&C::original_smooth_orientation>, GLFlagsInternalSaved);
        b.property("original_smooth_position", &origPosP, &glSetField<&C::original_smooth_position>,
                   &glGetField<&C::original_smooth_position>, GLFlagsInternalSaved);
        b.property("Matrix", &matrixP, &glSetField<&C::Matrix>, &glGetField<&C::Matrix>, GLFlagsInternalSaved, 4);
        b.property("dummy", &dummyP, &glSetField<&C::dummy>, &glGetField<&C::dummy>, GLFlagsSaved);
        b.property("smooth_orientation", &smoothOriP, &glSetField<&C::smooth_orientation>,
                   &glGetField<&C::smooth_orientation>, GLFlagsSaved);
        b.property("smooth_position", &smoothPosP, &glSetField<&C::smooth_position>,
                   &glGetField<&C::smooth_position>, GLFlagsSaved);
        b.property("avoid_reattach", &avoidP, &glSetField<&C::avoid_reattach>, &glGetField<&C::avoid_reattach>,
                   GLFlagsSaved);
        b.function("setSmoothPosition", "float", &glCall<&C::fnSetSmoothPosition>);
        b.function("setSmoothOrientation", "float", &glCall<&C::fnSetSmoothOrientation>);
        b.function("attachPositionToBall", "Qd::s64", &glCall<&C::fnAttachPosition>);
        b.function("attachOrientationToBall_velocity", "Qd::s64", &glCall<&C::fnAttachVelocity>);
        b.function("attachOrientationToBall_lookAt", "Qd::s64", &glCall<&C::fnAttachLookAt>);
        b.function("attachOrientationToBall_horizontalLookAt", "Qd::s64", &glCall<&C::fnAttachHorizontalLookAt>);
        b.function("detach_position", "void", &glCall<&C::detachPosition>);
        b.function("detach_orientation", "void", &glCall<&C::detachOrientation>);
        b.function("detach_all", "void", &glCall<&C::fnDetachAll>);
        b.publish();
    }
    return &record;
}
