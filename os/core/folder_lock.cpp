#include "os/core/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qd {

OsFolderLockResult OsFolderLock::take(const std::string& folder, const char* name)
{
    release();
    const std::string path = folder + "/" + name;
    // O_NONBLOCK: a pipe put under the lock file's name must not hold the open.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // A folder that cannot be written may still hold the lock file of an
    // earlier run: a read-only descriptor takes the lock as well.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return OsFolderLockResult::Unavailable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

void OsFolderLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace Qd
