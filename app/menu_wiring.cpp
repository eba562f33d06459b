#include "app/menu_wiring.h"

#include "app/application.h"
#include "app/services.h"
#include "app/startup_flow.h"
#include "app/table_flow.h"
#include "app/table_game.h"
#include "game/menus/skin.h"
#include "game/flow/flow_loader.h"
#include "game/flow/flow_shell.h"
#include "game/menus/pause_screen.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/signin_helper.h"
#include "game/menus/signin_manager.h"
#include "os/online/online.h"
#include "game/menus/controls_screen.h"
#include "game/menus/display_mode.h"
#include "game/menus/statistics_screen.h"
#include "game/menus/table_start.h"
#include "gui/framework/input_translator.h"
#include "game/meta/component_sources.h"
#include "game/meta/saved_game.h"
#include "game/menus/guide_screen.h"
#include "game/menus/help_options.h"
#include "game/menus/pause_menu.h"
#include "game/menus/skin.h"
#include "game/menus/table_start.h"
#include "game/menus/tournament_screen.h"
#include "logic/table/gl_table.h"
#include "platform/logger.h"
#include "table/catalogue/table_catalogue.h"

#include <memory>
#include "platform/log_line.h"

namespace Qd {

namespace {

using PlatformLib::logLine;

FlowObject* createTableFlow(s32 index, s32 players, const char* tableMovie, const char* scoreMovie)
{
    if (GameFlowObject_Table::Current) {
        logLine("Table start refused: a table game is running");
        return nullptr;
    }
    if (index < 0 || index >= static_cast<s32>(installedTables.size())) {
        logLine("Table start refused: table list index " + std::to_string(index) + " is not listed");
        return nullptr;
    }
    const TableRecord& record = installedTables[static_cast<size_t>(index)];
    // The play table takes its models from the table package; the movie
    // names are the table's and the score panel's, always in that order.
    logLine("Table start: " + record.rootPath + " (" + tableMovie + ", " + scoreMovie + ")");
    const s32 mode = (players >= 2 && players <= 4) || players == kMenuPlaySplitScreen ? players : kMenuPlaySingle;
    // The table game takes the package (or folder) the record's members are in.
    std::string table = record.rootPath;
    if (!table.empty() && (table.back() == '|' || table.back() == '/'))
        table.pop_back();
    return appCreateTableGame(table, mode);
}

// Back from play: the main menu opens on the collection.
FlowObject* createMainMenu() { return appCreateMainMenu(false); }

void destroyFlow(FlowObject* flow) { delete flow; }

s32 playMode() { return GameFlowObject_Table::Current ? GameFlowObject_Table::Current->mode() : kMenuNoTableFlow; }

void saveAndExit()
{
    if (GameFlowObject_Table::Current)
        GameFlowObject_Table::Current->saveAndExit();
}

void endRunningGames()
{
    if (GameFlowObject_Table::Current)
        GameFlowObject_Table::Current->endGames();
}

void restartGame()
{
    if (GameFlowObject_Table::Current)
        GameFlowObject_Table::Current->restartGames();
}

// The application shell as the flows and the menus reach it.
class AppFlowShell final : public FlowShell {
public:
    bool requestQuit() override { return appRequestQuit(); }
    bool quitRequested() const override { return appGlobals().quitRequested; }
    void failStart(const std::string& why) override { appFailStart(why); }
};
AppFlowShell g_flowShell;

// The table the menus deal with is the one whose skin they show.
void setCurrentTable(s32 tableId)
{
    guiCurrentTableId = tableId;
    guiSetSkinTable(tableId);
}

bool padConnected(s32 pad) { return GUI::guiInstance().Input().EngineSource().GetPad(pad).connected; }

void setGuiPad(s32 pad) { GUI::guiInstance().Input().SetActivePad(pad); }

// The catalogue entry's short name ("" when the catalogue holds no such table).
std::string tableShortName(s32 tableId)
{
    cTableInfoBase* e = tableCatalogFindById(tableId);
    if (!e)
        return {};
    std::string name = e->GetShortName();
    tableInfoRelease(e);
    return name;
}

// The screen layer's resume on sign-in asks the saved-game handler.
s32 savedTableId()
{
    DataBufferRef state;
    s32 id = -1;
    return SaveGameHandler::Instance().GetSavedTableState(state, id) ? id : -1;
}

bool flowLoading() { return qdFlowLoader().isLoading(); }

// A screen layer's panels show again when the skin changes.
void skinChanged(void* handler, int) { static_cast<cMETROScreenLayerHandler*>(handler)->OnSkinChanged(); }

void subscribeSkinChanged(cMETROScreenLayerHandler* handler, bool on)
{
    if (on)
        guiSkinChangedEvent().PushHandler(handler, &skinChanged);
    else
        guiSkinChangedEvent().RemoveHandler(handler);
}

bool onlineUserLoggedOn()
{
    OsOnline* online = osOnline();
    OsOnlineUser* user = online ? online->user() : nullptr;
    return user && user->loggedOn();
}
bool g_wasLoggedOn = false;
// The settings screens' changes reach the input layer and the live
// orientation at once; the statistics screen reads the running table.
void applyControls() { appApplyInputSettings(); }
void applyOrientation(s32 orientation)
{
    appGlobals().rotation = orientation & 3;
    appApplyInputSettings();
}
GLTable* runningTable()
{
    GameFlowObject_Table* flow = GameFlowObject_Table::Current;
    TablePlay* table = flow ? flow->table(0) : nullptr;
    return table ? table->logicTable() : nullptr;
}

// The pause screen's operator-menu entry: the running table restarts into
// its operator menu, which the table's display shows once play resumes (a
// table without one only restarts).
void openOperatorMenu()
{
    if (GLTable* t = runningTable())
        t->restartIntoOperatorMenu();
}

std::unique_ptr<cDisplayManagerModeTarget> g_displayTarget;
// ---- The table guide: the running (first) table's state kept while the
// guide demonstrates it.

std::vector<u8>& guideSnapshot()
{
    static std::vector<u8> state;
    return state;
}

TablePlay* guideTable() { return GameFlowObject_Table::Current ? GameFlowObject_Table::Current->table(0) : nullptr; }
GLTable* guideLogic() { return guideTable() ? guideTable()->logicTable() : nullptr; }

void guideSave()
{
    std::string error;
    guideSnapshot().clear();
    if (TablePlay* t = guideTable(); t && !t->saveState(guideSnapshot(), error)) {
        logLine("Table guide: the table's state was not saved: " + error);
        guideSnapshot().clear();
    }
}

bool guideRestore()
{
    TablePlay* t = guideTable();
    const bool ok = t && !guideSnapshot().empty() && t->restore(guideSnapshot());
    guideSnapshot().clear();
    return ok;
}

void guideStart()
{
    if (GLTable* t = guideLogic())
        t->howToPlayRestart();
}

void guideFinish()
{
    if (GLTable* t = guideLogic())
        t->howToPlayClearDisplay();
}

bool guideHasFlow() { return GameFlowObject_Table::Current != nullptr; }

bool guidePage(s64 page)
{
    GLTable* t = guideLogic();
    if (!t || !t->howToPlay)
        return false;
    t->howToPlayValue(page);
    return true;
}

// The pause menu draws the table behind its screens inside the rectangle.
void guideWindowRect(bool on, s32 left, s32 top, s32 width, s32 height)
{
    auto* pause = GameFlowObject_Table::Current
                      ? dynamic_cast<cGUIPauseMenuObject*>(GameFlowObject_Table::Current->pauseMenu())
                      : nullptr;
    if (!pause)
        return;
    pause->tableBehindMenu = on ? 1 : 0;
    pause->tableViewportSet = on ? 1 : 0;
    const s32 rect[4] = {left, top, width, height};
    for (s32 i = 0; i < 4; ++i)
        pause->tableRect[i] = on ? rect[i] : 0;
}

bool guideShortName(std::string& out)
{
    cTableInfoBase* info = tableCatalogFindById(guiCurrentTableId);
    if (!info)
        return false;
    out = info->GetShortName();
    tableInfoRelease(info);
    return true;
}

} // namespace

void appSetMenuDisplay(DisplayManager* dm)
{
    menuSetDisplayTarget(nullptr);
    g_displayTarget.reset(dm ? new cDisplayManagerModeTarget(*dm) : nullptr);
    menuSetDisplayTarget(g_displayTarget.get());
}

FlowShell& appFlowShell() { return g_flowShell; }

void appInstallMenuWiring()
{
    flowSetShell(&g_flowShell);
    menuSettingsServices().controlsChanged = &applyControls;
    menuSettingsServices().orientationChanged = &applyOrientation;
    menuStatisticsServices().runningTable = &runningTable;
    menuHelpServices().openBook = &menuOpenHelpBook;
    menuUseCatalogueTables();
    metaCollectionBadges().tournaments = &menuCollectionTournaments();
    metaInstallComponentSources();
    cMenuFlowServices& f = menuFlowServices();
    f.createTableFlow = &createTableFlow;
    f.createMainMenuFlow = &createMainMenu;
    f.destroyFlow = &destroyFlow;
    f.playMode = &playMode;
    f.saveAndExit = &saveAndExit;
    f.endRunningGames = &endRunningGames;
    f.setCurrentTable = &setCurrentTable;
    f.padConnected = &padConnected;
    f.setGuiPad = &setGuiPad;
    f.setActivePad = &appSetStartingPad;
    menuPauseServices().tableShortName = &tableShortName;
    menuPauseServices().openOperatorMenu = &openOperatorMenu;
    menuPauseServices().restartGame = &restartGame;
    cMETROScreenLayerHandler::Services& h = cMETROScreenLayerHandler::services();
    h.savedTableId = &savedTableId;
    h.flowLoading = &flowLoading;
    h.subscribeSkinChanged = &subscribeSkinChanged;
    g_wasLoggedOn = onlineUserLoggedOn();
    cGuideServices& g = menuGuideServices();
    g.saveSnapshot = &guideSave;
    g.restoreSnapshot = &guideRestore;
    g.startHowToPlay = &guideStart;
    g.finishHowToPlay = &guideFinish;
    g.hasTableFlow = &guideHasFlow;
    g.howToPlayPage = &guidePage;
    g.setWindowRect = &guideWindowRect;
    g.tableShortName = &guideShortName;
}

} // namespace Qd

namespace Qd {

void appWatchSignin()
{
    const bool on = onlineUserLoggedOn();
    // A player signed in again after the title's sign-in: the helper runs
    // once more, so the menus see the sign-in's notifications again.
    if (on && !g_wasLoggedOn && menuSigninHelper())
        menuStartSigninHelper();
    g_wasLoggedOn = on;
}

} // namespace Qd
