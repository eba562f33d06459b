/*
 * Wraps the operating system's path calls in objects that remember their result. FileEntry holds
 * the status of one path, filled by its own query or copied from the current entry of a
 * DirectoryIterator. The iterator stands on an entry as soon as open succeeds on a directory that
 * has one, and gives up its handle when the listing ends or fails. Failures are stored in an error
 * status by qdSetFileStatus, as a kind and the system's own code.
 */
#include "engine/io/file_entry.h"

#include "engine/io/file_input_stream.h"
#include "os/core/debug.h"

#include <cerrno>

namespace Qd {

namespace {

// A negative length becomes 0; cast directly it would turn into a huge size.
std::size_t len(PureString s) { return static_cast<std::size_t>(s.length > 0 ? s.length : 0); }

bool isDotEntry(const OsDirectoryEntry& e)
{
    return (e.nameLength == 1 && e.name[0] == '.') || (e.nameLength == 2 && e.name[0] == '.' && e.name[1] == '.');
}

} // namespace

// Whole seconds and the rest are scaled apart, since t * 2^24 would overflow 64 bits once t
// reaches 2^40, about 30 hours. For 15000000 units: 1 * 16777216 + 5000000 * 16777216 / 10000000 =
// 25165824 ticks, or 1.5 s.
u64 qdFileTimeToTicks(u64 t)
{
    return (t / 10000000ull) * (1ull << 24) + ((t % 10000000ull) * (1ull << 24)) / 10000000ull;
}

FileEntry::FileEntry(PureString p) : path(p) {}

bool FileEntry::queryStatus()
{
    if (state == Failed)
        return false;
    if (state != Unknown)
        return true;
    OsFileInfo info;
    int err = osFileQuery(path.data, len(path.view()), &info);
    if (err == 0) {
        state = info.isDirectory ? Directory : File;
        size = info.size;
        creationTime = qdFileTimeToTicks(info.creationTime);
        lastAccessTime = qdFileTimeToTicks(info.lastAccessTime);
        lastWriteTime = qdFileTimeToTicks(info.lastWriteTime);
        return true;
    }
    // Not being there is an answer and not a failure, so callers must look at state after a true
    // result.
    if (osFileErrorKind(err) == kOsErrorKindNotFound) {
        state = Missing;
        return true;
    }
    state = Failed;
    qdSetFileStatus(error, err);
    return false;
}

void FileEntry::queryOrTrap()
{
    if (!queryStatus())
        osFatal("cannot query the status of a file");
}

bool FileEntry::remove()
{
    int err = osFileRemove(path.data, len(path.view()));
    if (err) {
        qdSetFileStatus(error, err);
        return false;
    }
    return true;
}

// Neither path nor the cached state follows the move; the entry goes on describing the old path.
bool FileEntry::moveTo(PureString newPath)
{
    int err = osFileMove(path.data, len(path.view()), newPath.data, len(newPath));
    if (err) {
        qdSetFileStatus(error, err);
        return false;
    }
    return true;
}

// The iterator must have a current entry. A separator is added only when the directory lacks one:
// "data" and "a.txt" give "data\a.txt", "data/" gives "data/a.txt".
void FileEntry::setFromListing(const DirectoryIterator& it)
{
    PureString dir = it.directory();
    bool hasSeparator = dir.length > 0 && (dir.data[dir.length - 1] == '\\' || dir.data[dir.length - 1] == '/');
    String joined = hasSeparator ? String(PureString(dir.data, dir.length)) : qdStringConcat(dir, PureString("\\", 1));
    qdStringAppend(joined, it.entryName());
    path = static_cast<String&&>(joined);
    const OsFileInfo& info = it.entryInfo();
    state = info.isDirectory ? Directory : File;
    size = info.size;
    creationTime = qdFileTimeToTicks(info.creationTime);
    lastAccessTime = qdFileTimeToTicks(info.lastAccessTime);
    lastWriteTime = qdFileTimeToTicks(info.lastWriteTime);
    error.set(0, 0);
}

bool DirectoryIterator::open(PureString directory)
{
    // Frees the stored directory name, so a view from this iterator's own directory() must not be
    // passed in.
    close();
    m_skipDots = true;
    m_hasEntry = false;
    int err = osDirectoryOpen(directory.data, len(directory), &m_handle);
    if (err) {
        m_handle = nullptr;
        qdSetFileStatus(error, err);
        return false;
    }
    m_directory = String(PureString(directory.data ? directory.data : "", directory.length));
    return advance();
}

bool DirectoryIterator::next()
{
    // The handle is gone once the listing has ended, so further calls keep returning true with no
    // entry.
    if (!m_handle) {
        m_hasEntry = false;
        return true;
    }
    return advance();
}

bool DirectoryIterator::advance()
{
    for (;;) {
        bool has = false;
        int err = osDirectoryNext(m_handle, &m_entry, &has);
        if (err || !has) {
            osDirectoryClose(m_handle);
            m_handle = nullptr;
            m_hasEntry = false;
            if (err) {
                qdSetFileStatus(error, err);
                return false;
            }
            return true;
        }
        if (m_skipDots && isDotEntry(m_entry))
            continue;
        m_hasEntry = true;
        return true;
    }
}

void DirectoryIterator::close()
{
    if (m_handle) {
        osDirectoryClose(m_handle);
        m_handle = nullptr;
    }
    m_hasEntry = false;
    qdStringFree(m_directory);
}

StreamStatus qdCreateDirectory(PureString path)
{
    StreamStatus status;
    qdSetFileStatus(status, osCreateDirectory(path.data, len(path)));
    return status;
}

// Works from the full path back to the nearest existing parent, then creates on the way out: for
// "a/b/c" with only "a" present it makes "a/b" and then "a/b/c".
StreamStatus qdCreateDirectories(PureString path)
{
    FileEntry entry(path);
    if (entry.queryStatus()) {
        if (entry.state == FileEntry::Directory)
            return StreamStatus();
        if (entry.state == FileEntry::File) {
            StreamStatus s;
            s.set(StreamError, EEXIST);
            return s;
        }
    }
    s32 cut = -1;
    for (s32 i = path.length - 1; i >= 0; --i)
        if (path.data[i] == '/' || path.data[i] == '\\') {
            cut = i;
            break;
        }
    // The path ends in a separator or is empty. "a/b/" is tried again as "a/b"; a lone "/" and an
    // empty path count as done.
    if (cut == path.length - 1)
        return cut > 0 ? qdCreateDirectories(qdStringLeft(path, cut)) : StreamStatus();
    if (cut > 0) {
        StreamStatus parent = qdCreateDirectories(qdStringLeft(path, cut));
        if (!parent.ok())
            return parent;
    }
    return qdCreateDirectory(path);
}

} // namespace Qd
