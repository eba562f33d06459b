/*
 * Keeps one counted entry per distinct text and hands out pointers to its bytes, so equal names
 * can be compared by pointer. Interning hashes the text, searches one bucket chain and either
 * raises the count or links a new entry; releasing the last handle unlinks and frees it. Counts
 * and chains change under one lock. Clearing the pool cuts held entries loose, so the same text
 * interned later gets a new entry with another address.
 */
#include "engine/core/interned_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "os/core/lock.h"

namespace Qd {

namespace {

// The pool lives for the whole process and is never destroyed, so handles
// held by static objects may still be released during exit.
struct Pool {
    // Recursive, so a thread that holds it through qdInternedStringLock can still copy and release
    // handles.
    OsRecursiveLock lock;
    InternedStringEntry** buckets = nullptr;
    s32 bucketCount = 0;
    s32 liveEntries = 0;
};

Pool& pool() {
    // Built on the first call, so static objects elsewhere can intern before this unit's own
    // statics are set up.
    static Pool* p = new Pool();
    return *p;
}

// Creates the bucket array on first use; called with the lock held so that a
// second thread never sees a half-made table.
void ensureBuckets(Pool& p) {
    // A zero count means first use or a cleared pool. It is set only after the allocation
    // succeeds, so a later call can try again after a throw.
    if (p.bucketCount == 0) {
        std::free(p.buckets);
        p.buckets = static_cast<InternedStringEntry**>(
            std::calloc(InternedStringPool::BucketCount, sizeof(InternedStringEntry*)));
        if (p.buckets == nullptr) {
            throw std::bad_alloc();
        }
        p.bucketCount = InternedStringPool::BucketCount;
    }
}

} // namespace

OsRecursiveLock& qdInternedStringLock() { return pool().lock; }

u32 InternedString::hash(const char* data, s32 length) {
    u32 h = 5381;
    for (s32 i = 0; i < length; ++i) {
        // The cast keeps bytes above 127 positive where char is signed.
        h = h * 31u + static_cast<u8>(data[i]);
    }
    return h;
}

const char* InternedString::intern(const char* data, s32 length) {
    const u32 h = hash(data, length);
    Pool& p = pool();
    OsLockGuard guard(p.lock);
    ensureBuckets(p);
    // A reference to the slot itself, so assigning head below relinks the chain. The mask works as
    // a modulo because the bucket count is a power of two: hash 166908 goes to bucket 3068.
    InternedStringEntry*& head = p.buckets[h & InternedStringPool::BucketMask];
    for (InternedStringEntry* e = head; e != nullptr; e = e->next) {
        // Length and hash rule out nearly all other entries before the bytes are compared; a zero
        // length skips memcmp, so data may then be null.
        if (e->length == length && e->hash == h &&
            (length == 0 || std::memcmp(e->text(), data, static_cast<std::size_t>(length)) == 0)) {
            ++e->refCount;
            return e->text();
        }
    }
    // Header and text share one block, which lets entryOf step back from the bytes to the header.
    void* block = std::malloc(sizeof(InternedStringEntry) + static_cast<std::size_t>(length));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    InternedStringEntry* e = static_cast<InternedStringEntry*>(block);
    e->next = head;
    e->refCount = 1;
    e->length = length;
    e->hash = h;
    if (length > 0) {
        std::memcpy(e->text(), data, static_cast<std::size_t>(length));
    }
    head = e;
    ++p.liveEntries;
    return e->text();
}

namespace {
// The link of an entry the pool's clear left to its remaining handles.
InternedStringEntry* const kOrphanedEntry = reinterpret_cast<InternedStringEntry*>(alignof(InternedStringEntry));
} // namespace

void InternedString::destroyEntry(const char* bytes) {
    Pool& p = pool();
    InternedStringEntry* e = entryOf(bytes);
    // The clear has already dropped this entry from the buckets and the live count, so only its
    // memory is left to free. The marker is compared, never followed.
    if (e->next == kOrphanedEntry) {
        std::free(e);
        return;
    }
    InternedStringEntry** link = &p.buckets[e->hash & InternedStringPool::BucketMask];
    // The walk has no null test: the entry must be in its chain, which is why orphans return
    // above.
    while (*link != e) {
        link = &(*link)->next;
    }
    *link = e->next;
    --p.liveEntries;
    std::free(e);
}

void InternedString::addReference(const char* bytes) {
    if (bytes == nullptr) {
        return;
    }
    OsLockGuard guard(pool().lock);
    // The caller must already be sure of a live reference, as the lock alone does not keep the
    // entry from being freed before this call.
    ++entryOf(bytes)->refCount;
}

InternedString::InternedString(const InternedString& other) : m_text(other.m_text) { addReference(m_text); }

InternedString& InternedString::operator=(const InternedString& other) {
    const char* text = other.m_text;
    addReference(text);
    // Clears m_text, which is also other.m_text on self-assignment; hence the local copy.
    release();
    m_text = text;
    return *this;
}

InternedString& InternedString::operator=(InternedString&& other) noexcept {
    if (this != &other) {
        release();
        m_text = other.m_text;
        other.m_text = nullptr;
    }
    return *this;
}

void InternedString::assign(const char* data, s32 length) {
    // The new text may lie inside the entry this handle is about to drop, and if interning throws
    // the handle keeps its old name.
    const char* text = data != nullptr ? intern(data, length) : nullptr;
    release();
    m_text = text;
}

void InternedString::release() {
    if (m_text == nullptr) {
        return;
    }
    {
        // One lock spans the decrement and the unlinking, so no other thread can find the entry at
        // count zero and revive it.
        OsLockGuard guard(pool().lock);
        InternedStringEntry* e = entryOf(m_text);
        if (--e->refCount == 0) {
            destroyEntry(m_text);
        }
    }
    m_text = nullptr;
}

s32 InternedString::length() const { return m_text == nullptr ? 0 : entryOf(m_text)->length; }

PureString InternedString::toPureString() const {
    // The view takes no reference and is valid only while a handle keeps the entry.
    return m_text == nullptr ? PureString() : PureString(m_text, entryOf(m_text)->length);
}

PureString InternedString::getPureString() const { return toPureString(); }

PureString InternedString::getPureString(s32 n) const { return qdStringLeft(toPureString(), n); }

bool InternedString::equals(PureString text) const {
    if (m_text == nullptr || text.data == nullptr) {
        return m_text == nullptr && text.data == nullptr;
    }
    const s32 n = entryOf(m_text)->length;
    return n == text.length && (n == 0 || std::memcmp(m_text, text.data, static_cast<std::size_t>(n)) == 0);
}

s32 InternedString::referenceCount() const {
    if (m_text == nullptr) {
        return 0;
    }
    OsLockGuard guard(pool().lock);
    return entryOf(m_text)->refCount;
}

void InternedStringPool::clear() {
    Pool& p = pool();
    OsLockGuard guard(p.lock);
    if (p.buckets != nullptr) {
        for (s32 i = 0; i < p.bucketCount; ++i) {
            InternedStringEntry* e = p.buckets[i];
            while (e != nullptr) {
                // Read first, since the entry's link is overwritten or its memory freed below.
                InternedStringEntry* next = e->next;
                // An entry a handle still holds (a static released after the
                // exit list) leaves the pool now and is freed with its last
                // handle, never read after it is freed.
                if (e->refCount > 0)
                    e->next = kOrphanedEntry;
                else
                    std::free(e);
                e = next;
            }
        }
    }
    std::free(p.buckets);
    p.buckets = nullptr;
    p.bucketCount = 0;
    p.liveEntries = 0;
}

s32 InternedStringPool::liveEntryCount() {
    OsLockGuard guard(pool().lock);
    return pool().liveEntries;
}

s32 InternedStringPool::bucketCount() {
    OsLockGuard guard(pool().lock);
    return pool().bucketCount;
}

bool qdSharedStringEquals(const InternedString& name, const char* text) {
    if (name.isNull() || text == nullptr) {
        return name.isNull() && text == nullptr;
    }
    return name.equals(qdStringFromText(text));
}

} // namespace Qd
