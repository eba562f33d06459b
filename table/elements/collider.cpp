/*
 * Gives a collider its rigid body in the table's physics world and lets a game mode report what
 * that body recorded. GLCollider::attach builds the body on the scene node its geometry names, and
 * detach deletes it; when attach fails, body is left as it was, null from the start. A
 * ColliderInterface reaches one collider through Resource and, on each process call, passes the
 * body's contacts on as the signal "contact". The debug colour functions turn names, values and
 * stored indices into entries of DebugColorList.
 */
#include "table/elements/collider.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/core/logic_reader.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/body.h"
#include "physics/world.h"
#include "table/elements/contact_report.h"
#include "table/elements/element_scene.h"

#include <cstdio>
#include <string>

// ---- Debug colours

Qd::s32 glDebugColorIndexOfName(Qd::PureString name) {
    for (Qd::s32 i = 0; i < DebugColorList::count(); ++i)
        if (Qd::qdStringsEqual(DebugColorList::name(i), name))
            return i;
    return -1;
}

Qd::s32 glDebugColorIndexOfValue(const GLColorRgb3f& colour) {
    for (Qd::s32 i = 0; i < DebugColorList::count(); ++i)
        if (DebugColorList::equal(DebugColorList::value(i), colour))
            return i;
    return -1;
}

// Both stored forms end here, so a bad index is treated the same whether it came from a reader or
// a buffer. The earlier error is cleared first, so that after a good index no old message remains.
void GLDebugColorPVP::takeIndex(Qd::u32 index, GLColorRgb3f& destination) {
    clearError();
    // The index is unsigned, so one comparison covers the whole range: with nine colours, 0 to 8
    // are taken and 9 falls through to the error.
    if (index < static_cast<Qd::u32>(DebugColorList::count())) {
        destination = DebugColorList::value(static_cast<Qd::s32>(index));
        return;
    }
    GLStr hint;
    getProviderText(hint, 0);
    std::string message = "Invalid enum value : " + std::to_string(index) + "\nEnum definition:\n" +
                          std::string(hint.text, static_cast<size_t>(hint.length));
    setError(message.c_str());
    glLog("debug colour: stored index %u is outside the %d colours; the default is kept", index,
          DebugColorList::count());
    destination = defaultValue;
}

void GLDebugColorPVP::readStream(GLEngine*, GLLogicReader& reader, GLColorRgb3f& destination) {
    takeIndex(reader.readU8(), destination);
}

void GLDebugColorPVP::readBuffer(GLEngine*, DataBufferStream& stream, GLColorRgb3f& destination, Qd::u32) {
    // An exhausted stream gives the default without going through takeIndex, so no error text is
    // set for it.
    if (stream.remaining() < 1) {
        destination = defaultValue;
        return;
    }
    takeIndex(glBufferReadU8(stream), destination);
}

// ---- GLCollider

GLCollider::~GLCollider() { geometry.clear(); }

// Each failure is logged and ends the method early, leaving the collider without a body; the
// interface then finds nothing to report.
void GLCollider::attach() {
    ElementScene* scene = glElementScene(this);
    Physics::World* world = scene ? scene->physicsWorld() : nullptr;
    if (!world) {
        glElementLog(this, "no physics world: the collider has no body");
        return;
    }
    auto* b = new Physics::RigidBody();
    // The node comes before addRigidBody, so a body refused here can be deleted at once, without
    // this method having handed it to the world.
    if (!scene->attachBodyToNode(b, geometry)) {
        glElementLog(this, "geometry names no node with a collision description: the collider has no body");
        delete b;
        return;
    }
    body = b;
    world->addRigidBody(b);
    // The property may have been written before there was a body, when its setter could only store
    // the field. Without this copy such a threshold would never reach the body.
    b->registrationThreshold = ContactRegistrationVelocity;
}

// Setting body to null matters as much as the delete: the threshold setter and the interface both
// test the pointer before they follow it.
void GLCollider::detach() {
    delete body;
    body = nullptr;
}

void GLCollider::setContactRegistrationVelocity(const float* v) {
    ContactRegistrationVelocity = *v;
    if (body)
        body->registrationThreshold = *v;
}

void GLCollider::setDebugRenderColor(const GLUcs2* colourName) {
    GLStr text;
    if (colourName)
        text.assignFromUcs2(*colourName);
    // A name that is not in the list gives -1, and debugColor then keeps its present value.
    Qd::s32 i = glDebugColorIndexOfName(Qd::PureString(text.text, text.length));
    if (i >= 0)
        debugColor = DebugColorList::value(i);
}

// ---- ColliderInterface

Qd::s32 ColliderInterface::sigContact = -1;

// LastProcessEnabled holds the remembered wish, the same field that onOwnerResume passes back to
// this method.
void ColliderInterface::set(bool on) { switchUnderOwner(on, LastProcessEnabled); }

// The present state is saved before processing is disabled, so that onOwnerResume can restore what
// was in force at the pause.
void ColliderInterface::onOwnerPause(bool) {
    LastProcessEnabled = active != 0;
    disableProcess();
}

void ColliderInterface::process(float) {
    if (Resource && Resource->body && Resource->body->contacts.count() > 0)
        dispatchContacts();
}

// This is public and virtual and may be called without process, so it tests Resource and body
// again.
void ColliderInterface::dispatchContacts() {
    if (Resource && Resource->body)
        glEmitContactPerBall(this, sigContact, Resource->body->contacts);
}

// ---- Registered types

const GLTypeDescriptor* GLCollider::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP stickP;
    static GLDebugColorPVP colourP;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP velocityP;
    // The descriptor is built on the first call; later calls return the same record. The providers
    // are static because the builder is given their addresses.
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceTarget::getType());
        b.name("Collider").factory(&glFactory<GLCollider>).abstract(false).versions(0, GLAllVersions);
        stickP.setDefault(false);
        colourP.setDefault(DebugColorList::value(0));
        velocityP.setDefault(0.0f);
        b.property("include_StickChecking", &stickP, &glSetField<&GLCollider::include_StickChecking>,
                   &glGetField<&GLCollider::include_StickChecking>, 0);
        b.property("debugColor", &colourP, &glSetField<&GLCollider::debugColor>,
                   &glGetField<&GLCollider::debugColor>, GLFlagsSaved);
        b.property("geometry", &geometryP, &glSetField<&GLCollider::geometry>, &glGetField<&GLCollider::geometry>,
                   0);
        // Written through the method rather than glSetField, because a plain field write would
        // leave an existing body on its old threshold.
        b.property("ContactRegistrationVelocity", &velocityP, &glCall<&GLCollider::setContactRegistrationVelocity>,
                   &glGetField<&GLCollider::ContactRegistrationVelocity>, 0);
        b.function("setDebugRenderColor", "GLUcs2", &glCall<&GLCollider::setDebugRenderColor>);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* ColliderInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, lastP, exclusiveP, autoOnP, autoOffP;
    static GLObjectPVPGLResourceOwnerBase ownerP;
    static GLObjectPVPGLCollider resourceP;
    if (!built) {
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("ColliderInterface").factory(&glFactory<ColliderInterface>).abstract(false).versions(0, GLAllVersions);
        for (GLBoolPVP* p : {&originalP, &enabledP, &lastP, &exclusiveP, &autoOnP, &autoOffP})
            p->setDefault(false);
        using C = ColliderInterface;
        b.property("originalProcessEnabled", &originalP, &glSetField<&C::originalProcessEnabled>,
                   &glGetField<&C::originalProcessEnabled>, GLFlagsInternalSaved);
        b.property("processEnabled", &enabledP, &glSetField<&C::processEnabled>, &glGetField<&C::processEnabled>,
                   GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&C::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&C::fnDisableProcess>);
        b.property("LastProcessEnabled", &lastP, &glSetField<&C::LastProcessEnabled>,
                   &glGetField<&C::LastProcessEnabled>, GLFlagsInternalSaved);
        b.function("setOn", "void", &glCall<&C::setOn>);
        b.function("setOff", "void", &glCall<&C::setOff>);
        b.function("set", "bool", &glCall<&C::fnSet>);
        b.property("Owner", &ownerP, &glSetField<&C::Owner>, &glGetField<&C::Owner>, 0);
        b.property("Exclusive", &exclusiveP, &glSetField<&C::Exclusive>, &glGetField<&C::Exclusive>, 0);
        b.property("Resource", &resourceP, &glSetField<&C::Resource>, &glGetField<&C::Resource>, 0);
        b.property("AutoOn", &autoOnP, &glSetField<&C::AutoOn>, &glGetField<&C::AutoOn>, GLFlagsSaved);
        b.property("AutoOff", &autoOffP, &glSetField<&C::AutoOff>, &glGetField<&C::AutoOff>, GLFlagsSaved);
        // The index is -1 until this line has run, so the type must be registered before an
        // interface emits contacts.
        sigContact = b.signal("contact", "Physics::Contact");
        b.publish();
    }
    return &record;
}

// The result is also null when the flag is set but the collider has no body, so callers must test
// it.
const Physics::RigidBodyBase* GLCollider::stickCheckBody() const { return include_StickChecking ? body : nullptr; }
