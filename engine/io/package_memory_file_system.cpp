/*
 * Serves files held in memory, and members of packages among them, as input streams from a fixed
 * pool of records. open splits the path: a plain name takes a pool record, while a package path
 * goes to the package layer, which calls back into openOrNull for the package file itself.
 * closeStream undoes both, giving back either a slot or a record. A cached package keeps its
 * record even when idle, so setStreamSlots must allow for those as well as for plain files open at
 * the same time.
 */
#include "engine/io/package_memory_file_system.h"

#include "engine/io/package.h"
#include "os/core/lock.h"

#include <cstring>

namespace Qd {

namespace {

bool sameText(PureString a, PureString b)
{
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, static_cast<std::size_t>(a.length)) == 0);
}

} // namespace

// Every operation runs under the package layer's lock, which also guards the
// records: the package layer closes an evicted slot's stream here while it
// holds that lock, from whichever thread opened another package.

SimpleMemoryFileSystem::~SimpleMemoryFileSystem() { unmountAll(); }

// Only the pointer is stored here, so the data must stay valid while the file is mounted. Of two
// files with the same name, findFile returns the earlier one in the list.
void SimpleMemoryFileSystem::addFile(PureString name, const void* data, s32 size)
{
    OsLockGuard guard(qdPackageLock());
    m_files.append(File{String(PureString(name.data ? name.data : "", name.length)), data, size});
}

void SimpleMemoryFileSystem::freeRecords()
{
    OsLockGuard guard(qdPackageLock());
    if (m_records) {
        // Every slot on these records is closed, open ones included.
        qdPackageCloseAllInRange(m_records, sizeof(MemoryInputStream) * static_cast<std::size_t>(m_recordCount));
        delete[] m_records;
    }
    m_records = nullptr;
    m_recordCount = 0;
}

// Replaces the whole pool, so streams opened earlier are dead afterwards. With n of zero or less
// there are no records, and neither plain files nor packages can be opened.
void SimpleMemoryFileSystem::setStreamSlots(s32 n)
{
    OsLockGuard guard(qdPackageLock());
    freeRecords();
    if (n > 0) {
        m_records = new MemoryInputStream[static_cast<std::size_t>(n)];
        m_recordCount = n;
    }
}

// The records go first, because their streams still refer to the mounted files' data.
void SimpleMemoryFileSystem::unmountAll()
{
    OsLockGuard guard(qdPackageLock());
    freeRecords();
    m_files.freeStorage();
}

// The slots are shared by the process, so this also closes idle packages of other file systems.
void SimpleMemoryFileSystem::closeIdlePackages() { qdPackageCloseIdle(-1); }

const SimpleMemoryFileSystem::File* SimpleMemoryFileSystem::findFile(PureString name) const
{
    for (const File& f : m_files)
        if (sameText(f.name.view(), name))
            return &f;
    return nullptr;
}

InputStream* SimpleMemoryFileSystem::open(PureString path, bool trapOnFailure)
{
    OsLockGuard guard(qdPackageLock());
    PureString package, member;
    if (qdSplitPackagePath(path, package, member)) {
        // Checked before qdPackageOpen, so a package that is not mounted neither evicts an idle
        // slot nor logs a refusal.
        if (!findFile(package)) {
            if (trapOnFailure)
                trap("package not found");
            return nullptr;
        }
        PackageSlot* slot = nullptr;
        // Comes back into open with the package's own name to get its record; this works under the
        // held lock because the lock is recursive.
        if (qdPackageOpen(slot, this, package) != 0) {
            if (trapOnFailure)
                trap("cannot open package");
            return nullptr;
        }
        bool relative = false;
        InputStream* s = trapOnFailure ? qdPackageRequireMember(member, slot, relative)
                                       : qdPackageOpenMember(member, slot, relative);
        // Without this, a missing member would leave the slot in use with no stream for the caller
        // to close it by.
        if (!s)
            qdPackageClose(slot);
        return s;
    }
    const File* f = findFile(path);
    if (f) {
        // A null buffer marks a free record. A file with null data is therefore given a non-null
        // pointer, or its record would look free and be handed out twice.
        for (s32 i = 0; i < m_recordCount; ++i)
            if (!m_records[i].buffer()) {
                m_records[i].setBlock(f->data ? f->data : "", f->size);
                m_records[i].status().set(0, 0);
                return &m_records[i];
            }
    }
    if (trapOnFailure)
        trap("cannot open file");
    return nullptr;
}

InputStream* SimpleMemoryFileSystem::openOrTrap(PureString path) { return open(path, true); }

InputStream* SimpleMemoryFileSystem::openOrNull(PureString path) { return open(path, false); }

void SimpleMemoryFileSystem::closeStream(InputStream* stream)
{
    OsLockGuard guard(qdPackageLock());
    if (!stream)
        return;
    // A stream from a slot in use only makes that slot idle, and the package's record stays taken.
    // When the package layer closes an idle slot, no slot is found and the loop below frees the
    // record. A stream that belongs to neither is ignored.
    if (PackageSlot* slot = qdPackageFindSlot(stream)) {
        qdPackageClose(slot);
        return;
    }
    for (s32 i = 0; i < m_recordCount; ++i)
        if (stream == &m_records[i]) {
            m_records[i].setBlock(nullptr, 0);
            m_records[i].status().set(0, 0);
            return;
        }
}

// Returns 0 when found, 1 when the file, package or member is missing, or else the code from
// qdPackageOpen. size is written only on 0 and is the member size, not the packed one.
s32 SimpleMemoryFileSystem::queryMember(PureString path, s64& size)
{
    OsLockGuard guard(qdPackageLock());
    PureString package, member;
    if (!qdSplitPackagePath(path, package, member)) {
        const File* f = findFile(path);
        if (!f)
            return 1;
        size = f->size;
        return 0;
    }
    if (!findFile(package))
        return 1;
    PackageSlot* slot = nullptr;
    s32 rc = qdPackageOpen(slot, this, package);
    if (rc != 0)
        return rc; // a bad package is reported, not fatal
    s32 result = 1;
    if (const u8* pos = PackageDirectory::find(*slot->directory, member)) {
        PackageEntry entry;
        PackageDirectory::readEntry(*slot->directory, pos, entry);
        size = entry.memberSize;
        result = 0;
    }
    qdPackageClose(slot);
    return result;
}

void SimpleMemoryFileSystem::stat(PureString path, FileStatus& record)
{
    record = FileStatus();
    s64 size = 0;
    if (queryMember(path, size) == 0) {
        record.isFile = 1;
        record.size = size;
    }
}

bool SimpleMemoryFileSystem::exists(PureString path)
{
    s64 size = 0;
    return queryMember(path, size) == 0;
}

// Passes the code on, so a caller can tell a missing file (1) from a corrupt package (4), which
// exists reports alike as false.
s32 SimpleMemoryFileSystem::probe(PureString path)
{
    s64 size = 0;
    return queryMember(path, size);
}

// Returns 2 when the path names no package and 3 when the package is not mounted. Names are added
// to the list without clearing it.
s32 SimpleMemoryFileSystem::listDirectory(PureString path, DynamicArray<String>& list, s32)
{
    OsLockGuard guard(qdPackageLock());
    PureString package, dir;
    if (!qdSplitPackagePath(path, package, dir))
        return 2;
    // Trims trailing slashes, so "ui//" lists the same as "ui", and "/" alone lists every name.
    while (dir.length > 0 && dir.data[dir.length - 1] == '/')
        dir.length -= 1;
    if (!findFile(package))
        return 3;
    PackageSlot* slot = nullptr;
    s32 rc = qdPackageOpen(slot, this, package);
    if (rc != 0)
        return rc;
    for (const u8* pos = PackageDirectory::first(*slot->directory); pos; pos = PackageDirectory::next(*slot->directory, pos)) {
        PackageEntry entry;
        PackageDirectory::readEntry(*slot->directory, pos, entry);
        PureString name = entry.name;
        if (dir.length == 0) {
            // An empty dir takes every entry, with its full name.
            list.append(String(PureString(name.data, name.length)));
        } else if (name.length > dir.length && std::memcmp(name.data, dir.data, static_cast<std::size_t>(dir.length)) == 0 &&
                   name.data[dir.length] == '/') {
            // For dir "ui", the name "ui/a/b" gives "a/b", so deeper members are listed too.
            // "ui2/a" fails the slash test, and "ui" itself is too short.
            list.append(String(qdStringSkip(name, dir.length + 1)));
        }
    }
    qdPackageClose(slot);
    return 0;
}

} // namespace Qd
