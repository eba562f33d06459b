#include "app/menu_wiring.h"

#include "app/application.h"
#include "app/services.h"
#include "app/table_flow.h"
#include "app/table_game.h"
#include "game/menus/skin.h"
#include "app/flow_loader.h"
#include "game/menus/screen_layer_handler.h"
#include "game/menus/table_start.h"
#include "gui/framework/input_translator.h"
#include "game/meta/saved_game.h"
#include "platform/logger.h"
#include "table/catalogue/table_catalogue.h"

namespace Qd {

namespace {

void logLine(const std::string& text)
{
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing(); log && log->Level() >= 0)
        PlatformLib::LogLine(*log, "%n", text);
}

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

FlowObject* createMainMenu()
{
    AppGui* gui = appServices().gui;
    return gui ? gui->createMainMenu() : nullptr;
}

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

bool requestQuit() { return appRequestQuit(); }

// The table the menus deal with is the one whose skin they show.
void setCurrentTable(s32 tableId)
{
    guiCurrentTableId = tableId;
    guiSetSkinTable(tableId);
}

bool padConnected(s32 pad) { return GUI::guiInstance().Input().EngineSource().GetPad(pad).connected; }

void setGuiPad(s32 pad) { GUI::guiInstance().Input().SetActivePad(pad); }

// The screen layer's resume on sign-in asks the saved-game handler.
s32 savedTableId()
{
    DataBufferRef state;
    s32 id = -1;
    return SaveGameHandler::Instance().GetSavedTableState(state, id) ? id : -1;
}

bool flowLoading() { return qdFlowLoader().isLoading(); }

} // namespace

void appInstallMenuWiring()
{
    cMenuFlowServices& f = menuFlowServices();
    f.createTableFlow = &createTableFlow;
    f.createMainMenuFlow = &createMainMenu;
    f.destroyFlow = &destroyFlow;
    f.playMode = &playMode;
    f.saveAndExit = &saveAndExit;
    f.endRunningGames = &endRunningGames;
    f.requestQuit = &requestQuit;
    f.setCurrentTable = &setCurrentTable;
    f.padConnected = &padConnected;
    f.setGuiPad = &setGuiPad;
    cMETROScreenLayerHandler::Services& h = cMETROScreenLayerHandler::services();
    h.savedTableId = &savedTableId;
    h.flowLoading = &flowLoading;
}

} // namespace Qd
