// The scene framework's part in engine start and exit. Engine start
// registers every scene type and builds the type tree before its start list
// runs; engine exit clears the tree at its end. The framework's exit entries
// go into the engine's lists through the registrar the engine hands over.
#pragma once
#include "engine/core/types.h"

namespace Qd {

using SceneCallback = void (*)(void* argument);
using SceneCallbackRegistrar = bool (*)(s32 priority, SceneCallback fn, void* argument);

inline constexpr s32 kMaterialRegistryExitPriority = 1100;
inline constexpr s32 kInternedStringsExitPriority = 10000;

// Adds the exit entries: the material registry's release (1100) and the
// interned-string pool's clear (10000). False when the list refused one.
bool qdAddSceneFrameworkCallbacks(SceneCallbackRegistrar exitRegistrar);

// Registers the scene types (once) and builds the tree; the record count.
s32 qdSceneEngineStart();
// Moves every derived record back to the pending list.
void qdSceneEngineExit();

} // namespace Qd
