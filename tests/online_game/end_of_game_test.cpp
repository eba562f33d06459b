// A finished game against one running online service, through the game
// side's game over: the record filled, the scores queued under every board
// and uploaded, the profile saved, an achievement unlocked and listed after
// a restart; the other player sees the score on the friends' board. While
// the service is down the scores wait in the profile and go out with the
// next game once it is back.
#include "app/end_of_game_sources.h"
#include "app/startup_flow.h"
#include "engine/config_objects/rti.h"
#include "game/meta/play_statistics.h"
#include "game/meta/profile_game_side.h"
#include "game/meta/waiting_scores.h"
#include "tests/game_meta/end_of_game_fixture.h"
#include "platform/downloaded_data.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "table/catalogue/table_catalogue.h"
#include "tests/online_service/service_process.h"
#include "tools/qdpack/qdp_writer.h"

#include <fstream>

namespace eog {
namespace {

using PlatformLib::RCOReference;
using Queue = std::vector<std::pair<Qd::u32, Qd::s64>>;

class OnlineEndOfGame : public EndOfGame {
protected:
    void SetUp() override
    {
        EndOfGame::SetUp();
        ASSERT_TRUE(service.start(root + "/service.db"));
        sources.boards[3] = 12;
        sources.tournament = true;
        sources.today = {40, 41};
    }
    void TearDown() override
    {
        EndOfGame::TearDown();
        service.stop();
    }
    void signIn(const std::string& name)
    {
        Qd::OsServiceOnlineOptions o;
        o.persona = name;
        install(Qd::osCreateServiceOnline(service.address(), root + "/" + name, o));
        achievementsStart((root + "/none.cfg").c_str());
        ASSERT_TRUE(until([] { return cDevezezAchievementHandler::Instance()->active(); }));
    }
    Qd::u64 me() { return Qd::osOnline()->user()->id(); }
    // The game side's game over, as the table reports it.
    cDevezezFinishSingleGameProcess* gameOver(Qd::s64 score)
    {
        GLTableGameReport r{};
        r.tableIndex = 3;
        r.highestScore = score;
        side.reportGameOver(r);
        return side.lastFinish();
    }
    bool uploaded(cDevezezFinishSingleGameProcess* p)
    {
        return until([&] { return ended(p) && p->upload && ended(p->upload.Get()); });
    }

    ServiceProcess service;
    ProfileGameSide side;
};

TEST_F(OnlineEndOfGame, TwoPlayersAGameEndsItsScoresAreUploadedAndTheTrophyListed)
{
    signIn("Ann");
    const Qd::u64 ann = me();
    const Qd::s32 saves = profile->cloud.writes;
    cDevezezFinishSingleGameProcess* p = gameOver(5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->result().gameScore, 5000);
    EXPECT_EQ(p->result().resultKind, GameResultRecord::NewTableBest);
    // The achievement the table awards during play.
    cDevezezAchievementHandler::Instance()->Unlock(5);
    ASSERT_TRUE(until([&] { return ended(p); }));
    EXPECT_EQ(queued(), (Queue{{12, 5000}, {40, 5000}, {41, 5000}})) << "queued under every id";
    ASSERT_TRUE(uploaded(p));
    EXPECT_FALSE(p->upload->Failed());
    EXPECT_TRUE(queued().empty());
    for (Qd::s32 board : {12, 40, 41})
        EXPECT_EQ(boardScore(board), 5000) << board;
    pumpProfile([&] { return profile->pendingSaves == 0 && !userProfileState().saveRequested; }, 10.0f);
    EXPECT_GT(profile->cloud.writes, saves) << "the profile is saved";
    signOut();

    signIn("Bob");
    auto* svc = static_cast<Qd::OsServiceOnline*>(Qd::osOnline());
    ASSERT_EQ(svc->addFriend(ann), Qd::OsOnlineStatus::Ok);
    const Qd::u64 bob = me();
    signOut();
    signIn("Ann");
    ASSERT_EQ(static_cast<Qd::OsServiceOnline*>(Qd::osOnline())->addFriend(bob), Qd::OsOnlineStatus::Ok);
    // The unlocks come back with the sign-in's own fetch, which a busy
    // machine may finish a few pumps later.
    EXPECT_TRUE(until([] { return cDevezezAchievementHandler::Instance()->IsUnlocked(5); })) << "listed after the restart";
    PlatformLib::SteamAchievement* list = PlatformLib::SteamAchievement::Existing();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(until([&] { return list->FindTrophy(0, 5) != nullptr; }));
    PlatformLib::TrophyInfo* t = list->FindTrophy(0, 5);
    EXPECT_EQ(t->unlocked, 1);
    signOut();

    // Bob's own game; his friends' board of the table shows Ann above him.
    signIn("Bob");
    p = gameOver(700);
    ASSERT_TRUE(uploaded(p));
    EXPECT_FALSE(p->upload->Failed());
    RCOReference<PlatformLib::GetFriendsScoreProcessDefaultImpl> friends(
        new PlatformLib::GetFriendsScoreProcessDefaultImpl(12, {}));
    ASSERT_TRUE(until([&] { return ended(friends.Get()); }));
    ASSERT_TRUE(friends->page);
    ASSERT_EQ(friends->page->Count(), 2u);
    EXPECT_EQ(friends->page->Entry(0).id, ann);
    EXPECT_EQ(friends->page->Entry(0).score, 5000);
    EXPECT_EQ(friends->page->Entry(1).id, bob);
    // The friends' boards holder has Bob's score offered before its upload
    // and Ann's from the service.
    FriendsLBInfoHolder* holder = FriendsLBInfoHolder::Instance();
    holder->Start();
    holder->GetBoard(12, 0.0f);
    ASSERT_TRUE(until([&] {
        FriendsLBInfoHolder::NodeRef node = holder->GetBoard(12, -1.0f);
        return node && node->data && node->data->count == 2;
    }));
    const FriendsLBInfoHolder::FriendLBData& board = *holder->GetBoard(12, -1.0f)->data;
    EXPECT_EQ(board.records[0].id.id, ann);
    EXPECT_EQ(board.records[0].score, 5000);
    ASSERT_GE(board.ownIndex, 0);
    EXPECT_EQ(board.records[board.ownIndex].score, 700);
}

TEST_F(OnlineEndOfGame, ScoresWaitWhileTheServiceIsDownAndGoOutOnceItIsBack)
{
    signIn("Ann");
    const int port = service.port();
    service.stop();
    cDevezezFinishSingleGameProcess* p = gameOver(900);
    ASSERT_TRUE(uploaded(p));
    EXPECT_TRUE(p->upload->Failed()) << "the service is down";
    EXPECT_EQ(queued(), (Queue{{12, 900}, {40, 900}, {41, 900}})) << "the scores wait in the profile";
    profile->saveAndWait();

    ASSERT_TRUE(service.start(root + "/service.db", port));
    p = gameOver(300);
    ASSERT_TRUE(uploaded(p));
    EXPECT_FALSE(p->upload->Failed());
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(boardScore(12), 900) << "the waiting best went out";
    EXPECT_EQ(boardScore(41), 900);
}

// Three games while the service is down, after one that reached it: once
// it is back, every board each game queued (the table's, the super score's,
// the tournament's two) holds the best of them, as the game's own waiting
// upload sends them, and the statistics counted offline reach it too.
TEST_F(OnlineEndOfGame, EveryBoardAndTheStatisticsOfOfflineGamesReachTheServiceOnceItIsBack)
{
    signIn("Ann");
    // The game's profile, loaded as at its start (the waiting scores wait for it).
    userProfileLoad();
    ASSERT_TRUE(uploaded(gameOver(3840)));
    ASSERT_TRUE(queued().empty());
    Qd::OsOnlineUserStats* stats = Qd::osOnline()->userStats();
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(until([&] { return stats->statsLoaded(); }));
    auto count = [&] {
        Qd::s32 v = 0;
        return stats->getStat("TablesPlayed", v) ? v : -1;
    };
    ASSERT_TRUE(stats->setStat("TablesPlayed", 1));

    const int port = service.port();
    service.stop();
    for (Qd::s64 score : {5000, 8180, 2000}) {
        cDevezezFinishSingleGameProcess* p = gameOver(score);
        SteamTelemetry::Instance().IncrementStat("TablesPlayed");
        ASSERT_TRUE(uploaded(p));
        EXPECT_TRUE(p->upload->Failed()) << "the service is down";
    }
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(queued(), (Queue{{12, 8180}, {40, 8180}, {41, 8180}}));

    ASSERT_TRUE(service.start(root + "/service.db", port));
    // The game's frame: the waiting scores go out once the service answers.
    ASSERT_TRUE(until([&] {
        waitingScoresUpdate();
        return queued().empty();
    }));
    for (Qd::s32 board : {12, 40, 41})
        EXPECT_EQ(boardScore(board), 8180) << board;
    auto* svc = static_cast<Qd::OsServiceOnline*>(Qd::osOnline());
    EXPECT_TRUE(until([&] { return !svc->statsUnsent(); })) << "the statistics go out with the service back";
    waitingScoresReset();
    // What the service holds, as the next sign-in reads it.
    signOut();
    signIn("Ann");
    stats = Qd::osOnline()->userStats();
    ASSERT_TRUE(until([&] { return stats->statsLoaded(); }));
    EXPECT_EQ(count(), 4) << "the offline games are counted on the service";
}

// The game's own end-of-game sources: the table's board from the installed
// tables, today's tournament from the downloaded data by the service's clock.
// Three games end while the service is down; once it is back every board the
// games queued holds their best, and the tournament board the result's
// bonus line counts from is the one the upload wrote.
TEST_F(OnlineEndOfGame, TheGamesOwnSourcesSendTheBestOfflineScoreToEveryBoardOnceTheServiceIsBack)
{
    signIn("Ann");
    userProfileLoad();
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();

    // The downloaded data, read as the game reads it: a tournament of the
    // table running today.
    const PlatformLib::SteamDateTime today = ptsServerToday();
    auto date = [&](Qd::s32 shift) {
        const PlatformLib::SteamDateTime d(today.Value() + static_cast<Qd::u64>(static_cast<Qd::s64>(shift) *
                                                                                PlatformLib::SteamDateTime::kMicrosecondsPerDay));
        return "{ Class = \"cDate\" Year = " + std::to_string(d.GetYear()) + " Month = " + std::to_string(d.GetMonth()) +
               " Day = " + std::to_string(d.GetDay()) + " }";
    };
    const std::string tournaments = "T = { Class = \"cTournamentInfo\" TableContextID = 3 LargeLBID = 40 AllTimeLBID = 41"
                                    " From = " + date(-1) + " To = " + date(2) + " }\n";
    std::vector<Qd::QdpMember> members;
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"version.txt", "7\n"},
                                     {"Tournaments.cfg", tournaments}}) {
        Qd::QdpMember m;
        m.name = name;
        m.stored.assign(text.begin(), text.end());
        m.memberSize = static_cast<Qd::s32>(text.size());
        members.push_back(m);
    }
    const std::vector<Qd::u8> pkg = Qd::qdpBuildPackage(members, Qd::PackageKindPlain);
    PlatformLib::WriteBuffer* wrapped = PlatformLib::PTSWrapPackage(pkg.data(), static_cast<Qd::s32>(pkg.size()));
    ASSERT_TRUE(ptsLoadData(wrapped));
    wrapped->dropRef();
    ASSERT_TRUE(until([] {
        ptsUpdate(false);
        return ptsFindCurrentTournament(3) != nullptr;
    }));

    TableRecord table;
    table.tableId = 3;
    table.allTimeLeaderboardId = 12;
    const std::size_t tablesWere = installedTables.size();
    installedTables.push_back(table);
    Qd::AppEndOfGameSources game;
    setEndOfGameSources(&game);
    const Qd::u8 onlineWas = Qd::appState().online;
    Qd::appState().online = 1;
    struct Restore {
        Qd::u8 online;
        std::size_t tables;
        ~Restore()
        {
            Qd::appState().online = online;
            installedTables.erase(installedTables.begin() + static_cast<std::ptrdiff_t>(tables), installedTables.end());
            ptsClear();
        }
    } restore{onlineWas, tablesWere};

    // Another table's best lifts the super-score total past a million, so
    // the super-score board is queued too.
    userProfileSections().tables.AccessRecord(5)->bestScore = 2000000;
    const Qd::s64 super = 2000000 + 8180 + 8180;

    ASSERT_TRUE(uploaded(gameOver(3840)));
    ASSERT_TRUE(queued().empty());
    EXPECT_EQ(boardScore(40), 3840);

    const int port = service.port();
    service.stop();
    cDevezezFinishSingleGameProcess* last = nullptr;
    for (Qd::s64 score : {5000, 8180, 2000}) {
        last = gameOver(score);
        ASSERT_TRUE(uploaded(last));
        EXPECT_TRUE(last->upload->Failed()) << "the service is down";
    }
    EXPECT_EQ(queued(), (Queue{{12, 8180}, {1, super}, {40, 8180}, {41, 8180}})) << "one entry a board, the best kept";
    // The last game's result: its bonus line counts the tournament best.
    EXPECT_EQ(last->result().tournamentBestAfter, 8180);
    EXPECT_EQ(userProfileSections().steam->tournamentBest, 8180);
    EXPECT_EQ(last->result().superScoreTotal, super);
    const Qd::s32 bonusBoard = game.runningTournament(3);
    EXPECT_EQ(bonusBoard, 40) << "the board the result reads is the one queued";

    ASSERT_TRUE(service.start(root + "/service.db", port));
    ASSERT_TRUE(until([&] {
        waitingScoresUpdate();
        return queued().empty();
    }));
    waitingScoresReset();
    for (Qd::s32 board : {12, 40, 41})
        EXPECT_EQ(boardScore(board), 8180) << board;
    EXPECT_EQ(boardScore(bonusBoard), 8180);
    EXPECT_EQ(boardScore(1), super);
}

} // namespace
} // namespace eog
