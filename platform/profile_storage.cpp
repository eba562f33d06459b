#include "platform/profile_storage.h"

#include "engine/core/exception.h"
#include "platform/logger.h"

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
    if (m_storage.cloud == nullptr) {
        SetError(ProfileIOStorageFailed);
        return;
    }
    if (m_load)
        Load();
    else
        Save();
}

WriteBuffer* SteamPPIOJob::SealProfile(const DataBuffer& data, Qd::u64 owner, const BlobKey& key)
{
    WriteBuffer* blob = new WriteBuffer(secureBlobSize(8 + data.length));
    blob->addRef();
    BeginSecureBlob(*blob);
    blob->WriteU64(owner);
    blob->AppendBuffer(data);
    FinishSecureBlob(*blob, key);
    return blob;
}

void SteamPPIOJob::Save()
{
    WriteBuffer* blob = nullptr;
    DataBuffer empty;
    const DataBuffer& data = m_data ? *m_data.get() : empty;
    try {
        blob = SealProfile(data, m_storage.CurrentUser(), m_storage.key);
    } catch (const Qd::Exception&) {
        SetError(ProfileIOStorageFailed);
        return;
    }
    DataBufferRef hold(blob);
    blob->dropRef();
    // Both copies are attempted whatever the first gave.
    if (m_storage.cloud->Write(kProfileFileName, blob->data, blob->length) != RemoteFileStatus::Ok)
        SetError(ProfileIOStorageFailed);
    if (m_storage.local == nullptr ||
        m_storage.local->Write(kProfileBackupFileName, blob->data, blob->length) != RemoteFileStatus::Ok)
        SetError(ProfileIOStorageFailed);
}

void SteamPPIOJob::ReadFrom(RemoteFiles& files, const char* name)
{
    DataBuffer* bytes = nullptr;
    if (files.Read(name, bytes) != RemoteFileStatus::Ok || bytes == nullptr || bytes->length == 0) {
        if (bytes != nullptr)
            bytes->dropRef();
        SetError(ProfileIOStorageFailed);
        return;
    }
    DataBufferRef hold(bytes);
    bytes->dropRef();
    ParseProfile(*bytes);
}

void SteamPPIOJob::Load()
{
    if (m_storage.cloud->Exists(kProfileFileName))
        ReadFrom(*m_storage.cloud, kProfileFileName);
    else
        SetError(ProfileIONoProfile);
    if (ErrorCode() != ProfileIOSuccess && m_storage.local != nullptr &&
        m_storage.local->Exists(kProfileBackupFileName)) {
        SetError(ProfileIOSuccess);
        ReadFrom(*m_storage.local, kProfileBackupFileName);
    }
}

void SteamPPIOJob::ParseProfile(DataBuffer& blob)
{
    const Qd::u64 current = m_storage.CurrentUser();
    bool opened = false;
    try {
        opened = OpenSecureBlob(blob, m_storage.key);
    } catch (const Qd::Exception&) {
        SetError(ProfileIOStorageFailed);
        return;
    }
    // The owner's 8 bytes belong to every profile payload.
    if (!opened || blob.length < secureBlobHeaderSize + 8) {
        SetError(ProfileIOCorrupt);
        return;
    }
    BufferReader reader(&blob);
    reader.Skip(secureBlobHeaderSize);
    if (reader.ReadU64() != current) {
        SetError(ProfileIOOtherUser);
        return;
    }
    DataBuffer* rest = reader.ReadBytes(reader.Remaining());
    m_data.assign(rest);
    rest->dropRef();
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
    m_job->Cancel();
    return true;
}

void LoadProfileProcess::OnJobDone(void* context, Job* job)
{
    auto* self = static_cast<LoadProfileProcess*>(context);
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
    if (self->m_ownerContext != nullptr)
        self->m_ownerCallback(self->m_ownerContext, self);
}

// ---- Unreadable profiles

namespace {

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
