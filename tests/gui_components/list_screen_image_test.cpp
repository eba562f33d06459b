// The list fixture screen drawn on Mesa's software GL (an SDL offscreen
// window) after a scripted run (the dial stepped to its second item, the
// list's selection moved by keys and its window by the wheel), read back
// and compared with the committed image.
//
// Tolerance: channels within 12 steps, and at most 1 % of the pixels may
// differ further (glyph edges where another Mesa release rounds otherwise).
// KV_UPDATE_LIST_SCREEN=1 writes the image instead.
#include "engine/render/display_manager.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "gui/components/label.h"
#include "gui/components/scrollable_text.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"
#include "os/gpu/gpu_gl.h"
#include "os/window/window.h"
#include "tests/gui_components/list_fixture.h"
#include "tests/support/gl_window.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// Both the window size and the exact size readImage demands, so changing it means writing the
// committed image again.
constexpr Qd::s32 kImageWidth = 320, kImageHeight = 180;
constexpr int kImageTolerance = 12;

// Writes a binary PPM of the top left 320 by 180 pixels. Rows are stepped by image.width because
// the image read back may be wider. A failed open or write shows in the returned stream state.
bool writeImage(const std::string& path, const Qd::GpuImage& image)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << kImageWidth << " " << kImageHeight << "\n255\n";
    for (Qd::s32 y = 0; y < kImageHeight; ++y)
        for (Qd::s32 x = 0; x < kImageWidth; ++x) {
            const Qd::u32 p = image.pixels[static_cast<size_t>(y) * image.width + static_cast<size_t>(x)];
            // Red is in bits 16 to 23, so 0xFF112233 is written as the bytes 11 22 33 and the
            // alpha is dropped.
            const char rgb[3] = {static_cast<char>(p >> 16 & 0xFF), static_cast<char>(p >> 8 & 0xFF),
                                 static_cast<char>(p & 0xFF)};
            out.write(rgb, 3);
        }
    return static_cast<bool>(out);
}

// Accepts only the header form writeImage produces; a comment line in the header makes it fail. On
// a truncated file it returns false with pixels partly filled.
bool readImage(const std::string& path, std::vector<Qd::u32>& pixels)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    if (!(in >> magic >> w >> h >> max) || magic != "P6" || w != kImageWidth || h != kImageHeight || max != 255)
        return false;
    // Takes exactly one byte, the newline after 255. Skipping all whitespace could swallow pixel
    // bytes that happen to have those values.
    in.get();
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (Qd::u32& p : pixels) {
        unsigned char rgb[3];
        if (!in.read(reinterpret_cast<char*>(rgb), 3))
            return false;
        p = static_cast<Qd::u32>(rgb[0]) << 16 | static_cast<Qd::u32>(rgb[1]) << 8 | rgb[2];
    }
    return true;
}

// Converts to int before subtracting, so 0x10 against 0x20 gives 16 and not a wrapped unsigned
// value.
int channelGap(Qd::u32 a, Qd::u32 b, int shift) { return std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)); }

TEST(ListScreenImage, TheNavigatedScreenMatchesTheCommittedImage)
{
    // The last argument 0 keeps a driver already set in the environment. This must come before the
    // window is opened.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto window = kvtest::openGlWindow("lists", kImageWidth, kImageHeight);
    if (!window || !window->hasGlContext())
        KV_GL_FAILED() << Qd::osWindowLastError();
    // The system and the Screen are declared before the Run and so outlive it, which its
    // destructor and the builder's references rely on.
    std::unique_ptr<Qd::GpuSystem> system = Qd::gpuCreateGlSystem();
    listfix::Screen s;
    cDynamicTextComponent* label = nullptr;
    cScrollableTextComponent* text = nullptr;
    kit::ComponentScreen::Builder standard = listfix::buildStandard(s, 20);
    // Adds two components to the standard ones. label and text stay null until the builder has
    // been called, so they are used only after the run is known to be ok.
    auto build = [&](kit::ComponentScreen& screen, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        standard(screen, movie, group);
        label = new cDynamicTextComponent(group, movie, Qd::qdStringFromText("Root.Screen.Label"), 6);
        text = new cScrollableTextComponent(group, movie, Qd::qdStringFromText("Root.Screen.Scroll"), {}, 4);
    };
    listfix::Run run(build, *system, std::move(window), kImageWidth, kImageHeight);
    if (!run.ok())
        KV_GL_FAILED() << run.why();

    const std::string words = "A list of twenty items beside a dial of five, with a text that scrolls "
                              "inside its clip area and fades out at its top and bottom edges as it goes.";
    const std::vector<Qd::u16> scrollWords(words.begin(), words.end()), title = {'L', 'i', 's', 't', 's'};
    label->SetTextNow(Qd::PureUcs2(title.data(), static_cast<Qd::s32>(title.size())));
    text->SetText(0, Qd::PureUcs2(scrollWords.data(), static_cast<Qd::s32>(scrollWords.size())));
    run.pressPad(0x20); // the dial to item 1
    run.stepUntil([&] { return s.dial->state == cDialSwitchBaseComponent::Idle; }, 120);
    run.pressPad(0x10); // focus to the list
    // The first press only moved the focus; this one and the next move the selection.
    run.pressPad(0x10);
    run.pressPad(0x10);
    float lx = 0, ly = 0;
    ASSERT_TRUE(run.NodeFraction("Root.Screen.List.Area", lx, ly));
    // The pointer must be over the list for the wheel to reach it. The fraction is scaled to
    // pixels, so 0.5 across is pixel 160.
    run.mouseTo(static_cast<Qd::s32>(lx * kImageWidth), static_cast<Qd::s32>(ly * kImageHeight));
    run.wheel(-1);
    // The image is only repeatable once the glide has ended; two more frames let the rows take
    // their final state.
    run.stepUntil([&] { return !GUI::guiListScrollerIsMoving(s.list->scroller); }, 600);
    run.steps(2);
    // Checks that the input had its effect, so a navigation failure is told apart from a drawing
    // difference.
    EXPECT_EQ(s.dial->GetCurrentIndex(), 1);
    EXPECT_GT(s.list->firstIndex, 0);
    // Draw the screen's movie as the layer's render pass would.
    GUI::cGUIScreen* screen = run.layer()->CurrentScreen();
    ASSERT_TRUE(screen);
    screen->Render();
    auto* model = static_cast<cGUIQDModelNode*>(run.movie()->FindNode(Qd::qdStringFromText("Root.Screen")));
    ASSERT_TRUE(model && model->GetModel());
    // The cast is checked because a model's root need not be a camera.
    auto* camera = dynamic_cast<Qd::Fp::Camera*>(model->GetModel()->root);
    ASSERT_NE(camera, nullptr);
    Qd::RenderDevice& device = *run.displayManager().renderDevice();
    Qd::RenderContext& context = *run.displayManager().renderContext();
    device.direct()->beginScene();
    device.restoreBackBuffer();
    device.direct()->clear(Qd::kGpuClearTarget | Qd::kGpuClearZBuffer, 0xFF000000u, 1.0f, 0);
    // The clear went to the direct device, past the render device's caches, so they are dropped
    // before anything draws through them.
    device.invalidateStateCaches();
    context.setCamera(*camera);
    static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder())->RenderList().draw(context, Qd::Fp::DrawOptions{});
    device.direct()->endScene();
    Qd::GpuImage image;
    ASSERT_TRUE(device.readBackBuffer(image));
    // The loops below read 320 by 180 pixels, and a smaller image would be read past its end.
    ASSERT_GE(image.width, static_cast<Qd::u32>(kImageWidth));
    ASSERT_GE(image.height, static_cast<Qd::u32>(kImageHeight));

    const std::string expectedPath = KV_SOURCE_DIR "/tests/gui_components/expected/list_screen.ppm";
    // Any value starting with 1 writes the image; "0" or an empty value still compares. The test
    // then reports a skip, since nothing was compared.
    if (const char* update = std::getenv("KV_UPDATE_LIST_SCREEN"); update && *update == '1') {
        ASSERT_TRUE(writeImage(expectedPath, image));
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    std::vector<Qd::u32> expected;
    ASSERT_TRUE(readImage(expectedPath, expected)) << expectedPath;
    int differ = 0, lit = 0;
    for (Qd::s32 y = 0; y < kImageHeight; ++y)
        for (Qd::s32 x = 0; x < kImageWidth; ++x) {
            // The alpha is masked off because readImage leaves the top byte zero.
            const Qd::u32 a = image.pixels[static_cast<size_t>(y) * image.width + static_cast<size_t>(x)] & 0xFFFFFFu;
            const Qd::u32 b = expected[static_cast<size_t>(y * kImageWidth + x)];
            // The whole condition adds 0 or 1, so a pixel counts once however many channels
            // differ. A gap of exactly 12 still passes.
            differ += channelGap(a, b, 16) > kImageTolerance || channelGap(a, b, 8) > kImageTolerance ||
                      channelGap(a, b, 0) > kImageTolerance;
            // Counts by blue: plain rows are coloured with full blue, while the selected row's 0.2
            // is about 51, below the limit of 160.
            lit += (a & 0xFF) > 0xA0;
        }
    RecordProperty("differing_pixels", differ);
    // The rows' and the dial's texts are there at all.
    EXPECT_GT(lit, 300);
    // The limit is 57600 / 100 = 576 pixels.
    EXPECT_LE(differ, kImageWidth * kImageHeight / 100);
    // On a mismatch the drawn image is left in the working directory to be compared by eye.
    if (differ > kImageWidth * kImageHeight / 100)
        writeImage("list_screen_actual.ppm", image);
}

} // namespace
