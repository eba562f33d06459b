// Engine start and stop around the application: main thread, "C" numeric
// locale, the command line, and the start and exit callbacks run by
// ascending priority.
#pragma once
#include "engine/core/types.h"

namespace Qd {

using EngineCallback = void (*)(void* context);

constexpr s32 kStartListCapacity = 128;
constexpr s32 kExitListCapacity = 128;
// File streams the default file system can hold open at once.
constexpr s32 kDefaultFileStreamSlots = 1024;

// Registered by static initialisers; false when the table is full.
bool qdRegisterStartCallback(s32 priority, EngineCallback fn, void* context);
bool qdRegisterExitCallback(s32 priority, EngineCallback fn, void* context);
void qdClearEngineCallbacks();
// Enters the shader cache's file load and save (priority 200 each); static
// initialisation does it once, a caller that cleared the lists may again.
void qdRegisterShaderCacheCallbacks();

// Sorts by ascending priority (exchange sort) and calls each in table order.
void qdRunStartList();
void qdRunExitList();

void qdEngineBaseStart();
// Registers the scene types, builds their tree and enters the scene
// framework's exit entries (once per exit list); both starts call it.
void qdEngineSceneStart();
// The command line as one text (split on blanks outside double quotes).
void qdEngineStart(const char* commandLine, s32 length);
// Console-style start with an argument vector.
void qdEngineStartArgs(int argc, const char* const* argv);
// In this order: package slots closed and their directories freed, the
// default file system unmounted, the exit list, the global buffered streams
// flushed and freed, the command line freed, the log sections detached, the
// scene type tree cleared.
void qdEngineStop();

bool qdIsMainThread();

// The engine's two global buffered output streams (0 and 1); the engine stop
// flushes them and frees their buffers.
class BufferedOutputStream;
constexpr s32 kGlobalBufferedStreams = 2;
BufferedOutputStream& qdGlobalBufferedStream(s32 which);

} // namespace Qd
