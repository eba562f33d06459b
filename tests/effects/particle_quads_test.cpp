/*
 * Checks how live particles become vertices and draw calls. qdBuildParticleQuads writes four
 * vertices for each live particle from its position, size, rotation, flip bits and frame, and
 * ParticleDeviceRecord::drawQuads sends them to the device through one of three vertex buffers.
 * threeParticles fills the emitter directly, with no record read. The recording device keeps its
 * calls as text, which the tests count after clearing the log. A record has to be created before
 * it can draw, and each successful create counts as one use until a release.
 */
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/effects/particle_quads.h"
#include "os/gpu/gpu_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Qd;
using namespace Qd::Fp;

namespace {

// Three live particles with white, fully opaque unit quads facing the
// identity camera.
void threeParticles(ParticleEmitter& e)
{
    // Eight slots with three live ones show that building stops at liveCount, while the device
    // buffers are sized for the capacity of 8.
    e.particles.resize(8);
    e.liveCount = 3;
    // With the curves at a constant 1, a size of 2 gives corners 1 unit from the centre. Rotation
    // alone is set back to 0.
    for (auto& c : e.curves)
        c.start = c.end = 1.0f;
    e.curves[ParticleEmitter::ROTATION].start = e.curves[ParticleEmitter::ROTATION].end = 0.0f;
    for (int i = 0; i < 3; ++i) {
        Particle& p = e.particles[i];
        p.position = {static_cast<float>(i), 0.0f, 0.0f};
        p.size = 2.0f;
        p.age = 0.5f;
        p.lifetime = 1.0f;
    }
}

std::unique_ptr<GpuRecordingDevice> makeDevice(GpuRecordingSystem& sys)
{
    GpuPresentParameters p;
    p.backBufferWidth = 8;
    p.backBufferHeight = 8;
    std::unique_ptr<GpuDevice> d;
    EXPECT_EQ(sys.createDevice(0, true, p, d), GpuResult::Ok);
    // The cast relies on the recording system making recording devices. Ownership passes straight
    // from d to the returned pointer.
    return std::unique_ptr<GpuRecordingDevice>(static_cast<GpuRecordingDevice*>(d.release()));
}

} // namespace

// Three particles give 12 vertices and the returned 3 * 6 = 18 indices. Vertices 4 to 7 belong to
// particle 1, whose centre is at x = 1, hence the 1.0f added to the expected corners.
TEST(ParticleQuads, CornersFollowTheCameraAxesAndTheScreenRotation)
{
    ParticleEmitter e;
    threeParticles(e);
    std::vector<ParticleVertex> v(12);
    EXPECT_EQ(qdBuildParticleQuads(v.data(), e, Matrix_float{}, Matrix_float{}, 0), 18u);
    // A = (1, 0, 0), B = (0, 1, 0): corners p - A + B, p - A - B, p + A + B, p + A - B.
    const float expected[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[4 + k].position[0], 1.0f + expected[k][0]) << k;
        EXPECT_FLOAT_EQ(v[4 + k].position[1], expected[k][1]) << k;
        EXPECT_EQ(v[4 + k].colour[3], 1.0f);
    }
    EXPECT_EQ(v[0].uv[0], 0.0f);
    EXPECT_EQ(v[1].uv[1], 1.0f);
    // Half a turn changes the sign of both axes.
    std::vector<ParticleVertex> turned(12);
    qdBuildParticleQuads(turned.data(), e, Matrix_float{}, Matrix_float{}, 2);
    // Only particle 0 is compared, because it sits at the origin. For a quad centred elsewhere a
    // half turn would not simply negate the corner positions.
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(turned[k].position[0], -v[k].position[0]);
        EXPECT_FLOAT_EQ(turned[k].position[1], -v[k].position[1]);
    }
}

TEST(ParticleQuads, FlipBitsAndAtlasFramesChooseTheTextureCoordinates)
{
    ParticleEmitter e;
    threeParticles(e);
    e.particles[0].flipBits = 2;
    std::vector<ParticleVertex> v(12);
    qdBuildParticleQuads(v.data(), e, Matrix_float{}, Matrix_float{}, 0);
    const float flipped[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].uv[0], flipped[k][0]);
        EXPECT_EQ(v[k].uv[1], flipped[k][1]);
    }
    e.flags |= 0x100000;
    e.tilesAcross = 4, e.tilesDown = 2, e.frameCount = 8;
    e.particles[0].flipBits = 0;
    // The frame is cut to 5. With 4 tiles across that is column 5 % 4 = 1 and row 5 / 4 = 1, so u
    // runs from 0.25 to 0.5 and v from 0.5 to 1.
    e.particles[0].frame = 5.7f;
    qdBuildParticleQuads(v.data(), e, Matrix_float{}, Matrix_float{}, 0);
    const float atlas[4][2] = {{0.25f, 0.5f}, {0.25f, 1.0f}, {0.5f, 0.5f}, {0.5f, 1.0f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].uv[0], atlas[k][0]) << k;
        EXPECT_EQ(v[k].uv[1], atlas[k][1]) << k;
    }
}

// Speed adds to the length of a streak but not to its width. A particle at rest has no direction,
// and normalising its zero velocity would divide by zero, so its corners are checked to be finite.
TEST(ParticleQuads, StreaksStretchAlongTheVelocity)
{
    ParticleEmitter e;
    threeParticles(e);
    e.flags = 1u << 25;
    e.streakLength = 1.0f;
    e.streakLengthPerSpeed = 0.5f;
    e.particles[0].velocity = {4.0f, 0.0f, 0.0f};
    e.particles[1].velocity = {}; // at rest: no NaN
    std::vector<ParticleVertex> v(12);
    qdBuildParticleQuads(v.data(), e, Matrix_float{}, Matrix_float{}, 0);
    // Half length along x: (0.5 * 4 + 1) * 2 / 2 = 3; half width sizeY / 2 = 1.
    EXPECT_FLOAT_EQ(v[2].position[0], 3.0f);
    EXPECT_FLOAT_EQ(v[1].position[0], -3.0f);
    EXPECT_FLOAT_EQ(std::fabs(v[2].position[1]), 1.0f);
    for (int k = 4; k < 8; ++k)
        EXPECT_TRUE(std::isfinite(v[k].position[0]) && std::isfinite(v[k].position[1]));
}

// The changes build on each other. Keys on size axis A alone give path 0, and on both axes path 2.
// With the size keys gone, a varying alpha gives 3; a red line from 1 to 0 varies without keys and
// turns that into 5. The streak kind gives 6 with the same curves still in place.
TEST(ParticleQuads, GeometryPathFollowsTheCurves)
{
    ParticleEmitter e;
    threeParticles(e);
    EXPECT_EQ(qdChooseParticleGeometryPath(e), 1);
    e.curves[ParticleEmitter::SIZE_AXIS_A].keys = {{0, 1}, {1, 0}};
    EXPECT_EQ(qdChooseParticleGeometryPath(e), 0);
    e.curves[ParticleEmitter::SIZE_AXIS_B].keys = {{0, 1}, {1, 0}};
    EXPECT_EQ(qdChooseParticleGeometryPath(e), 2);
    e.curves[ParticleEmitter::SIZE_AXIS_A].keys.clear();
    e.curves[ParticleEmitter::SIZE_AXIS_B].keys.clear();
    e.curves[ParticleEmitter::ALPHA].keys = {{0, 1}, {1, 0}};
    EXPECT_EQ(qdChooseParticleGeometryPath(e), 3);
    e.curves[ParticleEmitter::RED].end = 0.0f;
    EXPECT_EQ(qdChooseParticleGeometryPath(e), 5);
    e.flags = 1u << 25;
    EXPECT_EQ(qdChooseParticleGeometryPath(e), 6);
}

// A vertex is 36 bytes and a quad has four, which makes the 144 bytes per particle. The buffers
// hold the capacity of 8, but a draw covers the 12 vertices and 6 triangles of the live three.
TEST(ParticleQuads, DrawsWriteTheThreeBuffersInTurnOnTheRecordingDevice)
{
    GpuRecordingSystem sys;
    auto dev = makeDevice(sys);
    std::unique_ptr<GpuIndexBuffer> quads;
    // A quad takes six 16-bit indices, 12 bytes, so 0x30000 bytes hold 16384 quads. Their 65536
    // vertices are as many as a 16-bit index can reach.
    ASSERT_EQ(dev->createIndexBuffer(0x30000, 0, GpuFormat::Index16, GpuPool::Default, quads), GpuResult::Ok);
    ParticleEmitter e;
    threeParticles(e);
    SurfaceDeviceRecord record;
    s32 current = 0;
    dev->clearLog();
    ASSERT_TRUE(ParticleDeviceRecord::create(record, *dev, e.capacity()));
    EXPECT_EQ(dev->count("createVertexDeclaration"), 1u);
    EXPECT_EQ(dev->count("createVertexBuffer 1152 8 0 0"), 3u) << "8 particles x 144 bytes, write-only, default pool";
    dev->clearLog();
    for (int i = 0; i < 3; ++i) {
        // drawQuads moves current on after a draw, 0, 1, 2 and back to 0, so a draw does not write
        // the buffer that the one before it used.
        EXPECT_EQ(current, i);
        ASSERT_TRUE(ParticleDeviceRecord::drawQuads(record, current, *dev, quads.get(), e, Matrix_float{}, Matrix_float{}, 0));
    }
    EXPECT_EQ(current, 0);
    EXPECT_EQ(dev->count("setStreamSource 0 1 0 36"), 3u);
    EXPECT_EQ(dev->count("drawIndexedPrimitive 4 0 0 12 0 6"), 3u) << "12 vertices, 6 triangles";

    // No live particle: nothing drawn.
    e.liveCount = 0;
    dev->clearLog();
    EXPECT_FALSE(ParticleDeviceRecord::drawQuads(record, current, *dev, quads.get(), e, Matrix_float{}, Matrix_float{}, 0));
    EXPECT_EQ(dev->count("drawIndexedPrimitive"), 0u);

    // Uses are counted; the last release frees the objects.
    EXPECT_TRUE(ParticleDeviceRecord::create(record, *dev, 8));
    // Creating on a ready record adds a use, so it takes two releases to free the objects.
    EXPECT_EQ(record.useCount, 2);
    ParticleDeviceRecord::release(record);
    EXPECT_TRUE(ParticleDeviceRecord::ready(record));
    ParticleDeviceRecord::release(record);
    EXPECT_FALSE(ParticleDeviceRecord::ready(record));
}

// A failed create must leave nothing half made: the record is not ready, counts no use and holds
// no device resource. Drawing with it returns false before a buffer is locked, and the same record
// can be created again later.
TEST(ParticleQuads, FailedCreateSkipsTheDraw)
{
    GpuRecordingSystem sys;
    auto dev = makeDevice(sys);
    std::unique_ptr<GpuIndexBuffer> quads;
    ASSERT_EQ(dev->createIndexBuffer(0x30000, 0, GpuFormat::Index16, GpuPool::Default, quads), GpuResult::Ok);
    ParticleEmitter e;
    threeParticles(e);
    SurfaceDeviceRecord record;
    s32 current = 0;
    dev->failCreates(1);
    EXPECT_FALSE(ParticleDeviceRecord::create(record, *dev, 8));
    EXPECT_FALSE(ParticleDeviceRecord::ready(record));
    EXPECT_EQ(record.useCount, 0);
    dev->clearLog();
    EXPECT_FALSE(ParticleDeviceRecord::drawQuads(record, current, *dev, quads.get(), e, Matrix_float{}, Matrix_float{}, 0));
    EXPECT_EQ(dev->count("drawIndexedPrimitive"), 0u);
    EXPECT_EQ(dev->count("lock"), 0u);
    EXPECT_EQ(dev->liveDefaultResources(), 1) << "only the index buffer is left";
    // A later create on a sound device succeeds.
    EXPECT_TRUE(ParticleDeviceRecord::create(record, *dev, 8));
    EXPECT_TRUE(ParticleDeviceRecord::drawQuads(record, current, *dev, quads.get(), e, Matrix_float{}, Matrix_float{}, 0));
}

// Spin 1 and a rotation curve of 1 add one radian to the initial angle of pi / 2 - 1. Rows of the
// matrix are the images of the axes, so row 0 is (0, 3, 0), row 1 is (-3, 0, 0) and row 3 is the
// position.
TEST(ParticleQuads, MeshParticlesArePlacedByTheirOwnTransform)
{
    ParticleEmitter e;
    threeParticles(e);
    e.flags = 2u << 25;
    e.curves[ParticleEmitter::ROTATION].start = e.curves[ParticleEmitter::ROTATION].end = 1.0f;
    Particle& p = e.particles[1];
    p.rotationAxis[0] = 0.0f, p.rotationAxis[1] = 0.0f, p.rotationAxis[2] = 1.0f;
    p.spin = 1.0f;
    p.initialRotation = 3.14159265f / 2.0f - 1.0f; // a quarter turn in all
    p.size = 3.0f;
    const Matrix_float m = qdParticleMeshMatrix(e, p);
    // x goes to y, scaled by curve13 * size = 3, at the particle's position.
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(m.m[0][1], 3.0f, 1e-5f);
    EXPECT_NEAR(m.m[1][0], -3.0f, 1e-5f);
    EXPECT_NEAR(m.m[2][2], 3.0f, 1e-5f);
    EXPECT_EQ(m.m[3][0], 1.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST(ParticleQuads, RotationUsesTheSineTable)
{
    float s, c;
    qdParticleSinCos(3.14159265f / 2.0f, s, c);
    EXPECT_EQ(s, 1.0f);
    EXPECT_NEAR(c, 0.0f, 1e-6f);
    qdParticleSinCos(0.0f, s, c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    // Angles past the index range and non-finite ones still read the table.
    for (const float huge : {1e12f, -1e12f, INFINITY, NAN}) {
        // Converting a float outside the integer range, or a NaN, to an integer is undefined in
        // C++, so the angle has to be dealt with before it becomes an index. Only a finite result
        // is asked for.
        qdParticleSinCos(huge, s, c);
        EXPECT_TRUE(std::isfinite(s) && std::isfinite(c)) << huge;
    }
    // A quarter turn swaps the quad's axes: A = -U * sizeX, B = R * sizeY.
    ParticleEmitter e;
    threeParticles(e);
    e.particles[0].initialRotation = 3.14159265f / 2.0f;
    std::vector<ParticleVertex> v(12);
    qdBuildParticleQuads(v.data(), e, Matrix_float{}, Matrix_float{}, 0);
    // Corner 3 is p + A + B = (0, -1) + (1, 0).
    EXPECT_NEAR(v[2].position[0], 1.0f, 1e-6f);
    EXPECT_NEAR(v[2].position[1], -1.0f, 1e-6f);
}

// For a local-space emitter the mirror is found from the node's matrix while the quads are built,
// not stored at birth. The flip reaches the texture coordinates alone, so building again with
// another matrix starts from unchanged bits.
TEST(ParticleQuads, LocalStreaksUnderAMirroredNodeFlipVertically)
{
    ParticleEmitter e;
    threeParticles(e);
    e.flags = (1u << 25) | ParticleEmitter::kLocalSpace;
    e.streakLength = 1.0f;
    for (int i = 0; i < 3; ++i)
        e.particles[i].velocity = {1.0f, 0.0f, 0.0f};
    Matrix_float mirrored;
    mirrored.m[1][1] = -2.0f;
    std::vector<ParticleVertex> plain(12), flipped(12);
    qdBuildParticleQuads(plain.data(), e, Matrix_float{}, Matrix_float{}, 0);
    qdBuildParticleQuads(flipped.data(), e, mirrored, Matrix_float{}, 0);
    // Vertical flip: corner 1 takes (0, 1) instead of (0, 0).
    EXPECT_EQ(plain[0].uv[1], 0.0f);
    EXPECT_EQ(flipped[0].uv[1], 1.0f);
    EXPECT_EQ(e.particles[0].flipBits, 0u) << "the particles themselves keep their bits";
}
