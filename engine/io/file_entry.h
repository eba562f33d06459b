// The cached status of one path, directory listings and directory creation.
#pragma once
#include "engine/core/string.h"
#include "engine/io/input_stream.h"
#include "os/core/file.h"

namespace Qd {

class DirectoryIterator;

// A file time (100 ns units since 1601) in clock ticks of 2^-24 s.
u64 qdFileTimeToTicks(u64 fileTime);

class FileEntry {
public:
    enum State : s32 { Unknown = 0, Missing = 1, File = 2, Directory = 3, Failed = 5 };

    FileEntry() = default;
    explicit FileEntry(PureString path);

    // Asks once and caches: true for a missing or existing path; false when
    // the query failed (error says why), also on every later call.
    bool queryStatus();
    // queryStatus; a failure stops the program.
    void queryOrTrap();
    // Deletes the file; false with the error stored on failure.
    bool remove();
    // Renames (copies and deletes across file systems); false on failure.
    bool moveTo(PureString newPath);
    // path := the iterator's directory, '\\' and the current entry's name;
    // state, size and times from the listing, without a query.
    void setFromListing(const DirectoryIterator& iterator);

    String path;
    StreamStatus error;
    State state = Unknown;
    s64 size = 0;
    u64 creationTime = 0;
    u64 lastAccessTime = 0;
    u64 lastWriteTime = 0;
};

class DirectoryIterator {
public:
    DirectoryIterator() = default;
    ~DirectoryIterator() { close(); }
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    // Starts a listing ("." and ".." skipped). A missing directory gives
    // false with error kind 3; an empty one true with no entry.
    bool open(PureString directory);
    // The next entry; the end of the listing is true with no entry.
    bool next();
    void close();

    bool hasEntry() const { return m_hasEntry; }
    PureString entryName() const { return PureString(m_entry.name, static_cast<s32>(m_entry.nameLength)); }
    const OsFileInfo& entryInfo() const { return m_entry.info; }
    PureString directory() const { return m_directory.view(); }

    StreamStatus error;

private:
    bool advance();

    String m_directory;
    OsDirectory* m_handle = nullptr;
    OsDirectoryEntry m_entry;
    bool m_hasEntry = false;
    bool m_skipDots = true;
};

// {0, 0} on success; kind 3 when a parent directory is missing.
StreamStatus qdCreateDirectory(PureString path);
// Creates the path and every missing parent; an existing non-directory on
// the way is kind 2.
StreamStatus qdCreateDirectories(PureString path);

} // namespace Qd
