// Scene nodes that push particles: each simulation step an emitter asks every
// field in its list to add the field's force to the force accumulators of all
// its particles. The field's world matrix places it (and orients and scales
// the constant kind's force).
#pragma once
#include "engine/scene/scene_types.h"
#include "engine/scene/transformable.h"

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

    // A finite float of a field's record; a short read or a non-finite value
    // is a load error.
    static float readValue(InputStream& in, const char* what);

protected:
    ForceField() = default;
    ForceField(InputStream& in, ObjectTable& table) : Transformable(in, table) {}
};

// What every kind has alike: its scene type, set by both constructors, and
// a copy that takes the transformable part and the kind's parameters (its
// Parameters base, which reads them after the transformable record).
template <class Kind, class Parameters, SceneType Type>
class ForceFieldKind : public ForceField, public Parameters {
public:
    ForceFieldKind() { m_typeInfo = &qdSceneType(Type); }
    ForceFieldKind(InputStream& in, ObjectTable& table) : ForceField(in, table)
    {
        m_typeInfo = &qdSceneType(Type);
        Parameters::read(in);
    }

    Space* clone(u32 copyFlags, ObjectTable&, ObjectTable&) const override
    {
        auto* t = new Kind();
        copyTransformable(*t, copyFlags);
        static_cast<Parameters&>(*t) = *this;
        return t;
    }
};

// A force fixed in the field's local frame: float x, y, z.
struct ConstantForce {
    Point3_float force;
    void read(InputStream& in);
};

class ForceField_Constant final
    : public ForceFieldKind<ForceField_Constant, ConstantForce, SceneType::ForceField_Constant> {
public:
    using ForceFieldKind::ForceFieldKind;
    void addForceToParticles(const Matrix_float& emitterToWorld, const Matrix_float& worldToEmitter, Particle* particles,
                             s32 count) override;
    void addForceToWorldParticles(Particle* particles, s32 count) override;
};

// The point kinds: a pull toward the field's origin whose size at distance r
// the kind's Pull parameters give (Pull::at); none on the origin itself.
template <class Kind, class Pull, SceneType Type>
class PointForceFieldKind : public ForceFieldKind<Kind, Pull, Type> {
public:
    using ForceFieldKind<Kind, Pull, Type>::ForceFieldKind;
    void addForceToParticles(const Matrix_float& emitterToWorld, const Matrix_float& worldToEmitter, Particle* particles,
                             s32 count) override;
    void addForceToWorldParticles(Particle* particles, s32 count) override;
};

// strength / (1 + r * r) at distance r: the full strength at the origin,
// falling off with the square of the distance far from it, and never
// unbounded. Float strength.
struct QuadraticDecayPull {
    float strength = 0.0f;
    void read(InputStream& in);
    float at(float r) const;
};

class ForceField_PointQuadraticDecay final
    : public PointForceFieldKind<ForceField_PointQuadraticDecay, QuadraticDecayPull,
                                 SceneType::ForceField_PointQuadraticDecay> {
public:
    using PointForceFieldKind::PointForceFieldKind;
};

// strength * e^(-decay * r) at distance r (a push for a negative strength).
// Float strength, float decay.
struct ExponentialDecayPull {
    float strength = 0.0f;
    float decay = 0.0f;
    void read(InputStream& in);
    float at(float r) const;
};

class ForceField_PointExponentialDecay final
    : public PointForceFieldKind<ForceField_PointExponentialDecay, ExponentialDecayPull,
                                 SceneType::ForceField_PointExponentialDecay> {
public:
    using PointForceFieldKind::PointForceFieldKind;
};

// Both point kinds are made in force_field.cpp.
extern template class PointForceFieldKind<ForceField_PointQuadraticDecay, QuadraticDecayPull,
                                          SceneType::ForceField_PointQuadraticDecay>;
extern template class PointForceFieldKind<ForceField_PointExponentialDecay, ExponentialDecayPull,
                                          SceneType::ForceField_PointExponentialDecay>;

const TypeCreator& qdConstantForceFieldCreator();
const TypeCreator& qdQuadraticForceFieldCreator();
const TypeCreator& qdExponentialForceFieldCreator();

} // namespace Qd::Fp
