/*
 * Runs the two plunger components against a scripted table and checks what they write into input
 * record 0. Controllers and named zones go into the fake table first, then SetTable, Init,
 * Activate and an Update make the first processing controller live. Touches skip the GUI's
 * dispatch: the tests write the area's fields directly, and the next Update turns them into launch
 * pressure. The input records are global, so they are reset around the tests, and the hint tests
 * add bare movie nodes whose state follows the same updates.
 */
#include "gui/components/onscreen_plunger.h"

#include "gui/framework/movie_nodes.h"
#include "gui/framework/param_holder.h"
#include "table/catalogue/table_catalogue.h"
#include "table/input/input_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A table with named controllers whose processing a test switches.
struct FakeTable : cPlungerTable {
    // An entry's address is the controller handle the plunger gets back through IsProcessing. Fill
    // the list before starting a plunger and afterwards change entries only in place, because
    // growing the vector can move them.
    struct Entry {
        std::string name;
        Qd::s64 mode = 0;
        bool processing = false;
    };
    std::vector<Entry> entries;
    TableRecord record;
    bool running = true;

    bool IsGameRunning() override { return running; }
    void CollectControllers(std::vector<Controller>& out) override
    {
        for (Entry& e : entries)
            out.push_back({&e, Qd::PureString(e.name.data(), static_cast<Qd::s32>(e.name.size())), e.mode});
    }
    bool IsProcessing(void* c) override { return static_cast<Entry*>(c)->processing; }
    const TableRecord* Record() override { return &record; }

    // Appends in call order, which matters because the first matching zone wins. The name is
    // copied without a terminator, so nameLength alone marks its end, and the caller keeps count
    // and length within what the record holds.
    void addZone(const char* name, float x, float y, float w, float h)
    {
        TablePlunger& p = record.plungers[record.plungerCount++];
        p.nameLength = static_cast<Qd::u32>(std::strlen(name));
        std::memcpy(p.name, name, p.nameLength);
        p.values[0] = x;
        p.values[1] = y;
        p.values[2] = w;
        p.values[3] = h;
    }
};

class Plunger : public ::testing::Test {
protected:
    void SetUp() override
    {
        inputResetLayer();
        holder = new cTEVGUIParamHolder();
        // Unequal sides make a swap of width and height show up in the pixel rectangles.
        holder->displayWidth = 1000;
        holder->displayHeight = 600;
        GUI::guiInstance().Init(holder);
    }
    void TearDown() override
    {
        GUI::guiInstance().Shutdown();
        inputResetLayer();
    }
    // Binds, activates and runs one update so the first processing controller is live.
    void start(cSimpleInGamePlunger& p)
    {
        p.SetTable(&table);
        p.Init();
        p.Activate();
        p.Update(0.0f);
    }
    // The area holding a touch at the normalised vertical position.
    static void hold(cSimpleInGamePlunger& p, float y)
    {
        // Both ids are set by hand, and valueY grows downwards from 0 to 1. The first Update after
        // a release takes this position as the start of the pull, so a pull needs a second hold at
        // another height.
        p.area.capturedTouch = 3;
        p.area.dragTouch = 3;
        p.area.valueY = y;
    }
    static void release(cSimpleInGamePlunger& p)
    {
        p.area.capturedTouch = -1;
        p.area.dragTouch = -1;
    }

    cTEVGUIParamHolder* holder = nullptr;
    FakeTable table;
};

TEST_F(Plunger, TakesLaunchControllersByModeOrNameAndPlacesTheirZones)
{
    // Three of these four are taken: the second has Launch in its name, the last has only its mode
    // 2 to qualify it, and the flipper with mode 0 has neither.
    table.entries = {{"Flipper_kontroll", 0, true},
                     {"Main_Launch_kontroll_2", 0, true},
                     {"LeftLauncher", 1, false},
                     {"Other", 2, false}};
    // Both names begin "Main_Launch_kontroll_2". The shorter one wins because it was added first,
    // giving x 0.1 and not 0.6, so the order counts and not the longest match.
    table.addZone("Main_Launch", 0.1f, 0.5f, 0.2f, 0.5f);
    table.addZone("Main_Launch_kontroll", 0.6f, 0.0f, 0.4f, 1.0f);
    cSimpleInGamePlunger p;
    start(p);
    ASSERT_EQ(p.controllers.size(), 3u);
    // The first entry whose name begins the controller's name serves it: left side.
    EXPECT_FLOAT_EQ(p.controllers[0].x, 0.1f);
    EXPECT_EQ(p.controllers[0].side, cInGamePlungerBase::SideLeft);
    // No entry: the default zones, left half for launcher mode 1.
    EXPECT_EQ(p.controllers[1].side, cInGamePlungerBase::SideLeft);
    EXPECT_FLOAT_EQ(p.controllers[1].x, 0.0f);
    EXPECT_EQ(p.controllers[2].side, cInGamePlungerBase::SideRight);
    EXPECT_FLOAT_EQ(p.controllers[2].x, 0.5f);
    EXPECT_FLOAT_EQ(p.controllers[2].height, 0.75f);
    // The processing one is live, its rectangle in pixels.
    EXPECT_EQ(p.activeController, 0);
    EXPECT_TRUE(p.area.IsEnabled());
    // Fractions times the 1000 by 600 display: 0.1 * 1000 = 100, 0.5 * 600 = 300, 0.2 * 1000 = 200
    // and 0.5 * 600 = 300.
    EXPECT_EQ(p.area.x, 100);
    EXPECT_EQ(p.area.y, 300);
    EXPECT_EQ(p.area.width, 200);
    EXPECT_EQ(p.area.height, 300);

    // A quarter turn swaps the display's sides in the rectangle.
    holder->orientation.display = 1;
    // Update alone picks up the new orientation, without another Init. The sides are now 600 by
    // 1000, so x is 0.1 * 600 = 60 and y is 0.5 * 1000 = 500.
    p.Update(0.0f);
    EXPECT_EQ(p.area.x, 60);
    EXPECT_EQ(p.area.y, 500);
    EXPECT_EQ(p.area.width, 120);
    EXPECT_EQ(p.area.height, 500);

    // The controller stops processing: the zone goes until another one processes.
    table.entries[1].processing = false;
    p.Update(0.0f);
    EXPECT_EQ(p.activeController, cInGamePlungerBase::kNoController);
    EXPECT_FALSE(p.area.IsEnabled());
}

TEST_F(Plunger, APullWritesPressureAndReleaseWritesZero)
{
    table.entries = {{"Launch_kontroll", 0, true}};
    cSimpleInGamePlunger p;
    start(p);
    ASSERT_EQ(p.activeController, 0);
    InputState& r = inputRecords[0];
    // A flipper press is planted before the pull so that its clearing can be seen. A mode 0
    // controller without a zone entry gets the right half, hence the right flipper.
    r.rightFlipper = true;
    r.rightFlipperValue = 1.0f;
    hold(p, 0.2f);
    p.Update(0.0f);
    EXPECT_FLOAT_EQ(r.launchValue, 0.0f);
    EXPECT_EQ(r.launchSource, 2);
    EXPECT_FALSE(r.rightFlipper); // the zone's side releases its flipper
    EXPECT_FLOAT_EQ(r.rightFlipperValue, 0.0f);
    // The pull is (y - start) / (1 - start) with start 0.2: 0.6 gives 0.4 / 0.8 = 0.5, and 0.848
    // gives 0.81. The trigger is set only above 0.8, so 0.84 does not fire. Moving above the start
    // gives a negative value, -0.1 / 0.8 = -0.125, which is not clamped.
    struct Case {
        float y, pull;
        bool pressed;
    } cases[] = {{0.6f, 0.5f, false}, {0.84f, 0.8f, false}, {0.848f, 0.81f, true}, {0.1f, -0.125f, false}};
    for (const Case& k : cases) {
        // Cleared for each case, since the plunger sets the trigger but does not clear it; a press
        // from an earlier case would otherwise carry over.
        r.launchTrigger = false;
        hold(p, k.y);
        p.Update(0.0f);
        EXPECT_NEAR(r.launchValue, k.pull, 1e-5f) << k.y;
        EXPECT_EQ(r.launchTrigger, k.pressed) << k.y;
    }
    r.launchTrigger = true;
    release(p);
    p.Update(0.0f);
    EXPECT_FLOAT_EQ(r.launchValue, 0.0f);
    EXPECT_EQ(r.launchSource, 2);
    EXPECT_TRUE(r.launchTrigger); // not cleared by the plunger
    EXPECT_EQ(p.pulling, 0);
    // A pull started at the bottom edge has no room: full pressure, no division by zero.
    hold(p, 1.0f);
    // The release left no pull under way, so this update records 1.0 as the start and the next one
    // computes the pull, where 1 - start is 0.
    p.Update(0.0f);
    hold(p, 1.0f);
    p.Update(0.0f);
    EXPECT_FLOAT_EQ(r.launchValue, 1.0f);
}

TEST_F(Plunger, NoControllerOrNoGameLeavesTheZoneDead)
{
    table.entries = {{"Flipper", 0, true}};
    cSimpleInGamePlunger p;
    start(p);
    EXPECT_TRUE(p.controllers.empty());
    EXPECT_FALSE(p.area.IsEnabled());
    // The hold is forced onto a disabled area. Update must drop the captured touch and leave the
    // record as SetUp reset it, with source 0.
    hold(p, 0.5f);
    p.Update(0.0f);
    EXPECT_EQ(inputRecords[0].launchSource, 0);
    EXPECT_EQ(p.area.capturedTouch, -1); // the touch was dropped

    // Here the controller is processing and only the game is not running, which separates this
    // condition from the empty list above. The table is declared before the plunger that points to
    // it, so it outlives it.
    FakeTable idle;
    idle.entries = {{"Launch_kontroll", 0, true}};
    idle.running = false;
    cSimpleInGamePlunger q;
    q.SetTable(&idle);
    q.Init();
    q.Activate();
    q.Update(0.0f);
    EXPECT_EQ(q.activeController, cInGamePlungerBase::kNoController);
}

TEST_F(Plunger, ABrokenZoneFallsBackToTheDefault)
{
    table.entries = {{"Launch_kontroll", 0, true}};
    // One coordinate that is not a number is enough to lose the zone, though the other three are
    // ordinary. The area then starts at the default 0.5 * 1000 = 500.
    table.addZone("", std::nanf(""), 0.0f, 1.0f, 1.0f);
    cSimpleInGamePlunger p;
    start(p);
    ASSERT_EQ(p.controllers.size(), 1u);
    EXPECT_FLOAT_EQ(p.controllers[0].x, 0.5f);
    EXPECT_EQ(p.area.x, 500);
}

} // namespace

namespace {

TEST(MoviePlunger, PullAlongThePlungerAreaSnapsAtTheEnds)
{
    // Inside the area the pull is offset + 0.5, so 0.2 gives 0.7. Near the ends it snaps: 0.96
    // becomes 1 and 0.03 becomes 0. Beyond either end it is 0, so 0.6 does not count as a full
    // pull.
    struct Case {
        float offset, pull;
    } cases[] = {{0.46f, 1.0f}, {-0.47f, 0.0f}, {0.6f, 0.0f}, {-0.6f, 0.0f}, {0.0f, 0.5f}, {0.2f, 0.7f}};
    for (const Case& c : cases)
        EXPECT_NEAR(cInGamePlunger::PullOfOffset(c.offset), c.pull, 1e-6f) << c.offset;
    EXPECT_EQ(cInGamePlunger::PullOfOffset(std::nanf("")), 0.0f);
}

TEST(MoviePlunger, ATapWithoutAGameSendsAFullLaunchPress)
{
    // This test does not use the fixture, so it resets the global records itself, at the start and
    // again at the end for the tests that follow.
    inputResetLayer();
    FakeTable table;
    table.running = false;
    table.entries = {{"Launch_kontroll", 0, false}};
    cInGamePlunger p;
    p.SetTable(&table);
    p.Init();
    p.Activate();
    p.Update(0.0f);
    EXPECT_TRUE(p.tapNode.IsEnabled());
    GUI::sGUIDragEvent tap;
    tap.touchId = 2;
    tap.kind = GUI::sGUIDragEvent::Tap;
    // The tap node's captured id is set to the event's touch id by hand. OnDrag then writes the
    // record at once, with no Update in between.
    p.tapNode.capturedTouch = 2;
    p.tapNode.OnDrag(tap);
    const InputState& r = inputRecords[0];
    EXPECT_TRUE(r.buttons & InputA);
    EXPECT_FLOAT_EQ(r.launchValue, 1.0f);
    EXPECT_EQ(r.launchSource, 2);
    EXPECT_TRUE(r.launchTrigger);
    EXPECT_TRUE(tap.flags & GUI::sGUIDragEvent::Claimed);
    // Once a game runs the tap node is off and pulls take over.
    inputResetLayer();
    table.running = true;
    p.Update(0.0f);
    EXPECT_FALSE(p.tapNode.IsEnabled());
    p.tapNode.OnDrag(tap);
    EXPECT_EQ(inputRecords[0].launchSource, 0);
    inputResetLayer();
}

} // namespace

namespace {

// A hint node "Hint" holding "Anim" and "Root" (bare group nodes).
struct HintNodes {
    // The children are created by their member initialisers, before the constructor body names and
    // attaches them. Their pointers stay here so a test can compare them with what the plunger
    // binds.
    HintNodes()
    {
        container.name.assign(Qd::qdStringFromText("Hint"));
        anim->name.assign(Qd::qdStringFromText("Anim"));
        root->name.assign(Qd::qdStringFromText("Root"));
        container.AddChild(anim);
        container.AddChild(root);
    }
    cGUIQDGroupNode container;
    cGUIQDGroupNode* anim = new cGUIQDGroupNode();
    cGUIQDGroupNode* root = new cGUIQDGroupNode();
};

TEST_F(Plunger, TheHintShowsOnceFromTheFirstLiveZoneUntilTheFirstPull)
{
    table.entries = {{"Launch_kontroll", 0, true}};
    HintNodes hint;
    cSimpleInGamePlunger p;
    // Binding comes before start: SetMovie finds the two children by name and hides the container,
    // so the hint stays unseen until a zone goes live.
    p.SetMovie(nullptr, &hint.container);
    EXPECT_EQ(p.hintAnim.node, hint.anim);
    EXPECT_EQ(p.hintRoot.node, hint.root);
    EXPECT_TRUE(hint.container.flags & cGUIQDMovieNode::kConfigHidden);
    start(p);
    // The zone went live during a game: requested, then showing.
    EXPECT_EQ(p.hintState, cInGamePlungerBase::HintShowing);
    p.Update(0.0f);
    EXPECT_EQ(p.hintState, cInGamePlungerBase::HintShowing);
    // The first pull ends it for good.
    hold(p, 0.3f);
    p.Update(0.0f);
    p.Update(0.0f);
    EXPECT_EQ(p.hintState, cInGamePlungerBase::HintDone);
    release(p);
    // The zone is still live after the release, yet the hint must not come back.
    p.Update(0.0f);
    EXPECT_EQ(p.hintState, cInGamePlungerBase::HintDone);
    p.SetMovie(nullptr, nullptr);
    EXPECT_FALSE(p.hintContainer.IsBound());
}

} // namespace
