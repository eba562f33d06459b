// The cursor model: the cursor node follows the mouse in the model camera's
// view at its own depth, turns with the screen, and draws through its own
// camera (or the override) on a recording device unless hidden.
#include "app/engine_start.h"
#include "app/mouse_cursor.h"
#include "engine/core/display.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "tools/modelwrite/model_bytes.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using namespace Qd;

namespace {

constexpr float kFov = 1.0f;
constexpr float kAspect = 1.5f;

void putFloat(std::vector<ModelWrite::u8>& b, float f)
{
    ModelWrite::Out o;
    o.f(f);
    b.insert(b.end(), o.b.begin(), o.b.end());
}

// A perspective camera at (1, 2, 3) looking down -z, holding the cursor
// 2 units ahead of it and a little off its axis.
ModelWrite::Model cursorModel(bool cameraFirst = true)
{
    ModelWrite::Model m;
    ModelWrite::Node camera;
    camera.name = "camera";
    if (cameraFirst) {
        camera.typeId = 0x1202;
        for (float v : {kFov, kAspect, 0.1f, 100.0f})
            putFloat(camera.tail, v);
    }
    camera.matrix[12] = 1.0f;
    camera.matrix[13] = 2.0f;
    camera.matrix[14] = 3.0f;
    ModelWrite::Node cursor;
    cursor.name = "cursor";
    cursor.matrix[12] = 0.3f;
    cursor.matrix[13] = 0.2f;
    cursor.matrix[14] = -2.0f;
    camera.children.push_back(cursor);
    m.root = camera;
    return m;
}

struct CursorFixture : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        const char* argv[] = {"prog"};
        qdEngineStartArgs(1, argv);
        path = ::testing::TempDir() + "kv_mouse_cursor.qdm";
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        qdEngineStop();
    }
    void writeModel(const std::vector<ModelWrite::u8>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    // Where the cursor shows, in the cursor camera's normalised coordinates.
    static Point3_float onScreen(MouseCursor& c)
    {
        const Point3_float p = c.cursorNode()->getWorldMatrix().getTranslation();
        return c.camera().projectWorldPoint(p.x, p.y, p.z);
    }
};

} // namespace

TEST_F(CursorFixture, FollowsTheMouseAtItsDepth)
{
    writeModel(ModelWrite::write(cursorModel()));
    MouseCursor cursor;
    ASSERT_TRUE(cursor.load(path)) << cursor.lastError();
    ASSERT_TRUE(cursor.finishLoad()) << cursor.lastError();
    // The depth the model camera sees the loaded cursor at.
    auto* lens = static_cast<Fp::PerspectiveCamera*>(cursor.model().nodes[0]);
    const Point3_float loaded = cursor.cursorNode()->getWorldMatrix().getTranslation();
    const float loadedDepth = lens->projectWorldPoint(loaded.x, loaded.y, loaded.z).z;

    // The centre of the screen: on the camera's axis, where it was loaded
    // along that axis.
    cursor.update(0.5f, 0.5f, 16.0f / 9.0f, 0);
    Point3_float at = cursor.cursorNode()->getWorldMatrix().getTranslation();
    EXPECT_NEAR(at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(at.y, 2.0f, 1e-5f);
    EXPECT_NEAR(at.z, 1.0f, 1e-5f);
    EXPECT_NEAR(onScreen(cursor).z, loadedDepth, 1e-5f);

    struct Case {
        float x, y, aspect;
        s32 turn;
        float screenX, screenY;
    } cases[] = {
        {0.0f, 0.0f, 16.0f / 9.0f, 0, -1.0f, 1.0f}, // top left
        {1.0f, 1.0f, 16.0f / 9.0f, 0, 1.0f, -1.0f}, // bottom right
        {0.25f, 0.75f, 0.75f, 0, -0.5f, -0.5f},     // a portrait window
        {1.0f, 0.0f, 9.0f / 16.0f, 1, 1.0f, 1.0f},  // a screen turned sideways
        {0.5f, 1.0f, 4.0f / 3.0f, 6, 0.0f, -1.0f},  // turns count modulo four
    };
    for (const Case& c : cases) {
        cursor.update(c.x, c.y, c.aspect, c.turn);
        const Point3_float s = onScreen(cursor);
        EXPECT_NEAR(s.x, c.screenX, 1e-4f) << c.x << " " << c.y << " turn " << c.turn;
        EXPECT_NEAR(s.y, c.screenY, 1e-4f) << c.x << " " << c.y << " turn " << c.turn;
        EXPECT_NEAR(s.z, loadedDepth, 1e-5f);
        EXPECT_FLOAT_EQ(cursor.camera().frustum.aspect, c.aspect);
    }
    // Sideways the lens takes the model lens's vertical field of view as its
    // own; upright the window's aspect keeps the vertical one (landscape) or
    // the horizontal one (portrait).
    cursor.update(0.5f, 0.5f, 0.5f, 1);
    EXPECT_NEAR(cursor.camera().frustum.fov, 2.0f * std::atan(std::tan(kFov / 2.0f) / kAspect), 1e-6f);
    cursor.update(0.5f, 0.5f, 0.5f, 0);
    EXPECT_NEAR(cursor.camera().frustum.fov, kFov, 1e-6f);
    cursor.update(0.5f, 0.5f, 3.0f, 0);
    EXPECT_NEAR(std::tan(cursor.camera().frustum.fov / 2.0f) / 3.0f, std::tan(kFov / 2.0f) / kAspect, 1e-5f);
}

TEST_F(CursorFixture, TurnsWithTheScreen)
{
    writeModel(ModelWrite::write(cursorModel()));
    MouseCursor cursor;
    ASSERT_TRUE(cursor.load(path) && cursor.finishLoad()) << cursor.lastError();
    const float q = 1.5707963267948966f;
    for (s32 turn = 0; turn < 4; ++turn) {
        cursor.update(0.5f, 0.5f, 1.0f, turn);
        const Matrix_float& m = cursor.cursorNode()->getWorldMatrix();
        // The x axis of the cursor turned by a quarter per turn about z.
        EXPECT_NEAR(m.m[0][0], std::cos(q * static_cast<float>(turn)), 1e-5f) << turn;
        EXPECT_NEAR(m.m[0][1], std::sin(q * static_cast<float>(turn)), 1e-5f) << turn;
        EXPECT_NEAR(m.m[0][2], 0.0f, 1e-6f) << turn;
        EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6f) << turn;
    }
}

TEST_F(CursorFixture, DrawsThroughItsCameraUnlessHidden)
{
    writeModel(ModelWrite::write(cursorModel()));
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
    MouseCursor cursor;
    ASSERT_TRUE(cursor.load(path) && cursor.finishLoad()) << cursor.lastError();
    cursor.createDeviceObjects(device);
    cursor.update(0.2f, 0.3f, 2.0f, 0);

    // Hidden: the cursor still follows the mouse, the context is untouched.
    EXPECT_FALSE(cursor.drawUnlessHidden(context, 1));
    EXPECT_EQ(context.cameraWorld().getTranslation().x, 0.0f);
    cursor.update(0.5f, 0.5f, 2.0f, 0);
    EXPECT_NEAR(onScreen(cursor).x, 0.0f, 1e-5f);

    EXPECT_TRUE(cursor.drawUnlessHidden(context, 0));
    const Point3_float eye = context.cameraWorld().getTranslation();
    EXPECT_FLOAT_EQ(eye.x, 1.0f);
    EXPECT_FLOAT_EQ(eye.y, 2.0f);
    EXPECT_FLOAT_EQ(eye.z, 3.0f);
    Matrix_float expected;
    cursor.camera().frustum.makeProjection(expected);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(context.projection().m[r][c], expected.m[r][c]);

    // An override camera replaces the cursor camera until it is cleared.
    Fp::PerspectiveCamera other;
    other.setProjection(0.5f, 1.0f, 1.0f, 10.0f);
    Matrix_float place;
    place.m[3][0] = 7.0f;
    other.setWorldMatrix(place);
    cursor.setOverrideCamera(&other, 0);
    cursor.draw(context);
    EXPECT_FLOAT_EQ(context.cameraWorld().getTranslation().x, 7.0f);
    cursor.setOverrideCamera(nullptr, -1);
    cursor.draw(context);
    EXPECT_FLOAT_EQ(context.cameraWorld().getTranslation().x, 1.0f);
    cursor.releaseDeviceObjects(device);
}

TEST_F(CursorFixture, BrokenModelsAreRefused)
{
    MouseCursor cursor;
    EXPECT_FALSE(cursor.load(path));
    EXPECT_NE(cursor.lastError().find("cannot open"), std::string::npos) << cursor.lastError();

    std::vector<ModelWrite::u8> bytes = ModelWrite::write(cursorModel());
    bytes.resize(bytes.size() / 2);
    writeModel(bytes);
    EXPECT_FALSE(cursor.load(path));
    EXPECT_FALSE(cursor.lastError().empty());

    // A first node that is no perspective camera, or no "cursor" node: the
    // cursor neither moves nor draws.
    ModelWrite::Model unnamed = cursorModel();
    unnamed.root.children[0].name = "pointer";
    for (const ModelWrite::Model& m : {cursorModel(false), unnamed}) {
        writeModel(ModelWrite::write(m));
        ASSERT_TRUE(cursor.load(path)) << cursor.lastError();
        EXPECT_FALSE(cursor.finishLoad());
        EXPECT_FALSE(cursor.lastError().empty());
        EXPECT_FALSE(cursor.ready());
        cursor.update(0.5f, 0.5f, 1.0f, 0);
        GpuRecordingSystem system;
        Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
        RenderDevice device{system, display, RenderDeviceSettings{}};
        RenderContext context{device};
        EXPECT_FALSE(cursor.drawUnlessHidden(context, 0));
    }
}
