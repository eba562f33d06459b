// The info-pane layer over the built pane movies beside a screen layer: it
// opens when a screen that does not lock the info-pane spot shows and
// closes (releasing the spot) for one that does, waits while another holds
// the spot, reopens after an orientation start, maps its keys, and lets
// only one pane's opening animation run at a time.
#include "game/menus/info_pane.h"
#include "game/menus/info_panes.h"
#include "game/menus/leaderboard_pane.h"
#include "game/menus/skin.h"
#include "game/meta/friends_king.h"
#include "gui/components/chooser.h"
#include "gui/framework/text_object.h"
#include "tests/menus/board_fixture.h"

#include <algorithm>

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace infopanetest {

// The order under Screens gives the pane indexes used by the tests: description 0, leaderboard 1,
// challenge 2. Locked differs from Plain only in LockInfoPaneSpot, so any difference in how the
// layer reacts to them comes from that setting.
const char* kPaneLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    Locked = { Handler = { Class = "cDelayedActivationScreen" LockInfoPaneSpot = 1 } Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
}
InfoPane = {
    Class = "cMETROInfoPaneLayer"
    Priority = 20
    Movie = "info_panes.movie"
    Screens = [
        { Handler = "cDescriptionPane" Movie = "description_pane.movie" }
        { Handler = { Class = "cLBPane" Type = 3 } Movie = "local_pane.movie" }
        { Handler = "cChallengePane" Movie = "challenge_pane.movie" }
    ]
}
)";

// A missing text object and an empty text both give an empty string, so a comparison with ""
// cannot tell them apart.
std::string textOf(const cGUIQDMovieNodeOwner& o)
{
    cRenderableTextObject* t = guiNodeTextObject(o);
    std::string out;
    if (t)
        for (Qd::u16 c : t->rememberedText)
            out += static_cast<char>(c);
    return out;
}

// The content's backdrop (shown with the content).
bool panelShown(cMETROInfoPane* p)
{
    // A pane without a Panel node counts as not shown.
    cGUIQDMovieNode* n = p->content.FindChild(qdStringFromText("Panel"));
    return n && n->IsShown();
}

struct PaneRun : MenuScreens {
    // ASSERT macros cannot be used in a constructor because they return, so a missing layer is
    // only recorded here and the tests assert panes again before using it. The static_cast is
    // unchecked and relies on the Class given for InfoPane in the script.
    PaneRun() : MenuScreens(kPaneLayers)
    {
        panes = static_cast<cMETROInfoPaneLayer*>(GUI::guiInstance().FindLayer(qdStringFromText("InfoPane")));
        EXPECT_TRUE(panes);
    }
    // This body runs before the members and the MenuScreens base are destroyed, so the layer is
    // released while they still exist. The table id is a global that tests overwrite, and is put
    // back to -1 so that it does not carry over into the next test.
    ~PaneRun()
    {
        if (panes)
            panes->Release();
        guiCurrentTableId = -1;
        menutest::LocalOnline::end<DevezezKingInfoHolder>();
        menutest::LocalOnline::end<FriendsLBInfoHolder>();
    }
    bool settled(cMETROInfoPane* p) { return p->animState == cMETROInfoPane::Idle; }
    menutest::EnglishTexts texts;
    menutest::InstalledTables tables;
    // Holds the reference from FindLayer, which the destructor gives back; null if the layer was
    // not found.
    cMETROInfoPaneLayer* panes = nullptr;
};


TEST(InfoPaneLayer, APlainScreenOpensTheLayerAndALockingScreenWaitsUntilItHasClosed)
{
    PaneRun run;
    ASSERT_TRUE(run.panes);
    ASSERT_EQ(run.panes->PaneCount(), 3);
    EXPECT_EQ(run.panes->state, cMETROInfoPaneLayer::Closed);

    run.menu->ShowScreenReset(qdStringFromText("Plain"), 0);
    ASSERT_TRUE(run.activate("Plain"));
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::IsOpenState; }), 0);
    // The layer holds the spot; the first pane is selected, and opens with
    // its content shown once the keys come to the panes.
    EXPECT_EQ(run.menu->infoPaneSpot, run.panes);
    cMETROInfoPane* first = run.panes->PaneAt(0);
    EXPECT_EQ(run.panes->selected, first);
    EXPECT_FALSE(first->IsOpen()) << "closed beside the screen that has the keys";
    // Opening the layer is what attaches its keyboard handler to a dispatcher, so this is checked
    // before focus is requested through it.
    ASSERT_NE(run.panes->keyboard.dispatcher, nullptr);
    run.panes->keyboard.RequestFocus();
    ASSERT_GT(run.stepUntil([&] { return first->progress >= 1.0f; }), 0);
    EXPECT_TRUE(first->IsOpen());
    EXPECT_TRUE(panelShown(first));
    EXPECT_FALSE(panelShown(run.panes->PaneAt(1)));
    EXPECT_FLOAT_EQ(first->progress, 1.0f);
    EXPECT_FALSE(run.panes->PaneAt(1)->IsOpen());

    // A locking screen closes the layer and enters only once the spot is free.
    run.menu->ShowScreen(qdStringFromText("Locked"), 0, 0);
    // One step is enough for the layer to react to the locking screen and begin closing.
    run.step();
    EXPECT_EQ(run.panes->state, cMETROInfoPaneLayer::Closing);
    GUI::cGUIScreen* locked = run.screen("Locked");
    // The flag is latched inside the condition, which looks at the state as the steps go by. A
    // check after the loop would see only the final state and miss a screen that entered while the
    // layer was still closing.
    bool enteredEarly = false;
    ASSERT_GT(run.stepUntil([&] {
        enteredEarly = enteredEarly || (locked->IsActivePhase() && run.panes->state != cMETROInfoPaneLayer::Closed);
        return locked->IsActivePhase();
    }),
              0);
    EXPECT_FALSE(enteredEarly);
    EXPECT_EQ(run.panes->state, cMETROInfoPaneLayer::Closed);
    // The spot is a pointer to its holder, so the comparison shows it passed from the layer to the
    // locking screen's handler.
    EXPECT_EQ(run.menu->infoPaneSpot, locked->handler);
    EXPECT_FALSE(first->IsOpen());
}

TEST(InfoPaneLayer, AnOpenRequestWaitsWhileAnotherHoldsTheSpot)
{
    PaneRun run;
    ASSERT_TRUE(run.panes);
    // Any address that is not the layer's own can stand for another holder, so a local int is
    // enough.
    const int other = 0;
    run.menu->infoPaneSpot = &other;
    run.panes->RequestOpen();
    // Twenty steps show that the request neither gives up nor takes the spot by force.
    run.steps(20);
    EXPECT_EQ(run.panes->state, cMETROInfoPaneLayer::OpenRequested);
    run.menu->infoPaneSpot = nullptr;
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::IsOpenState; }), 0);
    // A close from the waiting state only gives the claim back.
    run.panes->RequestClose();
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::Closed; }), 0);
    EXPECT_EQ(run.menu->infoPaneSpot, nullptr);
    // No step runs between the two calls: a request that has not opened yet is dropped at once,
    // whereas closing the open layer above needed steps to play out.
    run.panes->RequestOpen();
    run.panes->RequestClose();
    EXPECT_EQ(run.panes->state, cMETROInfoPaneLayer::Closed);
}

TEST(InfoPaneLayer, ReopenPlaysOutAndOpensAgainAndFromClosedEndsWaiting)
{
    PaneRun run;
    ASSERT_TRUE(run.panes);
    run.panes->RequestOpen();
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::IsOpenState; }), 0);
    run.panes->Reopen();
    EXPECT_EQ(run.panes->state, cMETROInfoPaneLayer::Closing);
    // The layer reports that it is not ready while it plays out, and is ready again once it waits
    // in OpenRequested, as checked at the end of this test.
    EXPECT_FALSE(run.panes->IsReadyForOrientation());
    // OpenRequested is passed through on the way to open, so it has to be caught during the steps;
    // the final state would not show it.
    bool waited = false;
    ASSERT_GT(run.stepUntil([&] {
        waited = waited || run.panes->state == cMETROInfoPaneLayer::OpenRequested;
        return run.panes->state == cMETROInfoPaneLayer::IsOpenState;
    }),
              0);
    EXPECT_TRUE(waited);

    run.panes->RequestClose();
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::Closed; }), 0);
    // Reopen enters Closing even from Closed, where no pane is left to animate.
    run.panes->Reopen();
    EXPECT_EQ(run.panes->state, cMETROInfoPaneLayer::Closing);
    // Nothing to take out: the next step ends it waiting for the spot.
    run.panes->reopen = 1;
    GUI::cGUIScreenCollection* screens = run.menu;
    const int other = 0;
    // The spot is taken before stepping, so the layer has to stop in OpenRequested instead of
    // going on to open.
    screens->infoPaneSpot = &other;
    run.steps(12);
    EXPECT_EQ(run.panes->state, cMETROInfoPaneLayer::OpenRequested);
    EXPECT_TRUE(run.panes->IsReadyForOrientation());
    // The pointer is cleared because the local it refers to is destroyed before the fixture, whose
    // teardown would otherwise run with a dangling holder.
    screens->infoPaneSpot = nullptr;
}

TEST(InfoPaneLayer, KeysAreMappedAndMoveBetweenPanesOnlyWhileOpen)
{
    PaneRun run;
    ASSERT_TRUE(run.panes);
    GUI::sGUIKeyEvent e;
    e.key = 29;
    // The same key 29 that moves the selection below is refused while the layer is closed.
    EXPECT_FALSE(run.panes->HandleKey(e)); // closed
    run.panes->RequestOpen();
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::IsOpenState; }), 0);
    cMETROInfoPane* first = run.panes->PaneAt(0);
    cMETROInfoPane* second = run.panes->PaneAt(1);
    ASSERT_EQ(run.panes->selected, first);
    // The pad's 4 to 7 are not the layer's; 29 is "right" after mapping.
    for (Qd::s32 k : {4, 5, 6, 7}) {
        // The event object is reused with only its key changed; its source keeps the default until
        // the keyboard part.
        e.key = k;
        EXPECT_FALSE(run.panes->HandleKey(e)) << k;
    }
    EXPECT_EQ(run.panes->selected, first);
    e.key = 29;
    EXPECT_TRUE(run.panes->HandleKey(e));
    EXPECT_EQ(run.panes->selected, second);
    // IsOpen switches with the selection at once, with no step in between, so it does not wait for
    // the animation.
    EXPECT_TRUE(second->IsOpen());
    EXPECT_FALSE(first->IsOpen());
    // The keyboard's left (code 0) moves back.
    e.key = 0;
    // The source is set to keyboard because code 0 is meant here as a keyboard code, and the event
    // goes in through HandleFocusKey instead of HandleKey.
    e.source = GUI::sGUIKeyEvent::kKeyboardSource;
    EXPECT_TRUE(run.panes->HandleFocusKey(e));
    EXPECT_EQ(run.panes->selected, first);
    // A code without a mapping is returned as unhandled even though the layer is open.
    e.key = 9;
    EXPECT_FALSE(run.panes->HandleFocusKey(e));
}

TEST(InfoPaneLayer, OnlyOnePanesOpeningRunsAtATimeAndTheAlphaStepsByATenth)
{
    PaneRun run;
    ASSERT_TRUE(run.panes);
    run.panes->RequestOpen();
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::IsOpenState; }), 0);
    cMETROInfoPane* first = run.panes->PaneAt(0);
    cMETROInfoPane* second = run.panes->PaneAt(1);
    ASSERT_EQ(run.panes->animatingPane, first);
    // Selecting the second pane does not replace the animating one. The first keeps that slot
    // while it shrinks, and the second is queued in WaitingToOpen.
    run.panes->SelectPane(second);
    EXPECT_EQ(first->animState, cMETROInfoPane::Shrinking);
    EXPECT_EQ(second->animState, cMETROInfoPane::WaitingToOpen);
    // The second waits while the first shrinks (ten tenths) and closes.
    int waited = 0;
    // The limit of 200 steps ends the loop if the first pane never gives up the slot, so the test
    // fails instead of hanging.
    while (run.panes->animatingPane == first && waited < 200) {
        EXPECT_EQ(second->animState, cMETROInfoPane::WaitingToOpen);
        run.step();
        ++waited;
    }
    // Only a lower bound is checked, since closing may take further steps after the ten of the
    // shrink.
    EXPECT_GE(waited, 10);
    EXPECT_FALSE(panelShown(first));
    ASSERT_GT(run.stepUntil([&] { return second->animState == cMETROInfoPane::Growing; }), 0);
    // Growing: 0.1 per update from 0 until past 1.
    float last = second->progress;
    int grows = 0;
    while (second->animState == cMETROInfoPane::Growing && grows < 20) {
        run.step();
        // The difference is checked only while the pane is still growing. The step that ends the
        // growth sets progress to exactly 1, so its change can be less than 0.1.
        if (second->animState == cMETROInfoPane::Growing) {
            EXPECT_NEAR(second->progress - last, 0.1f, 1e-4f);
        }
        last = second->progress;
        ++grows;
    }
    EXPECT_GE(grows, 10);
    // Ten steps of 0.1 cover the way from 0 to 1; an eleventh is allowed because a sum of floats
    // need not land exactly on 1.
    EXPECT_LE(grows, 11);
    EXPECT_FLOAT_EQ(second->progress, 1.0f);
    // The slot is not cleared when the growth ends; it stays with the pane that is now open.
    EXPECT_EQ(run.panes->animatingPane, second);
}

TEST(InfoPaneLayer, TheFocusedTableReachesThePanesAndAnUnlistedOneIsIndexMinusOne)
{
    PaneRun run;
    ASSERT_TRUE(run.panes);
    ASSERT_GT(tableCatalogCount(), 0);
    cTableInfoBase* demo = tableCatalogGetAt(0);
    // The id is copied before the entry is released, so the entry is not touched afterwards.
    const Qd::s32 demoId = demo->tableId;
    tableInfoRelease(demo);
    // The unlisted id is set before the layer opens, so it is the first table the panes receive.
    guiCurrentTableId = 987654;
    run.panes->RequestOpen();
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::IsOpenState; }), 0);
    auto* description = dynamic_cast<cDescriptionPane*>(run.panes->PaneAt(0));
    ASSERT_TRUE(description);
    // With no table remembered yet, the pane takes the unlisted id as it is and marks it with
    // index -1, leaving the name empty.
    EXPECT_EQ(description->tableIndex, -1);
    EXPECT_EQ(description->tableId, 987654);
    EXPECT_EQ(textOf(description->tableName), "");

    // The demo table: its name and description on the open pane.
    guiCurrentTableId = demoId;
    // A single step carries the changed global to the pane that is already open.
    run.step();
    // Index 0 matches the catalog position from which the demo entry was taken.
    EXPECT_EQ(description->tableIndex, 0);
    EXPECT_EQ(description->tableId, demoId);
    cTableInfoBase* entry = tableCatalogFindById(demoId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(textOf(description->tableName), menutest::narrow(entry->GetName()));
    EXPECT_FALSE(textOf(description->description).empty());
    tableInfoRelease(entry);

    // Back to an unlisted id: the remembered table stays.
    guiCurrentTableId = 987654;
    run.step();
    // Unlike at opening, the pane already has a listed table, so the unlisted id replaces neither
    // the index nor the id.
    EXPECT_EQ(description->tableIndex, 0);
    EXPECT_EQ(description->tableId, demoId);
}

TEST(InfoPaneLayer, BrokenPaneEntriesAreRefused)
{
    // The first entry has no Movie, the second names an unknown class and the third names a screen
    // handler that is not a pane. The fourth is valid and comes last, which shows that broken
    // entries do not stop the reading. Extra is a key the layer does not know.
    const char* layers = R"(
Menu = { Class = "cTEVScreenLayer" Priority = 10 Handler = { Class = "cMETROScreenLayerHandler" } }
InfoPane = {
    Class = "cMETROInfoPaneLayer"
    Movie = "info_panes.movie"
    Screens = [
        { Handler = "cDescriptionPane" }
        { Handler = "cNoSuchPane" Movie = "description_pane.movie" }
        { Handler = "cDelayedActivationScreen" Movie = "description_pane.movie" }
        { Handler = "cDescriptionPane" Movie = "description_pane.movie" }
    ]
    Extra = 1
}
)";
    MenuScreens run(layers);
    auto* panes = static_cast<cMETROInfoPaneLayer*>(GUI::guiInstance().FindLayer(qdStringFromText("InfoPane")));
    ASSERT_TRUE(panes);
    EXPECT_EQ(panes->PaneCount(), 1);
    // Three bad entries and the unknown key make four; a higher count is accepted, so an entry may
    // be refused more than once.
    EXPECT_GE(run.reader.RefusalCount(), 4);
    // This test uses MenuScreens directly, without the PaneRun destructor, so it has to release
    // the layer itself.
    panes->Release();
}


TEST(InfoPaneLayer, TheOpenPanesJoinTheKeyboardRingWithoutTakingTheScreensKeys)
{
    PaneRun run;
    ASSERT_TRUE(run.panes);
    GUI::cGUIFocusableKeyboardEventDispatcher* ring = GUI::guiInstance().ParamHolder()->GetKeyboardDispatcher();
    ASSERT_TRUE(ring);
    run.menu->ShowScreenReset(qdStringFromText("Plain"), 0);
    ASSERT_TRUE(run.activate("Plain"));
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::IsOpenState; }), 0);
    // In the ring, but the screens keep the keys they had.
    EXPECT_EQ(run.panes->keyboard.dispatcher, ring);
    ASSERT_TRUE(ring->focusedHandler);
    EXPECT_NE(ring->focusedHandler, &run.panes->keyboard);
    // The handler is remembered so that the second Tab can be checked to return to this same one.
    GUI::cGUIFocusableKeyboardEventHandler* screens = ring->focusedHandler;
    cMETROInfoPane* first = run.panes->PaneAt(0);
    EXPECT_FALSE(first->focused);

    // Tab reaches the panes (the selected one lights up) and goes back.
    GUI::sGUIKeyEvent tab;
    tab.key = GUI::kGUIKeyboardTab;
    tab.source = GUI::sGUIKeyEvent::kKeyboardSource;
    EXPECT_TRUE(ring->HandleKey(tab));
    EXPECT_EQ(ring->focusedHandler, &run.panes->keyboard);
    EXPECT_TRUE(first->focused);
    // The focus moves on from the panes to the screens' handler, and the selected pane loses its
    // highlight with it.
    EXPECT_TRUE(ring->HandleKey(tab));
    EXPECT_EQ(ring->focusedHandler, screens);
    EXPECT_FALSE(first->focused);

    // Closed, the panes leave the ring.
    run.menu->ShowScreen(qdStringFromText("Locked"), 0, 0);
    ASSERT_GT(run.stepUntil([&] { return run.panes->state == cMETROInfoPaneLayer::Closed; }), 0);
    EXPECT_EQ(run.panes->keyboard.dispatcher, nullptr);
    // Both ends of the link are checked: the handler has no dispatcher, and the ring no longer
    // lists the handler.
    EXPECT_EQ(std::find(ring->handlers.begin(), ring->handlers.end(), &run.panes->keyboard), ring->handlers.end());
}

} // namespace infopanetest
