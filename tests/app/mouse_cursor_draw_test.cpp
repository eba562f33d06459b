// The game's cursor on the game's renderer over Mesa: bound with the device
// from the built GUI package, drawn over the frame where the mouse is, moved
// with it, and not drawn (but still moved) while a screen hides it.
#include "app/application.h"
#include "app/engine_start.h"
#include "app/mouse_cursor.h"
#include "app/render_gl.h"
#include "engine/core/display.h"
#include "engine/render/render_device.h"
#include "engine/scene/transformable.h"
#include "os/window/window.h"
#include "tests/support/needs_gl.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

using namespace Qd;

namespace {

constexpr s32 kWidth = 320;
constexpr s32 kHeight = 180;

// A real window whose event queue a test can add mouse moves to.
class InjectingWindow : public OsWindow {
public:
    explicit InjectingWindow(std::unique_ptr<OsWindow> w) : m_window(std::move(w)) {}
    std::deque<OsWindowEvent> injected;

    bool pollEvent(OsWindowEvent& e) override
    {
        if (!injected.empty()) {
            e = injected.front();
            injected.pop_front();
            return true;
        }
        return m_window->pollEvent(e);
    }
    bool waitEvent() override { return m_window->waitEvent(); }
    bool modifierDown(OsModifier m) override { return m_window->modifierDown(m); }
    bool clientSize(int& w, int& h) override { return m_window->clientSize(w, h); }
    void setClientSize(int w, int h) override { m_window->setClientSize(w, h); }
    void mousePosition(int& x, int& y) override { m_window->mousePosition(x, y); }
    void warpMouse(int x, int y) override { m_window->warpMouse(x, y); }
    void showSystemCursor(bool show) override { m_window->showSystemCursor(show); }
    bool destroy() override { return m_window->destroy(); }
    bool hasGlContext() const override { return m_window->hasGlContext(); }
    bool makeGlCurrent() override { return m_window->makeGlCurrent(); }
    void swapGl() override { m_window->swapGl(); }
    void* glProcAddress(const char* name) override { return m_window->glProcAddress(name); }

private:
    std::unique_ptr<OsWindow> m_window;
};

// The drawn pixels' box (non-black) in one frame; count 0 when none.
struct Box {
    s32 count = 0, x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
    s32 dark = 0; // pixels well below a grey backdrop
};

struct CursorOnScreen : ::testing::Test {
    InjectingWindow* window = nullptr;
    std::unique_ptr<GlRenderer> renderer;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const char* argv[] = {"prog"};
        qdEngineStartArgs(1, argv);
        appResetGlobals();
        renderer = std::make_unique<GlRenderer>([this](const OsWindowDesc& d) -> std::unique_ptr<OsWindow> {
            auto real = osCreateWindow(d);
            if (!real)
                return nullptr;
            auto w = std::make_unique<InjectingWindow>(std::move(real));
            window = w.get();
            return w;
        });
        if (!renderer->create(kWidth, kHeight, 0) || !renderer->hasGl())
            KV_GL_FAILED() << osWindowLastError();
        AppGlobals& g = appGlobals();
        g.chosenWidth = kWidth;
        g.chosenHeight = kHeight;
        g.rotation = 0;
        g.cursorHideCount = 0;
    }
    void TearDown() override
    {
        if (renderer)
            renderer->destroy();
        renderer.reset();
        qdEngineStop();
    }
    void moveMouse(s32 x, s32 y)
    {
        OsWindowEvent e;
        e.type = OsWindowEventType::MouseMove;
        e.x = x;
        e.y = y;
        window->injected.push_back(e);
        renderer->display()->pump(false);
    }
    // nearDepth: the frame leaves the nearest depth everywhere, as the
    // menus' backdrops and the table's surfaces do where they lie in front
    // of the cursor's depth.
    Box frame(bool nearDepth = false, float grey = 0.0f)
    {
        renderer->setClearColour(grey * 0.85f, grey * 0.95f, grey * 1.2f, 1.0f);
        renderer->beginScene();
        renderer->clear();
        if (nearDepth && renderer->device())
            renderer->device()->direct()->clear(kGpuClearZBuffer, 0, 0.0f, 0);
        renderer->endScene();
        // One read-back of the frame (a read per pixel would read it whole
        // every time).
        Box b;
        GpuImage image;
        RenderDevice* device = renderer->device();
        EXPECT_TRUE(device && device->readBackBuffer(image));
        EXPECT_GE(image.width, u32(kWidth));
        EXPECT_GE(image.height, u32(kHeight));
        for (s32 y = 0; y < kHeight && u32(y) < image.height; ++y)
            for (s32 x = 0; x < kWidth && u32(x) < image.width; ++x) {
                const u32 p = image.at(u32(x), u32(y));
                const s32 sum = s32(p >> 16 & 0xFF) + s32(p >> 8 & 0xFF) + s32(p & 0xFF);
                if (grey > 0.0f && sum < s32(grey * 3.0f * 255.0f) - 90)
                    ++b.dark;
                if (sum > (grey > 0.0f ? s32(grey * 3.0f * 255.0f) + 40 : 30)) {
                    ++b.count;
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                }
            }
        renderer->present();
        return b;
    }
};

} // namespace

TEST_F(CursorOnScreen, DrawsAtTheMouseAndHidesOnRequest)
{
    ASSERT_TRUE(appMouseCursor().ready()) << appMouseCursor().lastError();
    EXPECT_EQ(appMouseCursor().path(), kMouseCursorModel);

    // Before any use of the mouse the pointer is not drawn, wherever the
    // window says it stands.
    moveMouse(160, 90);
    EXPECT_EQ(frame().count, 0) << "the pointer's place at the start is no use of the mouse";
    EXPECT_FALSE(appPointerInUse());

    struct Case {
        s32 x, y;
    } cases[] = {{40, 30}, {250, 120}, {160, 90}};
    for (const Case& c : cases) {
        moveMouse(c.x, c.y);
        const Box b = frame();
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // The arrow's tip is the mouse; the arrow reaches right and down.
        ASSERT_GT(b.count, 4);
        EXPECT_GE(b.x0, c.x - 1);
        EXPECT_LE(b.x0, c.x + 1);
        EXPECT_GE(b.y0, c.y - 1);
        EXPECT_LE(b.y0, c.y + 1);
        EXPECT_LE(b.x1, c.x + 12);
        EXPECT_LE(b.y1, c.y + 12);
        EXPECT_GE(b.y1, c.y + 4);
    }

    // Over whatever the frame drew, whatever its depth.
    {
        moveMouse(100, 60);
        const Box b = frame(true);
        EXPECT_GT(b.count, 4);
        EXPECT_LE(std::abs(b.x0 - 100), 1);
    }

    // On the menus' grey-blue the arrow keeps a dark edge around its light.
    {
        moveMouse(160, 90);
        const Box b = frame(false, 0.4f);
        EXPECT_GT(b.count, 4) << "the arrow stands out lighter";
        EXPECT_GT(b.dark, 4) << "and its edge darker";
    }

    // Hidden: nothing is drawn, but the cursor still follows the mouse.
    appGlobals().cursorHideCount = 1;
    const Point3_float before = appMouseCursor().cursorNode()->getWorldMatrix().getTranslation();
    moveMouse(20, 20);
    EXPECT_EQ(frame().count, 0);
    const Point3_float after = appMouseCursor().cursorNode()->getWorldMatrix().getTranslation();
    EXPECT_LT(after.x, before.x);
    EXPECT_GT(after.y, before.y);

    appGlobals().cursorHideCount = 0;
    const Box shown = frame();
    EXPECT_GT(shown.count, 4);
    EXPECT_LE(std::abs(shown.x0 - 20), 1);

    // The renderer's end takes the cursor's device objects with it.
    renderer->destroy();
    EXPECT_FALSE(appMouseCursor().ready());
}
