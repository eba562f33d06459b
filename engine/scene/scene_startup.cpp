/*
 * Ties the scene framework to engine start and exit by building and clearing the type tree and
 * handing two cleanup callbacks to a registrar.
 */
#include "engine/scene/scene_startup.h"

#include "engine/core/interned_string.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/scene_types.h"

namespace Qd {

namespace {

void clearMaterialRegistry(void* registry) { static_cast<MaterialRegistry*>(registry)->clear(); }
void clearInternedStrings(void*) { InternedStringPool::clear(); }

} // namespace

bool qdAddSceneFrameworkCallbacks(SceneCallbackRegistrar exitRegistrar)
{
    // Both calls are made before the results are joined, so a refused first entry does not skip
    // the second.
    const bool a = exitRegistrar(kMaterialRegistryExitPriority, clearMaterialRegistry, &MaterialRegistry::global());
    const bool b = exitRegistrar(kInternedStringsExitPriority, clearInternedStrings, nullptr);
    return a && b;
}

s32 qdSceneEngineStart()
{
    qdRegisterSceneTypes();
    return TypeInfo::buildTree();
}

void qdSceneEngineExit() { TypeInfo::clearTree(); }

} // namespace Qd
