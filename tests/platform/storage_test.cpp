#include "tests/support/wait_for.h"
#include "tests/support/child_run.h"
#include "os/online/online.h"
#include "platform/online_remote_files.h"
#include "platform/permanent_storage.h"
#include "platform/platform.h"
#include "platform/profile_storage.h"
#include "platform/remote_files.h"
#include "platform/remote_storage_files.h"
#include "platform/save_files.h"
#include "tests/platform/memory_remote_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <poll.h>
#include <memory>
#include <span>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace PlatformLib;
using Qd::s32;
using Qd::u8;

namespace {

ProcessManager& pm() { return PPlatform::Instance()->GetProcessManager(); }

void pumpUntil(const std::function<bool()>& done)
{
    kvtest::stepUntil(done, [&] {
        pm().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

bool ended(const Process& p) { return p.GetState() == Process::StateFinished; }

BlobKey key(u8 first)
{
    BlobKey k;
    for (int i = 0; i < 16; ++i)
        k.bytes[i] = static_cast<u8>(first * 7 + i);
    return k;
}

DataBufferRef bytes(const std::string& s)
{
    DataBuffer* b = new DataBuffer(static_cast<Qd::u32>(s.size()));
    if (!s.empty())
        std::memcpy(b->data, s.data(), s.size());
    return DataBufferRef(b);
}

std::string text(const DataBufferRef& b)
{
    return b ? std::string(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->length)) : "<null>";
}

struct Stores {
    MemoryRemoteFiles cloud;
    MemoryRemoteFiles local;
    ProfileStorage storage(Qd::u64 user, bool hasUser = true)
    {
        ProfileStorage s;
        s.cloud = &cloud;
        s.local = &local;
        s.key = key(1);
        s.hasUser = hasUser;
        s.userId = user;
        return s;
    }
};

// The status and data of a job run on this thread.
struct Outcome {
    s32 status;
    std::string data;
};

Outcome loadHere(const ProfileStorage& storage)
{
    RCOReference<SteamPPIOJob> job = new SteamPPIOJob(storage, true, 0, nullptr, nullptr, nullptr);
    RunJobHere(*job.Get());
    return {job->ErrorCode(), text(job->GetData())};
}

s32 saveHere(const ProfileStorage& storage, const std::string& data)
{
    DataBufferRef d = bytes(data);
    RCOReference<SteamPPIOJob> job = new SteamPPIOJob(storage, false, 0, d.get(), nullptr, nullptr);
    RunJobHere(*job.Get());
    return job->ErrorCode();
}

struct OwnerRecord {
    int calls = 0;
    s32 error = -1;
    std::string data;
    static void onLoad(void* ctx, Process* p)
    {
        auto* self = static_cast<OwnerRecord*>(ctx);
        ++self->calls;
        self->error = p->ErrorCode();
        self->data = text(static_cast<LoadProfileProcess*>(p)->GetData());
    }
    static void onSave(void* ctx, Process* p)
    {
        auto* self = static_cast<OwnerRecord*>(ctx);
        ++self->calls;
        self->error = p->ErrorCode();
    }
};

std::string freshFolder(const char* leaf)
{
    const std::string f = testing::TempDir() + "/kv_storage_" + std::to_string(::getpid()) + "_" + leaf;
    std::system(("rm -rf '" + f + "'").c_str());
    return f;
}

} // namespace

TEST(ProfileStorage, SaveAndLoadThroughTheProcesses)
{
    Stores st;
    OwnerRecord saved;
    RCOReference<SaveProfileProcess> save =
        new SaveProfileProcess(st.storage(77), 0, bytes("settings and scores").get(), &saved, &OwnerRecord::onSave);
    EXPECT_EQ(save->GetJob()->Name(), "ProfileSave");
    pumpUntil([&] { return ended(*save.Get()); });
    ASSERT_TRUE(ended(*save.Get()));
    EXPECT_EQ(saved.calls, 1);
    EXPECT_EQ(saved.error, 0);
    ASSERT_EQ(st.cloud.files.count("Profile.dat"), 1u);
    EXPECT_EQ(st.cloud.files["Profile.dat"], st.local.files["Profile_backup.dat"]);
    // Header, owner id, payload, the save's number, padded.
    EXPECT_EQ(st.cloud.files["Profile.dat"].size(), static_cast<size_t>(secureBlobSize(8 + 19 + 16)));

    OwnerRecord loaded;
    RCOReference<LoadProfileProcess> load = new LoadProfileProcess(st.storage(77), 0, &loaded, &OwnerRecord::onLoad);
    EXPECT_EQ(load->Name(), "LoadProfile");
    EXPECT_EQ(load->GetJob()->Name(), "ProfileLoad");
    pumpUntil([&] { return ended(*load.Get()); });
    EXPECT_EQ(loaded.calls, 1);
    EXPECT_EQ(loaded.error, 0);
    EXPECT_EQ(loaded.data, "settings and scores");
    EXPECT_FALSE(load->Failed());
}

TEST(ProfileStorage, LoadStatusesAndTheLocalFallback)
{
    {
        Stores st; // nothing stored anywhere
        const Outcome o = loadHere(st.storage(5));
        EXPECT_EQ(o.status, ProfileIONoProfile);
        EXPECT_EQ(o.data, "<null>");
    }
    {
        // The cloud copy is another user's; the local copy is ours.
        Stores st;
        saveHere(st.storage(9), "theirs");
        st.local.files.clear();
        Stores mine;
        saveHere(mine.storage(5), "mine");
        st.local.files = mine.local.files;
        const Outcome o = loadHere(st.storage(5));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.data, "mine");
        st.local.files.clear();
        EXPECT_EQ(loadHere(st.storage(5)).status, ProfileIOOtherUser);
    }
    {
        // A cloud file one byte short of whole blocks is corrupt; the local
        // copy answers.
        Stores st;
        saveHere(st.storage(5), "good");
        st.cloud.files["Profile.dat"].pop_back();
        EXPECT_EQ(loadHere(st.storage(5)).data, "good");
        st.local.files.clear();
        EXPECT_EQ(loadHere(st.storage(5)).status, ProfileIOCorrupt);
    }
    {
        // Without a user the owner is 0: it loads without one, not with one.
        Stores st;
        EXPECT_EQ(saveHere(st.storage(0, false), "anonymous"), 0);
        EXPECT_EQ(loadHere(st.storage(0, false)).data, "anonymous");
        EXPECT_EQ(loadHere(st.storage(3)).status, ProfileIOOtherUser);
    }
    {
        // A read failure, an empty file, and a wrong key.
        Stores st;
        saveHere(st.storage(5), "x");
        st.local.files.clear();
        st.cloud.failRead.insert("Profile.dat");
        EXPECT_EQ(loadHere(st.storage(5)).status, ProfileIOStorageFailed);
        st.cloud.failRead.clear();
        ProfileStorage other = st.storage(5);
        other.key = key(2);
        EXPECT_EQ(loadHere(other).status, ProfileIOCorrupt);
        st.cloud.files["Profile.dat"].clear();
        EXPECT_EQ(loadHere(st.storage(5)).status, ProfileIOStorageFailed);
    }
}

TEST(ProfileStorage, StorageFailures)
{
    Stores st;
    // No remote storage at all (a lost store, a service away): the local
    // copy is still written, the save still reported failed, and the copy
    // loads.
    ProfileStorage none = st.storage(5);
    none.cloud = nullptr;
    EXPECT_EQ(saveHere(none, "x"), ProfileIOStorageFailed);
    EXPECT_EQ(st.local.files.count("Profile_backup.dat"), 1u);
    EXPECT_EQ(loadHere(none).status, 0);
    EXPECT_EQ(loadHere(none).data, "x");
    none.local = nullptr;
    EXPECT_EQ(saveHere(none, "y"), ProfileIOStorageFailed);
    EXPECT_EQ(loadHere(none).status, ProfileIOStorageFailed);
    st.local.files.clear();

    // One copy failing still writes the other.
    st.cloud.failWrite.insert("Profile.dat");
    EXPECT_EQ(saveHere(st.storage(5), "local only"), ProfileIOStorageFailed);
    EXPECT_EQ(st.local.files.count("Profile_backup.dat"), 1u);
    EXPECT_EQ(loadHere(st.storage(5)).data, "local only");
}

namespace {

// A profile blob as written before saves were numbered: owner and bytes.
std::vector<u8> unnumberedBlob(Qd::u64 owner, const std::string& data)
{
    DataBufferRef d = bytes(data);
    WriteBuffer* blob = new WriteBuffer(secureBlobSize(8 + d->length));
    DataBufferRef hold(blob);
    BeginSecureBlob(*blob);
    blob->WriteU64(owner);
    blob->AppendBuffer(*d.get());
    FinishSecureBlob(*blob, key(1));
    return std::vector<u8>(blob->data, blob->data + blob->length);
}

} // namespace

// Both copies carry the save's number and a load takes the newer: a run
// that saved only locally while the remote store was away is not undone by
// the older remote copy at the next start; once the store is back the next
// save reaches it. A remote copy this run never saw and that is newer
// (another machine's) is not replaced.
TEST(ProfileStorage, TheNewerCopyWinsByTheSaveNumber)
{
    {
        Stores st;
        ProfileStorage run1 = st.storage(5);
        ASSERT_EQ(saveHere(run1, "both"), 0);
        st.cloud.failWrite.insert("Profile.dat");
        st.cloud.failRead.insert("Profile.dat");
        EXPECT_EQ(saveHere(run1, "local 2"), ProfileIOStorageFailed);
        // The restart while the store is away: the local copy loads, the
        // run saves on, locally.
        ProfileStorage run2 = st.storage(5);
        EXPECT_EQ(loadHere(run2).data, "local 2");
        EXPECT_EQ(saveHere(run2, "local 3"), ProfileIOStorageFailed);
        // The store back, not yet written: the local copy is the newer.
        st.cloud.failRead.clear();
        st.cloud.failWrite.clear();
        EXPECT_EQ(loadHere(st.storage(5)).data, "local 3");
        EXPECT_EQ(saveHere(run2, "back"), 0);
        st.local.files.clear();
        EXPECT_EQ(loadHere(st.storage(5)).data, "back") << "the remote store has the run's saves";
    }
    {
        // Unnumbered copies (older stored forms) still load, and count as
        // older than any numbered one; on a tie the remote copy wins.
        Stores st;
        st.cloud.files["Profile.dat"] = unnumberedBlob(5, "old remote");
        EXPECT_EQ(loadHere(st.storage(5)).status, 0);
        EXPECT_EQ(loadHere(st.storage(5)).data, "old remote");
        st.local.files["Profile_backup.dat"] = unnumberedBlob(5, "old local");
        EXPECT_EQ(loadHere(st.storage(5)).data, "old remote");
        Stores numbered;
        saveHere(numbered.storage(5), "numbered");
        st.local.files = numbered.local.files;
        EXPECT_EQ(loadHere(st.storage(5)).data, "numbered");
        st.cloud.files["Profile.dat"] = unnumberedBlob(5, "old remote");
        st.local.files["Profile_backup.dat"] = unnumberedBlob(5, "old local");
        ProfileStorage run = st.storage(5);
        ASSERT_EQ(saveHere(run, "over both"), 0);
        EXPECT_EQ(loadHere(st.storage(5)).data, "over both");
    }
    {
        // A save with no load before it numbers past both stored copies.
        Stores st;
        ProfileStorage first = st.storage(5);
        for (const char* d : {"1", "2", "3"})
            saveHere(first, d);
        st.cloud.files["Profile.dat"] = st.local.files["Profile_backup.dat"];
        ASSERT_EQ(saveHere(st.storage(5), "fresh run"), 0);
        st.local.files.clear();
        EXPECT_EQ(loadHere(st.storage(5)).data, "fresh run");
    }
    {
        // The remote copy away at the load, and newer than this run's.
        Stores st;
        ProfileStorage other = st.storage(5);
        for (const char* d : {"1", "2", "3"})
            saveHere(other, d);
        st.local.files.clear();
        st.cloud.failRead.insert("Profile.dat");
        ProfileStorage run = st.storage(5);
        EXPECT_EQ(loadHere(run).status, ProfileIOStorageFailed);
        st.cloud.failRead.clear();
        const std::vector<u8> remote = st.cloud.files["Profile.dat"];
        EXPECT_EQ(saveHere(run, "offline"), 0);
        EXPECT_EQ(st.cloud.files["Profile.dat"], remote) << "the newer remote copy is kept";
        EXPECT_EQ(loadHere(st.storage(5)).data, "3");
    }
}

TEST(ProfileStorage, AbortedLoadNeverCallsItsOwner)
{
    Stores st;
    saveHere(st.storage(5), "x");
    st.cloud.setHoldReads(true);
    OwnerRecord owner;
    RCOReference<LoadProfileProcess> load = new LoadProfileProcess(st.storage(5), 0, &owner, &OwnerRecord::onLoad);
    pumpUntil([&] { return load->GetState() == Process::StateWorking; });
    st.cloud.waitForRead();
    load->Abort();
    pm().Update();
    EXPECT_TRUE(ended(*load.Get()));
    st.cloud.setHoldReads(false);
    pumpUntil([&] { return load->GetJob()->IsFinished(); });
    pm().Update();
    EXPECT_TRUE(load->GetJob()->IsFinished());
    EXPECT_EQ(owner.calls, 0);
}

TEST(ProfileStorage, UnreadableCopiesAreKeptBesideThem)
{
    Stores st;
    saveHere(st.storage(5), "x");
    st.cloud.files["Profile.dat"][3] ^= 1;
    const auto damaged = st.cloud.files["Profile.dat"];
    EXPECT_EQ(loadHere(st.storage(5)).status, 0); // from the local copy
    st.local.files["Profile_backup.dat"][0] ^= 1;
    EXPECT_EQ(loadHere(st.storage(5)).status, ProfileIOCorrupt);
    EXPECT_EQ(st.cloud.files["Profile.dat"], damaged); // a load writes nothing

    const auto kept = KeepUnreadableProfile(st.storage(5));
    EXPECT_EQ(kept, (std::vector<std::string>{"Profile.dat.unreadable-1", "Profile_backup.dat.unreadable-1"}));
    EXPECT_EQ(st.cloud.files["Profile.dat.unreadable-1"], damaged);
    EXPECT_EQ(KeepUnreadableProfile(st.storage(5))[0], "Profile.dat.unreadable-2");
    // Defaults written over both copies afterwards read back.
    EXPECT_EQ(saveHere(st.storage(5), "defaults"), 0);
    EXPECT_EQ(loadHere(st.storage(5)).data, "defaults");
}

namespace {

struct SaveRun {
    RCOReference<SteamSFIOProcess> process;
    static std::string noTexts[4];
};
std::string SaveRun::noTexts[4];

RCOReference<SteamSFIOProcess> runSave(RemoteFiles* files, const char* folder,
                                       const std::function<void(SFIOJobBase&)>& add, bool read = false)
{
    RCOReference<SteamSFIOProcess> p = new SteamSFIOProcess(files, SaveRun::noTexts, folder, read);
    add(p->GetJob());
    pumpUntil([&] { return ended(*p.Get()); });
    EXPECT_TRUE(ended(*p.Get()));
    return p;
}

} // namespace

TEST(SaveFiles, OperationsRunInOrder)
{
    MemoryRemoteFiles files;
    auto p = runSave(&files, "AUTOSAVE", [](SFIOJobBase& job) {
        job.AddWrite("TABLE.DAT", bytes("state").get(), 0);
        job.AddWrite("GONE.DAT", bytes("x").get(), 0);
        job.AddDelete("GONE.DAT");
        job.AddDelete("NEVER.DAT");
        job.AddRead("MISSING.DAT");
    });
    EXPECT_EQ(p->Name(), "SteamSaveFile");
    EXPECT_EQ(p->GetJob().Name(), "WriteSaveFile");
    EXPECT_EQ(p->ErrorCode(), 0);
    EXPECT_EQ(p->Result(), 0);
    EXPECT_EQ(files.files.size(), 1u);
    EXPECT_EQ(files.files.count("SAVEGAMES/AUTOSAVE/TABLE.DAT"), 1u);
    EXPECT_FALSE(p->GetFile("MISSING.DAT"));

    files.files["SAVEGAMES/AUTOSAVE/B.DAT"] = {'b'};
    auto r = runSave(
        &files, "AUTOSAVE",
        [&](SFIOJobBase& job) {
            job.AddRead("TABLE.DAT").version = 3;
            job.AddRead("B.DAT");
            job.AddWrite("B.DAT", bytes("newer").get(), 0);
            job.AddRead("B.DAT");
        },
        true);
    EXPECT_EQ(r->GetJob().Name(), "ReadSaveFile");
    EXPECT_EQ(r->ErrorCode(), 0);
    EXPECT_EQ(text(r->GetFile("TABLE.DAT")), "state");
    EXPECT_EQ(text(r->GetFile("B.DAT")), "newer"); // the later read wins
    EXPECT_FALSE(r->GetFile("table.dat"));
}

TEST(SaveFiles, FailuresGoOnAndTheLastOneIsReported)
{
    MemoryRemoteFiles files;
    files.files["SAVEGAMES/F/R.DAT"] = {1};
    files.failWrite.insert("SAVEGAMES/F/W.DAT");
    files.failRead.insert("SAVEGAMES/F/R.DAT");
    auto p = runSave(&files, "F", [](SFIOJobBase& job) {
        job.AddWrite("W.DAT", bytes("w").get(), 0);
        job.AddWrite("OK.DAT", bytes("ok").get(), 0);
        job.AddRead("R.DAT");
    });
    EXPECT_EQ(p->ErrorCode(), SaveFileReadFailed);
    EXPECT_EQ(files.files.count("SAVEGAMES/F/OK.DAT"), 1u);
    EXPECT_FALSE(p->GetFile("R.DAT"));

    // Without remote storage every operation fails.
    auto none = runSave(nullptr, "F", [](SFIOJobBase& job) {
        job.AddRead("R.DAT");
        job.AddDelete("R.DAT");
        job.AddWrite("W.DAT", bytes("w").get(), 0);
    });
    EXPECT_EQ(none->ErrorCode(), SaveFileStorageFailed);
    EXPECT_FALSE(none->GetFile("R.DAT"));

    // A folder store refuses names that leave the save folder.
    const std::string folder = freshFolder("saves");
    FolderRemoteFiles disk(folder);
    auto bad = runSave(&disk, "..", [](SFIOJobBase& job) { job.AddWrite("x", bytes("w").get(), 0); });
    EXPECT_EQ(bad->ErrorCode(), SaveFileStorageFailed);
    auto good = runSave(&disk, "SLOT1", [](SFIOJobBase& job) { job.AddWrite("TABLE.DAT", bytes("w").get(), 0); });
    EXPECT_EQ(good->ErrorCode(), 0);
    EXPECT_TRUE(disk.Exists("SAVEGAMES/SLOT1/TABLE.DAT"));
}

TEST(FolderRemoteFiles, WholeFilesAndSafeNames)
{
    const std::string folder = freshFolder("files");
    FolderRemoteFiles f(folder);
    DataBuffer* out = nullptr;
    EXPECT_EQ(f.Read("a", out), RemoteFileStatus::NotFound);
    EXPECT_EQ(f.Remove("a"), RemoteFileStatus::NotFound);
    EXPECT_EQ(f.Write("a", "one", 3), RemoteFileStatus::Ok);
    EXPECT_EQ(f.Write("a", "second", 6), RemoteFileStatus::Ok);
    EXPECT_EQ(f.Write("d/e/f", "", 0), RemoteFileStatus::Ok);
    EXPECT_TRUE(f.Exists("a"));
    EXPECT_TRUE(f.Exists("d/e/f"));
    EXPECT_FALSE(f.Exists("d/e"));
    ASSERT_EQ(f.Read("a", out), RemoteFileStatus::Ok);
    DataBufferRef hold(out);
    out->dropRef();
    EXPECT_EQ(text(hold), "second");
    EXPECT_FALSE(f.Exists("a.tmp" + std::to_string(::getpid())));
    EXPECT_EQ(f.Remove("a"), RemoteFileStatus::Ok);
    EXPECT_FALSE(f.Exists("a"));

    for (const char* name : {"", "/abs", "../up", "a/../b", "a//b", "a/", ".", "a\\b", "a\nb"}) {
        EXPECT_FALSE(IsSafeRemoteFileName(name)) << name;
        EXPECT_EQ(f.Write(name, "x", 1), RemoteFileStatus::Failed) << name;
    }
    EXPECT_FALSE(IsSafeRemoteFileName(std::string(1024, 'a')));
    EXPECT_TRUE(IsSafeRemoteFileName("SAVEGAMES/AUTOSAVE/TABLE_3.DAT"));

    // A write into a folder that cannot be made fails; the old file stays.
    FolderRemoteFiles blocked(folder + "/d/e/f");
    EXPECT_EQ(blocked.Write("x", "y", 1), RemoteFileStatus::Failed);
}

// A disk that fills tells its write apart from other failures (a file-size
// limit stands for the full disk, in a child that the limit binds alone),
// and the profile's save says which of its copies found no room.
TEST(FolderRemoteFiles, AWriteThatFindsNoRoomSaysSo)
{
    const std::string folder = freshFolder("full");
    const int got = kvtest::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{2048, 2048};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 1;
        FolderRemoteFiles f(folder);
        if (f.Write("small", "x", 1) != RemoteFileStatus::Ok)
            return 2;
        const std::string big(8192, 'b');
        if (f.Write("big", big.data(), static_cast<s32>(big.size())) != RemoteFileStatus::NoSpace)
            return 3;
        MemoryRemoteFiles cloud;
        ProfileStorage storage;
        storage.cloud = &cloud;
        storage.local = &f;
        storage.key = key(4);
        DataBuffer* bytes = new DataBuffer(6000);
        bytes->addRef();
        RCOReference<SteamPPIOJob> save = new SteamPPIOJob(storage, false, 0, bytes, nullptr, nullptr);
        bytes->dropRef();
        RunJobHere(*save.Get());
        if (save->ErrorCode() != ProfileIOStorageFailed || save->WriteFault() != RemoteFileStatus::NoSpace)
            return 4;
        // The copy that fits is written; a save that fits says nothing.
        if (cloud.files.count("Profile.dat") != 1)
            return 5;
        RCOReference<SteamPPIOJob> fits = new SteamPPIOJob(storage, false, 0, nullptr, nullptr, nullptr);
        RunJobHere(*fits.Get());
        return fits->ErrorCode() == 0 && fits->WriteFault() == RemoteFileStatus::Ok ? 0 : 6;
    });
    EXPECT_EQ(got, 0);
}

// A write through a symbolic link replaces the link's target and keeps the
// link (a player who keeps the backup elsewhere); a link loop is a failed
// write. Temporary files left by killed writers go at the next write; a
// live writer's stays.
TEST(FolderRemoteFiles, WritesGoThroughLinksAndStaleTemporariesGo)
{
    namespace fs = std::filesystem;
    const std::string folder = freshFolder("links");
    fs::create_directories(folder + "/kept");
    FolderRemoteFiles files(folder);
    const std::string link = folder + "/Profile_backup.dat";
    fs::create_symlink("kept/real.dat", link);
    for (const char* data : {"first", "second"}) {
        ASSERT_EQ(files.Write("Profile_backup.dat", data, s32(std::strlen(data))), RemoteFileStatus::Ok);
        EXPECT_TRUE(fs::is_symlink(link));
        std::ifstream in(folder + "/kept/real.dat");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);
    }
    fs::create_symlink("loop.dat", folder + "/loop.dat");
    EXPECT_EQ(files.Write("loop.dat", "x", 1), RemoteFileStatus::Failed);

    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string target = folder + "/kept/real.dat";
    const std::string stale = target + ".tmp" + std::to_string(gone);
    const std::string live = target + ".tmp" + std::to_string(::getppid());
    const std::string other = target + ".tmpnotes";
    for (const std::string& t : {stale, live, other})
        std::ofstream(t) << "partial";
    ASSERT_EQ(files.Write("Profile_backup.dat", "third", 5), RemoteFileStatus::Ok);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(fs::exists(target + ".tmp" + std::to_string(::getpid())));
    fs::remove_all(folder);
}

TEST(PermanentStorage, RecordStreamInRegistrationOrder)
{
    struct Counter : PermanentStorage {
        std::string name;
        Qd::u32 value;
        Counter(const char* n, Qd::u32 v) : name(n), value(v) {}
        std::string_view GetName() const override { return name; }
        s32 GetSize() const override { return 4; }
        void Save(WriteBuffer& b) override { b.WriteU32(value); }
        void Load(BufferReader& r) override { value = r.ReadU32(); }
    };
    PPlatform& platform = *PPlatform::Instance();
    Counter a("A", 1), b("B", 0x02030405);
    EXPECT_EQ(IndexOfStorage(platform, "B"), IndexOfStorage(platform, "A") + 1);
    EXPECT_EQ(FindStorage(platform, "C"), nullptr);
    WriteBuffer* stream = SaveStorages(platform);
    DataBufferRef hold(stream);
    stream->dropRef();
    EXPECT_EQ(std::vector<u8>(stream->data, stream->data + stream->length),
              (std::vector<u8>{'A', 0, 0, 0, 0, 1, 'B', 0, 2, 3, 4, 5}));
    a.value = b.value = 0;
    EXPECT_TRUE(LoadStorages(platform, *stream));
    EXPECT_EQ(a.value, 1u);
    EXPECT_EQ(b.value, 0x02030405u);

    // A record no storage bears ends the read there.
    const u8 unknown[] = {'B', 0, 0, 0, 0, 9, 'Z', 0, 1, 1, 1, 1, 'A', 0, 0, 0, 0, 7};
    DataBufferRef u = bytes(std::string(reinterpret_cast<const char*>(unknown), sizeof unknown));
    EXPECT_FALSE(LoadStorages(platform, *u.get()));
    EXPECT_EQ(b.value, 9u);
    EXPECT_EQ(a.value, 1u);
}

// ---- Across processes: the same test binary run as a child.

namespace {

constexpr char kChildVariable[] = "KV_STORAGE_CHILD";

ProfileStorage folderStorage(FolderRemoteFiles& cloud, FolderRemoteFiles& local)
{
    ProfileStorage s;
    s.cloud = &cloud;
    s.local = &local;
    s.key = key(4);
    s.hasUser = true;
    s.userId = 0x0110000100000042ull;
    return s;
}

// A profile of generation n: its number, then filler that depends on it, so
// a mixture of two generations is seen.
std::string generation(Qd::u64 n)
{
    std::string s = "gen " + std::to_string(n) + "|";
    s.append(48 * 1024, static_cast<char>('a' + n % 26));
    return s;
}

// The generation a loaded profile holds, or -1 when it is not well formed.
long long generationOf(const std::string& data)
{
    if (data.rfind("gen ", 0) != 0)
        return -1;
    const size_t bar = data.find('|');
    if (bar == std::string::npos)
        return -1;
    const long long n = std::atoll(data.c_str() + 4);
    return data == generation(static_cast<Qd::u64>(n)) ? n : -1;
}

pid_t spawnChild(const std::string& command)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, kChildVariable, sizeof kChildVariable - 1) != 0)
            env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + command);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=StorageChild.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

int waitChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

// Runs only as a child: "save <folder> <generation>" saves once through the
// processes and the "ProfileIO" queue into the folder store; "save-online"
// does the same into the online layer's local backend installed over
// <folder>/data.
TEST(StorageChild, Run)
{
    const char* command = std::getenv(kChildVariable);
    if (command == nullptr)
        return; // only the child the storage tests start: alone it has nothing to test
    char mode[16] = {};
    char folder[4096] = {};
    unsigned long long first = 0;
    ASSERT_EQ(std::sscanf(command, "%15s %4095s %llu", mode, folder, &first), 3);
    FolderRemoteFiles cloud(std::string(folder) + "/cloud");
    FolderRemoteFiles local(std::string(folder) + "/local");
    ProfileStorage storage = folderStorage(cloud, local);
    std::unique_ptr<OnlineRemoteFiles> online;
    if (std::strcmp(mode, "save-online") == 0) {
        Qd::osOnlineInstall(Qd::osCreateLocalOnline(std::string(folder) + "/data"));
        ASSERT_TRUE(Qd::osOnline()->init());
        online = std::make_unique<OnlineRemoteFiles>(Qd::osOnline()->remoteStorage());
        storage.cloud = online.get();
        storage.local = online.get();
    } else {
        ASSERT_STREQ(mode, "save");
    }
    OwnerRecord owner;
    RCOReference<SaveProfileProcess> save =
        new SaveProfileProcess(storage, 0, bytes(generation(first)).get(), &owner, &OwnerRecord::onSave);
    pumpUntil([&] { return ended(*save.Get()); });
    ASSERT_EQ(owner.calls, 1);
    ASSERT_EQ(owner.error, 0);
    if (online)
        Qd::osOnlineInstall(nullptr);
}

TEST(ProfileStorage, FoundAgainAfterARestart)
{
    const std::string folder = freshFolder("restart");
    const pid_t child = spawnChild("save " + folder + " 7");
    ASSERT_GT(child, 0);
    const int status = waitChild(child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    FolderRemoteFiles cloud(folder + "/cloud");
    FolderRemoteFiles local(folder + "/local");
    OwnerRecord loaded;
    RCOReference<LoadProfileProcess> load =
        new LoadProfileProcess(folderStorage(cloud, local), 0, &loaded, &OwnerRecord::onLoad);
    pumpUntil([&] { return ended(*load.Get()); });
    EXPECT_EQ(loaded.error, 0);
    EXPECT_EQ(generationOf(loaded.data), 7);
}

namespace {

// The stores a round saves into and loads from. Open is called in the parent
// before each load and in each child after the fork, so a child never uses a
// connection made by its parent; Close drops the parent's before the next fork.
struct KillTestStore {
    std::function<ProfileStorage()> open;
    std::function<void()> close;
};

// Kills a child saving generation after generation 100 times at random points
// and checks after each kill that a freshly opened store loads the last
// complete profile (never an older or a mixed one).
void killMidSave(const KillTestStore& store, const char* what)
{
    ASSERT_EQ(saveHere(store.open(), generation(0)), 0);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(saveHere(store.open(), generation(0)), 0);
    // Kills land anywhere within about two saves (at most 0.1 s, so a slow
    // disk keeps the test short). A round cut before its child's first save
    // widens the window a little, so a loaded machine still sees saves end.
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                before).count();
    store.close();
    long long window = std::clamp<long long>(2 * saveTime, 3000, 100000);

    std::mt19937 random(20261216);
    long long last = 0;
    int advanced = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 100; ++round) {
        const Qd::u64 first = static_cast<Qd::u64>(round + 1) * 1000000;
        // The child only saves on its one thread, as the loop child does. It
        // says when its store is open, so that the kill's window counts from
        // its first save however slowly a loaded machine opens the store.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            const ProfileStorage storage = store.open();
            const char one = 1;
            if (::write(ready[1], &one, 1) != 1)
                ::_exit(3);
            for (Qd::u64 n = first;; ++n)
                if (saveHere(storage, generation(n)) != 0)
                    ::_exit(2);
        }
        ::close(ready[1]);
        pollfd waitReady{ready[0], POLLIN, 0};
        const bool opened = ::poll(&waitReady, 1, 20000) == 1;
        char got = 0;
        const bool said = opened && ::read(ready[0], &got, 1) == 1;
        ::close(ready[0]);
        if (!said)
            ::kill(child, SIGKILL);
        ASSERT_TRUE(said) << "round " << round << ": the child did not open its store";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        ::kill(child, SIGKILL);
        const int status = waitChild(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

        const Outcome o = loadHere(store.open());
        store.close();
        ASSERT_EQ(o.status, 0) << "round " << round;
        const long long n = generationOf(o.data);
        ASSERT_GE(n, last) << "round " << round; // never an older or a mixed profile
        if (n > last)
            ++advanced;
        else
            window = std::min<long long>(window + window / 4, 100000);
        last = n;
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%s: save %lld us, %d of 100 rounds advanced, %lld ms\n", what, static_cast<long long>(saveTime),
                advanced, static_cast<long long>(took.count()));
    // Some rounds completed a save before the kill, others were cut inside one.
    EXPECT_GT(advanced, 0);
    EXPECT_LT(advanced, 100);
}

} // namespace

TEST(ProfileStorage, KilledMidSaveLeavesTheLastCompleteProfile)
{
    const std::string folder = freshFolder("kill");
    FolderRemoteFiles cloud(folder + "/cloud");
    FolderRemoteFiles local(folder + "/local");
    killMidSave({[&] { return folderStorage(cloud, local); }, [] {}}, "folder store");
}

TEST(ProfileStorage, KilledMidSaveOverTheLocalOnlineBackend)
{
    const std::string folder = freshFolder("kill_online");
    std::unique_ptr<Qd::OsOnline> backend;
    std::unique_ptr<OnlineRemoteFiles> files;
    const auto open = [&] {
        files.reset();
        backend = Qd::osCreateLocalOnline(folder);
        if (!backend->init())
            std::abort();
        files = std::make_unique<OnlineRemoteFiles>(backend->remoteStorage());
        ProfileStorage s;
        s.cloud = files.get();
        s.local = files.get();
        s.key = key(4);
        s.hasUser = true;
        s.userId = 0x0110000100000042ull;
        return s;
    };
    const auto close = [&] {
        files.reset();
        if (backend)
            backend->shutdown();
        backend.reset();
    };
    killMidSave({open, close}, "local online backend");
    // The remote copy alone holds the last complete profile too.
    ProfileStorage remoteOnly = open();
    remoteOnly.local = nullptr;
    const Outcome o = loadHere(remoteOnly);
    close();
    EXPECT_EQ(o.status, 0);
    EXPECT_GE(generationOf(o.data), 0);
}

TEST(ProfileStorage, FoundAgainAfterARestartOverTheLocalOnlineBackend)
{
    const std::string folder = freshFolder("restart_online");
    const pid_t child = spawnChild("save-online " + folder + " 9");
    ASSERT_GT(child, 0);
    const int status = waitChild(child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::unique_ptr<Qd::OsOnline> backend = Qd::osCreateLocalOnline(folder + "/data");
    ASSERT_TRUE(backend->init());
    OnlineRemoteFiles files(backend->remoteStorage());
    ProfileStorage storage;
    storage.cloud = &files;
    storage.local = nullptr; // the remote copy alone
    storage.key = key(4);
    storage.hasUser = true;
    storage.userId = 0x0110000100000042ull;
    OwnerRecord loaded;
    RCOReference<LoadProfileProcess> load = new LoadProfileProcess(storage, 0, &loaded, &OwnerRecord::onLoad);
    pumpUntil([&] { return ended(*load.Get()); });
    EXPECT_EQ(loaded.calls, 1);
    EXPECT_EQ(loaded.error, 0);
    EXPECT_EQ(generationOf(loaded.data), 9);
    backend->shutdown();
}

namespace {

// The online layer's remote-storage shape, kept in memory.
struct FakeOnlineStorage {
    enum class Status { Ok, NotFound, Unavailable, Full, IoError };
    std::map<std::string, std::vector<u8>, std::less<>> files;
    bool full = false;
    Status read(std::string_view name, std::vector<u8>& bytes)
    {
        bytes.clear();
        const auto it = files.find(name);
        if (it == files.end())
            return Status::NotFound;
        bytes = it->second;
        return Status::Ok;
    }
    Status write(std::string_view name, std::span<const u8> bytes)
    {
        if (full)
            return Status::Full;
        files[std::string(name)] = std::vector<u8>(bytes.begin(), bytes.end());
        return Status::Ok;
    }
    Status exists(std::string_view name) { return files.count(std::string(name)) ? Status::Ok : Status::NotFound; }
    Status remove(std::string_view name) { return files.erase(std::string(name)) ? Status::Ok : Status::NotFound; }
};

} // namespace

TEST(ProfileStorage, OverTheOnlineLayersRemoteStorage)
{
    FakeOnlineStorage online;
    RemoteStorageFiles<FakeOnlineStorage> cloud(&online);
    MemoryRemoteFiles local;
    ProfileStorage storage;
    storage.cloud = &cloud;
    storage.local = &local;
    storage.key = key(6);
    EXPECT_EQ(loadHere(storage).status, ProfileIONoProfile);
    EXPECT_EQ(saveHere(storage, "online"), 0);
    EXPECT_EQ(online.files.count("Profile.dat"), 1u);
    EXPECT_EQ(loadHere(storage).data, "online");
    online.full = true;
    EXPECT_EQ(saveHere(storage, "local only"), ProfileIOStorageFailed);
    EXPECT_EQ(loadHere(storage).data, "local only") << "the newer local copy";
    local.files.clear();
    EXPECT_EQ(loadHere(storage).data, "online");
    EXPECT_EQ(cloud.Remove("Profile.dat"), RemoteFileStatus::Ok);
    EXPECT_EQ(cloud.Remove("Profile.dat"), RemoteFileStatus::NotFound);
    RemoteStorageFiles<FakeOnlineStorage> none(nullptr);
    DataBuffer* out = nullptr;
    EXPECT_EQ(none.Read("x", out), RemoteFileStatus::Failed);
    EXPECT_FALSE(none.Exists("x"));
}
