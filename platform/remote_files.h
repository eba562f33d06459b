// Named files in the player's remote storage (the profile, its backup, saved
// games), as the storage jobs see it: whole-file reads and writes, existence
// and removal, each with a status. A folder on disk is the store the game
// has today; the online layer's remote storage stands behind the same
// interface. Implementations are called from worker threads.
#pragma once
#include "engine/core/types.h"
#include "logic/core/data_buffer.h"

#include <string>
#include <string_view>

namespace PlatformLib {

// Writes tell a store without room (NoSpace) and a failing medium (IoError)
// from the other failures, so the player can be told of a disk that filled.
enum class RemoteFileStatus : Qd::s32 { Ok = 0, NotFound = 1, Failed = 2, NoSpace = 3, IoError = 4 };

// A write's status for a failed step's errno.
RemoteFileStatus RemoteWriteStatusOfErrno(int error);

// Files larger than this are refused on read.
inline constexpr Qd::s64 kRemoteFileMaxBytes = 64 * 1024 * 1024;

class RemoteFiles {
public:
    virtual ~RemoteFiles() = default;
    virtual bool Exists(std::string_view name) = 0;
    // On Ok, out is a new buffer with the whole file (one reference for the
    // caller); otherwise null.
    virtual RemoteFileStatus Read(std::string_view name, DataBuffer*& out) = 0;
    // Replaces the file whole: after a failure or an interruption the file
    // holds its old bytes or the new ones, never a mixture.
    virtual RemoteFileStatus Write(std::string_view name, const void* bytes, Qd::s32 length) = 0;
    // NotFound when there was no such file.
    virtual RemoteFileStatus Remove(std::string_view name) = 0;
};

// A relative name of '/'-separated parts, none empty, "." or "..", without
// backslashes or control bytes, shorter than 1024 bytes.
bool IsSafeRemoteFileName(std::string_view name);

// The files under one folder; sub-folders are made on write. A write goes to
// a temporary file that is flushed and renamed over the old one.
class FolderRemoteFiles final : public RemoteFiles {
public:
    explicit FolderRemoteFiles(std::string folder);

    bool Exists(std::string_view name) override;
    RemoteFileStatus Read(std::string_view name, DataBuffer*& out) override;
    RemoteFileStatus Write(std::string_view name, const void* bytes, Qd::s32 length) override;
    RemoteFileStatus Remove(std::string_view name) override;

    const std::string& Folder() const { return m_folder; }

private:
    std::string PathOf(std::string_view name) const;

    std::string m_folder;
};

// The player's data folder: $XDG_DATA_HOME/kevala2, else
// $HOME/.local/share/kevala2; made when missing. Empty when neither is set
// or the folder cannot be made.
std::string PlayerDataFolder();

} // namespace PlatformLib
