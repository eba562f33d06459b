// The pause menu: the menu object of table play. It owns the layers of
// "pause_menu.cfg", keeps the HUD and the pause screens apart, opens the
// pause screen of the game mode, tells the table renderer whether the
// table is covered, watches for the player going idle and leads back to
// the main menu (once).
#pragma once
#include "game/flow/table_play_flow.h"
#include "game/menus/menu_object.h"
#include "gui/framework/overlay_opmenu.h"
#include "platform/event.h"

namespace GUI {
class cGUIScreen;
}
class cInGameGUILayer;
class cTEVScreenLayer;

class cGUIPauseMenuObject : public cTEVMenuObject, public Qd::TablePauseMenu, public GUI::cGUIInputKindSource {
public:
    static constexpr float kIdleAfter = 3.0f;
    static constexpr float kActiveWithin = 1.0f;

    cGUIPauseMenuObject();
    ~cGUIPauseMenuObject() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // ---- Menu object.
    void Start() override;
    void Stop() override;
    void Update(float dt) override;
    void Render() override { RenderFullScreen(); }
    void ShowSnapLayer(bool show) override;
    Qd::Fp::Space* GetGUICamera() override { return menuScreenLayerCamera(screenLayerLayer()); }
    int IsBusy() override { return idleState; }

    // ---- What table play asks.
    bool IsShowingScreen() const;
    // The pause screen of the game mode (the history is cleared).
    void ShowPauseScreen();
    // Leaves table play for the main menu; a second call while the first
    // is under way does nothing.
    void ExitToMainMenu();
    // The pause screen closes and play goes on.
    void Resume();
    void Render(Qd::u32 passFlags);
    void RenderFullScreen();
    void UpdateIdleState();

    // ---- The input kind (0, 1 or 2) the HUD and the operator-menu overlay
    // follow: a change is raised on the notification and reaches a shown
    // HUD. Another kind stops the program (a broken invariant).
    Qd::s32 CurrentInputKind() override { return inputKind; }
    PlatformLib::Event<int>& InputKindEvent() override { return inputKindEvent; }
    void SetInputKind(Qd::s32 kind);

    // ---- The table flow's pause-menu seam.
    void load() override;
    void finishLoad() override { FinishLoad(nullptr); }
    void createDeviceObjects() override { RestoreDeviceObjects(); }
    void releaseDeviceObjects() override { ReleaseDeviceObjects(); }
    void activate() override { Start(); }
    void unload() override { Stop(); }
    void update(float dt) override { Update(dt); }
    void preRender() override { PreRender(); }
    void render(Qd::u32 passFlags) override;
    void resize() override { RefreshLayers(); }
    void setMode(Qd::s32 mode) override { gameMode = mode; }
    bool showsScreen() const override { return IsShowingScreen(); }
    bool showsTable() const override;
    // Only pause screens are drawn (entering, at rest or leaving): their
    // translucent shade lies over the paused table, which stays drawn.
    // Another screen opened from them covers the table.
    bool OnlyPauseScreensDrawn() const;
    bool tableRectangle(float& width, float& height) const override;
    bool tableViewport(Qd::s32 rect[4]) const override;
    void exitToMainMenu() override { ExitToMainMenu(); }
    void showPauseScreen() override { ShowPauseScreen(); }

    // The screen a game mode opens.
    static const char* PauseScreenName(Qd::s32 mode);
    // The seconds since the GUI's last input (the idle clock).
    static float (*s_idleSeconds)();
    // The profile's idle mode: 0 always idle, 1 never, 2 automatic.
    static Qd::s32 (*s_idleMode)();

    cTEVScreenLayer* screenLayer = nullptr; // counted
    GUI::cGUILayer* inGameLayer = nullptr;  // counted
    GUI::cGUILayer* infoPaneLayer = nullptr; // counted
    Qd::u8 tableBehindMenu = 0;
    Qd::u8 tableViewportSet = 0;
    Qd::u8 tableViewportAllowed = 0;
    GUI::cGUIScreen* skinOnlyScreen = nullptr;
    Qd::s32 tableRect[4] = {0, 0, 0, 0};
    Qd::s32 gameMode = 0;
    Qd::u32 passFlags = 0;
    // Set while the GUI draws over a table already on the back buffer.
    Qd::u8 tableDrawn = 0;
    // The pass starts on the table's clear with nothing drawn on it (the
    // screen hides the table): the GUI scene may be copied from its picture.
    Qd::u8 overClear = 0;
    Qd::s32 idleState = 0;
    PlatformLib::Event<int> idleEvent;
    Qd::s32 inputKind = 0;
    PlatformLib::Event<int> inputKindEvent;
    // Main-menu flows handed over by ExitToMainMenu (tests).
    Qd::s32 exitsStarted = 0;
    // Paused with no pause screen to show (the layers hold none): the table
    // holds and stays drawn behind.
    Qd::u8 pausedWithoutScreen = 0;

private:
    GUI::cGUILayer* screenLayerLayer() const;
    void RenderOverlayPass(Qd::u32 flags);
    Qd::u8 exitRequested = 0;
};

// True when the player asked for the pause this step: the input layer's
// pause key, Escape, or Start on any pad.
bool menuPauseRequested();
// The keys of table play, once per update step: a pause request opens the
// pause menu of the current table game (when the loader is idle), or
// resumes when it is open; while it is open, Backspace or pad Back leaves
// for the main menu. False when no table game with a pause menu runs (the
// request is the caller's).
bool menuHandlePauseKeys(bool pauseRequested);
