/*
 * Checks how the render context turns its settings into device states, transforms, lights and
 * draws, on a recording device behind a headless window. Some settings reach the device at once,
 * such as culling and lighting; transforms wait until beginQuad. Tests compare the stored device
 * state or count log entries, often after clearLog has dropped earlier calls. The last test builds
 * a context on a device that could not be created and runs through the same kinds of call.
 */
#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include <gtest/gtest.h>

namespace Qd {
namespace {

// Members are built in the order written and each takes references to earlier ones, so they must
// not be reordered.
struct ContextFixture : ::testing::Test {
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
    GpuRecordingDevice& rec() { return *system.lastDevice(); }
};

// Negating one axis makes the determinant negative, which reverses the winding of triangles on the
// screen. Only one entry is written; the rest come from the default constructor.
Matrix_float mirroredX()
{
    Matrix_float m;
    m.m[0][0] = -1.0f;
    return m;
}

TEST_F(ContextFixture, CullSettingFollowsMirroredViews)
{
    struct Case {
        s32 setting;
        bool mirrored;
        u32 expected;
    };
    // Settings 1 and 2 swap their cull direction under a mirrored view. Setting 0 never culls, and
    // 3 stays counter-clockwise either way.
    const Case cases[] = {
        {0, false, GpuCull::None}, {0, true, GpuCull::None}, {1, false, GpuCull::Cw}, {1, true, GpuCull::Ccw},
        {2, false, GpuCull::Ccw},  {2, true, GpuCull::Cw},   {3, false, GpuCull::Ccw}, {3, true, GpuCull::Ccw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << (c.mirrored ? " mirrored" : ""));
        context.setCamera(c.mirrored ? mirroredX() : Matrix_float::identity(), Matrix_float::identity());
        context.setCullMode(c.setting);
        EXPECT_EQ(rec().renderState(GpuRs::CullMode), c.expected);
    }
}

TEST_F(ContextFixture, MirroredWorldFlipsCullingToo)
{
    context.setCullMode(1);
    EXPECT_EQ(rec().renderState(GpuRs::CullMode), GpuCull::Cw);
    // The new world alone must update the cull state, with no draw and no second setCullMode;
    // resetWorld takes it back the same way.
    context.setWorld(mirroredX());
    EXPECT_EQ(rec().renderState(GpuRs::CullMode), GpuCull::Ccw);
    context.resetWorld();
    EXPECT_EQ(rec().renderState(GpuRs::CullMode), GpuCull::Cw);
}

TEST_F(ContextFixture, UnknownBlendModeIsOnlyStored)
{
    context.setBlendMode(1);
    rec().clearLog();
    context.setBlendMode(7);
    EXPECT_EQ(context.blendMode(), 7);
    EXPECT_EQ(rec().count("setRenderState"), 0u);
    context.setBlendMode(1);
    // Already in the cache from the first set: nothing reaches the device.
    EXPECT_EQ(rec().count("setRenderState"), 0u);
    // With the caches emptied the device no longer counts as up to date, so reapplying mode 1
    // sends its blend states again.
    device.invalidateStateCaches();
    context.reapplyBlendMode();
    EXPECT_EQ(rec().count("setRenderState 19 5"), 1u);
    EXPECT_EQ(rec().count("setRenderState 20 6"), 1u);
    EXPECT_EQ(rec().count("setRenderState 171 1"), 1u);
    context.setBlendMode(2);
    EXPECT_EQ(rec().renderState(GpuRs::DestBlend), GpuBlend::One);
}

TEST_F(ContextFixture, LightingModes)
{
    // One row per mode: lighting, vertex colour, specular. Modes 0 and 1 are alike in these three
    // states; 3 adds specular to 2.
    const u32 expected[4][3] = {{0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 1}};
    for (s32 mode = 0; mode < 4; ++mode) {
        context.setLightingMode(mode);
        EXPECT_EQ(rec().renderState(GpuRs::Lighting), expected[mode][0]) << mode;
        EXPECT_EQ(rec().renderState(GpuRs::ColorVertex), expected[mode][1]) << mode;
        EXPECT_EQ(rec().renderState(GpuRs::SpecularEnable), expected[mode][2]) << mode;
    }
}

TEST_F(ContextFixture, LightsAndMaterialReachTheDeviceWithTheirValues)
{
    RenderLight l;
    l.diffuse[0] = 0.25f;
    l.specular[1] = 0.5f;
    l.ambient[2] = 0.75f;
    l.direction = Point3_float(0, 0, 1);
    context.setWorld(mirroredX()); // the direction is taken through the world's rotation
    context.setLight(3, l);
    context.enableLight(3);
    RenderMaterial m;
    m.diffuse[3] = 1.0f;
    m.emissive[0] = 0.5f;
    m.power = 8.0f;
    context.setMaterial(m);
    EXPECT_EQ(rec().count("setLight 3"), 1u);
    EXPECT_EQ(rec().count("lightEnable 3 1"), 1u);
    EXPECT_EQ(rec().count("setMaterial"), 1u);
    const GpuLight& got = rec().light(3);
    EXPECT_EQ(got.diffuse.r, 0.25f);
    EXPECT_EQ(got.specular.g, 0.5f);
    EXPECT_EQ(got.ambient.b, 0.75f);
    // The direction went in with z = 1, so a light passed on without the world's part would fail
    // here.
    EXPECT_EQ(got.direction[2], -1.0f);
    EXPECT_TRUE(rec().lightEnabled(3));
    EXPECT_EQ(rec().material().diffuse.a, 1.0f);
    EXPECT_EQ(rec().material().emissive.r, 0.5f);
    EXPECT_EQ(rec().material().power, 8.0f);
    context.disableLights();
    // count matches the start of an entry, so this takes in the one call from enableLight plus
    // eight that switch lights off.
    EXPECT_EQ(rec().count("lightEnable"), 9u);
    EXPECT_FALSE(rec().lightEnabled(3));
}

TEST_F(ContextFixture, ClearColours)
{
    // Channels are held to 0..1 before scaling: 2.0 becomes FF, -1.0 becomes 00, and 0.5 * 255 =
    // 127.5 rounds up to 80 hex.
    context.setClearColourFloat(2.0f, -1.0f, 0.5f, 1.0f);
    EXPECT_EQ(context.clearColour(), 0xFFFF0080u);
    context.setClearColour(0x80112233u); // A, B, G, R
    // Red and blue change places, 11 and 33 here, while alpha and green stay where they were.
    EXPECT_EQ(context.clearColour(), 0x80332211u);
}

TEST_F(ContextFixture, TransformsUploadOnlyWhenChanged)
{
    rec().clearLog();
    context.beginQuad();
    // World, view and projection all go out on the first begin, and the second begin sends none of
    // them.
    EXPECT_EQ(rec().count("setTransform"), 3u);
    context.beginQuad();
    EXPECT_EQ(rec().count("setTransform"), 3u);
    // Marks the projection alone as changed, so the next begin adds one upload: 3 + 1 = 4.
    context.setProjection(Matrix_float::identity());
    context.beginQuad();
    EXPECT_EQ(rec().count("setTransform 3"), 2u);
    EXPECT_EQ(rec().count("setTransform"), 4u);
}

TEST_F(ContextFixture, QuadsDrawTwoTrianglesEach)
{
    rec().clearLog();
    for (int sprite = 0; sprite < 2; ++sprite) {
        context.beginQuad();
        context.resetNormal();
        context.vertex(0, 0);
        context.vertex(1, 0);
        context.vertex(0, 1);
        context.vertex(1, 1);
        // Four on the second pass too, so the count starts again with each primitive.
        EXPECT_EQ(context.vertexCount(), 4);
        context.endPrimitive();
    }
    EXPECT_EQ(rec().count("setFvf 274"), 2u);
    EXPECT_EQ(rec().count("drawPrimitiveUp 5 2 32"), 2u);
}

TEST_F(ContextFixture, BeginSceneSetsViewportAndStageAlpha)
{
    // Set before the log is cleared, so the viewport entry found below must come from beginScene
    // sending the stored values.
    context.setViewport(2, 3, 10, 8);
    rec().clearLog();
    context.beginScene();
    EXPECT_EQ(rec().count("beginScene"), 1u);
    EXPECT_EQ(rec().count("setViewport 2 3 10 8"), 1u);
    EXPECT_EQ(rec().count("setTextureStageState 0 4 4"), 1u);
    context.endScene();
    EXPECT_EQ(rec().count("endScene"), 1u);
}

} // namespace
} // namespace Qd

namespace Qd {
namespace {

TEST(RenderContextWithoutDevice, EveryCallIsSafe)
{
    GpuRecordingConfig c;
    // Both kinds of device have to fail, otherwise the render device could end up with one of
    // them.
    c.failHardwareDevice = c.failSoftwareDevice = true;
    GpuRecordingSystem system(c);
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    ASSERT_FALSE(device.valid());
    RenderContext context{device};
    context.beginScene();
    context.setViewport(0, 0, 10, 10);
    context.setCullMode(1);
    context.setBlendMode(1);
    context.setLightingMode(3);
    context.setWorld(Matrix_float::identity());
    context.setTexture(nullptr);
    context.useFixedFunction();
    context.setLight(0, RenderLight{});
    context.enableLight(0);
    context.disableLights();
    context.setMaterial(RenderMaterial{});
    context.beginQuad();
    // The low bit of i gives x and the next one y: (0,0), (1,0), (0,1), (1,1), the usual strip
    // order.
    for (int i = 0; i < 4; ++i)
        context.vertex(float(i & 1), float(i >> 1));
    context.endPrimitive();
    context.endScene();
    // Settings are still remembered when there is no device to receive them.
    EXPECT_EQ(context.cullSetting(), 1);
    EXPECT_EQ(context.dirtyFlags() & RenderContext::kDirtyWorld, 0u); // uploaded (to nothing) by beginQuad
}

} // namespace
} // namespace Qd
