// A single game played to its result screen without flipping.
#pragma once
#include "game/menus/pause_menu.h"
#include "game/menus/result_screen.h"
#include "menu_road.h"

#include <functional>

namespace kvtest {

// The single game's result screen once it is the pause menu's active screen.
inline cSingleResultScreen* activeResultScreen(cGUIPauseMenuObject* pause)
{
    GUI::cGUIScreen* s = pause && pause->screenLayer ? pause->screenLayer->CurrentScreen() : nullptr;
    return s && s->IsActivePhase() ? dynamic_cast<cSingleResultScreen*>(s->handler) : nullptr;
}

// Launches each ball with a full plunger pull and never flips until found()
// gives the result screen (the balls drain; an initials entry ends by
// itself); null when it has not come after 40 balls and the clock's
// deadline (the result waits on the game's saves and uploads).
inline cSingleResultScreen* plungeToResult(MenuRoad& road, const std::function<cSingleResultScreen*()>& found,
                                           WaitSite at = waitSite())
{
    cSingleResultScreen* result = nullptr;
    stepUntilAtLeast(
        [&] { return (result = found()) != nullptr; },
        [&] {
            road.app->window->injectKey(Qd::KeySpace, true);
            for (int i = 0; i < 30; ++i)
                road.frame();
            road.app->window->injectKey(Qd::KeySpace, false);
            road.framesWithin([&] { return (result = found()) != nullptr; }, 300);
        },
        40, kWaitDeadline, at);
    return result;
}

} // namespace kvtest
