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
// itself), or 40 balls have gone: null then.
inline cSingleResultScreen* plungeToResult(MenuRoad& road, const std::function<cSingleResultScreen*()>& found)
{
    cSingleResultScreen* result = nullptr;
    for (int round = 0; round < 40 && !result; ++round) {
        road.app->window->injectKey(Qd::KeySpace, true);
        for (int i = 0; i < 30; ++i)
            road.frame();
        road.app->window->injectKey(Qd::KeySpace, false);
        road.frames([&] { return (result = found()) != nullptr; }, 300);
    }
    return result;
}

} // namespace kvtest
