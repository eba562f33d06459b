#include "app/engine_start.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/io/file_system.h"
#include "engine/io/output_stream.h"
#include "engine/io/package.h"
#include "engine/material/effect_material.h"
#include "engine/material/program_code.h"
#include "engine/render/graphics_system.h"
#include "engine/anim/animation_channel.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_startup.h"
#include "engine/shaders/shader_cache.h"
#include "os/core/locale.h"
#include "platform/command_line.h"
#include <pthread.h>

namespace Qd {

namespace {

struct CallbackEntry {
    s32 priority;
    EngineCallback fn;
    void* context;
};

struct CallbackList {
    CallbackEntry entries[kStartListCapacity];
    s32 count = 0;
};

CallbackList& startList()
{
    static CallbackList list;
    return list;
}

CallbackList& exitList()
{
    static CallbackList list;
    return list;
}

pthread_t g_mainThread;
bool g_mainThreadSet = false;
// The scene framework's exit entries go into the exit list once per list.
bool g_sceneExitEntriesAdded = false;

bool add(CallbackList& list, s32 priority, EngineCallback fn, void* context)
{
    if (list.count >= kStartListCapacity)
        return false;
    list.entries[list.count++] = CallbackEntry{priority, fn, context};
    return true;
}

void run(CallbackList& list)
{
    // For each position, every earlier entry with a larger priority is
    // exchanged with it.
    for (s32 i = 0; i < list.count; ++i)
        for (s32 j = 0; j < i; ++j)
            if (list.entries[j].priority > list.entries[i].priority) {
                CallbackEntry t = list.entries[j];
                list.entries[j] = list.entries[i];
                list.entries[i] = t;
            }
    for (s32 i = 0; i < list.count; ++i)
        list.entries[i].fn(list.entries[i].context);
}

// The shader cache's file beside the program: read at engine start and
// written at exit (both at priority 200) while its switch is on.
constexpr s32 kShaderCachePriority = 200;
std::string shaderCacheFile()
{
    std::string_view (*const argument)(s32) = qdArg; // the command line's, not the format's
    const std::string_view program = argument(0);
    return qdShaderCachePath(PureString(program.data(), s32(program.size())));
}
void shaderCacheStart(void* cache)
{
    const std::string path = shaderCacheFile();
    static_cast<ShaderCache*>(cache)->load(PureString(path.data(), s32(path.size())));
}
void shaderCacheExit(void* cache)
{
    const std::string path = shaderCacheFile();
    ShaderCache& c = *static_cast<ShaderCache*>(cache);
    c.save(PureString(path.data(), s32(path.size())));
    // Its programs' names are interned: they go before the pool is cleared
    // later in the exit list.
    c.clear();
}

} // namespace

void qdRegisterShaderCacheCallbacks()
{
    qdRegisterStartCallback(kShaderCachePriority, shaderCacheStart, &qdShaderCache());
    qdRegisterExitCallback(kShaderCachePriority, shaderCacheExit, &qdShaderCache());
}

namespace {
const bool g_shaderCacheRegistered = (qdRegisterShaderCacheCallbacks(), true);

// The shared program bytes of the materials are freed late in the exit list.
constexpr s32 kProgramCodePriority = 1500;
void programCodeExit(void*) { qdReleaseProgramCodeTable(); }
const bool g_materialsRegistered = (qdRegisterExitCallback(kProgramCodePriority, programCodeExit, nullptr), true);
} // namespace

bool qdRegisterStartCallback(s32 priority, EngineCallback fn, void* context) { return add(startList(), priority, fn, context); }
bool qdRegisterExitCallback(s32 priority, EngineCallback fn, void* context) { return add(exitList(), priority, fn, context); }

void qdClearEngineCallbacks()
{
    startList().count = 0;
    exitList().count = 0;
    g_sceneExitEntriesAdded = false;
}

void qdRunStartList() { run(startList()); }
void qdRunExitList() { run(exitList()); }

void qdEngineBaseStart()
{
    g_mainThread = pthread_self();
    g_mainThreadSet = true;
    osCNumericLocale();
    if (!qdEngineClock().started())
        qdClockStart();
    qdLogAttachSections();
    qdLogApplyLevels();
    qdDefaultFileSystem->setStreamSlots(kDefaultFileStreamSlots);
}

// The scene types are registered and their tree built before the start
// list runs, so start entries may already create scene objects.
void qdEngineSceneStart()
{
    // The classes built above the scene framework attach their creators to
    // its registration table first: animation channels, model nodes and
    // meshes, effect materials.
    qdRegisterAnimationCreators();
    qdAttachModelTypes();
    Fp::qdAttachEffectTypes();
    qdRegisterEffectMaterialType();
    qdSceneEngineStart();
    if (!g_sceneExitEntriesAdded)
        g_sceneExitEntriesAdded = qdAddSceneFrameworkCallbacks(qdRegisterExitCallback);
}

void qdEngineStart(const char* commandLine, s32 length)
{
    qdEngineBaseStart();
    qdSetCommandLine(commandLine, length);
    qdEngineSceneStart();
    qdRunStartList();
}

void qdEngineStartArgs(int argc, const char* const* argv)
{
    qdEngineBaseStart();
    qdSetCommandLineArgs(argc, argv);
    qdEngineSceneStart();
    qdRunStartList();
}

BufferedOutputStream& qdGlobalBufferedStream(s32 which)
{
    static BufferedOutputStream streams[kGlobalBufferedStreams];
    return streams[which == 1 ? 1 : 0];
}

void qdEngineStop()
{
    qdPackageShutdown();
    qdDefaultFileSystem->unmountAll();
    qdRunExitList();
    qdDeleteEngineOwnedGraphicsDevices();
    for (s32 i = 0; i < kGlobalBufferedStreams; ++i)
        qdGlobalBufferedStream(i).shutdown();
    qdFreeCommandLine();
    qdLogDetachSections();
    qdSceneEngineExit();
}

bool qdIsMainThread() { return g_mainThreadSet && pthread_equal(g_mainThread, pthread_self()); }

} // namespace Qd
