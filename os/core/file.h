// File and directory calls of the operating system behind a neutral API.
// Every call returns the operating system's error number (0 on success); the
// engine turns that number into its own status record. Paths are 8-bit texts
// of a given length (no terminator needed); a backslash is a separator like a
// slash.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Qd {

using OsFileHandle = int;
constexpr OsFileHandle kOsInvalidFile = -1;

// Status kinds shared with the stream status codes: 0 ok, 2 error, 3 not found.
constexpr int kOsErrorKindOk = 0;
constexpr int kOsErrorKindFailure = 2;
constexpr int kOsErrorKindNotFound = 3;

// 0 for 0, 3 for a missing file or path component, 2 for any other error.
int osFileErrorKind(int osError);

// Times are 64-bit counts of 100 ns units since 1601-01-01 UTC.
struct OsFileInfo {
    bool isDirectory = false;
    bool isRegular = false; // a plain file: not a directory, device, pipe or socket
    std::int64_t size = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t lastAccessTime = 0;
    std::uint64_t lastWriteTime = 0;
};

enum class OsWriteMode {
    CreateAlways, // create, or truncate an existing file
    OpenExisting, // the file must exist; no truncation, position 0
};

int osFileOpenRead(const char* path, std::size_t pathLength, OsFileHandle* out);
int osFileOpenWrite(const char* path, std::size_t pathLength, OsWriteMode mode, OsFileHandle* out);
int osFileClose(OsFileHandle h);
// One read call; *got 0 with result 0 means end of file. EINTR is retried.
int osFileRead(OsFileHandle h, void* dest, std::size_t n, std::size_t* got);
// One write call; *written may be below n.
int osFileWrite(OsFileHandle h, const void* src, std::size_t n, std::size_t* written);
// Moves to an absolute position (fromCurrent: relative to the current one) and
// reports the new position.
int osFileSeek(OsFileHandle h, std::int64_t position, bool fromCurrent, std::int64_t* newPosition);
int osFileSize(OsFileHandle h, std::int64_t* size);

int osFileQuery(const char* path, std::size_t pathLength, OsFileInfo* info);
int osFileRemove(const char* path, std::size_t pathLength);
// Renames; across file systems the file is copied and the source removed.
int osFileMove(const char* from, std::size_t fromLength, const char* to, std::size_t toLength);
int osCreateDirectory(const char* path, std::size_t pathLength);

// Directory listing; "." and ".." are reported like any entry (callers skip them).
struct OsDirectory;
struct OsDirectoryEntry {
    char name[256];
    std::size_t nameLength = 0;
    OsFileInfo info;
};
int osDirectoryOpen(const char* path, std::size_t pathLength, OsDirectory** out);
// *hasEntry false with result 0: the listing is exhausted.
int osDirectoryNext(OsDirectory* dir, OsDirectoryEntry* entry, bool* hasEntry);
void osDirectoryClose(OsDirectory* dir);

// Holds a NUL-terminated copy of a path with backslashes turned into slashes;
// short paths stay on the stack.
class OsPathBuffer {
public:
    OsPathBuffer(const char* path, std::size_t length);
    ~OsPathBuffer();
    OsPathBuffer(const OsPathBuffer&) = delete;
    OsPathBuffer& operator=(const OsPathBuffer&) = delete;
    const char* c_str() const { return m_text; }

private:
    char m_local[256];
    char* m_text;
};

} // namespace Qd
