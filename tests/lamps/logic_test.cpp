// The lamp logic in loaded tables: lamp lists, lamp handlers, the global
// handler (and a button on it), light controllers, the lamp index and
// snapshot round trips.
#include "tests/lamps/lamp_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

std::string str(const GLStr& s) { return std::string(s.text ? s.text : "", static_cast<size_t>(s.length)); }

// Joins the names without a separator, which is readable because the lamps here have one-letter
// names: four lamps give "ABCA".
std::string names(LampListBase* list) {
    std::string out;
    for (Qd::s32 i = 0; i < list->getCount(); ++i)
        out += std::string(list->getLamp(i)->name.text, static_cast<size_t>(list->getLamp(i)->name.length));
    return out;
}

// Lights A, B, C (B a flasher) on nodes nA, nB, nC, a list L of the three.
struct Fixture {
    // Declare the fixture before the table, so that it is destroyed after it: the lights point
    // into this scene.
    TestLampScene scene;
    Fixture() {
        scene.add("nA", 1.0f, 0.0f, 0.0f);
        scene.add("nB", 3.0f, 0.0f, 0.0f);
        scene.add("nC", 5.0f, 0.0f, 0.0f);
    }
    // Uses type 1 for the lights and type 2 for the list, so a table that takes this text must
    // name Light first and a lamp list second. The nodes lie at x = 1, 3 and 5.
    static std::string lights() {
        return "    a = create(1, \"A\")\n    b = create(1, \"B\")\n    c = create(1, \"C\")\n"
               "    a.geometry = \"nA\"\n    b.Altgeometry = \"nB\"\n    c.geometry = \"nC\"\n"
               "    b.isFlasher = TRUE\n    l = create(2, \"L\")\n    l.Lamp_00 = a\n    l.Lamp_01 = b\n"
               "    l.Lamp_02 = c\n";
    }
    float level(const char* n) { return lampLevel(scene, n); }
};

// Outer gives A, then Inner's B and C in the place where Inner stands, then A again from Lamp_05.
// Empty members are skipped and a repeated lamp stays in.
TEST(LampLists, FlattenNestedListsInMemberOrder) {
    TestLampScene scene;
    LampTable t({"Light", "LampList", "LampList8"},
                "    a = create(1, \"A\")\n    b = create(1, \"B\")\n    c = create(1, \"C\")\n"
                "    inner = create(2, \"Inner\")\n    inner.Lamp_00 = b\n    inner.Lamp_01 = c\n"
                "    inner.Lamp_02 = a\n    inner.Lamp_255 = a\n"
                "    outer = create(3, \"Outer\")\n    outer.Lamp_00 = a\n    outer.Lamp_01 = inner\n"
                "    outer.Lamp_05 = a\n",
                &scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    auto* outer = t.as<LampList>("Outer");
    auto* inner = t.as<LampList>("Inner");
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(names(outer), "ABCA");
    EXPECT_EQ(outer->getCount(), 4) << "asked again, the list is not built twice";
    EXPECT_GE(inner->findProperty(GLStr::fromText("Lamp_01")), 0);
    EXPECT_EQ(inner->instanceSize, 2) << "no size suffix: two members";
    EXPECT_EQ(names(inner), "BC") << "members past the size are left out";
    EXPECT_GE(outer->findProperty(GLStr::fromText("Lamp_07")), 0);
}

// A list that is already being built adds nothing when it is met again. If X starts, it takes A,
// then Y, whose own X is cut and which gives A: "AA". Y alone then gives "A". If Y starts, the two
// results change places.
TEST(LampLists, AListThatReachesItselfIsCut) {
    TestLampScene scene;
    LampTable t({"Light", "LampList"},
                "    a = create(1, \"A\")\n    x = create(2, \"X\")\n    y = create(2, \"Y\")\n"
                "    x.Lamp_00 = a\n    x.Lamp_01 = y\n    y.Lamp_00 = x\n    y.Lamp_01 = a\n"
                "    s = create(2, \"Self\")\n    s.Lamp_00 = s\n    s.Lamp_01 = a\n",
                &scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    EXPECT_EQ(names(t.as<LampList>("Self")), "A");
    // Whichever starts first sees the other without itself.
    const std::string x = names(t.as<LampList>("X")), y = names(t.as<LampList>("Y"));
    EXPECT_TRUE((x == "AA" && y == "A") || (x == "A" && y == "AA")) << x << " " << y;
}

// The two single controllers ask without a name at the default priority 7 and get the same
// controller. Each handler has one of its own, so lamp A ends with three entries, not four, sorted
// from the lowest priority up.
TEST(LampLists, NamelessRequestersShareAndTheMapStaysSorted) {
    Fixture f;
    LampTable t({"Light", "LampList4", "SingleLightController", "LampHandler"},
                Fixture::lights() +
                    "    s1 = create(3, \"S1\")\n    s2 = create(3, \"S2\")\n    s1.lamp = a\n    s2.lamp = a\n"
                    "    h1 = create(4, \"H1\")\n    h2 = create(4, \"H2\")\n    h1.lamps = a\n    h2.lamps = a\n"
                    "    h1.priority = 3\n    h2.priority = 13\n",
                &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    auto* s1 = t.as<SingleLightController>("S1");
    auto* s2 = t.as<SingleLightController>("S2");
    ASSERT_TRUE(s1 && s2 && s1->render);
    EXPECT_EQ(s1->render, s2->render);
    EXPECT_NE(t.as<LampHandler>("H1")->controllers[0], s1->render);
    auto* a = t.as<GLLight>("A");
    std::vector<Qd::s32> priorities;
    for (const auto& e : a->controllerMap)
        priorities.push_back(e.priority);
    EXPECT_EQ(priorities, (std::vector<Qd::s32>{3, 7, 13}));
    // Shared: activate on one, off on the other switches the lamp off.
    t.call("S1", "activate");
    EXPECT_TRUE(s1->render->enabled);
    t.call("S2", "off");
    EXPECT_FALSE(s1->render->enabled);
}

// Follows lamp A through two holders. Switching All off leaves a lamp to whatever else holds it,
// while the reset also releases the handlers.
TEST(LampIndex, PositionsAllOffAndReset) {
    Fixture f;
    LampTable t({"Light", "LampList4", "LampHandler", "Flash"},
                Fixture::lights() + "    on = create(4, \"OnFx\")\n    on.count = 0\n"
                                    "    h = create(3, \"H\")\n    h.lamps = l\n    h.OnFx = on\n",
                &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    TableLampIndex& index = t.index();
    // Positions count from 0 in the order A, B, C. B is a flasher, so it is missing here and
    // stands alone in the flasher list.
    EXPECT_EQ(std::vector<Qd::s32>(index.lampPositions().begin(), index.lampPositions().end()),
              (std::vector<Qd::s32>{0, 2}));
    EXPECT_EQ(index.flasherPositions().count(), 1);
    EXPECT_EQ(index.flasherPositions()[0], 1);
    EXPECT_EQ(str(t.as<GLLight>("B")->geometry), "nB") << "Altgeometry stands in";
    ASSERT_EQ(index.allController()->lights.count(), 3);
    // The lamp side alone: the table's frames darken the playfield while no
    // game runs.
    auto steps = [&](int n) {
        for (int i = 0; i < n; ++i)
            index.step(1.0f / 240.0f);
    };
    index.allController()->enable();
    index.allController()->setAllEffect(0.0f, 0.0f, 0, true, 0.0f, true);
    steps(60);
    EXPECT_FLOAT_EQ(f.level("nC"), 1.4f) << "every lamp lit through All";
    // Gives A a second holder before All is switched off. B and C have only All, so they go dark.
    t.callInt("H", "on", 0);
    index.allOff();
    steps(60);
    EXPECT_FLOAT_EQ(f.level("nA"), 1.4f) << "held by the handler at 7";
    EXPECT_EQ(f.level("nB"), 0.0f);
    EXPECT_EQ(f.level("nC"), 0.0f);
    // The light tester's flash of lamp 1 on "All".
    Flash* flash = t.as<Flash>("OnFx");
    // Lamp 1 is B, counted from 0.
    flash->idx = 1;
    flash->apply(*index.allController(), true);
    steps(60);
    EXPECT_FLOAT_EQ(f.level("nB"), 1.4f);
    // Unlike allOff, this also sets the handler's state to -1, so A loses its hold. Running the
    // table's frames is fine from here on, because darkness is what the checks expect.
    index.resetLampLogic();
    EXPECT_EQ(t.as<LampHandler>("H")->states[0], -1);
    t.frames(60);
    EXPECT_EQ(f.level("nA"), 0.0f);
    EXPECT_EQ(f.level("nB"), 0.0f);
}

// A lamp handler over L with on (count 1: one flash), blink (endless) and
// change effects.
std::string handler(const char* extra) {
    // The numbers fit HandlerTypes: 3 is the handler, 4 the effect and 5 the owner. The extra
    // lines come last, so they can set properties on h or create an owner for it.
    return Fixture::lights() +
           "    on = create(4, \"On\")\n    blink = create(4, \"Blink\")\n    blink.count = -1\n"
           "    ch = create(4, \"Change\")\n    ch.count = 2\n    ch.onTime = 0.05\n    ch.offTime = 0.05\n"
           "    h = create(3, \"H\")\n    h.lamps = l\n    h.OnFx = on\n    h.BlinkFx = blink\n"
           "    h.ChangeFx = ch\n" +
           std::string(extra);
}
// The order matters, because the script creates objects by their place in this list, counted from
// 1.
const std::vector<std::string> HandlerTypes = {"Light", "LampList4", "LampHandler", "RunningLight_idx",
                                               "ResourceOwner"};

// As the tests below show, -1 is a released lamp, 0 one held off, 1 on and 2 blinking.
std::vector<Qd::s32> states(LampTable& t) {
    auto* h = t.as<LampHandler>("H");
    return std::vector<Qd::s32>(h->states.begin(), h->states.end());
}

// Takes one handler through its calls in sequence, so each expected state depends on the calls
// before it. A call put in between changes what the later checks see.
TEST(LampHandlers, StatesLevelsAndTheDoneRule) {
    Fixture f;
    LampTable t(HandlerTypes, handler(""), &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    auto* h = t.as<LampHandler>("H");
    ASSERT_NE(h->change, nullptr);
    EXPECT_EQ(str(h->change->name), "H -- change");
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{-1, -1, -1}));
    t.callInt("H", "on", 1);
    EXPECT_TRUE(h->change->render->enabled) << "a change plays the change effect";
    // 240 frames are one second, long enough for the single flash to end.
    t.frames(240);
    EXPECT_EQ(f.level("nB"), 0.0f) << "a one-flash on effect ends dark and held at priority 7";
    EXPECT_TRUE(h->controllers[1]->isActive(0));
    // Copied, not referenced, so that it keeps the count from before the second call. A restart
    // would set the count back to 1, as onlyOn does further down.
    const LampEffectRecord before = h->controllers[1]->records[0];
    t.callInt("H", "on", 1);
    EXPECT_EQ(h->controllers[1]->records[0].count, before.count) << "on twice does not restart";
    t.callInt("H", "on", 7); // outside: nothing
    // The level is the number of lamps lit from the first on, held between 0 and the lamp count.
    // Of three lamps, -3 lights none, 99 all and 1 only the first.
    t.callInt("H", "setLevel", -3);
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{0, 0, 0}));
    t.callInt("H", "setLevel", 99);
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{1, 1, 1}));
    t.callInt("H", "setLevel", 1);
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{1, 0, 0}));
    // The states are already 1, 0, 0, so only the restarted effect shows that this call did
    // something.
    t.callInt("H", "onlyOn", 0);
    EXPECT_EQ(h->controllers[0]->records[0].count, 1) << "onlyOn restarts the lamp's on effect";
    // push1 saves 1, 0, 0 before allBlink sets every state to 2, and pop1 brings the saved states
    // back.
    t.call("H", "push1");
    t.call("H", "allBlink");
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{2, 2, 2}));
    t.call("H", "pop1");
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{1, 0, 0}));
    // Release differs from off: the state becomes -1, not 0, and the controller is disabled
    // instead of holding the lamp dark.
    t.callInt("H", "release", 0);
    EXPECT_EQ(states(t)[0], -1);
    EXPECT_FALSE(h->controllers[0]->enabled);
    // A position is the argument's low 32 bits: 2^32 + 1 is lamp 1, 2^32 - 1
    // (low bits -1) none.
    t.callInt("H", "blink", (Qd::s64{1} << 32) + 1);
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{-1, 2, 0}));
    t.callInt("H", "release", (Qd::s64{1} << 32) + 2);
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{-1, 2, -1}));
    t.callInt("H", "on", (Qd::s64{1} << 32) - 1);
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{-1, 2, -1}));

    // Priority 9 with autoOff: the lamps are released when the effect ends.
    Fixture g;
    LampTable high(HandlerTypes, handler("    h.priority = 9\n"), &g.scene);
    auto* h9 = high.as<LampHandler>("H");
    high.callInt("H", "on", 2);
    high.frames(240);
    // After the same effect at priority 7 the controller was still active.
    EXPECT_FALSE(h9->controllers[2]->isActive(0));
    EXPECT_EQ(h9->states[2], 1) << "the state stays recorded";
}

// The handler remembers what it was asked for while its owner pauses. Lamp 0 was on before the
// pause and lamp 2 is asked for during it; after the resume both are on.
TEST(LampHandlers, APausedOwnerKeepsRequestsUntilItContinues) {
    Fixture f;
    LampTable t(HandlerTypes, handler("    o = create(5, \"Owner\")\n    h.PauserOwner = o\n"), &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    auto* owner = t.as<GLResourceOwner>("Owner");
    ASSERT_NE(owner, nullptr);
    t.call("Owner", "activate");
    t.callInt("H", "on", 0);
    owner->pause(false);
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{-1, -1, -1})) << "paused: every lamp released";
    t.callInt("H", "on", 2);
    EXPECT_EQ(states(t)[2], -1);
    owner->resume();
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{1, -1, 1}));
}

// Runs the same steps under logic versions 2 and 3. They differ in whether a paused owner holds
// back releaseAllController, and in whether the call also clears the saved levels.
TEST(LampHandlers, ReleaseAllControllerByLogicVersion) {
    for (Qd::s32 version : {2, 3}) {
        Fixture f;
        LampTable t(HandlerTypes,
                    handler("    o = create(5, \"Owner\")\n    h.PauserOwner = o\n    h.ignoreWhenOwnerPaused = TRUE\n"),
                    &f.scene, version);
        ASSERT_TRUE(t.loaded()) << t.error();
        auto* h = t.as<LampHandler>("H");
        t.call("Owner", "activate");
        t.callInt("H", "on", 1);
        // Puts a 1 into Stack for lamp 1, so the checks can tell a cleared stack from one left
        // alone.
        t.call("H", "push1");
        // Calling pause would release the lamps by itself, and the check could not tell which call
        // did it.
        t.as<GLResourceOwner>("Owner")->Paused = 1; // paused without the owner's hooks
        t.call("H", "releaseAllController");
        if (version == 2) {
            EXPECT_EQ(states(t)[1], -1) << "below version 3 the gate does not apply";
            EXPECT_EQ(h->Stack[1], 1) << "and the saved level stays";
        } else {
            EXPECT_EQ(states(t)[1], 1) << "the gate holds the call";
            // With the owner running again the same call goes through and clears both the state
            // and the saved level.
            t.as<GLResourceOwner>("Owner")->Paused = 0;
            t.call("H", "releaseAllController");
            EXPECT_EQ(states(t)[1], -1);
            EXPECT_EQ(h->Stack[1], -1);
        }
    }
}

// First a sound round trip, then values written straight into the saved arrays to stand for
// altered data. What is out of range or absent must end as -1 and must not index past an array.
TEST(LampHandlers, DamagedSavedStatesAreTakenAsReleased) {
    Fixture f;
    LampTable t(HandlerTypes, handler(""), &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    auto* h = t.as<LampHandler>("H");
    t.callInt("H", "on", 0);
    t.callInt("H", "blink", 1);
    std::vector<Qd::u8> snap = t.save();
    // Changes the states after the save, so the values checked next can only come from the
    // snapshot.
    t.call("H", "allOff");
    ASSERT_TRUE(t.restore(snap));
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{1, 2, -1})) << "the late pass re-applies StoredStates";
    // Altered data: a state out of range, a short level.
    h->StoredStates = GLArray<Qd::s32>();
    // 7 lies above the valid states, -9 below them, and the third lamp has no entry at all. All
    // three come out as -1.
    h->StoredStates.append(7);
    h->StoredStates.append(-9);
    h->lateAfterSnapshotRead();
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{-1, -1, -1}));
    h->Stack = GLArray<Qd::s32>();
    // Two entries for three lamps: the 1 is taken, the 3 is no valid state and the last is absent,
    // so only the first lamp turns on.
    h->Stack.append(1);
    h->Stack.append(3);
    t.call("H", "pop1");
    EXPECT_EQ(states(t), (std::vector<Qd::s32>{1, -1, -1})) << "a short Stack reads nothing past its end";
}

// The calls answer with the lamp's state: 0 off, 1 on, 2 blinking, or -1 for a lamp the handler
// does not know. Asking for the state a lamp already has leaves its effect running.
TEST(GlobalLampHandler, StatesAndSnapshot) {
    Fixture f;
    LampTable t({"Light", "LampList4", "GlobalLampOnOffHandler", "Flash"},
                Fixture::lights() + "    on = create(4, \"On\")\n    on.count = 0\n    bl = create(4, \"Bl\")\n"
                                    "    bl.count = -1\n    g = create(3, \"G\")\n    g.OnFx = on\n    g.BlinkFx = bl\n",
                &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    auto* g = t.as<GlobalLampOnOffHandler>("G");
    GLTarget* a = t.object("A");
    GLTarget* b = t.object("B");
    g->addLamp(a);
    g->addLamp(b);
    // A lamp has one entry at most, so the count stays at 2.
    g->addLamp(a); // refused
    EXPECT_EQ(g->table.count(), 2);
    EXPECT_EQ(g->turnOff(a), 0) << "a fresh lamp is off already";
    EXPECT_FALSE(g->table[0].controller->enabled);
    EXPECT_EQ(g->turnOn(a), 1);
    // Kept to show that the second turnOn does not start the effect again.
    const Qd::s32 count = g->table[0].controller->records[0].count;
    EXPECT_EQ(g->turnOn(a), 1);
    EXPECT_EQ(g->table[0].controller->records[0].count, count);
    EXPECT_EQ(g->blink(b), 2);
    // 5 is no valid state; the lamp still answers as blinking afterwards.
    g->setState(5, b);
    EXPECT_EQ(g->blink(b), 2);
    EXPECT_EQ(g->turnOn(t.object("C")), -1) << "a lamp never added";
    t.frames(30);
    EXPECT_FLOAT_EQ(f.level("nA"), 1.4f);
    std::vector<Qd::u8> snap = t.save();
    // Clears the live states first, so that A on and B blinking can only come from the snapshot.
    g->reset();
    ASSERT_TRUE(t.restore(snap));
    EXPECT_EQ(g->State.count(), 0) << "emptied after the read";
    // Looks entries up by name, so the check does not depend on their order after the read.
    for (const auto& e : g->table)
        EXPECT_EQ(e.state, str(e.name) == "A" ? 1 : 2);
}

// The script never links the button to the handler. Once the table is loaded, the button points at
// it and its lamp A is already in the handler's table.
TEST(GlobalLampHandler, AButtonLightsItsLampThroughIt) {
    Fixture f;
    LampTable t({"Light", "LampList4", "GlobalLampOnOffHandler", "Flash", "Button"},
                Fixture::lights() + "    on = create(4, \"On\")\n    on.count = 0\n    g = create(3, \"G\")\n"
                                    "    g.OnFx = on\n    btn = create(5, \"Btn\")\n    btn.Lamps = a\n",
                &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    auto* g = t.as<GlobalLampOnOffHandler>("G");
    auto* btn = t.as<Button>("Btn");
    ASSERT_TRUE(g && btn);
    // The cast compares addresses of the same base part, which need not lie at the start of the
    // handler.
    EXPECT_EQ(btn->lampHandler, static_cast<ButtonLampHandler*>(g));
    ASSERT_EQ(g->table.count(), 1);
    btn->lampOn();
    EXPECT_EQ(btn->LampState, 1);
    t.frames(30);
    EXPECT_FLOAT_EQ(f.level("nA"), 1.4f);
}

// The effect text must define a variable called fx, because the controller's prg is set to it. The
// extra lines follow, so they can use lc, and type 3 has to be the controller.
std::string controllers(const char* fx, const char* extra) {
    return Fixture::lights() + std::string(fx) + "    lc = create(3, \"LC\")\n    lc.lamplist = l\n    lc.prg = fx\n" +
           extra;
}

// Plays three flashes on one lamp at two priorities. At 9 the controller lets go when the effect
// ends and sends fxFinished once; at the default 7 it keeps its lamps and sends nothing.
TEST(LightControllers, FlashOfOneLampAndFxFinished) {
    Fixture f;
    LampTable t({"Light", "LampList4", "ProcessableLightControllerForBetterFXs", "Flash", "ReplicatorVOID"},
                controllers("    fx = create(4, \"Fx\")\n    fx.idx = 2\n    fx.count = 3\n",
                            "    lc.priority = 9\n    r = create(5, \"R\")\n    lc.connect(fxFinished, r, input)\n"),
                &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    t.call("LC", "activate");
    // Early enough to catch the third lamp lit while the effect still runs, which the state 1
    // shows.
    t.frames(13);
    EXPECT_FLOAT_EQ(f.level("nC"), 1.4f);
    EXPECT_EQ(f.level("nA"), 0.0f) << "only the third lamp blinks";
    EXPECT_EQ(t.as<StateHolder>("LC")->getStateInt(), 1);
    t.frames(240);
    EXPECT_EQ(t.emitted("LC", "fxFinished"), 1);
    EXPECT_EQ(t.as<StateHolder>("LC")->getStateInt(), 0);
    t.frames(60);
    EXPECT_EQ(t.emitted("LC", "fxFinished"), 1) << "its processing ended";

    Fixture g;
    // Building this table clears the shared emission counts, so the first table's had to be read
    // before.
    LampTable held({"Light", "LampList4", "ProcessableLightControllerForBetterFXs", "Flash", "ReplicatorVOID"},
                   controllers("    fx = create(4, \"Fx\")\n    fx.idx = 2\n    fx.count = 3\n",
                               "    r = create(5, \"R\")\n    lc.connect(fxFinished, r, input)\n"),
                   &g.scene);
    held.call("LC", "activate");
    // Longer than the 253 frames within which the first table had finished, so a count of 0 does
    // not mean it was too early.
    held.frames(300);
    EXPECT_EQ(held.emitted("LC", "fxFinished"), 0) << "at priority 7 the lamps stay held";
}

// Bytes of the lamp record a snapshot taken now ends with, its length
// word included.
size_t lampRecordBytes(LampTable& t) {
    DataBufferRef b(new DataBuffer(1u << 16));
    DataBufferStream s(b.get());
    t.table().lamps->writeState(s);
    return s.position + 4;
}

// Runs each wave straight through, then twice again from the same snapshot: whole, and with the
// lamp record cut off.
TEST(LightControllers, ControllerStateAcrossASnapshot) {
    struct Case {
        const char* fx;
        Qd::s64 state;
    };
    const Case cases[] = {
        {"    fx = create(4, \"Fx\")\n    fx.count = 1000\n    fx.X = 1.0\n    fx.speed = 1.0\n", 1},
        {"    fx = create(5, \"Fx\")\n    fx.count = 1000\n    fx.center = \"nA\"\n    fx.speed = 1.0\n", 2},
    };
    for (const Case& k : cases) {
        Fixture f;
        // Both effect types are registered for both cases; the case's text picks number 4 or 5.
        LampTable t({"Light", "LampList4", "LightController", "RunningLight_linear", "RunningLight_radial"},
                    controllers(k.fx, ""), &f.scene);
        ASSERT_TRUE(t.loaded()) << t.error();
        t.call("LC", "activate");
        t.frames(600);
        const std::vector<Qd::u8> snap = t.save();
        // Must be measured before the next frames run, as it describes the end of the snapshot
        // just taken.
        const size_t recordBytes = lampRecordBytes(t);
        EXPECT_EQ(t.as<GLLightControllerBase>("LC")->ControllerState, k.state) << k.fx;
        auto levels = [&] { return std::vector<float>{f.level("nA"), f.level("nB"), f.level("nC")}; };
        t.frames(100);
        // Compared exactly, without a tolerance: a resumed run has to compute the very same
        // floats.
        const std::vector<float> straight = levels();
        // Both waves, the linear (state 1) and the radial (state 2), go on
        // from the restored lamp record as the run that never stopped.
        ASSERT_TRUE(t.restore(snap)) << t.table().snapshotRefusal();
        t.frames(100);
        const std::vector<float> resumed = levels();
        EXPECT_EQ(resumed, straight) << k.fx;
        // A snapshot without the lamp record (written before it existed):
        // the linear wave is only held and goes on from the blink records
        // in the play-table part, the radial one starts again.
        std::vector<Qd::u8> old(snap.begin(), snap.end() - static_cast<std::ptrdiff_t>(recordBytes));
        ASSERT_TRUE(t.restore(old)) << t.table().snapshotRefusal();
        t.frames(100);
        if (k.state == 1) {
            EXPECT_EQ(levels(), straight);
        } else {
            EXPECT_NE(levels(), straight);
        }
        auto* render = t.as<GLLightControllerBase>("LC")->render;
        EXPECT_TRUE(render->enabled);
    }
}

// Damages one part of the record at a time and expects a refusal that names the reason. The places
// are counted from the end of the snapshot, so a change to the record's layout must be followed
// here.
TEST(LightControllers, ADamagedLampRecordIsRefusedWhole) {
    Fixture f;
    LampTable t({"Light", "LampList4", "LightController", "RunningLight_idx"},
                controllers("    fx = create(4, \"Fx\")\n    fx.count = -1\n    fx.delta = 0.1\n", ""), &f.scene);
    ASSERT_TRUE(t.loaded()) << t.error();
    t.call("LC", "activate");
    t.frames(50);
    const std::vector<Qd::u8> snap = t.save();
    const size_t recordBytes = lampRecordBytes(t);
    // The length word, version byte and lamp count take 4 + 1 + 4 = 9 bytes, so a longer record
    // has lamp data behind them.
    ASSERT_GT(recordBytes, 9u);
    // For a snapshot of 1000 bytes with recordBytes at 100, the length word lies at 900 and the
    // version byte at 904. The last lamp's target is then at 992 and its choice at 996.
    const size_t record = snap.size() - recordBytes + 4; // the version byte
    const size_t lastLight = snap.size() - 8;            // the last lamp's target and choice
    // Writes the highest byte first, so 0x40000000 becomes 40 00 00 00. The length word is
    // different: the cases below copy it in the machine's own byte order.
    auto put32 = [](std::vector<Qd::u8>& b, size_t at, Qd::u32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<Qd::u8>(v >> (24 - 8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<Qd::u8>&)> damage;
    };
    // The two target values are the float patterns of NaN and 2.0. The two choices are 5 and, read
    // as signed, the lowest 32-bit number.
    const Case cases[] = {
        {"lamp record version 9", [&](std::vector<Qd::u8>& b) { b[record] = 9; }},
        {"holds 2147483647 lamp objects", [&](std::vector<Qd::u8>& b) { put32(b, record + 1, 0x7FFFFFFF); }},
        {"target level", [&](std::vector<Qd::u8>& b) { put32(b, lastLight, 0x7FC00000); }},
        {"target level", [&](std::vector<Qd::u8>& b) { put32(b, lastLight, 0x40000000); }},
        {"chosen controller", [&](std::vector<Qd::u8>& b) { put32(b, lastLight + 4, 5); }},
        {"chosen controller", [&](std::vector<Qd::u8>& b) { put32(b, lastLight + 4, 0x80000000); }},
        {"lamp record is cut short", [&](std::vector<Qd::u8>& b) {
             // Shortens the record and its length word together: with 96 bytes, 93 are left and
             // the word says 93. Only the lamp data then proves too short. The next case cuts the
             // same bytes but leaves the word at 96.
             b.resize(b.size() - 3);
             const Qd::u32 n = static_cast<Qd::u32>(recordBytes - 4 - 3);
             std::memcpy(b.data() + record - 4, &n, 4);
         }},
        {"ends before its last field", [&](std::vector<Qd::u8>& b) { b.resize(b.size() - 3); }},
        {"longer than this table's lamps", [&](std::vector<Qd::u8>& b) {
             // One byte too many, with the length word raised to match, so the surplus shows only
             // once all lamps are read.
             b.push_back(0);
             const Qd::u32 n = static_cast<Qd::u32>(recordBytes - 4 + 1);
             std::memcpy(b.data() + record - 4, &n, 4);
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so damage does not add up.
        std::vector<Qd::u8> bad = snap;
        c.damage(bad);
        EXPECT_FALSE(t.restore(bad)) << c.what;
        // The reason is checked too, as a refusal for some other cause would otherwise pass.
        EXPECT_NE(t.table().snapshotRefusal().find(c.what), std::string::npos) << t.table().snapshotRefusal();
    }
    // The intact one is still taken.
    ASSERT_TRUE(t.restore(snap)) << t.table().snapshotRefusal();
}

} // namespace
