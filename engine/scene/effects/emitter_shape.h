// Where a new particle starts and which way it first moves. Every kind is laid
// out round the local z axis; draws come from the owning emitter's state.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"

#include <memory>

namespace Qd {
class InputStream;
struct Matrix_float;
} // namespace Qd

namespace Qd::Fp {

class ParticleEmitterShape {
public:
    // The family's type ids in model files.
    static constexpr u32 kRootTypeId = 8192;
    static constexpr u32 kOmniZ = 8193;
    static constexpr u32 kPlaneZ = 8194;
    static constexpr u32 kDiskJetZ = 8195;
    static constexpr u32 kCylinderSurface = 8196;
    static constexpr u32 kSphere = 8197;

    virtual ~ParticleEmitterShape() = default;
    virtual u32 typeId() const = 0;
    virtual std::unique_ptr<ParticleEmitterShape> clone() const = 0;
    // Multiplies the length parameters; angles stay.
    virtual void scale(float factor) = 0;
    // Samples in the shape's own frame.
    virtual void emitLocal(u32& state, Point3_float& position, Point3_float& direction) const = 0;
    // emitLocal, then the position as a point and the direction as a vector
    // through t (not normalised again).
    void emit(u32& state, const Matrix_float& t, Point3_float& position, Point3_float& direction) const;

    // The type id, looked up among the shape family of the scene type tree,
    // and that kind's parameters. Null for a short record, an id outside the
    // five kinds (the root's included) or a non-finite parameter.
    static std::unique_ptr<ParticleEmitterShape> read(InputStream& in);
    // The registered name of a kind's type id, or null.
    static const char* typeName(u32 typeId);
};

// What every kind declares alike: its type id, its copy and the angles it
// emits between.
template <class Kind, u32 Id> class ParticleEmitterShapeKind : public ParticleEmitterShape {
public:
    float angleMin = 0.0f, angleMax = 0.0f;
    u32 typeId() const override { return Id; }
    std::unique_ptr<ParticleEmitterShape> clone() const override
    {
        return std::make_unique<Kind>(static_cast<const Kind&>(*this));
    }
};

// The kinds laid out on the z = 0 plane by a width and a length.
template <class Kind, u32 Id> class ParticleEmitterShapeFlat : public ParticleEmitterShapeKind<Kind, Id> {
public:
    float width = 0.0f, length = 0.0f;
    void scale(float f) override
    {
        width *= f;
        length *= f;
    }
};

class ParticleEmitterShape_OmniZ final
    : public ParticleEmitterShapeKind<ParticleEmitterShape_OmniZ, ParticleEmitterShape::kOmniZ> {
public:
    void scale(float) override {}
    void emitLocal(u32& state, Point3_float& position, Point3_float& direction) const override;
};

class ParticleEmitterShape_PlaneZ final
    : public ParticleEmitterShapeFlat<ParticleEmitterShape_PlaneZ, ParticleEmitterShape::kPlaneZ> {
public:
    void emitLocal(u32& state, Point3_float& position, Point3_float& direction) const override;
};

// Width and length are the two diameters.
class ParticleEmitterShape_DiskJetZ final
    : public ParticleEmitterShapeFlat<ParticleEmitterShape_DiskJetZ, ParticleEmitterShape::kDiskJetZ> {
public:
    void emitLocal(u32& state, Point3_float& position, Point3_float& direction) const override;
};

// An elliptic cylinder from z = 0 to z = height; in the file a negative
// radius switches a cap off (x the bottom, y the top).
class ParticleEmitterShape_CylinderSurface final
    : public ParticleEmitterShapeKind<ParticleEmitterShape_CylinderSurface, ParticleEmitterShape::kCylinderSurface> {
public:
    float radiusX = 0.0f, radiusY = 0.0f, height = 0.0f;
    bool bottomCap = true, topCap = true;
    void scale(float f) override;
    void emitLocal(u32& state, Point3_float& position, Point3_float& direction) const override;
};

// A shell between radius B and radius A, the radius uniform between them.
class ParticleEmitterShape_Sphere final
    : public ParticleEmitterShapeKind<ParticleEmitterShape_Sphere, ParticleEmitterShape::kSphere> {
public:
    float radiusA = 0.0f, radiusB = 0.0f;
    void scale(float f) override;
    void emitLocal(u32& state, Point3_float& position, Point3_float& direction) const override;
};

// Attaches the five kinds' creators to the scene type table; before engine
// start, like the other libraries' attach calls.
void qdAttachParticleShapeTypes();

} // namespace Qd::Fp
