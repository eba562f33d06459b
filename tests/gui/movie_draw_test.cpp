// The demo screen's movie drawn through the renderer over Mesa: the GUI's
// model instances on an OpenGL device, the movie's render list drawn with the
// screen model's camera into a 64 x 36 frame and compared with the expected
// image (tests/gui/expected/demo_movie.txt, one row of RRGGBB pixels a line).
// Tolerance: each channel within 3 of 255 at every pixel, but for at most 8
// pixels (edges the rasteriser may round either way). KV_MOVIE_IMAGE_OUT
// names a file the drawn image is written to, in the same form.
#include "engine/material/effect_material.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "gui/framework/movie_nodes.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "tests/gui/movie_fixture.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Qd::qdStringFromText;

namespace {

constexpr Qd::s32 kMovieImageWidth = 64;
constexpr Qd::s32 kMovieImageHeight = 36;

std::vector<std::string> movieImageRows(const Qd::GpuImage& image)
{
    std::vector<std::string> rows;
    for (Qd::u32 y = 0; y < static_cast<Qd::u32>(kMovieImageHeight); ++y) {
        std::string row;
        for (Qd::u32 x = 0; x < static_cast<Qd::u32>(kMovieImageWidth); ++x) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%06x", image.at(x, y) & 0xFFFFFFu);
            row += buf;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> expectedMovieImageRows()
{
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/gui/expected/demo_movie.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            rows.push_back(line);
    return rows;
}

int movieImageChannel(const std::string& row, size_t pixel, int c)
{
    return std::stoi(row.substr(pixel * 6 + static_cast<size_t>(c) * 2, 2), nullptr, 16);
}

// The demo screen's movie on the game's OpenGL device at the expected
// image's size, activated, with the bar fading out over its outer fifths (its
// clip area) and the icon slid half way in over the panel.
class DemoMovieDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        auto window = kvtest::openGlWindow("movie", kMovieImageWidth, kMovieImageHeight);
        if (!window || !window->hasGlContext())
            KV_GL_FAILED() << Qd::osWindowLastError();
        gpu = Qd::gpuCreateGlSystem();
        if (!d.start(*gpu, std::move(window), kMovieImageWidth, kMovieImageHeight))
            KV_GL_FAILED();
        d.loadDemo();
        d.movie->Activate();
        active = true;
        bar.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Bar"));
        bar.ApplyClipAreaFrom(d.node("Root.Screen.BarClip"));
        slide.BindPath(d.movie.Get(), qdStringFromText("Root.Screen.Slide"));
        slide.GetClipPlayer()->SetClip(0);
        slide.GetClipPlayer()->Play();
        d.movie->Update(0.25f);
        Qd::Fp::Model* screen = static_cast<cGUIQDModelNode*>(d.node("Root.Screen"))->GetModel();
        camera = dynamic_cast<Qd::Fp::Camera*>(screen->root);
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override
    {
        if (active)
            d.movie->Deactivate();
    }

    std::unique_ptr<Qd::GpuSystem> gpu;
    guitest::DemoMovieFixture d;
    cGUIQDMovieNodeOwner bar;
    cGUIQDMovieNodeOwner slide;
    Qd::Fp::Camera* camera = nullptr;
    bool active = false;
};

TEST_F(DemoMovieDraw, TheScreenMatchesTheExpectedImage)
{
    Qd::RenderDevice& device = *d.dm.renderDevice();
    Qd::RenderContext& context = *d.dm.renderContext();
    device.direct()->beginScene();
    device.restoreBackBuffer();
    device.direct()->clear(Qd::kGpuClearTarget | Qd::kGpuClearZBuffer, 0xFF000000u, 1.0f, 0);
    context.setCamera(*camera);
    d.renderList.draw(context, Qd::Fp::DrawOptions{});
    device.direct()->endScene();
    Qd::GpuImage image;
    ASSERT_TRUE(device.readBackBuffer(image));
    ASSERT_GE(image.width, static_cast<Qd::u32>(kMovieImageWidth));
    ASSERT_GE(image.height, static_cast<Qd::u32>(kMovieImageHeight));
    const std::vector<std::string> got = movieImageRows(image);
    if (const char* out = std::getenv("KV_MOVIE_IMAGE_OUT")) {
        std::ofstream f(out);
        f << "# The demo screen's movie drawn at 64 x 36 (movie_draw_test.cpp): RRGGBB per pixel.\n";
        for (const std::string& r : got)
            f << r << "\n";
    }
    const std::vector<std::string> want = expectedMovieImageRows();
    ASSERT_EQ(want.size(), got.size());
    int outside = 0, worst = 0;
    for (size_t y = 0; y < got.size(); ++y) {
        ASSERT_EQ(want[y].size(), got[y].size()) << y;
        for (size_t x = 0; x < static_cast<size_t>(kMovieImageWidth); ++x) {
            int diff = 0;
            for (int c = 0; c < 3; ++c)
                diff = std::max(diff, std::abs(movieImageChannel(got[y], x, c) - movieImageChannel(want[y], x, c)));
            worst = std::max(worst, diff);
            outside += diff > 3;
        }
    }
    EXPECT_LE(outside, 8) << "largest channel difference " << worst;
    // The panel's colour fills the middle; the corners stay clear.
    EXPECT_EQ(got[18].substr(32 * 6, 6), want[18].substr(32 * 6, 6));
    EXPECT_EQ(got[0].substr(0, 6), "000000");
}

// The demo screen's movie on OpenGL: the materials' opaque path (blending
// off for a solid fade material, the leading opaque draws front to back
// under a strict depth test) against the same frame with the materials
// marked not opaque and the list in its sorted order: the same pixels.
TEST_F(DemoMovieDraw, OpaqueDrawsKeepThePixelsOfTheBlendedOrder)
{
    Qd::RenderDevice& device = *d.dm.renderDevice();
    Qd::RenderContext& context = *d.dm.renderContext();
    auto frame = [&](bool frontToBack, std::vector<Qd::u32>& pixels) {
        device.direct()->beginScene();
        device.restoreBackBuffer();
        device.direct()->clear(Qd::kGpuClearTarget | Qd::kGpuClearZBuffer, 0xFF000000u, 1.0f, 0);
        context.setCamera(*camera);
        Qd::Fp::DrawOptions options;
        options.opaqueFrontToBack = frontToBack;
        d.renderList.draw(context, options);
        device.direct()->endScene();
        Qd::GpuImage image;
        ASSERT_TRUE(device.readBackBuffer(image));
        pixels.clear();
        for (Qd::u32 y = 0; y < static_cast<Qd::u32>(kMovieImageHeight); ++y)
            for (Qd::u32 x = 0; x < static_cast<Qd::u32>(kMovieImageWidth); ++x)
                pixels.push_back(image.at(x, y));
    };
    std::vector<Qd::u32> opaque, blended;
    frame(true, opaque);
    ASSERT_FALSE(opaque.empty());

    // What the frame drew: the solid panel and icon draw opaque, the faded bar
    // does not.
    std::vector<Qd::EffectMaterial*> materials;
    int opaqueCount = 0, blendedCount = 0;
    for (const Qd::Fp::DrawRecord& r : d.renderList.records) {
        auto* m = dynamic_cast<Qd::EffectMaterial*>(r.surface->getMaterial());
        ASSERT_NE(m, nullptr);
        if (std::find(materials.begin(), materials.end(), m) != materials.end())
            continue;
        materials.push_back(m);
        (m->opaqueDraw(context, 0) ? opaqueCount : blendedCount) += 1;
        const Qd::PureString name = m->getName();
        const std::string named(name.data, size_t(name.length));
        if (named == "barflat" || named == "panelflat") {
            EXPECT_EQ(m->opaqueDraw(context, 0), named == "panelflat") << named << ": the faded bar blends";
        }
    }
    EXPECT_GE(opaqueCount, 2);
    EXPECT_GE(blendedCount, 1);

    for (Qd::EffectMaterial* m : materials)
        for (auto& t : m->techniques)
            t.flags &= ~Qd::EffectMaterial::kTechniqueOpaqueWhenSolid;
    frame(false, blended);
    ASSERT_EQ(opaque.size(), blended.size());
    int differing = 0;
    for (size_t i = 0; i < opaque.size(); ++i)
        differing += opaque[i] != blended[i];
    EXPECT_EQ(differing, 0);
}

} // namespace
