// The table camera over the table model: the camera logic names model
// nodes (camera nodes, dummies, the picture-in-picture camera, nodes tied
// to balls) and this view looks them up, feeds the table camera and keeps
// the render camera. The play table owns one and drives it: start() at the
// start pass, update() every frame on the main thread, restart() when the
// table restarts.
//
// Camera nodes: a camera node is a perspective camera of the model; its
// "_su" variant is the node named like it with "_su" appended (the node
// itself when the model has none), its look node the first child whose name
// begins with "3d_". A node uses its own clip planes when its property text
// (the text block the model file attaches to the node) begins with
// "useOwnClipPlanes".
//
// A name the model does not hold, a camera node that is no perspective
// camera, or one whose matrix or frustum is not finite, is table data this
// view cannot show: the request is refused with a logged message (kept in
// lastRefusal()) and the view stays as it was.
#pragma once
#include "engine/core/string.h"
#include "engine/scene/camera.h"
#include "table/cameras/camera_view.h"
#include "table/play/table_camera.h"

#include <stdexcept>
#include <string>

struct InputState;
class AttachmentBalls;
class BallAttachments;

namespace Qd::Fp {
class Model;
class Space;
class Transformable;
} // namespace Qd::Fp

namespace Physics {
class World;
}

class CameraNodeError : public std::runtime_error {
public:
    explicit CameraNodeError(const std::string& what) : std::runtime_error(what) {}
};

// One selected camera node and its look node.
struct CameraNodeRef {
    Qd::Fp::PerspectiveCamera* camera = nullptr;
    Qd::Fp::Space* look = nullptr;
    bool ownClipPlanes = false;
};

struct CameraPairRef {
    CameraNodeRef node;
    CameraNodeRef su;
};

// The property text of the node begins with "useOwnClipPlanes".
bool cameraUsesOwnClipPlanes(const Qd::Fp::Space& node);
// The named camera node with its variant and look nodes (CameraNodeError
// when the model has no such node or it is no perspective camera).
CameraPairRef findCameraPair(const Qd::Fp::Model& model, Qd::PureString name);
// The node's present world matrix, field of view, clip planes and look
// values (CameraNodeError when any of them is not finite).
CameraNode readCameraNode(const CameraNodeRef& ref);
CameraPair readCameraPair(const CameraPairRef& ref);

// What the view takes from the input layer and the screen each frame.
struct CameraFrameInput {
    Qd::s32 selectedCamera = 0;
    Qd::s32 orientation = 0;
    CameraLook look;
    float screenWidth = 1280.0f;
    float screenHeight = 720.0f;

    // From an input record: its screen orientation, and as look values the
    // motion vector while the pad senses motion, else the right stick. The
    // record holds no camera choice of its own (0).
    static CameraFrameInput fromRecord(const InputState& record, float screenWidth, float screenHeight);
};

class TableCameraView : public CameraTableView {
public:
    TableCameraView(Qd::Fp::Model& model, Physics::World& world, BallAttachments& attachments,
                    const AttachmentBalls& balls);

    // Start pass: the render camera takes the eight frustum values of the
    // model's "camera" node and the screen's aspect, the table camera its
    // near and far as defaults and is reset (no mode, not placed, shake
    // off), and the present selection is taken. A model without a usable
    // "camera" node throws CameraNodeError (the table cannot load).
    void start(const CameraFrameInput& input);
    // Every frame, before the table step: the world's ball-contact memory is
    // cleared, the selected nodes and the tracked ball read again, the
    // camera moved towards its target and the render camera placed. The
    // camera stands still while a nudge moves the table's root under it.
    void update(float dt, const CameraFrameInput& input);
    // The table's restart: the target straight into the view, shake off.
    void restart();

    // ---- The play table's own set-ups (the camera logic comes through the
    // interface below).
    bool showCameraNode(Qd::PureString node, bool force);
    bool showBallFollow(Qd::s32 ball, const CameraDummies& dummies, bool force);
    bool showFreeLook(const CameraDummies& dummies, bool force);

    // ---- CameraTableView.
    void setCameraNode(const GLStr& node, bool force) override;
    void setCameraMode(Qd::s32 mode) override { modeWord_ = mode; }
    void setTrackedBall(Qd::s32 ball) override { trackedBall_ = ball; }
    void setCameraFromDummies(const CameraDummies& dummies, bool force) override;
    void resetSixaxisReference() override { camera_.resetLookRest(); }
    void setPipCameraNode(const GLStr& node) override;
    void setPipOff() override { pipOn_ = false; }
    void attachNodeToBall(const GLStr& node, Qd::s64 ball, Qd::s32 mode, float smoothing) override;
    void detachNodeFromBall(const GLStr& node, Qd::s64 ball) override;
    void detachNodeFromAllBalls(const GLStr& node) override;
    bool nodeLocalMatrix(const GLStr& node, Qd::Matrix_float& out) override;
    bool setNodeLocalMatrix(const GLStr& node, const Qd::Matrix_float& m) override;
    bool splitScreenPair() const override { return splitScreen; }
    Qd::s32 logicRevision() const override { return revision; }
    Qd::s32 pipSetting() const override { return pip; }

    // Set by the play table from its set-up and the player's profile.
    bool splitScreen = false;
    Qd::s32 revision = 0;
    Qd::s32 pip = 0;

    // The renderer draws the inset when a camera was chosen, the game mode
    // is 0 or above 1, its target exists and the display settings enable it.
    static bool pipDrawn(bool pipOn, Qd::s32 gameMode, bool targetExists, bool enabled)
    {
        return pipOn && gameMode != 1 && gameMode >= 0 && targetExists && enabled;
    }

    TableCamera& camera() { return camera_; }
    const TableCamera& camera() const { return camera_; }
    // The camera the renderer draws the table with: the current view's
    // matrix, field of view and clip planes at the screen's aspect (the roll
    // is the view's).
    Qd::Fp::PerspectiveCamera& renderCamera() { return render_; }
    bool pipOn() const { return pipOn_; }
    Qd::Fp::PerspectiveCamera* pipCamera() const { return pipOn_ ? pip_ : nullptr; }
    Qd::s32 cameraMode() const { return modeWord_; }
    Qd::s32 trackedBall() const { return trackedBall_; }
    const Qd::Matrix_float& referenceMatrix() const { return reference_; }
    const std::string& lastRefusal() const { return lastRefusal_; }
    Qd::s32 refusals() const { return refusals_; }

private:
    bool showPair(Qd::s32 mode, const CameraDummies& dummies, bool force);
    void refresh();
    // The nodes as the standing camera sees them: a node under the model's
    // root without the root's displacement (the nudge moves the table, not
    // the camera).
    CameraPair readPair(const CameraPairRef& ref) const;
    void takeOutNudge(CameraNode& node, const Qd::Fp::Space& source) const;
    float nudgeZ(const Qd::Fp::Space& node) const;
    Qd::Fp::Space* node(Qd::PureString name, const char* what) const;
    void refuse(const std::string& why);

    Qd::Fp::Model& model_;
    Physics::World& world_;
    BallAttachments& attachments_;
    const AttachmentBalls& balls_;
    TableCamera camera_;
    Qd::Fp::PerspectiveCamera render_;
    float aspect_ = 16.0f / 9.0f;
    Qd::s32 modeWord_ = 0;
    Qd::s32 trackedBall_ = 0;
    CameraPairRef first_, second_;
    Qd::Matrix_float reference_;
    bool pipOn_ = false;
    Qd::Fp::PerspectiveCamera* pip_ = nullptr;
    std::string lastRefusal_;
    Qd::s32 refusals_ = 0;
};
