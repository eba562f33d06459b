// The particle simulation: a fixed-capacity particle array fed from an emitter
// shape at a rate that follows a curve over the emitter's own timeline, moved
// by per-age acceleration curves and scene force fields. Seeded: a reset
// emitter stepped with the same steps and transforms repeats its particles.
#pragma once
#include "engine/core/interned_string.h"
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/scene/animatable.h"
#include "engine/scene/renderable.h"
#include "engine/scene/effects/emitter_shape.h"
#include "engine/scene/effects/particle_curve.h"

#include <array>
#include <memory>
#include <vector>

namespace Qd {
class InputStream;
class Material;
}

namespace Qd::Fp {

class ForceField;
class ObjectTable;

// One particle: nineteen 32-bit words. Force fields read and add to it in
// place, so the layout is shared with them.
struct Particle {
    Point3_float position;
    u32 flipBits = 0;
    Point3_float velocity;
    float age = 0.0f;
    Point3_float force;
    float lifetime = 0.0f;
    // Mesh particles: the unit rotation axis. Others: key cursors of the
    // alpha, first-axis and second-axis size curves in the first three bytes.
    union {
        float rotationAxis[3];
        u8 keyCursor[12];
    };
    float size = 0.0f;
    float spin = 0.0f;
    float initialRotation = 0.0f;
    float frame = 0.0f;

    Particle() : rotationAxis{0.0f, 0.0f, 0.0f} {}
};
static_assert(sizeof(Particle) == 19 * 4);

// The sizes of the model's lists that a record's indices point into, and
// the table that resolves the material and mesh indices (none: the indices
// stay unresolved). Force-field positions are checked when the model
// resolves them, as the fields may be read after the emitter; with
// kFieldsCheckedLater they are only bounded by the record's length here.
struct ParticleEmitterReadContext {
    static constexpr u32 kFieldsCheckedLater = 0xFFFFFFFFu;
    u32 materialCount = 0;
    u32 meshCount = 0;
    u32 transformableCount = 0;
    ObjectTable* table = nullptr;
};

// Shared by reference count through its renderable part (a node holds one
// reference). It is its own single surface. Animation tracks bound to it
// only switch its emission on and off.
class ParticleEmitter : public RenderableSurface, public Renderable, public Animatable {
public:
    ParticleEmitter();
    ~ParticleEmitter() override;

    static constexpr s32 kAnimatableKind = 0x202000;
    // Flag word.
    static constexpr u32 kFlipX = 0x2;
    static constexpr u32 kFlipY = 0x4;
    static constexpr u32 kLooping = 0x10000;
    static constexpr u32 kLocalSpace = 0x20000;
    static constexpr u32 kRandomSpinSign = 0x40000;
    static constexpr u32 kEmissionOff = 0x80000;
    static constexpr u32 kFrameModeMask = 0x300000;
    static constexpr u32 kKindMask = 0x6000000;
    static constexpr u32 kInterpolate = 0x10000000;

    // Curve indices.
    enum Curve {
        RATE = 0, LIFE_A = 1, LIFE_B = 2, SPEED_A = 3, SPEED_B = 4,
        SIZE_A = 9, SIZE_B = 10, SPIN_A = 11, SPIN_B = 12,
        SIZE_AXIS_A = 13, SIZE_AXIS_B = 14, ROTATION = 15,
        RED = 16, GREEN = 17, BLUE = 18, ALPHA = 19, SPEED_FACTOR = 20,
        ACCEL_X = 21, ACCEL_Y = 22, ACCEL_Z = 23, CURVE_COUNT = 24
    };

    // The live particles that the shared quad index buffer can draw.
    static constexpr s32 kMaxQuadParticles = 16384;
    // Mesh particles are drawn one by one; their array is bounded the same
    // way against hostile capacities.
    static constexpr s32 kMaxMeshParticles = 16384;
    // A prewarm is cut into at most this many steps, and at most so many
    // that the steps times the capacity stays within the budget of particle
    // updates (a full emitter prewarms in 256 steps). Its emission attempts
    // share one budget of the same size.
    static constexpr s32 kMaxPrewarmSteps = 100000;
    static constexpr s32 kPrewarmParticleBudget = 1 << 22;
    static s32 prewarmStepLimit(s32 capacity);

    InternedString name;
    u32 materialIndex = 0;
    u32 seed = 0;
    float duration = 0.0f;
    float time = 0.0f;
    u32 flags = 0;
    s32 loopCount = 0;
    float carry = 0.0f;
    std::vector<Particle> particles; // size() is the capacity
    s32 liveCount = 0;
    std::unique_ptr<ParticleEmitterShape> shape;
    std::array<ParticleCurve, CURVE_COUNT> curves;
    float rotationMin = 0.0f, rotationMax = 0.0f;
    float streakLength = 0.0f, streakLengthPerSpeed = 0.0f;
    float prewarmTime = 0.0f, prewarmStep = 0.0f;
    s32 tilesAcross = 0, tilesDown = 0;
    s32 frameCount = 0;
    float framesPerSecond = 0.0f;
    s32 loopStartFrame = 0;
    s32 loopsPerLife = 0;
    // Positions in the model's transformable list until the model resolves
    // them into fields.
    std::vector<u32> forceFieldPositions;
    std::vector<ForceField*> forceFields;
    std::vector<u32> meshIndices;
    // The meshes of mesh particles (one reference each); only the first is
    // drawn.
    std::vector<Renderable*> meshes;
    u32 randomState = 0;
    Matrix_float previousWorld;

    s32 capacity() const { return static_cast<s32>(particles.size()); }
    u32 kind() const { return (flags & kKindMask) >> 25; }
    u32 frameMode() const { return (flags & kFrameModeMask) >> 20; }

    // Reads the record after the element's node data, then starts the
    // timeline. False (the emitter unusable) for a short record, an unknown
    // shape, non-finite numbers, an index outside its list, a mesh kind with
    // no mesh, or frame animation that could never wrap.
    bool read(InputStream& in, const ParticleEmitterReadContext& context);

    // Time, carry, loop count and particles back to the start, the generator
    // to the seed; everything read stays.
    void reset();
    // One step of dt seconds at the node's world matrix.
    void simulate(const Matrix_float& world, float dt);
    // Runs through the prewarm time. Force fields take part only when they
    // are resolved: the prewarm right after reading runs without them.
    void prewarm(const Matrix_float& world, bool withForceFields);
    s32 animatableKind() const override { return kAnimatableKind; }
    // The interned text (not zero-terminated), null for an unnamed emitter.
    const char* animatableName() const override { return name.data(); }
    // Emission off above 0.5, on otherwise.
    void setFloat(s32 handle, float value) override;
    // Emission off when true.
    void setBool(s32 handle, u8 value) override;
    bool hasProperty(AnimatableSetter setter, s32) const override
    {
        return setter == AnimatableSetter::Float || setter == AnimatableSetter::Bool;
    }

    // This emitter as a copy of source (the shape cloned, particles copied,
    // material and meshes shared).
    void copyFrom(const ParticleEmitter& source);
    // The material and meshes into the table's lists (the table's renderable
    // list too).
    void collectObjects(ObjectTable& table);

    // ---- Surface (drawing: particle_draw.cpp).
    Material* getMaterial() const override { return m_material; }
    // Takes a reference on the new material, then releases the old one.
    void setMaterial(Material* m) override;
    void createDeviceObjects(RenderDevice& device, bool flag) override;
    void releaseDeviceObjects(RenderDevice& device) override;
    // Quads through the device's shared quad index buffer, or one instance
    // of the first mesh per particle for mesh particles.
    void draw(RenderContext& context, void* passState, const RenderTransforms& transforms, u32 flags) override;

    // ---- Renderable: one surface, never culled by bounds, visible only
    // while a particle is alive.
    void addToRenderList(Space& node, void* list) override;
    void removeFromRenderList(Space& node, void* list) override;
    s32 getSurfaceCount() const override { return 1; }
    RenderableSurface* getSurface(s32) const override { return const_cast<ParticleEmitter*>(this); }
    void getBoundingSphere(float out[4]) const override;
    s32 classifyInView(const Frustum&, const Matrix_float&) const override { return liveCount > 0 ? 3 : 0; }
    // The node's world matrix in local-space mode, else the identity (world
    // particles hold world positions); never reported mirrored.
    s32 getRenderTransform(Space& node, Matrix_float& out) override;

    // The slot of the program-wide surface table this emitter's device
    // objects live under, and the vertex buffer the next quad draw writes.
    s32 deviceSlot() const { return m_slot; }
    s32 currentBuffer() const { return m_currentBuffer; }

private:
    void addFieldForces(const Matrix_float& world, const Matrix_float& inverse, Particle* p, s32 count);
    void setCursors(Particle& p) const;
    void wrapFrame(float& frame) const;
    Matrix_float interpolated(const Matrix_float& world, s32 k, s32 n) const;

    bool m_useForceFields = true;
    // Emission attempts left to the running prewarm; -1: no budget.
    s32 m_attemptBudget = -1;
    Material* m_material = nullptr;
    s32 m_slot = -1;
    s32 m_currentBuffer = 0;
};

} // namespace Qd::Fp
