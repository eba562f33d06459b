/*
 * Connects a spring element of the table to its physics body. attach builds the body from the
 * saved fields, ties it to a scene node and hands it the mechanism's animation; detach deletes it.
 * The setters forward to the body while there is one. Strength and acceleration are also kept in
 * the fields, so a value set without a body is used by the next attach, while a target position is
 * then dropped.
 */
#include "table/elements/animated_spring.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/spring.h"
#include "physics/world.h"
#include "table/elements/element_scene.h"

GLAnimatedSpring::~GLAnimatedSpring() { geometry.clear(); }

void GLAnimatedSpring::attach() {
    ElementScene* scene = glElementScene(this);
    Physics::World* world = scene ? scene->physicsWorld() : nullptr;
    if (!world) {
        glElementLog(this, "no physics world: the spring has no body");
        return;
    }
    auto* b = new Physics::AnimatedSpring();
    // The body joins the world only once it has a node. Until then it is held locally, so a
    // failure can delete it and leave the member null.
    if (!scene->attachBodyToNode(b, geometry)) {
        glElementLog(this, "geometry names no node with a collision description: the spring has no body");
        delete b;
        return;
    }
    body = b;
    world->addProcessableBody(b);
    b->springNode = scene->findNode(geometry);
    // mecha is a plain GLTarget, so this casts across to the separate source interface. A null
    // mecha or an object without that interface gives null, and the spring still runs.
    auto* source = dynamic_cast<GLMechanismAnimationSource*>(mecha);
    b->animation = source ? source->mechanismAnimation() : nullptr;
    if (!b->animation)
        glElementLog(this, "mecha names no loaded animation: the spring moves without posing its node");
    b->strength = strength;
    b->acceleration = accleration;
    b->position = b->speed = b->runSpeed = b->target = 0.0f;
    // Called last, when the node, animation, parameters and zeroed motion are all set.
    b->bindAnimation();
}

void GLAnimatedSpring::detach() {
    delete body;
    body = nullptr;
}

void GLAnimatedSpring::setTargetPosition(const float* x) {
    if (body)
        body->setTargetPosition(*x);
}

void GLAnimatedSpring::setStrength(const float* x) {
    strength = *x;
    if (body)
        body->setStrength(*x);
}

void GLAnimatedSpring::setAcceleration(const float* x) {
    accleration = *x;
    if (body)
        body->setAcceleration(*x);
}

const GLTypeDescriptor* GLAnimatedSpring::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP strengthP, accelerationP;
    static GLObjectPVPGLAnimation mechaP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceTarget::getType());
        b.name("AnimatedSpring").factory(&glFactory<GLAnimatedSpring>).abstract(false).versions(0, GLAllVersions);
        using S = GLAnimatedSpring;
        // These defaults repeat the member initialisers in the class, so change both together.
        strengthP.setDefault(4.0f);
        accelerationP.setDefault(16.0f);
        b.property("geometry", &geometryP, &glSetField<&S::geometry>, &glGetField<&S::geometry>, GLFlagsSaved);
        b.property("strength", &strengthP, &glSetField<&S::strength>, &glGetField<&S::strength>, GLFlagsSaved);
        b.property("accleration", &accelerationP, &glSetField<&S::accleration>, &glGetField<&S::accleration>,
                   GLFlagsSaved);
        b.property("mecha", &mechaP, &glSetField<&S::mecha>, &glGetField<&S::mecha>, GLFlagsSaved);
        b.function("setTargetPosition", "float", &glCall<&S::setTargetPosition>);
        b.function("setStrength", "float", &glCall<&S::setStrength>);
        b.function("setAcceleration", "float", &glCall<&S::setAcceleration>);
        b.publish();
    }
    return &record;
}
