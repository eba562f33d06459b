/*
 * Decides which camera the table view shows. CameraMode picks between the player's camera slot (0)
 * and the multi-ball camera (1); update() derives the wanted mode from the ball count and lets
 * changeTimer delay the switch, while split screen overrides both. applyCamera() shows the result
 * and also drops the interface in ActiveCamera, so callers that want to keep one check it first.
 * updateViewButton() turns button presses into signals or a special view. CameraManagerNG adds a
 * second remembered slot for multi-ball. onStart() must run before reset(): it opens the storage
 * and fills the slot list that reset() relies on.
 */
#include "engine/core/exception.h"
#include "logic/blocks/block_support.h"
#include "logic/blocks/timer.h"
#include "logic/core/logic_log.h"
#include "logic/core/text_helpers.h"
#include "logic/core/type_map.h"
#include "logic/providers/permanent_storage.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_manager.h"
#include "table/cameras/cameras.h"
#include "table/dmd/dmd_display.h"
#include "table/dmd/dmd_interface.h"
#include "table/interfaces/nudge_manager.h"
#include "physics/ball.h"
#include "table/sensors/stick_barrier.h"

#include <cstdio>
#include <cstring>

// ---- CameraManager

Qd::s32 CameraManager::sigSplitScreenMode = -1;
Qd::s32 CameraManager::sigSelected = -1;
Qd::s32 CameraManager::sigDefault = -1;
Qd::s32 CameraManager::sigDisabled = -1;
Qd::s32 CameraManager::sigEnabled = -1;
Qd::s32 CameraManager::sigCameraJustPressed = -1;
Qd::s32 CameraManager::sigSpecialViewPressed = -1;
Qd::s32 CameraManager::sigSpecialViewActivated = -1;
Qd::s32 CameraManager::sigSpecialViewDeactivated = -1;
Qd::s32 CameraManager::sigChangeNotAllowed = -1;

CameraManager::~CameraManager() { cameras.release(); }

GLTable* CameraManager::table() const { return glTableOf(this); }

CameraTableView* CameraManager::view() const { return glCameraView(this); }

bool CameraManager::splitScreenShown() const {
    const GLTable* t = table();
    const CameraTableView* v = view();
    return t && v && v->splitScreenPair() && t->cameraHold == 0;
}

GLCamera* CameraManager::cameraAt(Qd::s64 index) const {
    // The range is checked on 64 bits before narrowing: 4294967296 would otherwise turn into slot
    // 0. A null result also stands for a gap in the list, so callers test the pointer and not the
    // index.
    if (index < 0 || index >= cameras.count())
        return nullptr;
    return cameras[static_cast<Qd::s32>(index)];
}

bool CameraManager::timerRunning() const { return changeTimer && changeTimer->processEnabled != 0; }

void CameraManager::cancelTimer() {
    if (changeTimer)
        changeTimer->cancel();
}

Timer* CameraManager::makeTimer() {
    const GLTypeDescriptor* type = nullptr;
    Qd::s32 size = 0;
    if (!GLTypeMap::instance().findType(type, GLStr::fromText("Timer"), size) || !type->factory)
        return nullptr;
    char text[300];
    int n = std::snprintf(text, sizeof text, "CameraManager(%.*s).changeTimer", static_cast<int>(name.length),
                          name.text ? name.text : "");
    if (n < 0 || n >= static_cast<int>(sizeof text))
        n = static_cast<int>(sizeof text) - 1;
    GLStr timerName = engine->copyText(Qd::PureString(text, n));
    auto* timer = dynamic_cast<Timer*>(type->factory(engine, type, size, timerName, true));
    if (timer)
        engine->registerObject(timer, timer->name);
    return timer;
}

Qd::s64 CameraManager::storedValue(Qd::s32 n) {
    if (!storage)
        return 0;
    // Value 0 holds Actual and value 1 holds ActualMulti; the count is raised first so that index
    // n exists.
    storage->ensureValueCount(n + 1);
    try {
        return storage->values[n].toInt64();
    } catch (const Qd::NumberParseException&) {
        // A damaged profile value falls back to the first camera.
        glLog("%.*s: stored camera value %d is not a number; 0 is used", name.length, name.text, n);
        return 0;
    }
}

void CameraManager::store(Qd::s32 n, Qd::s64 value) {
    if (!storage)
        return;
    storage->ensureValueCount(n + 1);
    storage->values[n] = BookingValue(value);
}

void CameraManager::onStart() {
    if (!changeTimer)
        changeTimer = makeTimer();
    GLTable* t = table();
    storage = t ? t->getPermanentStorageGroup(Qd::PureString("camera", 6)) : nullptr;
    // Runs after the group is looked up, as store() drops the value while storage is null. reset()
    // later reads this value back into Actual.
    store(0, Actual);
    collectCameras(false);
    trackedBall = 0;
}

void CameraManager::collectCameras(bool requestedOnly) {
    cameras.clear();
    GLArray<GLTarget*> all;
    glObjectsOfType(engine, "Camera", all);
    for (GLTarget* o : all) {
        auto* c = dynamic_cast<GLCamera*>(o);
        if (!c || (requestedOnly && !c->isRequested()))
            continue;
        c->manager = this;
        // A camera without a slot (negative or unset index) cannot be chosen;
        // an index past the object capacity cannot name a real slot either.
        if (c->index < 0 || c->index >= GLTable::ObjectCapacity) {
            glLog("%.*s: camera %.*s has no valid index; it is left out", name.length, name.text, c->name.length,
                  c->name.text);
            continue;
        }
        const Qd::s32 slot = static_cast<Qd::s32>(c->index);
        // Position in the list equals the camera's index: with cameras 0 and 3 the list has four
        // entries, and 1 and 2 are null. Of two cameras with the same index, the later one keeps
        // the slot. The capacity check above bounds this padding.
        while (cameras.count() <= slot)
            cameras.append(nullptr);
        cameras[slot] = c;
    }
}

void CameraManager::reset() {
    const Qd::s32 stored = static_cast<Qd::s32>(storedValue(0));
    Actual = stored < 0 ? 0 : stored;
    if (changeTimer)
        changeTimer->reset();
    CameraMode = 0;
    pendingMode = 0;
    started = 0;
    // The signal goes to the interface ActiveCamera points to, so this has to come before the
    // pointer is cleared.
    deactivateInterface();
    ActiveCamera = nullptr;
    glSignalVoid(this, sigEnabled);
    pressTime = 0.0f;
    started = 1;
    buttonHeld = 0;
    specialViewActive = 0;
    specialViewLocked = 0;
    applyCamera(false);
    EnableFreeCam = true;
    if (CameraTableView* v = view())
        v->setPipOff();
}

void CameraManager::emitDefaults() { glSignalInt(this, sigDefault, Actual); }

void CameraManager::announce(const GLCamera* camera) {
    if (!camera)
        return;
    glSignalString(this, sigSelected, glTranslate(*engine, camera->cameraName.view()));
}

void CameraManager::selectCamera(Qd::s32 index) {
    // A view locked by forceSpecialView() ignores the button, so choosing a camera ends it here.
    if (specialViewLocked)
        endSpecialView();
    // A negative index wraps to a large positive one: -1 becomes 4294967295, which cameraAt()
    // rejects as out of range. If reset() reads that value back from the storage, narrowing makes
    // it -1 again and the player gets slot 0.
    Actual = static_cast<Qd::s64>(static_cast<Qd::u32>(index));
    store(0, Actual);
    if (started && changesAllowed()) {
        announce(cameraAt(Actual));
        applyCamera(false);
    }
}

void CameraManager::reportViewPress() {
    glSignalVoid(this, CameraMode == 0 ? sigCameraJustPressed : sigChangeNotAllowed);
}

void CameraManager::showNode(const GLStr& node, bool force) {
    if (CameraTableView* v = view())
        v->setCameraNode(node, force);
}

void CameraManager::showDummies(const GLCamera& camera, bool force) {
    CameraTableView* v = view();
    if (!v)
        return;
    v->setCameraMode(CameraTableView::DummiesView);
    v->setTrackedBall(trackedBall);
    v->setCameraFromDummies(camera.dummies(), force);
}

void CameraManager::deactivateInterface() {
    if (ActiveCamera)
        glSignalVoid(ActiveCamera, CameraInterface::sigDeactivated);
}

void CameraManager::applyCamera(bool force) {
    GLCamera* c = nullptr;
    // Split screen comes first, then the chosen slot in mode 0, then the fixed camera in mode 1.
    // If none applies, for example in mode 0 with an empty slot, the view gets no new camera, yet
    // ActiveCamera is cleared all the same.
    if (splitScreenShown())
        showNode(SplitScreenFixedCamera, force);
    else if (CameraMode == 0 && changesAllowed() && (c = cameraAt(Actual)) != nullptr)
        showDummies(*c, force);
    else if (CameraMode == 1)
        showNode(FixedCamera, force);
    deactivateInterface();
    ActiveCamera = nullptr;
}

void CameraManager::reapplyCamera() {
    if (ActiveCamera)
        ActiveCamera->applyView(true);
    else
        applyCamera(true);
}

bool CameraManager::afterSnapshotRead() {
    const bool force = !engine->isModeOn("HotseatSaveMode");
    // The restored choice is the player's latest one: the storage follows
    // it, or the next reset would bring back a choice older than the
    // snapshot (the permanent storage is not part of it). A hot-seat switch
    // restores another player's state and leaves the storage alone.
    if (force)
        store(0, Actual);
    // In multi-ball mode a restored interface is not shown again; applyCamera() takes over and
    // clears it.
    if (CameraMode != 1 && ActiveCamera)
        ActiveCamera->applyView(force);
    else
        applyCamera(force);
    return false;
}

void CameraManager::update() {
    // The delay has run out without requestMode() cancelling it, so the waiting mode takes effect.
    if (changeTimer && changeTimer->Alarmed) {
        CameraMode = pendingMode;
        applyCamera(false);
    }
    GLTable* t = table();
    auto* balls = t ? dynamic_cast<BallManager*>(t->ballManager) : nullptr;
    const Qd::s32 n = balls ? balls->getBallsOnPlayfield() : 0;
    const Qd::s32 m = balls ? balls->BalloutAt : 0;
    // n is the balls on the playfield and m is BalloutAt. One ball above m counts as single-ball
    // play: m = 2 and n = 3 goes on to the tracking below. With m = 2, n = 4 asks for mode 1, and
    // so does n = 1, while n = 2 and n = 0 ask for mode 0. With m = -1, both n = 0 and n = 1 go on
    // to the tracking.
    if (!(n == m + 1 || (n == 1 && m == -1))) {
        if (n == m || (n <= 1 && m == -1))
            requestMode(0);
        else
            requestMode(n != 0 ? 1 : 0);
        return;
    }
    requestMode(0);
    if (!t)
        return;

    Qd::s32 candidate = trackedBall;
    auto* barrier = t ? dynamic_cast<StickBarrier*>(t->stuckBallWatchdog) : nullptr;
    const Qd::u32 legal = barrier ? barrier->legalSet : 0;
    const GLArray<GLTableBall*>& list = t->balls();
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTableBall* b = list[i];
        const Physics::Ball* p = b ? b->physicsBall() : nullptr;
        // Balls that are inactive, locked or marked in the barrier's legalSet are passed over. The
        // remainder keeps the shift below 32, so balls 3 and 35 share bit 3.
        if (!p || !p->active || b->isLocked() || (legal & (1u << (i % 32))))
            continue;
        const float speedSq = p->velocity.x * p->velocity.x + p->velocity.y * p->velocity.y +
                              p->velocity.z * p->velocity.z;
        // The negated comparison also skips a NaN speed. Among several moving balls the last in
        // the list wins; if none moves, the current one stays.
        if (!(speedSq >= MovingSpeedSq))
            continue;
        candidate = i;
    }
    // applyCamera() would clear ActiveCamera, so the tracked ball is left alone while an interface
    // is shown.
    if (candidate != trackedBall && !ActiveCamera) {
        trackedBall = candidate;
        applyCamera(false);
    }
}

void CameraManager::requestMode(Qd::s32 mode) {
    // Being back in the current mode cancels a waiting switch. With the default changeTimeout of
    // 1.0, an extra ball lost 0.4 after it appeared does not move the camera to mode 1.
    if (mode == CameraMode) {
        if (timerRunning()) {
            cancelTimer();
            pendingMode = mode;
        }
        return;
    }
    // update() repeats the request on each call; a running timer is not set again, or the alarm
    // would keep being pushed back.
    if (!timerRunning() && changeTimer) {
        pendingMode = mode;
        changeTimer->setAlarmDelta(changeTimeout);
    }
}

bool CameraManager::updateViewButton() {
    GLTable* t = table();
    const float now = engine->time;
    const CameraViewButton* button = t ? dynamic_cast<const CameraViewButton*>(t->controller) : nullptr;
    if (!button)
        button = &recordButton_;
    const bool held = button->viewHeld();
    if (!specialViewLocked) {
        if (held && !buttonHeld) {
            glSignalVoid(this, sigSpecialViewPressed);
            buttonHeld = 1;
            pressTime = now;
            specialViewActive = 0;
        } else if (held) {
            // With the default threshold of 0.3, a press at 10.0 opens the special view on the
            // first call at about 10.3 or later; a release at 10.2 counts as a short press. With
            // EnableFreeCam off, a hold of any length ends as a short press.
            if (pressTime + ps3_specialView_Threshold <= now && !specialViewActive && EnableFreeCam) {
                specialViewActive = 1;
                glSignalVoid(this, sigSpecialViewActivated);
            }
        } else if (buttonHeld) {
            buttonHeld = 0;
            if (specialViewActive) {
                specialViewActive = 0;
                endSpecialView();
            } else if (!(t && t->inMenuInputMode())) {
                if (!changesAllowed())
                    glSignalVoid(this, sigChangeNotAllowed);
                else
                    reportViewPress();
            }
        }
    }
    if (!specialViewActive)
        return true;
    if (camDMI && t && t->display) {
        camDMI->update();
        // The buffer is zeroed before painting, so dots from the previous frame do not remain
        // beside the new picture.
        std::memset(t->display->frameBuffer(), 0, GLTableDisplay::FrameBytes);
        if (DotMatrix* dots = camDMI->displayObject())
            camDMI->paint(dots);
    }
    return false;
}

void CameraManager::endSpecialView() {
    specialViewActive = 0;
    specialViewLocked = 0;
    // With the press forgotten, a button still held down starts a new press with its own pressTime
    // on the next updateViewButton() call.
    buttonHeld = 0;
    glSignalVoid(this, sigSpecialViewDeactivated);
    GLTable* t = table();
    if (auto* nudge = t ? dynamic_cast<NudgeManager*>(t->nudgeManager) : nullptr)
        if (nudge->disableTimer)
            nudge->disableTimer->setAlarmDelta(nudge->temporaryDisableTime);
    if (ActiveCamera)
        ActiveCamera->applyView(false);
    else
        applyCamera(false);
}

void CameraManager::forceSpecialView() {
    if (!EnableFreeCam)
        return;
    glSignalVoid(this, sigSpecialViewPressed);
    buttonHeld = 1;
    specialViewActive = 1;
    glSignalVoid(this, sigSpecialViewActivated);
    // The lock makes updateViewButton() skip its button handling. Without it, the next call with
    // the button up would see buttonHeld set and close the view at once.
    specialViewLocked = 1;
}

void CameraManager::setActiveInterface(CameraInterface* next) {
    deactivateInterface();
    ActiveCamera = next;
    if (next)
        glSignalVoid(next, CameraInterface::sigActivated);
    glSignalVoid(this, sigDisabled);
}

void CameraManager::releaseInterface() {
    // The view itself is not touched; the manager's own camera appears with a later applyCamera()
    // or reapplyCamera().
    deactivateInterface();
    ActiveCamera = nullptr;
    glSignalVoid(this, sigEnabled);
}

void CameraManager::listCameraSlots(Qd::s32* out, Qd::s32& count) const {
    // out needs room for SlotListCapacity entries; further slots are dropped without notice. Slots
    // 0 and 3 filled with a gap between them give 0, 3 and a count of 2.
    count = 0;
    for (Qd::s32 i = 0; i < cameras.count() && count < SlotListCapacity; ++i)
        if (cameras[i])
            out[count++] = i;
}

void CameraManager::fnEnableFreeCam(const bool* v) {
    if (!specialViewActive)
        EnableFreeCam = *v;
}

void CameraManager::fnGetSplitScreenMode() {
    const CameraTableView* v = view();
    glSignalBool(this, sigSplitScreenMode, v && v->splitScreenPair());
}

void CameraManager::fnForceSetMulticam() {
    // Skips the delay and drops a waiting switch. The mode is not pinned: in single-ball play the
    // next update() asks for mode 0 again, and the camera changes back after changeTimeout.
    cancelTimer();
    CameraMode = 1;
    applyCamera(false);
}

const GLTypeDescriptor* CameraManager::getType() {
    using C = CameraManager;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPCameraInterface activeP;
    static GLInt64PVP actualP, modeP;
    static GLBoolPVP freeCamP;
    static GLFloatPVP timeoutP, thresholdP;
    static GLGeometryPVPTable fixedP, splitP;
    static GLObjectPVPDMInterfaceBase dmiP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("CameraManager").factory(&glFactory<C>).versions(0, GLAllVersions);
        actualP.setDefault(0);
        modeP.setDefault(0);
        freeCamP.setDefault(false);
        timeoutP.setDefault(1.0f);
        thresholdP.setDefault(0.3f);
        fixedP.setDefault(GLStr::fromText("Camera_01"));
        splitP.setDefault(GLStr::fromText("Camera_01"));
        b.property("ActiveCamera", &activeP, &glSetField<&C::ActiveCamera>, &glGetField<&C::ActiveCamera>,
                   GLFlagsInternalSaved);
        b.property("Actual", &actualP, &glSetField<&C::Actual>, &glGetField<&C::Actual>, GLFlagsInternalSaved);
        b.property("CameraMode", &modeP, &glSetField<&C::CameraMode>, &glGetField<&C::CameraMode>,
                   GLFlagsInternalSaved);
        b.property("EnableFreeCam", &freeCamP, &glSetField<&C::EnableFreeCam>, &glGetField<&C::EnableFreeCam>,
                   GLFlagsInternalSaved);
        b.property("changeTimeout", &timeoutP, &glSetField<&C::changeTimeout>, &glGetField<&C::changeTimeout>,
                   GLFlagsSaved);
        b.property("FixedCamera", &fixedP, &glSetField<&C::FixedCamera>, &glGetField<&C::FixedCamera>, GLFlagsSaved);
        b.property("SplitScreenFixedCamera", &splitP, &glSetField<&C::SplitScreenFixedCamera>,
                   &glGetField<&C::SplitScreenFixedCamera>, GLFlagsSaved);
        b.property("ps3_specialView_Threshold", &thresholdP, &glSetField<&C::ps3_specialView_Threshold>,
                   &glGetField<&C::ps3_specialView_Threshold>, GLFlagsSaved);
        b.property("camDMI", &dmiP, &glSetField<&C::camDMI>, &glGetField<&C::camDMI>, GLFlagsSaved);
        // Function and property share the name EnableFreeCam: the function goes through the
        // special-view check, the property is bound to the field itself.
        b.function("EnableFreeCam", "bool", &glCall<&C::fnEnableFreeCam>);
        b.function("getSplitScreenMode", "void", &glCall<&C::fnGetSplitScreenMode>);
        b.function("forceSetMulticam", "void", &glCall<&C::fnForceSetMulticam>);
        sigSplitScreenMode = b.signal("splitScreenMode", "bool");
        sigSelected = b.signal("selected", "GLUcs2");
        sigDefault = b.signal("default", "Qd::s64");
        sigDisabled = b.signal("disabled", "void");
        sigEnabled = b.signal("enabled", "void");
        sigCameraJustPressed = b.signal("cameraJustPressed", "void");
        sigSpecialViewPressed = b.signal("ps3_specialViewPressed", "void");
        sigSpecialViewActivated = b.signal("ps3_specialViewActivated", "void");
        sigSpecialViewDeactivated = b.signal("ps3_specialViewDeactivated", "void");
        sigChangeNotAllowed = b.signal("changeNotAllowed", "void");
        b.publish();
    }
    return &record;
}

// ---- CameraManagerNG

Qd::s32 CameraManagerNG::sigCameraJustPressedMultiball = -1;
Qd::s32 CameraManagerNG::sigDefaultMulti = -1;
Qd::s32 CameraManagerNG::sigSingleCameraSelected = -1;
Qd::s32 CameraManagerNG::sigSplitScreenCameraSelected = -1;
Qd::s32 CameraManagerNG::sigMultiCameraSelected = -1;

void CameraManagerNG::onStart() {
    // The base opens the storage; before that, store() would drop ActualMulti.
    CameraManager::onStart();
    store(1, ActualMulti);
}

void CameraManagerNG::reset() {
    ActualMulti = static_cast<Qd::s32>(storedValue(1));
    CameraManager::reset();
}

void CameraManagerNG::emitDefaults() {
    glSignalInt(this, sigDefaultMulti, ActualMulti);
    glSignalInt(this, sigDefault, Actual);
}

void CameraManagerNG::selectCamera(Qd::s32 index) {
    const GLCamera* chosen = cameraAt(index);
    const bool multi = chosen && chosen->MultiballCamera;
    Qd::s64 result = -1;
    // In mode 0 the index goes to Actual, and also to ActualMulti when the camera is a
    // MultiballCamera. In mode 1 it goes to ActualMulti, and also to Actual when it is not one. So
    // choosing multi-ball camera 5 during multi-ball leaves the single-ball choice as it was.
    if (CameraMode == 1 || multi) {
        const Qd::s64 wide = index;
        fnSetDefaultMultiCam(&wide);
        result = ActualMulti;
    }
    if (CameraMode == 0 || !multi) {
        Actual = index;
        store(0, Actual);
        result = Actual;
    }
    if (started && changesAllowed()) {
        announce(cameraAt(result));
        applyCamera(false);
    }
}

void CameraManagerNG::reportViewPress() {
    glSignalVoid(this, CameraMode == 0 ? sigCameraJustPressed : sigCameraJustPressedMultiball);
}

void CameraManagerNG::applyCamera(bool force) {
    if (splitScreenShown()) {
        showNode(SplitScreenFixedCamera, force);
        glSignalVoid(this, sigSplitScreenCameraSelected);
        ActiveCamera = nullptr;
        return;
    }
    // k ends as ActualMulti in mode 1 and as Actual otherwise.
    Qd::s64 k = Actual;
    if (CameraMode == 0 && changesAllowed() && cameraAt(Actual))
        k = Actual;
    else if (CameraMode == 1)
        k = ActualMulti;
    // The chosen slot may be empty or out of range (a stored or scripted
    // index): nothing is shown then.
    if (const GLCamera* c = cameraAt(k)) {
        // A multi-ball camera is shown from its topCamera node once the view's logic revision
        // reaches TopNodeRevision; below that it goes through the dummies like the others.
        const CameraTableView* v = view();
        if (v && v->logicRevision() >= TopNodeRevision && c->MultiballCamera)
            showNode(c->topCamera, force);
        else
            showDummies(*c, force);
    }
    deactivateInterface();
    glSignalInt(this, CameraMode == 0 ? sigSingleCameraSelected : sigMultiCameraSelected, k);
    ActiveCamera = nullptr;
}

bool CameraManagerNG::afterSnapshotRead() {
    // The hot-seat rule of the base applies here to value 1. The base call comes last and applies
    // the camera.
    if (!engine->isModeOn("HotseatSaveMode"))
        store(1, ActualMulti);
    glSignalInt(this, sigDefaultMulti, ActualMulti);
    return CameraManager::afterSnapshotRead();
}

void CameraManagerNG::fnSetDefaultMultiCam(const Qd::s64* v) {
    // Remembers and announces the slot without moving the view; selectCamera() follows it with
    // applyCamera().
    ActualMulti = static_cast<Qd::s32>(*v);
    glSignalInt(this, sigDefaultMulti, ActualMulti);
    store(1, ActualMulti);
}

void CameraManagerNG::fnSetSplitScreenFxdCamera(const GLUcs2* name) {
    SplitScreenFixedCamera.assignFromUcs2(*name);
    showNode(SplitScreenFixedCamera, false);
}

const GLTypeDescriptor* CameraManagerNG::getType() {
    using C = CameraManagerNG;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP multiP;
    if (!built) {
        // Asking for the base type first registers its signals, so inherited ones such as
        // sigDefault have their ids before this class sends them.
        GLTypeBuilder b(record, built, *CameraManager::getType());
        b.name("CameraManagerNG").factory(&glFactory<C>).versions(0, GLAllVersions);
        multiP.setDefault(0);
        b.property("ActualMulti", &multiP, &glSetField<&C::ActualMulti>, &glGetField<&C::ActualMulti>,
                   GLFlagsInternalSaved);
        b.function("updateCamera", "bool", &glCall<&C::fnUpdateCamera>);
        b.function("setDefaulSingleCameraIndex", "Qd::s64", &glCall<&C::fnSetDefaulSingleCameraIndex>);
        b.function("setDefaultMultiCam", "Qd::s64", &glCall<&C::fnSetDefaultMultiCam>);
        b.function("setSplitScreenFxdCamera_ULRTRAHACK", "GLUcs2", &glCall<&C::fnSetSplitScreenFxdCamera>);
        b.function("reInitializeCameras", "void", &glCall<&C::fnReInitializeCameras>);
        sigCameraJustPressedMultiball = b.signal("cameraJustPressedMultiball", "void");
        sigDefaultMulti = b.signal("defaultMulti", "Qd::s64");
        sigSingleCameraSelected = b.signal("singleCameraSelected", "Qd::s64");
        sigSplitScreenCameraSelected = b.signal("splitScreenCameraSelected", "void");
        sigMultiCameraSelected = b.signal("multiCameraSelected", "Qd::s64");
        b.publish();
    }
    return &record;
}
