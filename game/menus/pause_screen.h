// The pause screen of table play ("PauseScreen", "MultiPauseScreen" and
// "SSPauseScreen"): resume, restart, the rule sheet, statistics, the
// operator menu, the exit to the main menu, options, achievements and
// leaderboards.
#pragma once
#include "game/menus/screen_base.h"

class cMETROMenuButtonComponent;
class cMETROButtonComponent;

// What the pause screen does to the running game; empty hooks do nothing.
struct cPauseScreenServices {
    // Forgets the score graph's samples, ends the games (both tables in split
    // screen) and restarts the metagame.
    void (*restartGame)() = nullptr;
    // Resets the table, stores its settings and opens its operator menu.
    void (*openOperatorMenu)() = nullptr;
    // The short name of a table in the catalogue ("" when it holds none).
    std::string (*tableShortName)(Qd::s32 tableId) = nullptr;
};
cPauseScreenServices& menuPauseServices();

class cPauseScreen : public cDelayedActivationScreen {
public:
    enum Id : Qd::s32 {
        IdResume = 0, IdRestart, IdRuleSheet, IdStatistics, IdOpMenu, IdMainMenu, IdOptions, IdTrophy, IdLeaderboards
    };
    // The menu moves along its own links.
    cPauseScreen() { UseAutoNav = false; }
    ~cPauseScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(class tClassRTI& rti);

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void BindNodes() override;
    void GoBack() override { Resume(); }

    void Resume();
    // The rule sheet's page prefix: "HTP_" and the short name upper-cased.
    static std::string RuleSheetPrefix(const std::string& shortName);
    // The message boxes' callbacks.
    static void OnRestartYes(void* screen, cGUIMsgBoxProcess* box);
    static void OnOperatorContinue(void* screen, cGUIMsgBoxProcess* box);

    bool Multiplay = false;
    cGUIQDMovieNodeOwner buttonsAnim, mainMenuAnim;
    cMETROMenuButtonComponent* menu[6] = {};
    cMETROButtonComponent* lower[3] = {};
    Qd::s32 resumes = 0;

private:
    void PlayBoth(Qd::s32 clip);
    bool EitherPlaying() const;
};
