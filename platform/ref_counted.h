// Intrusive reference counts for platform objects. Counts change with atomic
// operations because jobs are released on worker threads as well.
#pragma once
#include "engine/core/types.h"
#include <atomic>

namespace PlatformLib {

// Root of counting: an object of this kind alone (embedded or static) is never
// deleted when its count drops to zero.
class StaticReferenceCountedObject {
public:
    StaticReferenceCountedObject() = default;
    StaticReferenceCountedObject(const StaticReferenceCountedObject&) = delete;
    StaticReferenceCountedObject& operator=(const StaticReferenceCountedObject&) = delete;

    // Called when the count reaches 0.
    virtual void Delete() {}
    virtual ~StaticReferenceCountedObject() = default;

    Qd::s32 AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference; Delete() at zero. Returns the new count.
    Qd::s32 ReleaseRef()
    {
        Qd::s32 n = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            Delete();
        return n;
    }
    Qd::s32 RefCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    std::atomic<Qd::s32> m_refCount{0};
};

// Heap objects: the last release destroys and frees them.
class ReferenceCountedObject : public StaticReferenceCountedObject {
public:
    void Delete() override { delete this; }
};

// Counted reference: one pointer, null or a counted object.
template <class T>
class RCOReference {
public:
    RCOReference() = default;
    RCOReference(T* p) : m_ptr(p) { if (m_ptr) m_ptr->AddRef(); }
    RCOReference(const RCOReference& o) : RCOReference(o.m_ptr) {}
    template <class U>
    RCOReference(const RCOReference<U>& o) : RCOReference(o.Get()) {}
    RCOReference(RCOReference&& o) noexcept : m_ptr(o.m_ptr) { o.m_ptr = nullptr; }
    ~RCOReference() { Release(); }

    // The new object is counted before the old one is released, so assigning
    // the object already held changes nothing.
    RCOReference& operator=(T* p)
    {
        if (p != m_ptr) {
            if (p)
                p->AddRef();
            T* old = m_ptr;
            m_ptr = p;
            if (old)
                old->ReleaseRef();
        }
        return *this;
    }
    RCOReference& operator=(const RCOReference& o) { return *this = o.m_ptr; }
    RCOReference& operator=(RCOReference&& o) noexcept
    {
        if (this != &o) {
            T* old = m_ptr;
            m_ptr = o.m_ptr;
            o.m_ptr = nullptr;
            if (old)
                old->ReleaseRef();
        }
        return *this;
    }

    void Release()
    {
        T* old = m_ptr;
        m_ptr = nullptr;
        if (old)
            old->ReleaseRef();
    }

    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator==(const T* p) const { return m_ptr == p; }

private:
    T* m_ptr = nullptr;
};

} // namespace PlatformLib
