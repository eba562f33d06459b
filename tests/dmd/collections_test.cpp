// The display collections: growth, copies, references held by messages and
// the lazily sorted maps.
#include "tests/dmd/dmd_test_support.h"

#include "table/dmd/dmd_collections.h"

#include <gtest/gtest.h>

namespace {
// Wraps the new object at once, so the returned pointer holds its only reference and dropping it
// releases the message to its pool.
GLPtr<MsgBase> newMessage(DmTestEngine& e, const char* name) {
    GLTarget* o = GLTypeMap::instance().createObject(&e, GLStr::fromText("Msg"), GLStr::fromText(name), true);
    return GLPtr<MsgBase>(dynamic_cast<MsgBase*>(o));
}
} // namespace

TEST(DmdCollections, ArraysGrowByDoublingAndCopyExactly) {
    DmArray<int> a;
    std::vector<Qd::s32> capacities;
    for (int i = 0; i < 5; ++i) {
        a.pushBack(i);
        capacities.push_back(a.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<Qd::s32>{1, 2, 4, 4, 8}));
    DmArray<int> copy(a);
    // A copy allocates for the 5 elements in use, not for the source's capacity of 8.
    EXPECT_EQ(copy.capacity(), 5);
    EXPECT_TRUE(copy == a);
    DmArray<int> emptied = a;
    emptied.clear();
    DmArray<int> zero(emptied);
    // Clearing keeps the storage, and a copy of a cleared array has storage of capacity 0. An
    // array that was never filled copies to one without storage, so the two empty states stay
    // distinct.
    EXPECT_TRUE(zero.hasStorage());
    EXPECT_EQ(zero.capacity(), 0);
    DmArray<int> none;
    DmArray<int> noneCopy(none);
    EXPECT_FALSE(noneCopy.hasStorage());
    a.removeAt(0);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a.count(), 4);
}

TEST(DmdCollections, MessageReferencesFollowTheirHolders) {
    DmTestEngine e;
    const Qd::s32 live = PooledObject<Msg>::pool().liveCount();
    DmArray<GLPtr<MsgBase>> messages;
    messages.pushBack(newMessage(e, "m1"));
    // A raw pointer that adds no reference; it must not be used once the last holder lets go.
    MsgBase* m = messages[0].get();
    EXPECT_EQ(m->referenceCount, 1u);
    {
        DmArray<GLPtr<MsgBase>> copy = messages;
        EXPECT_EQ(m->referenceCount, 2u);
    }
    EXPECT_EQ(m->referenceCount, 1u);
    DmMap<GLPtr<MsgBase>, DMIEventEntry> ends;
    DMIEventEntry entry;
    entry.data = dmText("first");
    // The map's key is itself a counted pointer, hence the second reference.
    ends.insert(messages[0], entry);
    EXPECT_EQ(m->referenceCount, 2u);
    DMIEventEntry replaced;
    replaced.data = dmText("second");
    // Setting an existing key replaces the value in place, with no new entry and no extra
    // reference.
    ends.set(messages[0], replaced);
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(m->referenceCount, 2u);
    EXPECT_TRUE(ends.at(0).value.data.equals(dmText("second")));
    // The map key alone now keeps the message alive, until removeAt returns it to the pool.
    messages.clear();
    EXPECT_EQ(m->referenceCount, 1u);
    EXPECT_EQ(PooledObject<Msg>::pool().liveCount(), live + 1);
    ends.removeAt(0);
    EXPECT_EQ(PooledObject<Msg>::pool().liveCount(), live);
    EXPECT_EQ(ends.count(), 0);
    EXPECT_TRUE(ends.entries().hasStorage());
}

// Inserts only append and mark the map unsorted; the next find sorts it. An index taken before a
// find may therefore name another entry afterwards: key 3 moves from index 0 to 2.
TEST(DmdCollections, MapsSortAtTheNextLookup) {
    DmMap<Qd::s32, bool> map;
    EXPECT_EQ(map.find(3), -1);
    EXPECT_FALSE(map.unsorted());
    for (Qd::s32 k : {3, 1, 2})
        map.insert(k, true);
    EXPECT_TRUE(map.unsorted());
    EXPECT_EQ(map.at(0).key, 3);
    EXPECT_EQ(map.at(2).key, 2);
    EXPECT_EQ(map.find(2), 1);
    EXPECT_EQ(map.at(0).key, 1);
    EXPECT_EQ(map.at(2).key, 3);
    map.remove(1);
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(map.find(1), -1);
    DmMap<Qd::s32, bool> other;
    other.swap(map);
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(other.count(), 2);
}

TEST(DmdCollections, ObjectKeysUseTheWholeAddress) {
    // Two addresses equal in their low 32 bits stay two keys.
    auto* a = reinterpret_cast<Event*>(std::uintptr_t{0x100000010});
    auto* b = reinterpret_cast<Event*>(std::uintptr_t{0x200000010});
    DmMap<Event*, bool> map;
    // The larger address goes in first, so finding a at 0 proves a sort by full address. The low
    // 32 bits are 0x10 in both. The pointers are only compared, never dereferenced.
    map.insert(b, true);
    map.insert(a, false);
    EXPECT_EQ(map.find(a), 0);
    EXPECT_EQ(map.find(b), 1);
    EXPECT_EQ(DmKeyCompare<Event*>::compare(a, b), -1);
}
