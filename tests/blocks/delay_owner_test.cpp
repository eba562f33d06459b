// Game modes arbitrating a shared resource: signal order of the common
// sequences, delayed starts, equal priorities, the silent reset, interfaces
// that claim nothing, pausers and the priority table's bounds.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/game_mode_switch.h"
#include "logic/blocks/pauser.h"
#include "logic/blocks/resource_owner.h"

#include <gtest/gtest.h>

namespace {
GLResourceOwner* owner(GLEngine& e, const char* n) { return static_cast<GLResourceOwner*>(e.findObject(n)); }
} // namespace

TEST(DelayOwners, HigherOwnerPausesTheLowerAndGivesItBack) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owners.py"));
    call(e, "B", "activate");
    EXPECT_EQ(delayTrace(), "0 ib acquire\n0 B.started void\n0 ib setOn\n");
    delayTrace().clear();
    call(e, "A", "activate");
    EXPECT_EQ(delayTrace(), "0 B.beforePause void\n"
                            "0 ib pause+release\n"
                            "0 ib release\n"
                            "0 B.Paused void\n"
                            "0 ia acquire\n"
                            "0 A.started void\n");
    EXPECT_FALSE(owner(e, "B")->isRunning());
    EXPECT_TRUE(owner(e, "B")->isPausedWhileActivated());
    delayTrace().clear();
    call(e, "A", "deactivate");
    EXPECT_EQ(delayTrace(), "0 A.beforeStopped void\n"
                            "0 ia release\n"
                            "0 ib acquire\n"
                            "0 ib resume\n"
                            "0 B.continued void\n"
                            "0 A.stoped void\n");
    EXPECT_TRUE(owner(e, "B")->isRunning());
    delayTrace().clear();
    call(e, "B", "deactivate");
    EXPECT_EQ(delayTrace(), "0 B.beforeStopped void\n0 ib setOff\n0 ib release\n0 B.stoped void\n");
}

TEST(DelayOwners, BlockedActivationStartsOnceTheWayIsFree) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owners.py"));
    call(e, "A", "activate");
    delayTrace().clear();
    call(e, "B", "activate");
    EXPECT_EQ(delayTrace(), "0 B.delayedStart void\n");
    call(e, "B", "activate"); // already activated: nothing
    delayTrace().clear();
    call(e, "A", "deactivate");
    EXPECT_EQ(delayTrace(), "0 A.beforeStopped void\n"
                            "0 ia release\n"
                            "0 ib acquire\n"
                            "0 B.started void\n"
                            "0 ib setOn\n"
                            "0 A.stoped void\n");
}

TEST(DelayOwners, EqualPrioritiesRunTogetherAndTheLaterOneHoldsTheTableEntry) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owners.py"));
    call(e, "B", "activate");
    call(e, "C", "activate");
    EXPECT_TRUE(owner(e, "B")->isRunning());
    EXPECT_TRUE(owner(e, "C")->isRunning());
    ASSERT_EQ(e.resourceOwners.count(), 11);
    EXPECT_EQ(e.resourceOwners[5], e.findObject("C"));
    EXPECT_EQ(e.resourceOwners[10], e.findObject("A"));
    for (int p : {0, 1, 2, 3, 4, 6, 7, 8, 9})
        EXPECT_EQ(e.resourceOwners[p], nullptr);
    // A pauses both; B is listed before C only by start order.
    delayTrace().clear();
    call(e, "A", "activate");
    EXPECT_NE(delayTrace().find("B.Paused"), std::string::npos);
    EXPECT_NE(delayTrace().find("C.Paused"), std::string::npos);
}

TEST(DelayOwners, ResetLeavesEveryOwnerStoppedSilently) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owners.py"));
    call(e, "B", "activate");
    call(e, "A", "activate");
    delayTrace().clear();
    e.resetPass();
    EXPECT_EQ(delayTrace(), "");
    for (const char* n : {"A", "B", "C"}) {
        GLResourceOwner* o = owner(e, n);
        EXPECT_FALSE(o->Activated || o->Paused || o->Allocated || o->StartSignalEmited) << n;
    }
    // The relations survive: B is still blocked by A.
    call(e, "A", "activate");
    delayTrace().clear();
    call(e, "B", "activate");
    EXPECT_EQ(delayTrace(), "0 B.delayedStart void\n");
}

TEST(DelayOwners, StoppedWhilePausedStartsButStaysPaused) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owners.py"));
    call(e, "B", "activate");
    call(e, "A", "activate");
    call(e, "B", "deactivate"); // stopped while paused
    GLResourceOwner* b = owner(e, "B");
    EXPECT_FALSE(b->Activated);
    EXPECT_TRUE(b->Paused);
    call(e, "A", "deactivate"); // resumeIfFree clears Paused only
    EXPECT_FALSE(b->Paused);
    EXPECT_FALSE(b->isRunning());
}

TEST(DelayOwners, NonExclusiveInterfaceClaimsNothingAndDuplicatesAreCalledOnce) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owner_ro.py"));
    auto* lamp = dynamic_cast<GLResource*>(e.findObject("m"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->interfaces.count(), 3); // ia once, ib twice
    call(e, "B", "activate");
    EXPECT_EQ(delayTrace(), "0 ib acquire\n0 ib acquire\n0 B.started void\n");
    delayTrace().clear();
    call(e, "A", "activate");
    EXPECT_EQ(delayTrace(), "0 ia acquire\n0 A.started void\n");
    EXPECT_TRUE(owner(e, "B")->isRunning());
    // B pauses when something else pauses it: its interface hears it once.
    delayTrace().clear();
    owner(e, "B")->pause(false);
    EXPECT_EQ(delayTrace(), "0 B.beforePause void\n0 ib pause\n0 B.Paused void\n");
}

TEST(DelayOwners, InterfaceProcessingFollowsItsOwner) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owners.py"));
    auto* ib = static_cast<TraceInterface*>(e.findObject("ib"));
    call(e, "ib", "enableProcess"); // owner stopped: stays off
    EXPECT_FALSE(ib->processEnabled);
    call(e, "B", "activate");
    call(e, "ib", "enableProcess");
    EXPECT_TRUE(ib->processEnabled);
    call(e, "A", "activate"); // pause with release switches it off
    EXPECT_FALSE(ib->processEnabled);
    call(e, "ib", "enableProcess"); // activated but paused: stays off
    EXPECT_FALSE(ib->processEnabled);
}

TEST(DelayPausers, PauserLinksOwnersThatShareNothingAndNests) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_pausers.py"));
    call(e, "P", "activate");
    delayTrace().clear();
    call(e, "G", "activate");
    EXPECT_EQ(delayTrace(), "0 P.beforePause void\n0 P.Paused void\n0 G.started void\n");
    delayTrace().clear();
    call(e, "G", "deactivate");
    EXPECT_EQ(delayTrace(), "0 G.beforeStopped void\n0 P.continued void\n0 G.stoped void\n");

    // X pauses Y pauses Z. Y's pause releases Z, which nothing running blocks
    // any more: Z continues while Y stands paused.
    call(e, "Z", "activate");
    call(e, "Y", "activate");
    delayTrace().clear();
    call(e, "X", "activate");
    EXPECT_EQ(delayTrace(), "0 Y.beforePause void\n"
                            "0 Z.continued void\n"
                            "0 Y.Paused void\n"
                            "0 X.started void\n");
    EXPECT_TRUE(owner(e, "Z")->isRunning());
    EXPECT_TRUE(owner(e, "X")->isRunning());
    delayTrace().clear();
    call(e, "X", "deactivate");
    EXPECT_EQ(delayTrace(), "0 X.beforeStopped void\n"
                            "0 Z.beforePause void\n"
                            "0 Z.Paused void\n"
                            "0 Y.continued void\n"
                            "0 X.stoped void\n");
}

TEST(DelayPausers, SizedPauserLinksOnlyItsSlotsAndTheSlotsAreClamped) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_pausers.py"));
    auto* g = owner(e, "G");
    EXPECT_EQ(g->lowerOwners.count(), 2); // P and Q1, not Q4
    EXPECT_EQ(g->lowerOwners[0], e.findObject("P"));
    EXPECT_EQ(g->lowerOwners[1], e.findObject("Q1"));
    // A size above the sixteen slots links the sixteen.
    GLTarget* big = e.createObject(GLStr::fromText("PauserX40"), GLStr::fromText("big"), GLStr::fromText("big"), false);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->instanceSize, 40);
    auto* px = static_cast<PauserX*>(big);
    px->Game = g;
    for (auto*& slot : px->Pause)
        slot = owner(e, "Q4");
    px->onStart();
    EXPECT_EQ(g->lowerOwners.count(), 3);
}

TEST(DelayOwners, PriorityTableIsBounded) {
    registerDelayTypes();
    CapturedLog log;
    BlocksEngine e;
    auto make = [&](const char* n) {
        return static_cast<GLResourceOwner*>(
            e.createObject(GLStr::fromText("ResourceOwner"), GLStr::fromText(n), GLStr::fromText(n), false));
    };
    GLResourceOwner* neg = make("neg");
    GLResourceOwner* huge = make("huge");
    GLResourceOwner* seven = make("seven");
    Qd::s64 p = -3;
    neg->setProperty(neg->findProperty(GLStr::fromText("priority")), &p);
    p = 1000000000000LL;
    huge->setProperty(huge->findProperty(GLStr::fromText("priority")), &p);
    p = 7;
    seven->setProperty(seven->findProperty(GLStr::fromText("priority")), &p);
    EXPECT_EQ(neg->priority, -3);
    EXPECT_EQ(huge->priority, 0); // refused
    EXPECT_NE(log.lines.find("huge: priority 1000000000000 refused"), std::string::npos);
    e.startPass();
    ASSERT_EQ(e.resourceOwners.count(), 8);
    EXPECT_EQ(e.resourceOwners[7], seven);
    EXPECT_EQ(e.resourceOwners[0], huge);
    // A negative priority arbitrates but has no entry.
    neg->activate();
    EXPECT_TRUE(neg->isRunning());
    // Destroying an owner clears its entry.
    seven->~GLResourceOwner();
    new (seven) GLResourceOwner();
    EXPECT_EQ(e.resourceOwners[7], nullptr);
}

TEST(DelayOwners, FakeOwnerAlwaysRunsAndCannotBePaused) {
    registerDelayTypes();
    BlocksEngine e;
    auto* fake = static_cast<GLResourceOwnerBase*>(e.createObject(
        GLStr::fromText("FakeResourceOwner"), GLStr::fromText("f"), GLStr::fromText("f"), false));
    ASSERT_NE(fake, nullptr);
    EXPECT_TRUE(fake->isRunning());
    EXPECT_FALSE(fake->isActivated());
    EXPECT_FALSE(fake->canStart());
    fake->pause(true);
    EXPECT_TRUE(fake->isRunning());
}

TEST(DelayOwners, InterfaceStartsOffAndFollowsItsDescriptionOnReset) {
    registerDelayTypes();
    BlocksEngine e;
    std::string text = readBlocksFixture("delay_interface.py");
    ASSERT_TRUE(glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e));
    e.createPass();
    auto* ri = static_cast<GLResourceInterface*>(e.findObject("ri"));
    EXPECT_FALSE(ri->processEnabled); // created switched off
    EXPECT_TRUE(ri->originalProcessEnabled);
    e.startPass();
    delayTrace().clear();
    call(e, "O", "activate"); // two resources: acquired and switched on twice
    EXPECT_EQ(delayTrace(), "0 t acquire\n0 t acquire\n0 t setOn\n0 t setOn\n");
    EXPECT_FALSE(ri->processEnabled); // an owner's start does not switch it on
    e.resetPass(); // owners stop silently first in object order: ri stays off
    EXPECT_FALSE(ri->processEnabled);
    call(e, "O", "activate");
    ri->reset();
    EXPECT_TRUE(ri->processEnabled);
    EXPECT_TRUE(ri->active);
    call(e, "ri", "disableProcess");
    EXPECT_FALSE(ri->processEnabled);
    // Under an owner that never arbitrates it can always be switched on.
    call(e, "rf", "enableProcess");
    EXPECT_TRUE(static_cast<GLResourceInterface*>(e.findObject("rf"))->processEnabled);
}

// A lower owner's "beforePause" deactivates the higher owner that pauses it:
// the higher one, stopped meanwhile, emits no "started" (it did, after its
// "stoped"), and the lower one, blocked by nothing, is continued (it stayed
// paused with nothing running above it).
TEST(DelayOwners, HigherOwnerStoppedByThePauseItCausesDoesNotStart) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_owner_reentry.py"));
    call(e, "B", "activate");
    delayTrace().clear();
    call(e, "A", "activate");
    EXPECT_EQ(delayTrace(), "0 B.beforePause void\n"
                            "0 ia release\n"
                            "0 A.stoped void\n"
                            "0 ib pause+release\n"
                            "0 ib release\n"
                            "0 B.Paused void\n"
                            "0 ib acquire\n"
                            "0 ib resume\n"
                            "0 B.continued void\n");
    EXPECT_FALSE(owner(e, "A")->isActivated());
    EXPECT_TRUE(owner(e, "B")->isRunning());
    // A starts normally afterwards once B's handler lets it.
    delayTrace().clear();
    call(e, "B", "deactivate");
    call(e, "A", "activate");
    EXPECT_EQ(delayTrace(), "0 ib release\n0 ia acquire\n0 A.started void\n");
}
