// Map-valued properties: GLKeyedMap, the logic's lazily sorted map of
// property values (entries appended unsorted, sorted at the next lookup,
// equal keys allowed), and GLMapPVP, whose every form is assembled from the
// key and value providers' forms of each entry.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/core/gl_array.h"
#include "logic/core/tokenizer.h"
#include "logic/providers/provider_text.h"

#include <functional>
#include <string>
#include <utility>

// Key order: references by identity (address order), texts by
// qdStringCompare, numbers numerically.
template <typename K>
struct GLDefaultCompare {
    static int compare(const K& a, const K& b) {
        if constexpr (std::is_pointer_v<K>) {
            // std::less gives a total order even for unrelated pointers, which a plain < does not
            // promise. Addresses vary, so the sorted order may differ from run to run.
            return std::less<K>()(a, b) ? -1 : (std::less<K>()(b, a) ? 1 : 0);
        } else if constexpr (requires { a.get(); }) {
            // Types with a get() are ordered by what it returns; a raw pointer there leads to the
            // identity order above.
            return GLDefaultCompare<decltype(a.get())>::compare(a.get(), b.get());
        } else if constexpr (std::is_same_v<K, GLStr>) {
            return Qd::qdStringCompare(a.view(), b.view());
        } else {
            return a < b ? -1 : (b < a ? 1 : 0);
        }
    }
};

// A zero unsorted_ promises that the entries are in key order, which the binary search in find
// depends on. Keys must therefore not be altered through entry().
template <typename K, typename V, class C = GLDefaultCompare<K>>
class GLKeyedMap {
public:
    struct Entry {
        K key;
        V value;
    };

    Qd::s32 count() const { return entries_.count(); }
    Qd::s32 capacity() const { return entries_.capacity(); }
    bool isUnsorted() const { return unsorted_ != 0; }
    // i is a place in storage, not a lasting handle: the next lookup may sort and put another
    // entry there.
    Entry& entry(Qd::s32 i) { return entries_[i]; }
    const Entry& entry(Qd::s32 i) const { return entries_[i]; }

    void reserve(Qd::s32 n) { entries_.setCapacity(n); }
    // Appends without looking for the key; returns the entry's index.
    Qd::s32 insert(const K& key, const V& value) {
        unsorted_ = 1;
        entries_.append(Entry{key, value});
        // Good until the next lookup, which sorts and may move the entry.
        return entries_.count() - 1;
    }
    // Index of an entry with that key (any one of equal keys), -1 when none.
    Qd::s32 find(const K& key) {
        // Lookups may reorder the entries, which is why find is not const.
        sortIfUnsorted();
        Qd::s32 low = 0, high = entries_.count() - 1;
        // With keys 2, 5, 9 and a search for 9, middle is 1, then low becomes 2 and index 2
        // matches. An empty map starts with high at -1 and skips the loop.
        while (low <= high) {
            Qd::s32 middle = (low + high) / 2;
            int c = C::compare(key, entries_[middle].key);
            if (c == 0)
                return middle;
            if (c > 0)
                low = middle + 1;
            else
                high = middle - 1;
        }
        return -1;
    }
    // The pointer leads into the array, so use it before the next insert, removal or sort.
    Entry* findEntry(const K& key) {
        Qd::s32 i = find(key);
        return i < 0 ? nullptr : &entries_[i];
    }
    // Among equal keys only the entry that find hits is overwritten; the others keep their values.
    void set(const K& key, const V& value) {
        Qd::s32 i = find(key);
        if (i >= 0)
            entries_[i].value = value;
        else
            insert(key, value);
        // Raised on both paths, so the next lookup sorts again even after a plain overwrite.
        unsorted_ = 1;
    }
    // Removes one entry, so further entries with an equal key remain.
    void erase(const K& key) {
        Qd::s32 i = find(key);
        if (i >= 0)
            entries_.removeAt(i);
    }
    // The flag is left alone, so a sorted map relies on the array keeping the remaining entries in
    // order.
    void removeAt(Qd::s32 i) { entries_.removeAt(i); }
    void clear() {
        entries_.clear();
        unsorted_ = 0;
    }
    void swap(GLKeyedMap& other) {
        std::swap(entries_, other.entries_);
        // The flag describes the entries, so it has to travel with them.
        std::swap(unsorted_, other.unsorted_);
    }
    // The sort is not stable: entries with equal keys may end up in a different order from that of
    // their insertion.
    void sortIfUnsorted() {
        if (!unsorted_)
            return;
        if (entries_.count() > 1)
            quicksort(0, entries_.count() - 1);
        unsorted_ = 0;
    }

private:
    GLArray<Entry> entries_;
    Qd::u8 unsorted_ = 0;

    // Compares by index, so the pivot entry must stay in place while a range is being partitioned.
    int cmp(Qd::s32 i, Qd::s32 j) const { return C::compare(entries_[i].key, entries_[j].key); }
    void swapAt(Qd::s32 i, Qd::s32 j) {
        if (i != j)
            std::swap(entries_[i], entries_[j]);
    }
    // Quicksort with a median-of-three pivot; short ranges by selection.
    void quicksort(Qd::s32 low, Qd::s32 high) {
        while (high - low + 1 >= 8) {
            Qd::s32 middle = low + (high - low) / 2;
            // These three steps put low, middle and high in order. That improves the pivot and
            // also leaves a key at low that is not above it, which stops the downward scan.
            if (cmp(middle, low) < 0)
                swapAt(middle, low);
            if (cmp(high, low) < 0)
                swapAt(high, low);
            if (cmp(high, middle) < 0)
                swapAt(high, middle);
            swapAt(middle, high - 1); // pivot next to the end
            // For low 0 and high 9 the pivot waits at 8, and the scans first look at 1 and 7.
            Qd::s32 pivot = high - 1, i = low, j = high - 1;
            for (;;) {
                // No bounds test is needed: i stops at the pivot itself at the latest, and j at
                // low. Both scans also stop on equal keys, which keeps the split even when many
                // keys repeat.
                while (cmp(++i, pivot) < 0) {
                }
                while (cmp(--j, pivot) > 0) {
                }
                if (i >= j)
                    break;
                swapAt(i, j);
            }
            // i now marks the first key not below the pivot, so this swap puts the pivot in its
            // final place and neither side includes it again.
            swapAt(i, high - 1);
            // Recurse into the smaller side, loop over the larger.
            if (i - low < high - i) {
                // The recursed side holds less than half of the range, so the stack depth stays
                // logarithmic even with poor pivots.
                quicksort(low, i - 1);
                low = i + 1;
            } else {
                quicksort(i + 1, high);
                high = i - 1;
            }
        }
        // Finishes the fewer than eight entries left over; an empty range, with low above high,
        // falls straight through.
        for (Qd::s32 a = low; a < high; ++a) {
            Qd::s32 smallest = a;
            for (Qd::s32 b = a + 1; b <= high; ++b)
                if (cmp(b, smallest) < 0)
                    smallest = b;
            swapAt(a, smallest);
        }
    }
};

namespace GLMapDetail {
void logCappedCount(Qd::s32 count);
}

template <typename K, typename V, class PK, class PV, class C = GLDefaultCompare<K>>
class GLMapPVP : public GLPropertyValueProvider<GLKeyedMap<K, V, C>> {
public:
    using Map = GLKeyedMap<K, V, C>;
    // The largest count that readBuffer's signed 16-bit reading still sees as positive.
    static constexpr Qd::s32 MaxStoredCount = 32767;

    // The key and value providers of this map class alone.
    static PK& keyProvider() {
        static PK provider;
        return provider;
    }
    static PV& valueProvider() {
        static PV provider;
        return provider;
    }

    void getProviderText(GLStr& out, Qd::u32) const override {
        static const GLStr kept = glKeptStr("Map<" + keyTypeName() + "," + valueTypeName() + ">");
        out = kept;
    }
    void getTypeName(GLStr& out) const override {
        static const GLStr kept = glKeptStr(keyTypeName() + "->" + valueTypeName());
        out = kept;
    }

    const void* parseAny(GLEngine* engine, const GLToken& text) override {
        Map parsed = fromText(engine, text);
        // Kept in the provider, so the returned pointer shows this result only until the next
        // parseAny call.
        this->parsedValue = parsed;
        return &this->parsedValue;
    }

    // "{key:value, ...}" in storage order; never "None".
    void toText(GLStr& out, GLBlockAllocator& allocator, const Map& value) const override {
        // An empty map gives {}. Entries not yet sorted appear in the order they were appended.
        std::string s = "{";
        for (Qd::s32 i = 0; i < value.count(); ++i) {
            if (i)
                s += ", ";
            GLStr k, v;
            keyProvider().toText(k, allocator, value.entry(i).key);
            valueProvider().toText(v, allocator, value.entry(i).value);
            s += glStdString(k);
            s += ':';
            s += glStdString(v);
        }
        s += "}";
        out = glOwnedStr(s);
    }
    void readStream(GLEngine*, GLLogicReader&, Map& destination) override { destination = this->unsetValue; }

    // Tokens "key:value"; bare braces and commas, and tokens without a
    // colon, are skipped; a repeated key gives a second entry.
    Map fromText(GLEngine* engine, const GLToken& text) override {
        Map result;
        result.reserve(16);
        GLTokenList tokens;
        tokens.setCapacity(16);
        glTokenize(text, tokens);
        for (const GLToken& token : tokens) {
            if (glTokenIs(token, '{') || glTokenIs(token, ',') || glTokenIs(token, '}'))
                continue;
            GLToken t = glStripElementBraces(token);
            Qd::s32 colon = -1;
            // The first colon splits the token, so a value may contain colons but a key may not:
            // a:b:c gives key a and value b:c.
            for (Qd::s32 i = 0; i < t.length; ++i)
                if (t.data[i] == ':') {
                    colon = i;
                    break;
                }
            if (colon < 0)
                continue;
            // For speed:12 the length is 8 and colon is 5, leaving 5 characters of key and 8 - 5 -
            // 1 = 2 of value.
            GLToken keyText(t.data, colon), valueText(t.data + colon + 1, t.length - colon - 1);
            K key = keyProvider().fromText(engine, keyText);
            V value = valueProvider().fromText(engine, valueText);
            // A part that failed to parse still yields an entry, with whatever its provider fell
            // back to.
            result.insert(key, value);
        }
        return result;
    }

    void writeBuffer(DataBufferStream& stream, const Map& value, Qd::u32 version) const override {
        Qd::s32 n = value.count();
        if (n > MaxStoredCount) {
            GLMapDetail::logCappedCount(n);
            // The entries kept are the first in storage order, which need not be the lowest keys.
            n = MaxStoredCount;
        }
        glBufferWriteU16(stream, static_cast<Qd::u16>(n));
        for (Qd::s32 i = 0; i < n; ++i) {
            // Pairs follow each other without lengths or separators, so readBuffer must take key
            // and value in this same order and with the same version.
            keyProvider().writeBuffer(stream, value.entry(i).key, version);
            valueProvider().writeBuffer(stream, value.entry(i).value, version);
        }
    }
    void readBuffer(GLEngine* engine, DataBufferStream& stream, Map& destination, Qd::u32 version) override {
        // Read as signed, so 0x8000 and above turn negative and give an empty map.
        Qd::s32 n = static_cast<Qd::s16>(glBufferReadU16(stream));
        // Comes before the early return, so a count of zero also drops the old entries.
        destination.clear();
        if (n <= 0)
            return;
        if (n > destination.capacity())
            destination.reserve(n);
        for (Qd::s32 i = 0; i < n; ++i) {
            // Separate statements fix the order of the two reads; as arguments of one call they
            // could run in either order.
            K key = keyProvider().readBufferValue(engine, stream, version);
            V value = valueProvider().readBufferValue(engine, stream, version);
            destination.insert(key, value);
        }
    }
    Map readBufferValue(GLEngine* engine, DataBufferStream& stream, Qd::u32 version) override {
        Map m;
        readBuffer(engine, stream, m, version);
        return m;
    }

    // count(b) - count(a) when the counts differ; else the first differing
    // key decides (1 when a's orders after b's); values are not compared.
    int compare(const Map& a, const Map& b) const override {
        if (a.count() != b.count())
            return b.count() - a.count();
        // Goes by storage order without sorting, so maps with the same keys appended in different
        // orders can differ.
        for (Qd::s32 i = 0; i < a.count(); ++i) {
            int c = C::compare(a.entry(i).key, b.entry(i).key);
            if (c != 0)
                return c > 0 ? 1 : -1;
        }
        return 0;
    }

private:
    static std::string keyTypeName() {
        GLStr n;
        keyProvider().getTypeName(n);
        return glStdString(n);
    }
    static std::string valueTypeName() {
        GLStr n;
        valueProvider().getTypeName(n);
        return glStdString(n);
    }
};
