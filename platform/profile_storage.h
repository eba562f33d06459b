// The player's profile in remote storage: "Profile.dat" with the local copy
// "Profile_backup.dat", both the same enciphered blob whose payload is the
// owner's 64-bit id and the profile bytes. A job on the "ProfileIO" queue
// reads or writes them; two processes run it for the game.
#pragma once
#include "platform/data_buffer.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/remote_files.h"
#include "platform/secure_blob.h"

#include <string>
#include <vector>

namespace PlatformLib {

inline constexpr char kProfileFileName[] = "Profile.dat";
inline constexpr char kProfileBackupFileName[] = "Profile_backup.dat";
inline constexpr char kProfileQueueName[] = "ProfileIO";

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

    Qd::u64 CurrentUser() const { return hasUser ? userId : 0; }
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

    // The sealed blob of the data for the owner (one reference for the caller).
    static WriteBuffer* SealProfile(const DataBuffer& data, Qd::u64 owner, const BlobKey& key);

private:
    void Load();
    void Save();
    // Opens a read blob; the data is its profile bytes on success.
    void ParseProfile(DataBuffer& blob);
    void ReadFrom(RemoteFiles& files, const char* name);

    ProfileStorage m_storage;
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
