/*
 * Loads and saves the player's profile as a sealed blob in two places, a remote store and a local
 * copy. A load or save process starts a job on the profile queue; the job does the storage work,
 * and OnJobDone hands its result to the process and then to the owner. Saves are numbered, and
 * Load takes the newer usable copy by that number. The counter and the flags in m_storage.shared
 * keep a save from reusing a number already seen or replacing a newer remote copy it had not seen.
 */
#include "platform/profile_storage.h"

#include "engine/core/exception.h"
#include "platform/logger.h"

#include <algorithm>
#include <cstring>

namespace PlatformLib {

// ---- Jobs

PPIOJobBase::PPIOJobBase(bool load, Qd::s32 userIndex, DataBuffer* data, void* context, Callback callback)
    : Job(load ? "ProfileLoad" : "ProfileSave"), m_load(load), m_userIndex(userIndex), m_data(data)
{
    SetPriority(5);
    SetCallback(context, callback);
}

SteamPPIOJob::SteamPPIOJob(const ProfileStorage& storage, bool load, Qd::s32 userIndex, DataBuffer* data,
                           void* context, Callback callback)
    : PPIOJobBase(load, userIndex, data, context, callback), m_storage(storage)
{
}

void SteamPPIOJob::Run()
{
    // Without remote storage the local copy still serves: a lost or damaged
    // store, or a service that is away, keeps the player's profile.
    if (m_storage.cloud == nullptr && m_storage.local == nullptr) {
        SetError(ProfileIOStorageFailed);
        return;
    }
    if (m_load)
        Load();
    else
        Save();
}

// The payload is the owner's 8 bytes, the data, a marker and the 8-byte number. ParseProfile finds
// the number from the end, so nothing may follow it. The caller receives one reference and has to
// drop it.
WriteBuffer* SteamPPIOJob::SealProfile(const DataBuffer& data, Qd::u64 owner, const BlobKey& key, Qd::u64 sequence)
{
    WriteBuffer* blob = new WriteBuffer(secureBlobSize(8 + data.length + kProfileSequenceBytes));
    blob->addRef();
    BeginSecureBlob(*blob);
    blob->WriteU64(owner);
    blob->AppendBuffer(data);
    blob->Write(reinterpret_cast<const Qd::u8*>(kProfileSequenceMagic), sizeof kProfileSequenceMagic);
    blob->WriteU64(sequence);
    FinishSecureBlob(*blob, key);
    return blob;
}

void SteamPPIOJob::Save()
{
    WriteBuffer* blob = nullptr;
    DataBuffer empty;
    const DataBuffer& data = m_data ? *m_data.get() : empty;
    // Has to come before the number is drawn, so that the counter has caught up with the stored
    // copies. A counter at 7 gives this save number 8.
    Prime();
    const Qd::u64 sequence = m_storage.shared ? m_storage.shared->sequence.fetch_add(1) + 1 : 1;
    try {
        blob = SealProfile(data, m_storage.CurrentUser(), m_storage.key, sequence);
    } catch (const Qd::Exception&) {
        SetError(ProfileIOStorageFailed);
        return;
    }
    // Takes a reference before the one from SealProfile is dropped; the other order could free the
    // blob that is about to be written.
    DataBufferRef hold(blob);
    blob->dropRef();
    // Both copies are attempted whatever the first gave; a failure of
    // either is reported, so the save is repeated until both hold it.
    if (m_storage.cloud == nullptr || !MayWriteRemote(sequence)) {
        // A remote copy kept as newer is not reported, as the repeated save would be refused in
        // the same way.
        if (!m_storage.shared || !m_storage.shared->remoteNewer)
            SetError(ProfileIOStorageFailed);
    } else if (const RemoteFileStatus written = m_storage.cloud->Write(kProfileFileName, blob->data, blob->length);
               written != RemoteFileStatus::Ok) {
        TakeWriteStatus(written);
        SetError(ProfileIOStorageFailed);
    } else if (m_storage.shared) {
        m_storage.shared->remoteSeen = true;
    }
    if (m_storage.local == nullptr) {
        SetError(ProfileIOStorageFailed);
    } else if (const RemoteFileStatus written = m_storage.local->Write(kProfileBackupFileName, blob->data, blob->length);
               written != RemoteFileStatus::Ok) {
        TakeWriteStatus(written);
        SetError(ProfileIOStorageFailed);
    }
}

// With IoError from one store and NoSpace from the other, m_writeFault ends as NoSpace in either
// order. Other statuses leave it unchanged.
void SteamPPIOJob::TakeWriteStatus(RemoteFileStatus status)
{
    // No room outweighs a failing medium: it is what the player can mend.
    if (status == RemoteFileStatus::NoSpace ||
        (status == RemoteFileStatus::IoError && m_writeFault == RemoteFileStatus::Ok))
        m_writeFault = status;
}

// Raises the counter but does not lower it: from 5, seeing 9 gives 9 and seeing 3 leaves 5. A
// failed exchange reloads now, so a higher value set meanwhile by another thread ends the loop.
void SteamPPIOJob::SeeSequence(Qd::u64 sequence)
{
    if (!m_storage.shared)
        return;
    Qd::u64 now = m_storage.shared->sequence.load();
    while (now < sequence && !m_storage.shared->sequence.compare_exchange_weak(now, sequence)) {
    }
}

// Serves a save with no load before it; Load sets primed itself. The stored copies are read just
// for their numbers and for whether the remote store answers.
void SteamPPIOJob::Prime()
{
    if (!m_storage.shared || m_storage.shared->primed)
        return;
    if (m_storage.cloud != nullptr) {
        const Copy cloud = ReadFrom(*m_storage.cloud, kProfileFileName);
        if (cloud.status != ProfileIOStorageFailed)
            m_storage.shared->remoteSeen = true;
        SeeSequence(cloud.sequence);
    }
    if (m_storage.local != nullptr && m_storage.local->Exists(kProfileBackupFileName))
        SeeSequence(ReadFrom(*m_storage.local, kProfileBackupFileName).sequence);
    m_storage.shared->primed = true;
}

bool SteamPPIOJob::MayWriteRemote(Qd::u64 sequence)
{
    if (!m_storage.shared || m_storage.shared->remoteSeen)
        return true;
    if (m_storage.shared->remoteNewer)
        return false;
    // The remote copy was away when the profile was loaded: a copy it holds
    // from a later save (another machine's) is not replaced by this run's.
    Copy remote = ReadFrom(*m_storage.cloud, kProfileFileName);
    if (remote.status == ProfileIONoProfile) {
        m_storage.shared->remoteSeen = true;
        return true;
    }
    // No flag is set, so the next save asks again.
    if (remote.status == ProfileIOStorageFailed)
        return false;
    // An equal number also counts as newer: a successful remote write sets remoteSeen, so this
    // copy is not known to be this run's. Save 12 leaves a remote 12 in place, save 13 replaces
    // it.
    if (remote.status == ProfileIOSuccess && remote.sequence >= sequence) {
        m_storage.shared->remoteNewer = true;
        if (SteamLogger* log = SteamLogger::Existing())
            LogLine(*log, "The remote profile is newer than this run's (%n over %n): it is kept, the local copy "
                          "holds this run's",
                    std::to_string(remote.sequence), std::to_string(sequence));
        return false;
    }
    // Reached with an older copy, and also with a corrupt one or another user's, whose numbers are
    // not compared.
    m_storage.shared->remoteSeen = true;
    return true;
}

SteamPPIOJob::Copy SteamPPIOJob::ReadFrom(RemoteFiles& files, const char* name)
{
    Copy copy;
    DataBuffer* bytes = nullptr;
    const RemoteFileStatus read = files.Read(name, bytes);
    if (read != RemoteFileStatus::Ok || bytes == nullptr || bytes->length == 0) {
        if (bytes != nullptr)
            bytes->dropRef();
        // Absent is no profile; a store that does not answer is a failure.
        copy.status = read == RemoteFileStatus::NotFound ? ProfileIONoProfile : ProfileIOStorageFailed;
        return copy;
    }
    DataBufferRef hold(bytes);
    bytes->dropRef();
    ParseProfile(*bytes, copy);
    return copy;
}

void SteamPPIOJob::Load()
{
    Copy cloud, local;
    if (m_storage.cloud != nullptr)
        cloud = ReadFrom(*m_storage.cloud, kProfileFileName);
    else
        cloud.status = ProfileIOStorageFailed;
    if (m_storage.shared && cloud.status != ProfileIOStorageFailed)
        m_storage.shared->remoteSeen = true;
    // Kept apart from the read's status: when the remote copy is not usable, a local copy that
    // exists decides the result even if it is damaged, while an absent one leaves it to the remote
    // store.
    const bool haveLocal = m_storage.local != nullptr && m_storage.local->Exists(kProfileBackupFileName);
    if (haveLocal)
        local = ReadFrom(*m_storage.local, kProfileBackupFileName);
    // Both usable: the newer by number, the remote one on a tie. Otherwise
    // the usable one; with neither, the local copy's outcome stands when
    // there was one.
    const Copy* taken = nullptr;
    if (cloud.status == ProfileIOSuccess && local.status == ProfileIOSuccess)
        taken = local.sequence > cloud.sequence ? &local : &cloud;
    else if (cloud.status == ProfileIOSuccess)
        taken = &cloud;
    else if (local.status == ProfileIOSuccess || haveLocal)
        taken = &local;
    else
        taken = &cloud;
    SetError(taken->status);
    m_data = taken->data;
    m_loadedSequence = taken->status == ProfileIOSuccess ? taken->sequence : 0;
    // Later saves number past every copy seen, usable or not.
    SeeSequence(std::max(cloud.sequence, local.sequence));
    if (m_storage.shared)
        m_storage.shared->primed = true;
}

// Opens the blob in place and sorts the outcome: an exception is a storage failure, a blob that
// does not open or is too short is corrupt, and a foreign owner means another user's profile.
void SteamPPIOJob::ParseProfile(DataBuffer& blob, Copy& copy)
{
    const Qd::u64 current = m_storage.CurrentUser();
    bool opened = false;
    try {
        opened = OpenSecureBlob(blob, m_storage.key);
    } catch (const Qd::Exception&) {
        copy.status = ProfileIOStorageFailed;
        return;
    }
    // The owner's 8 bytes belong to every profile payload.
    if (!opened || blob.length < secureBlobHeaderSize + 8) {
        copy.status = ProfileIOCorrupt;
        return;
    }
    BufferReader reader(&blob);
    reader.Skip(secureBlobHeaderSize);
    const Qd::u64 owner = reader.ReadU64();
    // The save's number closes the payload when present.
    Qd::s32 rest = reader.Remaining();
    // A payload without the marker is taken whole as profile data and leaves copy.sequence as it
    // was.
    if (rest >= kProfileSequenceBytes &&
        std::memcmp(blob.data + blob.length - kProfileSequenceBytes, kProfileSequenceMagic,
                    sizeof kProfileSequenceMagic) == 0) {
        const Qd::u8* n = blob.data + blob.length - 8;
        // The highest byte comes first: six zeros followed by the bytes 1 and 2 give 1 * 256 + 2 =
        // 258.
        for (int i = 0; i < 8; ++i)
            copy.sequence = copy.sequence << 8 | n[i];
        rest -= kProfileSequenceBytes;
    }
    // Checked after the number is read, so that another user's copy still raises the counter.
    if (owner != current) {
        copy.status = ProfileIOOtherUser;
        return;
    }
    DataBuffer* bytes = reader.ReadBytes(rest);
    copy.data.assign(bytes);
    bytes->dropRef();
    copy.status = ProfileIOSuccess;
}

void RunJobHere(Job& job)
{
    job.OnStart();
    job.Run();
    job.OnFinished();
}

// ---- Processes

LoadProfileProcess::LoadProfileProcess(const ProfileStorage& storage, Qd::s32 userIndex, void* ownerContext,
                                       OwnerCallback ownerCallback)
    : Process("LoadProfile", true), m_ownerContext(ownerContext), m_ownerCallback(ownerCallback)
{
    m_job = new SteamPPIOJob(storage, true, userIndex, nullptr, this, &LoadProfileProcess::OnJobDone);
}

bool LoadProfileProcess::Init(double)
{
    m_job->StartOnProfileQueue();
    return true;
}

bool LoadProfileProcess::UpdateCanceling(double)
{
    // Asks for the cancel and reports done at once, so the process does not stay in StateCanceling
    // until the job ends.
    m_job->Cancel();
    return true;
}

void LoadProfileProcess::OnJobDone(void* context, Job* job)
{
    auto* self = static_cast<LoadProfileProcess*>(context);
    // Stop and the owner's callback may drop other references to the process; this one lasts to
    // the end of the function.
    RCOReference<Process> hold(self);
    self->SetError(job->ErrorCode());
    self->m_data = static_cast<SteamPPIOJob*>(job)->GetData();
    self->Stop();
    if (self->m_ownerContext != nullptr)
        self->m_ownerCallback(self->m_ownerContext, self);
}

SaveProfileProcess::SaveProfileProcess(const ProfileStorage& storage, Qd::s32 userIndex, DataBuffer* data,
                                       void* ownerContext, OwnerCallback ownerCallback)
    : Process("SaveProfile", true), m_ownerContext(ownerContext), m_ownerCallback(ownerCallback)
{
    m_job = new SteamPPIOJob(storage, false, userIndex, data, this, &SaveProfileProcess::OnJobDone);
}

bool SaveProfileProcess::Init(double)
{
    m_job->StartOnProfileQueue();
    return true;
}

bool SaveProfileProcess::UpdateCanceling(double)
{
    m_job->Cancel();
    return true;
}

void SaveProfileProcess::OnJobDone(void* context, Job* job)
{
    auto* self = static_cast<SaveProfileProcess*>(context);
    RCOReference<Process> hold(self);
    self->SetError(job->ErrorCode());
    self->Stop();
    // The context decides whether the owner is called: with a null context the callback is skipped
    // even if one was given.
    if (self->m_ownerContext != nullptr)
        self->m_ownerCallback(self->m_ownerContext, self);
}

// ---- Unreadable profiles

namespace {

// Writes the bytes under the first free name and leaves the original where it is: with suffixes 1
// and 2 taken, it uses 3. An empty result stands for a missing or unreadable file, a failed write,
// or all 999 names taken.
std::string keepCopy(RemoteFiles& files, const char* name)
{
    if (!files.Exists(name))
        return {};
    DataBuffer* bytes = nullptr;
    if (files.Read(name, bytes) != RemoteFileStatus::Ok || bytes == nullptr)
        return {};
    DataBufferRef hold(bytes);
    bytes->dropRef();
    for (int n = 1; n < 1000; ++n) {
        const std::string kept = std::string(name) + ".unreadable-" + std::to_string(n);
        if (files.Exists(kept))
            continue;
        if (files.Write(kept, bytes->data, bytes->length) != RemoteFileStatus::Ok)
            return {};
        return kept;
    }
    return {};
}

} // namespace

// The two stores are handled apart, so a failure in one does not stop the other. An empty list
// means that no copy was kept.
std::vector<std::string> KeepUnreadableProfile(const ProfileStorage& storage)
{
    std::vector<std::string> kept;
    SteamLogger* log = SteamLogger::Existing();
    const struct {
        RemoteFiles* files;
        const char* name;
        const char* where;
    } copies[] = {{storage.cloud, kProfileFileName, "remote"}, {storage.local, kProfileBackupFileName, "local"}};
    for (const auto& c : copies) {
        if (c.files == nullptr)
            continue;
        const std::string name = keepCopy(*c.files, c.name);
        if (name.empty())
            continue;
        kept.push_back(name);
        if (log)
            LogLine(*log, "Unreadable profile kept in %n storage as %n", std::string(c.where), name);
    }
    return kept;
}

} // namespace PlatformLib
