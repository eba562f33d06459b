/*
 * Runs two loader threads against one registry and the process-wide name pool while the main
 * thread interns and purges. Each loader has its own stream, table and nodes over the shared
 * records, which nobody changes once the threads start. The final checks wait for both joins,
 * because the counts are settled only then.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "engine/core/interned_string.h"
#include "engine/io/input_stream.h"
#include "engine/scene/material.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/object_table.h"
#include "engine/scene/transformable.h"
#include "scene_test_support.h"

using namespace Qd;
using namespace Qd::Fp;
using SceneTest::Bytes;

// A loader thread reads nodes (interning their names) and registers
// materials while the main thread interns, releases and purges the same:
// the pool and the registry stay consistent and every entry goes away.
TEST(SceneThreads, LoaderAndMainThreadShareThePoolAndTheRegistry)
{
    SceneTest::ensureSceneTypes();
    // Entries may already be live from elsewhere in the process, so the end is compared with this
    // baseline, not with zero.
    const s32 liveBefore = InternedStringPool::liveEntryCount();
    Bytes records;
    for (int i = 0; i < 200; ++i) {
        // Ten names over 200 records make the threads meet on the same pool entries again and
        // again.
        const std::string name = "shared" + std::to_string(i % 10);
        records.u32(0x1001).append(SceneTest::baseRecord(0, name)).identity().u32(0);
    }
    MaterialRegistry registry;
    auto loader = [&] {
        for (int round = 0; round < 5; ++round) {
            MemoryInputStream in(records.data.data(), records.size());
            ObjectTable table;
            std::vector<std::unique_ptr<Space>> nodes;
            for (int i = 0; i < 200; ++i)
                nodes.emplace_back(Space::readTyped(in, table));
            for (int i = 0; i < 20; ++i) {
                auto* m = new Material();
                registry.insert(m);
                // Leaves the registry as the only holder, so a purge on the main thread may take
                // the material from here on.
                m->release();
            }
        }
    };
    std::thread a(loader), b(loader);
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "shared" + std::to_string(i % 10);
        InternedString s(name.data(), static_cast<s32>(name.size()));
        InternedString copy = s;
        if (i % 100 == 0)
            registry.purgeUnused();
    }
    a.join();
    b.join();
    // Collects materials inserted after the loop's last purge.
    registry.purgeUnused();
    EXPECT_EQ(InternedStringPool::liveEntryCount(), liveBefore);
    for (s32 i = 0; i < registry.slotCount(); ++i)
        EXPECT_EQ(registry.materialAt(i), nullptr);
}
