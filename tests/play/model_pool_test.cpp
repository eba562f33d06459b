// Pooled models: one pool and one queued load per name, instances handed
// out by their in-use flag (copies with their own nodes on demand), pools
// that never move, and the broken set-ups.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/io/input_stream.h"
#include "play_model_support.h"
#include "table/play/table_resources.h"
#include "tools/modelwrite/model_bytes.h"

namespace {

struct LoadListDouble : TableLoadList {
    bool isSealed = false;
    std::vector<std::string> queued;
    bool sealed() const override { return isSealed; }
    void add(Qd::Fp::Loadable& item, std::string_view name) override
    {
        item.name.assign(name.data(), static_cast<Qd::s32>(name.size()));
        item.queued();
        queued.emplace_back(name);
    }
    void addAnimation(Qd::Fp::Animation&, std::string_view name) override { queued.emplace_back(name); }
};

// Loads the door model into instance 0, as the load list would.
void loadFirst(ModelPool& pool)
{
    PlayTest::ensureTypes();
    ModelWrite::Model m;
    m.root.name = "root";
    ModelWrite::Node door;
    door.name = "door";
    m.root.children = {door};
    const std::vector<ModelWrite::u8> bytes = ModelWrite::write(m);
    Qd::MemoryInputStream in(bytes.data(), static_cast<Qd::s32>(bytes.size()));
    ASSERT_TRUE(pool[0].loadFromStream(Qd::PureString("door.qdm", 8), in, nullptr));
}

} // namespace

TEST(ModelPool, OnePoolAndOneLoadPerName)
{
    LoadListDouble load;
    ModelPoolList pools;
    ModelPool& a = ModelPool::acquire(load, pools, "tables/x/ball.qdm");
    ModelPool& b = ModelPool::acquire(load, pools, "tables/x/ball.qdm");
    ModelPool& c = ModelPool::acquire(load, pools, "tables/x/cap.qdm");
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &c);
    EXPECT_EQ(load.queued, (std::vector<std::string>{"tables/x/ball.qdm", "tables/x/cap.qdm"}));
    EXPECT_EQ(a.name(), "tables/x/ball.qdm");
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(a[0].inUse, 0);
    EXPECT_EQ(&ModelPool::find(pools, "tables/x/cap.qdm"), &c);
    EXPECT_THROW(ModelPool::find(pools, "tables/x/cup.qdm"), std::logic_error);
    load.isSealed = true;
    EXPECT_EQ(&ModelPool::acquire(load, pools, "tables/x/ball.qdm"), &a) << "a known name needs no load";
    EXPECT_THROW(ModelPool::acquire(load, pools, "tables/x/new.qdm"), std::logic_error);
    EXPECT_EQ(pools.count(), 2);
}

TEST(ModelPool, InstancesAreReusedBeforeCopying)
{
    LoadListDouble load;
    ModelPoolList pools;
    ModelPool& pool = ModelPool::acquire(load, pools, "door");
    loadFirst(pool);
    RModel& first = ModelPool::takeInstance(pool);
    RModel& second = ModelPool::takeInstance(pool);
    RModel& third = ModelPool::takeInstance(pool);
    EXPECT_EQ(&first, &pool[0]);
    EXPECT_EQ(pool.count(), 3);
    EXPECT_TRUE(first.inUse && second.inUse && third.inUse);
    ASSERT_NE(second.root, nullptr);
    EXPECT_NE(second.root, first.root) << "a copy has its own nodes";
    EXPECT_NE(second.findNode(Qd::PureString("door", 4)), nullptr);
    for (RModel* m : {&first, &second, &third})
        ModelPool::release(*m);
    EXPECT_EQ(&ModelPool::takeInstance(pool), &first);
    EXPECT_EQ(pool.count(), 3) << "no copy while one is free";
    EXPECT_EQ(&ModelPool::takeInstance(pool), &second);
}

TEST(ModelPool, TheSixtyFifthPoolStartsAChunkAndNoneMoves)
{
    LoadListDouble load;
    ModelPoolList pools;
    std::vector<ModelPool*> made;
    for (int i = 0; i < 65; ++i)
        made.push_back(&ModelPool::acquire(load, pools, "m" + std::to_string(i)));
    EXPECT_EQ(pools.chunkCount(), 2);
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(&pools[i], made[static_cast<size_t>(i)]);
    EXPECT_EQ(&ModelPool::find(pools, "m64"), made[64]);
}
