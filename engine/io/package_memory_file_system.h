// A file system over named memory blocks (downloaded data and other packages
// held in memory). Package paths reach members of packages among its files.
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"

namespace Qd {

class SimpleMemoryFileSystem : public FileSystem {
public:
    SimpleMemoryFileSystem() = default;
    ~SimpleMemoryFileSystem() override;

    // Adds a file; the name is copied, the data borrowed (the caller keeps it
    // alive while the file system uses it).
    void addFile(PureString name, const void* data, s32 size);

    void setStreamSlots(s32 n) override;
    // Lists a package path's members below its directory part; 2 for a path
    // without a bar, a package status when the package cannot be opened.
    s32 listDirectory(PureString path, DynamicArray<String>& list, s32 maxDepth) override;
    void stat(PureString path, FileStatus& record) override;
    bool exists(PureString path) override;
    // 0 exists, 1 missing, a package status when the package is bad.
    s32 probe(PureString path) override;
    InputStream* openOrTrap(PureString path) override;
    InputStream* openOrNull(PureString path) override;
    void closeStream(InputStream* stream) override;
    void unmountAll() override;
    void closeIdlePackages() override;

private:
    struct File {
        String name;
        const void* data = nullptr;
        s32 size = 0;
    };
    const File* findFile(PureString name) const;
    InputStream* open(PureString path, bool trapOnFailure);
    // 0 with the member's size when present, 1 missing, else a package status.
    s32 queryMember(PureString path, s64& size);
    void freeRecords();

    DynamicArray<File> m_files;
    MemoryInputStream* m_records = nullptr;
    s32 m_recordCount = 0;
};

} // namespace Qd
