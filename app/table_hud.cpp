#include "app/table_hud.h"

#include "app/table_game_host.h"
#include "app/table_flow.h"
#include "game/meta/metagame.h"
#include "engine/scene/model/model.h"
#include "game/meta/user_profile.h"
#include "gui/components/onscreen_plunger.h"
#include "gui/components/plane_button.h"
#include "gui/framework/hud_layer.h"
#include "gui/framework/input_translator.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_manager.h"
#include "table/input/input_state.h"
#include "table/scene/play_table.h"

#include <cmath>

namespace Qd {

namespace {

cDevezezMetaGame* g_meta = nullptr;

BallManager* ballsOf(TablePlayer& play)
{
    GLTable* t = play.logicTable();
    return t ? dynamic_cast<BallManager*>(t->ballManager) : nullptr;
}

} // namespace

void appSetTableHudMetaGame(cDevezezMetaGame* meta) { g_meta = meta; }

// ---- Progress source.

s64 TableProgressSource::ReadOwnBest()
{
    GLTable* t = play_.logicTable();
    UserProfileTableRecord* r = t ? userProfileSections().tables.AccessRecord(t->record.profileIndex) : nullptr;
    return r ? r->bestScore : 0;
}

const ChallengeProgressText* TableProgressSource::Challenge()
{
    const PlayTable* t = play_.playTable();
    return t ? &t->challengeProgress() : nullptr;
}

s64 TableProgressSource::HighestScore()
{
    GLTable* t = play_.logicTable();
    return t && t->ballManager ? t->ballManager->highestScore() : 0;
}

s32 TableProgressSource::CurrentPlayer()
{
    BallManager* b = ballsOf(play_);
    return b ? b->Player : 0;
}

s32 TableProgressSource::PlayerCount()
{
    BallManager* b = ballsOf(play_);
    return b ? b->Players : 0;
}

s64 TableProgressSource::PlayerScore(s32 player)
{
    BallManager* b = ballsOf(play_);
    return b ? b->getPlayerScore(player) : 0;
}

bool TableProgressSource::HotSeat()
{
    GLTable* t = play_.logicTable();
    return t && t->playerCount > 1;
}

s64 TableProgressSource::ScoreTotal() { return HighestScore(); }

s64 TableProgressSource::MetaLimit() { return g_meta ? g_meta->goal : 0; }

s32 TableProgressSource::MetaPlayerCount() { return g_meta ? g_meta->GetPlayerCount() : 0; }

s64 TableProgressSource::MetaPlayerScore(s32 i)
{
    return g_meta && i >= 0 && i < g_meta->GetPlayerCount() ? g_meta->GetPlayerScore(i) : 0;
}

std::string TableProgressSource::MetaPlayerName(s32 i)
{
    return g_meta && i >= 0 && i < g_meta->GetPlayerCount() ? g_meta->GetPlayerName(i) : std::string();
}

float TableProgressSource::MetaRemainingTime() { return g_meta ? g_meta->GetTimeLeft() : 0.0f; }

bool TableMetaInfoSource::MetaGameRunning() { return g_meta != nullptr; }
s64 TableMetaInfoSource::ScoreLimit() { return g_meta ? g_meta->goal : 0; }
float TableMetaInfoSource::RemainingSeconds() { return g_meta ? g_meta->GetTimeLeft() : 0.0f; }
u16 TableMetaInfoSource::DisplaySettings()
{
    TableDrawSource* d = play_.drawSource();
    return d ? d->displaySettings() : 0;
}
std::u16string TableMetaInfoSource::Text(const char* id)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (!h)
        return {};
    const Ucs2& t = h->GetText(qdStringFromText(id));
    return std::u16string(t.data, t.data + t.length);
}

// ---- The operator-menu overlay's program.

u32& TableOpMenuProgram::ButtonWord()
{
    // A pause screen holds the table and hides its HUD: what the overlay
    // gives meanwhile (the pause screen's own keys) is not the table's.
    if (!hud_.IsActive()) {
        discarded_ = 0;
        return discarded_;
    }
    return pending_;
}

s32 TableOpMenuProgram::Binding(s32 index)
{
    switch (index) {
    case 0: return inputSettings.leftFlipperKey;
    case 1: return inputSettings.rightFlipperKey;
    case 2: return inputSettings.launchKey;
    case 8: return inputSettings.pauseKey;
    default: return 0;
    }
}

// The table's controller reads the flipper and launch keys itself: a press
// the overlay polled too would reach the menu twice (Return is the launch
// key by default).
bool TableOpMenuProgram::BindingWentDown(s32) { return false; }

Fp::Space* TableOpMenuProgram::node(const char* name) const
{
    PlayTable* t = name ? play_.playTable() : nullptr;
    Fp::Model* m = t ? t->tableModel() : nullptr;
    return m ? m->findNode(qdStringFromText(name)) : nullptr;
}

bool TableOpMenuProgram::HasTableNode(PureString name)
{
    PlayTable* t = play_.playTable();
    Fp::Model* m = t ? t->tableModel() : nullptr;
    return m && m->findNode(name);
}

bool TableOpMenuProgram::ConfirmSwapped()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    return holder && holder->IsConfirmSwapped();
}

GUI::cGUIComponent* TableOpMenuProgram::CreateButton(GUI::cGUIComponentGroup& group, s32 id,
                                                     GUI::cGUITouchHandlerList& touches)
{
    auto* b = new cGUIQDPlaneButton(&group, id);
    b->CollectTouchHandlers(touches);
    return b;
}

void TableOpMenuProgram::BindButton(GUI::cGUIComponent* button, const char* area, const char* icon,
                                    const char* highlight)
{
    // The area only takes the touches: it is never drawn.
    Fp::Space* space = node(area);
    if (space)
        space->setVisible(false);
    static_cast<cGUIQDPlaneButton*>(button)->SetNodes(space, node(icon), node(highlight));
}

void TableOpMenuProgram::SetButtonTexture(GUI::cGUIComponent* button, const cGUIQDTexture& texture)
{
    static_cast<cGUIQDPlaneButton*>(button)->SetTexture(texture);
}

bool TableOpMenuProgram::UnprojectTouch(GUI::sGUITouchEvent& event)
{
    if (!play_.playTable())
        return false;
    const CameraFrameInput in = play_.cameraInput();
    const float width = in.screenWidth > 0.0f ? in.screenWidth : 1280.0f;
    const float height = in.screenHeight > 0.0f ? in.screenHeight : 720.0f;
    const CameraView view = play_.scene().cameraView();
    // The table view's camera as the renderer sets it up: its field of
    // view is the vertical one, the camera's the horizontal.
    const float aspect = width / height;
    camera_.setLocalMatrix(view.matrix);
    camera_.setProjection(2.0f * std::atan(std::tan(view.fov * 0.5f) * aspect), aspect, view.zNear, view.zFar);
    GUI::guiUnprojectTouchEvent(event, camera_, static_cast<s32>(width), static_cast<s32>(height));
    return true;
}

GUI::cGUIInputKindSource* TableOpMenuProgram::InputKinds()
{
    GameFlowObject_Table* flow = GameFlowObject_Table::Current;
    return flow ? dynamic_cast<GUI::cGUIInputKindSource*>(flow->pauseMenu()) : nullptr;
}

void TableOpMenuProgram::InputStep(cOpMenuModeLayer& overlay)
{
    const PlayTable* t = play_.playTable();
    overlay.ApplyMenuInputMode(t ? t->menuInputMode : 0);
    InputState& r = inputRecords[0];
    r.buttons |= pending_;
    r.buttonsPressed |= pending_;
    pending_ = 0;
}

// ---- Input layer.

TableHudInputLayer::TableHudInputLayer(GUI::cInGameGUILayer& hud) : hud_(hud)
{
    SetLayerName(PureString(kName, static_cast<s32>(std::char_traits<char>::length(kName))));
    // Under the pause menu's screens, which take the input first.
    Priority = 5;
}

bool TableHudInputLayer::IsActive() { return hud_.IsActive(); }

bool TableHudInputLayer::HandleTouch(const GUI::sGUITouchEvent& event) { return hud_.HandleTouch(event); }

void TableHudInputLayer::HandleDrag(const GUI::sGUIDragEvent& event) { hud_.HandleDrag(event); }

// ---- The table's HUD.

TableGameHud::TableGameHud(TablePlayer& play, GameTableHost& host)
    : play_(play), host_(host), hud_(host.hud()), progress_(play), plunger_(play), opMenu_(play, hud_),
      metaSource_(play)
{
    // The progress texts take the first table's source: in split screen
    // both follow the match, whose scores the source reads alike.
    if (!play.options().first || !guiInGameProgressSource())
        guiSetInGameProgressSource(&progress_);
    // Split screen plays its tables as single games: the running game's mode
    // says which text the HUD shows.
    const s32 mode = appCurrentGameMode();
    hud_.SetGameMode(mode == kGameModeSplitScreen ? mode : play.options().mode, play.options().first ? 1 : 0);
}

void TableGameHud::Attach()
{
    if (attached_)
        return;
    attached_ = true;
    if (cInGamePlungerBase* p = hud_.Plunger()) {
        p->SetTable(&plunger_);
        p->Init();
    }
    // The GUI's operator-menu overlay, the mouse and touch play on the
    // first table, as the keyboard does: the second of split screen plays
    // on its pad alone.
    const bool second = play_.options().first != nullptr;
    GUI::cGUILayer* found = second ? nullptr : GUI::guiInstance().FindLayer(PureString("OpMenuLayer", 11));
    if (found && found->GetClassRTI()->IsA(cOpMenuModeLayer::GetStaticClassRTI())) {
        overlay_ = static_cast<cOpMenuModeLayer*>(found);
        overlay_->SetProgram(&opMenu_);
    } else if (found) {
        found->Release();
    }
    host_.setHudInput(this);
    if (!second) {
        input_ = std::make_unique<TableHudInputLayer>(hud_);
        // The GUI's list counts its own reference; ours keeps the layer
        // alive until it goes with this object.
        input_->AddRef();
        GUI::guiInstance().AddLayer(input_.get());
    }
    // Split screen: the match's goal and penalty labels, drawn with the HUD.
    if (g_meta && g_meta->ShowsInfoLayers() && appCurrentGameMode() == kGameModeSplitScreen) {
        GUI::cGUI& gui = GUI::guiInstance();
        meta_ = std::make_unique<cMetaGameInfoLayer>();
        meta_->AddRef();
        meta_->SetLayerName(qdStringFromText(play_.options().first ? "MetaGameLayer2" : "MetaGameLayer1"));
        meta_->SetSource(&metaSource_);
        meta_->SetRenderList(&hud_.RenderList());
        meta_->Load(nullptr, gui.Resources());
        gui.Resources().LoadPending();
        gui.Resources().Prepare();
        meta_->Start();
        meta_->ShowInfo();
        gui.AddLayer(meta_.get());
    }
}

void TableGameHud::InputStep(float dt)
{
    if (overlay_)
        opMenu_.InputStep(*overlay_);
    hud_.UpdateInputStep(dt);
}

TableGameHud::~TableGameHud()
{
    if (meta_) {
        meta_->Shutdown();
        GUI::cGUI& gui = GUI::guiInstance();
        for (GUI::cGUILayer* l : gui.Layers())
            if (l == meta_.get()) {
                gui.RemoveLayerObject(meta_.get());
                break;
            }
    }
    if (input_) {
        GUI::cGUI& gui = GUI::guiInstance();
        for (GUI::cGUILayer* l : gui.Layers())
            if (l == input_.get()) {
                gui.RemoveLayerObject(input_.get());
                break;
            }
    }
    if (attached_)
        host_.setHudInput(nullptr);
    if (overlay_) {
        if (overlay_->GetProgram() == &opMenu_)
            overlay_->SetProgram(nullptr);
        overlay_->Release();
        overlay_ = nullptr;
    }
    if (cInGamePlungerBase* p = hud_.Plunger())
        p->SetTable(nullptr);
    if (guiInGameProgressSource() == &progress_)
        guiSetInGameProgressSource(nullptr);
}

} // namespace Qd
