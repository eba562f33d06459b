#include "os/core/regular_file.h"
#include "os/core/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qd {

int osOpenRegularFile(const char* path)
{
    int fd;
    do {
        // Without O_NONBLOCK the open of a pipe waits for a writer.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    const int error = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int osCreateRegularFile(const char* path)
{
    int fd;
    do {
        // Not emptied at the open: a device under the name is never
        // truncated, and a pipe without a reader fails at once.
        fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENXIO)
            errno = EINVAL;
        return -1;
    }
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (error == 0 && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int osCreateTemporaryFile(const char* path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd;
        do {
            fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        struct stat st {};
        if (attempt > 0 || ::lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || ::unlink(path) != 0) {
            errno = EEXIST;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

int osReadRegularFile(const char* path, std::size_t maxBytes, std::string& out, bool* whole)
{
    out.clear();
    if (whole)
        *whole = false;
    const int fd = osOpenRegularFile(path);
    if (fd < 0)
        return errno;
    struct stat st {};
    const std::size_t expected =
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : std::size_t{0};
    // The size is only a hint (the file may grow while it is read): the read
    // itself stops one byte past the bound to tell a larger file.
    out.resize(expected < maxBytes ? expected + 1 : maxBytes + 1);
    std::size_t got = 0;
    int error = 0;
    while (got < maxBytes + 1) {
        if (got == out.size())
            out.resize(out.size() * 2 > maxBytes + 1 ? maxBytes + 1 : out.size() * 2);
        std::size_t n = 0;
        error = osFileRead(fd, out.data() + got, out.size() - got, &n);
        if (error != 0 || n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (error != 0) {
        out.clear();
        return error;
    }
    if (whole)
        *whole = got <= maxBytes;
    out.resize(got <= maxBytes ? got : maxBytes);
    return 0;
}

std::string osSetAsideSpecialFile(const std::string& path, bool* failed)
{
    if (failed)
        *failed = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A dangling link reads as missing; anything else unreadable is
        // left to its reader.
        return {};
    }
    if (S_ISREG(st.st_mode))
        return {};
    for (int i = 1; i <= 100; ++i) {
        const std::string aside = path + ".not-a-file" + (i > 1 ? "." + std::to_string(i) : std::string());
        struct stat taken {};
        if (::lstat(aside.c_str(), &taken) == 0 || errno != ENOENT)
            continue;
        if (::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
        break;
    }
    if (failed)
        *failed = true;
    return {};
}

} // namespace Qd
