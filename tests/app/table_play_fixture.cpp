/*
 * Prepares a demo table test in three steps: the engine with an in-memory sound engine, the play
 * options with their parsed input script, then the flow object's start. The sound engine returned
 * by the first step goes into the options of the second.
 */
#include "table_play_fixture.h"

#include "app/engine_start.h"
#include "game/flow/load_list.h"
#include "game/flow/resource_set.h"
#include "app/table_flow.h"
#include "engine/core/clock.h"
#include "engine/io/file_system.h"
#include "logic/core/string_pool.h"
#include "logic/core/type_map.h"
#include "logic/program/program_types.h"
#include "os/audio/audio_memory.h"
#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Qd;

namespace kvtest {

OsMemoryAudioEngine* startTableEngine()
{
    // The scene types as the game registers them (the ball model's sparks
    // need the effect types).
    qdEngineSceneStart();
    if (!qdEngineClock().started())
        qdClockStart();
    qdDefaultFileSystem->setStreamSlots(8);
    glRegisterAllProgramTypes(GLTypeRegistrar::instance());
    glRegistryStart();
    GLStringPool::instance();
    auto memory = std::make_unique<OsMemoryAudioEngine>(2);
    // Taken before the move empties the unique_ptr; the caller gets a pointer it does not own and
    // must not delete.
    OsMemoryAudioEngine* engine = memory.get();
    sndInit(std::move(memory));
    return engine;
}

GameTablePlayOptions scriptedDemo(OsMemoryAudioEngine* sound)
{
    std::ifstream f(KV_SOURCE_DIR "/data/tables/demo/input.txt");
    EXPECT_TRUE(f);
    std::stringstream text;
    text << f.rdbuf();
    GameTablePlayOptions o;
    o.table = "data_steam/tables/demo.qdp";
    o.scripted = true;
    o.memorySound = sound;
    std::string error;
    // A failed expectation does not stop here, so the options are returned even then.
    EXPECT_TRUE(glParseTableScript(text.str(), o.script, error)) << error;
    return o;
}

void beginTableFlow(GameFlowObject_Table& flow, s32 mode)
{
    // A failed ASSERT returns from this function only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop too.
    ASSERT_TRUE(flow.setUp(mode));
    LoadList list;
    ResourceSet set;
    flow.load(list);
    ASSERT_EQ(flow.loadError(), "");
    flow.finishLoad(set);
    flow.createDeviceObjects();
    flow.start();
}

} // namespace kvtest
