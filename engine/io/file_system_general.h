// The disk file system: loose files and package members from a fixed pool of
// file streams under one lock. The program's default file system is one of
// these.
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/io/file_input_stream.h"
#include "engine/io/file_system.h"
#include "os/core/lock.h"

namespace Qd {

class FileSystem_General : public FileSystem {
public:
    FileSystem_General();
    ~FileSystem_General() override;

    bool readWhole(PureString path, FileBlock& block) override;
    void setStreamSlots(s32 n) override;
    s32 listDirectory(PureString path, DynamicArray<String>& list, s32 maxDepth) override;
    void stat(PureString path, FileStatus& record) override;
    bool exists(PureString path) override;
    s32 probe(PureString path) override;
    InputStream* openOrTrap(PureString path) override { return openPathOrTrap(path, false); }
    InputStream* openOrNull(PureString path) override { return openPathOrNull(path, false); }
    void closeStream(InputStream* stream) override { releaseStream(stream, false); }
    void unmountAll() override;
    void closeIdlePackages() override;

    // A free file-stream record opened on an already resolved path.
    virtual InputStream* openLooseOrTrap(PureString resolvedPath);
    virtual InputStream* openPathOrTrap(PureString path, bool resolved);
    virtual InputStream* openLooseOrNull(PureString resolvedPath);
    virtual InputStream* openPathOrNull(PureString path, bool resolved);
    virtual void releaseStream(InputStream* stream, bool flag);

    // Keeps a whole file in memory; later opens of that name read the copy.
    bool preloadFile(PureString path);
    // Drops a preloaded file; a name that is not preloaded stops the program.
    void forgetPreloadedFile(PureString path);

    // "./" dropped, mounts applied, the base folder put before relative paths.
    String resolvePath(PureString path) const;
    void setBaseFolder(PureString folder);
    void addMount(PureString prefix, PureString replacement);

    s32 fileStreamCount() const { return m_fileStreamCount; }
    // Open records of the file-stream pool (loose files and package files).
    s32 openFileStreams() const;

private:
    struct Preloaded {
        String name;
        u8* data = nullptr;
        s32 size = 0;
    };
    struct Mount {
        String prefix;
        String replacement;
    };

    InputStream* openResolved(PureString resolved, bool trapOnFailure);
    InputStream* openMember(PureString package, PureString member, bool trapOnFailure);
    s32 openPackage(struct PackageSlot*& slot, PureString package);
    Preloaded* findPreloaded(PureString name);
    // A resolved path (or the package file of a package path) that is a
    // regular file on disk or a preloaded file.
    bool isRegularOrPreloaded(PureString resolved);
    s32 listPackage(PureString package, PureString directory, DynamicArray<String>& list, s32 maxDepth);
    bool listLoose(PureString directory, s32 prefixLength, s32 depth, s32 maxDepth, DynamicArray<String>& list);
    void freePools();

    FileInputStream* m_fileStreams = nullptr;
    s32 m_fileStreamCount = 0;
    MemoryInputStream* m_memoryStreams = nullptr;
    s32 m_memoryStreamCount = 0;
    DynamicArray<Preloaded> m_preloaded;
    String m_baseFolder;
    s32 m_streamBufferSize;
    DynamicArray<Mount> m_mounts;
    mutable OsRecursiveLock m_lock;
    // Set while the package layer opens a package file whose path this file
    // system has already resolved.
    bool m_openingResolvedPackage = false;
};

} // namespace Qd
