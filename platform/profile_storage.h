// The player's profile in remote storage: "Profile.dat" with the local copy
// "Profile_backup.dat", both the same enciphered blob whose payload is the
// owner's 64-bit id and the profile bytes, followed by the save's sequence
// number (kProfileSequenceMagic, then the number, big-endian). A job on the
// "ProfileIO" queue reads or writes them; two processes run it for the game.
//
// Each save numbers its copies one past the highest number seen, so a load
// that finds both copies takes the newer: the local copy written while the
// remote store was away wins over the remote one left from before. A copy
// without the number (written before numbers were kept) counts as 0.
#pragma once
#include "platform/data_buffer.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/remote_files.h"
#include "platform/secure_blob.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace PlatformLib {

inline constexpr char kProfileFileName[] = "Profile.dat";
inline constexpr char kProfileBackupFileName[] = "Profile_backup.dat";
inline constexpr char kProfileQueueName[] = "ProfileIO";
inline constexpr char kProfileSequenceMagic[8] = {'K', 'V', '2', 'S', 'E', 'Q', 0, 1};
inline constexpr Qd::s32 kProfileSequenceBytes = 16;

// The job's error code.
enum ProfileIOStatus : Qd::s32 {
    ProfileIOSuccess = 0,
    ProfileIOCorrupt = 3,      // the blob does not open
    ProfileIOOtherUser = 4,    // the blob belongs to another user
    ProfileIONoProfile = 6,    // no profile stored and no usable local copy
    ProfileIOStorageFailed = 7 // no remote storage, or a read or write failed
};

// Where and how profiles are stored. The stores outlive every job using them.
struct ProfileStorage {
    RemoteFiles* cloud = nullptr; // null: no remote storage
    RemoteFiles* local = nullptr; // the local copy's folder; null: none
    BlobKey key;
    bool hasUser = false; // a signed-in user
    Qd::u64 userId = 0;
    // What the jobs made from this storage learnt, shared by all of them:
    // the highest save number seen, whether the remote copy was seen (read,
    // found absent, or written), and whether it was found newer than this
    // run's (then it is left alone for the run).
    struct Shared {
        std::atomic<bool> primed{false}; // the copies' numbers were read
        std::atomic<Qd::u64> sequence{0};
        std::atomic<bool> remoteSeen{false};
        std::atomic<bool> remoteNewer{false};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    // Where set, the user as it is now (any thread): a player whose first
    // sign-in ends after the load saves under the identity it was given.
    Qd::u64 (*userSource)() = nullptr;

    Qd::u64 CurrentUser() const
    {
        if (userSource)
            return userSource();
        return hasUser ? userId : 0;
    }
};

class PPIOJobBase : public Job {
public:
    // A save stores data; a load sets it.
    PPIOJobBase(bool load, Qd::s32 userIndex, DataBuffer* data, void* context, Callback callback);

    DataBufferRef GetData() const { return m_data; }
    bool IsLoad() const { return m_load; }
    Qd::s32 UserIndex() const { return m_userIndex; }

protected:
    bool m_load;
    Qd::s32 m_userIndex;
    DataBufferRef m_data;
};

class SteamPPIOJob : public PPIOJobBase {
public:
    SteamPPIOJob(const ProfileStorage& storage, bool load, Qd::s32 userIndex, DataBuffer* data, void* context,
                 Callback callback);

    void Run() override;
    virtual void StartOnProfileQueue() { Start(kProfileQueueName); }

    // The sealed blob of the data for the owner with the save's number (one
    // reference for the caller).
    static WriteBuffer* SealProfile(const DataBuffer& data, Qd::u64 owner, const BlobKey& key, Qd::u64 sequence = 0);
    // The number of the copy the last load took (0: none, or unnumbered).
    Qd::u64 LoadedSequence() const { return m_loadedSequence; }
    // A failed save's write that found no room (NoSpace) or a failing
    // medium (IoError); Ok otherwise.
    RemoteFileStatus WriteFault() const { return m_writeFault; }

private:
    void Load();
    void Save();
    // One stored copy as read: its status, profile bytes and number.
    struct Copy {
        Qd::s32 status = ProfileIONoProfile;
        DataBufferRef data;
        Qd::u64 sequence = 0;
    };
    // Opens a read blob into the copy.
    void ParseProfile(DataBuffer& blob, Copy& copy);
    Copy ReadFrom(RemoteFiles& files, const char* name);
    // Before the first write over a remote copy this run has not seen: true
    // when that copy may be replaced.
    bool MayWriteRemote(Qd::u64 sequence);
    // A save with no load before it learns the stored copies' numbers first.
    void Prime();
    void SeeSequence(Qd::u64 sequence);

    void TakeWriteStatus(RemoteFileStatus status);

    ProfileStorage m_storage;
    Qd::u64 m_loadedSequence = 0;
    RemoteFileStatus m_writeFault = RemoteFileStatus::Ok;
};

class LoadProfileProcess : public Process {
public:
    using OwnerCallback = void (*)(void* context, Process* process);

    LoadProfileProcess(const ProfileStorage& storage, Qd::s32 userIndex, void* ownerContext,
                       OwnerCallback ownerCallback);

    bool Init(double dt) override;
    bool Update(double dt) override { return false; }
    bool UpdateCanceling(double dt) override;
    bool UpdateStopping(double dt) override { return true; }

    DataBufferRef GetData() const { return m_data; }
    SteamPPIOJob* GetJob() const { return m_job.Get(); }

private:
    static void OnJobDone(void* context, Job* job);

    RCOReference<SteamPPIOJob> m_job;
    void* m_ownerContext;
    OwnerCallback m_ownerCallback;
    DataBufferRef m_data;
};

class SaveProfileProcess : public Process {
public:
    using OwnerCallback = void (*)(void* context, Process* process);

    SaveProfileProcess(const ProfileStorage& storage, Qd::s32 userIndex, DataBuffer* data, void* ownerContext,
                       OwnerCallback ownerCallback);

    bool Init(double dt) override;
    bool Update(double dt) override { return false; }
    bool UpdateCanceling(double dt) override;
    bool UpdateStopping(double dt) override { return true; }

    SteamPPIOJob* GetJob() const { return m_job.Get(); }

private:
    static void OnJobDone(void* context, Job* job);

    RCOReference<SteamPPIOJob> m_job;
    void* m_ownerContext;
    OwnerCallback m_ownerCallback;
};

// Runs a job on the calling thread, as the start-up load does: OnStart, Run,
// OnFinished in turn, without a queue.
void RunJobHere(Job& job);

// Before defaults are written over an unreadable profile, both stored copies
// are kept beside them under new names ("Profile.dat.unreadable-N" and the
// like), each name logged. Returns the names kept.
std::vector<std::string> KeepUnreadableProfile(const ProfileStorage& storage);

} // namespace PlatformLib
