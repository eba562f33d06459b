// Counted engine objects: a plain (not interlocked) reference count and a
// virtual destructor. An object is retained and released only by the thread
// that currently owns it. Also the release helpers for arrays of holders and
// the scoped guard over a recursive lock.
#pragma once
#include "engine/core/interned_string.h"
#include "engine/core/types.h"
#include "os/core/lock.h"

namespace Qd {

// A new object starts with one reference, held by its creator.
class SharedObject {
public:
    SharedObject() = default;
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;
    virtual ~SharedObject();

    void addReference() { ++m_referenceCount; }
    // Count - 1; deletes the object at zero.
    void release() {
        if (--m_referenceCount == 0) {
            delete this;
        }
    }
    s32 referenceCount() const { return m_referenceCount; }

private:
    s32 m_referenceCount = 1;
};

using VSharedObject = SharedObject;

// Releases the object in one slot (nothing for null) and clears the slot.
template <class T> void qdReleaseShared(T*& slot) {
    if (slot != nullptr) {
        slot->release();
        slot = nullptr;
    }
}

template <class T> void qdReleaseSharedRange(T** slots, s32 n) {
    for (s32 i = 0; i < n; ++i) {
        qdReleaseShared(slots[i]);
    }
}

// Records holding a counted `channel` (animation tracks).
template <class Track> void qdReleaseAnimationTracks(Track* tracks, s32 n) {
    for (s32 i = 0; i < n; ++i) {
        qdReleaseShared(tracks[i].channel);
    }
}

// Records holding an interned `name` and a counted `object`: the object is
// released first, then the name.
template <class Entry> void qdReleaseNamedObjects(Entry* entries, s32 n) {
    for (s32 i = 0; i < n; ++i) {
        qdReleaseShared(entries[i].object);
        entries[i].name.release();
    }
}

// Destroys n streams in place (each frees a buffer it owns).
template <class Stream> void qdDestroyStreamArray(Stream* streams, s32 n) {
    for (s32 i = 0; i < n; ++i) {
        streams[i].~Stream();
    }
}

// An owner that takes back blocks it handed out.
class BlockOwner {
public:
    virtual ~BlockOwner();
    virtual void releaseBlock(void* block) = 0;
};

// With an owner, a non-null block goes back to it; without one the block is
// freed with array-delete.
void qdFreeWithOwner(void* block, BlockOwner* owner);

// Enters the lock on construction and leaves it on destruction.
class ScopedLock {
public:
    explicit ScopedLock(OsRecursiveLock& lock) : m_lock(&lock) { m_lock->lock(); }
    ~ScopedLock() { m_lock->unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    OsRecursiveLock* m_lock;
};

} // namespace Qd
