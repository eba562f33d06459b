/*
 * Picks start positions and directions for new particles on five shapes, and reads those shapes
 * from a model stream. Reading looks the type id up in the scene type tree and leaves the
 * parameters to the creator attached there. When a particle is born, emit has the kind sample in
 * its own frame and carries the result through a matrix. The random draws work on the caller's
 * state, so their number and order are part of a seeded effect's result: adding or swapping one
 * changes the particles that follow.
 */
#include "engine/scene/effects/emitter_shape.h"

#include "engine/core/math.h"
#include "engine/core/matrix.h"
#include "engine/io/input_stream.h"
#include "engine/scene/effects/particle_random.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

#include <cmath>

namespace Qd::Fp {

namespace {

constexpr float kTwoPi = 2.0f * 3.14159265f;

float lerp(float a, float b, float r) { return a + r * (b - a); }

// A radial vector of zero length has no direction: the particle then leaves
// along the emission axis instead of as NaNs.
Point3_float radial(float x, float y)
{
    const Point3_float n{x, y, 0.0f};
    const float len = n.length();
    // The negated test also catches a NaN length, which a plain comparison with zero would let
    // through.
    if (!(len > 0.0f))
        return {0.0f, 0.0f, 0.0f};
    return n.scale(1.0f / len);
}

// Tilts the axis by t toward n: t = 0 gives the axis itself, a quarter turn gives n. A unit n in
// the xy plane gives a unit result.
Point3_float tilted(const Point3_float& n, float t, float axisSign)
{
    const float s = qdSin(t), c = qdCos(t);
    return {s * n.x, s * n.y, c * axisSign};
}

// Stops at the first failure with out partly filled, so callers must not use the values after a
// false.
bool readFloats(InputStream& in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        if (!in.tryReadUInt32(out[i]) || !std::isfinite(out[i]))
            return false;
    return true;
}

} // namespace

void ParticleEmitterShape::emit(u32& state, const Matrix_float& t, Point3_float& position,
                                Point3_float& direction) const
{
    Point3_float p, d;
    emitLocal(state, p, d);
    // Vectors are rows here, so row 3 is the translation and is added to the position alone. The
    // direction takes on the matrix's scale: a scale of 2 doubles its length.
    const auto& m = t.m;
    position = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
    direction = {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
                 d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
}

const char* ParticleEmitterShape::typeName(u32 typeId)
{
    switch (typeId) {
    case kRootTypeId: return "Fp::ParticleEmitterShape";
    case kOmniZ: return "Fp::ParticleEmitterShape_OmniZ";
    case kPlaneZ: return "Fp::ParticleEmitterShape_PlaneZ";
    case kDiskJetZ: return "Fp::ParticleEmitterShape_DiskJetZ";
    case kCylinderSurface: return "Fp::ParticleEmitterShape_CylinderSurface";
    case kSphere: return "Fp::ParticleEmitterShape_Sphere";
    default: return nullptr;
    }
}

namespace {

// A flat kind of width, length and angles f[0] to f[3].
template <class Flat> std::unique_ptr<ParticleEmitterShape> flatShape(const float* f)
{
    auto s = std::make_unique<Flat>();
    s->width = f[0], s->length = f[1], s->angleMin = f[2], s->angleMax = f[3];
    return s;
}

// The parameters of the kind with the given id; null for a short record or a
// non-finite number.
std::unique_ptr<ParticleEmitterShape> readKind(u32 id, InputStream& in)
{
    // Five is the longest parameter list, the cylinder's.
    float f[5] = {};
    switch (id) {
    case ParticleEmitterShape::kOmniZ: {
        if (!readFloats(in, f, 2))
            return nullptr;
        auto s = std::make_unique<ParticleEmitterShape_OmniZ>();
        s->angleMin = f[0];
        s->angleMax = f[1];
        return s;
    }
    case ParticleEmitterShape::kPlaneZ:
    case ParticleEmitterShape::kDiskJetZ: {
        if (!readFloats(in, f, 4))
            return nullptr;
        if (id == ParticleEmitterShape::kPlaneZ)
            return flatShape<ParticleEmitterShape_PlaneZ>(f);
        return flatShape<ParticleEmitterShape_DiskJetZ>(f);
    }
    case ParticleEmitterShape::kCylinderSurface: {
        if (!readFloats(in, f, 5))
            return nullptr;
        auto s = std::make_unique<ParticleEmitterShape_CylinderSurface>();
        // The sign is a flag and the size is the radius: -2 gives a radius of 2 without the bottom
        // cap. Zero, negative zero included, keeps the cap.
        s->bottomCap = !(f[0] < 0.0f);
        s->topCap = !(f[1] < 0.0f);
        s->radiusX = qdAbs(f[0]), s->radiusY = qdAbs(f[1]), s->height = f[2];
        s->angleMin = f[3], s->angleMax = f[4];
        return s;
    }
    case ParticleEmitterShape::kSphere: {
        if (!readFloats(in, f, 4))
            return nullptr;
        auto s = std::make_unique<ParticleEmitterShape_Sphere>();
        s->radiusA = f[0], s->radiusB = f[1], s->angleMin = f[2], s->angleMax = f[3];
        return s;
    }
    default:
        return nullptr;
    }
}

// One creator per kind, attached to the scene type table's shape rows.
class ShapeCreator : public TypeCreator {
public:
    // Ownership leaves as a raw pointer, which ParticleEmitterShape::read wraps again. The void
    // pointer is made from a ParticleEmitterShape pointer, so it must be cast back to exactly that
    // type.
    void* create(const TypeInfo& type, InputStream& in, Fp::ObjectTable*) const override
    {
        return readKind(type.id, in).release();
    }
};

} // namespace

std::unique_ptr<ParticleEmitterShape> ParticleEmitterShape::read(InputStream& in)
{
    u32 id = 0;
    if (!in.tryReadUInt32(id))
        return nullptr;
    // The kind comes from the type tree; the root and ids outside the family
    // are refused.
    const TypeInfo& root = qdSceneType(SceneType::ParticleEmitterShape);
    const TypeInfo* type = root.findById(id);
    // A kind whose creator is not attached is refused too, so qdAttachParticleShapeTypes has to
    // run before shapes are read.
    if (!type || type == &root || !type->creator)
        return nullptr;
    return std::unique_ptr<ParticleEmitterShape>(
        static_cast<ParticleEmitterShape*>(type->creator->create(*type, in, nullptr)));
}

void qdAttachParticleShapeTypes()
{
    // One creator serves all five rows because create takes the kind from the type it is handed.
    static const ShapeCreator creator;
    qdAttachSceneCreator(SceneType::ParticleEmitterShape_OmniZ, creator);
    qdAttachSceneCreator(SceneType::ParticleEmitterShape_PlaneZ, creator);
    qdAttachSceneCreator(SceneType::ParticleEmitterShape_DiskJetZ, creator);
    qdAttachSceneCreator(SceneType::ParticleEmitterShape_CylinderSurface, creator);
    qdAttachSceneCreator(SceneType::ParticleEmitterShape_Sphere, creator);
}

void ParticleEmitterShape_OmniZ::emitLocal(u32& state, Point3_float& position, Point3_float& direction) const
{
    position = {};
    qdRandomConeDirection(state, direction, angleMin, angleMax);
}

void ParticleEmitterShape_PlaneZ::emitLocal(u32& state, Point3_float& position, Point3_float& direction) const
{
    // The first draw places the particle along the length, the second along the width. Subtracting
    // 0.5 centres the rectangle on the origin: width 4 and r2 = 0.75 give x = 1.
    const float r1 = qdParticleDraw(state);
    const float r2 = qdParticleDraw(state);
    position = {width * (r2 - 0.5f), length * (r1 - 0.5f), 0.0f};
    qdRandomConeDirection(state, direction, angleMin, angleMax);
}

void ParticleEmitterShape_DiskJetZ::emitLocal(u32& state, Point3_float& position, Point3_float& direction) const
{
    // r1 sets both the distance from the centre and the share of the tilt, so particles leave
    // straight up at the centre and at the full angle on the rim. With both angles at 0.2, r1 =
    // 0.5 tilts by 0.1.
    const float r1 = qdParticleDraw(state);
    const float r2 = qdParticleDraw(state);
    const float p = r2 * kTwoPi;
    const float cp = qdCos(p), sp = qdSin(p);
    position = {0.5f * width * r1 * cp, 0.5f * length * r1 * sp, 0.0f};
    const float r3 = qdParticleDraw(state);
    const float t = r1 * lerp(angleMin, angleMax, r3);
    // The outward vector leaves r1 out, so it still has a direction when the particle starts at
    // the very centre.
    direction = tilted(radial(width * cp, length * sp), t, 1.0f);
}

void ParticleEmitterShape_CylinderSurface::scale(float f)
{
    radiusX *= f;
    radiusY *= f;
    height *= f;
}

void ParticleEmitterShape_CylinderSurface::emitLocal(u32& state, Point3_float& position,
                                                     Point3_float& direction) const
{
    // One draw chooses between caps and side in proportion to these areas. For radii 1, height 2
    // and both caps, c is 3.14, caps 6.28 and side 12.57: r1 = 0.1 gives s = 1.88, the bottom;
    // 0.25 gives 4.71, the top; 0.5 gives 9.42, the side.
    const float c = 3.14159265f * radiusX * radiusY;
    const float caps = (bottomCap ? c : 0.0f) + (topCap ? c : 0.0f);
    const float side = kTwoPi * radiusX * height;
    const float r1 = qdParticleDraw(state);
    const float s = r1 * (side + caps);
    if (s < caps) {
        const float r2 = qdParticleDraw(state);
        const float r3 = qdParticleDraw(state);
        const float p = r3 * kTwoPi;
        // Without a bottom cap, caps equals c and s < c holds for the top as well, hence the extra
        // test of bottomCap.
        const bool bottom = bottomCap && s < c;
        const float cp = qdCos(p), sp = qdSin(p);
        position = {r2 * radiusX * cp, r2 * radiusY * sp, bottom ? 0.0f : height};
        const float r4 = qdParticleDraw(state);
        const float t = r2 * lerp(angleMin, angleMax, r4);
        direction = tilted(radial(radiusX * cp, radiusY * sp), t, bottom ? -1.0f : 1.0f);
        return;
    }
    // r1 is used up by the choice of surface, so height and angle take fresh draws.
    const float r2 = qdParticleDraw(state);
    const float r3 = qdParticleDraw(state);
    const float p = r3 * kTwoPi;
    position = {radiusX * qdCos(p), radiusY * qdSin(p), height * r2};
    Point3_float n = radial(position.x, position.y);
    // With both radii zero there is no outward direction, and a zero vector cannot serve as the
    // cone's axis; local z stands in.
    if (n.lengthSquared() == 0.0f)
        n = {0.0f, 0.0f, 1.0f};
    direction = qdRandomConeAroundAxis(n, angleMin, angleMax, state);
}

void ParticleEmitterShape_Sphere::scale(float f)
{
    radiusA *= f;
    radiusB *= f;
}

void ParticleEmitterShape_Sphere::emitLocal(u32& state, Point3_float& position, Point3_float& direction) const
{
    Point3_float v;
    qdRandomUnitVector(state, v);
    const float r3 = qdParticleDraw(state);
    // Either radius may be the larger: A = 3, B = 1 and r3 = 0.5 give 2, and so do the same values
    // swapped.
    const float radius = radiusB + r3 * (radiusA - radiusB);
    position = v.scale(radius);
    // The cone opens round the unscaled unit vector, so a particle has an outward axis even at
    // radius 0.
    direction = qdRandomConeAroundAxis(v, angleMin, angleMax, state);
}

} // namespace Qd::Fp
