// The game's achievement handler over the local backend: unlocks reach the
// store and are listed again after a restart, the unlock event and change
// count, the service's notices, a change of player; the trophy list file.
#include "tests/game_meta/end_of_game_fixture.h"

#include "engine/io/package_memory_file_system.h"
#include "engine/config_objects/rti.h"
#include "gui/framework/texture.h"
#include "engine/io/file_system_general.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "tests/support/needs.h"

#include <filesystem>

namespace eog {
namespace {

// Listens to the handler's unlock event for the length of a test.
struct Heard {
    // The object's own address is the key for the subscription as well as the context of the
    // callback, so a Heard must not be moved or copied while it listens.
    explicit Heard(cDevezezAchievementHandler* h) : handler(h) { h->unlockEvent.Subscribe(this, &Heard::on); }
    ~Heard()
    {
        // A test may restart the service, after which this pointer can be stale. Comparing
        // addresses does not touch the old handler, and the event is reached only if it is still
        // the current one.
        if (cDevezezAchievementHandler::Existing() == handler)
            handler->unlockEvent.Unsubscribe(this);
    }
    // Ids in the order heard, with repeats kept, so that a test can tell one event from two.
    std::vector<Qd::s32> ids;
    cDevezezAchievementHandler* handler;
    static void on(void* c, Qd::s32 id) { static_cast<Heard*>(c)->ids.push_back(id); }
};

// Asks the store directly and bypasses the handler, whose own flag is set before the store has
// accepted anything. The read must succeed and the flag must be set, and with no online service
// the answer is false.
bool storeHolds(Qd::s32 id)
{
    bool a = false;
    Qd::OsOnlineUserStats* stats = Qd::osOnline() ? Qd::osOnline()->userStats() : nullptr;
    return stats && stats->getAchievement(PlatformLib::AchievementName(id), a) && a;
}

// Looks through the service's own list, which is a different path from the store and the handler's
// cache. Existing does not create the service, so before its start the answer is false.
bool listed(Qd::s32 id)
{
    PlatformLib::SteamAchievement* s = PlatformLib::SteamAchievement::Existing();
    for (Qd::s32 i = 0; s && i < s->GetTrophyCount(0); ++i)
        if (PlatformLib::TrophyInfo* t = s->GetTrophy(0, static_cast<Qd::u8>(i)); t && t->id == id && t->unlocked)
            return true;
    return false;
}

class Trophies : public EndOfGame {
protected:
    // Start-up's order: the handler, its list, the activation once the
    // achievement service runs.
    cDevezezAchievementHandler* start()
    {
        installLocal();
        achievementsStart((root + "/none.cfg").c_str());
        cDevezezAchievementHandler* h = cDevezezAchievementHandler::Instance();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. A caller therefore gets the handler even if activation timed out.
        EXPECT_TRUE(until([&] { return h->active(); }));
        return h;
    }
};

// Calling Unlock twice separates what is repeated from what is not: the event fires once, while
// the change count rises by 2 and two processes start.
TEST_F(Trophies, AnUnlockReachesTheStoreAndIsListedAfterARestart)
{
    cDevezezAchievementHandler* h = start();
    Heard heard(h);
    EXPECT_FALSE(h->IsUnlocked(5));
    const Qd::u32 changes = h->changeCount;
    h->Unlock(5);
    h->Unlock(5);
    EXPECT_EQ(heard.ids, std::vector<Qd::s32>{5}) << "the event once";
    EXPECT_EQ(h->changeCount, changes + 2);
    EXPECT_EQ(h->unlocks.size(), 2u) << "two unlock processes";
    EXPECT_TRUE(h->IsUnlocked(5));
    ASSERT_TRUE(until([] { return storeHolds(5); }));
    // The processes must have ended before signing out, so that the restart is not tested with an
    // unlock still under way.
    ASSERT_TRUE(until([&] {
        return std::all_of(h->unlocks.begin(), h->unlocks.end(), [](const auto& p) { return ended(p.Get()); });
    }));

    signOut();
    // The handler is fetched again because the earlier pointer need not be valid after signing
    // out. The flag for 5 can now come only from the store, and 6 shows that not everything reads
    // as unlocked.
    h = start();
    ASSERT_TRUE(until([] { return listed(5); })) << "the achievement list has it after the restart";
    EXPECT_TRUE(h->IsUnlocked(5));
    EXPECT_FALSE(h->IsUnlocked(6));
}

// A store that filled refuses the unlock: the player is told (once, through
// the profile's notice), and the unlock is sent again once a later save was
// written.
TEST_F(Trophies, AnUnlockTheFullStoreRefusesIsToldAndSentAgainOnceASaveIsWritten)
{
    Qd::OsLocalOnlineOptions small;
    // A low page limit makes the store fill after few writes.
    small.maxPageCount = 40;
    install(Qd::osCreateLocalOnline(root + "/store", small));
    achievementsStart((root + "/none.cfg").c_str());
    cDevezezAchievementHandler* h = cDevezezAchievementHandler::Instance();
    ASSERT_TRUE(until([&] { return h->active(); }));
    Qd::OsRemoteStorage* rs = Qd::osOnline()->remoteStorage();
    int fillers = 0;
    // Each size is written until it is refused and then halved, from 65536 down to 1 byte, so at
    // the end not even the smallest file fits. The counter also rises on a refused write, and the
    // limit of 10000 ends the loop if the store never fills.
    for (std::size_t n = 65536; n > 0 && fillers < 10000; n /= 2)
        while (fillers < 10000 && rs->write("Filler" + std::to_string(++fillers) + ".dat",
                                            std::vector<Qd::u8>(n, 4)) == Qd::OsOnlineStatus::Ok) {
        }
    ASSERT_LT(fillers, 10000) << "the store never filled";
    // Others fill what room the achievements' pages still had.
    Qd::OsOnlineUserStats* stats = Qd::osOnline()->userStats();
    ASSERT_TRUE(stats->requestCurrentStats());
    Qd::s32 other = 100;
    // Refused files do not prove that an achievement is refused, as pages already in use can still
    // have room. These ids start at 100 to stay clear of the 5 that is tested.
    while (other < 1000 && stats->setAchievement("OTHER_" + std::to_string(other)))
        ++other;
    ASSERT_LT(other, 1000) << "the store never filled";

    h->Unlock(5);
    // The refusal arrives later through the unlock process, so the test waits for the fault rather
    // than checking the result of Unlock.
    ASSERT_TRUE(until([&] { return userProfileState().writeFault == UserProfileWriteFault::NoSpace; }))
        << "held: " << storeHolds(5) << " unlocks: " << h->unlocks.size() << " last write: "
        << static_cast<int>(Qd::osOnline()->lastWriteStatus());
    EXPECT_TRUE(userProfileState().writeFaultNotice);
    EXPECT_FALSE(storeHolds(5));
    // The handler and the store disagree here on purpose: the player keeps the achievement on
    // screen while the store is still without it.
    EXPECT_TRUE(h->IsUnlocked(5)) << "the game still shows it";

    // The range includes names whose write was refused and which were never stored, so the result
    // of a removal is not checked.
    for (int i = 1; i <= fillers; ++i)
        rs->remove("Filler" + std::to_string(i) + ".dat");
    // Making room is not enough to send the unlock again. The report of a successful profile write
    // clears the fault and sets it going.
    userProfileWriteEnded(UserProfileWriteSource::Profile, true);
    EXPECT_EQ(userProfileState().writeFault, UserProfileWriteFault::None);
    EXPECT_TRUE(until([] { return storeHolds(5); })) << "sent again";
}

TEST_F(Trophies, UnknownIdsNoticesAndAChangeOfPlayer)
{
    cDevezezAchievementHandler* h = start();
    Heard heard(h);
    EXPECT_FALSE(h->IsUnlocked(77));
    // Asking about an unknown id adds a locked entry to the cache, so even a query can make the
    // cache grow.
    ASSERT_GE(h->CacheIndex(77), 0) << "an entry is kept";
    EXPECT_EQ(h->cache[size_t(h->CacheIndex(77))].unlocked, 0);

    PlatformLib::TrophyInfo notice;
    notice.id = 8;
    notice.unlocked = 1;
    PlatformLib::SteamAchievement::Instance()->Raise(notice);
    // Unlike a second Unlock, a second notice for the same id fires the event again, so a listener
    // has to cope with repeats.
    PlatformLib::SteamAchievement::Instance()->Raise(notice);
    EXPECT_EQ(heard.ids, (std::vector<Qd::s32>{8, 8})) << "a notice of an unlocked one is heard again";
    EXPECT_TRUE(h->IsUnlocked(8));

    // The flags belong to a player. Keeping them would show one player's achievements to the next.
    h->OnPlayerChanged(cDevezezAchievementHandler::NoPlayer, 0);
    EXPECT_FALSE(h->IsUnlocked(8)) << "signing out clears every flag";
    EXPECT_EQ(h->playerKey, cDevezezAchievementHandler::kNoPlayer);
}

// IsUnlocked answers false until activation even though the cache already holds the flag. The flag
// and the process are kept, so the unlock itself is not dropped by coming early.
TEST_F(EndOfGame, BeforeActivationNothingIsUnlockedButUnlockStillStarts)
{
    ASSERT_EQ(cDevezezAchievementHandler::Existing(), nullptr);
    cDevezezAchievementHandler& h = *cDevezezAchievementHandler::Instance();
    EXPECT_FALSE(h.IsUnlocked(3));
    h.Unlock(3);
    EXPECT_FALSE(h.IsUnlocked(3));
    EXPECT_EQ(h.unlocks.size(), 1u);
    EXPECT_EQ(h.cache[size_t(h.CacheIndex(3))].unlocked, 1);
}

struct Files {
    Files()
    {
        // The list files name their classes as text, so the classes have to be registered before a
        // file is read.
        cClassRTIBase::RegisterAll();
        fs.setStreamSlots(8);
    }
    Qd::SimpleMemoryFileSystem fs;
    // Each text has its own allocation because addFile is given a pointer to its characters.
    // Strings held directly in the vector could move when it grows.
    std::vector<std::unique_ptr<std::string>> texts;
    // The returned name points into a string kept by this object and is valid as long as the
    // object lives, also after further calls.
    const char* add(const std::string& name, const std::string& text)
    {
        texts.push_back(std::make_unique<std::string>(text));
        fs.addFile(Qd::qdStringFromText(name.c_str()), texts.back()->data(), static_cast<Qd::s32>(text.size()));
        names.push_back(std::make_unique<std::string>(name));
        return names.back()->c_str();
    }
    std::vector<std::unique_ptr<std::string>> names;
};

TEST_F(EndOfGame, TheTrophyListGivesItsGroupsAndLeavesBrokenOnesOut)
{
    // Covers three ways to write a number: 0x10 is 16, 010 is 8 and 9 is plain decimal. The bare
    // string between the trophies is skipped without harm to its group.
    const std::string good = "G1 = { Class = \"cDevezezSocialTrophyGroup\" ID = 0x10 TextureName = \"groups/one\"\n"
                             "  Trophies = [ { ID = 010 Name = \"First\" Desc = \"Play once\" Texture = \"t1\" }\n"
                             "               \"not a structure\"\n"
                             "               { ID = 9 Name = \"Second\" Desc = \"\" Texture = \"t2\" } ] }\n";
    Files files;
    auto groups = readTrophyList(files.add("good.cfg", good), &files.fs);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->ID, 16);
    EXPECT_EQ(groups[0]->TextureName, "groups/one");
    ASSERT_EQ(groups[0]->trophies.size(), 2u);
    EXPECT_EQ(groups[0]->trophies[0].ID, 8) << "a leading 0 is octal";
    EXPECT_EQ(groups[0]->trophies[0].Name, "First");
    EXPECT_EQ(groups[0]->trophies[1].Texture, "t2");

    // A name of 33 characters and a texture path of 65 are both refused, not cut, and take the
    // whole group with them.
    const std::string name33(33, 'n'), texture65(65, 't');
    const struct {
        const char* what;
        std::string trophy;
    } broken[] = {
        {"no Desc", "{ ID = 1 Name = \"a\" Texture = \"t\" }"},
        {"an ID that is no integer", "{ ID = one Name = \"a\" Desc = \"d\" Texture = \"t\" }"},
        {"a name too long", "{ ID = 1 Name = \"" + name33 + "\" Desc = \"d\" Texture = \"t\" }"},
        {"a texture too long", "{ ID = 1 Name = \"a\" Desc = \"d\" Texture = \"" + texture65 + "\" }"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        // The good group comes first in every text, so the test shows that a broken trophy costs
        // its own group and not the rest of the file.
        const std::string text = good + "G2 = { Class = \"cDevezezSocialTrophyGroup\" ID = 2 Trophies = [ " + b.trophy + " ] }\n";
        // The references into the array give the case's index, so each text gets a file name of
        // its own, from broken_0.cfg to broken_3.cfg.
        groups = readTrophyList(files.add(std::string("broken_") + std::to_string(&b - broken) + ".cfg", text), &files.fs);
        ASSERT_EQ(groups.size(), 1u) << "the broken group is left out";
        EXPECT_EQ(groups[0]->ID, 16);
    }
    EXPECT_TRUE(readTrophyList("missing.cfg", &files.fs).empty());
}

TEST(GameTrophyList, TheGameDataListsTheDemosTrophiesWithTheirGroupTexture)
{
    KV_NEEDS_GAME_DATA("data_steam/game_cfg.qdp", "data_steam/trophies.qdp");
    Files files;
    // The engine's start gives the default file system its streams.
    auto* general = static_cast<Qd::FileSystem_General*>(Qd::qdDefaultFileSystem);
    // The default file system is shared by the whole test program, so slots that are already set
    // up are left as they are.
    if (general->fileStreamCount() == 0)
        general->setStreamSlots(8);
    auto groups = readTrophyList(kTrophyListPath);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0]->trophies.size(), 2u);
    EXPECT_EQ(groups[0]->trophies[0].ID, 5) << "the demo's first achievement";
    EXPECT_EQ(groups[0]->trophies[1].ID, 6);
    ASSERT_TRUE(groups[0]->texture);
    // Reading the list creates the texture object without its image. Loading is a separate step,
    // so a caller that needs only names and ids can leave it out.
    EXPECT_EQ(groups[0]->texture->engineTexture, nullptr) << "read, not loaded yet";
    loadTrophyTextures(groups);
    ASSERT_NE(groups[0]->texture->engineTexture, nullptr);
    auto* plane = dynamic_cast<Qd::PlaneTexture*>(groups[0]->texture->engineTexture);
    ASSERT_NE(plane, nullptr);
    // A texture that failed to load could still be non-null, so the result is also compared with
    // the cache's placeholder.
    EXPECT_NE(plane, Qd::qdTextureCache().missingTexture);
    EXPECT_EQ(plane->width, 128);
    EXPECT_EQ(groups[0]->texture->listed, 1);
    // A group whose texture file is missing keeps an empty texture.
    auto missing = readTrophyList(
        files.add("missing_texture.cfg", "G = { Class = \"cDevezezSocialTrophyGroup\" ID = 3 TextureName = "
                                         "\"data_steam/trophies.qdp|none.qdt\" Trophies = [ ] }\n"),
        &files.fs);
    ASSERT_EQ(missing.size(), 1u);
    loadTrophyTextures(missing);
    // The group keeps its texture object even though the file cannot be found, so code that draws
    // a group finds an object there.
    ASSERT_TRUE(missing[0]->texture);
}

} // namespace
} // namespace eog
