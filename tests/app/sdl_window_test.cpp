// Drives the real window backend under SDL's offscreen driver.
#include "app/render_gl.h"
#include "engine/core/display.h"
#include "os/window/window.h"
#include "tests/support/needs_gl.h"
#include "tests/support/needs.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

using namespace Qd;

namespace {
// Stores key codes in the order the display reports them, so a test can compare the whole sequence
// at once.
struct Keys : EventHandler {
    std::vector<int> downs;
    void onKeyDown(s32 k) override { downs.push_back(k); }
};

// Only queues the event; a handler hears of it at the next pump. The scancode stays zero, so the
// engine's code has to come from the keysym.
void pushKey(SDL_Keycode sym, Uint32 windowId)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = windowId;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
}
} // namespace

TEST(SdlWindow, OffscreenEventsArriveInEngineNumbering)
{
    // SDL reads this variable when its video layer starts, so it has to be set before the window
    // is created.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    OsWindowDesc desc;
    desc.title = "test";
    desc.titleLength = 4;
    desc.clientWidth = 320;
    desc.clientHeight = 200;
    std::unique_ptr<OsWindow> window = osCreateWindow(desc);
    ASSERT_TRUE(window) << osWindowLastError();
    // Declared before the display that holds its address, so it is destroyed after it.
    Keys keys;
    Display d{std::move(window), &keys};
    EXPECT_EQ(d.clientWidth(), 320);

    Uint32 id = 0;
    pushKey(SDLK_END, id);
    pushKey(SDLK_HOME, id);
    pushKey(SDLK_LEFT, id);
    pushKey(SDLK_DOWN, id);
    pushKey(SDLK_KP_5, id);
    pushKey(SDLK_q, id);
    pushKey(SDLK_F12, id);
    pushKey(SDLK_INSERT, id);
    // Queued behind the keys and taken in the same pump: the close request must not cost the keys
    // ahead of it.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    d.pump(true);
    // Same order as the pushes: End gives 36, Home 35, and q gives 81, the capital letter's code,
    // not SDL's 113.
    EXPECT_EQ(keys.downs, (std::vector<int>{36, 35, 39, 42, 171, 81, 123, 37}));
    EXPECT_TRUE(d.keyPressed(171));
    EXPECT_TRUE(d.closed());

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    SDL_PushEvent(&wheel);
    d.pump(false);
    EXPECT_EQ(d.wheelTotal(), -2);
    d.destroyWindow();
}

TEST(SdlWindow, OffscreenGlClearsToTheClearColour)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    GlRenderer r;
    ASSERT_TRUE(r.create(64, 48, 0)) << osWindowLastError();
    // Creation can succeed without GL, so this is asked separately before any pixel is read.
    if (!r.hasGl())
        KV_GL_FAILED();
    r.setClearColour(1.0f, 0.0f, 0.0f, 1.0f);
    r.clear();
    // Starts as zeros, so the red 255 is what proves the read wrote something. The read comes
    // before present, after which the back buffer's contents are undefined.
    u8 px[4] = {};
    ASSERT_TRUE(r.readPixel(10, 10, px));
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    r.present();
    r.destroy();
}

// A display that is set but answers nobody: no window, and the reason names
// the display (the game would otherwise run unseen); the next start with no
// display set opens on the offscreen driver.
TEST(SdlWindow, AnUnreachableDisplayIsAFailureWithItsReason)
{
    // A running video layer keeps the driver it started with, so the environment changes below
    // would have no effect.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        KV_CANNOT_RUN() << "the video layer is held by an earlier test";
    const char* keptDriver = std::getenv("SDL_VIDEODRIVER");
    const char* keptDisplay = std::getenv("DISPLAY");
    // Copied because changing the environment may invalidate the pointers getenv returned;
    // afterwards those are only tested for null.
    const std::string driver = keptDriver ? keptDriver : "", display = keptDisplay ? keptDisplay : "";
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", "127.0.0.1:97", 1); // a TCP display nobody serves
    OsWindowDesc desc;
    desc.title = "test";
    desc.titleLength = 4;
    desc.clientWidth = 64;
    desc.clientHeight = 48;
    {
        std::unique_ptr<OsWindow> window = osCreateWindow(desc);
        EXPECT_FALSE(window);
        const std::string why = osWindowLastError();
        EXPECT_NE(why.find("x11"), std::string::npos) << why;
        EXPECT_NE(why.find("DISPLAY=127.0.0.1:97"), std::string::npos) << why;
        // The failed attempt must leave video shut down, or the second creation could not choose a
        // driver afresh.
        EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    }
    unsetenv("DISPLAY");
    {
        std::unique_ptr<OsWindow> window = osCreateWindow(desc);
        ASSERT_TRUE(window) << osWindowLastError();
        EXPECT_STREQ(osVideoDriverName(), "offscreen");
    }
    if (keptDisplay)
        setenv("DISPLAY", display.c_str(), 1);
    if (keptDriver)
        setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
}
