// Pooled byte strings: each distinct text exists once in a process-wide pool
// with a reference count; a handle is one pointer to the entry's bytes (null
// for the empty name). Counts change only under the pool's lock, so handles
// may be copied and released on several threads at once.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {

class OsRecursiveLock;

// Entry header, immediately before the text bytes (no terminator follows).
struct InternedStringEntry {
    InternedStringEntry* next;
    s32 refCount;
    s32 length;
    u32 hash;
    char* text() { return reinterpret_cast<char*>(this + 1); }
};

class InternedString {
public:
    InternedString() = default;
    InternedString(const char* data, s32 length) { assign(data, length); }
    explicit InternedString(PureString text) { assign(text); }
    InternedString(const InternedString& other);
    InternedString(InternedString&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
    ~InternedString() { release(); }

    // Takes a reference on other's entry before releasing the old one, so
    // self-assignment is safe.
    InternedString& operator=(const InternedString& other);
    InternedString& operator=(InternedString&& other) noexcept;

    // Interns the text first, then releases the previous entry; a null data
    // pointer makes the handle null.
    void assign(const char* data, s32 length);
    void assign(PureString text) { assign(text.data, text.length); }
    static void assign(InternedString& s, const char* data, s32 length) { s.assign(data, length); }

    // Drops this handle's reference (entry freed at zero) and makes it null.
    void release();
    void clear() { release(); }

    bool isNull() const { return m_text == nullptr; }
    const char* data() const { return m_text; }
    s32 length() const;
    PureString toPureString() const;
    PureString getPureString() const;
    PureString getPureString(s32 n) const;
    // A null handle equals only a view with a null data pointer.
    bool equals(PureString text) const;
    // Reference count of the entry (0 for null), read under the pool lock.
    s32 referenceCount() const;

    bool operator==(const InternedString& other) const { return m_text == other.m_text; }
    bool operator!=(const InternedString& other) const { return m_text != other.m_text; }

    // Finds or creates the entry for the text and takes a reference; returns
    // its bytes (never null).
    static const char* intern(const char* data, s32 length);
    // Unlinks and frees the entry; the caller holds the pool lock and has
    // just brought the count from 1 to 0.
    static void destroyEntry(const char* bytes);
    // Count + 1 under the pool lock.
    static void addReference(const char* bytes);
    // The hash of the pool: h = h * 31 + byte from 5381, bytes unsigned.
    static u32 hash(const char* data, s32 length);
    static InternedStringEntry* entryOf(const char* bytes) {
        return reinterpret_cast<InternedStringEntry*>(const_cast<char*>(bytes)) - 1;
    }

private:
    const char* m_text = nullptr;
};

// The process-wide pool: 8192 buckets, created on the first interning.
class InternedStringPool {
public:
    static constexpr s32 BucketCount = 8192;
    static constexpr u32 BucketMask = 0x1FFF;

    // Empties the pool and frees the bucket array (exit-time teardown). An
    // entry no handle holds is freed at once; one still held leaves the pool
    // and goes with its last handle.
    static void clear();
    static s32 liveEntryCount();
    static s32 bucketCount();
};

// The pool's single lock.
OsRecursiveLock& qdInternedStringLock();

// Compares a name with a NUL-terminated text: a null name equals only a null
// text, a null text equals no name.
bool qdSharedStringEquals(const InternedString& name, const char* text);

} // namespace Qd
