/*
 * Turns node names and ball keys from the camera logic into model nodes, feeds their matrices and
 * frustums to the table camera and copies the resulting view into the render camera. Names are
 * resolved once, when a view is selected; the resolved references are kept, and each frame reads
 * fresh matrices through them. Work that can fail on table data comes before the stored references
 * are replaced, so a refused request leaves the camera on its earlier nodes. start() has to run
 * first, because it supplies the aspect and the default clip planes and clears the mode. After
 * that, update() runs selection, refresh, camera step and render camera in that order.
 */
#include "table/play/table_camera_view.h"

#include "engine/core/log.h"
#include "engine/core/log_sections.h"
#include "engine/core/math.h"
#include "engine/scene/model/model.h"
#include "engine/scene/type_info.h"
#include "physics/world.h"
#include "table/input/input_state.h"
#include "table/play/ball_attachments.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

using Qd::Fp::PerspectiveCamera;
using Qd::Fp::Space;

constexpr Qd::s32 RefusalLevel = 3;
constexpr char OwnClipPlanes[] = "useOwnClipPlanes";

// Copies by length, so the source needs no terminator; null data or a negative length gives an
// empty string.
std::string text(Qd::PureString s) {
    return s.data ? std::string(s.data, static_cast<size_t>(s.length > 0 ? s.length : 0)) : std::string();
}

// True when no element is NaN or infinite. A NaN taken into a view that is smoothed from frame to
// frame would stay in it.
bool finite(const Qd::Matrix_float& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// The length test comes first, so memcmp does not read past a name shorter than three characters.
bool startsWith3d(const Space& s) {
    return !s.name.isNull() && s.name.length() >= 3 && std::memcmp(s.name.data(), "3d_", 3) == 0;
}

// A null s fails the cast and throws before it is dereferenced. The clip plane flag is read here
// and kept in the reference, so a later change to the property text shows only after the node is
// looked up again.
CameraNodeRef refOf(Space* s, const std::string& name) {
    auto* camera = dynamic_cast<PerspectiveCamera*>(s);
    if (!camera)
        throw CameraNodeError("node " + name + " is not a perspective camera");
    CameraNodeRef r;
    r.camera = camera;
    for (Space* c = s->firstChild(); c; c = c->nextSibling())
        if (startsWith3d(*c)) {
            r.look = c;
            break;
        }
    r.ownClipPlanes = cameraUsesOwnClipPlanes(*s);
    return r;
}

// A ball key of the logic as the attachments' 32-bit key; false outside.
bool ballKey(Qd::s64 ball, Qd::s32& key) {
    // Without the range test the cast could hit another ball: 4294967296 would narrow to key 0.
    if (ball < std::numeric_limits<Qd::s32>::min() || ball > std::numeric_limits<Qd::s32>::max())
        return false;
    key = static_cast<Qd::s32>(ball);
    return true;
}

// Borrows the characters instead of copying them, so the result must not outlive the text it
// points to.
std::string_view nameView(const GLStr& s) {
    const Qd::PureString v = s.view();
    return v.data ? std::string_view(v.data, static_cast<size_t>(v.length > 0 ? v.length : 0)) : std::string_view();
}

} // namespace

bool cameraUsesOwnClipPlanes(const Space& node) {
    // sizeof counts the terminating zero, so 17 - 1 = 16 characters are compared and further text
    // may follow them.
    const size_t n = sizeof OwnClipPlanes - 1;
    return node.userBlock.data && node.userBlock.length >= n && std::memcmp(node.userBlock.data, OwnClipPlanes, n) == 0;
}

CameraPairRef findCameraPair(const Qd::Fp::Model& model, Qd::PureString name) {
    const std::string n = text(name);
    Space* s = model.findNode(name);
    if (!s)
        throw CameraNodeError("the table model has no camera node " + n);
    CameraPairRef pair;
    pair.node = refOf(s, n);
    const std::string su = n + "_su";
    Space* v = model.findNode(Qd::PureString(su.data(), static_cast<Qd::s32>(su.size())));
    // Falling back to the node itself means su.camera is not null in a returned pair, which
    // readPair relies on when it dereferences both.
    pair.su = v ? refOf(v, su) : pair.node;
    return pair;
}

// ref.camera must be set, as it is in every reference made by refOf. The matrix is copied, so the
// result does not follow later movement of the node.
CameraNode readCameraNode(const CameraNodeRef& ref) {
    CameraNode n;
    PerspectiveCamera& c = *ref.camera;
    n.world = c.getWorldMatrix();
    const Qd::Fp::PerspectiveFrustum& f = c.frustum;
    n.fov = f.fov;
    n.zNear = f.near;
    n.zFar = f.far;
    n.ownClipPlanes = ref.ownClipPlanes;
    if (!finite(n.world) || !std::isfinite(n.fov) || !std::isfinite(n.zNear) || !std::isfinite(n.zFar))
        throw CameraNodeError("camera node " + text(c.name.toPureString()) + " is not finite");
    if (ref.look) {
        const Qd::Matrix_float& w = ref.look->getWorldMatrix();
        const float offset[3] = {w.m[3][0] - n.world.m[3][0], w.m[3][1] - n.world.m[3][1], w.m[3][2] - n.world.m[3][2]};
        const float* axis = n.world.m[2];
        // Row 2 is the view axis and row 3 the position. The minus makes distances along the
        // negative axis positive: with the camera at the origin, axis (0, 0, 1) and the look node
        // at (0, 0, -5), the result is 5. Only the difference of the two positions counts, so a
        // shift common to both nodes cancels out.
        n.lookDistance = -(offset[0] * axis[0] + offset[1] * axis[1] + offset[2] * axis[2]);
        // Length of the look node's first axis: a row of (0, 2, 0) gives a scale of 2.
        n.lookScale = Qd::qdSqrt(w.m[0][0] * w.m[0][0] + w.m[0][1] * w.m[0][1] + w.m[0][2] * w.m[0][2]);
        if (!std::isfinite(n.lookDistance) || !std::isfinite(n.lookScale))
            throw CameraNodeError("look node of " + text(c.name.toPureString()) + " is not finite");
    }
    return n;
}

CameraPair readCameraPair(const CameraPairRef& ref) { return {readCameraNode(ref.node), readCameraNode(ref.su)}; }

CameraFrameInput CameraFrameInput::fromRecord(const InputState& record, float screenWidth, float screenHeight) {
    CameraFrameInput in;
    // Keeps the two low bits, so the value is 0 to 3; 5 becomes 1.
    in.orientation = record.orientation & 3;
    in.screenWidth = screenWidth;
    in.screenHeight = screenHeight;
    in.look.screenHeight = screenHeight;
    // The pointer rests at mid-screen, 360 for a height of 720, since no pointer position is taken
    // from the record.
    in.look.pointerY = screenHeight * 0.5f;
    // Motion sensing wins over the stick. With neither, both flags stay false and the look values
    // stay 0.
    if (record.motionSensor) {
        in.look.pointerLook = true;
        for (int k = 0; k < 3; ++k)
            in.look.values[k] = record.motion[k];
    } else if (record.connected) {
        in.look.padLook = true;
        in.look.values[0] = record.rightStickX;
        in.look.values[1] = record.rightStickY;
    }
    return in;
}

TableCameraView::TableCameraView(Qd::Fp::Model& model, Physics::World& world, BallAttachments& attachments,
                                 const AttachmentBalls& balls)
    : model_(model), world_(world), attachments_(attachments), balls_(balls) {}

void TableCameraView::start(const CameraFrameInput& input) {
    Space* s = model_.findNode(Qd::PureString("camera", 6));
    auto* c = dynamic_cast<PerspectiveCamera*>(s);
    if (!c)
        throw CameraNodeError(s ? "the table model's camera node is not a perspective camera"
                                : "the table model has no camera node");
    // Checked before any member changes, so a throw leaves the view as it was.
    const Qd::Fp::PerspectiveFrustum& f = c->frustum;
    if (!std::isfinite(f.fov) || !std::isfinite(f.near) || !std::isfinite(f.far))
        throw CameraNodeError("the table model's camera node is not finite");
    // A width or height of zero or less would give a useless aspect or a division by zero, so 16:9
    // stands in for it.
    aspect_ = input.screenHeight > 0.0f && input.screenWidth > 0.0f ? input.screenWidth / input.screenHeight : 16.0f / 9.0f;
    render_.frustum.copyValues(f);
    render_.frustum.setAspect(aspect_);
    camera_.defaultNear = f.near;
    camera_.defaultFar = f.far;
    camera_.reset();
    camera_.setSelection(input.selectedCamera, input.orientation);
    // Must follow setSelection, because it copies the selection just stored there.
    camera_.takeSelection();
    camera_.setLook(input.look);
    // first_ and second_ keep their old references; refresh() does not touch them while the table
    // camera has no mode.
    modeWord_ = 0;
    trackedBall_ = 0;
    pipOn_ = false;
    pip_ = nullptr;
}

namespace {
// The topmost node above s (s itself for a root).
const Space& topOf(const Space& s) {
    const Space* t = &s;
    while (t->parent())
        t = t->parent();
    return *t;
}
} // namespace

// Subtracts the root's whole translation from the node's position: with the root at x 0.02, a node
// at world x 1.02 is taken as 1.0. Nodes outside the model's root, or a root that is not
// transformable, are left alone.
void TableCameraView::takeOutNudge(CameraNode& node, const Space& source) const {
    // The root's world matrix is its local one; a nudge only translates it.
    auto* root = dynamic_cast<Qd::Fp::Transformable*>(model_.root);
    if (!root || &topOf(source) != model_.root)
        return;
    const Qd::Matrix_float& m = root->getWorldMatrix();
    for (int c = 0; c < 3; ++c)
        node.world.m[3][c] -= m.m[3][c];
}

// The same correction for the z of a dummy, with 0 for a node that does not hang under the root.
float TableCameraView::nudgeZ(const Space& node) const {
    auto* root = dynamic_cast<Qd::Fp::Transformable*>(model_.root);
    return root && &topOf(node) == model_.root ? root->getWorldMatrix().m[3][2] : 0.0f;
}

// Both members are separate copies even when the variant is the node itself, so each has the
// displacement removed exactly once.
CameraPair TableCameraView::readPair(const CameraPairRef& ref) const {
    CameraPair pair = readCameraPair(ref);
    takeOutNudge(pair.node, *ref.node.camera);
    takeOutNudge(pair.su, *ref.su.camera);
    return pair;
}

void TableCameraView::refresh() {
    // Without a mode no pair need have been selected, and the camera pointers may still be null.
    if (camera_.mode() == 0)
        return;
    try {
        const CameraPair first = readPair(first_);
        // A single camera sets only first_, so second_ may be null or left from an earlier pair
        // and is not read. If reading the second pair throws, refreshCameras is not called and
        // neither pair changes.
        camera_.refreshCameras(first, camera_.mode() == TableCamera::SingleMode ? first : readPair(second_));
    } catch (const CameraNodeError& e) {
        // An animated node gone non-finite: the view keeps the last good one.
        refuse(e.what());
    }
    if (camera_.mode() == TableCamera::BallFollowMode)
        if (const Physics::Ball* b = world_.ballAt(trackedBall_))
            camera_.setBallZ(b->position.z);
}

void TableCameraView::update(float dt, const CameraFrameInput& input) {
    world_.clearBallContactMemory();
    camera_.setSelection(input.selectedCamera, input.orientation);
    camera_.setLook(input.look);
    // Has to come before the camera step, which would otherwise move towards the previous frame's
    // node matrices.
    refresh();
    camera_.update(dt);
    const CameraView v = camera_.view();
    render_.frustum.set(v.fov, aspect_, v.zNear, v.zFar);
    render_.setLocalMatrix(v.matrix);
}

void TableCameraView::restart() {
    camera_.stopShake();
    // The table camera has no target without a mode, so place() is skipped then. The refresh makes
    // it place from the present matrices.
    if (camera_.mode() != 0) {
        refresh();
        camera_.place();
    }
}

// The reason and the count are kept whatever the log level; only the log line depends on it.
void TableCameraView::refuse(const std::string& why) {
    lastRefusal_ = why;
    ++refusals_;
    if (Qd::qdLogSectionQd.enabled(RefusalLevel)) {
        const std::string line = "table camera: " + why;
        Qd::qdLogEmit(Qd::qdLogSectionQd, RefusalLevel, line.data(), static_cast<Qd::s32>(line.size()));
    }
}

Space* TableCameraView::node(Qd::PureString name, const char* what) const {
    Space* s = model_.findNode(name);
    if (!s)
        throw CameraNodeError(std::string("the table model has no ") + what + " node " + text(name));
    return s;
}

// Lookup and reading both finish before first_ is replaced. The mode word is left to the caller.
bool TableCameraView::showCameraNode(Qd::PureString name, bool force) {
    try {
        const CameraPairRef pair = findCameraPair(model_, name);
        const CameraPair nodes = readPair(pair);
        first_ = pair;
        camera_.setCameraNode(nodes, force);
        return true;
    } catch (const CameraNodeError& e) {
        refuse(e.what());
        return false;
    }
}

// Everything that can throw CameraNodeError runs before the first assignment to a member, so the
// two pairs and the reference matrix change together or not at all. The bottom limit and camera
// are the near side, the top ones the far side.
bool TableCameraView::showPair(Qd::s32 mode, const CameraDummies& d, bool force) {
    try {
        const Qd::Matrix_float reference = node(d.center.view(), "reference")->getWorldMatrix();
        Space* a = node(d.bottomLimit.view(), "dummy");
        Space* b = node(d.topLimit.view(), "dummy");
        // The dummies lose the root's displacement just as the camera nodes do, so both are in the
        // same frame: a dummy at 0.53 under a root at 0.03 counts as 0.5.
        const float az = a->getWorldMatrix().m[3][2] - nudgeZ(*a);
        const float bz = b->getWorldMatrix().m[3][2] - nudgeZ(*b);
        if (!finite(reference) || !std::isfinite(az) || !std::isfinite(bz))
            throw CameraNodeError("the dummies of " + text(d.bottomCamera.view()) + " are not finite");
        const CameraPairRef nearRef = findCameraPair(model_, d.bottomCamera.view());
        const CameraPairRef farRef = findCameraPair(model_, d.topCamera.view());
        const CameraPair nearCamera = readPair(nearRef);
        const CameraPair farCamera = readPair(farRef);
        first_ = nearRef;
        second_ = farRef;
        reference_ = reference;
        if (mode == TableCamera::BallFollowMode) {
            // The ball's z goes in before the mode is set, so a target worked out during that call
            // can use this ball instead of an earlier value.
            if (const Physics::Ball* b = world_.ballAt(trackedBall_))
                camera_.setBallZ(b->position.z);
            camera_.setBallFollow(nearCamera, farCamera, az, bz, force);
        } else {
            camera_.setFreeLook(nearCamera, farCamera, az, bz, force);
        }
        return true;
    } catch (const CameraNodeError& e) {
        refuse(e.what());
        return false;
    }
}

bool TableCameraView::showBallFollow(Qd::s32 ball, const CameraDummies& dummies, bool force) {
    modeWord_ = DummiesView;
    // Must be stored before showPair, which looks this ball up in the world.
    trackedBall_ = ball;
    return showPair(TableCamera::BallFollowMode, dummies, force);
}

bool TableCameraView::showFreeLook(const CameraDummies& dummies, bool force) {
    modeWord_ = SixaxisView;
    return showPair(TableCamera::FreeLookMode, dummies, force);
}

// The mode word changes only on success, so after a refusal setCameraFromDummies still goes by the
// earlier mode.
void TableCameraView::setCameraNode(const GLStr& name, bool force) {
    if (showCameraNode(name.view(), force))
        modeWord_ = NodeView;
}

// The mode word picks the view, so it has to be set beforehand, and for the ball view the tracked
// ball too. Any other mode word is refused and the view stays.
void TableCameraView::setCameraFromDummies(const CameraDummies& dummies, bool force) {
    if (modeWord_ == DummiesView)
        showPair(TableCamera::BallFollowMode, dummies, force);
    else if (modeWord_ == SixaxisView)
        showPair(TableCamera::FreeLookMode, dummies, force);
    else
        refuse("a dummies view asked for in camera mode " + std::to_string(modeWord_));
}

// A refusal leaves an earlier inset camera and its on state in place.
void TableCameraView::setPipCameraNode(const GLStr& name) {
    Space* s = model_.findNode(name.view());
    auto* c = dynamic_cast<PerspectiveCamera*>(s);
    if (!c) {
        refuse(s ? "picture-in-picture node " + text(name.view()) + " is not a perspective camera"
                 : "the table model has no picture-in-picture node " + text(name.view()));
        return;
    }
    // Writes into the model node's own frustum: its field of view stays, while the aspect and clip
    // planes are those start() took.
    c->frustum.set(c->frustum.fov, aspect_, camera_.defaultNear, camera_.defaultFar);
    pip_ = c;
    pipOn_ = true;
}

void TableCameraView::attachNodeToBall(const GLStr& name, Qd::s64 ball, Qd::s32 mode, float smoothing) {
    Qd::s32 key = 0;
    float position[3], velocity[3];
    // The position and velocity serve only to test that the ball exists. An unknown ball is
    // skipped without a refusal, even when the mode is out of range too.
    if (!ballKey(ball, key) || !balls_.ball(key, position, velocity))
        return;
    if (mode < BallAttachments::Follow || mode > BallAttachments::FaceBallLevel) {
        refuse("attachment mode " + std::to_string(mode) + " of node " + text(name.view()));
        return;
    }
    try {
        attachments_.attach(model_, nameView(name), key, mode, smoothing);
    } catch (const Qd::SceneLoadError& e) {
        refuse(e.what());
    }
}

void TableCameraView::detachNodeFromBall(const GLStr& name, Qd::s64 ball) {
    Qd::s32 key = 0;
    // A key outside 32 bits cannot have been attached, since attachNodeToBall drops it as well, so
    // there is nothing to detach.
    if (ballKey(ball, key))
        attachments_.detach(nameView(name), key);
}

void TableCameraView::detachNodeFromAllBalls(const GLStr& name) { attachments_.detachNode(nameView(name)); }

// For a missing node or one without a transform, out is left untouched and no refusal is counted.
bool TableCameraView::nodeLocalMatrix(const GLStr& name, Qd::Matrix_float& out) {
    auto* t = dynamic_cast<Qd::Fp::Transformable*>(model_.findNode(name.view()));
    if (!t)
        return false;
    out = t->getLocalMatrix();
    return true;
}

bool TableCameraView::setNodeLocalMatrix(const GLStr& name, const Qd::Matrix_float& m) {
    auto* t = dynamic_cast<Qd::Fp::Transformable*>(model_.findNode(name.view()));
    if (!t)
        return false;
    // The lookup comes first, so an unknown name just returns false, while a bad matrix for a
    // known node is also recorded as a refusal and not stored.
    if (!finite(m)) {
        refuse("a matrix that is not finite for node " + text(name.view()));
        return false;
    }
    t->setLocalMatrix(m);
    return true;
}
