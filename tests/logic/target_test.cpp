#include "logic/core/emit.h"
#include "tests/logic/logic_test_support.h"

#include "logic/core/connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

class Targets : public ::testing::Test {
protected:
    FixtureEngine f;
    GLEngine& e = f.engine;
    void SetUp() override { TraceRecorder::instance().clear(); }
    template <class T>
    T* make(const char* type, const char* name, bool hooks = false) {
        return static_cast<T*>(e.createObject(S(type), S(name), S(name), hooks));
    }
};

TEST_F(Targets, NewObjectHasDefaultsAndNoConnections) {
    auto* c = make<TestCounter>("TestCounter", "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->step, 1);
    EXPECT_FLOAT_EQ(c->ratio, 0.5f);
    EXPECT_TRUE(c->label.equalsText("count"));
    EXPECT_EQ(c->lifecycle, 0);
    for (Qd::u32 i = 0; i < c->signalCount; ++i)
        EXPECT_EQ(c->connectionTable[i], GLTarget::NotConnected);
    EXPECT_EQ(&c->getConnection(static_cast<Qd::s32>(c->signalCount)), &GLTarget::emptyConnection());
    EXPECT_EQ(&c->getConnection(-1), &GLTarget::emptyConnection());
    EXPECT_EQ(c->findSignal(S("chang")), -1);
    EXPECT_EQ(c->findSignal(S("Changed")), -1);
    EXPECT_EQ(c->findSignal(S("changed")), TestCounter::sigChanged);
    EXPECT_EQ(e.createObject(S("Unknown"), S("u"), S("u"), false), nullptr);
}

TEST_F(Targets, RunHooksRunCreateStartActivateOnce) {
    std::vector<char> log;
    auto* c = make<TestCounter>("TestCounter", "c", false);
    c->hookLog = &log;
    // Objects created while a table runs get their hooks at once.
    auto* d = static_cast<TestCounter*>(e.createObject(S("TestCounter"), S("d"), S("d"), true));
    EXPECT_EQ(d->lifecycle, GLLifeCreated | GLLifeStarted | GLLifeActivated);
    EXPECT_EQ(d->created + d->started + d->activated, 3);
    e.createPass();
    e.startPass();
    e.activatePass();
    EXPECT_EQ(d->created + d->started + d->activated, 3);
    EXPECT_EQ(log, (std::vector<char>{'c', 's', 'a'}));
}

TEST_F(Targets, EmissionNestsAndSecondConnectionReplacesFirst) {
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestDoubler>("TestDoubler", "b");
    auto* c = make<TestCounter>("TestCounter", "c");
    auto* d = make<TestCounter>("TestCounter", "d");
    ASSERT_TRUE(e.connect(a, TestCounter::sigChanged, c, c->findFunction(S("set"))));
    ASSERT_TRUE(e.connect(a, TestCounter::sigChanged, b, b->findFunction(S("twice"))));
    ASSERT_TRUE(e.connect(b, TestDoubler::sigTwice, d, d->findFunction(S("set"))));
    Qd::s64 v = 21;
    a->set(&v);
    EXPECT_EQ(c->value, 0); // replaced
    EXPECT_EQ(d->value, 42);
    // a changed, then b twice (inside it) and d changed (inside that).
    std::string want = "0 a changed 21\n0 b twice 42\n0 d changed 42\n";
    EXPECT_EQ(TraceRecorder::instance().text(), want);
}

TEST_F(Targets, NumberedFunctionReceivesItsIndex) {
    auto* r = static_cast<TestRelay*>(e.createObject(S("TestRelayX4"), S("r"), S("r"), false));
    auto* c = make<TestCounter>("TestCounter", "c");
    ASSERT_EQ(r->instanceSize, 4);
    r->gain[3] = 7;
    ASSERT_TRUE(e.connect(r, r->findSignal(S("out_3")), c, c->findFunction(S("set"))));
    Qd::s64 v = 2;
    r->type->functions[r->findFunction(S("in_3"))].call.invoke(r, &v);
    EXPECT_EQ(c->value, 14);
}

TEST_F(Targets, MismatchedValueTypesAreRefusedAndLogged) {
    CapturedLog log;
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestCounter>("TestCounter", "b");
    Qd::s32 set = b->findFunction(S("set"));
    EXPECT_FALSE(e.connect(a, TestCounter::sigText, b, set)); // text into s64
    EXPECT_TRUE(log.contains("connection refused"));
    EXPECT_EQ(&a->getConnection(TestCounter::sigText), &GLTarget::emptyConnection());
    // Any value may go to a function that takes no value.
    EXPECT_TRUE(e.connect(a, TestCounter::sigText, b, b->findFunction(S("add"))));
    EXPECT_EQ(e.refusedConnections, 1u);
}

TEST_F(Targets, NarrowScalarIsWidenedFromAZeroedSlot) {
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestCounter>("TestCounter", "b");
    // "done" (void) into "set" (s64): the receiver reads a zeroed slot.
    ASSERT_TRUE(e.connect(a, TestCounter::sigDone, b, b->findFunction(S("set"))));
    b->value = 99;
    struct Garbage {
        Qd::u8 flag = 1;
        Qd::u8 rest[7] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    } g;
    glEmit(a->getConnection(TestCounter::sigDone), &g);
    EXPECT_EQ(b->value, 0);
    // A one-byte value into s64: only the emitted byte is read.
    GLConnection widen = a->getConnection(TestCounter::sigDone);
    widen.widenFrom = 1;
    glEmit(widen, &g);
    EXPECT_EQ(b->value, 1);
}

TEST_F(Targets, CyclicWiringStopsAtTheDepthGuard) {
    CapturedLog log;
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestCounter>("TestCounter", "b");
    ASSERT_TRUE(e.connect(a, TestCounter::sigChanged, b, b->findFunction(S("set"))));
    ASSERT_TRUE(e.connect(b, TestCounter::sigChanged, a, a->findFunction(S("set"))));
    Qd::s64 v = 5;
    a->set(&v);
    EXPECT_EQ(e.emitDepth(), 0);
    EXPECT_TRUE(log.contains("nesting deeper"));
    EXPECT_EQ(TraceRecorder::instance().entries.size(), static_cast<size_t>(GLEngine::MaxEmitDepth + 1));
}

// A receiver that emits twice on every call: a branching cycle, which only
// the cascade budget ends. One outermost emission makes exactly the budget's
// calls, its own included, whether the value goes as it is or through the
// zeroed-slot path; the next one has the whole budget again.
struct FanOut : GLTarget {
    GLConnection out;
    long calls = 0;
    static void* take(GLTarget* o, Qd::u16, const void* v) {
        auto* f = static_cast<FanOut*>(o);
        ++f->calls;
        glEmit(f->out, v);
        glEmit(f->out, v);
        return nullptr;
    }
};

TEST_F(Targets, ABranchingCycleMakesExactlyTheCascadeBudgetsCalls) {
    CapturedLog log;
    FanOut fan;
    fan.engine = &e;
    fan.out.receiver = &fan;
    fan.out.call.function = &FanOut::take;
    const Qd::s64 v = 3;
    // As connect() makes it (the short path), plain but made by hand, and
    // widened (both through the slow path).
    struct Mode {
        Qd::s8 widen;
        Qd::u8 direct;
    };
    for (Mode mode : {Mode{-1, 1}, Mode{-1, 0}, Mode{0, 0}}) {
        fan.out.widenFrom = mode.widen;
        fan.out.direct = mode.direct;
        for (int round = 0; round < 2; ++round) {
            fan.calls = 0;
            glEmit(fan.out, &v);
            EXPECT_EQ(fan.calls, GLEngine::MaxCascadeEmissions) << int(mode.widen) << " " << round;
            EXPECT_EQ(e.emitDepth(), 0);
            EXPECT_EQ(e.emitBudget(), GLEngine::MaxCascadeEmissions);
        }
    }
    EXPECT_TRUE(log.contains("one emission caused more than 262144 calls"));
    fan.engine = nullptr;
}

TEST_F(Targets, ConnectionsStayInsideOneEngine) {
    CapturedLog log;
    GLEngine other(10, 0);
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestCounter>("TestCounter", "b");
    auto* stranger = static_cast<TestCounter*>(other.createObject(S("TestCounter"), S("s"), S("s"), false));
    ASSERT_NE(stranger, nullptr);
    const Qd::s32 set = b->findFunction(S("set"));
    // A receiver of another engine, and an emitter whose table indexes
    // another engine's connections.
    EXPECT_FALSE(e.connect(a, TestCounter::sigChanged, stranger, set));
    EXPECT_FALSE(other.connect(a, TestCounter::sigChanged, stranger, set));
    EXPECT_EQ(e.refusedConnections + other.refusedConnections, 2u);
    EXPECT_TRUE(log.contains("not both objects of this engine"));
    EXPECT_EQ(&a->getConnection(TestCounter::sigChanged), &GLTarget::emptyConnection());
    ASSERT_TRUE(e.connect(a, TestCounter::sigChanged, b, set));
    EXPECT_TRUE(glDirectConnection(a->getConnection(TestCounter::sigChanged)));
    // A converting or widening connection takes the slow path.
    ASSERT_TRUE(e.connect(a, TestCounter::sigDone, b, set));
    EXPECT_FALSE(glDirectConnection(a->getConnection(TestCounter::sigDone)));
}

// A receiver whose call empties its own connection (its object forgotten by
// the engine): the emission returns whole, the guards are left clear, and
// the next emission of the signal reaches nobody.
struct Forgetting {
    static int calls;
    static void* take(GLTarget* o, Qd::u16, const void* v) {
        ++calls;
        o->engine->forgetObject(o);
        static_cast<TestCounter*>(o)->value = *static_cast<const Qd::s64*>(v);
        return nullptr;
    }
};
int Forgetting::calls = 0;

TEST_F(Targets, AReceiverMayDisconnectItselfWhileItIsCalled) {
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestCounter>("TestCounter", "b");
    auto* c = make<TestCounter>("TestCounter", "c");
    const Qd::s32 set = c->findFunction(S("set"));
    ASSERT_TRUE(e.connect(a, TestCounter::sigChanged, b, set));
    auto forgetting = [&] {
        ASSERT_TRUE(e.connect(b, TestCounter::sigChanged, c, set));
        e.connections[b->connectionTable[TestCounter::sigChanged]].call.function = &Forgetting::take;
    };
    forgetting();
    Forgetting::calls = 0;
    // Nested: a's emission sets b, whose emission reaches c.
    for (Qd::s64 v : {4, 5}) {
        a->set(&v);
        EXPECT_EQ(e.emitState, 0u);
        EXPECT_EQ(b->value, v);
    }
    EXPECT_EQ(Forgetting::calls, 1);
    EXPECT_EQ(c->value, 4);
    EXPECT_FALSE(glDirectConnection(b->getConnection(TestCounter::sigChanged)));
    // Outermost.
    forgetting();
    for (Qd::s64 v : {6, 7}) {
        glEmitSignal(b, TestCounter::sigChanged, &v);
        EXPECT_EQ(e.emitState, 0u);
    }
    EXPECT_EQ(Forgetting::calls, 2);
    EXPECT_EQ(c->value, 6);
}

TEST_F(Targets, TextFormListsOnlyExistingMembers) {
    auto* r = static_cast<TestRelay*>(e.createObject(S("TestRelayX2"), S("r"), S("r"), false));
    r->gain[1] = -4;
    EXPECT_EQ(r->toText(), "[TestRelayX]r = \n{\ngain_0 = 1\ngain_1 = -4\n}\n");
    GLTarget* copy = glCreateObjectFromText(&e, Qd::qdStringFromText("[TestRelayX4]copy = \n{\n}\n"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->name.equalsText("copy"));
    EXPECT_EQ(copy->instanceSize, 4);
    EXPECT_EQ(copy->lifecycle, GLLifeCreated | GLLifeStarted | GLLifeActivated);
    EXPECT_EQ(glCreateObjectFromText(&e, Qd::qdStringFromText("[TestCounter")), nullptr);
}

TEST(ScalarHandoff, KindsConvertByValue) {
    struct Case {
        const char* from;
        const char* to;
        Qd::u64 in;
        Qd::u64 want;
    };
    auto f32 = [](float v) {
        Qd::u32 b;
        std::memcpy(&b, &v, 4);
        return static_cast<Qd::u64>(b);
    };
    const Qd::u64 big = 1ull << 40;
    const Case cases[] = {
        {"bool", "int", 1, 1},
        {"bool", "Qd::s64", 1, 1},
        {"bool", "float", 1, f32(1.0f)},
        {"int", "Qd::s64", 0xFFFFFFFFu, ~0ull},           // -1 stays -1
        {"Qd::s32", "float", 0xFFFFFFFFu, f32(-1.0f)},
        {"int", "bool", 0x100, 1},
        {"int", "bool", 0, 0},
        {"Qd::s64", "float", 1000, f32(1000.0f)},         // not 1.4e-42
        {"Qd::s64", "int", big, 0x7FFFFFFF},              // saturated
        {"Qd::s64", "int", ~big + 1, 0x80000000u},
        {"Qd::s64", "bool", big, 1},                      // no byte of it is read alone
        {"float", "int", f32(2.5f), 3},
        {"float", "Qd::s64", f32(-2.5f), ~0ull - 2},      // -3
        {"float", "Qd::s64", f32(1e30f), 0x7FFFFFFFFFFFFFFFull},
        {"float", "int", f32(std::numeric_limits<float>::quiet_NaN()), 0},
        {"float", "bool", f32(0.5f), 1},
        {"float", "bool", f32(0.0f), 0},
    };
    for (const Case& c : cases) {
        Qd::s8 widen = 0;
        Qd::u8 convert = 0;
        ASSERT_TRUE(glValueHandoff(GLStr::fromText(c.from), GLStr::fromText(c.to), widen, convert)) << c.from;
        ASSERT_NE(convert, 0) << c.from << " -> " << c.to;
        EXPECT_EQ(widen, -1);
        Qd::u64 slot = 0xDEADDEADDEADDEADull;
        glConvertScalar(convert, &c.in, slot);
        EXPECT_EQ(slot, c.want) << c.from << " -> " << c.to << " of " << c.in;
    }
    // The same kind, and void in either direction, convert nothing.
    for (const char* same : {"bool", "int", "Qd::s64", "float"}) {
        Qd::s8 widen = 0;
        Qd::u8 convert = 1;
        EXPECT_TRUE(glValueHandoff(GLStr::fromText(same), GLStr::fromText(same), widen, convert));
        EXPECT_EQ(convert, 0) << same;
        EXPECT_TRUE(glValueHandoff(GLStr::fromText("void"), GLStr::fromText(same), widen, convert));
        EXPECT_EQ(convert, 0) << same;
        EXPECT_EQ(widen, 0);
    }
}

TEST_F(Targets, AnS64SignalReachesABoolFunctionByValue) {
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestCounter>("TestCounter", "b");
    ASSERT_TRUE(e.connect(a, TestCounter::sigChanged, b, b->findFunction(S("setFlag"))));
    Qd::s64 v = 256; // its low byte is 0
    a->set(&v);
    EXPECT_TRUE(b->flag);
    v = 0;
    a->set(&v);
    EXPECT_FALSE(b->flag);
}

// An object whose connections all hand their value over as it is emits
// without testing the handoff; the first widening one sends every signal of
// that object (and only that object) back through the tests.
TEST_F(Targets, AWideningConnectionTurnsItsEmitterToTheTestedEmission) {
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestCounter>("TestCounter", "b");
    auto* c = make<TestCounter>("TestCounter", "c");
    auto* d = make<TestCounter>("TestCounter", "d");
    const Qd::s32 set = b->findFunction(S("set"));
    ASSERT_TRUE(e.connect(a, TestCounter::sigChanged, b, set));
    ASSERT_TRUE(e.connect(d, TestCounter::sigChanged, b, set));
    EXPECT_EQ(a->plainSignalCount, a->signalCount);
    // "done" carries no value: the receiver reads a zeroed slot.
    ASSERT_TRUE(e.connect(a, TestCounter::sigDone, c, set));
    EXPECT_EQ(a->plainSignalCount, 0u);
    EXPECT_EQ(d->plainSignalCount, d->signalCount);

    const Qd::s64 garbage = -1;
    c->value = 7;
    glEmitSignal(a, TestCounter::sigDone, &garbage);
    EXPECT_EQ(c->value, 0);
    for (GLTarget* emitter : {static_cast<GLTarget*>(a), static_cast<GLTarget*>(d)}) {
        const Qd::s64 v = emitter == a ? 11 : 12;
        glEmitSignal(emitter, TestCounter::sigChanged, &v);
        EXPECT_EQ(b->value, v);
        // Signals beyond the type's, and unconnected ones, emit nothing.
        for (Qd::s32 bad : {-1, static_cast<Qd::s32>(emitter->signalCount), TestCounter::sigText})
            glEmitSignal(emitter, bad, &garbage);
        EXPECT_EQ(b->value, v);
        EXPECT_EQ(c->value, 0);
        EXPECT_EQ(e.emitState, 0u);
    }
}

// A receiver forgotten by the engine leaves an emptied entry in its
// emitters' tables, which the untested emission calls and which does nothing.
TEST_F(Targets, AForgottenReceiverIsNoLongerReached) {
    auto* a = make<TestCounter>("TestCounter", "a");
    auto* b = make<TestCounter>("TestCounter", "b");
    ASSERT_TRUE(e.connect(a, TestCounter::sigChanged, b, b->findFunction(S("set"))));
    e.forgetObject(b);
    ASSERT_EQ(a->plainSignalCount, a->signalCount);
    const GLConnection& emptied = a->getConnection(TestCounter::sigChanged);
    EXPECT_EQ(emptied.receiver, nullptr);
    EXPECT_FALSE(glDirectConnection(emptied));
    Qd::s64 v = 9;
    a->set(&v);
    glEmit(emptied, &v);
    EXPECT_EQ(b->value, 0);
    EXPECT_EQ(e.emitState, 0u);
}
