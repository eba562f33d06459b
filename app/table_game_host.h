// The game around a table's play: the GUI's message boxes, the results,
// the in-game HUD (its countdown, notifications, progress texts and
// on-screen controls), the screen, the challenge services and trophies.
#pragma once
#include "app/table_flow.h"
#include "engine/core/pad.h"
#include "table/session/table_player.h"

#include <memory>

class cInGamePlungerBase;
namespace GUI {
class cInGameGUILayer;
}

namespace Qd {

class AppRenderer;
class TableGameHud;

// A table game's plays: the play's own options and what the game gives them.
struct GameTablePlayOptions : TablePlayer::Options {
    // The in-game HUD layer the table's countdown and notifications go to;
    // null: the play makes its own.
    GUI::cInGameGUILayer* hud = nullptr;
    TableResults* results = nullptr;
    // The screen the table is drawn on (its size); null: 1280 x 720.
    TableRenderTarget* screen = nullptr;
    // The window's renderer: a lost device or a minimised window holds the
    // table; null: nothing does.
    AppRenderer* renderer = nullptr;
};

class GameTableHost : public TablePlayerHost {
public:
    explicit GameTableHost(const GameTablePlayOptions& options);
    ~GameTableHost() override;

    void attach(TablePlayer& play) override;
    void detach() override;
    void opened() override;
    void closing() override;
    void inputStep(float dt) override;
    void applyPlayerBindings() override;
    void showCountdown(s32 digit, float size) override;
    void frameEnded(float dt) override;
    bool screenSize(s32& width, s32& height) override;

    bool messageBoxOpen() override { return tableMessageBoxOpen(); }
    bool pauseMenuCovers() override;
    bool pauseMenuShowingScreen() override;
    void showPauseScreen() override;
    bool interrupted() override;
    bool takeCountdownSkip(s32 player) override;
    void displaySettingSteps(s32& position, s32& size) override;
    u16 displaySettings() override;
    void setDisplaySettings(u16 word) override;
    bool flowChangePending() override;
    void showNotFactorySettingsPopup() override;
    s32 gameMode() override { return appCurrentGameMode(); }
    void showResult(s64 score) override;
    void showHotSeatResult(const std::vector<std::pair<s32, s64>>& entries) override;
    const ChallengeServices* challengeServices() override;
    ChallengeNotifier* challengeNotifier() override;
    TableAchievements* achievements() override;
    std::array<s32, PlayTable::AchievementCount> achievementIds(const std::string& table) override;

    GUI::cInGameGUILayer& hud() const { return *hud_; }
    // What writes the input record in the table's input step: the HUD's
    // controls (set by the HUD when it attaches), or an on-screen plunger
    // put on the table, which takes over; null takes it off.
    void setHudInput(TableGameHud* hud)
    {
        hudInput_ = hud;
        plungerInput_ = nullptr;
    }
    void setPlungerInput(cInGamePlungerBase* plunger)
    {
        hudInput_ = nullptr;
        plungerInput_ = plunger;
    }

private:
    class HudTable;
    // The first player's pad moved from pad 0 to the starting pad, with
    // the keyboard's windows and key map, until the table closes.
    struct MovedPad {
        s32 pad = -1;
        u32 keyMasks[kKeyCodeCount] = {};
        u32 mouseMasks[5] = {};
        Display* displays[kPadMaxDisplays] = {};
        s32 displayCount = 0;
    };

    void startHud();
    void takeStartingPad();
    void giveBackStartingPad();

    TablePlayer* play_ = nullptr;
    TableResults* results_ = nullptr;
    TableRenderTarget* screen_ = nullptr;
    AppRenderer* renderer_ = nullptr;
    bool secondTable_ = false;
    std::unique_ptr<GUI::cInGameGUILayer> ownHud_;
    GUI::cInGameGUILayer* hud_ = nullptr;
    std::unique_ptr<HudTable> hudTable_;
    // What the table adds to its HUD (its progress source, plunger and
    // input layer); with the HUD's movie only.
    std::unique_ptr<TableGameHud> tableHud_;
    bool startedGui_ = false;
    TableGameHud* hudInput_ = nullptr;
    cInGamePlungerBase* plungerInput_ = nullptr;
    MovedPad moved_;
};

// The pad that started the table game (the menus' choice, 0 to 3): the
// first player's pad of a single or hot-seat game. -1: none chosen (pad 0).
void appSetStartingPad(s32 pad);
s32 appStartingPad();

// The game's host of a play.
GameTableHost& appTableHost(TablePlayer& play);

// The plays of the table the game configuration names. Table 1 (the second
// of split screen) is made after table 0 of the same game and plays on its
// loaded data, with the options' second script; none without it.
class GameTablePlayFactory : public TablePlayFactory {
public:
    explicit GameTablePlayFactory(GameTablePlayOptions options) : options_(std::move(options)) {}
    std::unique_ptr<TablePlay> create(s32 index, s32 mode) override;

private:
    GameTablePlayOptions options_;
    const TablePlayer* first_ = nullptr;
};

} // namespace Qd
