// The hot-seat result screen: when a game of two to four players taking
// turns on one table is over, the players ranked by score, one panel each
// (gold, silver or bronze rank icon, the player's label, the score) placed
// at numbered dummies by player count and orientation, and the Restart and
// Main menu buttons.
#pragma once
#include "game/menus/screen_base.h"
#include "gui/components/button.h"
#include "gui/framework/texture.h"

class cMETROButtonComponent;

struct sHSResult {
    Qd::s32 player = 0; // 1 to 4
    Qd::s64 score = 0;
};

// Highest score first; among equal scores the selection sort's order (so
// equal scores never share a rank).
void hsSortResults(sHSResult* results, Qd::s32 count);
// The dummy number ("dummy_pos0%n") of result i (0-based) of n, 0 outside
// two to four players.
Qd::s32 hsDummyNumber(Qd::s32 count, Qd::s32 i, bool portrait);

class cHSPlayerResultComponent : public cGUIButtonComponent {
public:
    cHSPlayerResultComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cHSPlayerResultComponent() override;

    void BindNodes() override;
    void Activate() override;
    void Update(float) override {}
    void Deactivate() override;
    void Stop() override;
    void SetResult(Qd::s32 player, Qd::s32 rank, Qd::s64 score);

    cGUIQDMovieNodeOwner rankIcon;
    cGUIQDMovieNodeOwner name;
    cGUIQDMovieNodeOwner score;
    cGUIQDTexture rankTexture;
    Qd::s32 shownRank = 0;
};

class cHSResultScreen : public cDelayedActivationScreen {
public:
    static constexpr Qd::s32 kMaxResults = 4;
    enum : Qd::s32 { kRestart = 0, kMainMenu = 1, kFirstPanel = 2 };

    cHSResultScreen();
    ~cHSResultScreen() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Load(Qd::TextureLoadEvents* loadEvents) override;
    void Start() override;
    void OnActivated() override;
    bool UpdateEnter(float dt) override;
    void OnLeave(Qd::s32 parameter) override;
    bool UpdateLeave(float dt) override;
    void OnStop() override;
    void OnEvent(Qd::s32 kind, Qd::s32 id) override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void BindNodes() override;
    void GoBack() override;

    // The game over's side: cleared, then one result per player.
    void ClearResults() { resultCount = 0; }
    void AddResult(Qd::s32 player, Qd::s64 score);
    cHSPlayerResultComponent* Panel(Qd::s32 i) const { return panels[i]; }

    cGUIQDMovieNodeOwner buttonsAnim;
    cGUIQDMovieNodeOwner players;
    cGUIQDTexture medals[3];
    sHSResult results[kMaxResults];
    Qd::s32 resultCount = 0;
    Qd::s32 leaveParameter = 0;
    cMETROButtonComponent* restart = nullptr;
    cMETROButtonComponent* mainMenu = nullptr;
    cHSPlayerResultComponent* panels[kMaxResults] = {};
};
