// The display's collections: DmArray, a growable array {items, count,
// capacity} whose copies take exactly the source's count as capacity, and
// DmMap, an array of {key, value} entries that appends unsorted and sorts
// (with the display's quicksort) at the next lookup. Keys that are objects
// or counted references compare by the object's full address, never by a
// truncated id. DMIEventEntry is the {event, data} record a display
// interface keeps for the end of an animation or message.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"
#include "table/dmd/dmd_sort.h"

#include <cstdlib>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class DmArray {
public:
    DmArray() = default;
    // Storage of exactly the source's count (even 0) when it has storage.
    DmArray(const DmArray& source) { copyFrom(source); }
    DmArray& operator=(const DmArray& source) {
        if (this != &source) {
            destroy();
            copyFrom(source);
        }
        return *this;
    }
    ~DmArray() { destroy(); }

    Qd::s32 count() const { return count_; }
    Qd::s32 capacity() const { return capacity_; }
    bool hasStorage() const { return items_ != nullptr; }
    T& operator[](Qd::s32 i) { return items_[i]; }
    const T& operator[](Qd::s32 i) const { return items_[i]; }
    T* data() { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

    bool operator==(const DmArray& other) const {
        if (count_ != other.count_)
            return false;
        for (Qd::s32 i = 0; i < count_; ++i)
            if (!(items_[i] == other.items_[i]))
                return false;
        return true;
    }

    Qd::s32 pushBack(const T& value) {
        if (count_ == capacity_) {
            T copy(value); // value may live in this array
            grow();
            new (&items_[count_]) T(std::move(copy));
        } else {
            new (&items_[count_]) T(value);
        }
        return count_++;
    }
    // capacity * 512 / 256, plus one when that equals the old capacity.
    void grow() {
        Qd::s32 next = static_cast<Qd::s32>(static_cast<Qd::s64>(capacity_) * 512 / 256);
        if (next == capacity_)
            ++next;
        moveTo(next);
    }
    void reserve(Qd::s32 n) {
        if (capacity_ < n)
            moveTo(n);
    }
    void removeAt(Qd::s32 i) {
        for (Qd::s32 k = i; k + 1 < count_; ++k)
            items_[k] = std::move(items_[k + 1]);
        items_[--count_].~T();
    }
    void clear() {
        for (Qd::s32 i = 0; i < count_; ++i)
            items_[i].~T();
        count_ = 0;
    }
    void swap(DmArray& other) {
        std::swap(items_, other.items_);
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
    }

private:
    T* items_ = nullptr;
    Qd::s32 count_ = 0;
    Qd::s32 capacity_ = 0;

    static T* allocate(Qd::s32 n) {
        void* p = std::malloc(sizeof(T) * static_cast<size_t>(n > 0 ? n : 1));
        if (!p)
            std::abort();
        return static_cast<T*>(p);
    }
    void copyFrom(const DmArray& source) {
        if (!source.items_)
            return;
        items_ = allocate(source.count_);
        capacity_ = source.count_;
        for (Qd::s32 i = 0; i < source.count_; ++i)
            new (&items_[i]) T(source.items_[i]);
        count_ = source.count_;
    }
    void moveTo(Qd::s32 n) {
        T* grown = allocate(n);
        for (Qd::s32 i = 0; i < count_; ++i) {
            new (&grown[i]) T(std::move(items_[i]));
            items_[i].~T();
        }
        std::free(items_);
        items_ = grown;
        capacity_ = n;
    }
    void destroy() {
        clear();
        std::free(items_);
        items_ = nullptr;
        capacity_ = 0;
    }
};

// Key order: objects by full address, counted references by their object's
// address, numbers numerically.
template <typename K>
struct DmKeyCompare {
    static int compare(const K& a, const K& b) {
        if constexpr (std::is_pointer_v<K>) {
            return std::less<K>()(a, b) ? -1 : (std::less<K>()(b, a) ? 1 : 0);
        } else if constexpr (requires { a.get(); }) {
            return DmKeyCompare<decltype(a.get())>::compare(a.get(), b.get());
        } else {
            return a < b ? -1 : (b < a ? 1 : 0);
        }
    }
};

template <typename K, typename V, class C = DmKeyCompare<K>>
class DmMap {
public:
    struct Entry {
        K key;
        V value;
    };

    Qd::s32 count() const { return entries_.count(); }
    Qd::s32 capacity() const { return entries_.capacity(); }
    bool unsorted() const { return unsorted_ != 0; }
    Entry& at(Qd::s32 i) { return entries_[i]; }
    DmArray<Entry>& entries() { return entries_; }

    // Appends (no search for an equal key); the entry's position.
    Qd::s32 insert(const K& key, const V& value) {
        unsorted_ = 1;
        return entries_.pushBack(Entry{key, value});
    }
    // Replaces the value of a present key (the key and its reference stay),
    // else inserts.
    void set(const K& key, const V& value) {
        Qd::s32 i = find(key);
        if (i >= 0) {
            entries_[i].value = value;
            unsorted_ = 1;
        } else {
            insert(key, value);
        }
    }
    Qd::s32 find(const K& key) {
        if (unsorted_) {
            if (entries_.count() > 1)
                dmQuicksort(entries_.data(), 0, entries_.count() - 1,
                            [](const Entry& x, const Entry& y) { return C::compare(x.key, y.key) < 0; });
            unsorted_ = 0;
        }
        Qd::s32 lo = 0, hi = entries_.count() - 1;
        while (lo <= hi) {
            Qd::s32 mid = (lo + hi) >> 1;
            int c = C::compare(entries_[mid].key, key);
            if (c < 0)
                lo = mid + 1;
            else if (c > 0)
                hi = mid - 1;
            else
                return mid;
        }
        return -1;
    }
    Entry* findEntry(const K& key) {
        Qd::s32 i = find(key);
        return i < 0 ? nullptr : &entries_[i];
    }
    void remove(const K& key) {
        Qd::s32 i = find(key);
        if (i >= 0)
            entries_.removeAt(i);
    }
    void removeAt(Qd::s32 i) { entries_.removeAt(i); }
    void clear() {
        entries_.clear();
        unsorted_ = 0;
    }
    void swap(DmMap& other) {
        entries_.swap(other.entries_);
        std::swap(unsorted_, other.unsorted_);
    }
    // The property setter's form: the entries copied, then the flag.
    void assignFrom(const DmMap& source) {
        entries_ = source.entries_;
        unsorted_ = source.unsorted_;
    }

private:
    DmArray<Entry> entries_;
    Qd::u8 unsorted_ = 0;
};

class Event;
struct DMIEventEntry {
    Event* event = nullptr;
    GLUcs2 data;
};
