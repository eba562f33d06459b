// Reading a small file of the player's data folder safely: only a regular
// file is opened for reading (a pipe, device or socket placed under the
// file's name neither blocks the open nor feeds an endless read), and no
// more than a bound is read.
#pragma once
#include <cstddef>
#include <string>

namespace Qd {

// Reads at most maxBytes of the regular file at path into out. Returns 0 on
// success, with *whole (when given) true when the file held no more than
// that; ENOENT when it is missing; EINVAL when the name is not a regular file;
// another error number when it cannot be opened or read. On failure out is
// empty.
int osReadRegularFile(const char* path, std::size_t maxBytes, std::string& out, bool* whole = nullptr);

// Opens path for reading only when it is a regular file (the open itself
// never waits on a pipe); -1 with errno set otherwise (EINVAL for a file of
// another kind). The descriptor is blocking again and closed on exec.
int osOpenRegularFile(const char* path);

// Opens path for writing, emptied, when it is a regular file, or makes it
// when it is missing (mode 0666 less the mask); -1 with errno set otherwise
// (EINVAL for a file of another kind, which is neither waited on nor
// written). The descriptor is blocking again and closed on exec.
int osCreateRegularFile(const char* path);

// Makes path as a new regular file and opens it for writing (mode 0666 less
// the mask), for a temporary that is then renamed over the file it stands
// for. A regular file already under the name (what a killed writer left) is
// replaced; anything else there is neither opened nor removed: -1 with errno
// EEXIST (a link is not followed, a pipe never waited on). Closed on exec.
int osCreateTemporaryFile(const char* path);

// A folder, pipe, device or socket (or a link to one) at path, which no
// reader or writer of the file can use, is moved to the first free
// "<path>.not-a-file[.N]" beside it. Returns that name; empty when path is
// missing or a regular file, and when it could not be moved (then *failed
// is set where given).
std::string osSetAsideSpecialFile(const std::string& path, bool* failed = nullptr);

} // namespace Qd
