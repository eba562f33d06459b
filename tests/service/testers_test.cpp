// The service testers: what each lists, how left, right, enter and back act
// and what they report, the empty lists, the pages they draw, the animation
// groups; and the real controller's menu keys.
#include "tests/service/service_support.h"

#include "table/input/input_state.h"
#include "table/lamps/lamp_index.h"
#include "table/lamps/lamp_logic.h"
#include "table/service/testers.h"
#include "table/dmd/dmd_animation.h"
#include "table/sound/sound_logic.h"

#include <gtest/gtest.h>

namespace {
// The number given to create() in the logic scripts is a position in this list: create(4,
// "lights") makes a GUILightTester and create(13, "router") a VersionCheckerNG_Focus. Add new
// types at the end, since one put in the middle shifts the type of objects created with a later
// number.
const std::vector<std::string> Types = {"OperatorMenu", "GUIMenu", "ReplicatorFocus", "GUIFlasherTester",
                                        "GUILightTester", "GUISoundTester", "Light", "Flash", "Font",
                                        "IntNumber", "Sample", "SampleBase", "GUIDotmatrixAnimTester",
                                        "VersionCheckerNG_Focus"};

// A root menu over a flasher tester, a lamp tester (only "prg1" set) and a
// sound tester; lamps L1, L3 (skipped) and L4, flashers F2 and F5.
std::string testerLogic(const std::string& extra = "") {
    // The replicator's Signal1, Signal2 and Signal3 fix the order of the root's entries: 0
    // flashers, 1 lights, 2 sounds. The tests open pages by these positions. The signals whose
    // trace lines the tests compare are the ones wired to the sink here. `extra` runs on in the
    // same script, so it can use names such as `rep`, and must keep the four-space indent.
    return serviceLogic(Types, R"(    font = create(8, "font")
    l1 = create(6, "L1")
    f2 = create(6, "F2")
    l3 = create(6, "L3")
    l4 = create(6, "L4")
    f5 = create(6, "F5")
    prg = create(7, "prg")
    flashers = create(3, "flashers")
    lights = create(4, "lights")
    sounds = create(5, "sounds")
    root = create(1, "root")
    rep = create(2, "rep")
    menu = create(0, "menu")
    sink = create(9, "sink")
    snd1 = create(10, "s.bumper")
    snd2 = create(10, "drain")
    snd3 = create(10, "skipped")
    plain = create(11, "plain")
    menu.font = font
    root.tag = "TESTS"
    root.EntryName = "TESTS"
    flashers.EntryName = "FLASHERS"
    lights.EntryName = "LAMPS"
    sounds.EntryName = "SOUNDS"
    f2.isFlasher = True
    f5.isFlasher = True
    l1.geometry = "one"
    l4.geometry = "four"
    l1.nameForTheOpMenu = "LEFT LAMP"
    l4.nameForTheOpMenu = "TOP LAMP"
    f2.nameForTheOpMenu = "RED"
    f5.nameForTheOpMenu = "BLUE"
    l3.skipTest = True
    snd3.skipTest = True
    lights.prg1 = prg
    menu.connect(Childs, root, parent)
    root.connect(Childs, rep, input)
    rep.connect(Signal1, flashers, parent)
    rep.connect(Signal2, lights, parent)
    rep.connect(Signal3, sounds, parent)
    flashers.connect(activatedFlasherIdx, sink, set)
    flashers.connect(leave, sink, inc1)
    lights.connect(apply_prg, sink, set)
    lights.connect(selected_light, sink, set)
    lights.connect(leave, sink, inc1)
    menu.connect(needAnExit, sink, inc1)
)" + extra);
}

// Starts each test with the operator menu open and the root's first entry selected. A load failure
// is reported but doesn't stop the constructor, so later failures in the same test may only follow
// from it.
struct Rig {
    explicit Rig(const std::string& logic = testerLogic()) : t(logic) {
        EXPECT_TRUE(t.loaded()) << t.table().loadError();
        t.start();
        t.table().openOperatorMenu();
        t.frames(1);
    }
    // Enter on the root's entry at `index`.
    void open(int index) {
        // The steps count from the entry selected now, so `index` is the entry's position only
        // while the root stands at 0, as in a fresh Rig. open(2) then presses right twice and
        // enter once.
        for (int i = 0; i < index; ++i)
            t.key('r');
        t.key('e');
        // Throws away what the entry itself reported, so that the next takeTrace() holds only the
        // keys pressed after it.
        t.takeTrace();
    }
    ServiceTable t;
};
} // namespace

// The indices here are positions in the tester's own list (F2 is 0, F5 is 1), not lamp numbers.
// The exact trace comparisons also show that left and right report nothing on this tester: only
// enter sends the selected index.
TEST(Testers, FlasherTesterWalksTheFlashersAndReportsTheSelection) {
    Rig r;
    r.open(0);
    auto* tester = r.t.as<GUIFlasherTester>("flashers");
    ASSERT_EQ(r.t.menu().focused, tester);
    ASSERT_EQ(tester->flashers.count(), 2);
    EXPECT_EQ(tester->flashers[0], r.t.object("F2"));
    EXPECT_EQ(tester->flashers[1], r.t.object("F5"));
    r.t.key('l');
    EXPECT_EQ(tester->selected, 1) << "left from the first wraps to the last";
    r.t.key('e');
    EXPECT_EQ(r.t.takeTrace(), "flashers activatedFlasherIdx 1\n");
    r.t.key('r');
    EXPECT_EQ(tester->selected, 0);
    // Back: every lamp off, the parent page, then "leave".
    r.t.key('b');
    EXPECT_EQ(r.t.menu().focused, r.t.object("root"));
    EXPECT_EQ(r.t.takeTrace(), "flashers leave void\n");
    // A second entry keeps the list as it was.
    r.t.key('e');
    EXPECT_EQ(tester->flashers.count(), 2);
    EXPECT_EQ(tester->selected, 0);
}

// The tester's `lights` holds positions in the table's lamp index, not pointers, which is why the
// lamps are looked up through lamps(). A program is aimed at a lamp by writing that position to
// its `idx`, so `prg->idx` tells which lamp the program acts on.
TEST(Testers, LightTesterAppliesItsOneProgramToTheSelectedLamp) {
    Rig r;
    auto* tester = r.t.as<GUILightTester>("lights");
    // Checked before the page is opened: the lamp list must already be filled when the menu comes
    // up.
    ASSERT_EQ(tester->lights.count(), 2) << "L3 skips the test";
    TableLampIndex* index = glLampIndex(&r.t.table());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->lamps()[tester->lights[0]], r.t.object("L1"));
    EXPECT_EQ(index->lamps()[tester->lights[1]], r.t.object("L4"));
    auto* prg = r.t.as<Flash>("prg");
    r.open(1);
    ASSERT_EQ(r.t.menu().focused, tester);
    EXPECT_EQ(tester->programs.count(), 1);
    // Entering the page has already aimed the program at the first lamp, without a further key.
    EXPECT_EQ(prg->idx, tester->lights[0]);
    r.t.key('r');
    // The order matters: the selection is reported before the program is applied. The two numbers
    // differ in meaning: 1 is the lamp's position in the tester's list, 0 the position of the
    // program.
    EXPECT_EQ(r.t.takeTrace(), "lights selected_light 1\nlights apply_prg 0\n");
    EXPECT_EQ(prg->idx, tester->lights[1]);
    // Enter with one program keeps it and applies it again.
    r.t.key('e');
    EXPECT_EQ(r.t.takeTrace(), "lights apply_prg 0\n");
    EXPECT_EQ(tester->selectedProgram, 0);
    r.t.key('r');
    EXPECT_EQ(tester->selectedLight, 0) << "right from the last wraps to the first";
    r.t.key('b');
    EXPECT_EQ(r.t.menu().focused, r.t.object("root"));
    // A search and not an exact comparison, because the right key pressed since the last
    // takeTrace() has left its own lines in front of this one.
    EXPECT_NE(r.t.takeTrace().find("lights leave void"), std::string::npos);
}

// The handlers are called directly here, since key() doesn't give their return value. onRight()
// returns false even though it moves the selection, 0 to 1 and back to 0, so a false result
// doesn't mean that nothing happened.
TEST(Testers, SoundTesterListsEachEligibleSampleOnceAndRefusesItsKeys) {
    Rig r;
    auto* tester = r.t.as<GUISoundTester>("sounds");
    r.open(2);
    ASSERT_EQ(r.t.menu().focused, tester);
    ASSERT_EQ(tester->getSampleCount(), 2) << "the skipped sample and the plain SampleBase are not listed";
    EXPECT_EQ(tester->samples[0], r.t.as<SampleBase>("s.bumper"));
    EXPECT_EQ(tester->samples[1], r.t.as<SampleBase>("drain"));
    EXPECT_FALSE(tester->onRight());
    EXPECT_EQ(tester->selected, 1);
    EXPECT_FALSE(tester->onRight());
    EXPECT_EQ(tester->selected, 0);
    EXPECT_FALSE(tester->onEnter()) << "the menu plays its failure sample after a start";
    r.t.key('b');
    r.t.key('e');
    EXPECT_EQ(tester->getSampleCount(), 2) << "a second entry lists nothing twice";
}

// With nothing to select, enter, left and right must return false and leave the focus where it is,
// while back must still return true so that the user can get out of the page. Frames are run in
// between because drawing must cope with the empty list too.
TEST(Testers, EmptyListsAndNoProgramLeaveNothingToActOn) {
    // No lights at all and no program: every tester has an empty list.
    const std::string logic = serviceLogic(Types, R"(    font = create(8, "font")
    flashers = create(3, "flashers")
    lights = create(4, "lights")
    sounds = create(5, "sounds")
    anims = create(12, "anims")
    root = create(1, "root")
    rep = create(2, "rep")
    menu = create(0, "menu")
    menu.font = font
    root.tag = "T"
    menu.connect(Childs, root, parent)
    root.connect(Childs, rep, input)
    rep.connect(Signal1, flashers, parent)
    rep.connect(Signal2, lights, parent)
    rep.connect(Signal3, sounds, parent)
    rep.connect(Signal4, anims, parent)
)");
    Rig r(logic);
    for (const char* name : {"flashers", "lights", "sounds", "anims"}) {
        auto* tester = r.t.as<GUIElement>(name);
        ASSERT_NE(tester, nullptr) << name;
        // Focus is set directly, so the loop needs no walk through the root menu and doesn't
        // depend on where the previous tester's back key led.
        tester->setFocus();
        EXPECT_FALSE(tester->onEnter()) << name;
        EXPECT_FALSE(tester->onLeft()) << name;
        EXPECT_FALSE(tester->onRight()) << name;
        r.t.frames(2);
        EXPECT_EQ(r.t.menu().focused, tester) << name;
        const std::string frame = r.t.frameAscii();
        // A frame made of nothing but dots and line breaks is blank; one other character is enough
        // to show that the page drew something.
        EXPECT_NE(frame.find_first_not_of(".\n"), std::string::npos) << name << ": the header still shows";
        EXPECT_TRUE(tester->onBack()) << name;
    }
}

// Both pages go into one golden text, each under a caption line, so a difference in either shows
// up in the same comparison.
TEST(Testers, PagesOfTheLampAndSoundTesters) {
    Rig r;
    r.open(1);
    r.t.key('r');
    std::string pages = "lamp tester, L4 selected:\n" + r.t.frameAscii();
    r.t.key('b');
    // The root still stands on entry 1 here, so one step right reaches the sounds. open(2) would
    // step 1, 2, 0 and enter the flashers instead.
    r.t.key('r');
    r.t.key('e');
    pages += "sound tester, s.bumper selected:\n" + r.t.frameAscii();
    EXPECT_EQ(pages, serviceGolden("tester_pages.txt", pages));
}

// The cases fit one rule: drop a trailing ".Animation", then take what follows the last dot, or
// nothing if no dot is left. "table.intro.Animation" becomes "table.intro" and gives "intro";
// "intro.Animation" becomes "intro", has no dot and gives an empty group; "a..Animation" becomes
// "a." and ends in an empty group as well.
TEST(Testers, AnimationGroupNames) {
    const struct {
        const char* name;
        const char* group;
    } cases[] = {
        {"attract.intro", "intro"},   {"table.intro.Animation", "intro"}, {"intro.Animation", ""},
        {"Animation", ""},            {".Animation", ""},                 {"plain", ""},
        {"a.b.c", "c"},               {"a..Animation", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuAnimationGroupName(GLStr::fromText(c.name)), c.group) << c.name;
}

TEST(Testers, AnimationsListUnderTheirGroupsInOrder) {
    // The first two share the group "intro": the later one goes before the
    // equal entry; "attract" sorts first.
    Rig r(serviceLogic({"DotmatrixAnimation", "GUIDotmatrixAnimTester"}, R"(    b = create(0, "b.intro")
    a = create(0, "a.intro.Animation")
    c = create(0, "c.attract")
    anims = create(1, "anims")
)"));
    // The groups are "intro" for b, "intro" for a and "attract" for c. Taken in creation order the
    // list grows as b, then a b, then c a b, which is the order checked below.
    auto* tester = r.t.as<GUIDotmatrixAnimTester>("anims");
    ASSERT_NE(tester, nullptr);
    ASSERT_EQ(tester->animations.count(), 3);
    EXPECT_EQ(tester->animations[0], r.t.as<DotmatrixAnimation>("c.attract"));
    EXPECT_EQ(tester->animations[1], r.t.as<DotmatrixAnimation>("a.intro.Animation"));
    EXPECT_EQ(tester->animations[2], r.t.as<DotmatrixAnimation>("b.intro"));
    // Without a movie an animation stops at once: the list page is back.
    tester->setFocus();
    EXPECT_FALSE(tester->onEnter());
    // onEnter() returns false and yet switches to playing; it is draw() that finds the animation
    // stopped and sets `playing` back to 0. Right is tried only after that, when the list page
    // takes keys again.
    EXPECT_EQ(tester->playing, 1);
    tester->draw(MenuDrawContext{nullptr, true});
    EXPECT_EQ(tester->playing, 0);
    EXPECT_TRUE(tester->onRight());
    EXPECT_EQ(tester->selected, 1);
}

// `mine` and `other` are both of type 5, so only the router's key can tell them apart. The
// unmatched element must stay without a parent, not merely be hidden, or the root would count five
// children.
TEST(Testers, AFocusEditionRouterAttachesOnlyTheElementOfTheProgramsEdition) {
    // The root's fourth child goes through the router: one element on this
    // program's edition key, one on another edition's.
    Rig r(testerLogic(R"(    router = create(13, "router")
    mine = create(5, "mine")
    other = create(5, "other")
    rep.connect(Signal4, router, getPlatform)
    router.connect(win8_kvl2, mine, parent)
    router.connect(osx_hq7, other, parent)
)"));
    auto* root = r.t.as<GUIMenu>("root");
    ASSERT_EQ(root->children.count(), 4);
    EXPECT_EQ(root->children[3], r.t.object("mine"));
    EXPECT_EQ(r.t.as<GUIElement>("other")->parentElement, nullptr);
}

// Unlike the other tests, which use key(), this one feeds raw pad and window input and lets the
// controller turn it into menu actions. Each input is followed by one frame, in which the
// controller reads it.
TEST(MenuKeys, TheControllerReadsThePadTheWindowAndTheFlipperBindings) {
    Rig r;
    auto* root = r.t.as<GUIMenu>("root");
    Qd::s32 left = 0, right = 0, launch = 0, spare = 0;
    // The window keys come from the current bindings, so the test holds when the defaults change.
    // A binding can yield two keys; the second lands in `spare`, which each call overwrites and
    // the test ignores.
    ASSERT_TRUE(inputKeyCodeKeys(inputSettings.leftFlipperKey, left, spare));
    ASSERT_TRUE(inputKeyCodeKeys(inputSettings.rightFlipperKey, right, spare));
    ASSERT_TRUE(inputKeyCodeKeys(inputSettings.launchKey, launch, spare));
    r.t.pad().windowKey(right);
    r.t.frames(1);
    EXPECT_EQ(root->selected, 1) << "the right flipper key moves right";
    r.t.pad().windowKey(left);
    r.t.frames(1);
    EXPECT_EQ(root->selected, 0);
    r.t.pad().windowKey(left);
    r.t.frames(1);
    // The root has three entries, so left from 0 lands on 2, the sounds.
    EXPECT_EQ(root->selected, 2) << "and wraps";
    r.t.pad().windowKey(launch);
    r.t.frames(1);
    EXPECT_EQ(r.t.menu().focused, r.t.object("sounds")) << "the launch key enters";
    r.t.pad().backKey();
    r.t.frames(1);
    EXPECT_EQ(r.t.menu().focused, root) << "Backspace goes back";
    r.t.pad().press(InputDpadLeft);
    r.t.frames(1);
    // The root kept entry 2 while the sound page was open, so one step left gives 1, the lights,
    // and the Enter key below opens them.
    EXPECT_EQ(root->selected, 1);
    r.t.pad().enterKey();
    r.t.frames(1);
    EXPECT_EQ(r.t.menu().focused, r.t.object("lights")) << "Enter enters";
    r.t.pad().press(InputB);
    r.t.frames(1);
    EXPECT_EQ(r.t.menu().focused, root) << "pad B goes back";
}
