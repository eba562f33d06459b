/*
 * Adds the pull of force-field nodes to blocks of particles. A field takes its place or
 * orientation from its node's world matrix and offers two ways in: one for particles kept in the
 * emitter's space, one for particles already in world space. The point kinds share one loop and
 * differ only in how strength falls off with distance. Results are added to each particle's force
 * and nothing here clears it, so several fields sum up.
 */
#include "engine/scene/effects/force_field.h"

#include "engine/io/input_stream.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/scene_types.h"

#include <cmath>
#include <string>

namespace Qd::Fp {

namespace {

// Below this distance a particle sits on a point field's origin and has no
// direction to be pulled in.
constexpr float kOriginDistance = 9.99999968e-21f;
// The base-2 logarithm of e, with which exp2 can compute a power of e.
constexpr float kLog2E = 1.44269504f;

// v * M3: a direction through the rows 0-2 of m.
Point3_float direction(const Point3_float& v, const Matrix_float& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// p * M: a point, row 3 added.
Point3_float point(const Point3_float& p, const Matrix_float& m)
{
    return direction(p, m).add(m.getRow(3));
}

// Adds a pull toward centre of size law(r) to every particle; in the
// emitter's space when toEmitter is set.
template <class Law>
void addPointForce(const Point3_float& centre, const Matrix_float* toWorld, const Matrix_float* toEmitter, Particle* p,
                   s32 count, Law law)
{
    for (s32 i = 0; i < count; ++i) {
        // Distance is measured in world space, so the emitter's own scale does not alter the
        // falloff. A null toWorld means the positions are world positions already.
        const Point3_float at = toWorld ? point(p[i].position, *toWorld) : p[i].position;
        const Point3_float d = centre.subtract(at);
        const float squared = d.dot(d);
        const float r = std::sqrt(squared);
        // At distance zero the division below would be 0 / 0; the negated test skips a NaN
        // distance as well.
        if (!(r >= kOriginDistance))
            continue;
        // d has length r, so dividing by r leaves a force of size law(r): d = (3, 4, 0) and a law
        // of 10 give (6, 8, 0). A negative law pushes away from the centre.
        const Point3_float f = d.scale(law(r) / r);
        p[i].force += toEmitter ? direction(f, *toEmitter) : f;
    }
}

} // namespace

float ForceField::readValue(InputStream& in, const char* what)
{
    float v = 0.0f;
    if (!in.tryReadUInt32(v))
        throw SceneLoadError(std::string("short read of a force field's ") + what);
    // One NaN or infinity would spread into the force of the particles it acts on, so it ends the
    // load here.
    if (!std::isfinite(v))
        throw SceneLoadError(std::string("a force field's ") + what + " is not finite");
    return v;
}

// ---- Constant.

void ConstantForce::read(InputStream& in)
{
    force.x = ForceField::readValue(in, "force");
    force.y = ForceField::readValue(in, "force");
    force.z = ForceField::readValue(in, "force");
}

void ForceField_Constant::addForceToParticles(const Matrix_float&, const Matrix_float& worldToEmitter, Particle* p,
                                              s32 count)
{
    // The force does not depend on position, so one vector, turned from the field's frame to the
    // world and then to the emitter's, serves the whole block.
    const Point3_float g = direction(direction(force, getWorldMatrix()), worldToEmitter);
    for (s32 i = 0; i < count; ++i)
        p[i].force += g;
}

void ForceField_Constant::addForceToWorldParticles(Particle* p, s32 count)
{
    const Point3_float g = direction(force, getWorldMatrix());
    for (s32 i = 0; i < count; ++i)
        p[i].force += g;
}

// ---- Point kinds.

void QuadraticDecayPull::read(InputStream& in) { strength = ForceField::readValue(in, "strength"); }

// The 1 keeps the pull finite at the centre: full strength at r = 0, half at 1, a tenth at 3.
float QuadraticDecayPull::at(float r) const { return strength / (1.0f + r * r); }

void ExponentialDecayPull::read(InputStream& in)
{
    strength = ForceField::readValue(in, "strength");
    decay = ForceField::readValue(in, "decay");
}

// Equals strength * e^(-decay * r): with decay 1 about 37 percent is left at r = 1. A decay of 0
// gives the same pull at any distance.
float ExponentialDecayPull::at(float r) const { return strength * std::exp2(-decay * r * kLog2E); }

template <class Kind, class Pull, SceneType Type>
void PointForceFieldKind<Kind, Pull, Type>::addForceToParticles(const Matrix_float& emitterToWorld,
                                                                const Matrix_float& worldToEmitter, Particle* p,
                                                                s32 count)
{
    const Pull pull = *this;
    // Only the node's translation counts; turning or scaling a point field's node in place changes
    // nothing.
    addPointForce(this->getWorldMatrix().getRow(3), &emitterToWorld, &worldToEmitter, p, count,
                  [&pull](float r) { return pull.at(r); });
}

template <class Kind, class Pull, SceneType Type>
void PointForceFieldKind<Kind, Pull, Type>::addForceToWorldParticles(Particle* p, s32 count)
{
    const Pull pull = *this;
    addPointForce(this->getWorldMatrix().getRow(3), nullptr, nullptr, p, count, [&pull](float r) { return pull.at(r); });
}

// The member templates are defined in this source file, so other files can link only the kinds
// instantiated here; a new point kind needs its own line.
template class PointForceFieldKind<ForceField_PointQuadraticDecay, QuadraticDecayPull,
                                   SceneType::ForceField_PointQuadraticDecay>;
template class PointForceFieldKind<ForceField_PointExponentialDecay, ExponentialDecayPull,
                                   SceneType::ForceField_PointExponentialDecay>;

const TypeCreator& qdConstantForceFieldCreator()
{
    static const SceneNodeCreator<Space, ForceField_Constant> creator;
    return creator;
}

const TypeCreator& qdQuadraticForceFieldCreator()
{
    static const SceneNodeCreator<Space, ForceField_PointQuadraticDecay> creator;
    return creator;
}

const TypeCreator& qdExponentialForceFieldCreator()
{
    static const SceneNodeCreator<Space, ForceField_PointExponentialDecay> creator;
    return creator;
}

} // namespace Qd::Fp
