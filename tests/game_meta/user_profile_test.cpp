// The profile container: its layout and checksum, the parse and its
// fallbacks, the debounced save, the load's statuses against the scripted
// online backend with the start-up messages, and the asynchronous load.
#include "game/meta/user_profile.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/online_remote_files.h"
#include "tests/game_meta/profile_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using Bytes = std::vector<Qd::u8>;

namespace {

Bytes containerBytes()
{
    DataBufferRef c(userProfileBuildContainer());
    c->dropRef();
    return Bytes(c->data, c->data + c->length);
}

Qd::u32 u32At(const Bytes& b, std::size_t at)
{
    return Qd::u32(b[at]) | Qd::u32(b[at + 1]) << 8 | Qd::u32(b[at + 2]) << 16 | Qd::u32(b[at + 3]) << 24;
}

void putU32(Bytes& b, std::size_t at, Qd::u32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = Qd::u8(v >> (8 * i));
}

// Sets L and the checksum to what the body holds.
void seal(Bytes& b)
{
    putU32(b, 0, Qd::u32(b.size() - 8));
    putU32(b, 4, profileCrc32(b.data() + 8, Qd::u32(b.size() - 8)));
}

// The ids of the records in a container, walking their data sizes.
std::vector<Qd::s32> recordIds(const Bytes& b)
{
    std::vector<Qd::s32> ids;
    for (std::size_t at = 12; at + 6 <= b.size(); at += 6 + u32At(b, at + 2))
        ids.push_back(Qd::s32(b[at]) | Qd::s32(b[at + 1]) << 8);
    return ids;
}

// A profile with a value in several sections.
Bytes sampleContainer()
{
    userProfileRegisterSections();
    UserProfileSections& p = userProfileSections();
    p.sfx->musicVolume = 0.25f;
    p.tables.AccessRecord(3)->bestScore = 1234;
    p.steam->tournamentBest = 77;
    p.scoreList.AddScore(5, 900, nullptr);
    Bytes b = containerBytes();
    userProfileRegisterSections();
    return b;
}

// Offset of the record with the id.
std::size_t recordAt(const Bytes& b, Qd::s32 id)
{
    for (std::size_t at = 12; at + 6 <= b.size(); at += 6 + u32At(b, at + 2))
        if ((Qd::s32(b[at]) | Qd::s32(b[at + 1]) << 8) == id)
            return at;
    return 0;
}

} // namespace

TEST(ProfileContainer, LayoutChecksumAndOrder)
{
    const Qd::u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(profileCrc32(check, 9), 0xCBF43926u);
    userProfileRegisterSections();
    const Bytes b = containerBytes();
    // Tables 968, flags 10, arcade 18, sound 20, 3D 13, graphics 25, HUD 13,
    // pad 22, keyboard 17, online data 26, score list 9.
    ASSERT_EQ(b.size(), 8u + 4u + 1141u);
    EXPECT_EQ(u32At(b, 0), 1145u);
    EXPECT_EQ(u32At(b, 4), profileCrc32(b.data() + 8, 1145));
    EXPECT_EQ(u32At(b, 8), 0xFFFFFFFFu);
    EXPECT_EQ(recordIds(b), (std::vector<Qd::s32>{0, 2, 3, 4, 5, 6, 7, 8, 9, 15, 12}));
    EXPECT_EQ(userProfileRegistry().size(), 11u);
}

TEST(ProfileContainer, ParseAndItsFallbacks)
{
    const Bytes base = sampleContainer();
    struct Case {
        const char* what;
        std::function<Bytes()> bytes;
        bool damaged;
        bool applied; // the sample's values are there
    };
    const Case cases[] = {
        {"intact", [&] { return base; }, false, true},
        {"checksum wrong, L 100",
         [&] {
             Bytes b(108, 0);
             putU32(b, 0, 100);
             putU32(b, 4, 1);
             putU32(b, 8, 0xFFFFFFFFu);
             return b;
         },
         false, false},
        {"checksum wrong, L 300 and more",
         [&] {
             Bytes b = base;
             b[20] ^= 1;
             return b;
         },
         true, false},
        {"L beyond the data",
         [&] {
             Bytes b = base;
             b.pop_back();
             return b;
         },
         true, false},
        {"marker not all ones",
         [&] {
             Bytes b = base;
             b[8] = 0;
             seal(b);
             return b;
         },
         false, false},
        {"fewer than 8 bytes", [&] { return Bytes{1, 2, 3}; }, true, false},
        {"unknown section 13 before the sound record",
         [&] {
             Bytes b = base;
             const Bytes unknown = {13, 0, 3, 0, 0, 0, 9, 9, 9};
             b.insert(b.begin() + Qd::s64(recordAt(base, 4)), unknown.begin(), unknown.end());
             seal(b);
             return b;
         },
         false, true},
        {"a section record that is not usable",
         [&] {
             Bytes b = base;
             b[recordAt(base, 4) + 6] = 9; // sound version 9
             seal(b);
             return b;
         },
         true, true},
    };
    for (const Case& c : cases) {
        userProfileRegisterSections();
        const Bytes b = c.bytes();
        userProfileApplyData(b.data(), Qd::u32(b.size()));
        UserProfileSections& p = userProfileSections();
        EXPECT_EQ(userProfileState().profileDamaged, c.damaged) << c.what;
        EXPECT_EQ(p.tables.Record(3).bestScore, c.applied ? 1234 : 0) << c.what;
        EXPECT_EQ(p.steam->tournamentBest, c.applied ? 77 : 0) << c.what;
        EXPECT_EQ(p.scoreList.entries.size(), c.applied ? 1u : 0u) << c.what;
        // An unusable record falls back to its own defaults.
        const bool soundRead = c.applied && std::string(c.what) != "a section record that is not usable";
        EXPECT_EQ(p.sfx->musicVolume, soundRead ? 0.25f : 0.5f) << c.what;
    }

    // No bytes: damaged, defaults.
    userProfileRegisterSections();
    userProfileSections().sfx->musicVolume = 0.1f;
    userProfileApplyData(nullptr, 0);
    EXPECT_TRUE(userProfileState().profileDamaged);
    EXPECT_EQ(userProfileSections().sfx->musicVolume, 0.5f);

    // A container that ends inside a record: the record is refused (its
    // defaults stand, not zeros for the missing fields), the profile counts
    // as damaged and the parse stops at the end.
    Bytes cut(base.begin(), base.begin() + Qd::s64(recordAt(base, 4) + 12));
    seal(cut);
    userProfileRegisterSections();
    userProfileApplyData(cut.data(), Qd::u32(cut.size()));
    EXPECT_TRUE(userProfileState().profileDamaged);
    EXPECT_EQ(userProfileSections().sfx->sfxVolume, 0.5f);
    EXPECT_EQ(userProfileSections().sfx->physicsVolume, 0.5f);
    EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, 1234);
    EXPECT_EQ(userProfileSections().steam->tournamentBest, 0); // not reached
    userProfileRegisterSections();
}

TEST(ProfileSave, RequestsAreDebouncedAndFailedSavesRepeat)
{
    ProfileFixture f;
    UserProfileState& s = userProfileState();
    EXPECT_FLOAT_EQ(s.saveCountdown, 5.0f);
    userProfileRequestSave();
    userProfileRequestSave();
    EXPECT_FLOAT_EQ(s.saveCountdown, 7.0f);
    for (int i = 0; i < 6; ++i)
        userProfileUpdate(1.0f);
    EXPECT_EQ(f.pendingSaves, 0);
    userProfileUpdate(1.0f);
    EXPECT_EQ(f.pendingSaves, 1); // once, when the countdown ran out
    EXPECT_FLOAT_EQ(s.saveCountdown, 30.0f);
    pumpProfile([&] { return f.pendingSaves == 0; });
    EXPECT_EQ(f.cloud.writes, 1);
    EXPECT_EQ(f.local.writes, 1);

    // Loaded again, nothing has changed: a save writes nothing, starts no
    // process, and still adds 30 s.
    userProfileLoad();
    ASSERT_FALSE(s.profileDamaged);
    const float before = s.saveCountdown;
    userProfileSave();
    EXPECT_EQ(f.pendingSaves, 0);
    EXPECT_FLOAT_EQ(s.saveCountdown, before + 30.0f);

    // A failed save is asked for again and runs at the next expiry.
    f.cloud.failWrite.insert(PlatformLib::kProfileFileName);
    userProfileSections().sfx->sfxVolume = 0.75f;
    f.saveAndWait();
    EXPECT_TRUE(s.saveRequested);
    f.cloud.failWrite.clear();
    const int writes = f.cloud.writes;
    s.saveCountdown = 0.5f;
    userProfileUpdate(1.0f);
    pumpProfile([&] { return f.pendingSaves == 0; });
    EXPECT_EQ(f.cloud.writes, writes + 1);
    EXPECT_FALSE(s.saveRequested);
    userProfileLoad();
    EXPECT_EQ(userProfileSections().sfx->sfxVolume, 0.75f);

    // A save started while the last is held replaces it.
    userProfileSections().sfx->sfxVolume = 0.5f;
    userProfileSave();
    userProfileSections().sfx->sfxVolume = 0.25f;
    userProfileSave();
    EXPECT_EQ(f.pendingSaves, 1);
    pumpProfile([&] { return f.pendingSaves == 0; });
    userProfileLoad();
    EXPECT_EQ(userProfileSections().sfx->sfxVolume, 0.25f);
}

namespace {

std::string captionOf(const cGUIMsgBoxInstance& box, Qd::s32 i)
{
    return i < box.buttonCount ? std::string(box.Caption(i).data, size_t(box.Caption(i).length)) : std::string();
}

// The box's text as its process keeps it: an id of the text list, else the
// text itself (the test runs without a text list).
std::string textOf(const cGUIMsgBoxProcess& p)
{
    if (p.text.idLength > 0)
        return std::string(p.text.id, size_t(p.text.idLength));
    std::string s;
    for (Qd::s32 i = 0; i < p.text.literal.length; ++i)
        s += char(p.text.literal.data[i]);
    return s;
}

bool g_exited = false;

Bytes sealed(const Bytes& container, Qd::u64 owner)
{
    DataBufferRef data(new DataBuffer(Qd::u32(container.size())));
    std::memcpy(data->data, container.data(), container.size());
    PlatformLib::WriteBuffer* blob = PlatformLib::SteamPPIOJob::SealProfile(*data.get(), owner, testProfileKey());
    Bytes out(blob->data, blob->data + blob->length);
    blob->dropRef();
    return out;
}

std::optional<Bytes> fileOf(PlatformLib::RemoteFiles& files, const std::string& name)
{
    DataBuffer* b = nullptr;
    if (files.Read(name, b) != PlatformLib::RemoteFileStatus::Ok || !b)
        return std::nullopt;
    Bytes out(b->data, b->data + b->length);
    b->dropRef();
    return out;
}

} // namespace

// Each stored state as the start-up load meets it: the flags, the data
// kept, the message and its answer, and what is written afterwards.
TEST(ProfileLoad, StatusesAgainstTheScriptedBackend)
{
    const Bytes good = sampleContainer();
    const Bytes garbage(300, 0x5A);
    enum Stored { Good, Garbage, Foreign, Nothing };
    struct Case {
        const char* what;
        Stored stored;
        bool remoteStorage;
        bool failFirstRead; // a read that fails (memory store)
        bool damaged, copied, unreadable;
        Qd::s64 best;
        const char* message;
        const char* answer;
        const char* kept; // the copy kept aside, or none
    } cases[] = {
        {"status 0: a stored profile", Good, true, false, false, false, false, 1234, "", "", nullptr},
        {"status 3: a damaged blob", Garbage, true, false, true, false, false, 0, "PROFILE_CORRUPT", "MBOK",
         "Profile.dat.unreadable-1"},
        {"status 4: another player's", Foreign, true, false, true, true, false, 0, "SYS_PROFILE_COPY", "MBOK",
         "Profile.dat.unreadable-1"},
        {"status 6: nothing stored", Nothing, true, false, false, false, false, 0, "", "", nullptr},
        // Without remote storage (a lost or damaged store, a service away)
        // the local copy is the profile.
        {"no remote storage: the local copy", Good, false, false, false, false, false, 1234, "", "", nullptr},
        {"status 7: a read that fails", Good, true, true, false, false, true, 0, "CANNOTREADPROFILE", "CONTINUE",
         "Profile.dat.unreadable-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Qd::OsScriptedConfig config;
        config.userId = ProfileFixture::kUser;
        config.hasRemoteStorage = c.remoteStorage;
        std::unique_ptr<Qd::OsScriptedOnline> online = Qd::osCreateScriptedOnline(config);
        ASSERT_TRUE(online->init());
        PlatformLib::OnlineRemoteFiles scripted(online->remoteStorage());
        ProfileFixture f(false);
        PlatformLib::ProfileStorage storage = f.storage(false);
        PlatformLib::RemoteFiles* cloud = &scripted;
        if (c.failFirstRead)
            cloud = &f.cloud;
        if (!c.remoteStorage) {
            cloud = nullptr;
            storage.local = &f.local; // the local copy is all there is
        }
        storage.cloud = cloud;
        PlatformLib::RemoteFiles& holder = cloud ? *cloud : f.local;
        const std::string name = cloud ? PlatformLib::kProfileFileName : PlatformLib::kProfileBackupFileName;
        const Bytes stored = c.stored == Good      ? sealed(good, ProfileFixture::kUser)
                             : c.stored == Foreign ? sealed(good, ProfileFixture::kUser + 1)
                                                   : garbage;
        if (c.stored != Nothing) {
            ASSERT_EQ(holder.Write(name, stored.data(), Qd::s32(stored.size())), PlatformLib::RemoteFileStatus::Ok);
        }
        if (c.failFirstRead)
            f.cloud.failRead.insert(name);
        f.reset(storage);

        userProfileLoad();
        f.cloud.failRead.clear();
        UserProfileState& s = userProfileState();
        EXPECT_EQ(s.profileDamaged, c.damaged);
        EXPECT_EQ(s.profileCopied, c.copied);
        EXPECT_EQ(s.profileUnreadable, c.unreadable);
        EXPECT_EQ(s.forceSave, c.damaged);
        EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, c.best);
        EXPECT_EQ(userProfileSections().scoreList.entries.size(), c.best ? 1u : 0u);

        // Nothing is written over an unreadable profile before the answer.
        if (c.unreadable) {
            userProfileSave();
            EXPECT_EQ(f.pendingSaves, 0);
            EXPECT_EQ(fileOf(holder, name), stored);
        }
        // The box goes to the GUI's message-box layer and is answered there.
        cGUIMsgBoxLayer layer;
        g_exited = false;
        PlatformLib::RCOReference<cGUIMsgBoxProcess> box = userProfileOpenStartupMessage([] { g_exited = true; });
        EXPECT_EQ(bool(box), c.message[0] != 0);
        if (box) {
            EXPECT_EQ(textOf(*box), c.message);
            if (c.unreadable) {
                // Going on is the first answer; quitting is never under
                // the accept key.
                EXPECT_EQ(captionOf(*box->instance, 0), "CONTINUE");
                EXPECT_EQ(captionOf(*box->instance, 1), "EXIT");
            }
            pumpProfile([&] { return layer.Current() == box->instance.Get(); });
            layer.Update(0.0f);
            ASSERT_EQ(layer.state, cGUIMsgBoxLayer::StateOpen);
        }
        if (c.answer[0]) {
            ASSERT_TRUE(box);
            EXPECT_FALSE(s.profileDamaged); // the box took it
            const bool first = captionOf(*box->instance, 0) == c.answer;
            layer.HandleGuiKey(0, first ? kMsgBoxKeyAccept : kMsgBoxKeyBack);
            layer.Update(0.0f);
            pumpProfile([&] { return box->GetState() == PlatformLib::Process::StateFinished; });
            EXPECT_FALSE(g_exited);
            pumpProfile([&] { return f.pendingSaves == 0; });
        }
        if (c.kept)
            EXPECT_EQ(fileOf(holder, c.kept), stored) << "the unusable copy is kept aside";
        else
            EXPECT_FALSE(fileOf(holder, name + ".unreadable-1").has_value());
        // After the answer the profile is saved and loads cleanly.
        if (c.damaged || c.failFirstRead) {
            if (!c.damaged)
                f.saveAndWait();
            userProfileLoad();
            EXPECT_FALSE(userProfileState().profileDamaged);
            EXPECT_FALSE(userProfileState().profileUnreadable);
        }
    }
    EXPECT_TRUE(userProfileStartupMessageAnswered("EXIT"));

    // "EXIT" chosen on the box (its back key) calls the exit hook.
    userProfileState().profileUnreadable = true;
    userProfileState().holdSaves = true;
    cGUIMsgBoxLayer layer;
    g_exited = false;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> box = userProfileOpenStartupMessage([] { g_exited = true; });
    ASSERT_TRUE(box);
    pumpProfile([&] { return layer.Current() == box->instance.Get(); });
    layer.Update(0.0f);
    layer.HandleGuiKey(0, kMsgBoxKeyBack);
    layer.Update(0.0f);
    pumpProfile([&] { return g_exited; });
    EXPECT_TRUE(g_exited);
    userProfileState().profileUnreadable = false;
    userProfileState().holdSaves = false;
}

TEST(ProfileLoad, TheAsynchronousLoadRunsOnTheProfileQueue)
{
    const Bytes good = sampleContainer();
    for (bool foreign : {false, true}) {
        ProfileFixture f;
        const Bytes blob = sealed(good, ProfileFixture::kUser + (foreign ? 9 : 0));
        f.cloud.files[PlatformLib::kProfileFileName] = blob;
        userProfileStartLoad();
        EXPECT_TRUE(userProfileIsLoading());
        userProfileStartLoad(); // once loaded or loading, nothing more
        pumpProfile([] { return !userProfileIsLoading(); });
        ASSERT_FALSE(userProfileIsLoading());
        EXPECT_EQ(userProfileState().profileDamaged, foreign);
        EXPECT_EQ(userProfileState().profileCopied, foreign);
        EXPECT_EQ(userProfileSections().tables.Record(3).bestScore, foreign ? 0 : 1234);
    }
}

TEST(ProfileLoad, ADamagedLoadResetsTheScoresAndForcesASave)
{
    ProfileFixture f;
    Bytes b = sampleContainer();
    b[recordAt(b, 4) + 6] = 9; // the sound record is not usable
    seal(b);
    f.cloud.files[PlatformLib::kProfileFileName] = sealed(b, ProfileFixture::kUser);
    userProfileLoad();
    UserProfileSections& p = userProfileSections();
    EXPECT_TRUE(userProfileState().profileDamaged);
    EXPECT_EQ(p.tables.Record(3).bestScore, 0);
    EXPECT_EQ(p.steam->tournamentBest, 0);
    EXPECT_TRUE(p.scoreList.entries.empty());
    EXPECT_TRUE(userProfileState().forceSave);
    EXPECT_TRUE(userProfileTakeDamaged());
    EXPECT_FALSE(userProfileTakeDamaged());
    f.saveAndWait();
    EXPECT_TRUE(f.cloud.files.count("Profile.dat.unreadable-1"));
    EXPECT_FALSE(userProfileState().forceSave);
}
