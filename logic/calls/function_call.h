// Logic subroutines. A function-call block is the entry of a piece of table
// logic used like a subroutine: callers (function-caller blocks) call it with
// an argument, one call runs at a time ("Called" starts its body, "Return"
// ends it), calls that arrive meanwhile wait in a bounded queue, and each
// return value goes back to the caller that made the call.
//
// Families by argument kind A and return kind R (VOID, BOOL, INT, FLOAT,
// STRING): FunctionCall_<A>_Base holds the queue logic of one argument kind,
// FunctionCall_<A>_<R> adds "Return"; FunctionCaller_<A>_Base holds "Call",
// "cancel" and "cancelIfNotStarted", FunctionCaller_<A>_<R> the "Function"
// reference and the "Return" signal.
#pragma once
#include "logic/core/target.h"
#include "logic/core/value_types.h"
#include "logic/providers/call_queue_providers.h"
#include "logic/providers/object_provider.h"
#include "logic/providers/scalar_providers.h"

// ---- Value kinds: value type, provider of one value, registered type text.
struct GLCallKindVOID {
    using Value = GLVoid;
    using Provider = GLVoidPVP;
    static constexpr const char* typeText = "GLVoid";
    static constexpr const char* callBaseName = "FunctionCall_VOID_Base";
    static constexpr const char* callerBaseName = "FunctionCaller_VOID_Base";
};
struct GLCallKindBOOL {
    using Value = bool;
    using Provider = GLBoolPVP;
    static constexpr const char* typeText = "bool";
    static constexpr const char* callBaseName = "FunctionCall_BOOL_Base";
    static constexpr const char* callerBaseName = "FunctionCaller_BOOL_Base";
};
struct GLCallKindINT {
    using Value = Qd::s64;
    using Provider = GLInt64PVP;
    static constexpr const char* typeText = "Qd::s64";
    static constexpr const char* callBaseName = "FunctionCall_INT_Base";
    static constexpr const char* callerBaseName = "FunctionCaller_INT_Base";
};
struct GLCallKindFLOAT {
    using Value = float;
    using Provider = GLFloatPVP;
    static constexpr const char* typeText = "float";
    static constexpr const char* callBaseName = "FunctionCall_FLOAT_Base";
    static constexpr const char* callerBaseName = "FunctionCaller_FLOAT_Base";
};
struct GLCallKindSTRING {
    using Value = GLUcs2;
    using Provider = GLUcs2PVP;
    static constexpr const char* typeText = "GLUcs2";
    static constexpr const char* callBaseName = "FunctionCall_STRING_Base";
    static constexpr const char* callerBaseName = "FunctionCaller_STRING_Base";
};

// Registered names of the concrete pair types (specialised per pair).
template <class A, class R>
struct GLCallPairNames;

// ---- Callers.

class FunctionCallerBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    // This caller's outstanding calls: accepted calls not yet returned,
    // removed or cancelled.
    Qd::s64 Called = 0;
    Qd::s64 maxConcurrency = 1;
    bool SkipHotseat = false;

    // The caller's side of a call; the base (created by name only) has no
    // function block and does nothing.
    virtual bool functionSkipsHotseat() const { return false; }
    virtual void emitCalling(const void*) {}
    virtual void emitReturn(const void*) {}

    // Per-player saves leave the caller out when its function block is.
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override { Called = 0; }

    static Qd::s32 sigMaxConcurrencyReached;
};

GL_OBJECT_PVP(GLObjectPVPFunctionCallerBase, FunctionCallerBase, "FunctionCallerBase");

// ---- Function-call blocks.

class FunctionCallBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    // Values of queueType: "STACK" serves the newest waiting call first,
    // "QUEUE" the oldest.
    static constexpr Qd::s32 TypeStack = 0;
    static constexpr Qd::s32 TypeQueue = 1;

    bool SkipHotseat = false;
    Qd::s64 queueSize = 42;
    Qd::s32 queueType = TypeQueue;

    bool isPropertySaved(const GLPropertyDescriptor& property) const override;

    static Qd::s32 sigReturnWithoutCall;
};

template <class K>
class FunctionCallArg : public FunctionCallBase {
public:
    using Value = typename K::Value;
    using Entry = FCStackEntry<Value>;
    static const GLTypeDescriptor* getType();

    Entry CallInProgress;
    GLArray<Entry> Queue;

    // A call of an accepted (already counted) caller: starts at once when
    // idle, else waits in the queue, or is dropped when the queue is full.
    void call(FunctionCallerBase* caller, const Value* argument);
    // Ends the current call with a pointer to the return value, then serves
    // the next waiting call if the block is still idle.
    void returnToCaller(const void* value);
    // Removes the caller's waiting entry at the lowest index.
    void removeQueuedCall(FunctionCallerBase* caller);
    // Ends the caller's current call (no signal, the queue is not served),
    // then removes one of its waiting entries.
    void cancelCaller(FunctionCallerBase* caller);

    void reset() override;

    static Qd::s32 sigCalled;

private:
    // Counts starts, so that a start interrupted by another start (through
    // re-entry) does not emit "Called" for the call that replaced it.
    Qd::u32 startCount_ = 0;
    void start(FunctionCallerBase* caller, const Value* argument);
    void serveNext();
};

template <class A, class R>
class FunctionCallPair : public FunctionCallArg<A> {
public:
    static const GLTypeDescriptor* getType();
    void Return(const typename R::Value* value) { this->returnToCaller(value); }
};

template <class K>
class FunctionCallerArg : public FunctionCallerBase {
public:
    using Value = typename K::Value;
    static const GLTypeDescriptor* getType();

    // The block this caller calls; none for the base types and when the
    // "Function" property is unset.
    virtual FunctionCallArg<K>* getFunction() const { return nullptr; }

    void Call(const Value* argument);
    void cancel();
    void cancelIfNotStarted();
    void emitCalling(const void* argument) override;

    static Qd::s32 sigCalling;
};

template <class A, class R>
class FunctionCallerPair : public FunctionCallerArg<A> {
public:
    static const GLTypeDescriptor* getType();

    FunctionCallPair<A, R>* Function = nullptr;

    FunctionCallArg<A>* getFunction() const override { return Function; }
    bool functionSkipsHotseat() const override { return Function && Function->SkipHotseat; }
    void emitReturn(const void* value) override;

    static Qd::s32 sigReturn;
};

// Provider of a caller's "Function": a reference to the one concrete type.
template <class A, class R>
class GLObjectPVPFunctionCall : public GLObjectPVP<FunctionCallPair<A, R>> {
public:
    void getProviderText(GLStr& out, Qd::u32) const override {
        out = GLStr::fromText(GLCallPairNames<A, R>::selector);
    }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText(GLCallPairNames<A, R>::call); }
};

// ---- The registered names as classes.
#define KV_CALL_ARG_NAMES(A)                                    \
    using FunctionCall_##A##_Base = FunctionCallArg<GLCallKind##A>; \
    using FunctionCaller_##A##_Base = FunctionCallerArg<GLCallKind##A>;
#define KV_CALL_PAIR_NAMES(A, R)                                                             \
    template <>                                                                              \
    struct GLCallPairNames<GLCallKind##A, GLCallKind##R> {                                   \
        static constexpr const char* call = "FunctionCall_" #A "_" #R;                      \
        static constexpr const char* caller = "FunctionCaller_" #A "_" #R;                  \
        static constexpr const char* selector = "ObjectSelector(FunctionCall_" #A "_" #R ",True)"; \
    };                                                                                       \
    using FunctionCall_##A##_##R = FunctionCallPair<GLCallKind##A, GLCallKind##R>;           \
    using FunctionCaller_##A##_##R = FunctionCallerPair<GLCallKind##A, GLCallKind##R>;       \
    using GLObjectPVPFunctionCall_##A##_##R = GLObjectPVPFunctionCall<GLCallKind##A, GLCallKind##R>;
#define KV_CALL_PAIRS_OF(A)         \
    KV_CALL_PAIR_NAMES(A, VOID)     \
    KV_CALL_PAIR_NAMES(A, BOOL)     \
    KV_CALL_PAIR_NAMES(A, INT)      \
    KV_CALL_PAIR_NAMES(A, FLOAT)    \
    KV_CALL_PAIR_NAMES(A, STRING)

KV_CALL_ARG_NAMES(VOID)
KV_CALL_ARG_NAMES(BOOL)
KV_CALL_ARG_NAMES(INT)
KV_CALL_ARG_NAMES(FLOAT)
KV_CALL_ARG_NAMES(STRING)
KV_CALL_PAIRS_OF(VOID)
KV_CALL_PAIRS_OF(BOOL)
KV_CALL_PAIRS_OF(INT)
KV_CALL_PAIRS_OF(FLOAT)
KV_CALL_PAIRS_OF(STRING)

#undef KV_CALL_PAIRS_OF
#undef KV_CALL_PAIR_NAMES
#undef KV_CALL_ARG_NAMES
