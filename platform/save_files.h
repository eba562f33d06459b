// Saved games as named files in the save folder "SAVEGAMES/<folder>/" of the
// remote storage: a process carries a list of reads, writes and deletes to a
// job on the "FileIO" queue and hands the files read back by name. The
// contents are the game's own; only bytes move here.
#pragma once
#include "platform/data_buffer.h"
#include "platform/job.h"
#include "platform/process.h"
#include "platform/remote_files.h"

#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace PlatformLib {

inline constexpr char kSaveFileQueueName[] = "FileIO";

struct SaveFileOperation {
    enum Kind : Qd::s32 { Read = 0, Write = 1, Delete = 4 };
    Qd::s32 kind = Read;
    std::string text; // carried, unused
    std::string name; // relative to the save folder
    DataBufferRef data; // the bytes to write, or the bytes read
    Qd::s16 version = -1;
    Qd::u8 flag = 0;
};

// Statuses (the job's error code).
enum SaveFileStatus : Qd::s32 { SaveFileSuccess = 0, SaveFileReadFailed = 3, SaveFileStorageFailed = 7 };

class SFIOJobBase : public Job {
public:
    SFIOJobBase(const std::string (&texts)[4], std::string_view folder, bool readFlag);

    // Each appends an operation and returns it (the caller may set its
    // version). All are added before the job starts.
    SaveFileOperation& AddRead(std::string_view name);
    SaveFileOperation& AddWrite(std::string_view name, DataBuffer* data, Qd::u8 flag);
    SaveFileOperation& AddDelete(std::string_view name);

    const std::deque<SaveFileOperation>& Operations() const { return m_operations; }
    const std::string& Folder() const { return m_folder; }
    Qd::s32 Result() const { return m_result; }

protected:
    std::string m_texts[4];
    std::string m_folder;
    Qd::s32 m_field = -1;
    Qd::s16 m_field16 = 0;
    bool m_readFlag;
    std::deque<SaveFileOperation> m_operations;
    Qd::s32 m_result = -1;
};

class SteamSFIOJob : public SFIOJobBase {
public:
    // files null: no remote storage (every operation fails with 7).
    SteamSFIOJob(RemoteFiles* files, const std::string (&texts)[4], std::string_view folder, bool readFlag);

    void Run() override;

private:
    void ReadFile(SaveFileOperation& op, const std::string& path);
    void WriteFile(SaveFileOperation& op, const std::string& path);
    void DeleteFile(const std::string& path);

    RemoteFiles* m_files;
};

class SFIOProcessBase : public Process {
public:
    SFIOProcessBase(std::string_view name);

    // The bytes read for the name, or null (absent, or not read).
    DataBufferRef GetFile(std::string_view name) const;
    Qd::s32 Result() const { return m_result; }

protected:
    static void OnJobDone(void* context, Job* job);

    RCOReference<SFIOJobBase> m_job;
    Qd::s32 m_result = -1;
    std::map<std::string, DataBufferRef, std::less<>> m_files;
};

class SteamSFIOProcess : public SFIOProcessBase {
public:
    SteamSFIOProcess(RemoteFiles* files, const std::string (&texts)[4], std::string_view folder, bool readFlag);

    SFIOJobBase& GetJob() const { return *m_job.Get(); }

    // An abort does not cancel the job: the process ends once it is back.
    bool Init(double dt) override;
    bool Update(double dt) override { return m_job->IsFinished(); }
    bool UpdateCanceling(double dt) override { return m_job->IsFinished(); }
    bool UpdateStopping(double dt) override { return m_job->IsFinished(); }
};

} // namespace PlatformLib
