/*
 * Stores named files under one folder on disk and turns the outcome of the system calls into
 * statuses. Exists, Read, Write and Remove check the name first, then join it to the folder
 * through PathOf, which does no checking itself. An absent path becomes NotFound, and a failed
 * write takes its status from the errno of the failing step. The object's own state is just the
 * folder path, so its calls need no particular order.
 */
#include "platform/remote_files.h"

#include "platform/section.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace PlatformLib {

bool IsSafeRemoteFileName(std::string_view name)
{
    if (name.empty() || name.size() >= 1024)
        return false;
    size_t start = 0;
    // The <= gives a trailing '/' one more pass: for "a/" the second pass starts at 2, finds an
    // empty part and refuses the name.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // names would be refused.
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == 0x7F)
                return false;
        start = end + 1;
    }
    return true;
}

namespace {

// Makes the folder before each '/' from index from on, but not the last part: "/a/b/c" makes "/a"
// and "/a/b". Starting at 1 skips the root's slash.
bool makeFolders(const std::string& path, size_t from)
{
    for (size_t i = from; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        const std::string prefix = path.substr(0, i);
        if (prefix.empty())
            continue;
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

RemoteFileStatus RemoteWriteStatusOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return RemoteFileStatus::NoSpace;
    case EIO: return RemoteFileStatus::IoError;
    default: return RemoteFileStatus::Failed;
    }
}

FolderRemoteFiles::FolderRemoteFiles(std::string folder) : m_folder(std::move(folder))
{
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
}

std::string FolderRemoteFiles::PathOf(std::string_view name) const { return m_folder + "/" + std::string(name); }

bool FolderRemoteFiles::Exists(std::string_view name)
{
    if (!IsSafeRemoteFileName(name))
        return false;
    struct stat st {};
    return ::stat(PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

RemoteFileStatus FolderRemoteFiles::Read(std::string_view name, DataBuffer*& out)
{
    out = nullptr;
    if (!IsSafeRemoteFileName(name))
        return RemoteFileStatus::Failed;
    const std::string path = PathOf(name);
    struct stat st {};
    // The stat tells an absent file from an unreadable one, which a null from ReadWholeFile could
    // not.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? RemoteFileStatus::NotFound : RemoteFileStatus::Failed;
    out = ReadWholeFile(path, kRemoteFileMaxBytes);
    return out != nullptr ? RemoteFileStatus::Ok : RemoteFileStatus::Failed;
}

RemoteFileStatus FolderRemoteFiles::Write(std::string_view name, const void* bytes, Qd::s32 length)
{
    if (!IsSafeRemoteFileName(name) || length < 0)
        return RemoteFileStatus::Failed;
    const std::string path = PathOf(name);
    if (!makeFolders(path, 1))
        return RemoteFileStatus::Failed;
    // 0 matches no case in RemoteWriteStatusOfErrno, so a failure that sets no errno ends as
    // Failed.
    int error = 0;
    return WriteWholeFile(path, bytes, length, &error) ? RemoteFileStatus::Ok : RemoteWriteStatusOfErrno(error);
}

RemoteFileStatus FolderRemoteFiles::Remove(std::string_view name)
{
    if (!IsSafeRemoteFileName(name))
        return RemoteFileStatus::Failed;
    if (::unlink(PathOf(name).c_str()) == 0)
        return RemoteFileStatus::Ok;
    return errno == ENOENT || errno == ENOTDIR ? RemoteFileStatus::NotFound : RemoteFileStatus::Failed;
}

std::string PlayerDataFolder()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else
        return {};
    const std::string folder = base + "/kevala2";
    // The added '/' makes makeFolders create the last folder too.
    if (!makeFolders(folder + "/", 1))
        return {};
    return folder;
}

} // namespace PlatformLib
