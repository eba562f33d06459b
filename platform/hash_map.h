// A string-keyed map by linear hashing: the table grows one bucket at a time,
// so no insert rehashes the whole table. Entries are never freed singly.
#pragma once
#include "engine/core/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace PlatformLib {

// The end of a chain, an empty bucket and a failed Find all share this value, so it cannot serve
// as an entry index.
inline constexpr Qd::s32 kHashMapNone = 0x7FFFFFFF;

// The one-at-a-time hash of the key bytes.
Qd::u32 HashMapHash(std::string_view key);

// Entries sit in one array in insertion order and are chained by index, so moving the array leaves
// the chains intact. A reference from EntryAt does not survive an Insert that grows it.
template <class V> class HashMap {
public:
    struct Entry {
        std::string key;
        V value{};
        Qd::s32 next = kHashMapNone;
    };

    HashMap() { Clear(); }

    // Always adds an entry (no duplicate check); the key is copied.
    void Insert(std::string_view key, const V& value)
    {
        if (m_entries.size() == m_entries.capacity())
            m_entries.reserve(m_entries.capacity() * 3 / 2);
        const Qd::s32 index = static_cast<Qd::s32>(m_entries.size());
        const Qd::u32 b = BucketOf(HashMapHash(key));
        m_entries.push_back(Entry{std::string(key), value, m_buckets[b]});
        m_buckets[b] = index;
        // Keeps the load at or below 0.8: with 32 buckets the limit is 25.6, so the 26th entry
        // opens bucket 32.
        while (static_cast<double>(m_entries.size()) > 0.8 * static_cast<double>(m_bucketCount))
            Split();
        ++m_count;
    }

    // The entry index, or kHashMapNone.
    Qd::s32 Find(std::string_view key) const
    {
        for (Qd::s32 i = m_buckets[BucketOf(HashMapHash(key))]; i != kHashMapNone; i = m_entries[i].next)
            if (m_entries[i].key == key)
                return i;
        return kHashMapNone;
    }

    bool FindValue(std::string_view key, V& out) const
    {
        const Qd::s32 i = Find(key);
        if (i == kHashMapNone)
            return false;
        out = m_entries[i].value;
        return true;
    }

    void Clear()
    {
        m_entries.clear();
        m_entries.shrink_to_fit();
        m_entries.reserve(32);
        m_buckets.assign(32, kHashMapNone);
        m_bucketCount = 32;
        m_level = 5;
        m_mask = 31;
        m_count = 0;
    }

    const Entry& EntryAt(Qd::s32 i) const { return m_entries[i]; }
    Qd::s32 Count() const { return m_count; }
    Qd::u32 BucketCount() const { return m_bucketCount; }
    Qd::u32 Level() const { return m_level; }
    Qd::u32 Mask() const { return m_mask; }

private:
    // With 33 buckets the mask is 63: hash 40 gives 40, which is not open yet, so 32 is taken off
    // and bucket 8 holds the entry until 40 opens.
    Qd::u32 BucketOf(Qd::u32 h) const
    {
        Qd::u32 i = h & m_mask;
        if (i >= m_bucketCount)
            i -= 1u << (m_level - 1);
        return i;
    }

    void Split()
    {
        // Every allocated slot is open, so the slots double and one more hash bit counts: from 32
        // slots the mask goes from 31 to 63.
        if (m_bucketCount == m_buckets.size()) {
            m_level += 1;
            m_mask = static_cast<Qd::u32>(2 * m_buckets.size() - 1);
            m_buckets.resize(m_buckets.size() * 2, kHashMapNone);
        }
        // The count goes up before the chain is walked, or BucketOf would still fold bucket n back
        // and nothing would move. Bucket 33 takes its entries from bucket 1.
        const Qd::u32 n = m_bucketCount++;
        const Qd::u32 from = n & ((1u << (m_level - 1)) - 1);
        // Points at the index leading to the current entry, so unlinking the chain's head needs no
        // special case.
        Qd::s32* link = &m_buckets[from];
        while (*link != kHashMapNone) {
            Entry& e = m_entries[*link];
            if (BucketOf(HashMapHash(e.key)) == n) {
                const Qd::s32 moved = *link;
                *link = e.next;
                e.next = m_buckets[n];
                m_buckets[n] = moved;
            } else {
                link = &e.next;
            }
        }
    }

    std::vector<Qd::s32> m_buckets;
    Qd::u32 m_bucketCount = 32;
    std::vector<Entry> m_entries;
    Qd::s32 m_count = 0;
    Qd::u32 m_level = 5;
    Qd::u32 m_mask = 31;
};

} // namespace PlatformLib
