// The upload of the profile's waiting scores over the local backend: one job
// at a time, each uploaded entry removed and the profile saved, a failed
// upload ending the process with its entries kept, a higher score queued
// during an upload kept for the next.
#include "tests/game_meta/end_of_game_fixture.h"

namespace eog {
namespace {

using PlatformLib::RCOReference;
using Queue = std::vector<std::pair<Qd::u32, Qd::s64>>;

TEST_F(EndOfGame, AnEmptyListEndsTheUploadWithoutAJob)
{
    RCOReference<cPSP2SubmitScoreProcess> p(new cPSP2SubmitScoreProcess());
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    EXPECT_FALSE(p->Failed());
    EXPECT_FALSE(p->job.Get());
}

TEST_F(EndOfGame, ThreeEntriesAreUploadedOneAfterTheOtherAndTheListEndsEmpty)
{
    installLocal();
    list().AddScore(4, 300, nullptr);
    list().AddScore(5, 5000000000ll, nullptr);
    list().AddScore(6, 1073741823, nullptr);
    RCOReference<cPSP2SubmitScoreProcess> p(new cPSP2SubmitScoreProcess());
    // The jobs are held here, so an earlier one can still be asked whether
    // it finished after the process let it go.
    std::vector<RCOReference<PlatformLib::SteamSetScoreJob>> jobs;
    bool overlapped = false;
    ASSERT_TRUE(until([&] {
        if (p->job && (jobs.empty() || jobs.back().Get() != p->job.Get())) {
            overlapped = overlapped || (!jobs.empty() && !jobs.back()->IsFinished());
            jobs.push_back(p->job);
        }
        return ended(p.Get());
    }));
    EXPECT_FALSE(p->Failed());
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(p->uploads, 3);
    EXPECT_TRUE(list().entries.empty());
    EXPECT_TRUE(userProfileState().saveRequested) << "the shorter list is to be saved";
    EXPECT_EQ(boardScore(4), 300);
    EXPECT_EQ(boardScore(6), 1073741823);
}

TEST_F(EndOfGame, AFailedUploadEndsTheProcessAndKeepsEveryEntry)
{
    // No online layer: the job fails at once.
    list().AddScore(4, 300, nullptr);
    list().AddScore(5, 400, nullptr);
    RCOReference<cPSP2SubmitScoreProcess> p(new cPSP2SubmitScoreProcess());
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    EXPECT_TRUE(p->Failed());
    EXPECT_EQ(p->ErrorCode(), -1);
    EXPECT_EQ(p->uploads, 1);
    EXPECT_EQ(queued(), (Queue{{4, 300}, {5, 400}}));
}

// A store that filled has no room for the score's board: the upload fails
// with the full disk told to the profile's notice, and the entry stays
// queued for the next upload.
TEST_F(EndOfGame, AnUploadTheFullStoreRefusesIsToldAndKeepsItsEntry)
{
    Qd::OsLocalOnlineOptions small;
    small.maxPageCount = 40;
    install(Qd::osCreateLocalOnline(root + "/store", small));
    Qd::OsRemoteStorage* rs = Qd::osOnline()->remoteStorage();
    int fillers = 0;
    for (std::size_t n = 65536; n > 0 && fillers < 10000; n /= 2)
        while (fillers < 10000 && rs->write("Filler" + std::to_string(++fillers) + ".dat",
                                            std::vector<Qd::u8>(n, 4)) == Qd::OsOnlineStatus::Ok) {
        }
    Qd::u64 board = 0;
    int boards = 0;
    while (boards < 1000 && Qd::osOnline()->leaderboards()->find("FILL_" + std::to_string(boards), board) ==
                                Qd::OsOnlineStatus::Ok)
        ++boards;
    ASSERT_LT(boards, 1000) << "the store never filled";
    list().AddScore(4, 300, nullptr);
    RCOReference<cPSP2SubmitScoreProcess> p(new cPSP2SubmitScoreProcess());
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    EXPECT_TRUE(p->Failed());
    EXPECT_EQ(userProfileState().writeFault, UserProfileWriteFault::NoSpace);
    EXPECT_TRUE(userProfileState().writeFaultNotice);
    EXPECT_EQ(queued(), (Queue{{4, 300}}));
}

TEST_F(EndOfGame, AHigherScoreQueuedDuringAnUploadIsSentNext)
{
    installLocal();
    list().AddScore(4, 100, nullptr);
    RCOReference<cPSP2SubmitScoreProcess> p(new cPSP2SubmitScoreProcess());
    ASSERT_TRUE(until([&] { return p->job.Get() != nullptr; }));
    list().AddScore(4, 200, nullptr);
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    EXPECT_FALSE(p->Failed());
    EXPECT_EQ(p->uploads, 2);
    EXPECT_TRUE(list().entries.empty());
    EXPECT_EQ(boardScore(4), 200);
}

TEST_F(EndOfGame, AnUploadDuringShutdownRemovesItsEntryWithoutASave)
{
    installLocal();
    list().AddScore(4, 100, nullptr);
    profile->saveAndWait();
    setScoreSubmissionShutdownQuery([] { return true; });
    RCOReference<cPSP2SubmitScoreProcess> p(new cPSP2SubmitScoreProcess());
    ASSERT_TRUE(until([&] { return ended(p.Get()); }));
    setScoreSubmissionShutdownQuery(nullptr);
    EXPECT_TRUE(list().entries.empty());
    EXPECT_FALSE(userProfileState().saveRequested);
}

} // namespace
} // namespace eog
