// The in-game HUD over a played table: the progress texts read the running
// game through the table's own records (the logic's ball manager, the play
// table's challenge record, the profile's best score on the table and, in
// split screen, the match), the on-screen plunger writes the input record
// in the run's input hook, and the GUI's input reaches the HUD through a
// layer of the GUI's own list, so a mouse or a finger on the game window
// plays the plunger.
#pragma once
#include "app/table_plunger.h"
#include "gui/components/progress_text.h"
#include "gui/framework/gui.h"

#include <memory>

class cDevezezMetaGame;
namespace GUI {
class cInGameGUILayer;
}

namespace Qd {

class DemoTablePlay;

class TableProgressSource : public cInGameProgressSource {
public:
    explicit TableProgressSource(DemoTablePlay& play) : play_(play) {}
    s64 ReadOwnBest() override;
    const ChallengeProgressText* Challenge() override;
    s64 HighestScore() override;
    s32 CurrentPlayer() override;
    s32 PlayerCount() override;
    s64 PlayerScore(s32 player) override;
    bool HotSeat() override;
    s64 ScoreTotal() override;
    s64 MetaLimit() override;
    s32 MetaPlayerCount() override;
    s64 MetaPlayerScore(s32 i) override;
    std::string MetaPlayerName(s32 i) override;
    float MetaRemainingTime() override;

private:
    DemoTablePlay& play_;
};

// The split-screen match the progress texts follow (null: none).
void appSetTableHudMetaGame(cDevezezMetaGame* meta);

// The GUI's touches and drags handed to the HUD while it is shown; the HUD
// itself is stepped with its table.
class TableHudInputLayer : public GUI::cGUILayer {
public:
    static constexpr const char* kName = "InGameTouch";
    explicit TableHudInputLayer(GUI::cInGameGUILayer& hud);
    void Shutdown() override {}
    void Load(TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float) override {}
    bool IsActive() override;
    bool AcceptsInput() override { return true; }
    bool HandleTouch(const GUI::sGUITouchEvent& event) override;
    void HandleDrag(const GUI::sGUIDragEvent& event) override;
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(s32, s32) override {}
    void OnMenuRefresh() override {}

private:
    GUI::cInGameGUILayer& hud_;
};

// What a played table adds to its HUD. Made before the HUD loads (the
// progress texts take their source when they start); Attach after the HUD
// has started puts the plunger on the table and the HUD's input layer into
// the GUI. Going away undoes both.
class TableGameHud {
public:
    TableGameHud(DemoTablePlay& play, GUI::cInGameGUILayer& hud);
    ~TableGameHud();
    TableGameHud(const TableGameHud&) = delete;
    TableGameHud& operator=(const TableGameHud&) = delete;
    void Attach();

    TableProgressSource& progress() { return progress_; }
    TablePlungerSource& plungerSource() { return plunger_; }

private:
    DemoTablePlay& play_;
    GUI::cInGameGUILayer& hud_;
    TableProgressSource progress_;
    TablePlungerSource plunger_;
    std::unique_ptr<TableHudInputLayer> input_;
    bool attached_ = false;
};

} // namespace Qd
