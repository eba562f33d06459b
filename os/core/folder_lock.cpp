#include "os/core/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qd {

OsFolderLockResult OsFolderLock::open(const std::string& path, bool& notAFile)
{
    notAFile = false;
    // O_NONBLOCK: a pipe put under the lock file's name must not hold the open.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // A folder that cannot be written may still hold the lock file of an
    // earlier run: a read-only descriptor takes the lock as well.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        notAFile = errno == EISDIR || errno == ENXIO;
        return OsFolderLockResult::Unavailable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        notAFile = true;
        ::close(fd);
        return OsFolderLockResult::Unavailable;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? OsFolderLockResult::HeldElsewhere : OsFolderLockResult::Unavailable;
    }
    m_fd = fd;
    return OsFolderLockResult::Taken;
}

OsFolderLockResult OsFolderLock::take(const std::string& folder, const char* name)
{
    release();
    m_setAside.clear();
    const std::string path = folder + "/" + name;
    bool notAFile = false;
    OsFolderLockResult result = open(path, notAFile);
    if (!notAFile)
        return result;
    // Moved aside under the first free name; another copy starting at the
    // same moment may have moved it first, and then both meet at the lock.
    for (int i = 1; i <= 100; ++i) {
        const std::string aside = path + ".not-a-file" + (i > 1 ? "." + std::to_string(i) : std::string());
        struct stat st {};
        if (::lstat(aside.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        if (::rename(path.c_str(), aside.c_str()) == 0)
            m_setAside = aside;
        else if (errno != ENOENT)
            return OsFolderLockResult::NotAFile;
        result = open(path, notAFile);
        return notAFile ? OsFolderLockResult::NotAFile : result;
    }
    return OsFolderLockResult::NotAFile;
}

void OsFolderLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace Qd
