#include "app/table_game_host.h"
#include "app/services.h"
#include "game/meta/user_profile.h"
#include "app/friends_wiring.h"
#include "app/table_achievements.h"
#include "app/services.h"
#include "app/table_hud.h"

#include "engine/core/display.h"
#include "game/meta/user_profile.h"
#include "gui/framework/message_box.h"
#include "logic/table/gl_table.h"
#include "os/window/key_codes.h"
#include "table/input/input_state.h"

#include "engine/render/display_manager.h"
#include "gui/components/onscreen_plunger.h"
#include "gui/framework/hud_layer.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/resources.h"
#include "engine/config_objects/rti.h"

namespace Qd {

// What the HUD layer reads of this table: its operator-menu mode and the
// profile's display settings; the table has no notification text of its own.
class GameTableHost::HudTable : public GUI::cInGameTableState {
public:
    explicit HudTable(TablePlayer& play) : play_(play) {}
    s32 MenuInputMode() override
    {
        const PlayTable* t = play_.playTable();
        return t ? t->menuInputMode : 0;
    }
    bool SecondDisplayFlag() override { return false; }
    u16 DisplaySettings() override { return play_.scene().displaySettings(); }
    GUI::cInGameNotifySource& NotifySource() override { return source_; }

private:
    TablePlayer& play_;
    GUI::cInGameNotifySource source_;
};

GameTableHost::GameTableHost(const GameTablePlayOptions& options)
    : results_(options.results), screen_(options.screen), renderer_(options.renderer),
      secondTable_(options.first != nullptr), hud_(options.hud)
{
    if (!hud_) {
        ownHud_ = std::make_unique<GUI::cInGameGUILayer>();
        hud_ = ownHud_.get();
    }
}

GameTableHost::~GameTableHost() { detach(); }

void GameTableHost::attach(TablePlayer& play)
{
    play_ = &play;
    hudTable_ = std::make_unique<HudTable>(play);
    hud_->SetTable(hudTable_.get());
    hud_->Start();
    hud_->ShowHUD(0);
}

void GameTableHost::detach()
{
    if (!play_)
        return;
    tableHud_.reset();
    giveBackStartingPad();
    play_->scene().setHudOverlay(nullptr, nullptr);
    hud_->HideHUD();
    hud_->SetTable(nullptr);
    if (ownHud_)
        ownHud_->Shutdown();
    ownHud_.reset();
    if (startedGui_)
        GUI::guiInstance().Shutdown();
    startedGui_ = false;
    play_ = nullptr;
}

namespace {
s32 g_startingPad = -1;
} // namespace

void appSetStartingPad(s32 pad) { g_startingPad = pad >= 0 && pad < kPadCount ? pad : -1; }
s32 appStartingPad() { return g_startingPad; }

void GameTableHost::opened()
{
    takeStartingPad();
    startHud();
}

void GameTableHost::closing()
{
    tableHud_.reset();
    giveBackStartingPad();
}

// The play set the first player up on pad 0 with the keyboard's windows:
// a single or hot-seat game started by another pad plays on that pad while
// it is connected, and the keyboard goes with it (split screen keeps pads
// 0 and 1).
void GameTableHost::takeStartingPad()
{
    const s32 pad = g_startingPad;
    if (secondTable_ || play_->options().scripted || appCurrentGameMode() == kGameModeSplitScreen || pad <= 0 ||
        pad >= kPadCount || moved_.pad >= 0 || assignedPad[0] != 0)
        return;
    // The pad records are read again from the next merge on: ask the pads.
    OsPadState state;
    if (!qdPadsBackend() || !qdPadsBackend()->getState(pad, state))
        return;
    PadRecord& from = qdPad(0);
    PadRecord& to = qdPad(pad);
    moved_.pad = pad;
    std::copy(std::begin(to.keyMasks), std::end(to.keyMasks), moved_.keyMasks);
    std::copy(std::begin(to.mouseMasks), std::end(to.mouseMasks), moved_.mouseMasks);
    moved_.displayCount = from.displayCount;
    std::copy(from.displays, from.displays + from.displayCount, moved_.displays);
    std::copy(std::begin(from.keyMasks), std::end(from.keyMasks), to.keyMasks);
    std::copy(std::begin(from.mouseMasks), std::end(from.mouseMasks), to.mouseMasks);
    for (s32 i = 0; i < from.displayCount; ++i)
        to.attachDisplay(from.displays[i]);
    // Pad 0 keeps its bindings but not the keyboard's windows.
    from.displayCount = 0;
    assignedPad[0] = pad;
}

void GameTableHost::giveBackStartingPad()
{
    if (moved_.pad < 0)
        return;
    PadRecord& from = qdPad(0);
    PadRecord& to = qdPad(moved_.pad);
    std::copy(std::begin(moved_.keyMasks), std::end(moved_.keyMasks), to.keyMasks);
    std::copy(std::begin(moved_.mouseMasks), std::end(moved_.mouseMasks), to.mouseMasks);
    // The windows go back to pad 0; the starting pad keeps those it had.
    s32 kept = 0;
    for (s32 i = 0; i < to.displayCount; ++i) {
        bool movedOne = false;
        for (s32 j = 0; j < moved_.displayCount; ++j)
            movedOne = movedOne || to.displays[i] == moved_.displays[j];
        if (!movedOne)
            to.displays[kept++] = to.displays[i];
    }
    to.displayCount = kept;
    for (s32 i = 0; i < moved_.displayCount; ++i)
        from.attachDisplay(moved_.displays[i]);
    if (assignedPad[0] == moved_.pad)
        assignedPad[0] = 0;
    moved_ = MovedPad{};
}

void GameTableHost::startHud()
{
    // Each table draws its HUD layer's movie on the display's device (the
    // second of split screen in its own half); the GUI starts with the
    // first when nothing started it before.
    const TablePlayer::Options& o = play_->options();
    RenderDevice* device = o.display ? o.display->renderDevice() : nullptr;
    if (!device || hud_->Movie())
        return;
    GUI::cGUI& gui = GUI::guiInstance();
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    if (!gui.ParamHolder()) {
        auto* holder = new cTEVGUIParamHolder();
        holder->device = device;
        gui.Init(holder);
        startedGui_ = true;
    }
    tableHud_ = std::make_unique<TableGameHud>(*play_, *this);
    hud_->Load(nullptr, gui.Resources());
    gui.Resources().LoadPending();
    gui.Resources().Prepare();
    hud_->Start();
    hud_->ShowHUD(0);
    tableHud_->Attach();
    hud_->Update(0.0f);
    play_->scene().setHudOverlay(&hud_->RenderList(), hud_->Camera());
}

void GameTableHost::inputStep(float dt)
{
    if (plungerInput_)
        plungerInput_->Update(dt);
    else if (hudInput_)
        hudInput_->InputStep(dt);
}

void GameTableHost::applyPlayerBindings()
{
    // A table played without a profile (no player yet) keeps the runner's.
    if (userProfileState().profileLoaded)
        appApplyInputSettings();
}

void GameTableHost::showCountdown(s32 digit, float size) { hud_->ShowCountdown(digit, size); }

void GameTableHost::frameEnded(float dt) { hud_->Update(dt); }

bool GameTableHost::screenSize(s32& width, s32& height)
{
    if (!screen_)
        return false;
    screen_->screenSize(width, height);
    return true;
}

void GameTableHost::showResult(s64 score)
{
    // A single game's result screen covers the window and holds the game:
    // in split screen one table's end would stop the other player's game,
    // so the table goes back to its attract mode instead (what ends the
    // match is not settled).
    if (results_ && appCurrentGameMode() != kGameModeSplitScreen)
        results_->showResult(score);
}

void GameTableHost::showHotSeatResult(const std::vector<std::pair<s32, s64>>& entries)
{
    if (results_)
        results_->showHotSeatResult(entries);
}

namespace {

TablePauseMenu* currentPauseMenu()
{
    GameFlowObject_Table* flow = GameFlowObject_Table::Current;
    return flow ? flow->pauseMenu() : nullptr;
}

// The not-factory popup's "OPERATOR_MENU": the table of the game that is
// current when the button is chosen restarts into its operator menu.
void operatorMenuChosen(void*, cGUIMsgBoxProcess*)
{
    GameFlowObject_Table* flow = GameFlowObject_Table::Current;
    TablePlay* play = flow ? flow->table(0) : nullptr;
    if (GLTable* table = play ? play->logicTable() : nullptr)
        table->restartIntoOperatorMenu();
}

void nothingChosen(void*, cGUIMsgBoxProcess*) {}

} // namespace

bool GameTableHost::pauseMenuCovers()
{
    GameFlowObject_Table* flow = GameFlowObject_Table::Current;
    return flow && flow->pauseCoversTable();
}

bool GameTableHost::pauseMenuShowingScreen()
{
    TablePauseMenu* p = currentPauseMenu();
    return p && p->showsScreen();
}

void GameTableHost::showPauseScreen()
{
    if (TablePauseMenu* p = currentPauseMenu())
        p->showPauseScreen();
}

// A window without its device or its focus, or minimised, holds the table
// (the main table brings the pause screen up).
bool GameTableHost::interrupted()
{
    Display* d = renderer_ ? renderer_->display() : nullptr;
    return d && (renderer_->deviceLost() || !renderer_->isActive() || !d->focused());
}

// The skip press: the pad's A button or a launch (key or pad) during the
// countdown; taken once.
bool GameTableHost::takeCountdownSkip(s32 player)
{
    InputState& r = inputRecords[player == 1 ? 1 : 0];
    const bool pressed = (r.buttonsPressed & InputA) != 0 || r.launchTrigger;
    if (pressed) {
        r.buttonsPressed &= ~u32(InputA);
        r.launchTrigger = false;
    }
    return pressed;
}

// F2 steps the dot-matrix position, F3 its size. The word is the
// program's: the first table alone takes the keys (the second of split
// screen steps on its own thread).
void GameTableHost::displaySettingSteps(s32& position, s32& size)
{
    const Display* d = secondTable_ ? nullptr : inputDisplay;
    position = d && d->keyPressed(KeyF1 + 1) ? 1 : 0;
    size = d && d->keyPressed(KeyF1 + 2) ? 1 : 0;
}

u16 GameTableHost::displaySettings() { return userProfileSections().tableHUD.values().dmdLayout; }

void GameTableHost::setDisplaySettings(u16 word)
{
    u16& layout = userProfileSections().tableHUD.values().dmdLayout;
    if (layout == word)
        return;
    layout = word;
    userProfileRequestSave();
}

bool GameTableHost::flowChangePending()
{
    GameFlowObject_Table* flow = GameFlowObject_Table::Current;
    return flow && flow->flowChangePending();
}

void GameTableHost::showNotFactorySettingsPopup()
{
    auto* box = new cGUIMsgBoxProcess(qdStringFromText("NOT_FACTORY_SETTINGS_POPUP"), 0, 1);
    // A button's callback runs only with a target: the box itself.
    box->AddButton(qdStringFromText("MBOK"), 0, box, &nothingChosen);
    box->AddButton(qdStringFromText("OPERATOR_MENU"), 1, box, &operatorMenuChosen);
}

const ChallengeServices* GameTableHost::challengeServices() { return appChallengeServices(); }

ChallengeNotifier* GameTableHost::challengeNotifier() { return hud_; }

// The platform's achievements over the online layer.
TableAchievements* GameTableHost::achievements() { return &appTableAchievements(); }

std::array<s32, PlayTable::AchievementCount> GameTableHost::achievementIds(const std::string& table)
{
    return appTableAchievementIds(table);
}

GameTableHost& appTableHost(TablePlayer& play) { return static_cast<GameTableHost&>(play.host()); }

std::unique_ptr<TablePlay> GameTablePlayFactory::create(s32 index, s32 mode)
{
    if (index == 0) {
        GameTablePlayOptions o = options_;
        // Hot seat builds the table for its players; split screen's
        // tables are single games side by side.
        o.mode = mode >= 2 ? mode : 0;
        auto host = std::make_unique<GameTableHost>(o);
        auto play = std::make_unique<TablePlayer>(std::move(o), std::move(host));
        first_ = play.get();
        return play;
    }
    if (index != 1 || !first_)
        return nullptr;
    GameTablePlayOptions o = options_;
    o.first = first_;
    o.script = std::move(o.secondScript);
    o.secondScript.clear();
    // The second table steps on a thread of its own; the countdown shows on
    // its own HUD.
    o.hud = nullptr;
    auto host = std::make_unique<GameTableHost>(o);
    return std::make_unique<TablePlayer>(std::move(o), std::move(host));
}

} // namespace Qd
