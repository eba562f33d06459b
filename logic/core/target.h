// GLTarget: base of every table-logic object. It knows its engine, its type
// record, its name and object index, its lifecycle bits and, per signal of
// its type, which connection of the engine the signal is wired to.
#pragma once
#include "engine/core/types.h"
#include "logic/core/gl_string.h"
#include "logic/core/member_call.h"
#include "logic/core/type_descriptor.h"

#include <string>

class GLEngine;
class DataBufferStream;
struct GLMemoryReportNode;

// One wiring of a signal to a receiving function. The emitter is not stored:
// the emitter's connection table points at the entry.
struct GLConnection {
    GLTarget* receiver = nullptr;
    Qd::u16 signalIndex = 0;
    Qd::u16 functionIndex = 0;
    // Width in bytes of the emitted scalar when the receiver reads a wider
    // scalar; the value is then copied into a zeroed slot first. -1: none.
    Qd::s8 widenFrom = -1;
    // Scalar conversion of the emitted value into the receiver's kind
    // (glConvertScalar; 0: none).
    Qd::u8 convert = 0;
    // 1 when GLEngine::connect made the connection to a receiver of the
    // emitter's engine that takes the value as it is: emission then calls
    // the receiver without further tests (see glDirectConnection).
    Qd::u8 direct = 0;
    Qd::u8 reserved = 0;
    // The receiving function's member call, cached at connect time.
    GLMemberCall call;
};

// Lifecycle bits.
constexpr Qd::u8 GLLifeCreated = 1u << 0;
constexpr Qd::u8 GLLifeAttached = 1u << 1;
constexpr Qd::u8 GLLifeStarted = 1u << 2;
constexpr Qd::u8 GLLifeActivated = 1u << 3;

class GLTarget {
public:
    static constexpr Qd::u16 NotConnected = 0xFFFF;
    static constexpr Qd::u16 NoObjectIndex = 0xFFFF;

    GLEngine* engine = nullptr;
    const GLTypeDescriptor* type = nullptr;
    Qd::u8 enabled = 1;
    Qd::u8 lifecycle = 0;
    Qd::u8 restoreOrder = 0;
    // Guards (1 depth, 2 cascade budget) that dropped an emission to this
    // object and logged it.
    Qd::u8 droppedEmissionLogged = 0;
    Qd::u16 instanceSize = 0;
    Qd::u16 objectIndex = NoObjectIndex;
    GLStr name;
    Qd::u16* connectionTable = nullptr;
    Qd::u32 signalCount = 0;
    // Signals below this index emit without testing their connection's
    // handoff: all of them (signalCount) while every connection connect()
    // made for the object hands its value over as it is, 0 from the first
    // one that widens or converts (see glEmitSignal).
    Qd::u32 plainSignalCount = 0;

    GLTarget() = default;
    GLTarget(const GLTarget&) = delete;
    GLTarget& operator=(const GLTarget&) = delete;
    virtual ~GLTarget();

    virtual void bindResources() {}
    virtual void onCreate() {}
    virtual void attach() {}
    virtual void detach() {}
    virtual void onStart() {}
    virtual void onActivate() {}
    virtual void beforeSnapshotWrite() {}
    virtual void measureSnapshot(GLMemoryReportNode& node, Qd::u32 version);
    // Appends the object's record; false when part of it did not fit.
    virtual bool writeSnapshot(DataBufferStream& stream, Qd::u32 version);
    virtual void afterSnapshotWrite() {}
    virtual void beforeSnapshotRead() {}
    virtual void readSnapshot(DataBufferStream& stream, Qd::u32 version);
    // True asks for lateAfterSnapshotRead.
    virtual bool afterSnapshotRead() { return false; }
    virtual void lateAfterSnapshotRead() {}
    virtual bool isPropertySaved(const GLPropertyDescriptor& property) const {
        return (property.flags & GLPropertySaved) != 0;
    }
    virtual void reset() {}
    virtual void onFinalPass() {}

    // Binds a freshly constructed object to its engine, type, name and size,
    // marks every signal unconnected and sets every property to its default.
    static GLTarget* initObject(GLEngine* engine, GLTarget* object, const GLTypeDescriptor* type,
                                Qd::s32 instanceSize, const GLStr& name, bool runHooks);

    Qd::s32 findSignal(const GLStr& signalName) const;
    Qd::s32 findFunction(const GLStr& functionName) const;
    Qd::s32 findProperty(const GLStr& propertyName) const;

    const GLConnection& getConnection(Qd::s32 signalIndex) const;
    const GLConnection& findConnectionByName(const GLStr& signalName) const;
    // The function record with the member call bound to this object; an
    // empty record (id -1) for an index beyond the list.
    GLFunctionDescriptor getBoundFunction(Qd::s32 index);
    void* getPropertyValue(Qd::s32 propertyIndex);
    const void* getPropertyDefault(Qd::s32 propertyIndex) const;
    void setProperty(Qd::s32 propertyIndex, const void* value);

    void resetSavedProperties();
    bool isPropertySavedInVersion(const GLPropertyDescriptor& property, Qd::u32 version) const;
    Qd::s32 countSavedProperties(Qd::u32 version) const;

    // "[type]name = \n{\n" then "property = value\n" per existing property, "}\n".
    std::string toText() const;

    // The shared empty connection of unconnected signals.
    static const GLConnection& emptyConnection();
    // The call of an emptied connection (no receiver): it does nothing, so
    // that emission may call the entry without testing for a receiver.
    static void* noReceiver(GLTarget* receiver, Qd::u16 index, const void* value);
};

// Creates an object (not registered) from the head of a toText dump.
GLTarget* glCreateObjectFromText(GLEngine* engine, Qd::PureString text);

// Factory of a logic class C: the object lives in the engine's block memory.
template <class C>
GLTarget* glFactory(GLEngine* engine, const GLTypeDescriptor* type, Qd::s32 instanceSize, const GLStr& name,
                    bool runHooks);
