/*
 * Opens package files through a process-wide set of slots, checks and caches their directories,
 * and hands out streams on single members. A caller takes a slot with qdPackageOpen, looks a name
 * up with qdPackageOpenMember or qdPackageReadMemberRaw, and gives it back with qdPackageClose,
 * which leaves it idle for the next open of the same package. readHeader checks a directory once,
 * and the lookups then walk its bytes without bounds checks. Idle slots are closed when another
 * package needs one, on request, or at shutdown. Calls run both ways: streams are closed through
 * the FileSystem, whose closeStream may call back here.
 */
#include "engine/io/package.h"

#include "engine/core/crc32.h"
#include "engine/io/io_limits.h"
#include "engine/io/lz.h"
#include "engine/io/package_log.h"
#include "engine/io/qdz_input_stream.h"
#include "os/core/debug.h"
#include "os/core/lock.h"

#include <cstring>
#include <vector>

namespace Qd {

namespace {

// The lock is recursive because a file system called from here, as in openOrNull or closeStream,
// may take it again on the same thread.
struct PackageState {
    OsRecursiveLock lock;
    PackageSlot slots[PackageSlotCount];
    PackageDirectory directories[PackageDirectoryCount];
    QdzInputStream compressed[PackageSlotCount];

    PackageState()
    {
        // Each slot is tied to its own decompressor for good, so closing a slot resets that stream
        // but never replaces it.
        for (s32 i = 0; i < PackageSlotCount; ++i)
            slots[i].compressed = &compressed[i];
    }
};

// Made on first use and kept to the end of the process: file systems in
// static storage may still give streams back while statics are destroyed.
PackageState& state()
{
    static PackageState* const instance = new PackageState;
    return *instance;
}

// Puts the value together byte by byte, lowest first, so neither the host's byte order nor the
// alignment of p matters: 78 56 34 12 gives 0x12345678.
u32 readU32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// Rounds up with a mask, which works only while PackageEntryAlign is a power of two. With an
// alignment of 4, 13 becomes 16 and 16 stays 16.
s32 alignUp(s32 v) { return (v + PackageEntryAlign - 1) & ~(PackageEntryAlign - 1); }

bool samePath(PureString a, PureString b)
{
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, static_cast<std::size_t>(a.length)) == 0);
}

// The entry at pos fits the directory: its fixed part, its name and its
// packed size field; sizes and offsets are not negative. Gives the position
// of the next entry.
bool checkEntry(const u8* bytes, s32 size, s32 pos, s32& next)
{
    // Compares the bytes left instead of adding to pos, so the test cannot overflow.
    if (pos < 0 || size - pos < PackageEntryFixedSize)
        return false;
    const u8* e = bytes + pos;
    // The name length is one byte, so a name has at most 255 bytes.
    s32 n = e[9];
    s32 nameEnd = pos + PackageEntryFixedSize + n;
    if (nameEnd > size)
        return false;
    u32 offset = readU32(e);
    u32 memberSize = readU32(e + 4);
    if (offset > 0x7FFFFFFFu || memberSize > 0x7FFFFFFFu)
        return false;
    // The padding after the last name may be absent: with an alignment of 4, a 13-byte directory
    // holding one stored 3-byte name gives 16 here, and the walks stop because 16 is not below the
    // size.
    s32 after = alignUp(nameEnd);
    // When any of the low three flag bits is set, a 4-byte packed size follows the padded name.
    // Here the padding must be present, since the field is read behind it.
    if (e[8] & 7) {
        if (after > size - 4)
            return false;
        if (readU32(bytes + after) > 0x7FFFFFFFu)
            return false;
        after += 4;
    }
    next = after;
    return true;
}

// Makes the same step as checkEntry but without its checks, so it may only be used on bytes that
// readHeader has accepted. The two must change together, or the walks would land between entries.
s32 nextEntry(const u8* bytes, s32 pos)
{
    const u8* e = bytes + pos;
    s32 after = alignUp(pos + PackageEntryFixedSize + e[9]);
    return (e[8] & 7) ? after + 4 : after;
}

// Returns a slot to the free state. The slot must not be in use: a closeStream that asks
// qdPackageFindSlot would otherwise take the call for a caller giving its member back, and the
// stream record would stay occupied. The directory only loses a reference and stays cached, so a
// later open of the package can skip reading the header.
void closeSlotStreams(PackageSlot& slot)
{
    slot.packageStream->close();
    slot.fileSystem->closeStream(slot.packageStream);
    slot.packageStream = nullptr;
    slot.compressed->close();
    slot.compressed->setReferenceStream(nullptr);
    if (slot.directory) {
        --slot.directory->referenceCount;
        slot.directory = nullptr;
    }
    slot.fileSystem = nullptr;
}

// The range is half open: for 200 bytes from address 1000, 1000 to 1199 match and 1200 does not.
// Null never matches, which leaves out free slots.
bool inRange(const void* p, const void* first, std::size_t bytes)
{
    const char* lo = static_cast<const char*>(first);
    const char* c = static_cast<const char*>(p);
    return c && c >= lo && c < lo + bytes;
}

void freeUnreferencedDirectories()
{
    for (PackageDirectory& d : state().directories)
        if (d.hasPath() && d.referenceCount == 0)
            d.release();
}

} // namespace

// Leaves referenceCount alone, so it is for records that no slot points to; qdPackageShutdown sets
// the count to zero itself.
void PackageDirectory::release()
{
    fileSystem = nullptr;
    qdStringFree(packagePath);
    delete[] bytes;
    bytes = nullptr;
    size = 0;
    keptWord = 0;
}

// Reads the magic, four header words and, for the checked kind, five more words, then the
// directory bytes. The record changes only after every check has passed, so a failure leaves its
// old contents in place.
s32 PackageDirectory::readHeader(PackageDirectory& record, InputStream& stream)
{
    // A short read of the header or the directory is a truncated package.
    auto shortRead = [&stream]() { return stream.status().code == StreamError ? s32(StreamError) : s32(StreamBadData); };
    u8 magic[4];
    if (stream.read(magic, 4) != 4)
        return shortRead();
    if (std::memcmp(magic, PackageMagic, 4) != 0)
        return StreamBadData;
    u32 version, kind, kept, size;
    if (!stream.tryReadUInt32(version) || !stream.tryReadUInt32(kind) || !stream.tryReadUInt32(kept) ||
        !stream.tryReadUInt32(size))
        return shortRead();
    if (version != PackageVersion || (kind != PackageKindPlain && kind != PackageKindChecked))
        return StreamBadData;
    // Bounds the allocation below, and keeps the size and the positions derived from it within
    // s32.
    if (size > static_cast<u32>(PackageMaxDirectorySize))
        return StreamBadData;
    u32 crc = 0;
    if (kind == PackageKindChecked) {
        u32 words[5];
        for (u32& w : words)
            if (!stream.tryReadUInt32(w))
                return shortRead();
        // Each of the first three words holds the directory size XORed with its own key, so all
        // three must give back the size read above.
        for (s32 i = 0; i < 3; ++i)
            if ((words[i] ^ PackageCheckWordKeys[i]) != size)
                return StreamBadData;
        crc = words[4]; // words[3] is read and ignored
    }
    s32 d = static_cast<s32>(size);
    // An empty directory still gets one byte, so bytes is not null after a successful read.
    u8* bytes = new u8[d > 0 ? d : 1];
    if (stream.read(bytes, d) != d) {
        delete[] bytes;
        return shortRead();
    }
    if (kind == PackageKindChecked && qdCrc32(bytes, static_cast<std::size_t>(d)) != crc) {
        delete[] bytes;
        return StreamBadData;
    }
    // Walks every entry once up front. nextEntry, find and readEntry rely on this and do no checks
    // of their own.
    for (s32 pos = 0; pos < d;) {
        s32 next = 0;
        if (!checkEntry(bytes, d, pos, next)) {
            delete[] bytes;
            return StreamBadData;
        }
        pos = next;
    }
    delete[] record.bytes;
    record.bytes = bytes;
    record.size = d;
    record.keptWord = kept;
    return StreamOk;
}

// A linear search comparing exact bytes, so case matters and the first of two equal names wins. A
// name longer than 255 bytes cannot match the one-byte length.
const u8* PackageDirectory::find(const PackageDirectory& record, PureString name)
{
    for (s32 pos = 0; pos < record.size; pos = nextEntry(record.bytes, pos)) {
        const u8* e = record.bytes + pos;
        if (e[9] == name.length && (name.length == 0 || std::memcmp(e + 10, name.data, static_cast<std::size_t>(name.length)) == 0))
            return e;
    }
    return nullptr;
}

// entry.name points into the record's bytes and is valid only until the directory is released. The
// casts to s32 keep their values because checkEntry refused anything above 0x7FFFFFFF.
void PackageDirectory::readEntry(const PackageDirectory& record, const u8* e, PackageEntry& entry)
{
    entry.dataOffset = static_cast<s32>(readU32(e));
    entry.memberSize = static_cast<s32>(readU32(e + 4));
    entry.flags = e[8];
    entry.name = PureString(reinterpret_cast<const char*>(e + 10), e[9]);
    if (entry.flags & 7) {
        s32 pos = static_cast<s32>(e - record.bytes);
        entry.packedSize = static_cast<s32>(readU32(record.bytes + alignUp(pos + PackageEntryFixedSize + e[9])));
    } else {
        entry.packedSize = entry.memberSize;
    }
}

// A negative index matches nothing and gives null, like one past the end.
const u8* PackageDirectory::entryAt(const PackageDirectory& record, s32 index)
{
    s32 i = 0;
    for (s32 pos = 0; pos < record.size; pos = nextEntry(record.bytes, pos), ++i)
        if (i == index)
            return record.bytes + pos;
    return nullptr;
}

const u8* PackageDirectory::first(const PackageDirectory& record)
{
    return record.size > 0 ? record.bytes : nullptr;
}

// position must point at an entry of this same record, since the offset is worked out from
// record.bytes.
const u8* PackageDirectory::next(const PackageDirectory& record, const u8* position)
{
    const s32 pos = nextEntry(record.bytes, static_cast<s32>(position - record.bytes));
    return pos < record.size ? record.bytes + pos : nullptr;
}

s32 PackageDirectory::entryCount(const PackageDirectory& record)
{
    s32 n = 0;
    for (s32 pos = 0; pos < record.size; pos = nextEntry(record.bytes, pos))
        ++n;
    return n;
}

OsRecursiveLock& qdPackageLock() { return state().lock; }

// Tries an idle slot already open on this package, then a free slot, then evicts an idle one.
// Slots in use are passed over, so two callers of one package get two slots with separate streams
// and one shared directory whose referenceCount is 2.
s32 qdPackageOpen(PackageSlot*& out, FileSystem* fileSystem, PureString packagePath)
{
    PackageState& st = state();
    OsLockGuard guard(st.lock);
    out = nullptr;
    qdpLog2("open %n", packagePath);

    // Slots and directories belong to one file system: two file systems may
    // hold different files under the same package path.
    for (PackageSlot& s : st.slots) {
        if (!s.inUse && s.packageStream && s.directory && s.fileSystem == fileSystem &&
            samePath(s.directory->packagePath.view(), packagePath)) {
            s.inUse = true;
            // The last holder left the stream at some other position or state, and the file
            // system's error handler may have changed since, so both are set afresh.
            s.packageStream->reset();
            s.compressed->setErrorHandler(s.fileSystem->errorHandler());
            out = &s;
            return 0;
        }
    }

    PackageSlot* slot = nullptr;
    for (PackageSlot& s : st.slots)
        if (!s.inUse && !s.packageStream) {
            slot = &s;
            break;
        }
    if (!slot) {
        // Takes the first idle slot in index order, not the one idle longest. This comes before
        // openOrNull, so a file system with a fixed pool of stream records can use the one just
        // given back. The eviction is not undone if the open then fails.
        for (PackageSlot& s : st.slots)
            if (!s.inUse) {
                closeSlotStreams(s); // evicted
                slot = &s;
                break;
            }
    }
    if (!slot) {
        qdpRefuse("all package slots are in use: %n", packagePath);
        return StreamError;
    }

    InputStream* stream = fileSystem->openOrNull(packagePath);
    if (!stream)
        return StreamError;

    PackageDirectory* dir = nullptr;
    // A directory can outlive its slots, so a package whose slot was evicted may still be found
    // here, and its header is then not read again.
    for (PackageDirectory& d : st.directories)
        if (d.hasPath() && d.fileSystem == fileSystem && samePath(d.packagePath.view(), packagePath)) {
            dir = &d;
            break;
        }
    if (!dir) {
        for (PackageDirectory& d : st.directories)
            if (!d.hasPath()) {
                dir = &d;
                break;
            }
        // With no empty record left, the cached directory of some package without open slots makes
        // room.
        if (!dir)
            for (PackageDirectory& d : st.directories)
                if (d.referenceCount == 0) {
                    d.release();
                    dir = &d;
                    break;
                }
        if (!dir) {
            fileSystem->closeStream(stream);
            qdpRefuse("no free package directory: %n", packagePath);
            return StreamError;
        }
        dir->packagePath = String(PureString(packagePath.data ? packagePath.data : "", packagePath.length));
        dir->fileSystem = fileSystem;
        s32 rc = PackageDirectory::readHeader(*dir, *stream);
        if (rc != StreamOk) {
            // Only a record claimed just above gets here, with no slot counted on it, so releasing
            // it cannot pull a directory from under another slot.
            dir->release();
            stream->close();
            fileSystem->closeStream(stream);
            qdpRefuse(rc == StreamBadData ? "refused corrupt package %n" : "cannot read package %n", packagePath);
            return rc;
        }
    }
    // The count rises and the slot is filled only once nothing more can fail, so a failed open
    // leaves the slot free.
    ++dir->referenceCount;
    slot->directory = dir;
    slot->packageStream = stream;
    slot->fileSystem = fileSystem;
    slot->compressed->setErrorHandler(fileSystem->errorHandler());
    slot->inUse = true;
    out = slot;
    return 0;
}

void qdPackageClose(PackageSlot* slot)
{
    if (!slot)
        return;
    PackageState& st = state();
    OsLockGuard guard(st.lock);
    qdpLog2("close %n, slot: %n", slot->directory ? slot->directory->packagePath.view() : PureString(),
            qdPackageSlotIndex(slot));
    // Only the flag changes. The streams and the directory reference stay, which is what lets the
    // next open of this package skip the file system.
    slot->inUse = false;
}

// Takes no lock and relies on the caller holding the slot. Both kinds of member read through the
// slot's one package stream, so opening another member on the same slot moves the stream under the
// first.
InputStream* qdPackageOpenMember(PureString name, PackageSlot* slot, bool& relative)
{
    relative = false;
    const u8* pos = PackageDirectory::find(*slot->directory, name);
    if (!pos)
        return nullptr;
    PackageEntry entry;
    PackageDirectory::readEntry(*slot->directory, pos, entry);
    relative = (entry.flags & QdzFlagReference) != 0;
    if (!slot->packageStream->seek(entry.dataOffset))
        return nullptr;
    if (entry.flags & 7) {
        // Drops a reference left from an earlier member before the decompressor is opened on this
        // one.
        slot->compressed->setReferenceStream(nullptr);
        slot->compressed->open(slot->packageStream, entry.memberSize, entry.flags);
        return slot->compressed;
    }
    return slot->packageStream;
}

// A failed seek ends here as well as a missing name, since qdPackageOpenMember returns null for
// both.
InputStream* qdPackageRequireMember(PureString name, PackageSlot* slot, bool& relative)
{
    InputStream* s = qdPackageOpenMember(name, slot, relative);
    if (!s) {
        slot->compressed->errorHandler()->onReadError();
        osFatal("package member not found");
    }
    return s;
}

bool qdPackageReadMemberRaw(PackageSlot* slot, PureString name, FileBlock& block, bool& relative)
{
    relative = false;
    const u8* pos = PackageDirectory::find(*slot->directory, name);
    if (!pos)
        return false;
    PackageEntry entry;
    PackageDirectory::readEntry(*slot->directory, pos, entry);
    relative = (entry.flags & QdzFlagReference) != 0;
    if (!slot->packageStream->seek(entry.dataOffset))
        return false;
    // The size comes from the directory: read in steps so that a size the
    // file cannot hold costs no more memory than the file has bytes.
    constexpr s32 Step = 1 << 16;
    std::vector<u8> bytes;
    // A packed size of 150000 is read as 65536, 65536 and 18928 bytes. A short read stops the loop
    // and empties the block; a size of 0 skips it and still succeeds.
    while (static_cast<s32>(bytes.size()) < entry.packedSize) {
        const s32 have = static_cast<s32>(bytes.size());
        const s32 want = entry.packedSize - have < Step ? entry.packedSize - have : Step;
        bytes.resize(static_cast<std::size_t>(have + want));
        if (slot->packageStream->read(bytes.data() + have, want) != want) {
            block.release();
            return false;
        }
    }
    block.resize(entry.packedSize);
    if (entry.packedSize > 0)
        std::memcpy(block.data, bytes.data(), static_cast<std::size_t>(entry.packedSize));
    block.memberSize = entry.memberSize;
    block.flags = entry.flags;
    return true;
}

// Idle slots are not reported. closeStream in a file system depends on this to tell a caller's
// stream from one that closeSlotStreams is closing.
PackageSlot* qdPackageFindSlot(const InputStream* stream)
{
    if (!stream)
        return nullptr;
    PackageState& st = state();
    OsLockGuard guard(st.lock);
    for (PackageSlot& s : st.slots)
        if (s.inUse && (s.packageStream == stream || s.compressed == stream))
            return &s;
    return nullptr;
}

s32 qdPackageCloseIdle(s32 maximum)
{
    PackageState& st = state();
    OsLockGuard guard(st.lock);
    s32 closed = 0;
    for (PackageSlot& s : st.slots) {
        // A maximum of 0 closes no slot, yet the unreferenced directories are still freed below.
        if (maximum >= 0 && closed >= maximum)
            break;
        if (!s.inUse && s.packageStream) {
            closeSlotStreams(s);
            ++closed;
        }
    }
    freeUnreferencedDirectories();
    return closed;
}

void qdPackageCloseIdleInRange(const void* first, std::size_t bytes)
{
    PackageState& st = state();
    OsLockGuard guard(st.lock);
    for (PackageSlot& s : st.slots)
        if (!s.inUse && inRange(s.packageStream, first, bytes))
            closeSlotStreams(s);
    freeUnreferencedDirectories();
}

void qdPackageCloseAllInRange(const void* first, std::size_t bytes)
{
    PackageState& st = state();
    OsLockGuard guard(st.lock);
    for (PackageSlot& s : st.slots) {
        if (!inRange(s.packageStream, first, bytes))
            continue;
        if (s.inUse) {
            // Given back first, so that closing its stream below finds no
            // slot in use and closes the record itself.
            s.inUse = false;
            // closeSlotStreams drops a reference stream without handing it to the file system, so
            // that is done here, with the pointer taken before it is cleared.
            if (InputStream* reference = s.compressed->referenceStream()) {
                s.compressed->setReferenceStream(nullptr);
                s.fileSystem->closeStream(reference);
            }
        }
        closeSlotStreams(s);
    }
    freeUnreferencedDirectories();
}

// The state object itself remains, so packages can be opened again afterwards.
void qdPackageShutdown()
{
    PackageState& st = state();
    OsLockGuard guard(st.lock);
    for (PackageSlot& s : st.slots) {
        // Given back first, so that its file system closes the stream record.
        s.inUse = false;
        if (s.packageStream)
            closeSlotStreams(s);
    }
    for (PackageDirectory& d : st.directories) {
        d.release();
        d.referenceCount = 0;
    }
}

// Compares addresses that never change, so it takes no lock. Null or a foreign pointer gives -1.
s32 qdPackageSlotIndex(const PackageSlot* slot)
{
    PackageState& st = state();
    for (s32 i = 0; i < PackageSlotCount; ++i)
        if (&st.slots[i] == slot)
            return i;
    return -1;
}

// The record may be empty, and since no lock is held, a later open or close can refill or free it.
const PackageDirectory* qdPackageDirectoryRecord(s32 index)
{
    if (index < 0 || index >= PackageDirectoryCount)
        return nullptr;
    return &state().directories[index];
}

} // namespace Qd
