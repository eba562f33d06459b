// The tournament screen over a scripted list of tournaments: the pick (the
// running one, else the one before the first future one, else the last),
// the boxes for none, one that starts tomorrow or later, the board of the
// picked tournament, the dial and labels of a table's tournaments (newest
// first, days left or a date range), the filters and the collection badge.
#include "game/menus/tournament_screen.h"
#include "gui/components/text_switch.h"
#include "table/catalogue/pts_records.h"
#include "tests/menus/board_fixture.h"
#include "tests/support/alloc_count.h"
#include "tests/support/wait_for.h"

#include <chrono>
#include <memory>
#include <thread>

using menutest::MenuScreens;
using Qd::qdStringFromText;

namespace {

const char* kTournamentLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "screens_backdrop.movie"
    LandscapeMovie = "screens_backdrop.movie"
    Plain = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    TournamentScreen = { Handler = { Class = "cTournamentScreen" HasFilters = 1 } Movie = "tournament.movie" MovieP = "tournament.movie" }
}
)";

// Tournaments given as day offsets from today (From, To).
struct Scripted : cTournamentSource {
    explicit Scripted(std::vector<std::pair<int, int>> days, Qd::s32 board = 7, Qd::s32 table = 0)
    {
        const PlatformLib::SteamDateTime today = Today();
        for (auto [from, to] : days) {
            auto t = std::make_unique<cTournamentInfo>();
            t->TableContextID = table;
            t->AllTimeLBID = board++;
            t->SetFrom(dateAt(today, from));
            t->SetTo(dateAt(today, to));
            list.push_back(std::move(t));
        }
    }
    static cDate* dateAt(PlatformLib::SteamDateTime today, int offset)
    {
        const PlatformLib::SteamDateTime d(today.Value() + static_cast<Qd::s64>(offset) *
                                                               static_cast<Qd::s64>(PlatformLib::SteamDateTime::kMicrosecondsPerDay));
        return new cDate(static_cast<Qd::s16>(d.GetYear()), static_cast<Qd::s8>(d.GetMonth()), static_cast<Qd::s8>(d.GetDay()));
    }
    Qd::s32 Count() override { return static_cast<Qd::s32>(list.size()); }
    const cTournamentInfo* At(Qd::s32 i) override
    {
        return i >= 0 && i < Count() ? list[static_cast<size_t>(i)].get() : nullptr;
    }
    // Noon: away from midnight, where a day count is one more.
    PlatformLib::SteamDateTime Today() override
    {
        return PlatformLib::SteamDateTime(PlatformLib::SteamDateTime::FromDate(2026, 6, 15).Value() +
                                          PlatformLib::SteamDateTime::kMicrosecondsPerDay / 2);
    }
    std::vector<std::unique_ptr<cTournamentInfo>> list;
};

struct TournamentRun : MenuScreens {
    TournamentRun() : MenuScreens(kTournamentLayers) {}
    ~TournamentRun() { menuSetTournamentSource(nullptr); }
    cTournamentScreen* open(cTournamentSource& source, Qd::s32 parameter = 0)
    {
        menuSetTournamentSource(&source);
        menu->ShowScreenReset(qdStringFromText("Plain"), 0);
        EXPECT_TRUE(activate("Plain"));
        menu->ShowScreen(qdStringFromText("TournamentScreen"), parameter, 0);
        EXPECT_TRUE(activate("TournamentScreen"));
        return handlerOf<cTournamentScreen>("TournamentScreen");
    }
};

} // namespace

TEST(Tournaments, ThePickPrefersTheRunningOneThenTheOneBeforeTheFuture)
{
    struct Case {
        std::vector<std::pair<int, int>> days;
        Qd::s32 picked;
    };
    const Case cases[] = {
        {{}, -1},
        {{{-9, -5}, {-1, 2}, {5, 9}}, 1},  // the running one
        {{{-9, -5}, {-4, -2}, {5, 9}}, 1}, // the one before the first future one
        {{{3, 5}, {6, 9}}, 0},             // the first when it lies ahead
        {{{-9, -5}, {-4, -2}}, 1},         // all past: the last
        {{{0, 0}}, 0},                     // ends today: still runs
    };
    for (const Case& c : cases) {
        Scripted s(c.days);
        EXPECT_EQ(tournamentPick(s), c.picked) << c.days.size();
    }
}

TEST(Tournaments, TheScreenSaysWhenThereIsNoneOrItStartsLaterAndShowsTheBoard)
{
    TournamentRun run;
    // Once the run's file system is up.
    menutest::EnglishTexts texts;
    Scripted none({});
    cTournamentScreen* s = run.open(none);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->current, -1);
    EXPECT_EQ(s->box, cTournamentScreen::NoTournament);
    EXPECT_TRUE(s->messageBox);

    Scripted later({{-9, -5}, {3, 9}}, 40);
    // The past one is picked (the one before the future one): it ended.
    s = run.open(later);
    EXPECT_EQ(s->current, 0);
    EXPECT_EQ(s->box, cTournamentScreen::NoTournament);
    ASSERT_TRUE(s->SelectedData());
    EXPECT_EQ(s->SelectedData()->board, 40);

    Scripted tomorrow({{1, 4}});
    s = run.open(tomorrow);
    EXPECT_EQ(s->box, cTournamentScreen::StartsTomorrow);
    Scripted inThree({{3, 5}});
    s = run.open(inThree);
    EXPECT_EQ(s->box, cTournamentScreen::StartsLater);
    EXPECT_EQ(s->daysToStart, 3);

    Scripted running({{-1, 1}}, 50);
    s = run.open(running);
    EXPECT_EQ(s->box, cTournamentScreen::NoBox);
    EXPECT_FALSE(s->messageBox);
    ASSERT_TRUE(s->SelectedData());
    EXPECT_EQ(s->SelectedData()->board, 50);
    EXPECT_TRUE(s->SelectedData()->listBox && s->SelectedData()->listBox->IsActive());
}

std::string narrow(Qd::PureUcs2 t) { return std::string(t.data, t.data + t.length); }

TEST(Tournaments, TheDialAndTheLabelsShowTheTablesTournamentsNewestFirst)
{
    TournamentRun run;
    // Once the run's file system is up.
    menutest::EnglishTexts texts;
    // File order 0, 1, 2: two past ones and one running to tomorrow, on
    // boards 60, 61 and 62.
    Scripted three({{-30, -20}, {-9, -5}, {-1, 1}}, 60);
    cTournamentScreen* s = run.open(three);
    ASSERT_TRUE(s && s->dial && s->dialText);
    EXPECT_EQ(s->box, cTournamentScreen::NoBox);
    EXPECT_EQ(s->tableTournaments, (std::vector<Qd::s32>{0, 1, 2}));
    ASSERT_EQ(s->dial->GetItemCount(), 5);
    EXPECT_EQ(s->dial->GetItemValue(0), -2);
    EXPECT_EQ(s->dial->GetItemValue(1), 2);
    EXPECT_EQ(s->dial->GetItemValue(2), 1);
    EXPECT_EQ(s->dial->GetItemValue(3), 0);
    EXPECT_EQ(s->dial->GetItemValue(4), -2);
    EXPECT_EQ(s->current, 2);
    ASSERT_EQ(s->dialText->entries.size(), 3u);
    EXPECT_EQ(s->dialText->entries[0].value, 2);
    EXPECT_EQ(narrow(s->dialText->EntryText(s->dialText->entries[0])), "2 days left");
    EXPECT_EQ(narrow(s->dialText->EntryText(s->dialText->entries[2])), "2026-05-16 - 2026-05-26 (GMT)");

    // The dial steps to the older one: its panel's board.
    s->dial->Next();
    ASSERT_GT(run.stepUntil([&] { return s->current == 1 && !s->dialMoving; }), 0);
    ASSERT_TRUE(s->SelectedData());
    EXPECT_EQ(s->SelectedData()->board, 61);

    // The dial lists the newest first, so a greater value stands to the
    // left: a row picked on a side panel steps toward that panel, whichever
    // way its value lies.
    ASSERT_GE(s->PanelOf(2), 0);
    s->OnEvent(cGUIListBox::kEventRowPicked, s->PanelAt(s->PanelOf(2)).list->id);
    ASSERT_GT(run.stepUntil([&] { return s->current == 2 && !s->dialMoving; }), 0);
    ASSERT_GE(s->PanelOf(1), 0);
    s->OnEvent(cGUIListBox::kEventRowPicked, s->PanelAt(s->PanelOf(1)).list->id);
    ASSERT_GT(run.stepUntil([&] { return s->current == 1 && !s->dialMoving; }), 0);

    Scripted endsToday({{-3, 0}});
    s = run.open(endsToday);
    ASSERT_EQ(s->dialText->entries.size(), 1u);
    EXPECT_EQ(narrow(s->dialText->EntryText(s->dialText->entries[0])), "Last day");
}

TEST(Tournaments, TheFiltersAnswerClicksAndThePadAndStartAroundThePlayer)
{
    TournamentRun run;
    // Once the run's file system is up.
    menutest::EnglishTexts texts;
    Scripted running({{-1, 1}}, 50);
    cTournamentScreen* s = run.open(running);
    ASSERT_TRUE(s && s->SelectedData());
    EXPECT_EQ(s->filter, cOnlineHighscoreData::AroundPlayer);
    EXPECT_EQ(s->SelectedData()->filter, cOnlineHighscoreData::AroundPlayer);
    ASSERT_TRUE(s->filterButtons[0] && s->filterButtons[2]);
    EXPECT_TRUE(s->filterButtons[2]->chosen);
    s->OnEvent(0, cTournamentScreen::kOverall);
    EXPECT_EQ(s->SelectedData()->filter, cOnlineHighscoreData::Overall);
    EXPECT_TRUE(s->filterButtons[0]->chosen);
    s->OnEvent(0, cTournamentScreen::kFriends);
    EXPECT_EQ(s->SelectedData()->filter, cOnlineHighscoreData::Friends);
    // The pad's filter key steps down: friends -> around the player.
    GUI::sGUIKeyEvent y;
    y.kind = GUI::sGUIKeyEvent::Press;
    y.key = GUI::kGUIKeyY;
    y.source = 0;
    EXPECT_TRUE(s->HandleKey(y));
    EXPECT_EQ(s->SelectedData()->filter, cOnlineHighscoreData::AroundPlayer);
}

TEST(Tournaments, TheCollectionBadgeFollowsTheRunningTournamentsOfATable)
{
    Scripted list({{-9, -5}, {-1, 2}}, 7, 3);
    menuSetTournamentSource(&list);
    EXPECT_TRUE(menuCollectionTournaments().HasCurrentTournament(3));
    EXPECT_FALSE(menuCollectionTournaments().HasCurrentTournament(0));
    Scripted past({{-9, -5}}, 7, 3);
    menuSetTournamentSource(&past);
    EXPECT_FALSE(menuCollectionTournaments().HasCurrentTournament(3));
    menuSetTournamentSource(nullptr);
}

// Once each panel has shown a tournament, a panel change back to a
// tournament it showed rebinds the panel's rows: nothing is allocated.
TEST(Tournaments, APanelChangeAfterEachPanelWasShownAllocatesNothing)
{
    TournamentRun run;
    // Once the run's file system is up.
    menutest::EnglishTexts texts;
    Scripted three({{-30, -20}, {-9, -5}, {-1, 1}}, 60);
    cTournamentScreen* s = run.open(three);
    ASSERT_TRUE(s && s->dial);
    s->dial->Next();
    ASSERT_GT(run.stepUntil([&] { return s->current == 1 && !s->dialMoving; }), 0);
    s->dial->Prev();
    ASSERT_GT(run.stepUntil([&] { return s->current == 2 && !s->dialMoving; }), 0);
    // The boards' fetches (on the online jobs' threads) done, and their rows
    // filled once, before counting.
    ASSERT_TRUE(kvtest::stepUntil(
        [&] {
            for (Qd::s32 i = 0; i < s->PanelCount(); ++i)
                if (const cOnlineHighscoreData* d = s->data[i]; d && d->viewer && d->viewer->IsBusy())
                    return false;
            return true;
        },
        [&] {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            run.step();
        }));
    run.steps(10);
    for (Qd::s32 t : {2, 1}) {
        const Qd::s32 at = s->PanelOf(t);
        ASSERT_GE(at, 0) << t;
        const kvtest::AllocMeter meter;
        s->DetachPanel(at);
        const Qd::s32 i = s->AttachPanel(t);
        ASSERT_GE(i, 0);
        s->PanelAt(i).list->Refresh();
        EXPECT_EQ(meter.count(), 0u) << "tournament " << t;
    }
}
