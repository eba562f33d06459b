#include "app/table_hud.h"

#include "app/demo_table_play.h"
#include "app/table_flow.h"
#include "game/meta/metagame.h"
#include "game/meta/user_profile.h"
#include "gui/components/onscreen_plunger.h"
#include "gui/framework/hud_layer.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_manager.h"
#include "table/scene/play_table.h"

namespace Qd {

namespace {

cDevezezMetaGame* g_meta = nullptr;

BallManager* ballsOf(DemoTablePlay& play)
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

TableGameHud::TableGameHud(DemoTablePlay& play, GUI::cInGameGUILayer& hud)
    : play_(play), hud_(hud), progress_(play), plunger_(play)
{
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
        if (TableRun* run = play_.run()) {
            GUI::cInGameGUILayer* hud = &hud_;
            run->setInputHook([hud](float dt) { hud->UpdateInputStep(dt); });
        }
    }
    input_ = std::make_unique<TableHudInputLayer>(hud_);
    // The GUI's list counts its own reference; ours keeps the layer alive
    // until it goes with this object.
    input_->AddRef();
    GUI::guiInstance().AddLayer(input_.get());
}

TableGameHud::~TableGameHud()
{
    if (input_) {
        GUI::cGUI& gui = GUI::guiInstance();
        for (GUI::cGUILayer* l : gui.Layers())
            if (l == input_.get()) {
                gui.RemoveLayerObject(input_.get());
                break;
            }
    }
    if (TableRun* run = attached_ && hud_.Plunger() ? play_.run() : nullptr)
        run->setInputHook(nullptr);
    if (cInGamePlungerBase* p = hud_.Plunger())
        p->SetTable(nullptr);
    if (guiInGameProgressSource() == &progress_)
        guiSetInGameProgressSource(nullptr);
}

} // namespace Qd
