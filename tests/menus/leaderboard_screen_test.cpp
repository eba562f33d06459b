// The leaderboard screen over its own movie, the built demo table and the
// local store: a score posted on the demo's board is on the table's panel
// as the player's own row (a tap on it opens the player's card), the
// filters and the category carousel switch the boards, a board without
// scores shows its empty text; the carousel stays within its categories,
// steps toward a side panel's row or the wheel, and advances by itself
// when left alone.
#include "tests/support/alloc_count.h"
#include "tests/support/wait_for.h"
#include "game/menus/leaderboard_screen.h"
#include "game/menus/skin.h"
#include "gui/components/button_metro.h"
#include "gui/components/carousel.h"
#include "gui/components/indicator.h"
#include "gui/components/chooser.h"
#include "gui/components/page_indicator.h"
#include "gui/components/text_switch.h"
#include "gui/framework/text_object.h"
#include "tests/menus/board_fixture.h"

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

const char* kBoardLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    LBScreen = { Handler = { Class = "cLBScreen" HasFilters = 1 } Movie = "leaderboard.movie" MovieP = "leaderboard.movie" }
}
)";

std::string textOf(const cGUIQDMovieNodeOwner& o)
{
    cRenderableTextObject* t = guiNodeTextObject(o);
    std::string out;
    if (t)
        for (Qd::u16 c : t->rememberedText)
            out += static_cast<char>(c);
    return out;
}

float worldX(const cGUIQDMovieNodeOwner& o)
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(o.node);
    return r ? r->getWorldMatrix().m[3][0] : 0.0f;
}

// The category words the text switch draws.
std::vector<std::string> shownWords(cLBScreen* s)
{
    std::vector<std::string> out;
    for (const cDialSwitchBaseComponent::sSlot& slot : s->dialText->slots) {
        auto* t = static_cast<cRenderableTextObject*>(slot.visual);
        if (!t || !t->IsVisible())
            continue;
        std::string w;
        for (Qd::u16 c : t->rememberedText)
            w += static_cast<char>(c);
        out.push_back(w);
    }
    return out;
}

struct BoardRun : MenuScreens {
    BoardRun() : MenuScreens(kBoardLayers) {}
    // Frames until done, giving the online jobs' threads time between them.
    template <class F> bool fetched(F done)
    {
        return kvtest::stepUntil(done, [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            step();
        });
    }
    cLBScreen* board() { return handlerOf<cLBScreen>("LBScreen"); }
    // Frames until the category carousel rests on the category.
    bool settlesOn(cLBScreen* s, Qd::s32 category)
    {
        return stepUntil([&] { return !s->dialMoving && s->dial->state == 0; }, 300) > 0 &&
               s->current == category;
    }
    // The screen shown fresh on the demo table.
    cLBScreen* open(Qd::s32 tableId)
    {
        guiCurrentTableId = tableId;
        menu->ShowScreenReset(qdStringFromText("Plain"), 0);
        if (!activate("Plain"))
            return nullptr;
        menu->ShowScreen(qdStringFromText("LBScreen"), 0, 0);
        return activate("LBScreen") ? board() : nullptr;
    }
    menutest::EnglishTexts texts;
    menutest::InstalledTables tables;
};

struct LeaderboardScreen : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(online.signedIn); }
    void TearDown() override { guiCurrentTableId = -1; }
    bool post(Qd::s32 board, Qd::u64 score)
    {
        PlatformLib::RCOReference<PlatformLib::SetScoreProcessDefaultImpl> set(
            new PlatformLib::SetScoreProcessDefaultImpl(board, 0, 0, score, {}, ""));
        return menutest::LocalOnline::until([&] { return set->GetState() == PlatformLib::Process::StateFinished; }) &&
               !set->Failed();
    }
    menutest::LocalOnline online;
};

} // namespace

TEST_F(LeaderboardScreen, APostedScoreIsThePlayersOwnRowOnTheTablesBoard)
{
    BoardRun run;
    ASSERT_GT(tableCatalogCount(), 0);
    cTableInfoBase* demo = tableCatalogGetAt(0);
    const Qd::s32 demoId = demo->tableId;
    const Qd::s32 demoBoard = demo->record.allTimeLeaderboardId;
    tableInfoRelease(demo);
    ASSERT_GE(demoBoard, 0);
    ASSERT_TRUE(post(demoBoard, 123456));

    cLBScreen* s = run.open(demoId);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->PanelCount(), 3);
    EXPECT_EQ(s->current, cLBScreen::Single);
    EXPECT_EQ(s->filter, cOnlineHighscoreData::AroundPlayer);
    EXPECT_EQ(guiRequestedSkinTable(), demoId);
    // One category word at rest; the online state shows, out of the navigation.
    EXPECT_EQ(shownWords(s), std::vector<std::string>{"Table"});
    ASSERT_TRUE(s->onlineState && s->connection);
    EXPECT_TRUE(s->onlineState->IsActive());
    EXPECT_EQ(s->onlineState->state, cMETROOnlineStateIndicator::SignedIn);
    EXPECT_TRUE(s->connection->IsActive());
    EXPECT_TRUE(s->connection->icon.IsBound());
    EXPECT_FALSE(s->onlineState->flags & cBasicGUIComponent::Focusable);
    EXPECT_FALSE(s->connection->flags & cBasicGUIComponent::Focusable);

    // Overall: the table's board with the player's entry on top.
    s->OnEvent(0, cLBScreen::kOverall);
    EXPECT_EQ(s->filter, cOnlineHighscoreData::Overall);
    cOnlineHighscoreData* single = s->Data(cLBScreen::Single);
    EXPECT_EQ(single->board, demoBoard);
    ASSERT_TRUE(run.fetched([&] { return !single->viewer->IsBusy() && single->GetItemCount() == 1; }));
    run.steps(2);
    ASSERT_GE(single->rows.size(), 2u);
    // Row 0 is the half-visible row above the window; row 1 the first entry.
    cBasicLeaderboardDataRow* own = single->rows[1];
    EXPECT_EQ(own->state, cBasicLeaderboardDataRow::OwnEntry);
    EXPECT_EQ(textOf(own->rank), "1.");
    EXPECT_EQ(textOf(own->score), "123,456");
    EXPECT_TRUE(own->backgroundOn.node->IsShown());
    EXPECT_FALSE(single->emptyText.node->IsShown());
    // The panel's scroll bar follows its list.
    const cLBScreen::Panel& centre = s->PanelAt(s->PanelOf(cLBScreen::Single));
    ASSERT_TRUE(centre.scrollBar);
    EXPECT_TRUE(centre.scrollBar->IsActive());
    EXPECT_EQ(centre.scrollBar->target, centre.list->ScrollTarget());

    // A tap on the highlighted own row opens the player's card.
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    own->SetHighlight(true);
    const Qd::s32 pending = pm.PendingCount();
    // The touch the row captured when it went down.
    own->touch.capturedTouch = 0;
    GUI::sGUIDragEvent tap;
    tap.kind = GUI::sGUIDragEvent::Tap;
    tap.touchId = 0;
    own->OnDrag(tap);
    EXPECT_TRUE(tap.flags & GUI::sGUIDragEvent::Claimed);
    EXPECT_EQ(pm.PendingCount(), pending + 1) << "the card's process is started";

    // The arcade board has no score: its empty text.
    GUI::sGUIKeyEvent next;
    next.key = 29;
    s->HandleKey(next);
    EXPECT_TRUE(s->dialMoving);
    ASSERT_TRUE(run.settlesOn(s, cLBScreen::Arcade));
    cOnlineHighscoreData* arcade = s->Data(cLBScreen::Arcade);
    EXPECT_EQ(arcade->board, 1);
    ASSERT_TRUE(run.fetched([&] { return !arcade->viewer->IsBusy(); }));
    run.steps(2);
    EXPECT_EQ(arcade->GetItemCount(), 0);
    ASSERT_TRUE(arcade->emptyText.IsBound());
    EXPECT_TRUE(arcade->emptyText.node->IsShown());
    EXPECT_EQ(textOf(arcade->emptyText), "No scores yet");
    // The arcade panel sits at the centre, its neighbours half out at the sides.
    const Qd::s32 arcadePanel = s->PanelOf(cLBScreen::Arcade);
    ASSERT_GE(arcadePanel, 0);
    EXPECT_FLOAT_EQ(s->PanelAt(arcadePanel).anim.position, 0.5f);
    ASSERT_GE(s->PanelOf(cLBScreen::Single), 0);
    EXPECT_NEAR(s->PanelAt(s->PanelOf(cLBScreen::Single)).anim.position, 0.25f, 1e-4f);
    ASSERT_GE(s->PanelOf(cLBScreen::Wizard), 0);
    EXPECT_NEAR(s->PanelAt(s->PanelOf(cLBScreen::Wizard)).anim.position, 0.75f, 1e-4f);
    EXPECT_EQ(arcade->listBox, s->PanelAt(arcadePanel).list);
    // The side panels stand one step left and right with their rows filled,
    // drawn only while the carousel moves: at rest they would be cut by the
    // window's edges.
    const cLBScreen::Panel& left = s->PanelAt(s->PanelOf(cLBScreen::Single));
    const cLBScreen::Panel& middle = s->PanelAt(arcadePanel);
    EXPECT_TRUE(middle.root.node->IsShown());
    EXPECT_FALSE(left.root.node->IsShown());
    EXPECT_FALSE(s->PanelAt(s->PanelOf(cLBScreen::Wizard)).root.node->IsShown());
    EXPECT_EQ(single->listBox, left.list);
    EXPECT_EQ(textOf(single->rows[1]->score), "123,456");
    const float step = worldX(middle.scrollArea) - worldX(left.scrollArea);
    EXPECT_NEAR(step, worldX(s->PanelAt(s->PanelOf(cLBScreen::Wizard)).scrollArea) - worldX(middle.scrollArea), 0.02f);
    EXPECT_GT(step, 3.0f) << "a panel step apart, not on top of each other";
    EXPECT_EQ(s->dialText->GetItemValue(s->dialText->GetCurrentIndex()), cLBScreen::Arcade)
        << "the category's name follows the carousel";
    EXPECT_EQ(shownWords(s), std::vector<std::string>{"Arcade"});

    // The filter key steps down: overall -> friends.
    GUI::sGUIKeyEvent y;
    y.key = GUI::kGUIKeyY;
    s->HandleKey(y);
    EXPECT_EQ(s->filter, cOnlineHighscoreData::Friends);
    EXPECT_EQ(arcade->filter, cOnlineHighscoreData::Friends);
}

TEST_F(LeaderboardScreen, TheCarouselStaysWithinItsCategoriesAndStepsTowardWhatIsTouched)
{
    BoardRun run;
    ASSERT_GT(tableCatalogCount(), 0);
    cTableInfoBase* demo = tableCatalogGetAt(0);
    const Qd::s32 demoId = demo->tableId;
    tableInfoRelease(demo);
    cLBScreen* s = run.open(demoId);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->dial);
    // Five entries: end markers around the three categories.
    const Qd::s32 categories[5] = {-2, 0, 1, 2, -2};
    for (Qd::s32 i = 0; i < 5; ++i)
        EXPECT_EQ(s->dial->GetItemValue(i), categories[i]) << i;
    EXPECT_EQ(s->current, cLBScreen::Single);

    // Before the first category nothing moves; the wheel and the page keys step.
    GUI::sGUIKeyEvent prev;
    prev.key = 28;
    s->HandleKey(prev);
    ASSERT_TRUE(run.settlesOn(s, cLBScreen::Single));
    GUI::sGUIDragEvent wheel;
    wheel.kind = GUI::sGUIDragEvent::Wheel;
    wheel.dy = -1.0f;
    s->HandleDrag(wheel);
    ASSERT_TRUE(run.settlesOn(s, cLBScreen::Arcade));
    GUI::sGUIKeyEvent next;
    next.key = 29;
    s->HandleKey(next);
    ASSERT_TRUE(run.settlesOn(s, cLBScreen::Wizard));
    s->HandleKey(next);
    ASSERT_TRUE(run.settlesOn(s, cLBScreen::Wizard)) << "never onto the end marker";

    // A held key and keys while the carousel moves change nothing.
    GUI::sGUIKeyEvent held = prev;
    held.kind = GUI::sGUIKeyEvent::Held;
    s->HandleKey(held);
    EXPECT_FALSE(s->dialMoving);
    s->HandleKey(prev);
    ASSERT_TRUE(s->dialMoving);
    s->HandleKey(prev);
    ASSERT_TRUE(run.settlesOn(s, cLBScreen::Arcade)) << "one step, not two";

    // A row picked in a side panel's list steps toward that panel.
    const Qd::s32 side = s->PanelOf(cLBScreen::Single);
    ASSERT_GE(side, 0);
    s->OnEvent(cGUIListBox::kEventRowPicked, s->PanelAt(side).list->id);
    ASSERT_TRUE(run.settlesOn(s, cLBScreen::Single));
    EXPECT_GT(s->idleTimer, cLBScreen::kIdleLong - 1.0f);

    // Left alone the carousel advances by itself; its settling waits long again.
    s->idleTimer = 0.05f;
    run.steps(4);
    ASSERT_TRUE(run.settlesOn(s, cLBScreen::Arcade));
    EXPECT_GT(s->idleTimer, cLBScreen::kIdleLong - 1.0f);

    // Resumed, the screen keeps its category.
    run.menu->ShowScreen(qdStringFromText("Plain"), 0, 0);
    ASSERT_TRUE(run.activate("Plain"));
    ASSERT_GT(run.stepUntil([&] { return run.screen("LBScreen")->phase == GUI::cGUIScreen::PhaseNone; }, 120), 0)
        << "the screen has left and stopped: its panels are drawn no more";
    for (Qd::s32 i = 0; i < s->PanelCount(); ++i)
        EXPECT_EQ(s->PanelAt(i).value, -1);
    run.menu->ShowScreen(qdStringFromText("LBScreen"), 255, 255);
    ASSERT_TRUE(run.activate("LBScreen"));
    EXPECT_EQ(s->current, cLBScreen::Arcade);
}

TEST_F(LeaderboardScreen, TabTakesTheKeyboardToTheFiltersWhoseArrowsAndReturnChangeTheBoard)
{
    BoardRun run;
    ASSERT_GT(tableCatalogCount(), 0);
    cTableInfoBase* demo = tableCatalogGetAt(0);
    const Qd::s32 demoId = demo->tableId;
    tableInfoRelease(demo);
    cLBScreen* s = run.open(demoId);
    ASSERT_TRUE(s && s->filterButtons[0] && s->filterButtons[1] && s->filterButtons[2]);
    ASSERT_EQ(s->filter, cOnlineHighscoreData::AroundPlayer);
    EXPECT_TRUE(s->listKeys.IsFocused()) << "the keyboard starts on the lists";
    // Tab: the filters' handler, on the Friends button.
    for (int i = 0; i < 3 && !s->filterKeys.IsFocused(); ++i)
        run.pressKey(Qd::KeyTab);
    ASSERT_TRUE(s->filterKeys.IsFocused());
    EXPECT_EQ(s->navigation.focusedNode, &s->filterButtons[1]->navigation);
    // Left to Overall and Return: the overall board, the table carousel left alone.
    const Qd::s32 table = s->shownTable;
    run.pressKey(Qd::KeyLeft);
    EXPECT_EQ(s->navigation.focusedNode, &s->filterButtons[0]->navigation);
    run.pressKey(Qd::KeyEnter);
    EXPECT_EQ(s->filter, cOnlineHighscoreData::Overall);
    EXPECT_EQ(s->Data(cLBScreen::Single)->filter, cOnlineHighscoreData::Overall);
    EXPECT_TRUE(s->filterButtons[0]->chosen);
    EXPECT_EQ(s->shownTable, table);
    // A tap on My score's area answers too.
    s->filterButtons[2]->touch.capturedTouch = 0;
    GUI::sGUIDragEvent tap;
    tap.kind = GUI::sGUIDragEvent::Tap;
    tap.touchId = 0;
    s->filterButtons[2]->OnDrag(tap);
    EXPECT_EQ(s->filter, cOnlineHighscoreData::AroundPlayer);
    // The buttons' touch areas are in the layer's list, so real clicks reach them.
    GUI::cGUITouchHandlerList& touches = run.menu->touchHandlers;
    EXPECT_NE(std::find(touches.begin(), touches.end(), &s->filterButtons[0]->touch), touches.end());
}

// Once every category has had a panel, a panel change rebinds the rows the
// panels built and the data's row lists: nothing is allocated, not even the
// empty text of a board without scores; nor does the dial turning (the
// category words' text switch taking each word from the text pool).
TEST_F(LeaderboardScreen, APanelChangeAfterEachPanelWasShownAllocatesNothing)
{
    BoardRun run;
    ASSERT_GT(tableCatalogCount(), 0);
    cTableInfoBase* demo = tableCatalogGetAt(0);
    const Qd::s32 demoId = demo->tableId;
    tableInfoRelease(demo);
    cLBScreen* s = run.open(demoId);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->dial);
    GUI::sGUIKeyEvent next, prev;
    next.key = 29;
    prev.key = 28;
    // Every category centred once and every panel attached once, both ways.
    const auto turnAround = [&] {
        s->HandleKey(next);
        EXPECT_TRUE(run.settlesOn(s, cLBScreen::Arcade));
        s->HandleKey(next);
        EXPECT_TRUE(run.settlesOn(s, cLBScreen::Wizard));
        s->HandleKey(prev);
        EXPECT_TRUE(run.settlesOn(s, cLBScreen::Arcade));
        s->HandleKey(prev);
        EXPECT_TRUE(run.settlesOn(s, cLBScreen::Single));
    };
    turnAround();
    // The boards' fetches (on the online jobs' threads) done before counting.
    ASSERT_TRUE(run.fetched([&] {
        for (Qd::s32 i = 0; i < s->PanelCount(); ++i)
            if (s->PanelAt(i).value >= 0 && s->data[s->PanelAt(i).value]->viewer->IsBusy())
                return false;
        return true;
    }));
    run.steps(10);

    // The dial's own calls on a panel change: the panel leaving gives its
    // list back, the one coming binds a data's rows to a panel's list and
    // refreshes it (an empty board sets its empty text). The category words'
    // text switch that moves with the dial is not the panels' and is left out.
    for (Qd::s32 c = 0; c < cLBScreen::kCategories; ++c) {
        const kvtest::AllocMeter meter;
        s->DetachPanel(s->PanelOf(c));
        const Qd::s32 i = s->AttachPanel(c);
        ASSERT_GE(i, 0);
        s->PanelAt(i).list->Refresh();
        EXPECT_EQ(meter.count(), 0u) << "category " << c;
    }
    const kvtest::AllocMeter meter;
    turnAround();
    EXPECT_EQ(meter.count(), 0u) << "the dial turning";
}

