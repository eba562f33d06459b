// The real window's pointer in the engine's relative mouse modes, under
// SDL's offscreen driver (where, as on a desktop whose window lacks the
// input focus, the system pointer is never moved): the engine's position
// follows the pointer's own movement, turned by the mode, from the client's
// corner where it starts.
#include "engine/core/display.h"
#include "os/window/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qd;

namespace {

void pointerMotion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void pointerButton(int x, int y, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

std::unique_ptr<Display> pointerDisplay()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    OsWindowDesc desc;
    desc.title = "pointer";
    desc.titleLength = 7;
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    std::unique_ptr<OsWindow> window = osCreateWindow(desc);
    if (!window)
        return nullptr;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return std::make_unique<Display>(std::move(window), nullptr);
}

} // namespace

TEST(SdlPointer, InTheUnturnedRelativeModeTheEnginesPointerIsThePlayersAndAClickLandsThere)
{
    std::unique_ptr<Display> d = pointerDisplay();
    ASSERT_TRUE(d) << osWindowLastError();
    // As the game's frame does: mode 1, the cursor held at the centre.
    d->setMouseMode(1);
    d->recentreCursor(1);
    d->pump(true);
    pointerMotion(200, 150);
    d->pump(true);
    EXPECT_EQ(d->mouseX(), 200);
    EXPECT_EQ(d->mouseY(), 150);
    d->recentreCursor(1);
    // Several moves in one pump, then a click where the pointer rests.
    pointerMotion(230, 120);
    pointerMotion(260, 100);
    d->pump(true);
    EXPECT_EQ(d->mouseX(), 260);
    EXPECT_EQ(d->mouseY(), 100);
    pointerButton(260, 100, true);
    d->pump(true);
    EXPECT_EQ(d->buttonMask() & 1, 1);
    EXPECT_EQ(d->mouseX(), 260);
    EXPECT_EQ(d->mouseY(), 100);
    pointerButton(260, 100, false);
    d->pump(true);
    // Past the client's edge the position stops at it.
    pointerMotion(900, 100);
    d->pump(true);
    EXPECT_EQ(d->mouseX(), 639);
}

TEST(SdlPointer, AHalfTurnedModeMovesTheEnginesPointerAgainstThePlayersMovement)
{
    std::unique_ptr<Display> d = pointerDisplay();
    ASSERT_TRUE(d) << osWindowLastError();
    d->setMouseMode(1);
    d->recentreCursor(1);
    pointerMotion(300, 200);
    d->pump(true);
    ASSERT_EQ(d->mouseX(), 300);
    d->setMouseMode(3);
    d->recentreCursor(3);
    pointerMotion(310, 190);
    d->pump(true);
    EXPECT_EQ(d->mouseX(), 290);
    EXPECT_EQ(d->mouseY(), 210);
}
