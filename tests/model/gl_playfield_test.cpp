// The demo playfield's drawn mesh (modelwrite's "playfield ... visual" of the
// demo's description) with the lit effect material, drawn through the
// render list on the GL backend (Mesa) from a fixed camera straight above
// the table, compared with the image the model's own triangles and its
// material give on the CPU: each pixel centre (on whole coordinates, the
// device's half-pixel rule) takes the nearest front-facing triangle over
// it, coloured ambient + diffuse x max(0, n . -light) from the material's
// parameters (the effect lights per vertex; the normals are flat), the
// rest the clear colour.
//
// Tolerance: channels within two steps (the device's float maths and the
// 8-bit rounding of the lit colour), and at most 1 % of the pixels may
// differ further, which covers pixel centres that lie on a triangle edge,
// where the rasteriser's tie rule decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "engine/material/effect_material.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "model_test_support.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "tests/gpu/gl_test_fixture.h"
#include "tests/gpu/gpu_test_support.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

namespace ModelTest {
namespace {

using namespace Qd::Fp;

constexpr u32 kWidth = 52, kHeight = 108;
constexpr u32 kClear = 0xFF0000FFu;
// The view: x within +-0.3 m, y (the table's -z) within +-0.6 m.
constexpr float kHalfX = 0.3f, kHalfY = 0.6f;

class GlPlayfield : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto window = kvtest::openGlWindow("model tests", int(kWidth), int(kHeight));
        if (!window || !window->hasGlContext())
            KV_GL_FAILED() << osWindowLastError();
        m_system = gpuCreateGlSystem();
        m_display = std::make_unique<Display>(std::move(window));
        m_device = std::make_unique<RenderDevice>(*m_system, *m_display, RenderDeviceSettings{});
        if (!m_device->valid())
            KV_GL_FAILED();
        m_context = std::make_unique<RenderContext>(*m_device);
    }
    void TearDown() override
    {
        m_context.reset();
        m_device.reset();
        m_display.reset();
        m_system.reset();
    }

    std::unique_ptr<GpuSystem> m_system;
    std::unique_ptr<Display> m_display;
    std::unique_ptr<RenderDevice> m_device;
    std::unique_ptr<RenderContext> m_context;
};

TEST_F(GlPlayfield, LitTopViewMatchesTheModelsTrianglesAndMaterial)
{
    // The demo's playfield in the plain lit material (the demo's own draws
    // its art over it).
    char name[] = "/tmp/kv_gl_playfield_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    std::filesystem::copy_file(KV_SOURCE_DIR "/data/tables/demo/models/lit_diffuse.fx", dir + "/lit_diffuse.fx");
    std::filesystem::copy_file(KV_SOURCE_DIR "/data/tables/demo/playfield/playfield.txt", dir + "/playfield.txt");
    std::ofstream(dir + "/model.txt") << "material lit playfield lit_diffuse.fx 0.25 0.55 0.3\n"
                                         "mesh playfield 0\n"
                                         "playfield playfield.txt visual\n"
                                         "node playfield -\n"
                                         "node surface playfield mesh playfield\n";
    const std::string path = dir + "/playfield.qdm";
    const int written = std::system((KV_BINARY_DIR "/tools/modelwrite " + dir + "/model.txt " + path).c_str());
    std::ifstream f(path, std::ios::binary);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    ASSERT_EQ(written, 0);
    ASSERT_TRUE(f) << path;
    const std::vector<ModelWrite::u8> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Model model;
    load(model, bytes, path.c_str());
    ASSERT_EQ(model.lastError(), "");

    // Camera 2 m above the origin looking down; screen up is the table's -z.
    Matrix_float camera;
    camera.m[0][0] = 1;
    camera.m[1][2] = -1;
    camera.m[2][1] = 1;
    camera.m[1][1] = 0;
    camera.m[2][2] = 0;
    camera.m[3][1] = 2;
    Matrix_float projection;
    projection.m[0][0] = 1 / kHalfX;
    projection.m[1][1] = 1 / kHalfY;
    projection.m[2][2] = -1.0f / 3.0f; // view depth 0.5 .. 3.5 to 0 .. 1
    projection.m[3][2] = -0.5f / 3.0f;
    m_context->setViewport(0, 0, static_cast<s32>(kWidth), static_cast<s32>(kHeight));
    m_context->setCamera(camera, projection);
    m_context->setLightingMode(0);
    m_context->setClearColour(0xFFFF0000u); // red lowest: blue after the exchange
    model.createDeviceObjects(*m_device, false);
    GpuDevice& gpu = *m_device->direct();
    m_context->beginScene();
    gpu.clear(kGpuClearTarget | kGpuClearZBuffer, kClear, 1.0f, 0);
    RenderList list;
    list.addModel(model);
    list.draw(*m_context, DrawOptions{});
    m_context->endScene();
    GpuImage image;
    ASSERT_EQ(gpu.readBack(nullptr, image), GpuResult::Ok);
    model.releaseDeviceObjects(*m_device);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);

    // The expected image from the model's triangles and its material.
    GpuImage expected;
    expected.width = kWidth;
    expected.height = kHeight;
    expected.pixels.assign(static_cast<size_t>(kWidth) * kHeight, kClear);
    std::vector<float> height(static_cast<size_t>(kWidth) * kHeight, -1e30f);
    std::vector<Point3_float> corners;
    int materials = 0;
    for (Renderable* r : model.meshes) {
        auto* mesh = static_cast<MultiStreamStaticMesh*>(r);
        for (s32 s = 0; s < mesh->getSurfaceCount(); ++s) {
            auto* e = dynamic_cast<EffectMaterial*>(mesh->surface(s)->getMaterial());
            ASSERT_NE(e, nullptr);
            ++materials;
            const s32 di = e->findParameter(PureString("diffuseColor", 12));
            const s32 ai = e->findParameter(PureString("ambientColor", 12));
            const s32 li = e->findParameter(PureString("lightDirection", 14));
            ASSERT_GE(di, 0);
            ASSERT_GE(ai, 0);
            ASSERT_GE(li, 0);
            const EffectMaterial::Parameter &dp = e->parameters[size_t(di)], &ap = e->parameters[size_t(ai)],
                                            &lp = e->parameters[size_t(li)];
            mesh->surface(s)->gatherCornerPositions(corners);
            for (size_t t = 0; t + 2 < corners.size(); t += 3) {
                const Point3_float &p0 = corners[t], &p1 = corners[t + 1], &p2 = corners[t + 2];
                float px[3], py[3];
                for (int k = 0; k < 3; ++k) {
                    px[k] = (corners[t + k].x / kHalfX + 1) * 0.5f * kWidth;
                    py[k] = (1 - (-corners[t + k].z) / kHalfY) * 0.5f * kHeight;
                }
                const float area = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
                if (area >= 0)
                    continue; // clockwise on the screen: culled, or edge-on
                const float ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
                const float vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
                float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
                const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                float lit = 0;
                for (int c = 0; c < 3; ++c)
                    lit -= n[c] / len * lp.valueFloat(c);
                lit = std::max(lit, 0.0f);
                u32 colour = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const float v = std::min(1.0f, ap.valueFloat(c) + dp.valueFloat(c) * lit);
                    colour |= static_cast<u32>(std::lround(v * 255)) << (16 - 8 * c);
                }
                for (u32 y = 0; y < kHeight; ++y)
                    for (u32 x = 0; x < kWidth; ++x) {
                        // Pixel centres sit on whole coordinates (the
                        // device's half-pixel rule).
                        const float cx = static_cast<float>(x), cy = static_cast<float>(y);
                        float w[3];
                        bool inside = true;
                        for (int k = 0; k < 3 && inside; ++k) {
                            const int m = (k + 1) % 3, o = (k + 2) % 3;
                            w[o] = (px[m] - px[k]) * (cy - py[k]) - (py[m] - py[k]) * (cx - px[k]);
                            inside = w[o] <= 0;
                        }
                        if (!inside)
                            continue;
                        // The height at the centre: the nearest to the camera wins.
                        const float h = (w[0] * p0.y + w[1] * p1.y + w[2] * p2.y) / area;
                        const size_t i = static_cast<size_t>(y) * kWidth + x;
                        if (h > height[i]) {
                            height[i] = h;
                            expected.pixels[i] = colour;
                        }
                    }
            }
        }
    }
    EXPECT_GT(materials, 0);
    const int differ = GpuTest::mismatches(image, expected, 2);
    EXPECT_LE(differ, static_cast<int>(kWidth * kHeight / 100));
    // The lit floor covers most of the view; the outhole and the margins
    // keep the clear colour.
    int clear = 0;
    for (u32 p : image.pixels)
        clear += p == kClear;
    EXPECT_GT(clear, 0);
    EXPECT_LT(clear, static_cast<int>(kWidth * kHeight / 2));
}

} // namespace
} // namespace ModelTest
