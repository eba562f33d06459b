// The demo table as the app tests and the screenshot test play it: the
// engine parts a table game needs, the memory sound engine, and the demo
// package played by its input script.
#pragma once
#include "app/table_game_host.h"

namespace Qd {
class GameFlowObject_Table;
class OsMemoryAudioEngine;
}

namespace kvtest {

// Starts the engine parts (once) and gives the sound player a fresh memory
// sound engine, which it returns.
Qd::OsMemoryAudioEngine* startTableEngine();

// The demo package scripted by data/tables/demo/input.txt on that engine;
// a script that does not parse fails the calling test.
Qd::GameTablePlayOptions scriptedDemo(Qd::OsMemoryAudioEngine* sound);

// Sets the flow object up in the mode, loads, finishes, creates its device
// objects and starts it, as the flow loader makes it current; a set-up or
// load that fails fails the calling test.
void beginTableFlow(Qd::GameFlowObject_Table& flow, Qd::s32 mode);

} // namespace kvtest
