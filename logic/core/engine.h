// GLEngine: the runtime container of one table's logic. It owns every logic
// object (in its own block memory), indexes them by name, type and
// interface, holds the connection array that emission reads, runs the
// lifecycle passes and keeps the processing lists of per-frame work.
#pragma once
#include "engine/core/random.h"
#include "logic/core/block_allocator.h"
#include "logic/core/gl_array.h"
#include "logic/core/gl_map.h"
#include "logic/core/target.h"

class GLEngine;
class GLProcessableBase;

// Registry index -> objects of that type or of a derived type.
class GLTypeManager : public GLMultiMap<Qd::s32, GLTarget*> {
public:
    GLStr keyText(const Qd::s32& key) const override;
    GLStr valueText(GLTarget* const& value) const override { return value ? value->name : GLStr(); }
};

// Interface name -> objects whose type declares it.
class GLInterfaceMap : public GLMultiMap<GLStr, GLTarget*> {
public:
    GLStr keyText(const GLStr& key) const override { return key; }
    GLStr valueText(GLTarget* const& value) const override { return value ? value->name : GLStr(); }
};

struct GLProcessList {
    GLArray<GLProcessableBase*> items;
    GLArray<GLProcessableBase*> scratch;

    // Processes the active entries (entries appended meanwhile included),
    // then removes the inactive ones in one pass, keeping the order.
    void run(float dt);
    // Unlists every entry (listPosition -1) and empties the list.
    void clear();
    // An entry being destroyed: its slot is emptied at once (the list may be
    // running) and the slot leaves the list with the next run.
    void drop(GLProcessableBase* entry);
};

// The per-frame processing interface, a second base of processable classes.
class GLProcessableBase {
public:
    Qd::u8 busy = 0;
    Qd::u8 active = 0;
    Qd::s32 listPosition = -1;
    // The list the entry is in (null when in none).
    GLProcessList* listedIn = nullptr;

    virtual void refreshProcess();
    virtual GLEngine* getEngine() = 0;
    virtual Qd::u8* originalProcessEnabledFlag() = 0;
    virtual Qd::u8* processEnabledFlag() = 0;
    // Leaves its processing list, so that no list keeps a destroyed entry.
    virtual ~GLProcessableBase();
    virtual Qd::s32 getListIndex() const = 0;
    virtual void enableProcess();
    virtual void disableProcess();
    virtual void process(float dt) {}

    // Copies the current processEnabled byte into the configured one and
    // asks the engine to re-apply it after every state restore.
    void registerAfterRestore(GLTarget* self);
    static void reapplyAfterRestore(GLTarget* object);
};

// Scoped re-entry counter.
class GLRecursionGuard {
public:
    explicit GLRecursionGuard(int& counter) : counter_(counter) { ++counter_; }
    ~GLRecursionGuard() { --counter_; }
    GLRecursionGuard(const GLRecursionGuard&) = delete;
    GLRecursionGuard& operator=(const GLRecursionGuard&) = delete;

private:
    int& counter_;
};

// Node of the memory report tree.
struct GLMemoryReportNode {
    GLStr name;
    Qd::u32 count = 0;
    Qd::u32 ownBytes = 0;
    Qd::u32 totalBytes = 0;
    GLMemoryReportNode* parent = nullptr;
    GLMap<GLStr, GLMemoryReportNode*> children;

    GLMemoryReportNode() = default;
    GLMemoryReportNode(const GLMemoryReportNode&) = delete;
    GLMemoryReportNode& operator=(const GLMemoryReportNode&) = delete;
    ~GLMemoryReportNode();
    // The child of that name, created (count 0, no bytes) when missing.
    GLMemoryReportNode& child(const GLStr& childName);
    // count + 1, own and total bytes + n, ancestors' totals + n.
    void addSample(Qd::u32 n);
    // Writes the tree depth first, children by total, largest first.
    void writeReport(std::string& out, int depth = 0);
    // Drops children whose total is 0, recursively.
    void prune();
};

struct GLConnectionRecord {
    Qd::u16 sourceObject;
    Qd::u16 signalIndex;
    Qd::u16 targetObject;
    Qd::u16 functionIndex;
};

class GLEngine : public GLBlockAllocator {
public:
    // Nested emissions deeper than this are dropped (cyclic wiring).
    static constexpr int MaxEmitDepth = 256;
    // Calls one outermost emission may cause, nested ones included; past it
    // the rest of the cascade is dropped (branching cycles).
    static constexpr int MaxCascadeEmissions = 1 << 18;
    // Connections of one engine; further ones are refused (logged). Below the
    // connection table's NotConnected mark, so that the mark names no
    // connection.
    static constexpr Qd::s32 MaxConnections = GLTarget::NotConnected;

    GLEngine(Qd::s32 capacityHint = 10000, Qd::s32 contextValue = 0);
    ~GLEngine() override;

    // ---- Virtual operations (the table root overrides several).
    void shutdown() override;
    virtual GLStr getName() const { return name; }
    virtual void afterFinalPass() {}
    virtual void resetPass();
    virtual void bindResourcesPass(void* a, void* b, void* c, void* d);
    virtual void createPass();
    virtual void attachPass();
    virtual void detachPass();
    virtual void startPass();
    virtual void activatePass();
    virtual void finalPass();
    virtual void preStep(float dt) {}
    virtual void tick(float dt) {}
    virtual void step14(void*) {}
    virtual bool queryFlag(const GLStr& flagName) const { return false; }
    bool isModeOn(const char* mode) const { return queryFlag(GLStr::fromText(mode)); }

    // ---- Objects. Object indexes are 16 bits and 0xFFFF names no object, so
    // at most MaxObjects are registered; further ones are refused (logged).
    static constexpr Qd::s32 MaxObjects = 0xFFFF;
    // False (and the object not registered) past the bound.
    bool registerObject(GLTarget* object, const GLStr& registeredName);
    GLTarget* createObject(const GLStr& typeName, const GLStr& registeredName, const GLStr& objectName,
                           bool runHooks);
    GLTarget* findObject(const GLStr& registeredName);
    GLTarget* findObject(const char* registeredName) { return findObject(GLStr::fromText(registeredName)); }
    GLTarget* findObjectByOwnName(const GLStr& ownName);
    GLTarget* findFirstOfType(Qd::s32 typeIndex, bool required = false);
    Qd::s32 objectCount() const { return objects.count(); }
    GLTarget* objectAt(Qd::s32 i) const { return objects[i]; }
    // Grows objects and the name table to at least n entries.
    void presizeObjects(Qd::s32 n);

    // ---- Connections. Refuses (and logs) a signal and a function whose
    // value types cannot be handed from one to the other; returns whether
    // the connection was made.
    bool connect(GLTarget* emitter, Qd::s32 signalIndex, GLTarget* receiver, Qd::s32 functionIndex);

    // ---- Processing lists.
    GLProcessList& getProcessList(Qd::s32 n);
    Qd::s32 processListCount() const { return processLists.count(); }
    void runProcessList(Qd::s32 n, float dt);

    using AfterRestoreCallback = void (*)(GLTarget* object);
    void addAfterRestoreCall(GLTarget* object, AfterRestoreCallback callback);

    // ---- Run-time objects (made while the table runs, outside the object
    // table). The engine knows them so that a destroyed one leaves the
    // after-restore calls and the connections that reach it, and so that
    // those that outlive the engine no longer reach it.
    void addRuntimeObject(GLTarget* object);
    // Removes the object's after-restore calls, empties the connections
    // whose receiver it is and forgets it as a run-time object.
    void forgetObject(GLTarget* object);
    void setSeed(Qd::u32 value);

    // ---- Logic state (one record per player) and digests.
    // Writes the record; false when any part of it did not fit.
    bool saveLogicState(DataBufferStream& stream);
    bool restoreLogicState(DataBufferStream& stream);

    // Text copies in block memory (terminated when the allocator says so).
    GLStr copyText(Qd::PureString text);

    // ---- Fields.
    GLStr name;
    Qd::s32 contextValue = 0;
    Qd::s32 snapshotFormat = -1;
    GLTypeManager typeManager;
    GLArray<GLTarget*> objects;
    GLMap<GLStr, GLTarget*> nameTable;
    GLArray<GLConnection> connections;
    GLInterfaceMap interfaceMap;
    GLArray<GLProcessList*> processLists;
    GLArray<GLTarget*> resourceOwners;
    GLArray<GLConnectionRecord> connectionList;
    struct AfterRestoreCall {
        GLTarget* object;
        AfterRestoreCallback callback;
    };
    GLArray<AfterRestoreCall> afterRestoreCalls;
    float time = 0.0f;
    float runTime = 0.0f;
    // The engine time stored in the logic-state record being read (the time
    // it was written at); 0 outside a read.
    float snapshotWriteTime = 0.0f;
    Qd::u64 snapshotStamp = 0;
    Qd::u8 translate = 1;
    Qd::Random random;
    Qd::u32 seed = 0;
    // The running emission: its nesting depth in the low word, and above it
    // the calls its cascade has made past the outermost one; 0 outside an
    // emission. One word, so that the outermost emission marks and clears it
    // with one store each and the clearing store also refills the budget.
    Qd::u64 emitState = 0;
    static constexpr Qd::u64 EmitDepthMask = 0xFFFFFFFFu;
    static constexpr Qd::u64 EmitCascadeUnit = Qd::u64(1) << 32;
    int emitDepth() const { return static_cast<int>(emitState & EmitDepthMask); }
    // Calls left to the running cascade, the outermost one's included; full
    // outside a cascade.
    int emitBudget() const { return MaxCascadeEmissions - static_cast<int>(emitState >> 32); }
    // Connections refused for mismatched value types or engines.
    Qd::u32 refusedConnections = 0;
    GLArray<GLTarget*> runtimeObjects;

private:
    // Detaches and destroys the objects and empties every table; shutdown
    // and the destructor share it, so either may come first.
    void releaseObjects();
};

template <class C>
GLTarget* glFactory(GLEngine* engine, const GLTypeDescriptor* type, Qd::s32 instanceSize, const GLStr& name,
                    bool runHooks) {
    C* object = engine->create<C>();
    return GLTarget::initObject(engine, object, type, instanceSize, name, runHooks);
}

// A processable logic class on list N; C supplies the two flag bytes.
template <int N>
class GLProcessableTarget : public GLTarget, public GLProcessableBase {
public:
    GLEngine* getEngine() override { return engine; }
    Qd::s32 getListIndex() const override { return N; }
};
