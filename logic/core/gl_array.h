// Growable array of the logic's records {items, count, capacity}: grows to
// twice its capacity (1 when empty); copies have exactly the source's count
// as capacity. Elements holding logic strings copy and release them through
// their own copy constructor and destructor.
#pragma once
#include "engine/core/types.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// Keeps elements in raw malloc storage where only the first count_ slots hold constructed objects;
// placement new makes them and explicit destructor calls end them. Appending and inserting compare
// count_ with capacity_ first and, when full, go through grow() to reallocate(), which moves the
// elements into a new block. Pointers, references and iterators into the array therefore stop
// being valid when the capacity changes. Element access relies on the caller's index being below
// count_.
template <typename T>
class GLArray {
public:
    GLArray() = default;
    GLArray(const GLArray& other) { *this = other; }
    GLArray(GLArray&& other) noexcept : items_(other.items_), count_(other.count_), capacity_(other.capacity_) {
        other.items_ = nullptr;
        other.count_ = other.capacity_ = 0;
    }
    ~GLArray() { release(); }

    GLArray& operator=(const GLArray& source) {
        if (this == &source)
            return *this;
        release();
        if (!source.items_)
            return *this;
        // A source emptied by clear() still has a buffer but no elements. Skipping it avoids a
        // malloc of zero bytes, which may return null and would then abort in allocateItems().
        if (source.count_) {
            items_ = allocateItems(source.count_);
            capacity_ = source.count_;
            for (Qd::s32 i = 0; i < source.count_; ++i)
                new (&items_[i]) T(source.items_[i]);
            count_ = source.count_;
        }
        return *this;
    }
    GLArray& operator=(GLArray&& source) noexcept {
        if (this != &source) {
            release();
            // After release() this array holds null, 0 and 0, so the swaps hand exactly that empty
            // state to source.
            std::swap(items_, source.items_);
            std::swap(count_, source.count_);
            std::swap(capacity_, source.capacity_);
        }
        return *this;
    }

    Qd::s32 count() const { return count_; }
    Qd::s32 capacity() const { return capacity_; }
    bool empty() const { return count_ == 0; }
    T& operator[](Qd::s32 i) { return items_[i]; }
    const T& operator[](Qd::s32 i) const { return items_[i]; }
    T* data() { return items_; }
    const T* data() const { return items_; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }
    T& last() { return items_[count_ - 1]; }

    // Five appends to an empty array take the capacity through 1, 2, 4 and 8.
    void grow() { reallocate(capacity_ ? capacity_ * 2 : 1); }
    // Exactly n elements of room, only when n exceeds the current capacity.
    void setCapacity(Qd::s32 n) {
        if (n > capacity_)
            reallocate(n);
    }
    T& append(const T& value) {
        if (count_ == capacity_) {
            // value may live inside this array
            T copy(value);
            grow();
            return *new (&items_[count_++]) T(std::move(copy));
        }
        return *new (&items_[count_++]) T(value);
    }
    T& append(T&& value) {
        if (count_ == capacity_) {
            // The value is moved out first because grow() destroys the old elements and frees the
            // block it may refer into.
            T moved(std::move(value));
            grow();
            return *new (&items_[count_++]) T(std::move(moved));
        }
        return *new (&items_[count_++]) T(std::move(value));
    }
    template <typename... Args>
    T& emplace(Args&&... args) {
        if (count_ == capacity_)
            grow();
        return *new (&items_[count_++]) T(std::forward<Args>(args)...);
    }
    void insertAt(Qd::s32 index, const T& value) {
        // The copy is taken before anything moves, since value may be an element that the growth
        // or the shift displaces.
        T copy(value);
        if (count_ == capacity_)
            grow();
        // Slot count_ is raw memory, so an object must live there before the loop assigns to it.
        // Inserting x at 1 into a, b, c moves c to slot 3 and b to slot 2, then puts x in slot 1.
        new (&items_[count_]) T();
        for (Qd::s32 i = count_; i > index; --i)
            items_[i] = std::move(items_[i - 1]);
        items_[index] = std::move(copy);
        ++count_;
    }
    void removeAt(Qd::s32 index) {
        // Removing index 1 from a, b, c, d moves c and d down one slot each; the vacated last slot
        // is then destroyed. The order is kept, and index must be below count_.
        for (Qd::s32 i = index; i + 1 < count_; ++i)
            items_[i] = std::move(items_[i + 1]);
        items_[--count_].~T();
    }
    // Destroys the elements; the buffer is kept.
    void clear() {
        for (Qd::s32 i = 0; i < count_; ++i)
            items_[i].~T();
        count_ = 0;
    }
    // Drops elements from n on (n <= count).
    void truncate(Qd::s32 n) {
        while (count_ > n)
            items_[--count_].~T();
    }
    // Destroys the elements and frees the buffer.
    void release() {
        // The destructors must run while the buffer still exists; clear() also sets count_ to 0.
        clear();
        std::free(items_);
        items_ = nullptr;
        capacity_ = 0;
    }

private:
    T* items_ = nullptr;
    Qd::s32 count_ = 0;
    Qd::s32 capacity_ = 0;

    static T* allocateItems(Qd::s32 n) {
        void* p = std::malloc(static_cast<size_t>(n) * sizeof(T));
        if (!p)
            std::abort();
        return static_cast<T*>(p);
    }
    // n must be at least count_, because every element is moved across. Each old element is
    // destroyed right after its move, so the old block holds no live objects when it is freed.
    void reallocate(Qd::s32 n) {
        T* grown = allocateItems(n);
        for (Qd::s32 i = 0; i < count_; ++i) {
            new (&grown[i]) T(std::move(items_[i]));
            items_[i].~T();
        }
        std::free(items_);
        items_ = grown;
        capacity_ = n;
    }
};
