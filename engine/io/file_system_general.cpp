/*
 * Turns a path into a stream, a status or a list of names, looking first among the preloaded
 * blocks, then in packages, then on disk. Paths go through the mounts and the base folder once,
 * before any lookup. Loose files and preloaded blocks are served from two fixed pools that
 * setStreamSlots creates, so neither can be opened without it; members come from the package
 * layer, which in turn opens its package files through this class. A released stream is recognised
 * by its address. Shared state is guarded by two recursive locks, which lets the operations call
 * one another.
 */
#include "engine/io/file_system_general.h"

#include "engine/io/file_entry.h"
#include "engine/io/io_limits.h"
#include "engine/io/lz.h"
#include "engine/io/package.h"
#include "engine/io/package_log.h"
#include "engine/io/qdz_input_stream.h"
#include "os/core/debug.h"

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Qd {

namespace {

FileSystem_General g_defaultFileSystem;

bool startsWith(PureString s, PureString prefix)
{
    // The zero-length test keeps memcmp from being called with a null pointer for an empty prefix.
    return s.length >= prefix.length &&
           (prefix.length == 0 || std::memcmp(s.data, prefix.data, static_cast<std::size_t>(prefix.length)) == 0);
}

bool sameText(PureString a, PureString b) { return a.length == b.length && startsWith(a, b); }

s32 countSlashes(PureString s)
{
    s32 n = 0;
    for (s32 i = 0; i < s.length; ++i)
        n += s.data[i] == '/';
    return n;
}

// A null pointer is replaced by an empty text, so an empty view can be copied too.
String copyOf(PureString s) { return String(PureString(s.data ? s.data : "", s.length)); }

// The package layer's lock, then this file system's: the one order every
// operation takes them in (see qdPackageLock).
class FileSystemLock {
public:
    explicit FileSystemLock(OsRecursiveLock& own) : m_package(qdPackageLock()), m_own(own) {}

private:
    // Members are constructed in declaration order and destroyed in reverse, so this declaration
    // order is the lock order. Swapping the two lines could deadlock with code that takes the
    // package lock first.
    OsLockGuard m_package;
    OsLockGuard m_own;
};

// A reference path stays inside the file system: relative, no drive, and no
// ".." component (either separator, on both sides of a bar).
bool referencePathAllowed(PureString path)
{
    if (path.length == 0 || path.data[0] == '/' || path.data[0] == '\\')
        return false;
    s32 start = 0;
    // Runs one step past the end with a pretended '/', so the last component is checked as well:
    // in "a/.." the step at i = 4 sees start = 2, a length of 2 and two dots, and refuses. A name
    // such as "a..b" passes because its length is 4.
    for (s32 i = 0; i <= path.length; ++i) {
        const char c = i < path.length ? path.data[i] : '/';
        if (c == ':')
            return false;
        if (c != '/' && c != '\\' && c != '|')
            continue;
        if (i - start == 2 && path.data[start] == '.' && path.data[start + 1] == '.')
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

// The address is a constant, so the pointer is set before any constructor runs, but the object
// behind it is constructed later. Static initialisers in other files must not rely on it.
FileSystem* qdDefaultFileSystem = &g_defaultFileSystem;

FileSystem_General::FileSystem_General() : m_streamBufferSize(FileStreamBufferSize) {}

FileSystem_General::~FileSystem_General() { freePools(); }

// Every slot that uses a pool is closed first, open ones included: none may
// keep a stream of a freed pool.
void FileSystem_General::freePools()
{
    if (m_fileStreams) {
        qdPackageCloseAllInRange(m_fileStreams, sizeof(FileInputStream) * static_cast<std::size_t>(m_fileStreamCount));
        delete[] m_fileStreams; // closes files still open
    }
    if (m_memoryStreams) {
        qdPackageCloseAllInRange(m_memoryStreams, sizeof(MemoryInputStream) * static_cast<std::size_t>(m_memoryStreamCount));
        delete[] m_memoryStreams;
    }
    // Cleared pointers and counts make a second call do nothing and let the loops over the pools
    // find no record.
    m_fileStreams = nullptr;
    m_memoryStreams = nullptr;
    m_fileStreamCount = 0;
    m_memoryStreamCount = 0;
}

void FileSystem_General::setStreamSlots(s32 n)
{
    FileSystemLock guard(m_lock);
    // Streams handed out from the old pools are invalid from here on.
    freePools();
    if (n <= 0)
        return;
    m_fileStreams = new FileInputStream[static_cast<std::size_t>(n)];
    m_memoryStreams = new MemoryInputStream[static_cast<std::size_t>(n)];
    m_fileStreamCount = n;
    m_memoryStreamCount = n;
}

void FileSystem_General::unmountAll()
{
    FileSystemLock guard(m_lock);
    // The pools go before the preloaded blocks, so no memory record outlives the block it was
    // given.
    freePools();
    for (Preloaded& p : m_preloaded)
        delete[] p.data;
    m_preloaded.freeStorage();
    // The base folder is not reset; it still applies to paths resolved afterwards.
    m_mounts.freeStorage();
}

void FileSystem_General::closeIdlePackages()
{
    FileSystemLock guard(m_lock);
    qdPackageCloseIdle(-1);
}

s32 FileSystem_General::openFileStreams() const
{
    FileSystemLock guard(m_lock);
    s32 n = 0;
    // Package files that the package layer holds open occupy records of this pool and are counted
    // too.
    for (s32 i = 0; i < m_fileStreamCount; ++i)
        n += m_fileStreams[i].isOpen();
    return n;
}

void FileSystem_General::setBaseFolder(PureString folder)
{
    FileSystemLock guard(m_lock);
    m_baseFolder = copyOf(folder);
}

void FileSystem_General::addMount(PureString prefix, PureString replacement)
{
    FileSystemLock guard(m_lock);
    m_mounts.append(Mount{copyOf(prefix), copyOf(replacement)});
}

// Drops one leading "./", replaces the longest matching mount prefix, then puts the base folder
// before a relative path. With base "data/" and a mount from "snd" to "audio", "./snd/a.ogg"
// becomes "data/audio/a.ogg". No separator is added at either joint, so the base folder and the
// mount texts must bring their own.
String FileSystem_General::resolvePath(PureString path) const
{
    if (path.length > 2 && path.data[0] == '.' && (path.data[1] == '/' || path.data[1] == '\\'))
        path = qdStringSkip(path, 2);
    // Judged on the path as given, before the mounts: a mount's replacement has no say in whether
    // the base folder is added. A colon at any position counts as absolute.
    bool absolute = path.length > 0 && path.data[0] == '/';
    for (s32 i = 0; i < path.length && !absolute; ++i)
        absolute = path.data[i] == ':';
    const Mount* best = nullptr;
    // Of two mounts with the same prefix the one added first wins, because a later one must be
    // strictly longer. An empty prefix matches every path but loses to any longer match.
    for (const Mount& m : m_mounts)
        if (startsWith(path, m.prefix.view()) && (!best || m.prefix.length > best->prefix.length))
            best = &m;
    String mapped = best ? qdStringConcat(best->replacement.view(), qdStringSkip(path, best->prefix.length)) : copyOf(path);
    if (absolute || m_baseFolder.length == 0)
        return mapped;
    return qdStringConcat(m_baseFolder.view(), mapped.view());
}

// Compares names byte for byte, so case matters. The result points into the array and is good only
// while the lock is held and the array is unchanged.
FileSystem_General::Preloaded* FileSystem_General::findPreloaded(PureString name)
{
    for (Preloaded& p : m_preloaded)
        if (sameText(p.name.view(), name))
            return &p;
    return nullptr;
}

s32 FileSystem_General::openPackage(PackageSlot*& slot, PureString package)
{
    // The package part is resolved already: the package layer's open of the
    // package file must not resolve it again.
    bool previous = m_openingResolvedPackage;
    m_openingResolvedPackage = true;
    s32 rc = qdPackageOpen(slot, this, package);
    // openResolved clears the flag only if the package layer really opens a file. A flag left set
    // would make the next unrelated open skip resolving its path.
    m_openingResolvedPackage = previous;
    return rc;
}

void FileSystem_General::stat(PureString path, FileStatus& record)
{
    FileSystemLock guard(m_lock);
    // Cleared first, so every early return below reports "not a file" with size 0.
    record = FileStatus();
    String resolved = resolvePath(path);
    if (Preloaded* p = findPreloaded(resolved.view())) {
        record.isFile = 1;
        record.size = p->size;
        return;
    }
    PureString package, member;
    if (qdSplitPackagePath(resolved.view(), package, member)) {
        PackageSlot* slot = nullptr;
        // A package that cannot be opened looks the same as a missing member here; probe returns
        // the status code instead.
        if (openPackage(slot, package) != 0)
            return;
        if (const u8* pos = PackageDirectory::find(*slot->directory, member)) {
            PackageEntry entry;
            PackageDirectory::readEntry(*slot->directory, pos, entry);
            record.isFile = 1;
            record.size = entry.memberSize;
        }
        qdPackageClose(slot);
        return;
    }
    FileEntry entry(resolved.view());
    // A directory leaves isFile at 0, although probe answers 0 (exists) for it.
    if (entry.queryStatus() && entry.state == FileEntry::File) {
        record.isFile = 1;
        record.size = entry.size;
    }
}

// A question that could not be answered counts as "does not exist"; callers who need the
// difference use probe.
bool FileSystem_General::exists(PureString path) { return probe(path) == 0; }

s32 FileSystem_General::probe(PureString path)
{
    FileSystemLock guard(m_lock);
    String resolved = resolvePath(path);
    if (findPreloaded(resolved.view()))
        return 0;
    PureString package, member;
    if (qdSplitPackagePath(resolved.view(), package, member)) {
        PackageSlot* slot = nullptr;
        s32 rc = openPackage(slot, package);
        // The package layer's own status code is passed on, so the result is not limited to 0, 1
        // and 2.
        if (rc != 0)
            return rc;
        bool found = PackageDirectory::find(*slot->directory, member) != nullptr;
        qdPackageClose(slot);
        return found ? 0 : 1;
    }
    FileEntry entry(resolved.view());
    if (!entry.queryStatus())
        return 2;
    return entry.state == FileEntry::Missing ? 1 : 0;
}

InputStream* FileSystem_General::openPathOrTrap(PureString path, bool resolved)
{
    FileSystemLock guard(m_lock);
    // Resolving twice would add the base folder twice: with base "data/", "a.qdp" becomes
    // "data/a.qdp" and then "data/data/a.qdp". The package layer's open of a package file is
    // recognised by the flag that openPackage sets.
    String r = resolved || m_openingResolvedPackage ? copyOf(path) : resolvePath(path);
    return openResolved(r.view(), true);
}

InputStream* FileSystem_General::openPathOrNull(PureString path, bool resolved)
{
    FileSystemLock guard(m_lock);
    String r = resolved || m_openingResolvedPackage ? copyOf(path) : resolvePath(path);
    return openResolved(r.view(), false);
}

// Expects a resolved path and the lock held by the caller.
InputStream* FileSystem_General::openResolved(PureString resolved, bool trapOnFailure)
{
    // Opening the package file itself is a plain open, even for nested paths.
    m_openingResolvedPackage = false;
    if (Preloaded* p = findPreloaded(resolved)) {
        // A memory record is free while its buffer is null. setBlock takes it, and releaseStream
        // gives it back by setting a null block.
        for (s32 i = 0; i < m_memoryStreamCount; ++i)
            if (!m_memoryStreams[i].buffer()) {
                m_memoryStreams[i].setBlock(p->data, p->size);
                return &m_memoryStreams[i];
            }
        trap("no free memory stream");
    }
    PureString package, member;
    if (qdSplitPackagePath(resolved, package, member))
        return openMember(package, member, trapOnFailure);
    return trapOnFailure ? openLooseOrTrap(resolved) : openLooseOrNull(resolved);
}

// Once openPackage has succeeded, every failure path closes the slot before it traps or returns
// null. On success the slot stays open behind the returned stream until releaseStream closes it.
InputStream* FileSystem_General::openMember(PureString package, PureString member, bool trapOnFailure)
{
    PackageSlot* slot = nullptr;
    if (openPackage(slot, package) != 0) {
        if (trapOnFailure)
            trap("cannot open package");
        return nullptr;
    }
    const u8* pos = PackageDirectory::find(*slot->directory, member);
    if (!pos) {
        qdPackageClose(slot);
        if (trapOnFailure)
            trap("package member not found");
        return nullptr;
    }
    PackageEntry entry;
    PackageDirectory::readEntry(*slot->directory, pos, entry);

    // A member stored relative to a reference names its reference path in a
    // stored member of the same name with the reference suffix. It is read
    // before the member is opened, while the package stream is still free.
    String referencePath;
    // Both parts are needed: without profile bits the member opens without a reference, even when
    // the reference flag is set.
    bool needsReference = (entry.flags & QdzFlagReference) && (entry.flags & QdzFlagProfileMask);
    if (needsReference) {
        String refName = qdStringConcatText(member, PackageReferenceSuffix);
        FileBlock block;
        bool unused = false;
        // The raw read delivers the bytes as stored, so a reference member with profile bits of
        // its own would not yield a readable path and is refused.
        if (!qdPackageReadMemberRaw(slot, refName.view(), block, unused) || (block.flags & QdzFlagProfileMask)) {
            qdPackageClose(slot);
            qdpRefuse("no reference path for member %n", member);
            if (trapOnFailure)
                trap("no reference for a package member");
            return nullptr;
        }
        // The smaller of the two sizes is used, so a memberSize of 40 over a block of 12 bytes
        // reads only 12.
        referencePath = String(PureString(reinterpret_cast<const char*>(block.data ? block.data : reinterpret_cast<const u8*>("")),
                                          block.memberSize < block.size ? block.memberSize : block.size));
        // Package data names the reference: it must stay inside this file
        // system and name a regular file (or a preloaded one).
        if (!referencePathAllowed(referencePath.view()) || !isRegularOrPreloaded(resolvePath(referencePath.view()).view())) {
            qdPackageClose(slot);
            qdpRefuse("refused reference path of member %n", member);
            if (trapOnFailure)
                trap("refused reference of a package member");
            return nullptr;
        }
    }

    bool relative = false;
    InputStream* stream = qdPackageOpenMember(member, slot, relative);
    if (!stream) {
        qdPackageClose(slot);
        if (trapOnFailure)
            trap("cannot open package member");
        return nullptr;
    }
    if (needsReference) {
        // Passes the unresolved text, which resolves to the same path that was checked above. The
        // reference may itself be a package member, in which case this comes back into openMember.
        InputStream* reference = openPathOrNull(referencePath.view(), false);
        if (!reference) {
            qdPackageClose(slot);
            if (trapOnFailure)
                trap("cannot open the reference of a package member");
            return nullptr;
        }
        // From here the reference belongs to the member's stream; releaseStream detaches and
        // closes it.
        slot->compressed->setReferenceStream(reference);
    }
    return stream;
}

bool FileSystem_General::isRegularOrPreloaded(PureString resolved)
{
    if (findPreloaded(resolved))
        return true;
    // The split writes the part before the bar into file, or the whole path when there is no bar.
    // For "a.qdp|ref" the query below therefore tests "a.qdp"; whether the member exists shows
    // only when it is opened.
    PureString file = resolved, member;
    if (qdSplitPackagePath(resolved, file, member) && findPreloaded(file))
        return true;
    OsFileInfo info;
    return osFileQuery(file.data, static_cast<std::size_t>(file.length), &info) == 0 && info.isRegular;
}

InputStream* FileSystem_General::openLooseOrTrap(PureString resolvedPath)
{
    FileSystemLock guard(m_lock);
    InputStream* s = openLooseOrNull(resolvedPath);
    if (!s)
        trap("cannot open file");
    return s;
}

InputStream* FileSystem_General::openLooseOrNull(PureString resolvedPath)
{
    FileSystemLock guard(m_lock);
    // Each further pass costs one idle package, so the loop ends: either a record comes free or no
    // idle package is left and the result is null.
    for (;;) {
        for (s32 i = 0; i < m_fileStreamCount; ++i) {
            FileInputStream& f = m_fileStreams[i];
            if (f.isOpen())
                continue;
            if (!f.open(resolvedPath)) {
                // The record stays in the pool, so the error must not remain on it for its next
                // user.
                f.status().set(0, 0);
                return nullptr;
            }
            // Drops a handler set by the record's previous user.
            f.setErrorHandler(nullptr);
            f.setBufferSize(m_streamBufferSize); // kept when it has that size
            return &f;
        }
        // Every record is busy: an idle package gives its file stream back.
        if (qdPackageCloseIdle(1) == 0)
            return nullptr;
    }
}

// Finds out what kind of stream it was given by comparing addresses: memory records, then package
// slots, then file records. Null is ignored.
void FileSystem_General::releaseStream(InputStream* stream, bool)
{
    if (!stream)
        return;
    FileSystemLock guard(m_lock);
    for (s32 i = 0; i < m_memoryStreamCount; ++i)
        if (stream == &m_memoryStreams[i]) {
            m_memoryStreams[i].setBlock(nullptr, 0);
            m_memoryStreams[i].status().set(0, 0);
            return;
        }
    if (PackageSlot* slot = qdPackageFindSlot(stream)) {
        // The reference was opened together with the member and has no other owner, so it is
        // closed here. It is detached first, so the member's stream no longer points to it.
        if (InputStream* reference = slot->compressed->referenceStream()) {
            slot->compressed->setReferenceStream(nullptr);
            closeStream(reference);
        }
        qdPackageClose(slot);
        stream->status().set(0, 0);
        return;
    }
    // A stream this file system does not hold (one of a pool freed since)
    // is not touched.
    for (s32 i = 0; i < m_fileStreamCount; ++i)
        if (stream == &m_fileStreams[i]) {
            // closeFile rather than close: the buffer survives, and the next open finds it at the
            // right size instead of allocating again.
            m_fileStreams[i].closeFile();
            // Neither closeFile nor a later open touches the window, so without this the record's
            // next user would read bytes of the old file.
            m_fileStreams[i].emptyWindow();
            stream->status().set(0, 0);
            return;
        }
}

bool FileSystem_General::readWhole(PureString path, FileBlock& block)
{
    InputStream* stream = nullptr;
    s64 size = 0;
    {
        FileSystemLock guard(m_lock);
        String resolved = resolvePath(path);
        PureString package, member;
        if (qdSplitPackagePath(resolved.view(), package, member)) {
            PackageSlot* slot = nullptr;
            if (openPackage(slot, package) != 0)
                return false;
            bool relative = false;
            bool ok = qdPackageReadMemberRaw(slot, member, block, relative);
            qdPackageClose(slot);
            // The stored bytes alone are not enough to rebuild such a member, and a FileBlock has
            // no place for a reference, so the call fails rather than return them.
            if (ok && relative && (block.flags & QdzFlagProfileMask)) {
                block.release(); // its content needs a reference stream
                return false;
            }
            return ok;
        }
        FileEntry entry(resolved.view());
        // Block sizes are s32, so a file of 2 GiB or more is refused before the cast below.
        if (!entry.queryStatus() || entry.state != FileEntry::File || entry.size > 0x7FFFFFFF)
            return false;
        size = entry.size;
        stream = openPathOrNull(resolved.view(), true);
        if (!stream)
            return false;
    }
    // The file itself is read without the lock.
    s32 n = static_cast<s32>(size);
    block.resize(n);
    // A short read counts as failure, for instance when the file shrank after its size was taken;
    // the block is then released rather than left half filled.
    bool ok = stream->read(block.data, n) == n;
    closeStream(stream);
    if (!ok) {
        block.release();
        return false;
    }
    // Loose files have no separate content size, so both sizes are equal.
    block.memberSize = n;
    block.flags = 0;
    return true;
}

bool FileSystem_General::preloadFile(PureString path)
{
    FileSystemLock guard(m_lock);
    if (findPreloaded(path))
        return true;
    FileStatus status;
    stat(path, status);
    if (!status.isFile || status.size > 0x7FFFFFFF)
        return false;
    InputStream* stream = openOrNull(path);
    if (!stream)
        return false;
    s32 n = static_cast<s32>(status.size);
    // An empty file still gets one byte: the pointer must not be null, because a null buffer marks
    // a memory record as free.
    u8* data = new u8[n > 0 ? n : 1];
    bool ok = stream->read(data, n) == n;
    closeStream(stream);
    if (!ok) {
        delete[] data;
        return false;
    }
    // The list now owns the block; forgetPreloadedFile or unmountAll deletes it.
    m_preloaded.append(Preloaded{copyOf(path), data, n});
    return true;
}

void FileSystem_General::forgetPreloadedFile(PureString path)
{
    FileSystemLock guard(m_lock);
    for (s32 i = 0; i < m_preloaded.count(); ++i)
        if (sameText(m_preloaded[i].name.view(), path)) {
            // The block is freed at once, so streams opened on it must have been closed before.
            delete[] m_preloaded[i].data;
            m_preloaded.removeAt(i);
            return;
        }
    // Reached when no name matches, so each call needs an earlier successful preloadFile with the
    // same text.
    osFatal("forgetting a file that is not preloaded");
}

s32 FileSystem_General::listDirectory(PureString path, DynamicArray<String>& list, s32 maxDepth)
{
    FileSystemLock guard(m_lock);
    String resolved = resolvePath(path);
    PureString package, directory;
    if (qdSplitPackagePath(resolved.view(), package, directory))
        return listPackage(package, directory, list, maxDepth);
    DirectoryIterator probe;
    // Opened once as a test, so that a missing directory returns 2 with the caller's list
    // untouched. A failure later in the walk empties the list.
    if (!probe.open(resolved.view()))
        return 2;
    probe.close();
    if (!listLoose(resolved.view(), resolved.length, 1, maxDepth, list)) {
        list.clear();
        return 2;
    }
    return 0;
}

// A package holds only full member names, so directories are derived from the slashes in them.
// Names are appended relative to dir, directories included.
s32 FileSystem_General::listPackage(PureString package, PureString dir, DynamicArray<String>& list, s32 maxDepth)
{
    if (dir.length > 0 && dir.data[dir.length - 1] == '/')
        dir.length -= 1;
    PackageSlot* slot = nullptr;
    s32 rc = openPackage(slot, package);
    if (rc != 0)
        return rc;
    const s32 depth = countSlashes(dir) + (dir.length > 0 ? 1 : 0);
    // Levels count from the package root. For dir "gui" and maxDepth 1, depth is 1 and maxLevel 2:
    // "gui/mouse.qdm" has one slash and is listed as "mouse.qdm", while "gui/a/b.qdm" has two and
    // only adds its directory "a".
    const s32 maxLevel = maxDepth + depth;
    const s32 skip = dir.length > 0 ? dir.length + 1 : 0;
    // The slash test keeps "guix/a" out of a listing of "gui", and the length test keeps the
    // directory from listing itself.
    auto inside = [&](PureString name) {
        return dir.length == 0 || (name.length > dir.length && startsWith(name, dir) && name.data[dir.length] == '/');
    };
    // One walk over the directory; the names already listed are kept in a
    // set, so a large directory lists in linear time.
    std::unordered_set<std::string_view> listed;
    // A deque does not move its elements when it grows at the end, so the views in the set stay
    // valid. A vector would move short strings and leave them dangling.
    std::deque<std::string> keys; // the set's texts (the list may move its strings)
    auto remember = [&](PureString name) { listed.insert(keys.emplace_back(name.data ? name.data : "", static_cast<std::size_t>(name.length))); };
    // Names the caller had in the list already count as listed, so a directory among them is not
    // added again.
    for (const String& s : list)
        remember(s.view());
    for (const u8* pos = PackageDirectory::first(*slot->directory); pos; pos = PackageDirectory::next(*slot->directory, pos)) {
        PackageEntry entry;
        PackageDirectory::readEntry(*slot->directory, pos, entry);
        PureString name = entry.name;
        s32 level = 0;
        for (s32 k = 0; k < name.length && level < maxLevel; ++k) {
            if (name.data[k] != '/')
                continue;
            ++level;
            PureString prefix(name.data, k);
            if (!inside(prefix))
                continue;
            PureString relative = qdStringSkip(prefix, skip);
            // Many members share a directory, which is appended for the first of them only. Member
            // names below are appended without this check.
            if (listed.count(std::string_view(relative.data, static_cast<std::size_t>(relative.length))) == 0) {
                list.append(copyOf(relative));
                remember(relative);
            }
        }
        if (countSlashes(name) < maxLevel && inside(name)) {
            PureString relative = qdStringSkip(name, skip);
            list.append(copyOf(relative));
            remember(relative);
        }
    }
    qdPackageClose(slot);
    return 0;
}

// Walks depth first and passes a failure at any level up to the first call. prefixLength stays the
// length of the top directory, so names from deeper levels are still relative to it.
bool FileSystem_General::listLoose(PureString directory, s32 prefixLength, s32 depth, s32 maxDepth, DynamicArray<String>& list)
{
    DirectoryIterator it;
    if (!it.open(directory))
        return false;
    while (it.hasEntry()) {
        FileEntry entry;
        entry.setFromListing(it);
        // A directory above the depth limit is replaced by its contents and its own name is not
        // listed. With maxDepth 1 a subdirectory shows as "gui", with maxDepth 2 as
        // "gui/mouse.qdm".
        if (entry.state == FileEntry::Directory && depth < maxDepth) {
            if (!listLoose(entry.path.view(), prefixLength, depth + 1, maxDepth, list))
                return false;
        } else {
            PureString p = entry.path.view();
            // For the top directory "data" the cut in "data/gui/a" moves from 4 to 5 and leaves
            // "gui/a"; for "data/" it is 5 already and stays.
            s32 cut = prefixLength;
            // The separator after the listed directory, unless it ended with one.
            if (cut < p.length && (p.data[cut] == '\\' || p.data[cut] == '/'))
                ++cut;
            list.append(copyOf(qdStringSkip(p, cut)));
        }
        // False here means an error, since the normal end of the listing is reported by hasEntry.
        if (!it.next())
            return false;
    }
    return true;
}

} // namespace Qd
