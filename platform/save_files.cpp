/*
 * Carries a list of file operations from a process to a queued job and brings the bytes read back.
 * The process creates the job and its callback, the caller adds operations through GetJob, and
 * Init queues the job. Run then performs them in the order added, going on after one that fails,
 * and OnJobDone copies the error code, the result and the files read into the process, where
 * GetFile finds them.
 */
#include "platform/save_files.h"

#include <cstdio>
#include <cstdlib>

namespace PlatformLib {

SFIOJobBase::SFIOJobBase(const std::string (&texts)[4], std::string_view folder, bool readFlag)
    : Job(readFlag ? "ReadSaveFile" : "WriteSaveFile"), m_folder(folder), m_readFlag(readFlag)
{
    for (int i = 0; i < 4; ++i)
        m_texts[i] = texts[i];
    SetPriority(5);
}

SaveFileOperation& SFIOJobBase::AddRead(std::string_view name)
{
    // A deque keeps references to its elements valid when it grows at the end, so an operation
    // returned earlier can still be filled in after further adds.
    SaveFileOperation& op = m_operations.emplace_back();
    op.kind = SaveFileOperation::Read;
    op.name = name;
    return op;
}

SaveFileOperation& SFIOJobBase::AddWrite(std::string_view name, DataBuffer* data, Qd::u8 flag)
{
    SaveFileOperation& op = m_operations.emplace_back();
    op.kind = SaveFileOperation::Write;
    op.name = name;
    op.data.assign(data);
    op.flag = flag;
    return op;
}

SaveFileOperation& SFIOJobBase::AddDelete(std::string_view name)
{
    SaveFileOperation& op = m_operations.emplace_back();
    op.kind = SaveFileOperation::Delete;
    op.name = name;
    return op;
}

SteamSFIOJob::SteamSFIOJob(RemoteFiles* files, const std::string (&texts)[4], std::string_view folder,
                           bool readFlag)
    : SFIOJobBase(texts, folder, readFlag), m_files(files)
{
}

void SteamSFIOJob::Run()
{
    const std::string prefix = "SAVEGAMES/" + m_folder + "/";
    for (SaveFileOperation& op : m_operations) {
        const std::string path = prefix + op.name;
        switch (op.kind) {
        case SaveFileOperation::Read: ReadFile(op, path); break;
        case SaveFileOperation::Write: WriteFile(op, path); break;
        case SaveFileOperation::Delete: DeleteFile(path); break;
        // A kind other than 0, 1 or 4 ends the whole program, not just this job.
        default:
            std::fprintf(stderr, "fatal: save-file operation of kind %d\n", op.kind);
            std::abort();
        }
    }
    // 0 says that the list was worked through, even where operations failed; failures are told by
    // the error code.
    m_result = 0;
}

void SteamSFIOJob::ReadFile(SaveFileOperation& op, const std::string& path)
{
    // Starting from null means that a failed or absent read leaves no old bytes for OnJobDone to
    // hand on.
    op.data.release();
    if (m_files == nullptr) {
        SetError(SaveFileStorageFailed);
        return;
    }
    // An absent file is no error: the data stays null. One that exists but cannot be read, or is
    // empty, gives SaveFileReadFailed.
    if (!m_files->Exists(path))
        return;
    DataBuffer* bytes = nullptr;
    if (m_files->Read(path, bytes) != RemoteFileStatus::Ok || bytes == nullptr || bytes->length == 0) {
        if (bytes != nullptr)
            bytes->dropRef();
        SetError(SaveFileReadFailed);
        return;
    }
    // The operation takes its own reference before the one from Read is dropped; the other order
    // could free the buffer in between.
    op.data.assign(bytes);
    bytes->dropRef();
}

void SteamSFIOJob::WriteFile(SaveFileOperation& op, const std::string& path)
{
    // Null data writes a file of zero bytes. NoSpace and IoError are not kept apart here: both
    // become SaveFileStorageFailed.
    const DataBuffer* d = op.data.get();
    if (m_files == nullptr ||
        m_files->Write(path, d ? d->data : nullptr, d ? d->length : 0) != RemoteFileStatus::Ok)
        SetError(SaveFileStorageFailed);
}

void SteamSFIOJob::DeleteFile(const std::string& path)
{
    if (m_files == nullptr) {
        SetError(SaveFileStorageFailed);
        return;
    }
    if (!m_files->Exists(path))
        return;
    // NotFound passes, since a file that vanished after the Exists check is gone as wanted.
    if (m_files->Remove(path) == RemoteFileStatus::Failed)
        SetError(SaveFileStorageFailed);
}

SFIOProcessBase::SFIOProcessBase(std::string_view name) : Process(name, true) {}

DataBufferRef SFIOProcessBase::GetFile(std::string_view name) const
{
    const auto it = m_files.find(name);
    return it != m_files.end() ? it->second : DataBufferRef();
}

void SFIOProcessBase::OnJobDone(void* context, Job* job)
{
    auto* self = static_cast<SFIOProcessBase*>(context);
    auto* io = static_cast<SFIOJobBase*>(job);
    self->SetError(job->ErrorCode());
    // For a name read twice the later operation decides: its bytes replace the entry, or its null
    // removes it.
    for (const SaveFileOperation& op : io->Operations()) {
        if (op.kind != SaveFileOperation::Read)
            continue;
        if (op.data)
            self->m_files[op.name] = op.data;
        else
            self->m_files.erase(op.name);
    }
    self->m_result = io->Result();
}

SteamSFIOProcess::SteamSFIOProcess(RemoteFiles* files, const std::string (&texts)[4], std::string_view folder,
                                   bool readFlag)
    : SFIOProcessBase("SteamSaveFile")
{
    m_job = new SteamSFIOJob(files, texts, folder, readFlag);
    m_job->SetCallback(this, &SFIOProcessBase::OnJobDone);
}

bool SteamSFIOProcess::Init(double)
{
    m_job->Start(kSaveFileQueueName);
    return true;
}

} // namespace PlatformLib
