// The table's view camera state: the target view of the current mode,
// smoothed towards every frame, with a timed transition (a zoom dip in the
// middle of the move) when the player switches cameras or the screen turns,
// the free-look vector and the shake. The camera nodes come in already read
// (see CameraNode; table_camera_view.h reads them from the table model);
// the renderer reads the current view.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"

// What a view needs of one camera node.
struct CameraNode {
    Qd::Matrix_float world;
    float fov = 0.8f;
    float zNear = 0.1f;
    float zFar = 100.0f;
    // The node's property text begins with "useOwnClipPlanes": its near and
    // far replace the table camera's.
    bool ownClipPlanes = false;
    // A "3d_" child: its distance along the view axis and its first axis's
    // length; else 0.5 and 1.
    float lookDistance = 0.5f;
    float lookScale = 1.0f;
};

// A camera of a pair: the node and its "_su" variant (the node itself when
// the model has none).
struct CameraPair {
    CameraNode node;
    CameraNode su;
    // The selected camera of the input record plus the screen orientation:
    // odd uses the variant.
    const CameraNode& pick(Qd::s32 selection) const { return (selection & 1) ? su : node; }
};

struct CameraView {
    Qd::Matrix_float matrix;
    float fov = 0.8f;
    float zNear = 0.1f;
    float zFar = 100.0f;
    float lookDistance = 0.5f;
    float lookScale = 1.0f;
    float roll = 0.0f;
};

// The player's look control of one frame.
struct CameraLook {
    // The input record's three look values.
    float values[3] = {0, 0, 0};
    // The look vector is live (the pad's motion sensing): free look follows
    // the smoothed vector. Otherwise the pad look (values[0], else
    // values[1]) or, without it, the pointer's height on the screen decides.
    bool pointerLook = false;
    bool padLook = false;
    float pointerY = 0.0f;
    float screenHeight = 0.0f;
};

class TableCamera {
public:
    static constexpr float Retained = 0.00671845f;
    static constexpr float LookRetained = 0.05f;
    static constexpr Qd::s32 MaxTransitionFrames = 50;
    static constexpr Qd::s32 SingleMode = 1;
    static constexpr Qd::s32 BallFollowMode = 2;
    static constexpr Qd::s32 FreeLookMode = 3;

    // The table camera's near and far defaults.
    float defaultNear = 0.1f;
    float defaultFar = 100.0f;

    // Back to the start-pass state: no mode, not placed, no transition,
    // shake off; the free-look vectors stay.
    void reset();

    // Mode 1 with one camera; the view is placed at once when forced or not
    // yet placed.
    void setCameraNode(const CameraPair& camera, bool force);
    // Mode 2: the ball's z between dummy A's and dummy B's chooses between
    // the near and the far camera.
    void setBallFollow(const CameraPair& nearCamera, const CameraPair& farCamera, float dummyAz, float dummyBz,
                       bool force);
    // Mode 3: the look control chooses between the near and the far camera;
    // the current free-look vector becomes the rest position.
    void setFreeLook(const CameraPair& nearCamera, const CameraPair& farCamera, float dummyAz, float dummyBz,
                     bool force);
    // New matrices of the selected nodes (an animated camera moves) without
    // a new selection.
    void refreshCameras(const CameraPair& first, const CameraPair& second)
    {
        first_ = first;
        second_ = second;
    }
    void setBallZ(float z) { ballZ_ = z; }
    // The input's selected camera and the screen orientation (0 to 3).
    void setSelection(Qd::s32 camera, Qd::s32 orientation)
    {
        camera_ = camera;
        orientation_ = orientation & 3;
    }
    // The selection the next update compares with (the start pass takes the
    // current one, so the first frame starts no transition).
    void takeSelection()
    {
        lastCamera_ = camera_;
        lastOrientation_ = orientation_;
    }
    void setLook(const CameraLook& look) { look_ = look; }
    // The rest position := the smoothed free-look vector.
    void resetLookRest();

    // The target of the current mode (mode 3 re-anchors its rest vector
    // when either vector is too short). A mode outside 1 to 3 throws
    // std::logic_error.
    CameraView computeTarget();
    // The target straight into the current view (the table's restart).
    void place();
    void update(float dt);

    // A shake starts when none runs; the physics frame advances it.
    void startShake(float x, float z);
    void stepShake(float dt);
    void stopShake() { shakePhase_ = -1.0f; }
    // The playfield offset of the running shake (0 when off).
    float shakeOffsetX() const;
    float shakeOffsetZ() const;
    float shakePhase() const { return shakePhase_; }

    // The view the renderer draws with. A nudge moves the table model (its
    // root) under a camera that stands still: the camera nodes come in with
    // the root's displacement taken out (TableCameraView).
    CameraView view() const { return current_; }
    Qd::s32 mode() const { return mode_; }
    bool placed() const { return placed_; }
    Qd::s32 transitionFrames() const { return transitionFrames_; }
    Qd::s32 transitionCounter() const { return transitionCounter_; }
    const float* lookVector() const { return look3_; }
    const float* lookRest() const { return rest3_; }
    // The interpolation value of the last mode 2 or 3 target.
    float lastBlend() const { return lastBlend_; }

private:
    CameraView viewOf(const CameraNode& node) const;
    void setPair(Qd::s32 mode, const CameraPair& nearCamera, const CameraPair& farCamera, float dummyAz,
                 float dummyBz, bool force);
    float freeLookBlend();
    void follow(float dt);

    Qd::s32 mode_ = 0;
    bool placed_ = false;
    CameraPair first_, second_;
    float dummyAz_ = 0.0f, dummyBz_ = 1.0f, ballZ_ = 0.0f;
    Qd::s32 camera_ = 0, orientation_ = 0;
    Qd::s32 lastCamera_ = 0, lastOrientation_ = 0;
    CameraView current_;
    CameraLook look_;
    float look3_[3] = {0, 0, 0};
    float rest3_[3] = {0, 0, 0};
    float lastBlend_ = 0.0f;
    // Transition.
    float startFov_ = 0.0f, targetFov_ = 0.0f, startRoll_ = 0.0f, rollDelta_ = 0.0f;
    Qd::s32 transitionFrames_ = 0, transitionCounter_ = 0;
    Qd::Matrix_float startMatrix_, savedMatrix_;
    // Shake.
    float shakePhase_ = -1.0f, shakeX_ = 0.0f, shakeZ_ = 0.0f;
};
