/*
 * Turns a chosen or saved table into a flow object and hands it to the "LoadingScreen". The
 * program supplies its part through the function pointers of menuFlowServices, and each pointer is
 * tested before use. Lookups and versions fall back on the installed tables and the game
 * configuration, while other steps are skipped, but without createTableFlow no table starts. A
 * flow object goes through handTo, which passes it to the loading screen or frees it.
 */
#include "game/menus/table_start.h"

#include "game/menus/screen_base.h"
#include "game/menus/screen_layer_handler.h"
#include "engine/config_objects/game_config.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/message_box.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_literal.h"
#include "table/catalogue/table_catalogue.h"

namespace {

using GUI::text;

// The button has nothing to do beyond answering the message.
void nothing(void*, cGUIMsgBoxProcess*) {}

// The program made the flow object, so the program's own function destroys it.
void freeFlow(Qd::FlowObject* flow)
{
    if (!flow)
        return;
    if (cMenuFlowServices& f = menuFlowServices(); f.destroyFlow)
        f.destroyFlow(flow);
}

// Takes the flow object over in each case, so the caller must not use it afterwards, even on
// false. The flow is set before the screen is shown, so the loading screen has it from the moment
// it opens.
bool handTo(GUI::cGUIScreenCollection* collection, Qd::FlowObject* flow)
{
    if (!flow)
        return false;
    GUI::cGUIScreen* loading = collection ? collection->ScreenNamed(text("LoadingScreen")) : nullptr;
    auto* receiver = loading ? dynamic_cast<cMenuFlowReceiver*>(loading->handler) : nullptr;
    if (!receiver) {
        guiLog("menus: no \"LoadingScreen\" takes the flow object; it is dropped");
        freeFlow(flow);
        return false;
    }
    receiver->SetPendingFlow(flow);
    collection->ShowScreen(text("LoadingScreen"), 0, 0);
    return true;
}

// The table list and the program's version: the installed tables and the
// game configuration, unless the services name others.
Qd::s32 tableIdAt(Qd::s32 index)
{
    if (cMenuFlowServices& f = menuFlowServices(); f.tableIdAt)
        return f.tableIdAt(index);
    // With three installed tables the indices 0 to 2 give an id; 3 or a negative index gives -1.
    return index >= 0 && index < static_cast<Qd::s32>(installedTables.size())
               ? installedTables[static_cast<size_t>(index)].tableId
               : -1;
}

Qd::s32 tableIndexOf(Qd::s32 tableId)
{
    if (cMenuFlowServices& f = menuFlowServices(); f.tableIndexOf)
        return f.tableIndexOf(tableId);
    return tableListIndexOf(tableId);
}

// An index outside the list requires version 0. The version check is not the place that catches a
// bad index; menuStartTable does so through the table id.
Qd::s32 requiredVersion(Qd::s32 index)
{
    if (cMenuFlowServices& f = menuFlowServices(); f.requiredVersion)
        return f.requiredVersion(index);
    return index >= 0 && index < static_cast<Qd::s32>(installedTables.size())
               ? installedTables[static_cast<size_t>(index)].appVersion
               : 0;
}

Qd::s32 programVersion()
{
    if (cMenuFlowServices& f = menuFlowServices(); f.programVersion)
        return f.programVersion();
    return guiGameConfig().GameVersion;
}

} // namespace

cMenuFlowServices& menuFlowServices()
{
    static cMenuFlowServices services;
    return services;
}

// Equal versions pass: a table that needs 5 runs on 5, while one that needs 6 brings up the
// message. The function returns at once and does not wait for the answer.
bool menuCheckTableVersion(Qd::s32 index)
{
    if (requiredVersion(index) <= programVersion())
        return true;
    auto* box = new cGUIMsgBoxProcess(text("PATCH_REQUIRED"), 0, 1);
    box->AddButton(text("MBOK"), 0, nullptr, &nothing);
    return false;
}

// A null screen is allowed: no receiver is found then, and the flow object is freed.
bool menuHandToLoadingScreen(cDelayedActivationScreen* screen, Qd::FlowObject* flow)
{
    return handTo(screen ? screen->collection : nullptr, flow);
}

// Both refusals, for the version and for an unknown table, come before the current table is set,
// so a refused start leaves the old one in place. True means that the loading screen has the flow
// object.
bool menuStartTable(Qd::s32 padIndex, Qd::s32 index, cDelayedActivationScreen* screen, Qd::s32 players)
{
    if (index == -1)
        return false;
    cMenuFlowServices& f = menuFlowServices();
    if (!menuCheckTableVersion(index))
        return false;
    Qd::s32 tableId = tableIdAt(index);
    if (tableId == -1) {
        guiLog("menus: table list index " + std::to_string(index) + " names no table");
        return false;
    }
    if (f.setCurrentTable)
        f.setCurrentTable(tableId);
    auto connected = [&](Qd::s32 pad) { return f.padConnected && f.padConnected(pad); };
    Qd::s32 active = 0;
    // A requested pad that is connected also becomes the menu's pad. Otherwise the first connected
    // one becomes active and the menu's pad stays: with pad 2 requested but only 1 and 3
    // connected, pad 1 is taken. With none connected it is 0.
    if (padIndex >= 0 && padIndex < 4 && connected(padIndex)) {
        active = padIndex;
        if (f.setGuiPad)
            f.setGuiPad(padIndex);
    } else {
        for (Qd::s32 p = 0; p < 4; ++p)
            if (connected(p)) {
                active = p;
                break;
            }
    }
    if (f.setActivePad)
        f.setActivePad(active);
    if (!f.createTableFlow) {
        guiLog("menus: the program makes no table flow");
        return false;
    }
    Qd::FlowObject* flow = f.createTableFlow(index, players, kMenuTableMovie, kMenuScoreMovie);
    return menuHandToLoadingScreen(screen, flow);
}

// Works from a table id and fails quietly: a table that needs a newer program gives false without
// a message. The pads are left as they are.
bool menuResumeSavedTable(cMETROScreenLayerHandler* handler, Qd::s32 tableId)
{
    cMenuFlowServices& f = menuFlowServices();
    if (!handler || !handler->layer || tableId < 0)
        return false;
    Qd::s32 index = tableIndexOf(tableId);
    if (index < 0 || requiredVersion(index) > programVersion() || !f.createTableFlow)
        return false;
    if (f.setCurrentTable)
        f.setCurrentTable(tableId);
    return handTo(handler->layer, f.createTableFlow(index, 0, kMenuTableMovie, kMenuScoreMovie));
}

// The games are ended before the screen is left, and they are ended even when the screen is to
// stay open.
void menuEndRunningGames(cDelayedActivationScreen* screen, bool closeScreen)
{
    if (cMenuFlowServices& f = menuFlowServices(); f.endRunningGames)
        f.endRunningGames();
    if (closeScreen && screen && screen->collection)
        screen->collection->LeaveCurrentScreen(0);
}
