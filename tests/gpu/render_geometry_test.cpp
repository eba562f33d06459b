#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/render_geometry.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include <cmath>
#include <gtest/gtest.h>

namespace Qd {
namespace {

void expectNear(const Point3_float& a, const Point3_float& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(RenderGeometry, AxisScaleProjectionAndQuaternionRotation)
{
    Matrix_float m;
    m.scaleRows(2.0f, 3.0f, 0.5f);
    EXPECT_FLOAT_EQ(qdMaxAxisScale(m), 3.0f);

    Matrix_float p; // w = z: a point at depth 2 halves
    p.m[2][3] = 1.0f;
    p.m[3][3] = 0.0f;
    expectNear(qdTransformPointProjective({4, 6, 2}, p), {2, 3, 1});

    // A quarter turn about z takes x to y, as the matrix rotation does.
    const Quaternion_float q = Quaternion_float::fromAxisAngle({0, 0, 1}, 1.57079632679f);
    expectNear(qdRotateByQuaternion({1, 0, 0}, q), {0, 1, 0});
    Matrix_float r;
    r.makeRotationZ(1.57079632679f);
    expectNear(qdRotateByQuaternion({0.3f, -2, 5}, q), qdTransformPointProjective({0.3f, -2, 5}, r));
}

TEST(RenderGeometry, OrthoCameraFitsTheBackBuffer)
{
    const OrthoExtents model{-1, 1, -0.5f, 0.5f};
    const float s = 1280.0f / 720.0f;
    struct Case {
        bool keepVertical;
        s32 turns;
        OrthoExtents expected;
    };
    const Case cases[] = {
        {false, 0, {-1, 1, -1 / s, 1 / s}},
        {false, 1, {-0.5f, 0.5f, -0.5f / s, 0.5f / s}},
        {true, 2, {-0.5f * s, 0.5f * s, -0.5f, 0.5f}},
        {true, 3, {-s, s, -1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keepVertical << " " << c.turns);
        const OrthoExtents e = qdFitOrthoExtents(model, c.keepVertical, c.turns, s);
        EXPECT_FLOAT_EQ(e.left, c.expected.left);
        EXPECT_FLOAT_EQ(e.right, c.expected.right);
        EXPECT_FLOAT_EQ(e.bottom, c.expected.bottom);
        EXPECT_FLOAT_EQ(e.top, c.expected.top);
    }
    EXPECT_NEAR(qdFitOrthoExtents(model, false, 0, s).top, 0.5625f, 1e-6f);
    // The turned world matrix maps x to y after one quarter turn.
    const Matrix_float w = qdFitWorldMatrix(Matrix_float::identity(), 1);
    expectNear(w.getRow(0), {0, 1, 0});
}

struct MappingFixture : ::testing::Test {
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
};

TEST_F(MappingFixture, ScreenMappingRoundTripsThroughTheViewport)
{
    // A viewport that does not start at the top row: its own top row is y' = 1.
    context.setViewport(8, 4, 40, 20);
    // Identity transforms: device (-1, 1) is the viewport's top-left pixel corner.
    expectNear(context.projectPoint({-1, 1, -1}), {8, 4, 0});
    expectNear(context.projectPoint({1, -1, 1}), {48, 24, 1});
    expectNear(context.unprojectPoint(28, 14, 0.5f), {0, 0, 0});
    expectNear(context.unprojectPoint2D(8, 24), {-1, -1, -1});
    expectNear(context.unprojectDirection(20, 10), {1, -1, 0});

    // A camera moved along x and a world scale.
    Matrix_float camera;
    camera.m[3][0] = 5.0f;
    context.setCamera(camera, Matrix_float::identity());
    Matrix_float world;
    world.scaleRows(2, 2, 2);
    context.setWorld(world);
    const Point3_float p{2.5f, 0.25f, 0.1f};
    const Point3_float screen = context.projectPoint(p);
    expectNear(context.unprojectPoint(screen.x, screen.y, screen.z), p);
    // The world point under a screen point: the camera's position at the centre.
    expectNear(context.unprojectToWorld({28, 14, 0.5f}), {5, 0, 0});
}

} // namespace
} // namespace Qd
