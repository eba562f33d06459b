// The platform singleton and the entry points the engine calls at start-up,
// every frame and at exit.
#pragma once
#include "engine/core/types.h"
#include "platform/process_manager.h"
#include "platform/singleton.h"
#include <vector>

namespace PlatformLib {

class PermanentStorage;

class PPlatform : public Singleton<PPlatform> {
public:
    ProcessManager& GetProcessManager() { return m_processManager; }
    std::vector<PermanentStorage*>& PermanentStorages() { return m_storages; }

private:
    ProcessManager m_processManager;
    std::vector<PermanentStorage*> m_storages;
};

// Identity values that mean "no user" (all ones after platformStart).
extern Qd::u64 platformNoUserId;
extern Qd::u64 platformNoUserId2;
// Counts 0.01 per shutdown wait pass; the exit loop gives up above 5.0.
extern float platformShutdownClock;

// Hooks the services built on this layer install to be created at start.
using PlatformStartHook = void (*)();
void platformAddStartHook(PlatformStartHook hook);

void platformStart();
// The files of the player's data folder the last platformStart found to be
// no files (a folder, pipe or device under a data file's name) and moved
// aside, by their new names; the player is told once.
const std::vector<std::string>& platformDataFilesSetAside();
void platformUpdate();
void platformBroadcast1();
void platformBroadcast2();
void platformBroadcast3();
void platformBeginShutdown();
void platformShutdownWait();
bool platformShutdownDone();
void platformShutdown();

} // namespace PlatformLib
