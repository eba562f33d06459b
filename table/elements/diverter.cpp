/*
 * Puts a two-sided diverter into the physics world and lets a game mode open or block each side.
 * GLDiverter owns the physics body and keeps State0 and State1 beside the body's own flags, so the
 * sides are known even without a body. DiverterInterface keeps its separate wish in Blocked0 and
 * Blocked1, passes changes down through GLDiverter::setSide, and writes both again when its owner
 * resumes. In the other direction, process reports the body's recorded contacts as "contact".
 */
#include "table/elements/diverter.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource_owner.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "physics/diverter.h"
#include "physics/world.h"
#include "table/elements/contact_report.h"
#include "table/elements/element_scene.h"

// ---- GLDiverter

GLDiverter::~GLDiverter() { delete body; }

void GLDiverter::attach() {
    auto* b = new Physics::Diverter();
    if (!glAttachResponsiveBody(this, b, geometry, "the diverter"))
        return;
    // The physical values are copied to the body only in this method. Their properties are plain
    // field writes, so a later change has no effect on an existing body and waits for the next
    // attach.
    body = b;
    // The property is scaled on its way to the body: the default of 10 becomes 0.01.
    b->mass = mass * 0.001f;
    b->inverseMomentOfInertia = MomentOfInertiaInverse;
    b->centreOfMass = CenterOfMass;
    b->friction[0] = friction0;
    b->friction[1] = friction1;
    b->friction[2] = friction2;
    b->registrationThreshold = ContactRegistrationVelocity;
    // Open on both sides until a side is written, whatever State0/State1 say.
    b->initialise();
}

// The destructor deletes body as well, so the null keeps a detached body from being deleted twice.
// State0 and State1 are left as they are.
void GLDiverter::detach() {
    delete body;
    body = nullptr;
}

// Side 0 is the first side and every other number means the second. The state is recorded even
// without a body; with one, field and body flag change together.
void GLDiverter::setSide(Qd::s32 side, bool blocked) {
    Qd::u8 v = blocked ? 1 : 0;
    if (side == 0) {
        State0 = v;
        if (body)
            body->blockSide0 = v;
    } else {
        State1 = v;
        if (body)
            body->blockSide1 = v;
    }
}

// Writing the State0 or State1 property sets only the field and bypasses setSide. This brings the
// body's flags back in line with the fields, reduced to 0 or 1.
bool GLDiverter::afterSnapshotRead() {
    if (body) {
        body->blockSide0 = State0 ? 1 : 0;
        body->blockSide1 = State1 ? 1 : 0;
    }
    return false;
}

const GLTypeDescriptor* GLDiverter::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP state0P, state1P;
    static GLGeometryPVPTable geometryP;
    static GLFloatPVP massP, f0P, f1P, f2P, inertiaP, centreP, velocityP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceTarget::getType());
        b.name("Diverter").factory(&glFactory<GLDiverter>).abstract(false).versions(0, GLAllVersions);
        using T = GLDiverter;
        state0P.setDefault(false);
        state1P.setDefault(false);
        b.property("State0", &state0P, &glSetField<&T::State0>, &glGetField<&T::State0>, GLFlagsInternalSaved);
        b.property("State1", &state1P, &glSetField<&T::State1>, &glGetField<&T::State1>, GLFlagsInternalSaved);
        b.property("geometry", &geometryP, &glSetField<&T::geometry>, &glGetField<&T::geometry>, GLFlagsSaved);
        // One row for each float property keeps its default next to its accessors; the loop below
        // registers them in row order.
        const struct {
            const char* name;
            GLFloatPVP* provider;
            float value;
            GLMemberCall::Thunk set, get;
        } floats[] = {
            {"mass", &massP, 10.0f, &glSetField<&T::mass>, &glGetField<&T::mass>},
            {"friction0", &f0P, 0.0f, &glSetField<&T::friction0>, &glGetField<&T::friction0>},
            {"friction1", &f1P, 3.0f, &glSetField<&T::friction1>, &glGetField<&T::friction1>},
            {"friction2", &f2P, 0.1f, &glSetField<&T::friction2>, &glGetField<&T::friction2>},
            {"MomentOfInertiaInverse", &inertiaP, 200000.0f, &glSetField<&T::MomentOfInertiaInverse>,
             &glGetField<&T::MomentOfInertiaInverse>},
            {"CenterOfMass", &centreP, 0.005f, &glSetField<&T::CenterOfMass>, &glGetField<&T::CenterOfMass>},
            {"ContactRegistrationVelocity", &velocityP, 0.0f, &glSetField<&T::ContactRegistrationVelocity>,
             &glGetField<&T::ContactRegistrationVelocity>},
        };
        for (const auto& f : floats) {
            f.provider->setDefault(f.value);
            b.property(f.name, f.provider, f.set, f.get, GLFlagsSaved);
        }
        b.publish();
    }
    return &record;
}

// ---- DiverterInterface

Qd::s32 DiverterInterface::sigContact = -1;

// With an owner that is not running the request is dropped and not remembered, unlike
// ColliderInterface::set. Without an owner it always goes through. A missing Resource still leaves
// the wish in Blocked0 or Blocked1, ready for onOwnerResume.
void DiverterInterface::setSide(Qd::s32 side, bool blocked) {
    if (Owner && !Owner->isRunning())
        return;
    if (Resource)
        Resource->setSide(side, blocked);
    (side == 0 ? Blocked0 : Blocked1) = blocked ? 1 : 0;
}

// Writes to the resource directly, because setSide would drop the opening while the owner is
// stopped. Both sides end open, in the wish and on the diverter alike.
void DiverterInterface::reset() {
    Blocked0 = 0;
    Blocked1 = 0;
    if (Resource) {
        Resource->setSide(0, false);
        Resource->setSide(1, Blocked1 != 0);
    }
    refreshProcess();
}

// Both sides are written, not just the blocked ones: with Blocked0 at 1 and Blocked1 at 0, side 0
// is blocked and side 1 is opened again, whatever was written to the diverter in the meantime.
void DiverterInterface::onOwnerResume() {
    if (!Resource)
        return;
    Resource->setSide(0, Blocked0 != 0);
    Resource->setSide(1, Blocked1 != 0);
}

// A diverter without a body, or a body without contacts, emits nothing.
void DiverterInterface::process(float) {
    if (Resource && Resource->body && Resource->body->contacts.count() > 0)
        glEmitContactPerBall(this, sigContact, Resource->body->contacts);
}

const GLTypeDescriptor* DiverterInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP blocked0P, blocked1P;
    static GLObjectPVPGLDiverter resourceP;
    if (!built) {
        GLTypeBuilder b(record, built, *GLResourceInterface::getType());
        b.name("DiverterInterface").factory(&glFactory<DiverterInterface>).abstract(false).versions(0,
                                                                                                   GLAllVersions);
        using T = DiverterInterface;
        blocked0P.setDefault(false);
        blocked1P.setDefault(false);
        resourceP.setDefault(nullptr);
        b.property("Blocked0", &blocked0P, &glSetField<&T::Blocked0>, &glGetField<&T::Blocked0>, GLFlagsSaved);
        b.property("Blocked1", &blocked1P, &glSetField<&T::Blocked1>, &glGetField<&T::Blocked1>, GLFlagsSaved);
        b.property("Resource", &resourceP, &glSetField<&T::Resource>, &glGetField<&T::Resource>, GLFlagsSaved);
        b.function("side0_Open", "void", &glCall<&T::side0Open>);
        b.function("side0_Block", "void", &glCall<&T::side0Block>);
        b.function("side1_Open", "void", &glCall<&T::side1Open>);
        b.function("side1_Block", "void", &glCall<&T::side1Block>);
        b.function("setOn", "void", &glCall<&T::fnSetOn>);
        b.function("setOff", "void", &glCall<&T::fnSetOff>);
        // As with the collider interface, this index is -1 until registration, and process needs
        // the real one.
        sigContact = b.signal("contact", "Physics::Contact");
        b.publish();
    }
    return &record;
}
