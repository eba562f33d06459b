// Fixture of the provider tests and the provider fuzz target: small logic
// types standing for the callers, events, animations and run-time display
// objects that later subsystems bring, and a table root with storage groups.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/permanent_storage.h"
#include "logic/providers/runtime_object_providers.h"
#include "logic/providers/scalar_providers.h"
#include "tests/fixtures/logic/test_types.h"

#include <string>
#include <vector>

// Plain logic types: a call's caller, a display event, a display animation.
template <int Kind>
struct ProviderTestObject : GLTarget {
    // These names must match the strings ProviderFixture passes to make(), because objects are
    // created by type name.
    static const char* typeName() { return Kind == 0 ? "TestCaller" : (Kind == 1 ? "TestEvent" : "TestAnim"); }
    // Builds the type record on the first call and returns the same record later. Each Kind is a
    // separate instantiation with its own static record and flag, so the three types do not share
    // a description. The flag is handed to the builder; nothing in this function sets it.
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        if (!built) {
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
            b.name(typeName()).factory(&glFactory<ProviderTestObject>);
            b.publish();
        }
        return &record;
    }
};
using TestCaller = ProviderTestObject<0>;
using TestEvent = ProviderTestObject<1>;
using TestAnim = ProviderTestObject<2>;
GL_OBJECT_PVP(GLObjectPVPTestCaller, TestCaller, "TestCaller");
GL_OBJECT_PVP(GLObjectPVPTestEvent, TestEvent, "TestEvent");
GL_OBJECT_PVP(GLObjectPVPTestAnim, TestAnim, "TestAnim");

// Run-time timers and messages: a message holds its timer.
struct TestTimerBase : GLRuntimeObject {
    float duration = 0.0f;
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        // Static because the type record is given its address and outlives this call; a local
        // provider would leave the record with a dangling pointer.
        static GLFloatPVP durationP;
        if (!built) {
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
            // Abstract and without a factory: objects are made through TestTimer, while properties
            // are declared here and reached through the base.
            b.name("TestTimerBase").abstract(true);
            durationP.setDefault(0.0f);
            b.property("duration", &durationP, &glSetField<&TestTimerBase::duration>,
                       &glGetField<&TestTimerBase::duration>, GLPropertySaved);
            b.publish();
        }
        return &record;
    }
};
// The concrete, pooled timer. The using lines pick the pool's operator new and delete, so
// allocation does not depend on what the other base declares.
struct TestTimer : TestTimerBase, PooledObject<TestTimer> {
    using PooledObject<TestTimer>::operator new;
    using PooledObject<TestTimer>::operator delete;
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        if (!built) {
            // Asking for the base's type here builds the base record first, so registering
            // TestTimer is enough to bring in TestTimerBase too.
            GLTypeBuilder b(record, built, *TestTimerBase::getType());
            b.name("TestTimer").factory(&glPooledFactory<TestTimer>).noTypeIndex(true);
            b.publish();
        }
        return &record;
    }
};
GL_DYN_OBJECT_PVP(GLDynObjectPVPTestTimerBase, TestTimerBase, "TestTimerBase");

struct TestMsgBase : GLRuntimeObject {
    // Typed by the base, so a message can hold any timer derived from TestTimerBase.
    GLPtr<TestTimerBase> timer;
    Qd::s64 line = 0;
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        // Both property providers are static for the same reason as in TestTimerBase: the record
        // keeps their addresses.
        static GLDynObjectPVPTestTimerBase timerP;
        static GLInt64PVP lineP;
        if (!built) {
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
            b.name("TestMsgBase").abstract(true);
            b.property("Timer", &timerP, &glSetField<&TestMsgBase::timer>, &glGetField<&TestMsgBase::timer>,
                       GLPropertySaved);
            b.property("line", &lineP, &glSetField<&TestMsgBase::line>, &glGetField<&TestMsgBase::line>,
                       GLPropertySaved);
            b.publish();
        }
        return &record;
    }
};
// Made like TestTimer: the pool supplies the memory, and the parent record is built on demand.
struct TestMsg : TestMsgBase, PooledObject<TestMsg> {
    using PooledObject<TestMsg>::operator new;
    using PooledObject<TestMsg>::operator delete;
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        if (!built) {
            GLTypeBuilder b(record, built, *TestMsgBase::getType());
            b.name("TestMsg").factory(&glPooledFactory<TestMsg>).noTypeIndex(true);
            b.publish();
        }
        return &record;
    }
};
GL_DYN_OBJECT_PVP(GLDynObjectPVPTestMsgBase, TestMsgBase, "TestMsgBase");

// Run-time objects that may hold each other, with a function to connect to
// and a place on processing list 7.
struct TestLinkBase : GLRuntimeObject {
    // Points to the object's own base type, so links can form chains, or a cycle when two of them
    // hold each other.
    GLPtr<TestLinkBase> other;
    Qd::s64 pings = 0;
    // Counting the calls lets a test tell whether, and how often, a connected function ran.
    void ping() { ++pings; }
    // Only declared here, because the body needs the provider class for TestLinkBase, which is
    // generated after this struct.
    static const GLTypeDescriptor* getType();
};
GL_DYN_OBJECT_PVP(GLDynObjectPVPTestLinkBase, TestLinkBase, "TestLinkBase");
// Inline because the header is included by several test sources, and a plain definition would then
// exist more than once at link time.
inline const GLTypeDescriptor* TestLinkBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLDynObjectPVPTestLinkBase otherP;
    static GLInt64PVP pingsP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("TestLinkBase").abstract(true);
        b.property("Other", &otherP, &glSetField<&TestLinkBase::other>, &glGetField<&TestLinkBase::other>,
                   GLPropertySaved);
        b.property("pings", &pingsP, &glSetField<&TestLinkBase::pings>, &glGetField<&TestLinkBase::pings>,
                   GLPropertySaved);
        // Makes ping reachable by name, which is what a connection in a test needs.
        b.function("ping", "void", &glCall<&TestLinkBase::ping>);
        b.publish();
    }
    return &record;
}
// A concrete link that also takes part in processing. It carries the two flag bytes itself and
// counts process() calls, so a test can see whether the engine ran it.
struct TestLink : TestLinkBase, GLProcessableBase, PooledObject<TestLink> {
    using PooledObject<TestLink>::operator new;
    using PooledObject<TestLink>::operator delete;
    Qd::u8 processEnabled = 0;
    Qd::u8 originalProcessEnabled = 0;
    int processed = 0;
    GLEngine* getEngine() override { return engine; }
    // Both flag methods return the address of a member, so the processing code can change the
    // flags as well as read them. They start at 0.
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    Qd::s32 getListIndex() const override { return 7; }
    void process(float) override { ++processed; }
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        if (!built) {
            GLTypeBuilder b(record, built, *TestLinkBase::getType());
            b.name("TestLink").factory(&glPooledFactory<TestLink>).noTypeIndex(true);
            b.publish();
        }
        return &record;
    }
};

// A table root: an engine whose storage groups the group provider reaches.
struct TestStorageTable : GLEngine, GLPermanentStorageOwner {
    TestStorageTable() : GLEngine(100, 0) {}
    PermanentStorageGroups groups;
    // Returns the member itself, not a copy, so groups created through the provider stay in this
    // table and are found by later lookups.
    PermanentStorageGroups& permanentStorageGroups() override { return groups; }
};

// Registers the shared fixture types, then the concrete types of this header. The abstract bases
// are not listed, since the concrete getType() calls build them.
inline void glRegisterProviderTestTypes() {
    glRegisterTestTypes();
    TestCaller::getType();
    TestEvent::getType();
    TestAnim::getType();
    TestTimer::getType();
    TestMsg::getType();
    TestLink::getType();
}

// An engine with three named objects of each plain fixture type.
// The provider types join the program-wide registry for one test; the
// registry is then rebuilt from its list, so other suites see only the
// shared fixture types.
struct ProviderTypes {
    ProviderTypes() { glRegisterProviderTestTypes(); }
    // The order matters: the type map is shut down and the registrar's done flag cleared before
    // the registry is started again.
    ~ProviderTypes() {
        GLTypeMap::instance().shutdown();
        GLTypeRegistrar::instance().done = 0;
        glRegistryStart();
    }
};
// Inheriting from ProviderTypes fixes the lifetimes: the types are registered before the engine
// member is constructed, and the engine is destroyed before the base destructor shuts the type map
// down. Turning the base into a member declared after engine would break both.
struct ProviderFixture : ProviderTypes {
    ProviderFixture() {
        // Creates three callers, two events, two animations and one counter, in that order.
        // Changing the order would change the indexes the objects get.
        for (const char* n : {"CallerA", "CallerB", "CallerC"})
            callers.push_back(static_cast<TestCaller*>(make("TestCaller", n)));
        for (const char* n : {"EvScore", "EvBonus"})
            events.push_back(static_cast<TestEvent*>(make("TestEvent", n)));
        for (const char* n : {"AnimA", "AnimB"})
            anims.push_back(static_cast<TestAnim*>(make("TestAnim", n)));
        counter = make("TestCounter", "Counter");
    }
    // Uses one copied text for both name arguments. The constructor casts the result without a
    // check, so the type name given here must agree with the cast.
    GLTarget* make(const char* type, const char* name) {
        GLStr n = engine.copyText(Qd::qdStringFromText(name));
        return engine.createObject(GLStr::fromText(type), n, n, true);
    }
    TestStorageTable engine;
    // The vectors hold plain pointers and delete nothing.
    std::vector<TestCaller*> callers;
    std::vector<TestEvent*> events;
    std::vector<TestAnim*> anims;
    GLTarget* counter = nullptr;
};

// A stream over a fresh buffer of n bytes.
struct TestStream {
    explicit TestStream(Qd::u32 n, Qd::u8 byteOrder = 0) : stream(new DataBuffer(n)) {
        stream.byteOrder = byteOrder;
    }
    // Returns the bytes up to the current position, so call it before rewind(), which sets the
    // position to 0.
    std::vector<Qd::u8> written() const { return std::vector<Qd::u8>(stream.data, stream.data + stream.position); }
    // Reading back what was written (byte order kept).
    void rewind() {
        // The size has to be taken before the position is reset; the other way round it would
        // become 0. Cutting the size makes reads end where the writing ended, not at the end of
        // the buffer.
        stream.size = stream.position;
        stream.position = 0;
    }
    DataBufferStream stream;
};

inline std::string providerText(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }
// The text is copied into the result before the local GLStr goes out of scope, so the returned
// string does not depend on the allocator.
template <class P, class T>
std::string textOf(P& provider, const T& value, GLBlockAllocator& allocator = glGlobalAllocator()) {
    GLStr out;
    provider.toText(out, allocator, value);
    return providerText(out);
}
template <class P>
std::string hintOf(P& provider) {
    GLStr out;
    provider.getProviderText(out, 0);
    return providerText(out);
}
template <class P>
std::string typeNameOf(P& provider) {
    GLStr out;
    provider.getTypeName(out);
    return providerText(out);
}
inline GLToken tokenOf(const char* t) { return Qd::qdStringFromText(t); }
inline GLUcs2 ucs2Of(const char* t) {
    GLUcs2 u;
    u.assignText(t);
    return u;
}
