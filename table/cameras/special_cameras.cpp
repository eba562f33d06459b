/*
 * Script-callable objects that hand camera nodes to the table view. One goes through the camera
 * manager as its active interface, one writes to the view directly, one fills the
 * picture-in-picture view, and one reports the picture-in-picture setting as signals. In each
 * class getType fills a static descriptor on the first call and returns the same one afterwards.
 * Manager and view are looked up again at every call, and a null result is skipped.
 */
#include "logic/blocks/block_support.h"
#include "logic/blocks/timer.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "table/cameras/cameras.h"

// ---- SimpleFixedCameraInterface

void SimpleFixedCameraInterface::onStart() {
    // The platform default is settled as False here, so fnRestore releases the interface only
    // where True was set explicitly.
    if (disableChange == GLCameraDisableMode::PlatformDefault)
        disableChange = GLCameraDisableMode::False;
    // Without a split-screen node of its own the object shows Camera in both layouts.
    if (SplitScreenCamera.isEmpty())
        SplitScreenCamera = Camera;
}

void SimpleFixedCameraInterface::fnActivate() {
    if (Camera.isEmpty())
        return;
    CameraManager* m = glCameraManagerOf(this);
    if (!m)
        return;
    // The request is refused only while both modes are non-zero. With CameraMode 2 and pendingMode
    // 0, for example, it goes through. A refusal leaves the active interface and the view as they
    // were.
    if (m->CameraMode != 0 && m->pendingMode != 0) {
        glSignalVoid(this, sigNotAllowed);
        return;
    }
    m->setActiveInterface(this);
    applyView(false);
}

// Clears both modes and the running timer before the view changes, so the mode check in fnActivate
// passes afterwards until something sets the modes again. The view is set even when there is no
// manager. Either `force` or the object's own `immediately` is enough for an immediate change.
void SimpleFixedCameraInterface::applyView(bool force) {
    if (CameraManager* m = glCameraManagerOf(this)) {
        m->pendingMode = 0;
        m->CameraMode = 0;
        if (m->timerRunning())
            m->cancelTimer();
    }
    if (CameraTableView* v = glCameraView(this))
        v->setCameraNode(glShownCameraNode(this, Camera, SplitScreenCamera), force || immediately);
}

void SimpleFixedCameraInterface::fnRestore() {
    CameraManager* m = glCameraManagerOf(this);
    if (!m)
        return;
    // The release has to come before applyCamera, which otherwise would run with this interface
    // still active.
    if (disableChange == GLCameraDisableMode::True)
        m->releaseInterface();
    m->applyCamera(immediately);
}

const GLTypeDescriptor* SimpleFixedCameraInterface::getType() {
    using C = SimpleFixedCameraInterface;
    static GLTypeDescriptor record;
    // The builder receives this flag together with the record; the properties and functions are
    // added only while it is zero.
    static Qd::u8 built = 0;
    static GLGeometryPVPTable cameraP, splitP;
    static GLBoolPVP immediatelyP;
    if (!built) {
        GLTypeBuilder b(record, built, *CameraInterface::getType());
        b.name("SimpleFixedCameraInterface").factory(&glFactory<C>).versions(0, GLAllVersions);
        b.property("Camera", &cameraP, &glSetField<&C::Camera>, &glGetField<&C::Camera>, 0);
        b.property("SplitScreenCamera", &splitP, &glSetField<&C::SplitScreenCamera>,
                   &glGetField<&C::SplitScreenCamera>, 0);
        b.property("immediately", &immediatelyP, &glSetField<&C::immediately>, &glGetField<&C::immediately>, 0);
        b.function("activate", "void", &glCall<&C::fnActivate>);
        b.function("restore", "void", &glCall<&C::fnRestore>);
        b.publish();
    }
    return &record;
}

// ---- DebugCamera

void DebugCamera::fnActivate() {
    // An empty node leaves the present view alone. Unlike SimpleFixedCameraInterface, this path
    // does not consult the manager, so its modes, timer and active interface stay unchanged.
    if (Camera.isEmpty())
        return;
    if (CameraTableView* v = glCameraView(this))
        v->setCameraNode(Camera, immediately);
}

const GLTypeDescriptor* DebugCamera::getType() {
    using C = DebugCamera;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP immediatelyP;
    static GLGeometryPVPTable cameraP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DebugCamera").factory(&glFactory<C>).versions(0, GLAllVersions);
        b.property("immediately", &immediatelyP, &glSetField<&C::immediately>, &glGetField<&C::immediately>, 0);
        b.property("Camera", &cameraP, &glSetField<&C::Camera>, &glGetField<&C::Camera>, 0);
        b.function("activate", "void", &glCall<&C::fnActivate>);
        b.publish();
    }
    return &record;
}

// ---- PIP_Camera

void PIP_Camera::fnPipOff() {
    if (CameraTableView* v = glCameraView(this))
        v->setPipOff();
}

// Camera is passed on without a check for an empty node, unlike in the other activate functions
// here.
void PIP_Camera::fnActivate() {
    if (CameraTableView* v = glCameraView(this))
        v->setPipCameraNode(Camera);
}

const GLTypeDescriptor* PIP_Camera::getType() {
    using C = PIP_Camera;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable cameraP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("PIP_Camera").factory(&glFactory<C>).versions(0, GLAllVersions);
        b.property("Camera", &cameraP, &glSetField<&C::Camera>, &glGetField<&C::Camera>, 0);
        b.function("PIPOff", "void", &glCall<&C::fnPipOff>);
        b.function("Activate", "void", &glCall<&C::fnActivate>);
        b.publish();
    }
    return &record;
}

// ---- PIPConfig

Qd::s32 PIPConfig::sigPipMode = -1;
// The signal ids stay -1 until getType has registered the signals and stored what the builder
// returned.
Qd::s32 PIPConfig::sigPipOff = -1;
Qd::s32 PIPConfig::sigPipGuideOnly = -1;
Qd::s32 PIPConfig::sigPipGuideAndFx = -1;
Qd::s32 PIPConfig::sigPipPermanent = -1;

void PIPConfig::fnGetConf() {
    const CameraTableView* v = glCameraView(this);
    // The mask keeps the index within the four entries below: a setting of 5 becomes 1 and raises
    // pip_GuideOnly. Without a view the setting is 0, which raises pip_Off.
    const Qd::s32 setting = (v ? v->pipSetting() : 0) & 3;
    glSignalInt(this, sigPipMode, setting);
    // Filled on each call because the ids are assigned at run time. The order must follow the
    // setting's values 0 to 3.
    const Qd::s32 signals[4] = {sigPipOff, sigPipGuideOnly, sigPipGuideAndFx, sigPipPermanent};
    glSignalVoid(this, signals[setting]);
}

const GLTypeDescriptor* PIPConfig::getType() {
    using C = PIPConfig;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("PIPConfig").factory(&glFactory<C>).versions(0, GLAllVersions);
        b.function("getConf", "void", &glCall<&C::fnGetConf>);
        sigPipMode = b.signal("pipMode", "Qd::s64");
        sigPipOff = b.signal("pip_Off", "void");
        sigPipGuideOnly = b.signal("pip_GuideOnly", "void");
        sigPipGuideAndFx = b.signal("pip_GuideAndFx", "void");
        sigPipPermanent = b.signal("pip_Permanent", "void");
        b.publish();
    }
    return &record;
}
