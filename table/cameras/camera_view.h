// What the camera types need of the play table: show a camera node or a
// dummies-driven view, the picture-in-picture inset, the six-axis view,
// node-to-ball attachments, the local matrix of a named node, and the few
// facts of the table's set-up that decide which view is meant. The play
// table implements it as a second base; the camera types find it through
// the table's play table.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "logic/core/gl_string.h"

class GLTarget;

// The node names of a dummies-driven view.
struct CameraDummies {
    GLStr bottomLimit;
    GLStr topLimit;
    GLStr bottomCamera;
    GLStr center;
    GLStr topCamera;
};

class CameraTableView {
public:
    // Camera modes of the play table.
    static constexpr Qd::s32 NodeView = 1;
    static constexpr Qd::s32 DummiesView = 2;
    static constexpr Qd::s32 SixaxisView = 3;
    // Node-to-ball attachment modes.
    static constexpr Qd::s32 AttachPosition = 0;
    static constexpr Qd::s32 AttachVelocity = 1;
    static constexpr Qd::s32 AttachLookAt = 2;
    static constexpr Qd::s32 AttachHorizontalLookAt = 3;

    virtual ~CameraTableView() = default;

    // Camera mode 1 with the named camera node; the view is recomputed unless
    // one is set and force is false.
    virtual void setCameraNode(const GLStr& node, bool force) = 0;
    virtual void setCameraMode(Qd::s32 mode) = 0;
    virtual void setTrackedBall(Qd::s32 ball) = 0;
    // The view of the named dummies for the mode set before.
    virtual void setCameraFromDummies(const CameraDummies& dummies, bool force) = 0;
    // The six-axis reference direction := the filtered six-axis direction.
    virtual void resetSixaxisReference() = 0;
    // Picture-in-picture on with that node, and off.
    virtual void setPipCameraNode(const GLStr& node) = 0;
    virtual void setPipOff() = 0;

    // At most 16 attachments; further ones, and keys that name no ball of
    // the physics world, are ignored by the play table.
    virtual void attachNodeToBall(const GLStr& node, Qd::s64 ball, Qd::s32 mode, float smoothing) = 0;
    virtual void detachNodeFromBall(const GLStr& node, Qd::s64 ball) = 0;
    virtual void detachNodeFromAllBalls(const GLStr& node) = 0;
    // The local matrix of a node of the table model (pending constraints
    // applied first); false when the model has no such node.
    virtual bool nodeLocalMatrix(const GLStr& node, Qd::Matrix_float& out) = 0;
    virtual bool setNodeLocalMatrix(const GLStr& node, const Qd::Matrix_float& m) = 0;

    // The table was built as one of a split-screen pair.
    virtual bool splitScreenPair() const { return false; }
    // The revision number of the table's logic description.
    virtual Qd::s32 logicRevision() const { return 0; }
    // The player's picture-in-picture setting, 0 to 3.
    virtual Qd::s32 pipSetting() const { return 0; }
};

// A play table that keeps its camera side in a member rather than as a
// base.
class CameraViewOwner {
public:
    virtual ~CameraViewOwner() = default;
    virtual CameraTableView* cameraView() = 0;
};

// The view button of the pad as the table reads it. A controller may
// answer it as a second base; otherwise the manager reads the current
// input record (InputRecordViewButton).
class CameraViewButton {
public:
    virtual ~CameraViewButton() = default;
    virtual bool viewHeld() const = 0;
};

// The "view" command of the current input record (the second player's
// while the second table of a split-screen pair steps).
class InputRecordViewButton : public CameraViewButton {
public:
    bool viewHeld() const override;
};

// The view of the table that owns the object's engine: the play table
// itself or the view it owns; null when it offers none.
CameraTableView* glCameraView(const GLTarget* object);
