// Snapshot round trips of the game modes, tasks, delayers and delayed calls,
// the interfaces' processing after a restore, and what an engine leaves
// behind when it is destroyed.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/boolean_field.h"
#include "logic/blocks/delayer.h"
#include "logic/blocks/far_send.h"
#include "logic/blocks/random_switch.h"
#include "logic/blocks/resource_owner.h"
#include "logic/blocks/task.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Keeps one engine state in a fixed 64 KiB buffer. save records how many bytes were written, and
// restore reads exactly that range, so save has to run first. Restoring leaves the bytes alone, so
// the same snapshot can be loaded again.
struct Snapshot {
    std::vector<Qd::u8> bytes = std::vector<Qd::u8>(1 << 16);
    Qd::u32 size = 0;
    bool save(GLEngine& e) {
        DataBufferStream out;
        out.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
        bool ok = e.saveLogicState(out);
        // Taken even when saving fails, so a caller has to check the result before using the
        // snapshot.
        size = out.position;
        return ok;
    }
    void restore(GLEngine& e) {
        DataBufferStream in;
        in.openRaw(bytes.data(), size);
        e.restoreLogicState(in);
    }
};
} // namespace

TEST(DelaySnapshots, OwnersAndTasksComeBack) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owners.py"));
    call(e, "B", "activate");
    call(e, "ib", "enableProcess");
    call(e, "A", "activate"); // B paused
    Snapshot s;
    ASSERT_TRUE(s.save(e));
    // Stops all owners, so the four flags checked on B below can only have come from the snapshot.
    e.resetPass();
    delayTrace().clear();
    s.restore(e);
    // The flags are put back without replaying B's pause or A's start, either of which would have
    // left trace lines.
    EXPECT_EQ(delayTrace(), ""); // no owner operation runs
    auto* b = static_cast<GLResourceOwner*>(e.findObject("B"));
    EXPECT_TRUE(b->Activated && b->Paused && b->Allocated && b->StartSignalEmited);
    // ib was off when saved (released by the pause): it stays off.
    EXPECT_FALSE(static_cast<TraceInterface*>(e.findObject("ib"))->processEnabled);
}

TEST(DelaySnapshots, InterfaceSavedOnComesBackOnlyWhileItsOwnerRuns) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owners.py"));
    call(e, "B", "activate");
    call(e, "ib", "enableProcess");
    auto* ib = static_cast<TraceInterface*>(e.findObject("ib"));
    ASSERT_TRUE(ib->processEnabled);
    Snapshot s;
    ASSERT_TRUE(s.save(e));
    // B is running both in the snapshot and at this moment, so the interface may come back
    // switched on.
    s.restore(e);
    EXPECT_TRUE(ib->processEnabled);
    EXPECT_TRUE(ib->active);
    // The after-restore step with the owner stopped: a record that had
    // processing on leaves it off.
    call(e, "B", "deactivate");
    // Written directly because enableProcess refuses while the owner is stopped; the step below
    // needs a set flag to turn down.
    ib->processEnabled = 1;
    GLProcessableBase::reapplyAfterRestore(ib);
    EXPECT_FALSE(ib->processEnabled);
}

TEST(DelaySnapshots, TaskQueueAndDelayerComeBack) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_tasks.py"));
    call(e, "A", "Start");
    call(e, "B", "Start");
    Snapshot s;
    ASSERT_TRUE(s.save(e));
    // Disturbs the queue first, so the checks below cannot pass on leftover state.
    call(e, "M", "forcedStopAll");
    delayTrace().clear();
    s.restore(e);
    EXPECT_EQ(delayTrace(), "");
    auto* m = static_cast<TaskManager*>(e.findObject("M"));
    ASSERT_EQ(m->Queue.count(), 2);
    EXPECT_EQ(m->Active, e.findObject("B"));
    EXPECT_EQ(m->Queue[1], e.findObject("A"));
    // Shows the restored queue works and not just compares equal: stopping B hands over to A,
    // which waited behind it.
    call(e, "B", "Stop");
    EXPECT_EQ(delayTrace(), "0 B.Stopped void\n0 A.Started void\n");
}

TEST(DelaySnapshots, HotseatFilterKeepsSharedStateOut) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_tasks.py"));
    auto* m = static_cast<TaskManager*>(e.findObject("M"));
    // findProperty returns an index into the type's property table. The filter is asked about that
    // descriptor directly, so no snapshot is written in this test.
    const GLPropertyDescriptor& active = m->type->properties[m->findProperty(GLStr::fromText("Active"))];
    EXPECT_TRUE(m->isPropertySaved(active));
    m->SkipHotseat = 1;
    e.hotseat = true;
    EXPECT_FALSE(m->isPropertySaved(active));
    auto* p = static_cast<TaskPausable*>(e.findObject("P"));
    const GLPropertyDescriptor& paused = p->type->properties[p->findProperty(GLStr::fromText("Paused"))];
    EXPECT_FALSE(p->isPropertySaved(paused)); // its manager's flag
    auto* a = static_cast<Task*>(e.findObject("A"));
    // The same manager flag is still set, yet a task's priority is kept: the filter drops single
    // properties, not whole objects.
    EXPECT_TRUE(a->isPropertySaved(a->type->properties[a->findProperty(GLStr::fromText("priority"))]));
}

TEST(DelaySnapshots, HotseatFilterOfFieldsAndDelayers) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_fields.py"));
    auto* f = static_cast<BooleanField*>(e.findObject("f3"));
    const GLPropertyDescriptor& field = f->type->properties[f->findProperty(GLStr::fromText("Field"))];
    e.hotseat = true;
    // Hotseat mode alone drops nothing; the field is left out only when its own skipHotseat is set
    // as well.
    EXPECT_TRUE(f->isPropertySaved(field));
    f->skipHotseat = 1;
    EXPECT_FALSE(f->isPropertySaved(field));
    e.hotseat = false;
    EXPECT_TRUE(f->isPropertySaved(field)); // table snapshots keep it

    BlocksEngine d;
    ASSERT_TRUE(loadDelayFixture(d, "delay_delayers.py"));
    auto* dl = static_cast<DelayerINT*>(d.findObject("d"));
    const GLPropertyDescriptor& timeout = dl->type->properties[dl->findProperty(GLStr::fromText("timeout"))];
    const GLPropertyDescriptor& owner = dl->type->properties[dl->findProperty(GLStr::fromText("Owner"))];
    // Owner is left out before this test sets either flag, unlike timeout, which depends on both.
    EXPECT_FALSE(dl->isPropertySaved(owner));
    dl->skipHotseat = 1;
    d.hotseat = true;
    EXPECT_FALSE(dl->isPropertySaved(timeout));
    d.hotseat = false;
    EXPECT_TRUE(dl->isPropertySaved(timeout));
}

TEST(DelaySnapshots, DestroyedEngineLeavesNothingBehind) {
    // The count outlives any engine, so it is compared with a starting value instead of zero.
    Qd::s32 before = DelayedCallBase::pendingCount(nullptr);
    {
        BlocksEngine e;
        ASSERT_TRUE(loadDelayFixture(e, "delay_calls.py"));
        callInt(e, "a", "call", 1);
        callInt(e, "b", "call", 2);
        callInt(e, "b", "call", 3);
        BlocksEngine m;
        ASSERT_TRUE(loadDelayFixture(m, "delay_messages.py"));
        callInt(m, "s", "Send", 1);
        // One call from a and two from b make three; the Send in the second engine adds none.
        EXPECT_EQ(DelayedCallBase::pendingCount(nullptr), before + 3);
    }
    // The sanitizer build checks that the receiver lists were freed.
    EXPECT_EQ(DelayedCallBase::pendingCount(nullptr), before);
}

TEST(DelaySnapshots, RestoredQueuesAndBagsAreBounded) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_tasks.py"));
    auto* m = static_cast<TaskManager*>(e.findObject("M"));
    auto* a = static_cast<TaskBase*>(e.findObject("A"));
    auto* b = static_cast<TaskBase*>(e.findObject("B"));
    // As a hostile record could leave them: unknown indexes read as none.
    m->Queue.append(b);
    m->Queue.append(nullptr);
    m->Queue.append(a);
    m->Queue.append(b);
    // The queue b, null, a, b becomes b, a: the empty entry goes, and a repeated task keeps its
    // first place.
    m->afterSnapshotRead();
    ASSERT_EQ(m->Queue.count(), 2);
    EXPECT_EQ(m->Queue[0], b);
    EXPECT_EQ(m->Queue[1], a);
    call(e, "C", "Start"); // walks the queue
    EXPECT_EQ(m->Active, e.findObject("C"));

    BlocksEngine r;
    ASSERT_TRUE(loadDelayFixture(r, "delay_random.py"));
    auto* c4 = static_cast<CircularRandomSwitchBase*>(r.findObject("c4"));
    c4->Cases.clear();
    // With four outputs the valid entries are 0 to 3, so only 1 survives of these four.
    for (Qd::s64 v : {Qd::s64{-5}, Qd::s64{40}, Qd::s64{1}, std::numeric_limits<Qd::s64>::min()})
        c4->Cases.append(v);
    for (int i = 0; i < 1000; ++i)
        c4->LastCases.append(i % 7);
    // The largest possible distance would keep all 1000 remembered picks, so the 32 checked below
    // is a separate upper limit.
    c4->minDistance = std::numeric_limits<Qd::s64>::max();
    c4->afterSnapshotRead();
    ASSERT_EQ(c4->Cases.count(), 1);
    EXPECT_EQ(c4->LastCases.count(), 32);
    delayTrace().clear();
    // The only bag entry is 1, counted from zero, so o2 fires. It is picked although 1 was also
    // fed into the recent picks, and the draw still ends.
    call(r, "c4", "input");
    EXPECT_EQ(delayTrace(), "0 o2 void\n");
}
