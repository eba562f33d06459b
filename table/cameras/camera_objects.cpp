/*
 * Finds the camera view and camera manager behind a logic object and implements the simple camera
 * types that drive them. Activation travels two ways: BallTrackingCamera hands its slot index to
 * its manager, while BallCameraInterface and SixaxisCamera look up the table's view and set it
 * directly. Each getType fills a function-static descriptor under a built guard, and the static
 * signal ids stay -1 until that block has run.
 */
#include "logic/blocks/block_support.h"
#include "logic/core/gl_interface.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/cameras/cameras.h"
#include "table/input/input_state.h"

CameraTableView* glCameraView(const GLTarget* object) {
    GLTable* t = glTableOf(object);
    if (!t)
        return nullptr;
    // The play table may implement the view as a second base, which a dynamic_cast can reach. A
    // null playTable fails this cast and the owner cast below, so the result is then null as well.
    if (auto* view = dynamic_cast<CameraTableView*>(t->playTable))
        return view;
    auto* owner = dynamic_cast<CameraViewOwner*>(t->playTable);
    return owner ? owner->cameraView() : nullptr;
}

// With no current input record the button reads as not held.
bool InputRecordViewButton::viewHeld() const { return inputCurrentRecord && inputCurrentRecord->viewHeld; }

// Null covers three cases: no table, no manager, or a manager that is not a CameraManager. Callers
// need a single test.
CameraManager* glCameraManagerOf(const GLTarget* object) {
    GLTable* t = glTableOf(object);
    return t ? dynamic_cast<CameraManager*>(t->cameraManager) : nullptr;
}

// ---- Camera

void GLCamera::onStart() {
    if (GLInterface* host = glHost())
        host->precacheText(cameraName.view());
}

// Packs the five node names into the form that setCameraFromDummies takes; cameraName and index
// are not part of it.
CameraDummies GLCamera::dummies() const {
    CameraDummies d;
    d.bottomLimit = bottomLimitDummy;
    d.topLimit = topLimitDummy;
    d.bottomCamera = bottomCamera;
    d.center = centerDummy;
    d.topCamera = topCamera;
    return d;
}

namespace {
// The node properties shared by "Camera" and "SixaxisCamera".
template <class C>
void cameraNodeProperties(GLTypeBuilder& b, Qd::u32 flags) {
    // Static locals of a template exist once per C, so the two node types do not share providers,
    // and the addresses given to the builder stay valid after this function returns.
    static GLStringPVP nameP;
    static GLGeometryPVPTable centerP, bottomLimitP, topLimitP, bottomP, topP;
    // Has to agree with the cameraName initializer in both classes, which is also "camera".
    nameP.setDefault(GLStr::fromText("camera"));
    b.property("cameraName", &nameP, &glSetField<&C::cameraName>, &glGetField<&C::cameraName>, flags);
    b.property("centerDummy", &centerP, &glSetField<&C::centerDummy>, &glGetField<&C::centerDummy>, flags);
    b.property("bottomLimitDummy", &bottomLimitP, &glSetField<&C::bottomLimitDummy>,
               &glGetField<&C::bottomLimitDummy>, flags);
    b.property("topLimitDummy", &topLimitP, &glSetField<&C::topLimitDummy>, &glGetField<&C::topLimitDummy>, flags);
    b.property("bottomCamera", &bottomP, &glSetField<&C::bottomCamera>, &glGetField<&C::bottomCamera>, flags);
    b.property("topCamera", &topP, &glSetField<&C::topCamera>, &glGetField<&C::topCamera>, flags);
}
} // namespace

const GLTypeDescriptor* GLCamera::getType() {
    using C = GLCamera;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP multiP;
    static GLInt64PVP indexP;
    // Nothing here assigns built; it goes to the builder together with the record, and the guard
    // relies on that to run the block once.
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Camera").factory(&glFactory<C>).versions(0, GLAllVersions);
        cameraNodeProperties<C>(b, 0);
        // The same value as the field's initializer, INT64_MIN, so a camera without an index is
        // distinct from one placed in slot 0.
        indexP.setDefault(GLUnsetIndex);
        b.property("MultiballCamera", &multiP, &glSetField<&C::MultiballCamera>, &glGetField<&C::MultiballCamera>,
                   0);
        b.property("index", &indexP, &glSetField<&C::index>, &glGetField<&C::index>, 0);
        b.function("activate", "void", &glCall<&C::fnActivate>);
        b.publish();
    }
    return &record;
}

// ---- CameraInterface

Qd::s32 CameraInterface::sigActivated = -1;
Qd::s32 CameraInterface::sigNotAllowed = -1;
Qd::s32 CameraInterface::sigDeactivated = -1;

const GLTypeDescriptor* CameraInterface::getType() {
    using C = CameraInterface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLEnumPVP<GLCameraDisableModeList, GLCameraDisableMode> disableP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("CameraInterface").factory(&glFactory<C>).versions(0, GLAllVersions);
        b.property("disableChange", &disableP, &glSetField<&C::disableChange>, &glGetField<&C::disableChange>,
                   GLFlagsSaved);
        sigActivated = b.signal("activated", "void");
        sigNotAllowed = b.signal("notAllowed", "void");
        sigDeactivated = b.signal("deactivated", "void");
        b.publish();
    }
    return &record;
}

// ---- BallTrackingCamera

Qd::s32 BallTrackingCamera::sigMultiBallCamera = -1;
Qd::s32 BallTrackingCamera::sigSingleBallCamera = -1;

// Does nothing while manager is still null, that is, before a manager has collected this camera.
// After that the manager decides what is shown, since it receives only the slot number.
void BallTrackingCamera::activate() {
    if (manager)
        manager->selectCamera(static_cast<Qd::s32>(index));
}

void BallTrackingCamera::fnGetMultiballCamera() {
    // Set before the signal goes out, so whatever the signal sets off already sees isRequested()
    // as true. It stays set until onStart clears it.
    requested = 1;
    glSignalVoid(this, MultiballCamera ? sigMultiBallCamera : sigSingleBallCamera);
}

const GLTypeDescriptor* BallTrackingCamera::getType() {
    using C = BallTrackingCamera;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        // The parent is GLCamera's descriptor rather than the blank one; calling its getType here
        // makes sure it is built before this type refers to it.
        GLTypeBuilder b(record, built, *GLCamera::getType());
        b.name("BallTrackingCamera").factory(&glFactory<C>).versions(0, GLAllVersions);
        b.function("getMultiballCamera", "void", &glCall<&C::fnGetMultiballCamera>);
        sigMultiBallCamera = b.signal("multiBallCamera", "void");
        sigSingleBallCamera = b.signal("singleBallCamera", "void");
        b.publish();
    }
    return &record;
}

// ---- BallCameraInterface

namespace {
// "Camera", or the split-screen node on a table of a split-screen pair.
const GLStr& shownNode(const GLTarget* object, const GLStr& camera, const GLStr& splitScreen) {
    const GLTable* t = glTableOf(object);
    const CameraTableView* v = glCameraView(object);
    // All four conditions must hold for the split-screen node. On a paired table, cameraHold 0
    // gives splitScreen and cameraHold 1 gives camera. The result refers to one of the two
    // arguments, so it must not outlive them.
    return t && v && v->splitScreenPair() && t->cameraHold == 0 ? splitScreen : camera;
}
} // namespace

const GLStr& glShownCameraNode(const GLTarget* object, const GLStr& camera, const GLStr& splitScreen) {
    return shownNode(object, camera, splitScreen);
}

void BallCameraInterface::onStart() {
    // Lets shownNode return either name without testing for an empty one. The copy is taken at
    // start only, so a later change to Camera does not carry over.
    if (SplitScreenCamera.isEmpty())
        SplitScreenCamera = Camera;
}

void BallCameraInterface::fnActivate() {
    const CameraManager* m = glCameraManagerOf(this);
    CameraTableView* v = glCameraView(this);
    // The node is set only while the manager's CameraMode is 0. A table without a manager is left
    // alone too, even if it has a view.
    if (!m || !v || m->CameraMode != 0)
        return;
    v->setCameraNode(shownNode(this, Camera, SplitScreenCamera), immediately);
}

bool BallCameraInterface::afterSnapshotRead() {
    // This object keeps no record of having been activated, so after a snapshot it asks the
    // manager to apply its camera instead of showing its own node.
    if (CameraManager* m = glCameraManagerOf(this))
        m->applyCamera(false);
    return false;
}

const GLTypeDescriptor* BallCameraInterface::getType() {
    using C = BallCameraInterface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP immediatelyP;
    static GLGeometryPVPTable cameraP, splitP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallCameraInterface").factory(&glFactory<C>).versions(0, GLAllVersions);
        b.property("immediately", &immediatelyP, &glSetField<&C::immediately>, &glGetField<&C::immediately>, 0);
        b.property("Camera", &cameraP, &glSetField<&C::Camera>, &glGetField<&C::Camera>, 0);
        b.property("SplitScreenCamera", &splitP, &glSetField<&C::SplitScreenCamera>,
                   &glGetField<&C::SplitScreenCamera>, 0);
        b.function("activate", "void", &glCall<&C::fnActivate>);
        b.publish();
    }
    return &record;
}

// ---- SixaxisCamera (shares the node properties)

void SixaxisCamera::fnActivate() {
    CameraTableView* v = glCameraView(this);
    if (!v)
        return;
    // The mode must come first, because setCameraFromDummies computes the view for the mode set
    // before it.
    v->setCameraMode(CameraTableView::SixaxisView);
    // SixaxisCamera does not derive from GLCamera, so it cannot use GLCamera::dummies(). A name
    // added to CameraDummies has to be filled in at both places.
    CameraDummies d;
    d.bottomLimit = bottomLimitDummy;
    d.topLimit = topLimitDummy;
    d.bottomCamera = bottomCamera;
    d.center = centerDummy;
    d.topCamera = topCamera;
    v->setCameraFromDummies(d, false);
    // Takes the current filtered direction as the new reference, so tilt is measured from how the
    // pad is held at activation.
    v->resetSixaxisReference();
}

const GLTypeDescriptor* SixaxisCamera::getType() {
    using C = SixaxisCamera;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SixaxisCamera").factory(&glFactory<C>).versions(0, GLAllVersions);
        // The same properties as on "Camera", but registered with GLFlagsSaved where that type
        // passes 0.
        cameraNodeProperties<C>(b, GLFlagsSaved);
        b.function("activate", "void", &glCall<&C::fnActivate>);
        b.publish();
    }
    return &record;
}
