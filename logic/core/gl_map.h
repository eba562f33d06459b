// The logic's lazily sorted containers. GLMap appends unsorted and sorts at
// the first lookup after a change; GLMultiMap keeps entries of equal keys in
// insertion order through a sequence number.
#pragma once
#include "engine/core/string.h"
#include "logic/core/gl_array.h"
#include "logic/core/gl_string.h"

#include <algorithm>

// Key order: texts by qdStringCompare (signed bytes, then length), numbers
// numerically.
inline int glKeyCompare(const GLStr& a, const GLStr& b) { return Qd::qdStringCompare(a.view(), b.view()); }
inline int glKeyCompare(Qd::s32 a, Qd::s32 b) { return a < b ? -1 : (a > b ? 1 : 0); }
inline int glKeyCompare(Qd::u32 a, Qd::u32 b) { return a < b ? -1 : (a > b ? 1 : 0); }

template <typename K, typename V>
class GLMap {
public:
    struct Entry {
        K key;
        V value;
    };

    void insert(const K& key, const V& value) {
        entries_.append(Entry{key, value});
        dirty_ = 1;
    }
    // An entry with that key, or null. The sorted part is binary-searched; a
    // short unsorted tail of recent insertions is scanned and merged in once
    // it grows, so loaders that insert and look up in turn stay linear.
    V* find(const K& key) {
        if (dirty_ && entries_.count() - sorted_ > TailLimit)
            sortIfDirty();
        Qd::s32 lo = 0, hi = sorted_;
        while (lo < hi) {
            Qd::s32 mid = lo + (hi - lo) / 2;
            if (glKeyCompare(entries_[mid].key, key) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < sorted_ && glKeyCompare(entries_[lo].key, key) == 0)
            return &entries_[lo].value;
        for (Qd::s32 i = sorted_; i < entries_.count(); ++i)
            if (glKeyCompare(entries_[i].key, key) == 0)
                return &entries_[i].value;
        return nullptr;
    }
    void sortIfDirty() {
        if (!dirty_)
            return;
        auto less = [](const Entry& a, const Entry& b) { return glKeyCompare(a.key, b.key) < 0; };
        Entry* tail = entries_.begin() + sorted_;
        std::stable_sort(tail, entries_.end(), less);
        std::inplace_merge(entries_.begin(), tail, entries_.end(), less);
        sorted_ = entries_.count();
        dirty_ = 0;
    }
    // Removes the entry with that key and value (the first such); false
    // when there is none. The order of the others is kept.
    bool erase(const K& key, const V& value) {
        for (Qd::s32 i = 0; i < entries_.count(); ++i)
            if (glKeyCompare(entries_[i].key, key) == 0 && entries_[i].value == value) {
                entries_.removeAt(i);
                if (i < sorted_)
                    --sorted_;
                return true;
            }
        return false;
    }
    void setCapacity(Qd::s32 n) { entries_.setCapacity(n); }
    void release() {
        entries_.release();
        dirty_ = 0;
        sorted_ = 0;
    }
    Qd::s32 count() const { return entries_.count(); }
    Qd::s32 capacity() const { return entries_.capacity(); }
    Entry& at(Qd::s32 i) { return entries_[i]; }
    GLArray<Entry>& entries() { return entries_; }

private:
    static constexpr Qd::s32 TailLimit = 32;
    GLArray<Entry> entries_;
    Qd::s32 sorted_ = 0;
    Qd::u8 dirty_ = 0;
};

template <typename K, typename V>
class GLMultiMap {
public:
    struct Entry {
        Qd::u32 sequence;
        K key;
        V value;
    };

    virtual ~GLMultiMap() = default;
    virtual GLStr keyText(const K& key) const = 0;
    virtual GLStr valueText(const V& value) const = 0;

    void insert(const K& key, const V& value) {
        entries_.append(Entry{static_cast<Qd::u32>(entries_.count()), key, value});
        dirty_ = 1;
    }
    void sortIfDirty() {
        if (!dirty_)
            return;
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            int c = glKeyCompare(a.key, b.key);
            return c != 0 ? c < 0 : a.sequence < b.sequence;
        });
        dirty_ = 0;
    }
    // Position of the first entry whose key is not below key, -1 when none.
    Qd::s32 lowerBound(const K& key) {
        sortIfDirty();
        Qd::s32 lo = 0, hi = entries_.count();
        while (lo < hi) {
            Qd::s32 mid = lo + (hi - lo) / 2;
            if (glKeyCompare(entries_[mid].key, key) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < entries_.count() ? lo : -1;
    }

    // Visits the values of one key in insertion order; survives insertions
    // made during the walk.
    class Iterator {
    public:
        Iterator(GLMultiMap& map, const K& key) : map_(&map), key_(key) {
            position_ = map.lowerBound(key);
            if (position_ >= 0)
                expected_ = map.entries_[position_].sequence;
        }
        bool next(V& out) {
            if (position_ < 0)
                return false;
            map_->sortIfDirty();
            auto& entries = map_->entries_;
            while (position_ < entries.count() && entries[position_].sequence < expected_)
                ++position_;
            if (position_ >= entries.count() || glKeyCompare(entries[position_].key, key_) != 0)
                return false;
            out = entries[position_].value;
            ++position_;
            if (position_ >= entries.count())
                position_ = -1;
            else
                expected_ = entries[position_].sequence;
            return true;
        }

    private:
        GLMultiMap* map_;
        K key_;
        Qd::s32 position_ = -1;
        Qd::u32 expected_ = 0;
    };

    void setCapacity(Qd::s32 n) { entries_.setCapacity(n); }
    void release() {
        entries_.release();
        dirty_ = 0;
    }
    Qd::s32 count() const { return entries_.count(); }

protected:
    GLArray<Entry> entries_;
    Qd::u8 dirty_ = 0;
};
