// Heap arrays: the growable DynamicArray (doubling from one element) and the
// exactly sized FenceArray, plus the plain array shapes that the array output
// streams write into.
#pragma once
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/core/types.h"

namespace Qd {

// Array-new / array-delete of raw bytes.
struct DefaultMemoryAllocator {
    static void* allocate(std::size_t bytes) { return ::operator new[](bytes == 0 ? 1 : bytes); }
    static void release(void* block) { ::operator delete[](block); }
};

// New capacity = capacity * Factor / 256 in 64 bits; when that is not larger
// (capacity 0), capacity + 1. Factor 512 doubles.
template <int Factor> struct ExponentialGrowth {
    static s32 next(s32 capacity) {
        s64 grown = static_cast<s64>(capacity) * Factor / 256;
        if (grown <= capacity) {
            grown = static_cast<s64>(capacity) + 1;
        }
        return static_cast<s32>(grown);
    }
};

namespace detail {
// Moves n live elements into raw storage; plain records go bytewise.
template <class T> void relocate(T* target, T* source, s32 n) {
    if (n <= 0) {
        return;
    }
    if constexpr (std::is_trivially_copyable_v<T>) {
        std::memcpy(static_cast<void*>(target), static_cast<const void*>(source), sizeof(T) * static_cast<std::size_t>(n));
    } else {
        for (s32 i = 0; i < n; ++i) {
            ::new (static_cast<void*>(target + i)) T(std::move(source[i]));
            source[i].~T();
        }
    }
}
template <class T> void destroyRange(T* items, s32 n) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
        for (s32 i = 0; i < n; ++i) {
            items[i].~T();
        }
    }
}
} // namespace detail

// Growable array {items, count, capacity}; 0 <= count <= capacity. With no
// block, growth starts from one element whatever capacity says.
template <class T, class Growth = ExponentialGrowth<512>, class Allocator = DefaultMemoryAllocator>
class DynamicArray {
public:
    DynamicArray() = default;
    DynamicArray(const DynamicArray& source) { copyFrom(source); }
    DynamicArray(DynamicArray&& source) noexcept
        : m_items(source.m_items), m_count(source.m_count), m_capacity(source.m_capacity) {
        source.m_items = nullptr;
        source.m_count = 0;
        source.m_capacity = 0;
    }
    ~DynamicArray() { freeStorage(); }

    // The old block is freed first; the copy holds exactly source.count
    // elements (capacity = count); a source without a block leaves none.
    DynamicArray& operator=(const DynamicArray& source) {
        if (this != &source) {
            freeStorage();
            copyFrom(source);
        }
        return *this;
    }
    DynamicArray& operator=(DynamicArray&& source) noexcept {
        if (this != &source) {
            freeStorage();
            m_items = source.m_items;
            m_count = source.m_count;
            m_capacity = source.m_capacity;
            source.m_items = nullptr;
            source.m_count = 0;
            source.m_capacity = 0;
        }
        return *this;
    }

    T* items() { return m_items; }
    const T* items() const { return m_items; }
    T* data() { return m_items; }
    const T* data() const { return m_items; }
    s32 count() const { return m_count; }
    s32 size() const { return m_count; }
    s32 capacity() const { return m_capacity; }
    bool isEmpty() const { return m_count == 0; }
    bool hasStorage() const { return m_items != nullptr; }

    T& operator[](s32 i) { return m_items[i]; }
    const T& operator[](s32 i) const { return m_items[i]; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }
    T& last() { return m_items[m_count - 1]; }

    void append(const T& value) {
        if (m_items == nullptr || m_count >= m_capacity) {
            T copy(value); // value may live in the block that grow() frees
            grow();
            ::new (static_cast<void*>(m_items + m_count)) T(std::move(copy));
        } else {
            ::new (static_cast<void*>(m_items + m_count)) T(value);
        }
        ++m_count;
    }
    void append(T&& value) {
        if (m_items == nullptr || m_count >= m_capacity) {
            T moved(std::move(value));
            grow();
            ::new (static_cast<void*>(m_items + m_count)) T(std::move(moved));
        } else {
            ::new (static_cast<void*>(m_items + m_count)) T(std::move(value));
        }
        ++m_count;
    }

    // One growth step: a first block of one element, then doubling.
    void grow() {
        if (m_items == nullptr) {
            m_items = static_cast<T*>(Allocator::allocate(sizeof(T)));
            m_capacity = 1;
            m_count = 0;
            return;
        }
        reallocate(Growth::next(m_capacity));
    }

    // A block of exactly c elements; the caller keeps c >= count.
    void setCapacity(s32 c) { reallocate(c); }

    // Grows (by the growth policy) until n fits, then value-initialises new
    // elements or destroys surplus ones.
    void resize(s32 n) {
        while (m_items == nullptr || n > m_capacity) {
            grow();
        }
        for (s32 i = m_count; i < n; ++i) {
            ::new (static_cast<void*>(m_items + i)) T();
        }
        if (n < m_count) {
            detail::destroyRange(m_items + n, m_count - n);
        }
        m_count = n;
    }

    void insertAt(s32 index, const T& value) {
        T copy(value);
        if (m_items == nullptr || m_count >= m_capacity) {
            grow();
        }
        shiftUp(index);
        ::new (static_cast<void*>(m_items + index)) T(std::move(copy));
        ++m_count;
    }
    void removeAt(s32 index) {
        m_items[index].~T();
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(m_items + index), static_cast<const void*>(m_items + index + 1),
                         sizeof(T) * static_cast<std::size_t>(m_count - index - 1));
        } else {
            for (s32 i = index; i + 1 < m_count; ++i) {
                ::new (static_cast<void*>(m_items + i)) T(std::move(m_items[i + 1]));
                m_items[i + 1].~T();
            }
        }
        --m_count;
    }
    void removeLast() {
        --m_count;
        m_items[m_count].~T();
    }

    // Destroys the elements, keeps the block.
    void clear() {
        detail::destroyRange(m_items, m_count);
        m_count = 0;
    }
    // Destroys the elements and frees the block.
    void freeStorage() {
        if (m_items != nullptr) {
            detail::destroyRange(m_items, m_count);
            Allocator::release(m_items);
        }
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

private:
    void copyFrom(const DynamicArray& source) {
        if (source.m_items == nullptr) {
            return;
        }
        m_items = static_cast<T*>(Allocator::allocate(sizeof(T) * static_cast<std::size_t>(source.m_count)));
        for (s32 i = 0; i < source.m_count; ++i) {
            ::new (static_cast<void*>(m_items + i)) T(source.m_items[i]);
        }
        m_count = source.m_count;
        m_capacity = source.m_count;
    }
    void reallocate(s32 c) {
        T* block = static_cast<T*>(Allocator::allocate(sizeof(T) * static_cast<std::size_t>(c)));
        if (m_items != nullptr) {
            detail::relocate(block, m_items, m_count);
            Allocator::release(m_items);
        } else {
            m_count = 0;
        }
        m_items = block;
        m_capacity = c;
    }
    void shiftUp(s32 index) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(m_items + index + 1), static_cast<const void*>(m_items + index),
                         sizeof(T) * static_cast<std::size_t>(m_count - index));
        } else {
            for (s32 i = m_count; i > index; --i) {
                ::new (static_cast<void*>(m_items + i)) T(std::move(m_items[i - 1]));
                m_items[i - 1].~T();
            }
        }
    }

    T* m_items = nullptr;
    s32 m_count = 0;
    s32 m_capacity = 0;
};

// Frees an array's block (and its elements) when it has one.
template <class T, class G, class A> void qdFreeArrayStorage(DynamicArray<T, G, A>& a) { a.freeStorage(); }

// Fixed heap array {data, size}, sized exactly; copies are deep.
template <class T, class Allocator = DefaultMemoryAllocator> class FenceArray {
public:
    FenceArray() = default;
    explicit FenceArray(s32 size) { allocate(size); }
    FenceArray(const T* source, s32 size) { copyFrom(source, size); }
    FenceArray(const FenceArray& source) { copyFrom(source.m_data, source.m_size); }
    FenceArray(FenceArray&& source) noexcept : m_data(source.m_data), m_size(source.m_size) {
        source.m_data = nullptr;
        source.m_size = 0;
    }
    ~FenceArray() { release(); }

    FenceArray& operator=(const FenceArray& source) {
        assign(source, *this);
        return *this;
    }
    FenceArray& operator=(FenceArray&& source) noexcept {
        if (this != &source) {
            release();
            m_data = source.m_data;
            m_size = source.m_size;
            source.m_data = nullptr;
            source.m_size = 0;
        }
        return *this;
    }

    // Deep copy: the new block is made before the target's old one is freed.
    static void assign(const FenceArray& source, FenceArray& target) {
        if (&source == &target) {
            return;
        }
        FenceArray copy(source);
        target.release();
        target.m_data = copy.m_data;
        target.m_size = copy.m_size;
        copy.m_data = nullptr;
        copy.m_size = 0;
    }

    // Replaces the contents with size value-initialised elements.
    void allocate(s32 size) {
        release();
        if (size < 0) {
            return;
        }
        m_data = static_cast<T*>(Allocator::allocate(sizeof(T) * static_cast<std::size_t>(size)));
        for (s32 i = 0; i < size; ++i) {
            ::new (static_cast<void*>(m_data + i)) T();
        }
        m_size = size;
    }
    void release() {
        if (m_data != nullptr) {
            detail::destroyRange(m_data, m_size);
            Allocator::release(m_data);
        }
        m_data = nullptr;
        m_size = 0;
    }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    s32 size() const { return m_size; }
    bool isNull() const { return m_data == nullptr; }
    T& operator[](s32 i) { return m_data[i]; }
    const T& operator[](s32 i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    void copyFrom(const T* source, s32 size) {
        if (source == nullptr) {
            return;
        }
        m_data = static_cast<T*>(Allocator::allocate(sizeof(T) * static_cast<std::size_t>(size)));
        for (s32 i = 0; i < size; ++i) {
            ::new (static_cast<void*>(m_data + i)) T(source[i]);
        }
        m_size = size;
    }

    T* m_data = nullptr;
    s32 m_size = 0;
};

// A caller's storage {data, count, capacity}: the array output streams append
// at data + count and never beyond capacity.
template <class T> struct StaticArrayBase {
    T* data = nullptr;
    s32 count = 0;
    s32 capacity = 0;

    StaticArrayBase() = default;
    StaticArrayBase(T* d, s32 cap) : data(d), count(0), capacity(cap) {}
};

// N elements inside the object, with a count of those in use.
template <class T, int N> struct EmbeddedFenceArray {
    static constexpr s32 Capacity = N;
    T data[N];
    s32 count = 0;
};

// An embedded part followed by a dynamic spill part.
template <class Embedded, class Dynamic> struct CompoundArray {
    Embedded embedded;
    Dynamic dynamic;
};

} // namespace Qd
