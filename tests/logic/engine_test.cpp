/*
 * These tests drive an engine through its life: objects are created, the passes run over them,
 * frames are processed, and everything is shut down. Results are read from counters on the test
 * objects and from the text that tickers leave in the shared trace recorder. A ticker joins its
 * processing list in the start pass, so the list tests call that pass before they run frames.
 */
#include "logic/core/emit.h"
#include "tests/logic/logic_test_support.h"

#include <gtest/gtest.h>

#include <memory>

class Engine : public ::testing::Test {
protected:
    FixtureEngine f;
    GLEngine& e = f.engine;
    // The recorder is one instance for the whole process, so ticks of an earlier test would
    // otherwise show up in this one's trace.
    void SetUp() override { TraceRecorder::instance().clear(); }
    GLTarget* make(const char* type, const char* name) { return e.createObject(S(type), S(name), S(name), false); }
};

TEST_F(Engine, PassesRunInOrderAndSkipDisabledObjects) {
    auto* on = static_cast<TestCounter*>(make("TestCounter", "on"));
    auto* off = static_cast<TestCounter*>(make("TestCounter", "off"));
    off->enabled = 0;
    e.bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    e.createPass();
    e.attachPass();
    e.startPass();
    e.activatePass();
    e.resetPass();
    struct Want {
        int bound, created, attached, started, activated, resets;
    };
    auto check = [](TestCounter* c, Want w) {
        EXPECT_EQ(c->bound, w.bound);
        EXPECT_EQ(c->created, w.created);
        EXPECT_EQ(c->attached, w.attached);
        EXPECT_EQ(c->started, w.started);
        EXPECT_EQ(c->activated, w.activated);
        EXPECT_EQ(c->resets, w.resets);
    };
    check(on, {1, 1, 1, 1, 1, 1});
    check(off, {0, 1, 0, 0, 0, 1}); // create and reset reach disabled objects
    // A second attach without a detach between leaves the count at 1, so attaching is tracked per
    // object and can be repeated.
    e.attachPass();
    EXPECT_EQ(on->attached, 1);
    e.detachPass();
    EXPECT_EQ(on->detached, 1);
    EXPECT_EQ(off->detached, 0);
    e.attachPass();
    EXPECT_EQ(on->attached, 2); // attached again after a detach
}

TEST_F(Engine, LookupsByNameTypeAndInterface) {
    GLTarget* a = make("TestCounter", "a");
    GLTarget* b = make("TestDoubler", "b");
    GLTarget* c = make("TestCounter", "c");
    GLTarget* t = make("TestTicker", "t");
    // An object may really be called None, but the general lookup treats that word as no object.
    // Only the lookup by own name finds it.
    GLTarget* none = make("TestCounter", "None");
    EXPECT_EQ(e.findObject("b"), b);
    EXPECT_EQ(e.findObject("None"), nullptr);
    EXPECT_EQ(e.findObjectByOwnName(S("None")), none);
    EXPECT_EQ(e.findObject("zz"), nullptr);

    // The walk over TestCounter also yields b, which was created as a TestDoubler, and keeps
    // creation order. An object can thus be entered under a type other than the one it was created
    // with.
    Qd::s32 counterType = GLTypeMap::instance().findTypeIndex(S("TestCounter"));
    GLTypeManager::Iterator it(e.typeManager, counterType);
    std::vector<GLTarget*> got;
    GLTarget* o;
    while (it.next(o))
        got.push_back(o);
    EXPECT_EQ(got, (std::vector<GLTarget*>{a, b, c, none}));
    EXPECT_EQ(e.findFirstOfType(counterType), a);
    // Not entered by type, but found by name and interface.
    EXPECT_EQ(e.findFirstOfType(GLTypeMap::instance().findTypeIndex(S("TestTicker"))), nullptr);
    GLInterfaceMap::Iterator ti(e.interfaceMap, S("Ticking"));
    ASSERT_TRUE(ti.next(o));
    EXPECT_EQ(o, t);
    EXPECT_EQ(a->objectIndex, 0);
    // Indexes follow creation order across all types: a, b, c and t take 0 to 3, which leaves 4
    // for this one.
    EXPECT_EQ(none->objectIndex, 4);
}

TEST_F(Engine, ProcessListsKeepOrderAndDropDisabledEntriesAfterTheRun) {
    auto* t1 = static_cast<TestTicker*>(make("TestTicker", "t1"));
    auto* t2 = static_cast<TestTicker*>(make("TestTicker", "t2"));
    auto* t3 = static_cast<TestTicker*>(make("TestTicker", "t3"));
    e.startPass();
    GLProcessList& list = e.getProcessList(7);
    ASSERT_EQ(list.items.count(), 3);
    // Disabled and re-enabled before the run: keeps its place.
    t2->stop();
    t2->start();
    // Stopping only marks the entry. The list still holds three items until the run, which skips
    // t1, closes the gap and renumbers t2 to 0 and t3 to 1.
    t1->stop();
    glRunFrames(e, 1, 0.1f);
    EXPECT_EQ(TraceRecorder::instance().text(), "0 t2 tick 1\n0 t3 tick 1\n");
    ASSERT_EQ(list.items.count(), 2);
    EXPECT_EQ(t1->listPosition, -1);
    EXPECT_EQ(t2->listPosition, 0);
    EXPECT_EQ(t3->listPosition, 1);
    t1->start(); // back at the end
    glRunFrames(e, 1, 0.1f);
    EXPECT_EQ(t1->listPosition, 2);
    // The first frame passed t1 over while it was stopped, so only the second one counted.
    EXPECT_EQ(t1->ticks, 1);
}

TEST_F(Engine, ObjectEnabledDuringTheRunIsProcessedInTheSameRun) {
    auto* first = static_cast<TestTicker*>(make("TestTicker", "first"));
    auto* late = static_cast<TestTicker*>(make("TestTicker", "late"));
    late->processEnabled = 0;
    e.startPass();
    ASSERT_EQ(e.getProcessList(7).items.count(), 1);
    // The tick of the first object calls start on the second, which appends it to list 7 while
    // that list is being walked. The run must therefore look at the current count and not at one
    // taken beforehand.
    ASSERT_TRUE(e.connect(first, TestTicker::sigTick, late, late->findFunction(S("start"))));
    glRunFrames(e, 1, 0.1f);
    EXPECT_EQ(TraceRecorder::instance().text(), "0 first tick 1\n0 late tick 1\n");
}

TEST_F(Engine, ResetPassClearsTimes) {
    e.time = 3.0f;
    e.runTime = 4.0f;
    e.resetPass();
    EXPECT_EQ(e.time, 0.0f);
    EXPECT_EQ(e.runTime, 0.0f);
}

TEST(EngineLife, ShutdownThenDestructionTouchesNoFreedObject) {
    FixtureTypes types;
    auto engine = std::make_unique<GLEngine>(100, 0);
    for (const char* n : {"a", "b"})
        engine->createObject(S("TestCounter"), S(n), S(n), true);
    engine->createObject(S("TestTicker"), S("t"), S("t"), true);
    engine->attachPass();
    engine->shutdown();
    EXPECT_EQ(engine->objectCount(), 0);
    EXPECT_EQ(engine->findObject("a"), nullptr);
    EXPECT_EQ(engine->processListCount(), 0);
    // The objects went in the shutdown, so the destructor has to find nothing left to free.
    engine.reset();
}
