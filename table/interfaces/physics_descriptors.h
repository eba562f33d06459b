// The table's physics descriptors: MaterialPhysicsDescriptor tunes one
// surface material (bounce, friction, impact and rolling sounds, collision
// particles); TablePyhicsDescriptor binds up to nineteen of them to the
// world's material slots 2 to 20 and sets the table-wide physics values. Both
// are plain data: the table logic root reads them once when the table
// starts.
#pragma once
#include "logic/core/target.h"
#include "logic/providers/object_provider.h"
#include "logic/table/table_parts.h"
#include "table/balls/ball_services.h"

class MaterialPhysicsDescriptor : public GLTarget, public BallParticleSource {
public:
    static const GLTypeDescriptor* getType();

    GLStr collisionParticleFxName;
    float collisionParticleThresholdVelocity = 0.0f;
    float RestitutionCoefficient = 0.15f;
    float StaticFriction = 0.12f;
    float KineticFriction = 0.1f;
    GLTarget* ContactSound_A = nullptr;
    GLTarget* ContactSound_B = nullptr;
    GLTarget* ContactSound_C = nullptr;
    float SfxMinVelocity = 0.05f;
    float SfxMaxVelocity = 2.0f;
    float SfxMinVolume = 0.05f;
    GLTarget* RollingSfx = nullptr;
    float RollingSfxVelocityDotNormalMax = 0.05f;
    float RollingSfxMinVelocity = 0.2f;
    float RollingSfxVolumeDelta = 1.0f;
    float RollingSfxMaxVolume = 0.6f;
    float RollingSfxPitchOffset = -0.4f;
    float RollingSfxPitchMultiplier = 0.8f;
    float RollingSfxContactNormalYMax = -0.5f;
    float RollingSfxDecayCounter = 100.0f;

    // -1 until the table applies the descriptor to a slot; the last slot wins.
    Qd::s32 materialSlot = -1;

    ~MaterialPhysicsDescriptor() override;
    bool collisionParticles(GLStr& emitterName, Qd::s32& surfaceMaterial, float& threshold) const override;
    // The record of world material slot n as this descriptor fills it; the
    // slot is remembered.
    GLPhysicsMaterial applyToSlot(Qd::s32 n);
};

GL_OBJECT_PVP(GLObjectPVPMaterialPhysicsDescriptor, MaterialPhysicsDescriptor, "MaterialPhysicsDescriptor");

class TablePyhicsDescriptor : public GLTarget, public GLTablePhysicsDescriptor {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 MaterialCount = 19;
    static constexpr Qd::s32 FirstSlot = 2;

    GLStr gravity;
    // Plastic, Rubber, Arms, Glass, Metal, BluntPlastic, BluntRubber,
    // BluntMetal, Blunt, Wood, BluntWood, RampPlastic, RampMetal, SuperRubber,
    // SpecMat1 .. SpecMat5: slots 2 to 20 in this order.
    MaterialPhysicsDescriptor* materials[MaterialCount] = {};
    float PhysicsSlice = 0.0012f;
    Qd::s64 NSnappingIterations = 3;
    Qd::s64 NBluntIterations = 3;
    Qd::s64 NSeparationIterations = 3;
    float BallCollisionNudgeLimit = 1.5f;

    ~TablePyhicsDescriptor() override;
    void applyMaterialSlots(GLPlayTable& play) override;
    bool physicsTuning(GLPhysicsTuning& tuning, float& ballCollisionLimit, std::string& refusal) const override;
};

// The material property names of TablePyhicsDescriptor in slot order.
extern const char* const GLTableMaterialNames[TablePyhicsDescriptor::MaterialCount];
