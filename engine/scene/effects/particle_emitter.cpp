/*
 * Loads a particle emitter and advances its particles by time steps. read() fills the settings and
 * sizes the particle array, reset() rewinds the clock and the random state, and simulate() does
 * one step; prewarm() is a run of such steps. Live particles occupy the front of the array, up to
 * liveCount, in no lasting order. The emitter's clock runs from 0 to 1 over its duration, and a
 * particle's age from 0 to 1 over its lifetime. All chance comes from one random state, so the
 * number and order of draws decide the result.
 */
#include "engine/scene/effects/particle_emitter.h"

#include "engine/core/math.h"
#include "engine/core/quaternion.h"
#include "engine/io/input_stream.h"
#include "engine/render/surface_slots.h"
#include "engine/scene/effects/force_field.h"
#include "engine/scene/effects/particle_random.h"
#include "engine/scene/material.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_read.h"

#include <cmath>

namespace Qd::Fp {

namespace {

// Hostile rates with lifetimes too short to fill the array would otherwise
// make a step loop for ever over skipped attempts.
constexpr s32 kMaxAttemptsPerStep = 1 << 20;
// The frame wrap subtracts whole cycles one at a time; past this many it
// takes the remainder at once, so a huge frame value cannot stall a step.
constexpr int kMaxFrameWraps = 64;

// Takes one draw from the state on each call, even when a equals b, so adding or moving a call
// changes every later particle.
float lerpDraw(float a, float b, u32& state)
{
    const float r = qdParticleDraw(state);
    return a + r * (b - a);
}

bool readFloat(InputStream& in, float& v) { return in.tryReadUInt32(v) && std::isfinite(v); }

float rowLength(const Matrix_float& m, int i) { return m.getRow(i).length(); }

// Rows divided by their lengths; a mirrored result has its three axis rows
// negated. True when it was mirrored.
bool normalisedRotation(const Matrix_float& in, Matrix_float& out)
{
    // The whole matrix is copied first because the loop below writes only the 3x3 part; the
    // translation row passes through.
    out = in;
    for (int i = 0; i < 3; ++i) {
        const float len = rowLength(in, i);
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = in.m[i][j] / len;
    }
    // A quaternion cannot hold a mirror. Negating all three axes leaves a proper rotation, and
    // interpolated() restores the mirror through negative scales.
    const bool mirrored = out.isMirrored();
    if (mirrored)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                out.m[i][j] = -out.m[i][j];
    return mirrored;
}

void releaseMeshes(std::vector<Renderable*>& meshes)
{
    for (Renderable* m : meshes)
        if (m)
            m->release();
    meshes.clear();
}

} // namespace

ParticleEmitter::ParticleEmitter()
{
    qdGeometrySlotLock().lock();
    // The slot picks this emitter's record in a device's surface table and is held until the
    // destructor. The lock guards the slot list, which other objects share.
    m_slot = qdAllocSurfaceSlot(&m_slot);
    qdGeometrySlotLock().unlock();
}

ParticleEmitter::~ParticleEmitter()
{
    qdGeometrySlotLock().lock();
    if (m_slot >= 0)
        qdFreeSurfaceSlot(m_slot);
    qdGeometrySlotLock().unlock();
    releaseMeshes(meshes);
    qdReleaseShared(m_material);
}

void ParticleEmitter::setMaterial(Material* m)
{
    // The new reference is taken before the old one is dropped; otherwise setting the same
    // material again could destroy it in between.
    if (m)
        m->addReference();
    if (m_material)
        m_material->release();
    m_material = m;
}

void ParticleEmitter::collectObjects(ObjectTable& table)
{
    table.addMaterial(m_material);
    table.addRenderable(this);
    if (meshes.empty())
        return;
    auto* list = static_cast<MeshCollection*>(table.component(0xB001));
    for (Renderable* r : meshes) {
        auto* m = static_cast<Mesh*>(r);
        // Each mesh is listed once, even if several emitters use it. The downcast relies on meshes
        // holding nothing but Mesh objects, which is what read() puts there.
        if (m && ObjectTable::find(list->items, m) < 0)
            list->items.append(m);
    }
}

// Settings are stored as they are read, so after a false return the emitter is partly overwritten
// and should not be used.
bool ParticleEmitter::read(InputStream& in, const ParticleEmitterReadContext& context)
{
    u8 reservedByte = 0;
    u32 reserved = 0, capacityRead = 0;
    if (!in.tryReadOptionalShortString(name))
        return false;
    // These three bytes and the two integers after them are read only to keep the stream in step.
    for (int i = 0; i < 3; ++i)
        if (!in.readByte(reservedByte))
            return false;
    if (!in.tryReadUInt32(reserved) || !in.tryReadUInt32(reserved))
        return false;
    if (!readFloat(in, prewarmTime) || !readFloat(in, prewarmStep) || !in.tryReadUInt32(seed) ||
        !in.tryReadUInt32(materialIndex) || !readFloat(in, duration) || !in.tryReadUInt32(flags) ||
        !in.tryReadUInt32(capacityRead))
        return false;
    // simulate() divides by the duration, so zero and negative ones are refused.
    if (materialIndex >= context.materialCount || !(duration > 0.0f))
        return false;
    shape = ParticleEmitterShape::read(in);
    if (!shape)
        return false;
    for (auto& c : curves)
        if (!c.read(in))
            return false;
    const u32 k = kind();
    meshIndices.clear();
    if (!readFloat(in, rotationMin) || !readFloat(in, rotationMax))
        return false;
    // The same two floats stand in the record for each kind. Kind 1 takes them as streak lengths,
    // and its rotation range becomes zero.
    if (k == 1) {
        streakLength = rotationMin;
        streakLengthPerSpeed = rotationMax;
        rotationMin = rotationMax = 0.0f;
    } else if (k >= 2) {
        u32 meshCount = 0;
        if (!in.tryReadUInt32(meshCount) || meshCount > context.meshCount)
            return false;
        // Kind 2 draws the first mesh of the list, so it needs at least one.
        if (k == 2 && meshCount == 0)
            return false;
        meshIndices.resize(meshCount);
        for (auto& m : meshIndices)
            if (!in.tryReadUInt32(m) || m >= context.meshCount)
                return false;
    }
    u32 across = 0, down = 0, frames = 0, loopStart = 0, loops = 0, fieldCount = 0;
    if (!in.tryReadUInt32(across) || !in.tryReadUInt32(down) || !in.tryReadUInt32(frames) ||
        !readFloat(in, framesPerSecond) || !in.tryReadUInt32(loopStart) || !in.tryReadUInt32(loops) ||
        !in.tryReadUInt32(fieldCount))
        return false;
    // Atlas numbers stay within int range; frame animation must be able to wrap.
    constexpr u32 kMaxAtlas = 1u << 16;
    if (across > kMaxAtlas || down > kMaxAtlas || frames > kMaxAtlas || loopStart > kMaxAtlas || loops > kMaxAtlas)
        return false;
    // wrapFrame() subtracts a cycle of frames - loopStart in mode 1 and frames in mode 2, so the
    // cycle must be positive. With 16 frames a loop start of 4 gives 12, and a loop start of 16 is
    // refused.
    const u32 mode = frameMode();
    if ((mode == 1 && frames <= loopStart) || (mode == 2 && frames == 0) || mode == 3)
        return false;
    tilesAcross = static_cast<s32>(across), tilesDown = static_cast<s32>(down);
    frameCount = static_cast<s32>(frames), loopStartFrame = static_cast<s32>(loopStart);
    loopsPerLife = static_cast<s32>(loops);
    // Each position takes four bytes of the record.
    if (fieldCount > context.transformableCount || static_cast<s64>(fieldCount) * 4 > qdBytesLeft(in))
        return false;
    forceFieldPositions.resize(fieldCount);
    for (auto& p : forceFieldPositions)
        if (!in.tryReadUInt32(p) || p >= context.transformableCount)
            return false;
    // Only the fields' positions are known here. Until forceFields is filled again, steps run
    // without fields.
    forceFields.clear();
    releaseMeshes(meshes);
    // Without a table the material and mesh indices are checked and kept, but not turned into
    // objects.
    if (ObjectTable* table = context.table) {
        setMaterial(table->materialAt(materialIndex));
        if (!meshIndices.empty()) {
            auto* list = dynamic_cast<MeshCollection*>(table->findComponentOrNull(0xB001));
            if (!list)
                return false;
            for (u32 m : meshIndices) {
                Mesh* mesh = list->at(m);
                if (mesh)
                    mesh->addReference();
                meshes.push_back(mesh);
            }
        }
    }

    // Quads draw through one shared index buffer of 16384 quads.
    const u32 limit = static_cast<u32>(k == 2 ? kMaxMeshParticles : kMaxQuadParticles);
    particles.assign(capacityRead < limit ? capacityRead : limit, Particle{});
    reset();
    return true;
}

// Returning to the seed makes the emitter repeat the same sequence. Old particles stay in the
// array, but liveCount = 0 puts them out of use.
void ParticleEmitter::reset()
{
    time = 0.0f;
    randomState = seed;
    carry = 0.0f;
    loopCount = 0;
    liveCount = 0;
}

// Larger emitters get fewer prewarm steps, which keeps steps times capacity within the budget. The
// divisor is at least 1, so an empty array does not divide by zero.
s32 ParticleEmitter::prewarmStepLimit(s32 capacity)
{
    const s32 byBudget = kPrewarmParticleBudget / (capacity > 1 ? capacity : 1);
    return byBudget < kMaxPrewarmSteps ? byBudget : kMaxPrewarmSteps;
}

void ParticleEmitter::prewarm(const Matrix_float& world, bool withForceFields)
{
    if (!(prewarmTime > 0.0f))
        return;
    // A step that is not positive would never end the prewarm: it runs as
    // one step. A step too small for the bound is widened.
    const s32 limit = prewarmStepLimit(capacity());
    float step = prewarmStep > 0.0f ? prewarmStep : prewarmTime;
    // A prewarm of 10 seconds in steps of 0.01 with a limit of 100 is widened to steps of 0.1.
    const float smallest = prewarmTime / static_cast<float>(limit);
    if (step < smallest)
        step = smallest;
    m_useForceFields = withForceFields;
    // One budget covers all steps of the prewarm: simulate() subtracts its attempts from it. The
    // -1 set afterwards means unlimited.
    m_attemptBudget = kPrewarmParticleBudget;
    float t = 0.0f;
    // The extra pass allowed by i <= limit picks up a remainder left by rounding in t. The last
    // step is cut to end on prewarmTime: 1 second in steps of 0.4 runs as 0.4, 0.4 and 0.2.
    for (s32 i = 0; prewarmTime > t && i <= limit; ++i) {
        float e = t + step;
        if (e > prewarmTime)
            e = prewarmTime;
        simulate(world, e - t);
        t = e;
    }
    m_attemptBudget = -1;
    m_useForceFields = true;
}

// The fields add to p.force, so the caller must clear it first. Local-space particles go with both
// matrices because fields are placed in the world.
void ParticleEmitter::addFieldForces(const Matrix_float& world, const Matrix_float& inverse, Particle* p, s32 count)
{
    if (!m_useForceFields)
        return;
    const bool local = (flags & kLocalSpace) != 0;
    for (ForceField* f : forceFields) {
        if (!f)
            continue;
        if (local)
            f->addForceToParticles(world, inverse, p, count);
        else
            f->addForceToWorldParticles(p, count);
    }
}

void ParticleEmitter::setCursors(Particle& p) const
{
    static constexpr int kCursorCurves[3] = {ALPHA, SIZE_AXIS_A, SIZE_AXIS_B};
    for (int i = 0; i < 3; ++i) {
        const ParticleCurve& c = curves[kCursorCurves[i]];
        // A curve without keys has no segments, and advanceCursor() must not be called on it.
        if (c.hasKeys())
            p.keyCursor[i] = static_cast<u8>(c.advanceCursor(p.keyCursor[i], p.age));
    }
}

// Brings a frame at or past the end back by whole cycles. In mode 1, with 16 frames and a loop
// start of 4, 17.5 becomes 5.5, so the frames before the loop start play only once. Frames below
// the count, negative ones included, stay as they are.
void ParticleEmitter::wrapFrame(float& frame) const
{
    const u32 mode = frameMode();
    const float cycle = static_cast<float>(mode == 1 ? frameCount - loopStartFrame : frameCount);
    if (!(cycle > 0.0f) || !std::isfinite(frame))
        return;
    const float count = static_cast<float>(frameCount);
    for (int i = 0; frame >= count; ++i) {
        if (i == kMaxFrameWraps) {
            const float base = count - cycle;
            frame = base + qdFmod(frame - base, cycle);
            break;
        }
        frame -= cycle;
    }
}

// The pose for attempt k of n on the way from the previous step's matrix to this one's. For n = 4
// the first attempt is one part new to three parts old, and the last is the new pose. Rotation and
// translation are blended; the scale is the new matrix's alone.
Matrix_float ParticleEmitter::interpolated(const Matrix_float& world, s32 k, s32 n) const
{
    Matrix_float p, w;
    normalisedRotation(previousWorld, p);
    const bool wMirrored = normalisedRotation(world, w);
    float scale[3];
    for (int i = 0; i < 3; ++i)
        scale[i] = wMirrored ? -rowLength(world, i) : rowLength(world, i);
    const Quaternion_float qp = Quaternion_float::fromMatrix(p);
    const Quaternion_float qw = Quaternion_float::fromMatrix(w);
    const float a = static_cast<float>(k + 1), b = static_cast<float>(n - k - 1);
    Quaternion_float q{a * qw.x + b * qp.x, a * qw.y + b * qp.y, a * qw.z + b * qp.z, a * qw.w + b * qp.w};
    // The weights add up to n, not 1; normalising removes that factor here, while the translation
    // is divided by n below.
    q.divide(qdSqrt(q.dot(q)));
    Matrix_float t;
    q.toMatrix(t);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            t.m[i][j] *= scale[i];
        t.m[i][3] = 0.0f;
    }
    const float nf = static_cast<float>(n);
    for (int j = 0; j < 3; ++j)
        t.m[3][j] = (b * previousWorld.m[3][j] + a * world.m[3][j]) / nf;
    t.m[3][3] = 1.0f;
    return t;
}

void ParticleEmitter::simulate(const Matrix_float& world, float dt)
{
    if (!shape || !(duration > 0.0f))
        return;
    // The step as a fraction of the cycle, capped at one so that the clock wraps at most once per
    // step.
    float f = dt / duration;
    if (f > 1.0f)
        f = 1.0f;
    const bool looping = (flags & kLooping) != 0;
    const bool emissionOff = (flags & kEmissionOff) != 0;
    if (liveCount == 0) {
        // With nothing alive, the old pose is dropped, so the next particles are not strewn along
        // a path the emitter took while empty.
        previousWorld = world;
        if (emissionOff) {
            time += f;
            if (looping) {
                if (time > 1.0f) {
                    time -= 1.0f;
                    ++loopCount;
                }
            } else if (time > 1.0f) {
                time = 1.0f;
            }
            return;
        }
    }

    const ParticleCurve& rate = curves[RATE];
    float newTime = 0.0f, integral = 0.0f;
    if (looping) {
        const float t = time + f;
        // A step over the end of the cycle is integrated in two parts: time 0.9 with f = 0.3
        // covers 0.9 to 1 and 0 to 0.2, and the clock goes on at 0.2.
        if (t > 1.0f) {
            integral = rate.integral(time, 1.0f) + rate.integral(0.0f, t - 1.0f);
            ++loopCount;
            newTime = t - 1.0f;
        } else {
            integral = rate.integral(time, t);
            newTime = t;
        }
    } else {
        if (time >= 1.0f)
            return;
        float t = time + f;
        if (t > 1.0f) {
            // The last step of a one-shot emitter is shortened, so births are placed only in the
            // part of the cycle that is left.
            f = 1.0f - time;
            t = 1.0f;
        }
        integral = rate.integral(time, t);
        newTime = t;
    }

    // The rate is per second, so the integral over the cycle fraction is multiplied by the
    // duration. The fraction of a particle is carried: 2.7 makes two attempts and leaves 0.7, and
    // another 0.5 next step makes one and leaves 0.2. A non-finite sum is dropped, since it would
    // stay in carry for good.
    float c = integral * duration + carry;
    if (!std::isfinite(c))
        c = 0.0f;
    const float whole = qdFloor(c);
    carry = c - whole;
    s32 n = 0;
    if (!emissionOff && whole > 0.0f)
        n = whole < static_cast<float>(kMaxAttemptsPerStep) ? static_cast<s32>(whole) : kMaxAttemptsPerStep;
    if (m_attemptBudget >= 0) {
        if (n > m_attemptBudget)
            n = m_attemptBudget;
        m_attemptBudget -= n;
    }

    const u32 k = kind();
    // Ageing: the last live particle replaces a dead one and is aged in turn.
    for (s32 i = 0; i < liveCount;) {
        Particle& p = particles[i];
        p.age += dt / p.lifetime;
        if (p.age > 1.0f) {
            if (i != liveCount - 1)
                p = particles[liveCount - 1];
            --liveCount;
            continue;
        }
        p.force = {};
        ++i;
    }

    const bool local = (flags & kLocalSpace) != 0;
    Matrix_float inverse;
    world.invert(inverse);
    // World-space sizes must include the emitter's scale, taken from its first axis. Local-space
    // particles are drawn through the world matrix, which scales them then.
    const float h = local ? 1.0f : rowLength(world, 0);

    // Forces are gathered for all survivors before any of them moves.
    addFieldForces(world, inverse, particles.data(), liveCount);

    const u32 mode = frameMode();
    for (s32 i = 0; i < liveCount; ++i) {
        Particle& p = particles[i];
        // Velocity is updated first and the move uses the new value. SPEED_FACTOR scales the move
        // but is not stored in the velocity.
        p.velocity.x += dt * (curves[ACCEL_X].value(p.age) + p.force.x);
        p.velocity.y += dt * (curves[ACCEL_Y].value(p.age) + p.force.y);
        p.velocity.z += dt * (curves[ACCEL_Z].value(p.age) + p.force.z);
        p.position += p.velocity.scale(dt * curves[SPEED_FACTOR].value(p.age));
        if (mode == 1) {
            p.frame += dt * framesPerSecond;
            wrapFrame(p.frame);
        } else if (mode == 2) {
            // Plays loopsPerLife passes over the lifetime: 2 loops of 8 frames in 4 seconds
            // advance 4 frames per second.
            p.frame += dt * static_cast<float>(loopsPerLife) * static_cast<float>(frameCount) / p.lifetime;
            wrapFrame(p.frame);
        }
        if (k != 2)
            setCursors(p);
    }

    const bool interpolate = (flags & kInterpolate) != 0;
    for (s32 a = 0; a < n; ++a) {
        // Attempts left over when the array is full are lost, not carried to the next step.
        if (liveCount == capacity()) {
            time = newTime;
            return;
        }
        // Each birth gets a random moment within the step: o is its offset, m the clock time there
        // and x the seconds left until the step ends. With time 0.95, f = 0.1 and a draw of 0.8, o
        // is 0.08, m wraps to 0.03, and a duration of 5 gives x = 0.1.
        const float o = qdParticleDraw(randomState) * f;
        float m = time + o;
        if (m > 1.0f)
            m -= 1.0f;
        const float life = lerpDraw(curves[LIFE_A].value(m), curves[LIFE_B].value(m), randomState);
        const float x = (f - o) * duration;
        // A particle that would be dead by the end of the step takes no slot, though its draws are
        // spent.
        if (!(life > x))
            continue;
        Particle& p = particles[liveCount++];
        const Matrix_float t = interpolate ? interpolated(world, a, n) : world;
        const float scale = interpolate ? rowLength(t, 0) : h;
        Point3_float direction;
        if (local)
            shape->emitLocal(randomState, p.position, direction);
        else
            shape->emit(randomState, t, p.position, direction);
        p.velocity = direction.scale(lerpDraw(curves[SPEED_A].value(m), curves[SPEED_B].value(m), randomState));
        randomState = qdParticleStep(randomState);
        // One random word supplies all the yes-or-no choices; masking it with flags leaves only
        // those the emitter has enabled.
        const u32 b = (randomState >> 12) & flags;
        p.flipBits = b & 6u;
        p.age = x / life;
        p.lifetime = life;
        if (k == 1 && !local && t.isMirrored())
            p.flipBits ^= 4u;
        p.size = lerpDraw(curves[SIZE_A].value(m), curves[SIZE_B].value(m), randomState) * scale;
        p.spin = lerpDraw(curves[SPIN_A].value(m), curves[SPIN_B].value(m), randomState);
        if (b & kRandomSpinSign)
            p.spin = -p.spin;
        p.initialRotation = lerpDraw(rotationMin, rotationMax, randomState);
        if (k == 2) {
            Point3_float axis;
            qdRandomUnitVector(randomState, axis);
            p.rotationAxis[0] = axis.x, p.rotationAxis[1] = axis.y, p.rotationAxis[2] = axis.z;
        } else {
            p.rotationAxis[0] = p.rotationAxis[1] = p.rotationAxis[2] = 0.0f;
            setCursors(p);
        }
        p.force = {};
        // The newborn catches up the x seconds since its birth in one go, with the field forces at
        // its birth position. The acceleration curves first act on it in its next step.
        addFieldForces(world, inverse, &p, 1);
        p.velocity += p.force.scale(x);
        p.position += p.velocity.scale(x * curves[SPEED_FACTOR].value(p.age));
        if (mode == 1) {
            p.frame = x * framesPerSecond;
            wrapFrame(p.frame);
        } else if (mode == 2) {
            p.frame = static_cast<float>(loopsPerLife) * static_cast<float>(frameCount) * p.age;
            wrapFrame(p.frame);
        } else {
            p.frame = 0.0f;
        }
    }
    previousWorld = world;
    time = newTime;
}

// The index is ignored: a value above 0.5 stops emission, anything else starts it. Particles
// already alive are not touched.
void ParticleEmitter::setFloat(s32, float value)
{
    if (value > 0.5f)
        flags |= kEmissionOff;
    else
        flags &= ~kEmissionOff;
}

void ParticleEmitter::setBool(s32, u8 value)
{
    if (value)
        flags |= kEmissionOff;
    else
        flags &= ~kEmissionOff;
}

// The source must be another emitter, since this one's meshes are released before the source's are
// read. Material and meshes are shared by reference, while the shape is cloned. Clock, carry and
// random state come along, so the copy continues the same sequence of draws. It keeps its own
// surface slot.
void ParticleEmitter::copyFrom(const ParticleEmitter& s)
{
    setMaterial(s.m_material);
    releaseMeshes(meshes);
    for (Renderable* m : s.meshes) {
        if (m)
            m->addReference();
        meshes.push_back(m);
    }
    materialIndex = s.materialIndex;
    name = s.name;
    seed = s.seed;
    duration = s.duration;
    time = s.time;
    flags = s.flags;
    loopCount = s.loopCount;
    carry = s.carry;
    // Gives the copy the source's capacity; only the live particles are then copied over the
    // defaults.
    particles.assign(s.particles.size(), Particle{});
    for (s32 i = 0; i < s.liveCount; ++i)
        particles[i] = s.particles[i];
    liveCount = s.liveCount;
    shape = s.shape ? s.shape->clone() : nullptr;
    curves = s.curves;
    rotationMin = s.rotationMin, rotationMax = s.rotationMax;
    streakLength = s.streakLength, streakLengthPerSpeed = s.streakLengthPerSpeed;
    prewarmTime = s.prewarmTime, prewarmStep = s.prewarmStep;
    tilesAcross = s.tilesAcross, tilesDown = s.tilesDown;
    frameCount = s.frameCount;
    framesPerSecond = s.framesPerSecond;
    loopStartFrame = s.loopStartFrame;
    loopsPerLife = s.loopsPerLife;
    forceFieldPositions = s.forceFieldPositions;
    forceFields = s.forceFields;
    randomState = s.randomState;
    meshIndices = s.meshIndices;
}

} // namespace Qd::Fp
