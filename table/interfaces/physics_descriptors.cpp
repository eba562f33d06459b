/*
 * Turns physics values loaded as properties into the records that the play table and the physics
 * tuning take. applyMaterialSlots() walks the material pointers in slot order, has each descriptor
 * build its record in applyToSlot() and hands that to the play table. applyToSlot() also stores
 * the slot number, and collisionParticles() reports nothing before that, so the slots must be
 * applied first. physicsTuning() delivers the table-wide values separately and can refuse them.
 */
#include "table/interfaces/physics_descriptors.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"
#include "logic/providers/text_providers.h"

#include <cmath>
#include <string>
#include <utility>

namespace {
// The sound fields are plain GLTarget pointers under the type name "SampleBase"; sampleNumberOf()
// finds out later whether the object really is a sample.
GL_OBJECT_PVP(GLObjectPVPSampleBase, GLTarget, "SampleBase");

// The accessor signature has no room for a material index of its own, so the index is a template
// argument and each array element gets its own pair of functions. The getter returns the address
// of the stored pointer, not the pointer itself.
template <int I>
void* getMaterial(GLTarget* o, Qd::u16, const void*) {
    return &static_cast<TablePyhicsDescriptor*>(o)->materials[I];
}
template <int I>
void* setMaterial(GLTarget* o, Qd::u16, const void* v) {
    // The value arrives as the address of a pointer. Only the pointer is stored, and the
    // destructor does not delete the descriptor.
    static_cast<TablePyhicsDescriptor*>(o)->materials[I] = *static_cast<MaterialPhysicsDescriptor* const*>(v);
    return nullptr;
}
} // namespace

// The position decides the slot: index i belongs to slot i + 2, so "Plastic" is 2, "Metal" is 6
// and "SpecMat5" is 20. The same strings are the property names, so moving one changes which slot
// its material fills.
const char* const GLTableMaterialNames[TablePyhicsDescriptor::MaterialCount] = {
    "Plastic",   "Rubber",      "Arms",      "Glass",       "Metal",    "BluntPlastic", "BluntRubber",
    "BluntMetal", "Blunt",      "Wood",      "BluntWood",   "RampPlastic", "RampMetal", "SuperRubber",
    "SpecMat1",  "SpecMat2",    "SpecMat3",  "SpecMat4",    "SpecMat5"};

MaterialPhysicsDescriptor::~MaterialPhysicsDescriptor() { collisionParticleFxName.clear(); }

bool MaterialPhysicsDescriptor::collisionParticles(GLStr& emitterName, Qd::s32& surfaceMaterial,
                                                   float& threshold) const {
    // Needs both an effect name and an applied slot. On false the three outputs are left
    // untouched, so the caller must not read them.
    if (collisionParticleFxName.isEmpty() || materialSlot < 0)
        return false;
    emitterName = collisionParticleFxName;
    surfaceMaterial = materialSlot;
    threshold = collisionParticleThresholdVelocity;
    return true;
}

namespace {
// Gives -1 both for a null pointer and for an object that is not a GLTableSample.
Qd::s32 sampleNumberOf(const GLTarget* sample) {
    const auto* s = dynamic_cast<const GLTableSample*>(sample);
    return s ? s->sampleNumber() : -1;
}
} // namespace

// Builds a fresh record on each call, so one descriptor may serve several slots. Bound to Plastic
// and Metal, it fills slots 2 and 6 alike but remembers only 6 for its particles.
GLPhysicsMaterial MaterialPhysicsDescriptor::applyToSlot(Qd::s32 n) {
    materialSlot = n;
    GLPhysicsMaterial m;
    m.restitution = RestitutionCoefficient;
    m.staticFriction = StaticFriction;
    m.kineticFriction = KineticFriction;
    // Unset sounds leave no gap: with only A and C set the list has two entries. A sound that is
    // set but is not a sample still adds an entry, with number -1.
    for (const GLTarget* sound : {ContactSound_A, ContactSound_B, ContactSound_C})
        if (sound)
            m.contactSounds.append(sampleNumberOf(sound));
    // Without a contact sound the velocity and volume limits are not copied, and the record keeps
    // its own initial values.
    if (!m.contactSounds.empty()) {
        m.hasSoundRange = true;
        m.sfxMinVelocity = SfxMinVelocity;
        m.sfxMaxVelocity = SfxMaxVelocity;
        m.sfxMinVolume = SfxMinVolume;
    }
    if (RollingSfx) {
        m.rollingSample = sampleNumberOf(RollingSfx);
        // The record holds these as a bare array, so the order carries the meaning. The defaults
        // in getType() follow the same order.
        const float rolling[7] = {RollingSfxVelocityDotNormalMax, RollingSfxMinVelocity,    RollingSfxVolumeDelta,
                                  RollingSfxMaxVolume,            RollingSfxPitchOffset,    RollingSfxPitchMultiplier,
                                  RollingSfxContactNormalYMax};
        for (int k = 0; k < 7; ++k)
            m.rolling[k] = rolling[k];
        // Adding one half before cutting rounds to the nearest whole number for values from zero
        // up: 99.6 becomes 100.1 and then 100.
        m.rollingDecayCounter = glTruncToInt32(static_cast<double>(RollingSfxDecayCounter + 0.5f));
    }
    return m;
}

const GLTypeDescriptor* MaterialPhysicsDescriptor::getType() {
    using M = MaterialPhysicsDescriptor;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPBall fxP;
    static GLFloatPVP thresholdP, restitutionP, staticP, kineticP, minVelP, maxVelP, minVolP, rollP[7], decayP;
    // One provider serves all four sound properties because no default is set on it. The float
    // properties have a provider each, since the default is stored there.
    static GLObjectPVPSampleBase soundP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("MaterialPhysicsDescriptor").factory(&glFactory<M>).versions(0, GLAllVersions);
        // The defaults from here on repeat the member initialisers in the class, so a change to
        // one needs the same change in the other.
        thresholdP.setDefault(0.0f);
        restitutionP.setDefault(0.15f);
        staticP.setDefault(0.12f);
        kineticP.setDefault(0.1f);
        minVelP.setDefault(0.05f);
        maxVelP.setDefault(2.0f);
        minVolP.setDefault(0.05f);
        // Entry i is the default of rollP[i], so this order must match the property calls for
        // rollP[0] to rollP[6] below.
        const float rolling[7] = {0.05f, 0.2f, 1.0f, 0.6f, -0.4f, 0.8f, -0.5f};
        for (int i = 0; i < 7; ++i)
            rollP[i].setDefault(rolling[i]);
        decayP.setDefault(100.0f);
        b.property("collisionParticleFxName", &fxP, &glSetField<&M::collisionParticleFxName>,
                   &glGetField<&M::collisionParticleFxName>, 0);
        b.property("collisionParticleThresholdVelocity", &thresholdP,
                   &glSetField<&M::collisionParticleThresholdVelocity>,
                   &glGetField<&M::collisionParticleThresholdVelocity>, 0);
        b.property("RestitutionCoefficient", &restitutionP, &glSetField<&M::RestitutionCoefficient>,
                   &glGetField<&M::RestitutionCoefficient>, 0);
        b.property("StaticFriction", &staticP, &glSetField<&M::StaticFriction>, &glGetField<&M::StaticFriction>, 0);
        b.property("KineticFriction", &kineticP, &glSetField<&M::KineticFriction>, &glGetField<&M::KineticFriction>,
                   0);
        b.property("ContactSound_A", &soundP, &glSetField<&M::ContactSound_A>, &glGetField<&M::ContactSound_A>, 0);
        b.property("ContactSound_B", &soundP, &glSetField<&M::ContactSound_B>, &glGetField<&M::ContactSound_B>, 0);
        b.property("ContactSound_C", &soundP, &glSetField<&M::ContactSound_C>, &glGetField<&M::ContactSound_C>, 0);
        b.property("SfxMinVelocity", &minVelP, &glSetField<&M::SfxMinVelocity>, &glGetField<&M::SfxMinVelocity>, 0);
        b.property("SfxMaxVelocity", &maxVelP, &glSetField<&M::SfxMaxVelocity>, &glGetField<&M::SfxMaxVelocity>, 0);
        b.property("SfxMinVolume", &minVolP, &glSetField<&M::SfxMinVolume>, &glGetField<&M::SfxMinVolume>, 0);
        b.property("RollingSfx", &soundP, &glSetField<&M::RollingSfx>, &glGetField<&M::RollingSfx>, 0);
        b.property("RollingSfxVelocityDotNormalMax", &rollP[0], &glSetField<&M::RollingSfxVelocityDotNormalMax>,
                   &glGetField<&M::RollingSfxVelocityDotNormalMax>, 0);
        b.property("RollingSfxMinVelocity", &rollP[1], &glSetField<&M::RollingSfxMinVelocity>,
                   &glGetField<&M::RollingSfxMinVelocity>, 0);
        b.property("RollingSfxVolumeDelta", &rollP[2], &glSetField<&M::RollingSfxVolumeDelta>,
                   &glGetField<&M::RollingSfxVolumeDelta>, 0);
        b.property("RollingSfxMaxVolume", &rollP[3], &glSetField<&M::RollingSfxMaxVolume>,
                   &glGetField<&M::RollingSfxMaxVolume>, 0);
        b.property("RollingSfxPitchOffset", &rollP[4], &glSetField<&M::RollingSfxPitchOffset>,
                   &glGetField<&M::RollingSfxPitchOffset>, 0);
        b.property("RollingSfxPitchMultiplier", &rollP[5], &glSetField<&M::RollingSfxPitchMultiplier>,
                   &glGetField<&M::RollingSfxPitchMultiplier>, 0);
        b.property("RollingSfxContactNormalYMax", &rollP[6], &glSetField<&M::RollingSfxContactNormalYMax>,
                   &glGetField<&M::RollingSfxContactNormalYMax>, 0);
        b.property("RollingSfxDecayCounter", &decayP, &glSetField<&M::RollingSfxDecayCounter>,
                   &glGetField<&M::RollingSfxDecayCounter>, 0);
        b.publish();
    }
    return &record;
}

TablePyhicsDescriptor::~TablePyhicsDescriptor() { gravity.clear(); }

// A missing material is skipped and its slot keeps what the play table has, but the numbering does
// not close up: Metal at index 4 goes to slot 6 even if the four before it are unset.
void TablePyhicsDescriptor::applyMaterialSlots(GLPlayTable& play) {
    // Every material property takes its slot, also an empty one.
    for (Qd::s32 i = 0; i < MaterialCount; ++i)
        if (MaterialPhysicsDescriptor* m = materials[i])
            play.setMaterial(FirstSlot + i, m->applyToSlot(FirstSlot + i));
}

// Fills the outputs from the descriptor and returns false with a reason when the sub-step length
// cannot be used. The gravity node, the iteration counts and the ball limit are written before
// that test, so they are set even on a refusal.
bool TablePyhicsDescriptor::physicsTuning(GLPhysicsTuning& tuning, float& ballCollisionLimit,
                                          std::string& refusal) const {
    // std::string::assign needs a valid pointer, so an empty literal stands in for null text. The
    // length is passed along because the text is counted.
    tuning.gravityNode.assign(gravity.text ? gravity.text : "", static_cast<size_t>(gravity.length));
    // The counts keep their low 32 bits.
    tuning.snappingIterations = static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(NSnappingIterations)));
    // For example, 4294967299, which is 2^32 + 3, becomes 3. Going through the unsigned types
    // first makes the cut well defined.
    tuning.bluntIterations = static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(NBluntIterations)));
    tuning.separationIterations =
        static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(NSeparationIterations)));
    ballCollisionLimit = BallCollisionNudgeLimit;
    // A sub-step of no length (or none at all) would never end a step.
    if (!(PhysicsSlice > 0.0f) || !std::isfinite(PhysicsSlice)) {
        // Zero, negative, NaN and infinite lengths end up here. The negated comparison matters for
        // NaN, which a plain test for <= 0 would let through.
        refusal = "PhysicsSlice " + std::to_string(PhysicsSlice) + " is not a positive length";
        // Zeroed so that the refused length does not travel on in the tuning record.
        tuning.slice = 0.0f;
        return false;
    }
    tuning.slice = PhysicsSlice;
    return true;
}

namespace {
// The fold over the comma operator makes one property call per index, from left to right, so the
// materials are registered in slot order. The indices must be compile-time constants because
// setMaterial and getMaterial take them as template arguments.
template <std::size_t... I>
void addMaterials(GLTypeBuilder& b, GLObjectPVPMaterialPhysicsDescriptor& provider, std::index_sequence<I...>) {
    (b.property(GLTableMaterialNames[I], &provider, &setMaterial<I>, &getMaterial<I>, 0), ...);
}
} // namespace

const GLTypeDescriptor* TablePyhicsDescriptor::getType() {
    using T = TablePyhicsDescriptor;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLGeometryPVPTable gravityP;
    static GLObjectPVPMaterialPhysicsDescriptor materialP;
    static GLFloatPVP sliceP, limitP;
    static GLInt64PVP snapP, bluntP, separationP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("TablePyhicsDescriptor").factory(&glFactory<T>).versions(0, GLAllVersions);
        sliceP.setDefault(0.0012f);
        snapP.setDefault(3);
        bluntP.setDefault(3);
        separationP.setDefault(3);
        limitP.setDefault(1.5f);
        b.property("gravity", &gravityP, &glSetField<&T::gravity>, &glGetField<&T::gravity>, 0);
        // The sequence is made from MaterialCount, so the number of properties follows the array
        // size and the name table must keep the same length. All of them share one provider.
        addMaterials(b, materialP, std::make_index_sequence<MaterialCount>());
        b.property("PhysicsSlice", &sliceP, &glSetField<&T::PhysicsSlice>, &glGetField<&T::PhysicsSlice>, 0);
        b.property("NSnappingIterations", &snapP, &glSetField<&T::NSnappingIterations>,
                   &glGetField<&T::NSnappingIterations>, 0);
        b.property("NBluntIterations", &bluntP, &glSetField<&T::NBluntIterations>, &glGetField<&T::NBluntIterations>,
                   0);
        b.property("NSeparationIterations", &separationP, &glSetField<&T::NSeparationIterations>,
                   &glGetField<&T::NSeparationIterations>, 0);
        b.property("BallCollisionNudgeLimit", &limitP, &glSetField<&T::BallCollisionNudgeLimit>,
                   &glGetField<&T::BallCollisionNudgeLimit>, 0);
        b.publish();
    }
    return &record;
}
