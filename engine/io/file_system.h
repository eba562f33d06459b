// The file-system interface every reader of the engine goes through. A path
// is a loose file, or a package path: the package file, a vertical bar, and
// the member name ("data_steam/gui.qdp|mouse.qdm").
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {

class InputStream;
class InputStreamErrorHandler;

// {isFile: 1 for an existing file or member, else 0; size valid when isFile}.
struct FileStatus {
    s32 isFile = 0;
    s64 size = 0;
};

// A heap block with the descriptor of what it holds: the stored bytes of a
// file or member, the size a reader of the content receives and the member's
// flags (0 for loose files).
struct FileBlock {
    u8* data = nullptr;
    s32 size = 0;
    s32 memberSize = 0;
    u8 flags = 0;

    FileBlock() = default;
    FileBlock(const FileBlock&) = delete;
    FileBlock& operator=(const FileBlock&) = delete;
    ~FileBlock() { release(); }
    // Frees the block; size becomes 0.
    void release()
    {
        delete[] data;
        data = nullptr;
        size = 0;
    }
    // A block of exactly n bytes (kept when it already has that size).
    void resize(s32 n)
    {
        if (n == size && (data || n == 0))
            return;
        release();
        data = new u8[n > 0 ? n : 1];
        size = n;
    }
};

class FileSystem {
public:
    FileSystem();
    virtual ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Reads the stored bytes of a file or member into the block. Not every
    // file system supports it: the base stops the program.
    virtual bool readWhole(PureString path, FileBlock& block);
    // Re-creates the pool of stream records with n free entries.
    virtual void setStreamSlots(s32 n) = 0;
    // Appends the names under a directory; 0 on success, else a status code.
    virtual s32 listDirectory(PureString path, DynamicArray<String>& list, s32 maxDepth) = 0;
    // The size of a file or member; a missing one calls the error handler and
    // stops the program.
    s64 getSize(PureString path);
    virtual void stat(PureString path, FileStatus& record) = 0;
    virtual bool exists(PureString path) = 0;
    // 0 exists, 1 does not exist, 2 (or a package status) the question could
    // not be answered.
    virtual s32 probe(PureString path) = 0;
    // An open stream at the start of the file; failure stops the program.
    virtual InputStream* openOrTrap(PureString path) = 0;
    virtual InputStream* openOrNull(PureString path) = 0;
    // Takes back a stream from openOrTrap or openOrNull.
    virtual void closeStream(InputStream* stream) = 0;
    // Closes every stream and frees every record.
    virtual void unmountAll() = 0;
    virtual void closeIdlePackages() = 0;

    InputStreamErrorHandler* errorHandler() const { return m_errorHandler; }
    // A null handler puts the shared null handler back.
    void setErrorHandler(InputStreamErrorHandler* handler);

protected:
    // Calls the error handler and stops the program.
    [[noreturn]] void trap(const char* what);

    InputStreamErrorHandler* m_errorHandler;
};

// The program-wide default file system (a FileSystem_General).
extern FileSystem* qdDefaultFileSystem;

// The package-path split: the bytes before the first '|' and after it.
// False when the path has no bar.
bool qdSplitPackagePath(PureString path, PureString& package, PureString& member);

} // namespace Qd
