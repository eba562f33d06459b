// The in-game HUD over a played table: the progress texts read the running
// game through the table's own records (the logic's ball manager, the play
// table's challenge record, the profile's best score on the table and, in
// split screen, the match), the on-screen plunger writes the input record
// in the table's input step, and the GUI's input reaches the HUD through a
// layer of the GUI's own list, so a mouse or a finger on the game window
// plays the plunger.
#pragma once
#include "app/table_plunger.h"
#include "engine/scene/camera.h"
#include "game/flow/table_play_flow.h"
#include "gui/components/progress_text.h"
#include "gui/framework/gui.h"
#include "gui/framework/hud_meta_layer.h"
#include "gui/framework/overlay_opmenu.h"

#include <memory>

class cDevezezMetaGame;
namespace GUI {
class cInGameGUILayer;
}

namespace Qd {

class GameTableHost;
class TablePlayer;

class TableProgressSource : public cInGameProgressSource {
public:
    explicit TableProgressSource(TablePlayer& play) : play_(play) {}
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
    TablePlayer& play_;
};

// The split-screen match the progress texts follow (null: none).
void appSetTableHudMetaGame(cDevezezMetaGame* meta);

// What the split-screen labels read: the match's goal and time left, the
// table's display settings. The match keeps no penalty: its label is left
// out.
class TableMetaInfoSource : public cMetaGameInfoLayer::Source {
public:
    explicit TableMetaInfoSource(TablePlayer& play) : play_(play) {}
    bool MetaGameRunning() override;
    bool KeepsPenalty() override { return false; }
    s64 PenaltyScore() override { return 0; }
    s64 ScoreLimit() override;
    float RemainingSeconds() override;
    u16 DisplaySettings() override;
    // The table's own display shows its labels.
    bool DisplayFlag(s32 which) override { return which == 0; }
    std::u16string Text(const char* id) override;

private:
    TablePlayer& play_;
};

// The GUI's touches and drags handed to the HUD while it is shown; the HUD
// itself is stepped with its table.
class TableHudInputLayer : public GUI::cGUILayer, public TableHudTouchLayer {
public:
    using TableHudTouchLayer::kName;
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
    GUI::cInGameGUILayer& Hud() const override { return hud_; }

private:
    GUI::cInGameGUILayer& hud_;
};

// The operator-menu overlay's view of a played table: the plane buttons on
// the table model's nodes, the table view's camera for taps, the keyboard
// bindings, and the pad bits the overlay gives, which go onto the first
// player's record in the table's input step (after the merge, before the
// table reads the record). While a pause screen hides the HUD the overlay's
// bits are not the table's and are dropped.
class TableOpMenuProgram : public cOpMenuModeLayer::Program {
public:
    TableOpMenuProgram(TablePlayer& play, GUI::cInGameGUILayer& hud) : play_(play), hud_(hud) {}
    u32& ButtonWord() override;
    // The table's controller reads the operator menu's keys itself (Enter,
    // Backspace, the bindings, and the keys the pad's bindings put on the
    // record): the overlay's keyboard bits would be second presses.
    u32& KeyboardWord() override
    {
        keyboardDiscarded_ = 0;
        return keyboardDiscarded_;
    }
    s32 Binding(s32 index) override;
    bool BindingWentDown(s32 code) override;
    bool HasTableNode(PureString name) override;
    void SetOperatorMenuOpen(bool open) override { menuOpen_ = open; }
    bool ConfirmSwapped() override;
    GUI::cGUIComponent* CreateButton(GUI::cGUIComponentGroup& group, s32 id, GUI::cGUITouchHandlerList& touches) override;
    void BindButton(GUI::cGUIComponent* button, const char* area, const char* icon, const char* highlight) override;
    void SetButtonTexture(GUI::cGUIComponent* button, const cGUIQDTexture& texture) override;
    bool UnprojectTouch(GUI::sGUITouchEvent& event) override;
    // The running table flow's pause-menu object.
    GUI::cGUIInputKindSource* InputKinds() override;

    // The table's input step: the overlay follows the table's menu input
    // mode and its bits go onto the record.
    void InputStep(cOpMenuModeLayer& overlay);
    bool MenuOpen() const { return menuOpen_; }

private:
    Fp::Space* node(const char* name) const;

    TablePlayer& play_;
    GUI::cInGameGUILayer& hud_;
    u32 pending_ = 0;
    u32 discarded_ = 0;
    u32 keyboardDiscarded_ = 0;
    bool menuOpen_ = false;
    Fp::PerspectiveCamera camera_;
};

// What a played table adds to its HUD. Made before the HUD loads (the
// progress texts take their source when they start); Attach after the HUD
// has started puts the plunger on the table and the HUD's input layer into
// the GUI. Going away undoes both.
class TableGameHud {
public:
    TableGameHud(TablePlayer& play, GameTableHost& host);
    ~TableGameHud();
    TableGameHud(const TableGameHud&) = delete;
    TableGameHud& operator=(const TableGameHud&) = delete;
    void Attach();
    // The table's input step: the operator-menu overlay's bits and the
    // HUD's on-screen controls go onto the record.
    void InputStep(float dt);

    TableProgressSource& progress() { return progress_; }
    TablePlungerSource& plungerSource() { return plunger_; }
    // The GUI's operator-menu overlay this table drives (null: none).
    cOpMenuModeLayer* overlay() const { return overlay_; }
    // The split-screen labels; null outside split screen.
    cMetaGameInfoLayer* metaInfo() const { return meta_.get(); }
    TableOpMenuProgram& opMenuProgram() { return opMenu_; }

private:
    TablePlayer& play_;
    GameTableHost& host_;
    GUI::cInGameGUILayer& hud_;
    TableProgressSource progress_;
    TablePlungerSource plunger_;
    TableOpMenuProgram opMenu_;
    TableMetaInfoSource metaSource_;
    // The split-screen labels ("MetaGameLayer1" or "2"), in the GUI's list.
    std::unique_ptr<cMetaGameInfoLayer> meta_;
    cOpMenuModeLayer* overlay_ = nullptr; // counted
    std::unique_ptr<TableHudInputLayer> input_;
    bool attached_ = false;
};

} // namespace Qd
