/*
 * Turns an emitter's live particles into four-vertex quads, or a single particle into a mesh
 * transform, and looks after the device objects the quads are drawn from. A quad draw has a fixed
 * order: create has filled the device's record, fillQuads locks the current vertex buffer, lets
 * qdBuildParticleQuads write into it and binds the streams, then issueQuads draws and moves on to
 * the next buffer. The emitter is only read; what changes is the record with its use count and the
 * caller's buffer index.
 */
#include "engine/scene/effects/particle_quads.h"

#include "engine/core/math.h"
#include "engine/core/quaternion.h"
#include "engine/scene/effects/particle_emitter.h"
#include "os/gpu/gpu_device.h"

#include <cmath>

namespace Qd::Fp {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Write-only usage of the vertex buffers: the device need not keep them readable.
constexpr u32 kUsageWriteOnly = 0x8;

// One full turn in 1024 steps. There is no closing entry for the full turn itself, because lookups
// wrap the index with a mask.
struct SineTable {
    float v[1024];
    SineTable()
    {
        for (int i = 0; i < 1024; ++i)
            v[i] = std::sin(static_cast<float>(i) * kTwoPi / 1024.0f);
    }
};

const SineTable& sineTable()
{
    // Filled on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static const SineTable table;
    return table;
}

Point3_float sub(const Point3_float& a, const Point3_float& b) { return a.subtract(b); }

// Each camera row expressed in the frame of the normalised world rows.
Point3_float inFrame(const Matrix_float& n, const Point3_float& r)
{
    return {n.getRow(0).dot(r), n.getRow(1).dot(r), n.getRow(2).dot(r)};
}

// The row is the flip bits shifted right by one (bit 2 horizontal, bit 4 vertical). The columns
// follow the builder's corner order: -a+b, -a-b, +a+b, +a-b.
constexpr float kCornerUv[4][4][2] = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, // none
    {{1, 0}, {1, 1}, {0, 0}, {0, 1}}, // horizontal
    {{0, 1}, {0, 0}, {1, 1}, {1, 0}}, // vertical
    {{1, 1}, {1, 0}, {0, 1}, {0, 0}}, // both
};

// Only stores into v, since the target may be a locked buffer created as write-only.
void put(ParticleVertex& v, const Point3_float& p, float u, float t, const float colour[4])
{
    v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
    v.uv[0] = u, v.uv[1] = t;
    for (int i = 0; i < 4; ++i)
        v.colour[i] = colour[i];
}

int floorLog2(s32 v)
{
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

} // namespace

void qdParticleSinCos(float angle, float& s, float& c)
{
    float x = angle * (1.0f / kTwoPi) * 1024.0f;
    // Past the int range the table index is taken modulo the table first
    // (the same entry); a NaN angle reads entry 0.
    if (!(std::fabs(x) < 2147483520.0f))
        x = std::isfinite(x) ? std::fmod(x, 1024.0f) : 0.0f;
    // Truncates without interpolating, and the mask wraps negative indices too. An angle of 1.0
    // gives 162.97, so entry 162 for the sine and 418, a quarter turn further on, for the cosine;
    // -1.0 gives -162, which the mask turns into entry 862.
    const s32 n = static_cast<s32>(x);
    const SineTable& t = sineTable();
    s = t.v[n & 1023];
    c = t.v[(n + 256) & 1023];
}

s32 qdChooseParticleGeometryPath(const ParticleEmitter& e)
{
    using E = ParticleEmitter;
    const auto& c = e.curves;
    const bool rgbConstant = c[E::RED].isConstant() && c[E::GREEN].isConstant() && c[E::BLUE].isConstant();
    const bool rgbLinear = !c[E::RED].hasKeys() && !c[E::GREEN].hasKeys() && !c[E::BLUE].hasKeys();
    const bool frames = e.frameMode() != 0;
    const bool k13 = c[E::SIZE_AXIS_A].hasKeys(), k14 = c[E::SIZE_AXIS_B].hasKeys();
    const bool k15 = c[E::ROTATION].hasKeys(), k20 = c[E::SPEED_FACTOR].hasKeys();
    const bool kind0 = e.kind() == 0;
    if (c[E::ALPHA].hasKeys()) {
        if (!kind0 && !k13 && !k14 && !k20) {
            // The bracket is the exact negation of the test for path 4 below, so the two cannot
            // both hold and their order does not matter.
            if ((!rgbConstant || frames || k15) && rgbLinear)
                return 6;
            if (rgbConstant && !frames && !k15)
                return 4;
        }
        if (kind0 && !frames && !k13 && !k14 && !k15) {
            if (rgbConstant)
                return 3;
            if (rgbLinear)
                return 5;
        }
        return 0;
    }
    if (rgbConstant && !frames && kind0 && !k15) {
        // With exactly one of the two size curves keyed, neither path fits and the general one is
        // returned.
        if (k13 && k14)
            return 2;
        if (!k13 && !k14)
            return 1;
    }
    return 0;
}

// out needs room for four vertices per drawn particle, and liveCount must not be negative, or the
// returned count would wrap; fillQuads checks both before calling.
u32 qdBuildParticleQuads(ParticleVertex* out, const ParticleEmitter& e, const Matrix_float& world,
                         const Matrix_float& camera, s32 rotation)
{
    using E = ParticleEmitter;
    const bool local = (e.flags & E::kLocalSpace) != 0;
    const u32 kind = e.kind();
    Point3_float r = camera.getRow(0), u = camera.getRow(1), f = camera.getRow(2);
    u32 flipToggle = 0;
    // Local particles hold positions in the node's space, so the camera axes are brought into that
    // space as well. Scale is removed first so that the dot products give pure directions.
    if (local) {
        Matrix_float n = world;
        n.removeScale();
        r = inFrame(n, r), u = inFrame(n, u), f = inFrame(n, f);
        // A cross product changes sign in a mirrored frame. Negating f turns b round, which
        // exchanges the corner pairs and so the winding; toggling the vertical flip as well lets
        // each point of the streak keep its texture coordinate.
        if ((kind == 1 || kind == 3) && n.isMirrored()) {
            f = f.scale(-1.0f);
            flipToggle = 4;
        }
    }
    // Corners lie at the centre plus or minus a and b, so half axes give the full size: with unit
    // camera rows, sizeX 2 reaches 1 to either side.
    r = r.scale(0.5f);
    u = u.scale(0.5f);
    // The mask makes 4 act as 0 and -1 as 3. Only r and u turn, so streaks, which are built from
    // the velocity and f, are unaffected.
    switch (rotation & 3) {
    case 1: { const Point3_float t = r; r = u, u = t.scale(-1.0f); break; }
    case 2: r = r.scale(-1.0f), u = u.scale(-1.0f); break;
    case 3: { const Point3_float t = r; r = u.scale(-1.0f), u = t; break; }
    default: break;
    }

    const auto& c = e.curves;
    // Without a positive tile count both ways the whole texture is used, which also keeps the
    // divisions below away from zero.
    const bool frames = e.frameMode() != 0 && e.tilesAcross > 0 && e.tilesDown > 0;
    const s32 live = e.liveCount < E::kMaxQuadParticles ? e.liveCount : E::kMaxQuadParticles;
    const int rowShift = frames ? floorLog2(e.tilesAcross) : 0;
    for (s32 i = 0; i < live; ++i) {
        const Particle& p = e.particles[i];
        const float sizeX = c[E::SIZE_AXIS_A].value(p.age) * p.size;
        const float sizeY = c[E::SIZE_AXIS_B].value(p.age) * p.size;
        const float colour[4] = {c[E::RED].value(p.age), c[E::GREEN].value(p.age), c[E::BLUE].value(p.age),
                                 c[E::ALPHA].value(p.age)};
        Point3_float a, b;
        if (kind == 0 || kind == 2) {
            float s, co;
            qdParticleSinCos(c[E::ROTATION].value(p.age) * p.spin + p.initialRotation, s, co);
            // Turns both half axes by the same angle within the camera plane: at a quarter turn a
            // points along -u and b along r.
            a = sub(r.scale(co), u.scale(s)).scale(sizeX);
            b = u.scale(co).add(r.scale(s)).scale(sizeY);
        } else {
            const Point3_float v = p.velocity;
            const float len = v.length();
            // A particle at rest has no streak direction: it draws as a point-sized quad.
            if (len > 0.0f) {
                // v is not normalised, so the per-speed part grows with speed while streakLength /
                // len adds a fixed length. For speed 4, factor 1, streakLengthPerSpeed 0.5,
                // streakLength 1 and sizeX 2, v is scaled by 0.75, giving a half length of 3 and a
                // full length of (4 * 0.5 + 1) * 2 = 6.
                a = v.scale((c[E::SPEED_FACTOR].value(p.age) * e.streakLengthPerSpeed + e.streakLength / len) *
                            sizeX * 0.5f);
                const Point3_float cross = qdVectorCross(f, v);
                const float cl = cross.length();
                // The cross product vanishes when the velocity lies along f; the test avoids
                // dividing by that zero length.
                b = cl > 0.0f ? cross.scale(sizeY * 0.5f / cl) : Point3_float{};
            }
        }
        const u32 flip = (p.flipBits ^ flipToggle) & 6u;
        float uv[4][2];
        if (!frames) {
            for (int k = 0; k < 4; ++k)
                uv[k][0] = kCornerUv[flip >> 1][k][0], uv[k][1] = kCornerUv[flip >> 1][k][1];
        } else {
            // A frame past the 32-bit range (hostile rates) shows the first tile.
            const float whole = std::floor(p.frame);
            const s32 fr = whole >= -2147483520.0f && whole < 2147483520.0f ? static_cast<s32>(whole) : 0;
            // Column by mask and row by shift, which requires tilesAcross to be a power of two.
            // Frame 6 on a sheet 4 across and 2 down is column 2, row 1, so both bases are 0.5.
            const float uBase = static_cast<float>(fr & (e.tilesAcross - 1)) / static_cast<float>(e.tilesAcross);
            const float vBase = static_cast<float>(fr >> rowShift) / static_cast<float>(e.tilesDown);
            float ua = 0.0f, ub = 1.0f / static_cast<float>(e.tilesAcross);
            float va = 0.0f, vb = 1.0f / static_cast<float>(e.tilesDown);
            // The swap happens inside the tile, before the base is added, so a flip mirrors the
            // tile without selecting another one.
            if (flip & 2u)
                std::swap(ua, ub);
            if (flip & 4u)
                std::swap(va, vb);
            const float corners[4][2] = {{ua, va}, {ua, vb}, {ub, va}, {ub, vb}};
            for (int k = 0; k < 4; ++k)
                uv[k][0] = uBase + corners[k][0], uv[k][1] = vBase + corners[k][1];
        }
        ParticleVertex* q = out + 4 * i;
        put(q[0], sub(p.position, a).add(b), uv[0][0], uv[0][1], colour);
        put(q[1], sub(sub(p.position, a), b), uv[1][0], uv[1][1], colour);
        put(q[2], p.position.add(a).add(b), uv[2][0], uv[2][1], colour);
        put(q[3], sub(p.position.add(a), b), uv[3][0], uv[3][1], colour);
    }
    return static_cast<u32>(live) * 6u;
}

Matrix_float qdParticleMeshMatrix(const ParticleEmitter& e, const Particle& p)
{
    using E = ParticleEmitter;
    const float a = e.curves[E::ROTATION].value(p.age) * p.spin + p.initialRotation;
    // A quaternion takes half the angle, and represents a pure rotation only if the axis has unit
    // length. The axis shares its storage with the key cursors, so p must be a mesh particle.
    const float s = std::sin(a * 0.5f), c = std::cos(a * 0.5f);
    const Quaternion_float q{p.rotationAxis[0] * s, p.rotationAxis[1] * s, p.rotationAxis[2] * s, c};
    Matrix_float m;
    q.toMatrix(m);
    const float scale = e.curves[E::SIZE_AXIS_A].value(p.age) * p.size;
    // Scales before the position is written, so the size never moves the particle.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] *= scale;
    m.m[3][0] = p.position.x, m.m[3][1] = p.position.y, m.m[3][2] = p.position.z;
    return m;
}

bool ParticleDeviceRecord::create(SurfaceDeviceRecord& record, GpuDevice& device, s32 capacity)
{
    // The declaration marks a filled record. Later uses ignore capacity and share the buffers
    // sized by the first.
    if (record.declaration)
        return ++record.useCount, true;
    const GpuVertexElement elements[] = {
        {0, 0, GpuDeclType::Float3, 0, GpuDeclUsage::Position, 0},
        {0, 12, GpuDeclType::Float2, 0, GpuDeclUsage::TexCoord, 0},
        {0, 20, GpuDeclType::Float4, 0, GpuDeclUsage::Colour, 0},
        {},
    };
    // The capacity is clamped before the multiplication, so the byte count
    // stays far inside 32 bits.
    const s32 quads = capacity < ParticleEmitter::kMaxQuadParticles ? capacity : ParticleEmitter::kMaxQuadParticles;
    // At least one quad, so an empty emitter does not ask for a zero-byte buffer. The upper limit
    // is 16384 * 4 * 36 = 2359296 bytes.
    const u32 bytes = static_cast<u32>(quads > 0 ? quads : 1) * 4u * sizeof(ParticleVertex);
    std::unique_ptr<GpuVertexDeclaration> declaration;
    std::array<std::unique_ptr<GpuVertexBuffer>, 3> buffers;
    // Objects are built in locals and moved into the record only once all exist. After a failure
    // the remaining creates are skipped and the locals free what was made.
    bool ok = device.createVertexDeclaration(elements, declaration) == GpuResult::Ok && declaration;
    for (auto& b : buffers)
        ok = ok && device.createVertexBuffer(bytes, kUsageWriteOnly, 0, GpuPool::Default, b) == GpuResult::Ok && b;
    if (!ok)
        return false;
    record.declaration = std::move(declaration);
    record.vertices = std::move(buffers);
    record.useCount = 1;
    return true;
}

void ParticleDeviceRecord::release(SurfaceDeviceRecord& record)
{
    // A count of 2 drops to 1 and returns; 1 drops to 0 and frees. A count already at 0 goes on to
    // resets that do nothing on empty pointers.
    if (record.useCount > 0 && --record.useCount > 0)
        return;
    record.useCount = 0;
    record.declaration.reset();
    for (auto& b : record.vertices)
        b.reset();
}

u32 ParticleDeviceRecord::fillQuads(SurfaceDeviceRecord& record, s32 current, GpuDevice& device, GpuIndexBuffer* quadIndices,
                                    const ParticleEmitter& e, const Matrix_float& world, const Matrix_float& camera,
                                    s32 rotation)
{
    if (e.liveCount <= 0 || !record.declaration || !quadIndices || current < 0 || current >= 3)
        return 0;
    GpuVertexBuffer* buffer = record.vertices[static_cast<size_t>(current)].get();
    if (!buffer)
        return 0;
    const s32 live = e.liveCount < ParticleEmitter::kMaxQuadParticles ? e.liveCount : ParticleEmitter::kMaxQuadParticles;
    // The shared buffers may have been sized for a smaller capacity, so the bytes needed are
    // checked before anything is written.
    if (static_cast<u32>(live) * 4u * sizeof(ParticleVertex) > buffer->size())
        return 0;
    void* memory = nullptr;
    if (buffer->lock(0, 0, memory, 0) != GpuResult::Ok || !memory)
        return 0;
    const u32 indices = qdBuildParticleQuads(static_cast<ParticleVertex*>(memory), e, world, camera, rotation);
    buffer->unlock();
    device.setStreamSource(0, buffer, 0, sizeof(ParticleVertex));
    device.setIndices(quadIndices);
    device.setVertexDeclaration(record.declaration.get());
    return indices;
}

void ParticleDeviceRecord::issueQuads(SurfaceDeviceRecord&, s32& current, GpuDevice& device, u32 indices)
{
    // Five quads arrive as 30 indices: 20 vertices and 10 triangles.
    device.drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, indices / 6 * 4, 0, indices / 3);
    // Moves on only after a draw, so a fill that returned 0 leaves the same buffer next in turn.
    current = (current + 1) % 3;
}

bool ParticleDeviceRecord::drawQuads(SurfaceDeviceRecord& record, s32& current, GpuDevice& device,
                                     GpuIndexBuffer* quadIndices, const ParticleEmitter& e, const Matrix_float& world,
                                     const Matrix_float& camera, s32 rotation)
{
    // Passes an empty prepare step for callers that have nothing to set up before the draw call.
    return drawQuads(record, current, device, quadIndices, e, world, camera, rotation, [] {});
}

} // namespace Qd::Fp
