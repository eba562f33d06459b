// The table play flow and the screens around it, as each side sees the
// other: the flow (the application's) drives the pause menu and hands the
// game's end to the results (both the menus'); the menus ask the running
// flow about its pause menu and reach the HUD through the GUI's touch layer.
// Every call is on the main thread.
#pragma once
#include "engine/core/types.h"
#include <utility>
#include <vector>

namespace GUI {
class cInGameGUILayer;
}

namespace Qd {

constexpr s32 kGameModeSplitScreen = -1;
constexpr s32 kGameModeSingle = 0;
constexpr s32 kGameModeOnline = 1;
constexpr s32 kGameModeHotSeatLast = 4;

class TablePauseMenu {
public:
    virtual ~TablePauseMenu() = default;
    virtual void load() {}
    virtual void finishLoad() {}
    virtual void createDeviceObjects() {}
    virtual void releaseDeviceObjects() {}
    virtual void activate() {}
    virtual void unload() {}
    virtual void update(float dt) {}
    virtual void preRender() {}
    virtual void render(u32 passFlags) {}
    virtual void resize() {}
    virtual void setMode(s32 mode) {}
    virtual bool showsScreen() const { return false; }
    virtual bool infoPaneOpen() const { return false; }
    virtual bool showsTable() const { return false; }
    // The rectangle the table is drawn in while a screen presents it.
    virtual bool tableRectangle(float& width, float& height) const { return false; }
    // Its pixels on the screen: left, top, width, height.
    virtual bool tableViewport(s32 rect[4]) const { return false; }
    virtual void exitToMainMenu() {}
    // Pauses the game with the pause screen (the window lost its focus or
    // was minimised).
    virtual void showPauseScreen() {}
};

class TableResults {
public:
    virtual ~TableResults() = default;
    // The single game ended with this score: the result screen takes over.
    virtual void showResult(s64 score) = 0;
    // A hot-seat game ended: (player number, score) for players n down to 1.
    virtual void showHotSeatResult(const std::vector<std::pair<s32, s64>>& entries) {}
};

// The running table play flow as its pause menu sees it.
class TablePlayFlow {
public:
    // The colour the flow clears the back buffer to (ARGB).
    static constexpr u32 kClearColour = 0x01000000u;

    virtual ~TablePlayFlow() = default;
    // Its pause menu; null when it has none.
    virtual TablePauseMenu* pauseMenu() const = 0;
    // A screen of the pause menu covers the table (the table is not drawn).
    virtual bool pauseCoversTable() const = 0;

    // The flow that runs; null when none does. A flow sets itself when it
    // is made and clears itself when it goes.
    static TablePlayFlow* running() { return s_running; }

protected:
    TablePlayFlow() = default;
    TablePlayFlow(const TablePlayFlow&) = delete;
    TablePlayFlow& operator=(const TablePlayFlow&) = delete;
    void setRunning() { s_running = this; }
    void clearRunning()
    {
        if (s_running == this)
            s_running = nullptr;
    }

private:
    static inline TablePlayFlow* s_running = nullptr;
};

// The layer in the GUI's list that hands a played table's HUD its touches:
// the menus find the HUD through it.
class TableHudTouchLayer {
public:
    static constexpr const char* kName = "InGameTouch";
    virtual ~TableHudTouchLayer() = default;
    virtual GUI::cInGameGUILayer& Hud() const = 0;
};

} // namespace Qd
