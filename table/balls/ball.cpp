/*
 * Ties a logic ball to its physics record and to the table that lists it. attach() checks that a
 * slot is available, then has the ball manager register the ball or, without one, builds the
 * record itself. createPhysicsBall() copies the properties into that record and detach() deletes
 * it; while no record exists, the methods that need it do nothing or return defaults. onStart()
 * finds the stick watchdog that setCaptured() notifies. glBallAt() is the lookup through which
 * other objects reach a ball's physics, and getType() publishes the properties, functions and
 * signals.
 */
#include "table/balls/ball.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_effects.h"
#include "table/balls/ball_manager.h"
#include "table/balls/ball_services.h"

#include <cmath>

// These stay -1 until getType() builds the type record and b.signal() hands out the real indices.
Qd::s32 GLBall::sigIndex = -1, GLBall::sigMass = -1, GLBall::sigBallContact = -1;

GLBall::~GLBall() {
    materialEmitters_.clear();
    materialEmitters_.shrink_to_fit();
    defaultShadowLevel.clear();
    Geometry.clear();
}

GLTable* GLBall::table() const { return glTableOf(this); }

// The snapshot hooks use this to leave the ball alone in that mode. Without an engine the answer
// is false.
bool GLBall::inHotSeatSave() const { return engine && engine->isModeOn("HotseatSaveMode"); }

Physics::Point3_float GLBall::position() const { return physics_ ? physics_->position : Physics::Point3_float(); }
Physics::Point3_float GLBall::velocity() const { return physics_ ? physics_->velocity : Physics::Point3_float(); }

float GLBall::collisionValue() const { return physics_ ? physics_->frameMaxNormalVelocity : 0.0f; }

void GLBall::setVelocity(float x, float y, float z) {
    if (physics_)
        physics_->velocity = Physics::Point3_float(x, y, z);
}

void GLBall::setCaptured(bool captured) {
    Captured = captured;
    // The watchdog's own "resetBallStickTimer" restarts this ball's timer.
    if (stickBarrier_ && stickTimerReset_ >= 0) {
        // invoke() takes the argument by address, so the index goes into a local of the exact
        // Qd::s64 type that onStart() checked for.
        Qd::s64 index = number;
        stickBarrier_->getBoundFunction(stickTimerReset_).call.invoke(&index);
    }
}

void GLBall::bindResources() {
    if (BallPlayfield* p = glBallPlayfield(this))
        p->preloadModel(Geometry);
}

void GLBall::attach() {
    GLTable* t = table();
    if (!t)
        return;
    // The slot the table would give: the index, or the first empty one.
    Qd::s64 slot = number;
    // With slots 0 and 1 taken and slot 2 empty the loop stops at 2; with no gap it stops at
    // count(), one past the last entry. The result serves the limit test and its message below;
    // addBall() is given the ball, not this number.
    if (slot < 0) {
        const GLArray<GLTableBall*>& balls = t->balls();
        slot = 0;
        while (slot < balls.count() && balls[static_cast<Qd::s32>(slot)])
            ++slot;
    }
    // Returning ahead of addBall() keeps the ball out of both the list and the physics, so
    // physics_ stays null.
    if (slot >= BallManager::MaxBalls) {
        glLog("ball %.*s: slot %lld is beyond the table's %d balls; the ball is left out", name.length, name.text,
              static_cast<long long>(slot), BallManager::MaxBalls);
        return;
    }
    t->addBall(this);
    // The cast yields null for a missing manager as well as for one of another type; in both cases
    // the ball builds its own record.
    if (auto* manager = dynamic_cast<BallManager*>(t->ballManager))
        manager->registerBall(this);
    else
        createPhysicsBall();
}

void GLBall::createPhysicsBall() {
    // Without this test a second call would leak the first record and offer the world another
    // ball.
    if (physics_)
        return;
    physics_ = new Physics::Ball();
    physics_->init();
    // A refusal is logged but does not stop the setup: the record is kept and still receives its
    // mass, material and scales, so physicsBall() is non-null even then.
    BallPlayfield* playfield = glBallPlayfield(this);
    if (playfield && !playfield->addPhysicsBall(physics_, Geometry))
        glLog("ball %.*s: the physics world refused it", name.length, name.text);
    // A ball without mass or size would carry infinities into the physics.
    if (!(Mass > 0.0f) || !(Radius > 0.0f) || !std::isfinite(Mass) || !std::isfinite(Radius)) {
        // Both values are replaced together, even if one was good: mass 80 with radius 0 becomes
        // 120 and 0.0135. The negated comparisons above also catch NaN. The message comes first
        // because the next lines overwrite the values it prints.
        glLog("ball %.*s: mass %g g and radius %g m must be positive; 120 g and 0.0135 m kept", name.length,
              name.text, static_cast<double>(Mass), static_cast<double>(Radius));
        Mass = 120.0f;
        Radius = 0.0135f;
    }
    // The radius is the first argument. Mass is in grams here, whereas fnSetMass() and fnGetMass()
    // work in kilograms.
    physics_->setMass(Radius, Mass);
    if (!physics_->setMaterialIndex(static_cast<Qd::s32>(ballMaterialID)))
        glLog("ball %.*s: ball material %lld is not 0 to 3; 0 kept", name.length, name.text,
              static_cast<long long>(ballMaterialID));
    physics_->restitutionScale = defaultRestitutionCoefficient;
    physics_->gravityScale = gravityMultiplier;
    // Just the y of the named node is kept, and reset() is what writes it to the physics ball. If
    // the node is not found, the stored height keeps its earlier value, 0 at first.
    Qd::Matrix_float m;
    if (defaultShadowLevel.length > 0 && glTableNodeMatrix(this, defaultShadowLevel, m))
        defaultShadowHeight_ = m.getTranslation().y;
    // Collision particles of the table's surface materials.
    GLArray<GLTarget*> descriptors;
    glObjectsOfType(engine, "MaterialPhysicsDescriptor", descriptors);
    for (GLTarget* d : descriptors) {
        auto* source = dynamic_cast<BallParticleSource*>(d);
        GLStr fx;
        GLBallMaterialEmitter e;
        if (!source || !source->collisionParticles(fx, e.surfaceMaterial, e.threshold) || fx.length == 0)
            continue;
        // surfaceMaterial comes from the descriptor and indexes materialEmitters both below and in
        // setArcadeFX(), so out-of-range entries must be dropped before they are stored.
        if (e.surfaceMaterial < 0 || e.surfaceMaterial >= Physics::kSurfaceMaterialCount)
            continue;
        // The text is copied by its length to get the zero-terminated string passed to
        // findNodeSlot().
        std::string n(fx.text, static_cast<size_t>(fx.length));
        Qd::s32 slot = physics_->findNodeSlot(n.c_str());
        if (slot < 0)
            continue;
        // The emitter found under the effect's name also serves this surface material. Its
        // threshold is left to setArcadeFX(), which walks the entries stored here. If two
        // descriptors name the same surface, the later one wins in both places.
        physics_->materialEmitters[e.surfaceMaterial].emitter = physics_->emitters[slot].emitter;
        materialEmitters_.push_back(e);
    }
}

void GLBall::detach() {
    if (!physics_)
        return;
    // This works on the record, so it has to precede the delete. Nulling the pointer afterwards
    // makes a repeated detach() do nothing.
    physics_->dropRollingInstance();
    delete physics_;
    physics_ = nullptr;
}

void GLBall::onStart() {
    stickBarrier_ = glFirstOfType(engine, "StickBarrier");
    stickTimerReset_ = -1;
    if (stickBarrier_) {
        Qd::s32 f = stickBarrier_->findFunction(GLStr::fromText("resetBallStickTimer"));
        // setCaptured() passes a raw pointer to a Qd::s64, so a function with another argument
        // type would misread it. Such a function is treated as absent and the index stays -1.
        if (f >= 0 && stickBarrier_->type->functions[f].argumentTypeName.equalsText("Qd::s64"))
            stickTimerReset_ = f;
    }
}

void GLBall::onActivate() { setCaptured(false); }

void GLBall::beforeSnapshotWrite() {
    // fnPhysics() may have switched the live flag since the last save, so it is copied into the
    // saved property just before writing. afterSnapshotRead() copies it back.
    if (physics_)
        ActiveSave = physics_->active != 0;
}

bool GLBall::afterSnapshotRead() {
    // isPropertySaved() keeps ActiveSave out of hot-seat snapshots, so after such a read it says
    // nothing about the restored state and must not be applied.
    if (inHotSeatSave())
        return false;
    if (physics_)
        physics_->active = ActiveSave ? 1 : 0;
    // "Captured" is restored, and so is the watchdog's timer of this ball: a
    // capture reset here would stop a stuck-ball watch that was running.
    return false;
}

bool GLBall::isPropertySaved(const GLPropertyDescriptor& property) const {
    return !inHotSeatSave() && GLTarget::isPropertySaved(property);
}

void GLBall::reset() {
    if (physics_) {
        // Undoes what a SlowBox set on the ball: the linear damping returns to the defaultSlow
        // values, or to 0 without one.
        physics_->linearDamping[0] = defaultSlow ? defaultSlow->v0 : 0.0f;
        physics_->linearDamping[1] = defaultSlow ? defaultSlow->v1 : 0.0f;
        physics_->linearDamping[2] = defaultSlow ? defaultSlow->v2 : 0.0f;
        if (defaultShadowLevel.length > 0)
            physics_->shadowHeight = defaultShadowHeight_;
    }
    setCaptured(false);
    if (physics_)
        physics_->active = defaultPhysics ? 1 : 0;
}

void GLBall::setArcadeFX(Qd::s32 flags) {
    if (!physics_)
        return;
    // Bit 0 of the flags decides. An entry asking for 0.5 gets 0.5 when the bit is set and 1000
    // when it is clear, a threshold the ball's speed does not reach.
    for (const GLBallMaterialEmitter& e : materialEmitters_)
        physics_->materialEmitters[e.surfaceMaterial].threshold = (flags & 1) ? e.threshold : EmitterOff;
}

void GLBall::fnGetIndex() { glSignalInt(this, sigIndex, number); }
void GLBall::fnPhysics(const bool* on) {
    if (physics_)
        physics_->active = *on ? 1 : 0;
}
void GLBall::fnGetMass() {
    // The record holds the reciprocal: an inverseMass of 8 is signalled as 0.125 kg.
    if (physics_)
        glSignalFloat(this, sigMass, 1.0f / physics_->inverseMass);
}
void GLBall::fnSetMass(const float* kg) {
    if (!physics_)
        return;
    // The negated comparison refuses NaN along with zero and negative values. Zero would make the
    // reciprocal below infinite, and an infinite mass would make it 0, which fnGetMass() then
    // divides by.
    if (!(*kg > 0.0f) || !std::isfinite(*kg)) {
        glLog("ball %.*s: mass %g kg refused", name.length, name.text, static_cast<double>(*kg));
        return;
    }
    physics_->inverseMass = 1.0f / *kg;
}
void GLBall::fnSetGravityMultiplier(const float* k) {
    if (physics_)
        physics_->gravityScale = *k;
}

// ---- Lookups

GLBall* glBallAt(const GLTarget* asker, Qd::s64 index, bool quiet) {
    GLTable* t = glTableOf(asker);
    // An asker without a table gets null with no message, even when quiet is false.
    if (!t)
        return nullptr;
    const GLArray<GLTableBall*>& balls = t->balls();
    const char* why = nullptr;
    GLBall* ball = nullptr;
    // The tests run from cheapest to most specific and each relies on the one before: the range
    // check guards the indexing, and the cast result is stored in ball for the physics test. The
    // first failure sets the reason.
    if (index < 0 || index >= balls.count())
        why = "is outside the table's ball list";
    else if (!balls[static_cast<Qd::s32>(index)])
        why = "names an empty slot of the ball list";
    else if (!(ball = dynamic_cast<GLBall*>(balls[static_cast<Qd::s32>(index)])))
        why = "names no logic ball";
    else if (!ball->physicsBall()) {
        why = "names a ball without physics";
        // The cast succeeded, so ball must be cleared by hand. Callers dereference physicsBall()
        // on a non-null result without testing it.
        ball = nullptr;
    }
    if (why && !quiet)
        glLog("%.*s: ball %lld %s; skipped", asker->name.length, asker->name.text, static_cast<long long>(index), why);
    return ball;
}

// ---- Type records

namespace {
// The index is stored as number in the GLTableBall base, so this property has its own accessors
// instead of the field templates used for the others.
void* getIndexField(GLTarget* o, Qd::u16, const void*) { return &static_cast<GLBall*>(o)->number; }
void* setIndexField(GLTarget* o, Qd::u16, const void* v) {
    static_cast<GLBall*>(o)->number = *static_cast<const Qd::s64*>(v);
    return nullptr;
}
} // namespace

const GLTypeDescriptor* ArcadeFX::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("ArcadeFX").factory(&glFactory<ArcadeFX>).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

GL_OBJECT_PVP(GLObjectPVPSlowBox, SlowBox, "SlowBox");

const GLTypeDescriptor* GLBall::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The property helpers are static because the type record is given their addresses and
    // outlives this call.
    static GLBoolPVP capturedP, activeSaveP, defaultPhysicsP;
    static GLInt64PVP indexP, materialP;
    static GLFloatPVP restitutionP, gravityP, massP, radiusP;
    static GLObjectPVPSlowBox slowP;
    static GLGeometryPVPBall geometryP;
    static GLGeometryPVPTable shadowP;
    if (!built) {
        GLTypeBuilder b(record, built, *ArcadeFX::getType());
        b.name("Ball").factory(&glFactory<GLBall>).versions(0, GLAllVersions);
        // The defaults repeat the member initialisers in the class; change a value such as 120 or
        // 0.0135 in both places, and in the fallback of createPhysicsBall().
        capturedP.setDefault(false);
        activeSaveP.setDefault(true);
        indexP.setDefault(GLUnsetInt64);
        materialP.setDefault(0);
        restitutionP.setDefault(1.0f);
        gravityP.setDefault(1.0f);
        shadowP.setDefault(GLStr());
        defaultPhysicsP.setDefault(true);
        massP.setDefault(120.0f);
        radiusP.setDefault(0.0135f);
        b.property("Captured", &capturedP, &glSetField<&GLBall::Captured>, &glGetField<&GLBall::Captured>, GLFlagsSaved);
        b.property("ActiveSave", &activeSaveP, &glSetField<&GLBall::ActiveSave>, &glGetField<&GLBall::ActiveSave>,
                   GLFlagsSaved);
        b.property("index", &indexP, &setIndexField, &getIndexField, GLFlagsSaved);
        b.property("ballMaterialID", &materialP, &glSetField<&GLBall::ballMaterialID>,
                   &glGetField<&GLBall::ballMaterialID>, GLFlagsSaved);
        b.property("defaultRestitutionCoefficient", &restitutionP, &glSetField<&GLBall::defaultRestitutionCoefficient>,
                   &glGetField<&GLBall::defaultRestitutionCoefficient>, GLFlagsSaved);
        b.property("gravityMultiplier", &gravityP, &glSetField<&GLBall::gravityMultiplier>,
                   &glGetField<&GLBall::gravityMultiplier>, GLFlagsSaved);
        b.property("defaultSlow", &slowP, &glSetField<&GLBall::defaultSlow>, &glGetField<&GLBall::defaultSlow>,
                   GLFlagsSaved);
        b.property("Geometry", &geometryP, &glSetField<&GLBall::Geometry>, &glGetField<&GLBall::Geometry>, GLFlagsSaved);
        b.property("defaultShadowLevel", &shadowP, &glSetField<&GLBall::defaultShadowLevel>,
                   &glGetField<&GLBall::defaultShadowLevel>, GLFlagsSaved);
        b.property("defaultPhysics", &defaultPhysicsP, &glSetField<&GLBall::defaultPhysics>,
                   &glGetField<&GLBall::defaultPhysics>, GLFlagsSaved);
        b.property("Mass", &massP, &glSetField<&GLBall::Mass>, &glGetField<&GLBall::Mass>, GLFlagsSaved);
        b.property("Radius", &radiusP, &glSetField<&GLBall::Radius>, &glGetField<&GLBall::Radius>, GLFlagsSaved);
        // The type text has to match the handler's parameter: "bool" goes with const bool*,
        // "float" with const float*, and "void" with a handler that takes nothing.
        b.function("getIndex", "void", &glCall<&GLBall::fnGetIndex>);
        b.function("physics", "bool", &glCall<&GLBall::fnPhysics>);
        b.function("getMass", "void", &glCall<&GLBall::fnGetMass>);
        b.function("setMass", "float", &glCall<&GLBall::fnSetMass>);
        b.function("setGravityMultiplier", "float", &glCall<&GLBall::fnSetGravityMultiplier>);
        sigIndex = b.signal("Index", "Qd::s64");
        sigMass = b.signal("mass", "float");
        sigBallContact = b.signal("BallContact", "Physics::Contact");
        b.publish();
    }
    return &record;
}
