// The collection screen, the home menu: the grid of table icons (picking
// one makes it the current table and shows "TableScreen"), the buttons to
// the options, trophies, leaderboards and tournaments, an optional exit
// button and the online-state indicator. Entered from the title screen
// (parameter 2) it shows the start tip and the profile's start-up messages;
// while active it asks to quit when the downloaded required version is
// newer than the game's.
#pragma once
#include "game/menus/screen_base.h"
#include "gui/framework/texture.h"
#include "gui/framework/touch_handlers.h"
#include "platform/ref_counted.h"

class cCollectionLayoutCreator;
class cTableCollectionComponent;
class cGUIMsgBoxProcess;

class cCollectionScreen : public cDelayedActivationScreen {
public:
    enum ButtonId : Qd::s32 {
        OptionsButton = 1,
        TrophyButton = 2,
        LeaderboardsButton = 3,
        TournamentButton = 4,
        ExitButton = 6,
        ConnectionButton = 8,
        OnlineStateIndicator = 9
    };
    static constexpr Qd::s32 kSelectionRest = 30;
    static constexpr Qd::s32 kTitleEntry = 2;

    cCollectionScreen();
    ~cCollectionScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);

    // Builds the grid, its icons and the buttons (loader thread).
    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void BindNodes() override;
    void OnEnter(Qd::s32 parameter) override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void UpdateActive(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;

    // "CLCConfig": a new layout creator read from that configuration file.
    void SetLayoutConfig(Qd::PureString fileName);
    // "CLC": takes ownership of the configured creator.
    void SetLayoutCreator(cCollectionLayoutCreator* creator);

    static void OnProfileMessageClosed(void* target, cGUIMsgBoxProcess* box);
    static void OnContinueUnreadable(void* target, cGUIMsgBoxProcess* box);
    static void OnSignOutAndContinue(void* target, cGUIMsgBoxProcess* box);

    cTableCollectionComponent* Collection() const { return grid; }
    cCollectionLayoutCreator* LayoutCreator() const { return layoutCreator; }
    cGUIMsgBoxProcess* PatchPrompt() const { return patchPrompt.Get(); }

    cGUIQDMovieNodeOwner buttonsAnim;
    cGUIQDMovieNodeOwner tablesAnim;
    cGUIQDTexture iconTexture;
    cCollectionLayoutCreator* layoutCreator = nullptr; // owned
    cTableCollectionComponent* grid = nullptr;   // owned by the group
    Qd::s32 selectionCountdown = 0;
    bool HasExit = false;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> patchPrompt;
    GUI::cGUITouchHandlerList touchHandlers;

private:
    // Runs the go-online prompt when offline; true when the screen may open.
    bool OnlineCheck();
    void Show(const char* screenName);
    void OpenStartMessages();
    bool AnimationsPlaying() const;
    void PlayClip(Qd::s32 clip);
    cGUIQDMovie* m_iconMovie = nullptr; // counted
};
