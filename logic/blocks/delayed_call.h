// Delayed calls: a call taken during the table logic frame is delivered at
// the end of that frame as the object's "delayedCall" signal. All engines
// share one pending list in call order; each engine's flush delivers only
// its own entries.
//
// Hooks of the table frame (the table root calls them with its engine):
// - DelayedCallBase::flushAll(engine) once per logic frame, after the
//   dot-matrix display step, whether the operator menu is open or not;
// - DelayedCallBase::resetAll(engine) on a reset of the table logic (before
//   its reset pass), before a table state snapshot is read back, and when the
//   table logic shuts down (before its objects are destroyed).
#pragma once
#include "logic/core/engine.h"

class DelayedCallBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    // A flush delivers every entry its frame took, and at most this many
    // more taken while it runs; calls past that are dropped (logged), so a
    // delivery chain that re-queues itself ends with the flush and leaves no
    // backlog.
    static constexpr Qd::s32 MaxRequeuedPerFlush = 16384;

    Qd::u8 maxOncePerFrame = 0;
    Qd::u8 maxOncePerTime = 1;
    Qd::u8 calledThisFrame = 0;
    Qd::u8 queued = 0;
    Qd::u8 resetAfterFlush = 0;

    ~DelayedCallBase() override;
    void onStart() override;
    void reset() override;

    virtual void setData(const void*) {}
    // Emits "delayedCall"; the base type delivers nothing.
    virtual void deliver() {}

    void call(const void* value);

    static void flushAll(GLEngine* engine);
    static void resetAll(GLEngine* engine);
    // Entries of that engine still waiting (all engines for null).
    static Qd::s32 pendingCount(const GLEngine* engine);

private:
    static GLArray<DelayedCallBase*>& pendingCalls();
    // The flush in progress: its engine, the calls it took and dropped, and
    // how many flushes are nested (entries are then only cleared, and the
    // outermost flush compacts the list once).
    struct Flush {
        GLEngine* engine = nullptr;
        Qd::s32 requeued = 0;
        Qd::s32 dropped = 0;
        Qd::s32 depth = 0;
    };
    static Flush& flush();
    // Clears (during a flush) or removes the entries that match.
    template <class Match>
    static void dropEntries(Match match);
};

class DelayedCallVOID : public DelayedCallBase {
public:
    static const GLTypeDescriptor* getType();
    void fnCall() { call(nullptr); }
    void deliver() override;
    static Qd::s32 sigDelayedCall;
};

class DelayedCallINT : public DelayedCallBase {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 Data = 0;
    void setData(const void* v) override { Data = v ? *static_cast<const Qd::s64*>(v) : 0; }
    void fnCall(const Qd::s64* v) { call(v); }
    void deliver() override;
    static Qd::s32 sigDelayedCall;
};

class DelayedCallFLOAT : public DelayedCallBase {
public:
    static const GLTypeDescriptor* getType();
    float Data = 0.0f;
    void setData(const void* v) override { Data = v ? *static_cast<const float*>(v) : 0.0f; }
    void fnCall(const float* v) { call(v); }
    void deliver() override;
    static Qd::s32 sigDelayedCall;
};
