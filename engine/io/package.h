// Package files (".qdp"): many named members behind a directory at the front
// of the file. Open packages live in a process-wide cache of slots under one
// lock; slots and their directories are keyed by file system and package
// path, and a directory is shared by the slots of its package.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"

namespace Qd {

class OsRecursiveLock;
class QdzInputStream;

// One decoded directory entry.
struct PackageEntry {
    s32 dataOffset = 0;
    s32 memberSize = 0;
    s32 packedSize = 0; // the member size when the member is stored
    u8 flags = 0;
    PureString name;    // into the directory bytes
};

// A cached directory: the file system and package path it belongs to, its
// bytes, the header's kept word, and how many slots use it.
struct PackageDirectory {
    FileSystem* fileSystem = nullptr;
    String packagePath;
    u8* bytes = nullptr;
    s32 size = 0;
    u32 keptWord = 0;
    s32 referenceCount = 0;

    bool hasPath() const { return !packagePath.isNull(); }
    // Frees the path and the bytes.
    void release();

    // Reads and checks the header and the directory from a package stream.
    // Returns 0, or 4 when the header, check words, CRC-32 or any directory
    // entry is bad, or the stream's code (1 end of data, 2 error) when the
    // data could not be read.
    static s32 readHeader(PackageDirectory& record, InputStream& stream);
    // The position of the entry with exactly that name, or null.
    static const u8* find(const PackageDirectory& record, PureString name);
    // Decodes the entry at a position returned by find or entryAt.
    static void readEntry(const PackageDirectory& record, const u8* position, PackageEntry& entry);
    // The position of the index-th entry, or null past the last one. Walks
    // from the start: to visit every entry, use first and next.
    static const u8* entryAt(const PackageDirectory& record, s32 index);
    // The first entry, and the one after position; null past the last.
    static const u8* first(const PackageDirectory& record);
    static const u8* next(const PackageDirectory& record, const u8* position);
    // The number of entries.
    static s32 entryCount(const PackageDirectory& record);
};

// One open package. Free: no package stream; idle: a stream, not handed
// out; in use: handed to one caller.
struct PackageSlot {
    PackageDirectory* directory = nullptr;
    InputStream* packageStream = nullptr;
    QdzInputStream* compressed = nullptr; // owned by the slot
    bool inUse = false;
    FileSystem* fileSystem = nullptr;
};

// The package layer's lock. Lock order: this lock first, then a file
// system's own lock; a file system that locks takes this one before its own
// in every operation, since the package layer calls file systems (opening a
// package file, closing an evicted slot's stream) while holding it.
OsRecursiveLock& qdPackageLock();

// Package status codes beyond the stream codes: qdPackageOpen gives 0, 2
// (the file cannot be opened, or every slot is in use) or 4 (a corrupt or
// truncated package, refused with a log line).
s32 qdPackageOpen(PackageSlot*& slot, FileSystem* fileSystem, PureString packagePath);
// Gives the slot back (idle); the package file stays open and cached.
void qdPackageClose(PackageSlot* slot);
// The package stream at a stored member, or the slot's compressed stream
// opened on a compressed member; null when no entry has that name. relative
// tells whether the member is stored relative to a reference member.
InputStream* qdPackageOpenMember(PureString name, PackageSlot* slot, bool& relative);
// The same; a missing member calls the error handler and stops the program.
InputStream* qdPackageRequireMember(PureString name, PackageSlot* slot, bool& relative);
// The member's stored bytes (packed size of them) into block, with its
// member size and flags.
bool qdPackageReadMemberRaw(PackageSlot* slot, PureString name, FileBlock& block, bool& relative);
// The in-use slot whose package or compressed stream is that stream.
PackageSlot* qdPackageFindSlot(const InputStream* stream);
// Closes up to maximum idle slots (any number when negative); then frees
// every unreferenced cached directory. Returns the number closed.
s32 qdPackageCloseIdle(s32 maximum);
// Closes the idle slots whose package stream object lies in the range.
void qdPackageCloseIdleInRange(const void* first, std::size_t bytes);
// Closes every slot whose package stream object lies in the range, in use or
// idle: a file system calls it before it frees a pool of stream records. An
// in-use slot's reference stream is given back and the slot freed; its
// holder's streams are then dead, as every stream of the old pool is.
void qdPackageCloseAllInRange(const void* first, std::size_t bytes);
// Closes every slot and frees every directory.
void qdPackageShutdown();
// The slot's index 0-3, for logs and tests.
s32 qdPackageSlotIndex(const PackageSlot* slot);
// The cached directory records, for tests and tools.
const PackageDirectory* qdPackageDirectoryRecord(s32 index);

// The member text of a reference path a relative member needs: the name of
// the member it is stored against, kept in the directory under the member's
// name followed by this suffix.
inline constexpr char PackageReferenceSuffix[] = ".ref";

} // namespace Qd
