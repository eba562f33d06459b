// The fixture screen's buttons drawn through the renderer over Mesa: a
// column of Windows 8 style buttons (the second focused, its highlight
// shown; the third disabled, its icon and caption greyed) drawn with the
// screen's camera into a 160 x 90 frame and compared with the expected
// image (tests/gui_components/expected/buttons.txt, one row of RRGGBB
// pixels a line). Tolerance: each channel within 3 at every pixel but at
// most 24 (edges and glyph edges the rasteriser may round either way).
// KV_BUTTON_IMAGE_OUT names a file the drawn image is written to.
#include "engine/render/display_manager.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/render_list.h"
#include "gui/components/button_metro.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/key_codes.h"
#include "os/window/window.h"
#include "tests/gui_components/kit/kit.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr Qd::s32 kW = 160;
constexpr Qd::s32 kH = 90;

std::vector<std::string> imageRows(const Qd::GpuImage& image)
{
    std::vector<std::string> rows;
    for (Qd::u32 y = 0; y < static_cast<Qd::u32>(kH); ++y) {
        std::string row;
        for (Qd::u32 x = 0; x < static_cast<Qd::u32>(kW); ++x) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%06x", image.at(x, y) & 0xFFFFFFu);
            row += buf;
        }
        rows.push_back(row);
    }
    return rows;
}

int channel(const std::string& row, size_t pixel, int c)
{
    return std::stoi(row.substr(pixel * 6 + static_cast<size_t>(c) * 2, 2), nullptr, 16);
}

TEST(ButtonImage, TheButtonColumnMatchesTheExpectedImage)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto window = kvtest::openGlWindow("buttons", kW, kH);
    if (!window || !window->hasGlContext())
        KV_GL_FAILED() << Qd::osWindowLastError();
    auto system = Qd::gpuCreateGlSystem();
    std::vector<cMETROButtonComponent*> b;
    kit::Run run(
        [&](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
            for (int i = 0; i < 4; ++i) {
                std::string path = "Root.Screen.Button" + std::to_string(i);
                b.push_back(new cMETROButtonComponent(group, movie, Qd::qdStringFromText(path.c_str()), i));
            }
        },
        *system, std::move(window), kW, kH);
    if (!run.ok() && run.why() == "no device")
        KV_GL_FAILED();
    ASSERT_TRUE(run.ok()) << run.why();
    run.pressKey(Qd::KeyDown);
    ASSERT_EQ(run.screen().FocusedIndex(), 1);
    b[2]->Hook1();
    ASSERT_EQ(b[2]->tint, cMETROButtonComponent::kTintDisabled);
    run.steps(20); // the animations settle

    Qd::RenderDevice& device = *run.displayManager().renderDevice();
    Qd::RenderContext& context = *run.displayManager().renderContext();
    device.direct()->beginScene();
    device.restoreBackBuffer();
    device.direct()->clear(Qd::kGpuClearTarget | Qd::kGpuClearZBuffer, 0xFF000000u, 1.0f, 0);
    context.setCamera(*run.layer()->ownScene.camera);
    run.renderList().draw(context, Qd::Fp::DrawOptions{});
    device.direct()->endScene();
    Qd::GpuImage image;
    ASSERT_TRUE(device.readBackBuffer(image));
    ASSERT_GE(image.width, static_cast<Qd::u32>(kW));
    ASSERT_GE(image.height, static_cast<Qd::u32>(kH));
    const std::vector<std::string> got = imageRows(image);
    if (const char* out = std::getenv("KV_BUTTON_IMAGE_OUT")) {
        std::ofstream f(out);
        f << "# The fixture screen's button column drawn at 160 x 90 (button_image_test.cpp): RRGGBB per pixel.\n";
        for (const std::string& r : got)
            f << r << "\n";
    }
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/gui_components/expected/buttons.txt");
    std::vector<std::string> want;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            want.push_back(line);
    ASSERT_EQ(want.size(), got.size());
    int outside = 0, worst = 0;
    for (size_t y = 0; y < got.size(); ++y) {
        ASSERT_EQ(want[y].size(), got[y].size()) << y;
        for (size_t x = 0; x < static_cast<size_t>(kW); ++x) {
            int diff = 0;
            for (int c = 0; c < 3; ++c)
                diff = std::max(diff, std::abs(channel(got[y], x, c) - channel(want[y], x, c)));
            worst = std::max(worst, diff);
            outside += diff > 3;
        }
    }
    EXPECT_LE(outside, 24) << "largest channel difference " << worst;
}

} // namespace
