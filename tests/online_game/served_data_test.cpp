// The downloaded data package served by a running online service and read
// by the game: a tournament of the demo table appears with its dates (by the
// service's clock) and its board; a damaged or oversized package that comes
// later is refused and the copy already in use, and in the cache, stays.
#include "tests/support/wait_for.h"
#include "engine/config_objects/rti.h"
#include "os/online/online.h"
#include "platform/data_buffer.h"
#include "platform/downloaded_data.h"
#include "platform/online_players.h"
#include "platform/platform.h"
#include "platform/scoreboard.h"
#include "platform/system_service.h"
#include "platform/tss_data.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/pts_records.h"
#include "tests/online_service/service_process.h"
#include "tools/qdpack/qdp_writer.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace PlatformLib;

namespace {

ProcessManager& servedPm() { return PPlatform::Instance()->GetProcessManager(); }

// Like the platform's own end of a service: Terminate, at most 100 steps until the manager no
// longer lists it, then Shutdown. The steps are of 0.0 s, so no process time passes while it
// leaves.
template <class T> void servedEnd()
{
    T* s = T::Existing();
    if (!s)
        return;
    s->Terminate();
    for (int i = 0; i < 100 && servedPm().IndexOfRunning(s) >= 0; ++i) {
        servedPm().TakeInPending();
        servedPm().StepProcesses(0.0);
    }
    s->Shutdown();
}

// A file that can't be opened gives an empty string, so a caller may poll for a file that does not
// exist yet.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A form-2 package of the downloaded data with one tournament of table 0.
std::string servedPackage(const cDate& from, const cDate& to, Qd::s32 board)
{
    auto date = [](const cDate& d) {
        return "{ Class = \"cDate\" Year = " + std::to_string(d.Year) + " Month = " + std::to_string(d.Month) +
               " Day = " + std::to_string(d.Day) + " }";
    };
    // TableContextID ties the tournament to table 0 and LargeLBID names its board; the tests look
    // it up by the first and send scores to the second.
    const std::string tournaments = "Served = { Class = \"cTournamentInfo\" TableContextID = 0 LargeLBID = " +
                                    std::to_string(board) + " From = " + date(from) + " To = " + date(to) + " }\n";
    std::vector<Qd::QdpMember> members;
    // The "7" in version.txt is what the tests later expect as loadedVersion.
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"version.txt", "7\n"},
                                     {"Tournaments.cfg", tournaments}}) {
        Qd::QdpMember m;
        m.name = name;
        m.stored.assign(text.begin(), text.end());
        // The text goes in as it is, so the member's size equals the number of stored bytes.
        m.memberSize = static_cast<Qd::s32>(text.size());
        members.push_back(m);
    }
    const std::vector<Qd::u8> pkg = Qd::qdpBuildPackage(members, Qd::PackageKindPlain);
    WriteBuffer* w = PTSWrapPackage(pkg.data(), static_cast<Qd::s32>(pkg.size()));
    // The bytes are copied out before dropRef gives up the buffer that w->data points into.
    std::string out(reinterpret_cast<char*>(w->data), static_cast<size_t>(w->length));
    w->dropRef();
    return out;
}

cDate dateOf(const SteamDateTime& t, Qd::s32 dayShift)
{
    // The shift is multiplied as a signed number and then cast, so a negative one wraps and the
    // unsigned sum still comes out earlier: with dayShift -1 the result is t less one day's
    // microseconds. The time of day is dropped when the cDate is made.
    const SteamDateTime d(t.Value() + static_cast<Qd::u64>(static_cast<Qd::s64>(dayShift) *
                                                          static_cast<Qd::s64>(SteamDateTime::kMicrosecondsPerDay)));
    return cDate(static_cast<Qd::s16>(d.GetYear()), static_cast<Qd::s8>(d.GetMonth()), static_cast<Qd::s8>(d.GetDay()));
}

// Runs a service that hands out the file at data, with one player signed in. A test changes what
// is served by rewriting that file, then lets the reader download it.
class ServedData : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_served_data_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        data = root + "/package.qdp";
        // The file exists before the service starts but holds no package, so a tournament can
        // appear only after a test has written one.
        std::ofstream(data, std::ios::binary) << "not yet";
        ASSERT_TRUE(service.start(root + "/service.db", 0, data));
        Qd::OsServiceOnlineOptions o;
        o.persona = "Ann";
        Qd::osOnlineInstall(Qd::osCreateServiceOnline(service.address(), root + "/Ann", o));
        SteamSystem::Instance();
        PlayerManager::Instance();
        SteamLeaderboard::Instance();
        ASSERT_TRUE(until([] { return PlayerManager::Instance()->IsFirstPlayerSignedIn(); }));
        // Registration is for the whole program, so the second test finds it done. It has to come
        // before the reader meets the class names in the package's text.
        if (!cClassRTIBase::AllRegistered())
            cClassRTIBase::RegisterAll();
        // Today by the service's clock, the one the game's tournaments use.
        today = ptsServerToday();
        // Checks that today holds a plausible date, since both tests build their tournament's
        // dates around it.
        ASSERT_GT(today.GetYear(), 2000);
    }
    void TearDown() override
    {
        // The reader is unsubscribed before its data is cleared and before the transport ends, so
        // no download is passed to it in between.
        if (SteamTSSData* tss = SteamTSSData::Existing())
            tss->Unsubscribe(&pts());
        ptsClear();
        servedEnd<SteamTSSData>();
        servedEnd<SteamLeaderboard>();
        servedEnd<PlayerManager>();
        servedEnd<SteamOnline>();
        servedEnd<SteamSystem>();
        for (int i = 0; i < 200 && servedPm().RunningCount() > 0; ++i)
            frame();
        // The backend is removed while the service is still running, once the processes that use
        // it have had up to 200 frames to finish.
        Qd::osOnlineInstall(nullptr);
        service.stop();
        std::filesystem::remove_all(root);
    }
    // Steps the processes only. The reader is not part of it, so tests that need a download read
    // call ptsUpdate themselves.
    void frame()
    {
        servedPm().TakeInPending();
        servedPm().StepProcesses(1.0 / 60.0);
    }
    template <class F> bool until(F done)
    {
        return kvtest::stepUntil(done, [&] {
            frame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        });
    }
    // The transport and the reader as the game starts them; the first
    // download is read by the frame's tick.
    SteamTSSData* startReader()
    {
        SteamTSSData* tss = SteamTSSData::Instance();
        // The cache path and the address are set before ptsStart. The cache lies in the test's new
        // folder and starts out missing, so what the reader finds must have come from the service.
        tss->cacheFile = root + "/PTSData.cache.qdp";
        EXPECT_TRUE(tss->SetDownloadAddress(service.address() + kTSSDataPath));
        ptsStart();
        // EXPECT is used because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(until([&] {
            ptsUpdate(false);
            return !pts().tournaments.empty();
        }));
        return tss;
    }
    // Another download now; true once its answer has been handled.
    bool downloadAgain(SteamTSSData* tss)
    {
        tss->countdown = 0.0;
        until([&] { return tss->state != 2 || tss->countdown < 1.0; });
        // The countdown was set to 0 above, so a value over 1000 shows it was set anew after this
        // request. It does not tell whether the package was accepted, which lets the same wait
        // serve for refused ones.
        return until([&] { return tss->state == 2 && tss->countdown > 1000.0; });
    }

    std::string root;
    std::string data;
    ServiceProcess service;
    SteamDateTime today;
};

TEST_F(ServedData, ATournamentServedByTheServiceAppearsWithItsDatesAndBoard)
{
    // The range runs from yesterday to the day after tomorrow, so today lies inside it and
    // DaysUntil(today) for its end gives 2.
    const cDate from = dateOf(today, -1), to = dateOf(today, 2);
    std::ofstream(data, std::ios::binary | std::ios::trunc) << servedPackage(from, to, 41);
    startReader();
    EXPECT_EQ(pts().loadedVersion, 7);
    const cTournamentInfo* t = ptsFindCurrentTournament(0);
    ASSERT_NE(t, nullptr) << "the tournament runs today by the service's clock";
    ASSERT_TRUE(t->From && t->To);
    EXPECT_EQ(std::make_tuple(t->From->Year, t->From->Month, t->From->Day), std::make_tuple(from.Year, from.Month, from.Day));
    EXPECT_EQ(std::make_tuple(t->To->Year, t->To->Month, t->To->Day), std::make_tuple(to.Year, to.Month, to.Day));
    EXPECT_EQ(t->To->DaysUntil(today), 2);
    // The package names table 0 only, so table 1 has no tournament.
    EXPECT_EQ(ptsFindCurrentTournament(1), nullptr);

    // Its board is the service's: a score sent to it is read back from it.
    RCOReference<SetScoreProcessDefaultImpl> set(new SetScoreProcessDefaultImpl(t->LargeLBID, 0, 0, 4321, {}, ""));
    ASSERT_TRUE(until([&] { return set->GetState() == Process::StateFinished; }));
    EXPECT_FALSE(set->Failed());
    RCOReference<GetScoreByRangeProcessDefaultImpl> range(
        new GetScoreByRangeProcessDefaultImpl(t->LargeLBID, 1, 10, {}, 0));
    ASSERT_TRUE(until([&] { return range->GetState() == Process::StateFinished; }));
    ASSERT_TRUE(range->page);
    // The database is new for each test, so the score just sent is the only entry on board 41.
    ASSERT_EQ(range->page->Count(), 1u);
    EXPECT_EQ(range->page->Entry(0).score, 4321);
}

TEST_F(ServedData, ADamagedOrOversizedPackageLeavesTheCachedOneInUse)
{
    // From and To are both today, so the checks below also rely on a tournament of a single day
    // counting as current.
    const std::string good = servedPackage(dateOf(today, 0), dateOf(today, 0), 41);
    std::ofstream(data, std::ios::binary | std::ios::trunc) << good;
    SteamTSSData* tss = startReader();
    // The cache file may be finished after the tournament shows up, so the test waits for it
    // before serving anything bad.
    ASSERT_TRUE(until([&] { return fileBytes(tss->cacheFile) == good; })) << "the good package is cached";

    std::string damaged = good;
    // One flipped bit near the end leaves the length unchanged, so only the content can give it
    // away. The next package lacks its last byte, and the third is one byte over kTSSBodyMax.
    damaged[damaged.size() - 3] ^= 0x20;
    std::string cut = good.substr(0, good.size() - 1);
    const std::string oversized(static_cast<size_t>(kTSSBodyMax) + 1, 'x');
    for (const std::string* bad : std::vector<const std::string*>{&damaged, &cut, &oversized}) {
        std::ofstream(data, std::ios::binary | std::ios::trunc) << *bad;
        ASSERT_TRUE(downloadAgain(tss));
        // Ten frames with reader updates give a wrongly accepted package time to replace the good
        // one before the checks.
        for (int i = 0; i < 10; ++i) {
            frame();
            ptsUpdate(false);
        }
        ASSERT_TRUE(tss->GetData());
        // Built from pointer and length, as the package may contain zero bytes. The transport's
        // buffer, the cache file and the reader's records are checked separately, because each
        // holds its own state.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(tss->GetData()->data), size_t(tss->GetData()->length)), good);
        EXPECT_EQ(fileBytes(tss->cacheFile), good);
        EXPECT_EQ(pts().loadedVersion, 7);
        EXPECT_NE(ptsFindCurrentTournament(0), nullptr);
    }
}

} // namespace
