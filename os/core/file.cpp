/*
 * Wraps POSIX file calls so that a failure comes back as an errno value and results go out through
 * pointers. Calls that take a path first copy it into an OsPathBuffer, which ends it with a NUL
 * and turns backslashes into slashes. Opening yields a plain descriptor that the read, write, seek
 * and size calls take until it is closed. A listing is opened, stepped until no entry is left,
 * then closed, which also frees its OsDirectory.
 */
#include "os/core/file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qd {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDeltaSeconds = 11644473600ull;

std::uint64_t toFileTime(const struct timespec& t)
{
    // One second and 500 ns after the start of 1970 gives 11644473601 x 10^7 + 5; a time before
    // 1601 reads as 0.
    std::int64_t sec = static_cast<std::int64_t>(t.tv_sec) + static_cast<std::int64_t>(kEpochDeltaSeconds);
    if (sec < 0)
        return 0;
    return static_cast<std::uint64_t>(sec) * 10000000ull + static_cast<std::uint64_t>(t.tv_nsec) / 100u;
}

void fillInfo(const struct stat& st, OsFileInfo* info)
{
    info->isDirectory = S_ISDIR(st.st_mode);
    info->isRegular = S_ISREG(st.st_mode);
    info->size = static_cast<std::int64_t>(st.st_size);
    // POSIX keeps no creation time in stat; the status-change time stands in.
    info->creationTime = toFileTime(st.st_ctim);
    info->lastAccessTime = toFileTime(st.st_atim);
    info->lastWriteTime = toFileTime(st.st_mtim);
}

} // namespace

struct OsDirectory {
    DIR* dir = nullptr;
};

OsPathBuffer::OsPathBuffer(const char* path, std::size_t length)
{
    // The terminator needs a place too: a length of 255 still fits in m_local, 256 goes to the
    // heap.
    m_text = length < sizeof(m_local) ? m_local : new char[length + 1];
    for (std::size_t i = 0; i < length; ++i) {
        char c = path[i];
        m_text[i] = c == '\\' ? '/' : c;
    }
    m_text[length] = 0;
}

OsPathBuffer::~OsPathBuffer()
{
    if (m_text != m_local)
        delete[] m_text;
}

int osFileErrorKind(int osError)
{
    if (osError == 0)
        return kOsErrorKindOk;
    if (osError == ENOENT || osError == ENOTDIR)
        return kOsErrorKindNotFound;
    return kOsErrorKindFailure;
}

int osFileOpenRead(const char* path, std::size_t pathLength, OsFileHandle* out)
{
    *out = kOsInvalidFile;
    OsPathBuffer p(path, pathLength);
    int fd;
    do {
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    // A directory opens under POSIX but cannot be read as a file.
    struct stat st;
    // Asks about the open descriptor, not the path, so the answer is for the very file opened,
    // even if the path changes meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    *out = fd;
    return 0;
}

int osFileOpenWrite(const char* path, std::size_t pathLength, OsWriteMode mode, OsFileHandle* out)
{
    *out = kOsInvalidFile;
    OsPathBuffer p(path, pathLength);
    int flags = O_WRONLY | O_CLOEXEC;
    // Without O_CREAT a missing file fails with ENOENT, and the mode 0666, which the umask
    // narrows, goes unused.
    if (mode == OsWriteMode::CreateAlways)
        flags |= O_CREAT | O_TRUNC;
    int fd;
    do {
        fd = ::open(p.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    *out = fd;
    return 0;
}

int osFileClose(OsFileHandle h)
{
    if (h < 0)
        return EBADF;
    // The descriptor is released even when close reports an error.
    if (::close(h) != 0 && errno != EINTR)
        return errno;
    return 0;
}

int osFileRead(OsFileHandle h, void* dest, std::size_t n, std::size_t* got)
{
    *got = 0;
    ssize_t r;
    do {
        r = ::read(h, dest, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return errno;
    *got = static_cast<std::size_t>(r);
    return 0;
}

// A short count is a success; copyFile shows the loop a caller needs to write a whole block.
int osFileWrite(OsFileHandle h, const void* src, std::size_t n, std::size_t* written)
{
    *written = 0;
    ssize_t r;
    do {
        r = ::write(h, src, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return errno;
    *written = static_cast<std::size_t>(r);
    return 0;
}

int osFileSeek(OsFileHandle h, std::int64_t position, bool fromCurrent, std::int64_t* newPosition)
{
    off_t r = ::lseek(h, static_cast<off_t>(position), fromCurrent ? SEEK_CUR : SEEK_SET);
    if (r < 0)
        return errno;
    if (newPosition)
        *newPosition = static_cast<std::int64_t>(r);
    return 0;
}

int osFileSize(OsFileHandle h, std::int64_t* size)
{
    struct stat st;
    if (::fstat(h, &st) != 0)
        return errno;
    *size = static_cast<std::int64_t>(st.st_size);
    return 0;
}

int osFileQuery(const char* path, std::size_t pathLength, OsFileInfo* info)
{
    OsPathBuffer p(path, pathLength);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0)
        return errno;
    fillInfo(st, info);
    return 0;
}

int osFileRemove(const char* path, std::size_t pathLength)
{
    OsPathBuffer p(path, pathLength);
    struct stat st;
    // lstat does not follow links, so a link to a directory passes this test and the link itself
    // is removed.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR; // removes files only
    if (::unlink(p.c_str()) != 0)
        return errno;
    return 0;
}

namespace {

int copyFile(const char* from, const char* to)
{
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return e;
    }
    char block[65536];
    int err = 0;
    for (;;) {
        std::size_t r = 0;
        err = osFileRead(in, block, sizeof(block), &r);
        if (err || r == 0)
            break;
        std::size_t done = 0;
        while (done < r && !err) {
            std::size_t w = 0;
            // A short write goes on where it stopped: 65536 bytes with 40000 written leave 25536
            // for the next call.
            err = osFileWrite(out, block + done, r - done, &w);
            done += w;
        }
        if (err)
            break;
    }
    ::close(in);
    // Some file systems report a failed write only on close, so its error counts as a failed copy,
    // unless an earlier one is already held.
    if (::close(out) != 0 && !err)
        err = errno;
    // Removes the partial target; an earlier file of that name was already truncated by the open.
    if (err)
        ::unlink(to);
    return err;
}

} // namespace

int osFileMove(const char* from, std::size_t fromLength, const char* to, std::size_t toLength)
{
    OsPathBuffer a(from, fromLength);
    OsPathBuffer b(to, toLength);
    if (::rename(a.c_str(), b.c_str()) == 0)
        return 0;
    // Only a move across file systems falls back to copying; the source goes last, so a failed
    // copy leaves it in place.
    if (errno != EXDEV)
        return errno;
    int err = copyFile(a.c_str(), b.c_str());
    if (err)
        return err;
    if (::unlink(a.c_str()) != 0)
        return errno;
    return 0;
}

int osCreateDirectory(const char* path, std::size_t pathLength)
{
    OsPathBuffer p(path, pathLength);
    if (::mkdir(p.c_str(), 0777) != 0)
        return errno;
    return 0;
}

int osDirectoryOpen(const char* path, std::size_t pathLength, OsDirectory** out)
{
    *out = nullptr;
    // An empty directory text names the current directory.
    OsPathBuffer p(pathLength ? path : ".", pathLength ? pathLength : 1);
    DIR* d = ::opendir(p.c_str());
    if (!d)
        return errno;
    *out = new OsDirectory{d};
    return 0;
}

int osDirectoryNext(OsDirectory* dir, OsDirectoryEntry* entry, bool* hasEntry)
{
    *hasEntry = false;
    // readdir returns null both at the end and on an error, and only an error sets errno, so it
    // must be 0 beforehand.
    errno = 0;
    struct dirent* e = ::readdir(dir->dir);
    if (!e)
        return errno;
    std::size_t n = std::strlen(e->d_name);
    // Keeps room for the terminator: longer names are cut to 255 bytes, but the stat below uses
    // the full name.
    if (n >= sizeof(entry->name))
        n = sizeof(entry->name) - 1;
    std::memcpy(entry->name, e->d_name, n);
    entry->name[n] = 0;
    entry->nameLength = n;
    entry->info = OsFileInfo{};
    struct stat st;
    int fd = ::dirfd(dir->dir);
    // The first call follows links; for a link whose target is gone the second describes the link
    // itself. When both fail the entry is still reported, with its info at the defaults.
    if (::fstatat(fd, e->d_name, &st, 0) == 0 || ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        fillInfo(st, &entry->info);
    *hasEntry = true;
    return 0;
}

void osDirectoryClose(OsDirectory* dir)
{
    if (!dir)
        return;
    ::closedir(dir->dir);
    delete dir;
}

} // namespace Qd
