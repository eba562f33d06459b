// The table's camera logic: the selectable views ("Camera" and the
// ball-following "BallTrackingCamera"), camera interfaces that take the view
// over for a while ("CameraInterface", "SimpleFixedCameraInterface"), the
// camera manager that chooses what the play table shows ("CameraManager",
// "CameraManagerNG"), ball tracking of a dummy node ("BallTracking"), and
// the small special cameras (debug, six-axis, picture-in-picture).
#pragma once
#include "engine/core/matrix.h"
#include <cstdint>
#include "logic/core/target.h"
#include "logic/providers/enum_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/table/table_parts.h"
#include "table/balls/ball_services.h"
#include "table/cameras/camera_view.h"

class CameraManager;
class DMInterfaceBase;
class GLTable;
class Timer;
struct PermanentStorageGroup;

class GLCamera : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    GLStr cameraName = GLStr::fromText("camera");
    GLStr centerDummy;
    GLStr bottomLimitDummy;
    GLStr topLimitDummy;
    GLStr bottomCamera;
    GLStr topCamera;
    bool MultiballCamera = false;
    Qd::s64 index = GLUnsetIndex;
    // The manager that collected the camera; never cleared.
    CameraManager* manager = nullptr;

    static constexpr Qd::s64 GLUnsetIndex = INT64_MIN;

    virtual void activate() {}
    virtual bool isRequested() const { return false; }
    void onStart() override;
    CameraDummies dummies() const;

private:
    void fnActivate() { activate(); }
};

class CameraInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    GLCameraDisableMode disableChange = GLCameraDisableMode::True;
    // Only "False" lets the player change cameras while this one is active.
    bool allowsChange() const { return disableChange == GLCameraDisableMode::False; }
    virtual void applyView(bool force) {}

    static Qd::s32 sigActivated, sigNotAllowed, sigDeactivated;
};

GL_OBJECT_PVP(GLObjectPVPCameraInterface, CameraInterface, "CameraInterface");

class CameraManager : public GLTarget, public GLTableCameraManager, public BallCameraControl {
public:
    static const GLTypeDescriptor* getType();
    // Capacity of a caller's list of camera slots.
    static constexpr Qd::s32 SlotListCapacity = 100;
    // A ball slower than this (squared speed) is not followed.
    static constexpr float MovingSpeedSq = 0.0004f;

    CameraInterface* ActiveCamera = nullptr;
    Qd::s64 Actual = 0;
    Qd::s64 CameraMode = 0;
    bool EnableFreeCam = false;
    float changeTimeout = 1.0f;
    GLStr FixedCamera = GLStr::fromText("Camera_01");
    GLStr SplitScreenFixedCamera = GLStr::fromText("Camera_01");
    float ps3_specialView_Threshold = 0.3f;
    DMInterfaceBase* camDMI = nullptr;

    Qd::s32 pendingMode = 0;
    Timer* changeTimer = nullptr;
    GLArray<GLCamera*> cameras;
    PermanentStorageGroup* storage = nullptr;
    Qd::s32 trackedBall = 0;
    Qd::u8 started = 0;
    Qd::u8 buttonHeld = 0;
    float pressTime = 0.0f;
    Qd::u8 specialViewActive = 0;
    Qd::u8 specialViewLocked = 0;

    ~CameraManager() override;

    virtual void emitDefaults();
    virtual void selectCamera(Qd::s32 index);
    virtual void reportViewPress();
    virtual void applyCamera(bool force);
    virtual void reapplyCamera();

    void onStart() override;
    void onActivate() override { reset(); }
    bool afterSnapshotRead() override;
    void reset() override;

    // GLTableCameraManager: the logic-frame step and the view button.
    void update() override;
    bool letsTableRun() override { return updateViewButton(); }
    void cameraHoldChanged() override { reapplyCamera(); }
    // BallCameraControl.
    void defaultCamera() override { emitDefaults(); }

    bool updateViewButton();
    void requestMode(Qd::s32 mode);
    void endSpecialView();
    void forceSpecialView();
    void setActiveInterface(CameraInterface* next);
    void releaseInterface();
    void collectCameras(bool requestedOnly);
    // Occupied slots ascending into out (room for SlotListCapacity), count
    // in count.
    void listCameraSlots(Qd::s32* out, Qd::s32& count) const;

    // The camera at a slot; null for an empty slot or an index outside the
    // array (negative and unset included).
    GLCamera* cameraAt(Qd::s64 index) const;
    bool changesAllowed() const { return !ActiveCamera || ActiveCamera->allowsChange(); }
    bool timerRunning() const;
    void cancelTimer();

    static Qd::s32 sigSplitScreenMode, sigSelected, sigDefault, sigDisabled, sigEnabled, sigCameraJustPressed,
        sigSpecialViewPressed, sigSpecialViewActivated, sigSpecialViewDeactivated, sigChangeNotAllowed;

protected:
    GLTable* table() const;
    CameraTableView* view() const;
    // The split-screen fixed node is shown instead of any camera.
    bool splitScreenShown() const;
    void showDummies(const GLCamera& camera, bool force);
    void showNode(const GLStr& node, bool force);
    void announce(const GLCamera* camera);
    // Integer value n of the storage group (grown to n + 1 values).
    Qd::s64 storedValue(Qd::s32 n);
    void store(Qd::s32 n, Qd::s64 value);
    void deactivateInterface();

private:
    // The view button when the table's controller answers none itself.
    InputRecordViewButton recordButton_;
    Timer* makeTimer();
    void fnEnableFreeCam(const bool* v);
    void fnGetSplitScreenMode();
    void fnForceSetMulticam();
};

class CameraManagerNG : public CameraManager {
public:
    static const GLTypeDescriptor* getType();
    // From this logic revision on a multiball camera shows its top node.
    static constexpr Qd::s32 TopNodeRevision = 3;

    Qd::s64 ActualMulti = 0;

    void emitDefaults() override;
    void selectCamera(Qd::s32 index) override;
    void reportViewPress() override;
    void applyCamera(bool force) override;

    void onStart() override;
    bool afterSnapshotRead() override;
    void reset() override;

    static Qd::s32 sigCameraJustPressedMultiball, sigDefaultMulti, sigSingleCameraSelected,
        sigSplitScreenCameraSelected, sigMultiCameraSelected;

private:
    void fnUpdateCamera(const bool* force) { applyCamera(*force); }
    void fnSetDefaulSingleCameraIndex(const Qd::s64* v) { Actual = *v; }
    void fnSetDefaultMultiCam(const Qd::s64* v);
    void fnSetSplitScreenFxdCamera(const GLUcs2* name);
    void fnReInitializeCameras() { collectCameras(true); }
};

class BallTracking : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // "OrientationAttachMode" values.
    static constexpr Qd::s64 LookAt = 1, HorizontalLookAt = 2, AlongVelocity = 3;

    Qd::s64 AttachedBallPosition = INT64_MIN;
    Qd::s64 PositionAttachMode = INT64_MIN;
    Qd::s64 AttachedBallOrientation = INT64_MIN;
    Qd::s64 OrientationAttachMode = INT64_MIN;
    float original_smooth_orientation = 0.0f;
    float original_smooth_position = 0.0f;
    Qd::Matrix_float Matrix;
    GLStr dummy;
    float smooth_orientation = 0.0f;
    float smooth_position = 0.0f;
    bool avoid_reattach = true;

    void onStart() override;
    void beforeSnapshotRead() override;
    bool afterSnapshotRead() override;
    void reset() override;

    void attachPosition(Qd::s64 ball);
    void attachOrientation(Qd::s64 ball, Qd::s64 mode);
    void detachPosition();
    void detachOrientation();

private:
    void fnSetSmoothPosition(const float* v);
    void fnSetSmoothOrientation(const float* v);
    void fnAttachPosition(const Qd::s64* b) { attachPosition(*b); }
    void fnAttachVelocity(const Qd::s64* b) { attachOrientation(*b, AlongVelocity); }
    void fnAttachLookAt(const Qd::s64* b) { attachOrientation(*b, LookAt); }
    void fnAttachHorizontalLookAt(const Qd::s64* b) { attachOrientation(*b, HorizontalLookAt); }
    void fnDetachAll() {
        detachPosition();
        detachOrientation();
    }
};

class BallTrackingCamera : public GLCamera {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 requested = 0;

    void onStart() override { requested = 0; }
    void activate() override;
    bool isRequested() const override { return requested != 0; }

    static Qd::s32 sigMultiBallCamera, sigSingleBallCamera;

private:
    void fnGetMultiballCamera();
};

class BallCameraInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    bool immediately = false;
    GLStr Camera;
    GLStr SplitScreenCamera;

    void onStart() override;
    bool afterSnapshotRead() override;

private:
    void fnActivate();
};

class SimpleFixedCameraInterface : public CameraInterface {
public:
    static const GLTypeDescriptor* getType();

    GLStr Camera;
    GLStr SplitScreenCamera;
    bool immediately = false;

    void onStart() override;
    void applyView(bool force) override;

private:
    void fnActivate();
    void fnRestore();
};

class DebugCamera : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    bool immediately = false;
    GLStr Camera;

private:
    void fnActivate();
};

class SixaxisCamera : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    GLStr cameraName = GLStr::fromText("camera");
    GLStr centerDummy;
    GLStr bottomLimitDummy;
    GLStr topLimitDummy;
    GLStr bottomCamera;
    GLStr topCamera;

private:
    void fnActivate();
};

class PIP_Camera : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    GLStr Camera;

private:
    void fnPipOff();
    void fnActivate();
};

class PIPConfig : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    static Qd::s32 sigPipMode, sigPipOff, sigPipGuideOnly, sigPipGuideAndFx, sigPipPermanent;

private:
    void fnGetConf();
};

// The table's camera manager, null when it has none.
CameraManager* glCameraManagerOf(const GLTarget* object);
// The node an interface shows: "Camera", or its split-screen node on a table
// of a split-screen pair whose override flag is clear.
const GLStr& glShownCameraNode(const GLTarget* object, const GLStr& camera, const GLStr& splitScreen);
