// The text screen drawn on Mesa's software GL (an SDL offscreen window):
// the built texts.movie with the German texts of the GUI list in the
// generated fonts ("Oben links" in 48 px, "GROß" upper-cased in 32 px, two
// sub texts a program writes, in 24 px), read back and compared with the
// committed image.
//
// Tolerance: channels within 12 steps, and at most 1 % of the pixels may
// differ further (glyph edges where another Mesa release rounds otherwise).
// KV_UPDATE_TEXT_SCREEN=1 writes the image instead.
#include "engine/core/display.h"
#include "engine/io/file_system.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "table/util/text_list.h"
#include "tests/gui/font_test_support.h"
#include "tests/gui/gui_test_classes.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

namespace {

constexpr Qd::s32 kWidth = 320, kHeight = 180;
constexpr int kChannelTolerance = 12;
constexpr Qd::u32 kBackground = 0xFF202830;

bool writePpm(const std::string& path, const Qd::GpuImage& image)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (Qd::u32 p : image.pixels) {
        const char rgb[3] = {static_cast<char>(p >> 16 & 0xFF), static_cast<char>(p >> 8 & 0xFF), static_cast<char>(p & 0xFF)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

bool readPpm(const std::string& path, Qd::GpuImage& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> image.width >> image.height >> max) || magic != "P6" || max != 255 || image.width > 4096 ||
        image.height > 4096)
        return false;
    in.get();
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    for (Qd::u32& p : image.pixels) {
        unsigned char rgb[3];
        if (!in.read(reinterpret_cast<char*>(rgb), 3))
            return false;
        p = 0xFF000000u | static_cast<Qd::u32>(rgb[0]) << 16 | static_cast<Qd::u32>(rgb[1]) << 8 | rgb[2];
    }
    return true;
}

int channelDiff(Qd::u32 a, Qd::u32 b, int shift) { return std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)); }

// Draws the built texts.movie once; `write` runs on the active movie before
// the frame. Fails the test (and leaves the image empty) where GL is missing.
void drawTextScreen(const std::function<void(cGUIQDMovie&)>& write, Qd::GpuImage& image)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    guitest::useDefaultFiles();
    cClassRTIBase::RegisterAll();
    auto window = kvtest::openGlWindow("texts", kWidth, kHeight);
    if (!window || !window->hasGlContext())
        KV_GL_FAILED() << Qd::osWindowLastError();
    std::unique_ptr<Qd::GpuSystem> system = Qd::gpuCreateGlSystem();
    Qd::Display display{std::move(window)};
    Qd::RenderDevice device{*system, display, Qd::RenderDeviceSettings{}};
    if (!device.valid())
        KV_GL_FAILED();

    Qd::currentLanguageCode.set(Qd::qdStringFromText("de-de"));
    Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
    auto* holder = new cTEVGUIParamHolder();
    holder->device = &device;
    GUI::guiInstance().Init(holder);
    cGUIResourceSet& res = GUI::guiInstance().Resources();
    {
        Qd::Fp::RenderList list;
        cGUIQDMovieRef movie(new cGUIQDMovie());
        movie->LoadNamed(&list, Qd::qdStringFromText("texts.movie"), &res);
        ASSERT_NE(movie->Root(), nullptr);
        res.LoadPending();
        res.Prepare();
        movie->Activate();
        movie->Update(0.0f);
        write(*movie.Get());

        // The movie's camera: 3.2 x 1.8 units over the panel, 100 pixels a unit.
        Qd::Fp::OrthoCamera camera;
        camera.setProjection(-1.6f, 1.6f, -0.9f, 0.9f, 0.1f, 100.0f);
        Qd::RenderContext context{device};
        context.beginScene();
        device.restoreBackBuffer();
        device.direct()->clear(Qd::kGpuClearTarget | Qd::kGpuClearZBuffer | Qd::kGpuClearStencil, kBackground, 1.0f, 0);
        device.invalidateStateCaches();
        context.setCamera(camera);
        list.draw(context, Qd::Fp::DrawOptions{});
        context.endScene();
        ASSERT_TRUE(device.readBackBuffer(image));
        movie->Deactivate();
    }
    GUI::guiInstance().Shutdown();
    Qd::textListsUnload();
    Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
}

TEST(TextImage, TheTextScreenMatchesTheCommittedImage)
{
    Qd::GpuImage image;
    drawTextScreen(
        [](cGUIQDMovie& movie) {
            // The program writes the sub texts.
            auto* player =
                dynamic_cast<cGUIQDSubTextNode*>(movie.FindNode(Qd::qdStringFromText("Root.Screen.Scores.Player")));
            auto* points =
                dynamic_cast<cGUIQDSubTextNode*>(movie.FindNode(Qd::qdStringFromText("Root.Screen.Scores.Points")));
            ASSERT_TRUE(player && player->textObject && points && points->textObject);
            const auto name = texttest::ucs2("Spieler 1"), score = texttest::ucs2("1.250.000");
            player->textObject->SetText(texttest::view(name), player->VAlign, player->HAlign);
            points->textObject->SetText(texttest::view(score), points->VAlign, points->HAlign);
        },
        image);
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_EQ(image.width, static_cast<Qd::u32>(kWidth));
    ASSERT_EQ(image.height, static_cast<Qd::u32>(kHeight));

    const std::string expectedPath = KV_SOURCE_DIR "/tests/gui/text_screen_expected.ppm";
    if (const char* update = std::getenv("KV_UPDATE_TEXT_SCREEN"); update && *update == '1') {
        ASSERT_TRUE(writePpm(expectedPath, image));
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    Qd::GpuImage expected;
    ASSERT_TRUE(readPpm(expectedPath, expected)) << expectedPath;
    ASSERT_EQ(expected.width, image.width);
    ASSERT_EQ(expected.height, image.height);
    int differ = 0, lit = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Qd::u32 a = image.pixels[i], b = expected.pixels[i];
        differ += channelDiff(a, b, 16) > kChannelTolerance || channelDiff(a, b, 8) > kChannelTolerance ||
                  channelDiff(a, b, 0) > kChannelTolerance;
        lit += (a & 0xFF) > 0x80;
    }
    RecordProperty("differing_pixels", differ);
    RecordProperty("text_pixels", lit);
    // The texts are there at all: a few thousand text pixels over the background.
    EXPECT_GT(lit, 1000);
    EXPECT_LE(differ, kWidth * kHeight / 100) << "pixels beyond the tolerance";
    if (differ > kWidth * kHeight / 100)
        writePpm("text_screen_actual.ppm", image);
}

// A text's alpha scales its glyphs' coverage: the title drawn at 0.5 adds
// half the light over the background that it adds at 1, and 0 hides it.
TEST(TextImage, ATextsAlphaScalesItsCoverage)
{
    // The title's box: rows 5 to 65 of the frame (centre 0.55 units up, 0.6 high).
    auto titleLight = [](float alpha) -> long {
        Qd::GpuImage image;
        drawTextScreen(
            [alpha](cGUIQDMovie& movie) {
                auto* title = dynamic_cast<cGUIQDTextNode*>(movie.FindNode(Qd::qdStringFromText("Root.Screen.Title")));
                ASSERT_TRUE(title && title->textObject);
                title->textObject->SetAlpha(alpha);
            },
            image);
        if (image.pixels.size() != size_t(kWidth) * kHeight)
            return -1;
        long light = 0;
        for (Qd::s32 y = 5; y < 65; ++y)
            for (Qd::s32 x = 0; x < kWidth; ++x)
                light += std::max(0, int(image.pixels[size_t(y) * kWidth + x] & 0xFF) - int(kBackground & 0xFF));
        return light;
    };
    const long full = titleLight(1.0f);
    if (HasFatalFailure() || IsSkipped())
        return;
    const long half = titleLight(0.5f), none = titleLight(0.0f);
    ASSERT_GT(full, 10000) << "the title is drawn";
    EXPECT_NEAR(double(half) / double(full), 0.5, 0.06);
    EXPECT_EQ(none, 0);
}

} // namespace
