// Scene nodes that push particles: each simulation step an emitter asks every
// field in its list to add the field's force to the force accumulators of all
// its particles. The field's world matrix places it (and orients and scales
// the constant kind's force).
#pragma once
#include "engine/scene/transformable.h"

namespace Qd {
class TypeCreator;
}

namespace Qd::Fp {

struct Particle;

class ForceField : public Transformable {
public:
    // The particles in the emitter's space: emitterToWorld places them,
    // worldToEmitter takes the force back into that space.
    virtual void addForceToParticles(const Matrix_float& emitterToWorld, const Matrix_float& worldToEmitter,
                                     Particle* particles, s32 count) = 0;
    void addForceToParticle(const Matrix_float& emitterToWorld, const Matrix_float& worldToEmitter, Particle& p)
    {
        addForceToParticles(emitterToWorld, worldToEmitter, &p, 1);
    }
    // The particles in world space.
    virtual void addForceToWorldParticles(Particle* particles, s32 count) = 0;
    void addForceToWorldParticle(Particle& p) { addForceToWorldParticles(&p, 1); }

protected:
    ForceField() = default;
    ForceField(InputStream& in, ObjectTable& table) : Transformable(in, table) {}
    // A finite float of the record; a short read or a non-finite value is a
    // load error.
    static float readValue(InputStream& in, const char* what);
};

// A force fixed in the field's local frame.
class ForceField_Constant final : public ForceField {
public:
    ForceField_Constant();
    // The transformable record, then float x, y, z.
    ForceField_Constant(InputStream& in, ObjectTable& table);
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    void addForceToParticles(const Matrix_float& emitterToWorld, const Matrix_float& worldToEmitter, Particle* particles,
                             s32 count) override;
    void addForceToWorldParticles(Particle* particles, s32 count) override;

    Point3_float force;
};

// A pull toward the field's origin of strength / (1 + r * r) at distance r:
// the full strength at the origin, falling off with the square of the
// distance far from it, and never unbounded.
class ForceField_PointQuadraticDecay final : public ForceField {
public:
    ForceField_PointQuadraticDecay();
    // The transformable record, then float strength.
    ForceField_PointQuadraticDecay(InputStream& in, ObjectTable& table);
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    void addForceToParticles(const Matrix_float& emitterToWorld, const Matrix_float& worldToEmitter, Particle* particles,
                             s32 count) override;
    void addForceToWorldParticles(Particle* particles, s32 count) override;

    float strength = 0.0f;
};

// A pull toward the field's origin of strength * e^(-decay * r) at distance r
// (a push for a negative strength).
class ForceField_PointExponentialDecay final : public ForceField {
public:
    ForceField_PointExponentialDecay();
    // The transformable record, then float strength, float decay.
    ForceField_PointExponentialDecay(InputStream& in, ObjectTable& table);
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    void addForceToParticles(const Matrix_float& emitterToWorld, const Matrix_float& worldToEmitter, Particle* particles,
                             s32 count) override;
    void addForceToWorldParticles(Particle* particles, s32 count) override;

    float strength = 0.0f;
    float decay = 0.0f;
};

const TypeCreator& qdConstantForceFieldCreator();
const TypeCreator& qdQuadraticForceFieldCreator();
const TypeCreator& qdExponentialForceFieldCreator();

} // namespace Qd::Fp
