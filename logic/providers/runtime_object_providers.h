// Run-time logic objects (display messages and their timers): objects made
// while a table runs, kept out of the engine's object table, shared through
// counted references GLPtr<T>, their memory recycled by one pool per class.
// GLDynObjectPVP<T> is the provider of a GLPtr<T> property; its stored form
// carries the objects themselves, each written once per snapshot pass and
// referred to by an id afterwards. GLEventEntry is the {event, data} record
// of the display interface, with its provider.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/memory_holder.h"
#include "logic/core/object_pool.h"
#include "logic/core/type_map.h"
#include "logic/providers/array_providers.h"
#include "logic/providers/map_providers.h"
#include "logic/providers/provider_text.h"
#include "logic/providers/scalar_providers.h"

#include <cstdint>

// Base of the run-time classes. The reference count is 32 bits wide, so any
// number of holders that memory allows can share one object.
class GLRuntimeObject : public GLTarget {
public:
    Qd::u32 referenceCount = 0;
    // Leaves the engine's after-restore calls and the connections that
    // reach it (a processable one also leaves its processing list).
    ~GLRuntimeObject() override {
        if (engine)
            engine->forgetObject(this);
    }
};

namespace GLRuntimeDetail {
void logRefusedReference(const GLTarget* object);
} // namespace GLRuntimeDetail

template <class T>
class GLPtr {
public:
    GLPtr() = default;
    explicit GLPtr(T* object) { take(object); }
    GLPtr(const GLPtr& other) { take(other.object_); }
    GLPtr(GLPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ~GLPtr() { reset(); }

    // Takes the new object first, then lets go of the old one.
    GLPtr& operator=(const GLPtr& other) {
        assign(other.object_);
        return *this;
    }
    GLPtr& operator=(GLPtr&& other) noexcept {
        if (this != &other) {
            T* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            letGo(old);
        }
        return *this;
    }
    void assign(T* object) {
        if (object == object_)
            return;
        T* old = object_;
        object_ = nullptr;
        take(object);
        letGo(old);
    }
    void reset() {
        T* old = object_;
        object_ = nullptr;
        letGo(old);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const GLPtr& other) const { return object_ == other.object_; }

private:
    T* object_ = nullptr;

    void take(T* object) {
        if (!object)
            return;
        if (object->referenceCount == UINT32_MAX) {
            GLRuntimeDetail::logRefusedReference(object);
            return;
        }
        ++object->referenceCount;
        object_ = object;
    }
    // The last holder destroys the object; its class's operator delete
    // returns the memory to the pool.
    static void letGo(T* object) {
        if (object && --object->referenceCount == 0)
            delete object;
    }
};

// One pool per concrete run-time class C; made on first use (its drain then
// registered for the end of a played table) and kept until process exit.
template <class C>
class PooledObject {
public:
    static ObjectPool& pool() {
        static ObjectPool* instance = [] {
            auto* p = new ObjectPool(static_cast<Qd::u32>(sizeof(C)));
            GLGlobalMemoryHolderManager::instance().addHolder([] { PooledObject<C>::pool().shutdown(); });
            return p;
        }();
        return *instance;
    }
    static void* operator new(std::size_t n) { return pool().allocate(static_cast<Qd::u32>(n)); }
    static void operator delete(void* block) { pool().release(block); }
};

// Factory of a pooled run-time class: not entered in the engine's tables
// (object index 0xFFFF), reference count 0.
template <class C>
GLTarget* glPooledFactory(GLEngine* engine, const GLTypeDescriptor* type, Qd::s32 instanceSize, const GLStr& name,
                          bool runHooks) {
    C* object = new C();
    if (engine)
        engine->addRuntimeObject(object);
    return GLTarget::initObject(engine, object, type, instanceSize, name, runHooks);
}

namespace GLRuntimeDetail {
// The dump head "[Type]Name = ...": the type and object names, or false.
bool parseDumpHead(Qd::PureString text, Qd::PureString& typeName, Qd::PureString& objectName);
// The registered type of that name when it is, or derives from, the
// required type; null (and the refusal logged) otherwise.
const GLTypeDescriptor* allowedType(Qd::PureString typeName, const GLStr& requiredType);
GLTarget* createObject(GLEngine* engine, const GLTypeDescriptor* type, Qd::PureString objectName);
void logUnknownId(Qd::u32 id);
} // namespace GLRuntimeDetail

// Ids of one snapshot pass, per T. Holders keep the objects alive for the
// pass, so that a recycled address never matches an earlier object.
template <class T>
struct GLDynObjectPass {
    Qd::u64 lastPass = 0;
    bool seen = false;
    GLKeyedMap<GLPtr<T>, Qd::u32> writtenIds;
    GLKeyedMap<Qd::u32, GLPtr<T>> readObjects;

    static GLDynObjectPass& instance() {
        static GLDynObjectPass* pass = [] {
            auto* p = new GLDynObjectPass();
            GLGlobalMemoryHolderManager::instance().addHolder([] { GLDynObjectPass::instance().release(); });
            return p;
        }();
        return *pass;
    }
    void enter(Qd::u64 passNumber) {
        if (seen && passNumber == lastPass)
            return;
        seen = true;
        lastPass = passNumber;
        releaseHolders();
    }
    void release() {
        releaseHolders();
        GLKeyedMap<GLPtr<T>, Qd::u32>().swap(writtenIds);
        GLKeyedMap<Qd::u32, GLPtr<T>>().swap(readObjects);
    }

private:
    void releaseHolders() {
        writtenIds.clear();
        readObjects.clear();
    }
};

template <class T>
class GLDynObjectPVP : public GLPropertyValueProvider<GLPtr<T>> {
public:
    using Ptr = GLPtr<T>;
    static constexpr Qd::u8 TagReference = 0;
    static constexpr Qd::u8 TagObject = 1;
    static constexpr Qd::u8 TagEmpty = 0xFF;
    // Type and object names are stored with one length byte.
    static constexpr Qd::s32 MaxStoredName = 255;

    GLDynObjectPVP() { GLDynObjectPass<T>::instance(); }

    // The object's whole dump text; "None" when empty.
    void toText(GLStr& out, GLBlockAllocator&, const Ptr& value) const override {
        if (!value) {
            out = GLStr::fromText("None");
            return;
        }
        out = glOwnedStr(value->toText());
    }
    // A new object from a dump head, when its type is allowed here.
    Ptr fromText(GLEngine* engine, const GLToken& text) override {
        Qd::PureString typeName, objectName;
        if (!engine || !GLRuntimeDetail::parseDumpHead(text, typeName, objectName))
            return Ptr();
        const GLTypeDescriptor* type = GLRuntimeDetail::allowedType(typeName, requiredType());
        if (!type)
            return Ptr();
        return Ptr(dynamic_cast<T*>(GLRuntimeDetail::createObject(engine, type, objectName)));
    }
    void writeBuffer(DataBufferStream& stream, const Ptr& value, Qd::u32 version) const override;
    void readBuffer(GLEngine* engine, DataBufferStream& stream, Ptr& destination, Qd::u32 version) override;
    // 0 for the same object; an empty reference orders after a held one;
    // otherwise by name.
    int compare(const Ptr& a, const Ptr& b) const override {
        if (a.get() == b.get())
            return 0;
        if (!a)
            return 1;
        if (!b)
            return -1;
        return Qd::qdStringCompare(a->name.view(), b->name.view());
    }

private:
    GLStr requiredType() const {
        GLStr n;
        this->getTypeName(n);
        return n;
    }
};

template <class T>
void GLDynObjectPVP<T>::writeBuffer(DataBufferStream& stream, const Ptr& value, Qd::u32 version) const {
    T* object = value.get();
    if (!object) {
        glBufferWriteU8(stream, TagEmpty);
        return;
    }
    auto& pass = GLDynObjectPass<T>::instance();
    pass.enter(object->engine ? object->engine->snapshotStamp : 0);
    if (auto* e = pass.writtenIds.findEntry(value)) {
        glBufferWriteU8(stream, TagReference);
        glBufferWriteS32(stream, static_cast<Qd::s32>(e->value));
        return;
    }
    Qd::u32 id = static_cast<Qd::u32>(pass.writtenIds.count()) + 1;
    // The id is known before the contents are written, so an object that
    // its own contents reach again is written as a reference. The id map
    // holds a reference for the rest of the pass.
    pass.writtenIds.insert(value, id);
    object->beforeSnapshotWrite();
    glBufferWriteU8(stream, TagObject);
    glBufferWriteS32(stream, static_cast<Qd::s32>(id));
    const GLStr& typeName = object->type->name;
    glBufferWriteShortString(stream, typeName.text, typeName.length < MaxStoredName ? typeName.length : MaxStoredName);
    glBufferWriteShortString(stream, object->name.text,
                             object->name.length < MaxStoredName ? object->name.length : MaxStoredName);
    object->writeSnapshot(stream, version);
}

template <class T>
void GLDynObjectPVP<T>::readBuffer(GLEngine* engine, DataBufferStream& stream, Ptr& destination, Qd::u32 version) {
    Qd::u8 tag = glBufferReadU8(stream);
    if (tag >= 0x80) {
        destination.reset();
        return;
    }
    auto& pass = GLDynObjectPass<T>::instance();
    pass.enter(engine ? engine->snapshotStamp : 0);
    Qd::u32 id = static_cast<Qd::u32>(glBufferReadS32(stream));
    if (tag == TagReference) {
        auto* e = pass.readObjects.findEntry(id);
        if (!e) {
            GLRuntimeDetail::logUnknownId(id);
            glBufferRefuse(stream, "a reference to a run-time object not read before it");
        }
        destination = e ? e->value : Ptr();
        return;
    }
    GLHeapText typeText{};
    if (version >= 6) {
        typeText = glBufferReadShortString(stream);
    } else {
        Qd::u16 number = glBufferReadU16(stream);
        const GLTypeDescriptor* numbered = GLTypeMap::instance().findTypeByVersionNumber(number);
        const GLStr& n = numbered ? numbered->name : GLStr();
        typeText.data = new char[static_cast<size_t>(n.length) + 1];
        std::memcpy(typeText.data, n.text, static_cast<size_t>(n.length));
        typeText.length = n.length;
    }
    GLHeapText objectText = glBufferReadShortString(stream);
    const GLTypeDescriptor* type =
        engine ? GLRuntimeDetail::allowedType(Qd::PureString(typeText.data, typeText.length), requiredType()) : nullptr;
    T* object = type ? dynamic_cast<T*>(GLRuntimeDetail::createObject(
                           engine, type, Qd::PureString(objectText.data, objectText.length)))
                     : nullptr;
    glFreeShortString(typeText);
    glFreeShortString(objectText);
    if (!object) {
        // The object's own record that follows has no length and cannot be
        // skipped: the rest of the data is not read.
        destination.reset();
        stream.position = stream.size;
        glBufferRefuse(stream, "a run-time object of a type refused here");
        return;
    }
    Ptr held(object);
    destination = held;
    // Known by its id before its contents are read, as when written.
    pass.readObjects.insert(id, held);
    object->beforeSnapshotRead();
    object->readSnapshot(stream, version);
    if (object->afterSnapshotRead())
        object->lateAfterSnapshotRead();
}

#define GL_DYN_OBJECT_PVP(ProviderClass, Pointee, TypeName)                                     \
    class ProviderClass : public GLDynObjectPVP<Pointee> {                                      \
    public:                                                                                     \
        void getProviderText(GLStr& out, Qd::u32) const override {                              \
            out = GLStr::fromText("DynObject(" TypeName ")");                                   \
        }                                                                                       \
        void getTypeName(GLStr& out) const override { out = GLStr::fromText(TypeName); }        \
    }

// ---- Display event entries.

template <class E>
struct GLEventEntry {
    E* event = nullptr;
    GLUcs2 data;
};

template <class E>
struct GLArrayElementEquality<GLEventEntry<E>> {
    static bool equal(const GLEventEntry<E>& a, const GLEventEntry<E>& b) {
        return a.event == b.event && a.data.equals(b.data);
    }
};

namespace GLRuntimeDetail {
GLTarget* eventAt(GLEngine* engine, Qd::u16 index);
void logRefusedEvent(const GLTarget* object, const char* wantedType);
} // namespace GLRuntimeDetail

// E: the event class.
template <class E>
class GLEventEntryPVP : public GLPropertyValueProvider<GLEventEntry<E>> {
public:
    using Entry = GLEventEntry<E>;

    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("DMIEventEntry"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("DMIEventEntry"); }

    // "{event,data}"; an entry without event prints its event as None.
    void toText(GLStr& out, GLBlockAllocator& allocator, const Entry& value) const override {
        GLStr data;
        data.assignFromUcs2(value.data);
        std::string event = value.event ? glStdString(value.event->name) : std::string("None");
        out = glOwnedStr("{" + event + "," + glStdString(data) + "}");
        (void)allocator;
    }
    // Entries have no readable text form.
    Entry fromText(GLEngine*, const GLToken&) override { return Entry(); }
    void writeBuffer(DataBufferStream& stream, const Entry& value, Qd::u32 version) const override {
        glBufferWriteU16(stream, value.event ? value.event->objectIndex : 0xFFFF);
        dataProvider().writeBuffer(stream, value.data, version);
    }
    // The event index is resolved in the context engine; an index outside its
    // table, or an object that is not an event, gives no event.
    void readBuffer(GLEngine* engine, DataBufferStream& stream, Entry& destination, Qd::u32 version) override {
        GLTarget* object = GLRuntimeDetail::eventAt(engine, glBufferReadU16(stream));
        E* event = dynamic_cast<E*>(object);
        if (object && !event)
            GLRuntimeDetail::logRefusedEvent(object, "event");
        destination.event = event;
        dataProvider().readBuffer(engine, stream, destination.data, version);
    }
    // By event name; the data texts are not compared. No event orders after
    // an event.
    int compare(const Entry& a, const Entry& b) const override {
        if (a.event == b.event)
            return 0;
        if (!a.event)
            return 1;
        if (!b.event)
            return -1;
        return Qd::qdStringCompare(a.event->name.view(), b.event->name.view());
    }

private:
    static GLUcs2PVP& dataProvider() { return glElementProvider<GLUcs2PVP>(); }
};
