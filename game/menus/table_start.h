// Starting a table and returning to the main menu: the menu screens hand a
// new flow object (a table play flow or the main menu) to the screen named
// "LoadingScreen", which starts it once the old content is gone. The flow
// objects themselves belong to the application; it fills the hooks.
#pragma once
#include "engine/core/types.h"

namespace Qd {
class FlowObject;
}
class cDelayedActivationScreen;
class cMETROScreenLayerHandler;

// The loading screen's side: it takes over the flow object it is handed
// (and deletes it when it is handed another before starting it).
class cMenuFlowReceiver {
public:
    virtual ~cMenuFlowReceiver() = default;
    virtual void SetPendingFlow(Qd::FlowObject* flow) = 0;
};

// The table play flow's play modes.
enum : Qd::s32 { kMenuPlaySingle = 0, kMenuPlaySplitScreen = -1, kMenuNoTableFlow = -100 };

struct cMenuFlowServices {
    // The table list: a record's table id, the index of a table id (-1 when
    // not listed) and the lowest program version the record needs (empty:
    // the installed tables).
    Qd::s32 (*tableIdAt)(Qd::s32 index) = nullptr;
    Qd::s32 (*tableIndexOf)(Qd::s32 tableId) = nullptr;
    Qd::s32 (*requiredVersion)(Qd::s32 index) = nullptr;
    // The program's version (empty: the game configuration's).
    Qd::s32 (*programVersion)() = nullptr;
    // The current table id and the skin's table id together.
    void (*setCurrentTable)(Qd::s32 tableId) = nullptr;
    // Pads 0..3: connected, and the GUI pad and the active input pad (which
    // is marked as set).
    bool (*padConnected)(Qd::s32 pad) = nullptr;
    void (*setGuiPad)(Qd::s32 pad) = nullptr;
    void (*setActivePad)(Qd::s32 pad) = nullptr;
    // A table play flow prepared for the record with the player count (2 to
    // 4 get a hot-seat metagame) and the table and score movies; null when
    // it cannot be made (logged).
    Qd::FlowObject* (*createTableFlow)(Qd::s32 index, Qd::s32 players, const char* tableMovie,
                                       const char* scoreMovie) = nullptr;
    // A main-menu flow object.
    Qd::FlowObject* (*createMainMenuFlow)() = nullptr;
    // Frees a flow object no screen took.
    void (*destroyFlow)(Qd::FlowObject* flow) = nullptr;
    // The running table play flow's mode; kMenuNoTableFlow when none runs.
    Qd::s32 (*playMode)() = nullptr;
    // Single play's save and exit: saves the game and leaves for the main menu.
    void (*saveAndExit)() = nullptr;
    // Ends the running games (both tables in split screen) and restarts the
    // metagame.
    void (*endRunningGames)() = nullptr;
};
cMenuFlowServices& menuFlowServices();

// The table movie, then the score movie, in every start and resume.
constexpr const char* kMenuTableMovie = "table.qdm";
constexpr const char* kMenuScoreMovie = "score.qdm";

// True when the program is new enough for the table-list record.
bool menuCheckTableVersion(Qd::s32 tableListIndex);
// Starts a table play flow through the loading screen. Index -1 does
// nothing; a table too new for the program opens "PATCH_REQUIRED". False
// when nothing was started.
bool menuStartTable(Qd::s32 padIndex, Qd::s32 tableListIndex, cDelayedActivationScreen* screen, Qd::s32 players);
// Hands the flow to the collection's "LoadingScreen" and shows it with
// parameters 0; without that screen (or a receiving handler) the flow is
// freed and the refusal logged (false).
bool menuHandToLoadingScreen(cDelayedActivationScreen* screen, Qd::FlowObject* flow);
// The signed-in resume of a saved table through the layer's loading screen.
bool menuResumeSavedTable(cMETROScreenLayerHandler* handler, Qd::s32 tableId);
// Ends the running games; with closeScreen the screen's collection leaves
// its current screen.
void menuEndRunningGames(cDelayedActivationScreen* screen, bool closeScreen);
