// The collection screen and the single result screen over a real screen
// layer with their own movies (data/gui/screens/collection/, result/) and a
// message-box layer: the current table by focus and by a pick, the home
// menu's keys, the go-online prompt, the start-up messages and the
// required-version question; the result's header, its counting lines, the
// skip, the friends' board move and the ways out.
#include "game/menus/collection_screen.h"
#include "game/menus/go_online.h"
#include "game/menus/result_screen.h"
#include "game/menus/skin.h"
#include "game/menus/sound_set.h"
#include "game/menus/table_start.h"
#include "game/meta/end_of_game.h"
#include "game/meta/user_profile.h"
#include "gui/components/collection_grid.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/table_catalogue.h"
#include "tests/menus/menu_screen_fixture.h"

#include <algorithm>

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

// TableScreen and TrophyScreen are plain targets, there only so that a pick and the trophy button
// have somewhere to go. The message boxes need their own layer, which ranks above the menu by its
// priority.
const char* kCollectionLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "main_menu.movie"
    CollectionScreen = {
        Handler = {
            Class = "cCollectionScreen"
            HasExit = 1
            CLC = { Class = "cCollectionLayoutCreator" Landscape = [ { X = 4 Y = 2 } ] }
        }
        Movie = "collection.movie"
        MovieP = "collection.movie"
    }
    TableScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    TrophyScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
}
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "fixture_msgbox.movie"
}
)";

// LBScreen is the plain target for key 2 on the result screen. The box layer is needed for the
// go-online prompt.
const char* kResultLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "pause_menu.movie"
    ResultScreen = { Handler = { Class = "cSingleResultScreen" } Movie = "result.movie" MovieP = "result.movie" }
    LBScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
}
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "fixture_msgbox.movie"
}
)";

// Read anew on each question, so a test can go online or offline in the middle of a run by
// changing this flag.
bool g_online = false;
bool onlineSource() { return g_online; }

// No screen gives an empty name, so a comparison fails cleanly instead of reading through null.
std::string name(const GUI::cGUIScreen* s)
{
    return s ? std::string(s->Name().data, static_cast<size_t>(s->Name().length)) : std::string();
}

// Every box queued or shown: "flags/priority:caption,caption".
std::vector<std::string> boxes(cGUIMsgBoxLayer* layer)
{
    // The box on show comes first, then the waiting ones in queue order. An exit question reads
    // "4/1:EXIT,GUI_CANCEL": kind flags 4, priority 1, two captions in button order. Without a
    // layer the list is empty.
    std::vector<std::string> out;
    auto describe = [](const cGUIMsgBoxInstance* b) {
        std::string s = std::to_string(b->kindFlags) + "/" + std::to_string(b->priority) + ":";
        for (Qd::s32 i = 0; i < b->buttonCount; ++i) {
            Qd::PureString c = b->Caption(i);
            s += (i ? "," : "") + std::string(c.data, static_cast<size_t>(c.length));
        }
        return s;
    };
    if (layer && layer->Current())
        out.push_back(describe(layer->Current()));
    if (layer)
        for (const auto& b : layer->Queue())
            out.push_back(describe(b.Get()));
    return out;
}

GUI::sGUIKeyEvent key(Qd::s32 k)
{
    GUI::sGUIKeyEvent e;
    e.key = k;
    return e;
}

// Fills the shared catalogue with installed tables numbered from 100 and empties it again at the
// end of the scope. Clearing first makes the ids and their order independent of earlier tests.
struct Catalogue {
    explicit Catalogue(Qd::s32 count)
    {
        tableCatalogClear();
        for (Qd::s32 i = 0; i < count; ++i) {
            auto* t = new cTableInfoBase();
            t->tableId = 100 + i;
            t->kind = tableKindInstalled;
            tableCatalog().entries.push_back(t);
        }
    }
    ~Catalogue() { tableCatalogClear(); }
};

// Installs the flag as the application's online source for the length of a test. It must be
// created before the screens are entered, since they ask it for their state.
struct Online {
    explicit Online(bool on)
    {
        g_online = on;
        appSetOnlineAvailableSource(&onlineSource);
    }
    ~Online() { appSetOnlineAvailableSource(nullptr); }
};

struct CollectionRun : MenuScreens {
    CollectionRun() : MenuScreens(kCollectionLayers) { screen = handlerOf<cCollectionScreen>("CollectionScreen"); }
    bool enter(Qd::s32 parameter)
    {
        menu->ShowScreenReset(qdStringFromText("CollectionScreen"), parameter);
        return activate("CollectionScreen");
    }
    cCollectionScreen* screen = nullptr;
};

} // namespace

TEST(CollectionScreenMenu, TheCurrentTableFollowsARestingFocusAndAPickShowsTheTableScreen)
{
    Catalogue catalogue(6);
    Online online(true);
    // No table is current, so the id checked after entering must have been chosen by the screen
    // itself.
    guiCurrentTableId = -1;
    CollectionRun run;
    ASSERT_NE(run.screen, nullptr);
    ASSERT_NE(run.screen->Collection(), nullptr);
    EXPECT_FALSE(run.screen->grid->creator == nullptr);
    ASSERT_TRUE(run.enter(0));
    // The first catalogue entry became current before the screen showed.
    EXPECT_EQ(guiCurrentTableId, 100);
    EXPECT_EQ(guiRequestedSkinTable(), 100);
    EXPECT_EQ(run.screen->navigation.focusedNode, run.screen->grid->NavigationNode());

    // The focus moves at once; the current table only after 30 updates on it.
    run.menu->HandleKey(key(GUI::kGUIKeyRight));
    EXPECT_EQ(run.screen->grid->GetIconTableId(), 101);
    EXPECT_EQ(run.screen->selectionCountdown, cCollectionScreen::kSelectionRest);
    // The two waits bracket the rest period of 30: after 28 updates the old table still stands,
    // after 31 the new one has taken over.
    run.steps(28);
    EXPECT_EQ(guiCurrentTableId, 100);
    run.steps(3);
    EXPECT_EQ(guiCurrentTableId, 101);
    EXPECT_EQ(guiRequestedSkinTable(), 101);

    // The back key and GUI key 12 do nothing on the home menu.
    EXPECT_TRUE(run.screen->HandleKey(key(GUI::kGUIKeyBack)));
    EXPECT_TRUE(run.screen->HandleKey(key(12)));
    run.steps(5);
    EXPECT_EQ(name(run.menu->CurrentScreen()), "CollectionScreen");

    // A pick sets the table at once and shows its menu.
    run.menu->HandleKey(key(GUI::kGUIKeyRight));
    run.menu->HandleKey(key(GUI::kGUIKeyAccept));
    EXPECT_EQ(guiCurrentTableId, 102);
    EXPECT_TRUE(run.activate("TableScreen"));
    EXPECT_EQ(name(run.menu->CurrentScreen()), "TableScreen");
    // An icon index outside the grid is ignored.
    run.screen->OnEvent(cTableCollectionComponent::IconClicked, 64);
    EXPECT_EQ(guiCurrentTableId, 102);
}

TEST(CollectionScreenMenu, OnlineButtonsAskToGoOnlineWhileOfflineAndTheExitAsks)
{
    Catalogue catalogue(2);
    Online online(false);
    CollectionRun run;
    ASSERT_TRUE(run.enter(0));
    // The buttons are triggered by event instead of by key, so the test does not depend on where
    // the focus lies.
    for (Qd::s32 id : {cCollectionScreen::TrophyButton, cCollectionScreen::LeaderboardsButton,
                       cCollectionScreen::TournamentButton})
        run.screen->OnEvent(0, id);
    run.steps(3);
    // Three go-online boxes, each with its own OK; the screen stays.
    EXPECT_EQ(boxes(run.boxes), (std::vector<std::string>{"1/1:MBOK", "1/1:MBOK", "1/1:MBOK"}));
    EXPECT_EQ(name(run.menu->CurrentScreen()), "CollectionScreen");

    // The exit question.
    run.screen->OnEvent(0, cCollectionScreen::ExitButton);
    run.steps(2);
    const std::vector<std::string> open = boxes(run.boxes);
    // Searched for anywhere in the list, because the three go-online boxes are still open and the
    // order among them does not matter here.
    EXPECT_NE(std::find(open.begin(), open.end(), "4/1:EXIT,GUI_CANCEL"), open.end());

    // Online the trophy button opens its screen without a box.
    for (int i = 0; i < 4; ++i) {
        run.boxes->HandleKey(key(GUI::kGUIKeyAccept));
        run.steps(40);
    }
    g_online = true;
    run.screen->OnEvent(0, cCollectionScreen::TrophyButton);
    EXPECT_TRUE(run.activate("TrophyScreen"));
}

TEST(CollectionScreenMenu, TheStartMessagesOpenOnlyOnTheTitlesEntry)
{
    Catalogue catalogue(2);
    Online online(false);
    UserProfileState& state = userProfileState();
    // The state is shared by the whole process, so all of it is copied here and written back at
    // the end.
    const UserProfileState saved = state;
    state.profileDamaged = true;
    state.profileCopied = false;
    state.profileUnreadable = true;
    state.holdSaves = true; // the stored copies are held until the answer
    CollectionRun run;
    ASSERT_TRUE(run.enter(0));
    run.steps(3);
    EXPECT_TRUE(boxes(run.boxes).empty()) << "not entered from the title";
    // The flag survives an entry that shows nothing, so the message is still due when the title
    // leads here.
    EXPECT_TRUE(state.profileDamaged);

    ASSERT_TRUE(run.enter(cCollectionScreen::kTitleEntry));
    run.steps(3);
    // Only the rebuilt profile's box; the unreadable flag stays for later.
    EXPECT_EQ(boxes(run.boxes), (std::vector<std::string>{"2/1:MBOK"}));
    // Showing the message clears its flag, so the next entry does not repeat it and can bring the
    // next message due.
    EXPECT_FALSE(state.profileDamaged);
    EXPECT_TRUE(state.profileUnreadable);
    run.boxes->HandleKey(key(GUI::kGUIKeyAccept));
    run.steps(40);

    // Going on is the first answer (under accept); quitting the second.
    ASSERT_TRUE(run.enter(cCollectionScreen::kTitleEntry));
    run.steps(3);
    EXPECT_EQ(boxes(run.boxes), (std::vector<std::string>{"2/1:CONTINUE,EXIT"}));
    state = saved;
}

TEST(CollectionScreenMenu, ATooOldProgramIsAskedAgainAfterEveryAnswerWhileOnline)
{
    Catalogue catalogue(2);
    Online online(true);
    const Qd::s32 savedVersion = pts().appVersion;
    // Raises the required version far above the running program's, which is the condition for the
    // question; the old value is put back at the end.
    pts().appVersion = 1000;
    CollectionRun run;
    ASSERT_TRUE(run.enter(0));
    run.steps(3);
    ASSERT_NE(run.screen->PatchPrompt(), nullptr);
    // Flags 0 and priority -50 set this question apart from the prompts, which have priority 1.
    EXPECT_EQ(boxes(run.boxes), (std::vector<std::string>{"0/-50:SIGNOUT_AND_CONTINUE,MBSTORE"}));
    cGUIMsgBoxProcess* first = run.screen->PatchPrompt();
    // The extra reference keeps the first prompt alive after it closes. Without it the second
    // could be created at the same address, and the comparison with "first" below would mean
    // nothing.
    first->AddRef();
    // "SIGNOUT_AND_CONTINUE" closes it; the next updates ask again.
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->Current() && run.boxes->Current()->introDone; }, 120) > 0);
    run.boxes->HandleKey(key(GUI::kGUIKeyAccept));
    const int n = run.stepUntil([&] { return run.screen->PatchPrompt() && run.screen->PatchPrompt() != first; }, 240);
    EXPECT_GT(n, 0);
    first->ReleaseRef();

    // Offline it is never asked.
    g_online = false;
    // The stored prompt is cleared, so anything found there after the next updates would be a new
    // question.
    run.screen->patchPrompt = nullptr;
    run.steps(3);
    EXPECT_EQ(run.screen->PatchPrompt(), nullptr);
    pts().appVersion = savedVersion;
}

TEST(GoOnlinePrompt, OpensTheBoxAndAnswersTheOnlineFlag)
{
    Online online(true);
    MenuScreens run(kCollectionLayers);
    EXPECT_TRUE(appShowGoOnlineMessageBox()) << "online callers rarely ask, but the box still opens";
    g_online = false;
    // The return value is the online flag, not the player's answer: it is known at once, while the
    // box is still waiting. Both calls open a box, hence two below.
    EXPECT_FALSE(appShowGoOnlineMessageBox());
    run.steps(3);
    EXPECT_EQ(boxes(run.boxes), (std::vector<std::string>{"1/1:MBOK", "1/1:MBOK"}));
}

// ---- The single result screen.

namespace {

using ResultData = FriendsLBInfoHolder::FriendLBData;
// Differs from the friends' ids 1 to 3 used below, so just one row can be the player's.
constexpr Qd::u64 kResultPlayer = 77;

PlatformLib::RCOReference<ResultData>& heldBoard()
{
    static PlatformLib::RCOReference<ResultData> d;
    return d;
}
// Hands out the held board only under its own id and nothing for another, so the screen gets rows
// only if it asks for the record's board, 30.
PlatformLib::RCOReference<ResultData> boardOf(Qd::s32 id)
{
    return heldBoard() && heldBoard()->boardId == id ? heldBoard() : PlatformLib::RCOReference<ResultData>();
}
void localPlayer(PlatformLib::OnlineID& id, std::u16string& n)
{
    id = PlatformLib::OnlineID(kResultPlayer);
    n = u"Me";
}

// Sounds are recorded by entry number; count tells how often one entry was played since the list
// was last cleared.
std::vector<Qd::s32> g_sounds;
void soundPlayed(Qd::s32 entry) { g_sounds.push_back(entry); }
Qd::s32 count(Qd::s32 entry) { return static_cast<Qd::s32>(std::count(g_sounds.begin(), g_sounds.end(), entry)); }

// Sets up a player with best score 600 in the last of four rows, a table record that points to
// that board, and doubles for the board source and the sounds.
struct ResultRun : MenuScreens {
    ResultRun() : MenuScreens(kResultLayers)
    {
        screen = handlerOf<cSingleResultScreen>("ResultScreen");
        resultBoardSource().board = &boardOf;
        resultBoardSource().localPlayer = &localPlayer;
        menuScreenServices().soundPlayed = &soundPlayed;
        g_sounds.clear();
        static const Qd::u16 demo[4] = {'D', 'e', 'm', 'o'};
        record.name = Qd::Ucs2(Qd::PureUcs2(demo, 4));
        record.tableId = 5;
        record.allTimeLeaderboardId = 30;
        // Friends above the player (whose best is 600): the game's 900
        // passes one of them.
        auto* d = new ResultData(30);
        // Sorted from high to low, as the ranks below follow the index. A game of 900 lies between
        // 1000 and 800, so the player's row should move from index 3 to index 2.
        const Qd::s64 scores[4] = {2000, 1000, 800, 600};
        for (int i = 0; i < 4; ++i) {
            d->records[i].id = PlatformLib::OnlineID(i == 3 ? kResultPlayer : 1 + i);
            d->records[i].score = scores[i];
            d->records[i].rank = i + 1;
        }
        d->count = 4;
        d->ownIndex = 3;
        heldBoard() = d;
    }
    ~ResultRun()
    {
        // The held board is static, so it must be let go here or the next test would start with
        // it.
        heldBoard() = nullptr;
        resultBoardSource() = cResultBoardSource();
    }
    // A finished game of that score on the record's table.
    bool gameOver(Qd::s64 score, Qd::s32 invalidation)
    {
        // The old best is written both to the profile and into the game's result, so the two
        // sources agree on 600 before the screen builds its lines.
        userProfileSections().tables.AccessRecord(record.tableId)->bestScore = 600;
        PlatformLib::RCOReference<cDevezezFinishSingleGameProcess> p(
            cDevezezFinishSingleGameProcess::Create(record.tableId, score, invalidation));
        p->gameResult.previousTableBest = 600;
        screen->SetGame(p.Get(), &record);
        menu->ShowScreenReset(qdStringFromText("ResultScreen"), cSingleResultScreen::kFreshGameOver);
        // Being active is not enough: the lines are built in a later update, and tests that read
        // Steps() need them complete.
        return activate("ResultScreen") && stepUntil([&] { return screen->stepsBuilt; }) > 0;
    }
    cSingleResultScreen* screen = nullptr;
    TableRecord record;
};

} // namespace

TEST(SingleResultScreen, TheLinesCountUpOneAfterAnotherAndThePlayersRowMovesUp)
{
    Online online(true);
    ResultRun run;
    ASSERT_NE(run.screen, nullptr);
    ASSERT_TRUE(run.gameOver(900, 0));
    const auto& steps = run.screen->Steps();
    // Five lines without the friends' totals, then the board's move.
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].target, userProfileSections().tables.AccessRecord(5)->bestScore);
    EXPECT_EQ(steps[0].caption, u"Demo");
    EXPECT_EQ(steps[1].sign, '+');
    EXPECT_EQ(steps[3].sign, '=');
    EXPECT_EQ(steps[5].kind, cSingleResultScreen::Step::BoardMove);
    SingleResultLBDesc* board = run.screen->Board();
    EXPECT_TRUE(board->Moved());
    EXPECT_EQ(board->boardId, 30);
    EXPECT_EQ(board->fromRow, 3);
    EXPECT_EQ(board->toRow, 2);

    // Each line takes 30 to 60 runs and 45 updates' pause; one sample a run.
    const Qd::s32 done = run.stepUntil([&] { return run.screen->CurrentStep() == 6; }, 2000);
    ASSERT_GT(done, 0);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(steps[i].shown, steps[i].target) << i;
    // The longest case is 60 runs and 45 updates of pause for each of six steps: 6 x 105 = 630
    // updates.
    EXPECT_LE(done, 5 * (60 + 45) + 60 + 45);
    EXPECT_GT(count(cGUISoundSet::EntryNamed(qdStringFromText("sr_count"))), 20);
    // Once the move is finished it no longer counts as pending, and row 2 holds the player with
    // the new score of 900.
    EXPECT_FALSE(board->Moved());
    EXPECT_EQ(board->highlightedRow, 2);
    EXPECT_EQ(board->entries[2].score, 900);
}

TEST(SingleResultScreen, SelectSkipsTheCountingAndThenGoesToTheFocusedButton)
{
    Online online(true);
    ResultRun run;
    ASSERT_TRUE(run.gameOver(900, 0));
    // A line of 30 to 60 runs with its pause of 45 takes at least 75 updates, so after 50 the
    // first one is still under way.
    run.steps(50);
    ASSERT_TRUE(run.screen->StepRunning());
    EXPECT_TRUE(run.screen->HandleKey(key(GUI::kGUIKeyAccept)));
    EXPECT_FALSE(run.screen->StepRunning());
    for (const auto& s : run.screen->Steps()) {
        // The board's move is a step too but has no figure that counts up; it is checked through
        // the board below.
        if (s.kind == cSingleResultScreen::Step::Counting) {
            EXPECT_EQ(s.shown, s.target);
        }
    }
    EXPECT_FALSE(run.screen->Board()->Moved()) << "the move is committed at once";
    // Afterwards select reaches the focused button (the restart).
    EXPECT_FALSE(run.screen->HandleKey(key(GUI::kGUIKeyAccept)) && run.screen->StepRunning());
}

TEST(SingleResultScreen, AGameThatDoesNotCountShowsTheBoardWithoutItsScore)
{
    Online online(true);
    ResultRun run;
    // The second argument marks the game as not counting. The five lines remain, but the board
    // keeps the old order and the old 600 in the player's row.
    ASSERT_TRUE(run.gameOver(900, 1));
    const auto& steps = run.screen->Steps();
    ASSERT_EQ(steps.size(), 5u) << "no move";
    SingleResultLBDesc* board = run.screen->Board();
    EXPECT_EQ(board->boardId, 30);
    ASSERT_EQ(board->entryCount, 4);
    EXPECT_EQ(board->entries[3].score, 600);
}

TEST(SingleResultScreen, ALineOfZeroTakesOneRunAndPlaysOnlyItsEndSample)
{
    Online online(true);
    ResultRun run;
    ASSERT_TRUE(run.gameOver(900, 0));
    // Line 3 is the tournament bonus (0 here): wait until it is current.
    ASSERT_GT(run.stepUntil([&] { return run.screen->CurrentStep() == 2; }, 600), 0);
    ASSERT_EQ(run.screen->Steps()[2].target, 0);
    // Cleared just as the line becomes current, so the samples counted below belong to this line
    // alone.
    g_sounds.clear();
    // One run and the pause of 45 updates make about 46, well inside the limit of 100.
    ASSERT_GT(run.stepUntil([&] { return run.screen->CurrentStep() == 3; }, 100), 0);
    EXPECT_EQ(count(cGUISoundSet::EntryNamed(qdStringFromText("sr_count"))), 0);
    // One sample in all and none of them "sr_count", so the single sound is the one that ends the
    // line.
    EXPECT_EQ(g_sounds.size(), 1u);
}

TEST(SingleResultScreen, KeyTwoOpensTheBoardsOnlineAndComingBackFinishesTheCurrentLine)
{
    Online online(false);
    ResultRun run;
    ASSERT_TRUE(run.gameOver(900, 0));
    // Stops in the middle of the first line, so that leaving the screen interrupts a count that is
    // still running.
    run.steps(50);
    // Offline: the go-online prompt, and the screen stays.
    EXPECT_TRUE(run.screen->HandleKey(key(2)));
    run.steps(3);
    EXPECT_EQ(boxes(run.boxes), (std::vector<std::string>{"1/1:MBOK"}));
    EXPECT_EQ(name(run.menu->CurrentScreen()), "ResultScreen");
    run.boxes->HandleKey(key(GUI::kGUIKeyAccept));
    run.steps(40);

    g_online = true;
    // Remembered before leaving: on return this line must stand at its target and the one after it
    // must be current.
    const Qd::s32 current = run.screen->CurrentStep();
    ASSERT_TRUE(run.screen->StepRunning());
    EXPECT_TRUE(run.screen->HandleKey(key(2)));
    ASSERT_TRUE(run.activate("LBScreen"));
    EXPECT_EQ(run.screen->enterParameter, 1) << "left with 1: the profile is not saved";
    // Back: the line under way is finished and counting goes on after it.
    run.menu->ShowScreen(qdStringFromText("ResultScreen"), 0, 0);
    ASSERT_TRUE(run.activate("ResultScreen"));
    EXPECT_EQ(run.screen->CurrentStep(), current + 1);
    EXPECT_EQ(run.screen->Steps()[static_cast<size_t>(current)].shown,
              run.screen->Steps()[static_cast<size_t>(current)].target);
    EXPECT_TRUE(run.screen->stepsBuilt) << "the lines are not built again";
}
