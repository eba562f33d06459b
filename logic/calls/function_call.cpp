/*
 * Runs calls between caller blocks and function blocks, one at a time per function block. A caller
 * counts the call in Called and hands it to the function block, which starts it or queues it; a
 * return goes back to the caller and lets the next waiting call start. Called is shared state: the
 * caller raises it, and the function block lowers it when a call is returned, dropped, removed or
 * cancelled. Emissions can re-enter these methods, so state is updated before signals go out. The
 * getType functions register the members and fill in the signal ids.
 */
#include "logic/calls/function_call.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/enum_providers.h"

#include <utility>

namespace {
constexpr const char* HotseatSaveMode = "HotseatSaveMode";

// The counterpart of the increment in Call. Each accepted call must pass through here once at
// most, unless a reset clears the count.
void countDown(FunctionCallerBase* caller) { caller->Called = glWrapSub(caller->Called, 1); }
} // namespace

// ---- FunctionCallerBase

Qd::s32 FunctionCallerBase::sigMaxConcurrencyReached = -1;

// Without an engine, or outside the hotseat mode, the property flag alone decides. In that mode
// the answer comes from the function block's SkipHotseat, through the virtual
// functionSkipsHotseat, not from the caller's own field.
bool FunctionCallerBase::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    if (engine && engine->isModeOn(HotseatSaveMode))
        return !functionSkipsHotseat();
    return true;
}

const GLTypeDescriptor* FunctionCallerBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP calledP;
    static GLBoolPVP skipP;
    static GLInt64PVP concurrencyP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("FunctionCallerBase").factory(&glFactory<FunctionCallerBase>).abstract(true).versions(0, GLAllVersions);
        calledP.setDefault(0);
        skipP.setDefault(false);
        concurrencyP.setDefault(1);
        b.property("Called", &calledP, &glSetField<&FunctionCallerBase::Called>,
                   &glGetField<&FunctionCallerBase::Called>, GLFlagsInternalSaved);
        b.property("SkipHotseat", &skipP, &glSetField<&FunctionCallerBase::SkipHotseat>,
                   &glGetField<&FunctionCallerBase::SkipHotseat>, GLFlagsSaved);
        b.property("maxConcurrency", &concurrencyP, &glSetField<&FunctionCallerBase::maxConcurrency>,
                   &glGetField<&FunctionCallerBase::maxConcurrency>, GLFlagsSaved);
        sigMaxConcurrencyReached = b.signal("maxConcurrencyReached", "GLVoid");
        b.publish();
    }
    return &record;
}

// ---- FunctionCallBase

Qd::s32 FunctionCallBase::sigReturnWithoutCall = -1;

bool FunctionCallBase::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    return !glHotseatSkips(this, SkipHotseat);
}

const GLTypeDescriptor* FunctionCallBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP skipP;
    static GLInt64PVP sizeP;
    static GLEnumPVP<GLQueueTypeList, Qd::s32> typeP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("FunctionCallBase").factory(&glFactory<FunctionCallBase>).abstract(true).versions(0, GLAllVersions);
        // The defaults repeat the member initialisers in the class, so the two places have to
        // change together.
        skipP.setDefault(false);
        sizeP.setDefault(42);
        typeP.setDefault(GLQueueTypeList::value(TypeQueue));
        b.property("SkipHotseat", &skipP, &glSetField<&FunctionCallBase::SkipHotseat>,
                   &glGetField<&FunctionCallBase::SkipHotseat>, GLFlagsSaved);
        b.property("queueSize", &sizeP, &glSetField<&FunctionCallBase::queueSize>,
                   &glGetField<&FunctionCallBase::queueSize>, GLFlagsSaved);
        b.property("queueType", &typeP, &glSetField<&FunctionCallBase::queueType>,
                   &glGetField<&FunctionCallBase::queueType>, GLFlagsSaved);
        sigReturnWithoutCall = b.signal("return_without_call", "GLVoid");
        b.publish();
    }
    return &record;
}

// ---- FunctionCall_<A>_Base

template <class K>
Qd::s32 FunctionCallArg<K>::sigCalled = -1;

// The caller is recorded before anything is emitted, so a call arriving from a receiver finds the
// block busy and is queued. Example for the counter: call A starts as 1, a "calling" receiver
// returns it, and waiting call B starts as 2 and emits its own "Called". Back in A's start a
// caller is set again, but 2 is not 1, so A's argument is not announced for B.
template <class K>
void FunctionCallArg<K>::start(FunctionCallerBase* caller, const Value* argument) {
    CallInProgress.caller = caller;
    Qd::u32 started = ++startCount_;
    caller->emitCalling(argument);
    // The receivers of "calling" may have returned or cancelled this call,
    // and a call served meanwhile has already been announced.
    if (CallInProgress.caller && startCount_ == started)
        glEmitSignal(this, sigCalled, argument);
}

// The caller must have raised its count already, since a dropped call lowers it. The running call
// is not part of Queue, so a queueSize of 2 allows one running and two waiting calls.
template <class K>
void FunctionCallArg<K>::call(FunctionCallerBase* caller, const Value* argument) {
    if (!CallInProgress.caller) {
        start(caller, argument);
        return;
    }
    // Busy. The bound is compared on 64 bits, so a size of 0 or below
    // queues nothing.
    if (static_cast<Qd::s64>(Queue.count()) >= queueSize) {
        // Dropped: the caller gets its count back, or the lost call would
        // hold a place in its concurrency limit until the next reset.
        countDown(caller);
        return;
    }
    // The entry's copy of the argument is the only one made (a text is
    // copied once, then moved).
    Queue.append(Entry{caller, *argument});
    if (queueType == TypeStack)
        return;
    // "QUEUE", and any value outside the list (served as the default): the
    // new entry goes to the front.
    for (Qd::s32 i = Queue.count() - 1; i > 0; --i)
        std::swap(Queue[i], Queue[i - 1]);
}

// Takes the entry at the end of the queue for both queue types, as the order was settled on
// insertion.
template <class K>
void FunctionCallArg<K>::serveNext() {
    // Only an idle block serves: a call that started while the return was
    // delivered stays current, and the waiting calls stay queued behind it.
    while (!CallInProgress.caller && !Queue.empty()) {
        // Moved out and removed before the start, because receivers may add to or remove from
        // Queue while the call is being announced.
        Entry next = std::move(Queue.last());
        Queue.removeAt(Queue.count() - 1);
        // An entry restored from a snapshot may name no caller: nothing to serve.
        if (!next.caller)
            continue;
        // Copied, not moved, because next.value is still needed as the argument of the start
        // below.
        CallInProgress.value = next.value;
        // The argument handed on is the served entry's own copy, which no
        // re-entrant call can overwrite while the emissions run.
        start(next.caller, &next.value);
        // One start is enough: the return of that call comes back here for the next entry.
        return;
    }
}

// Handles a return with or without a running call. Even without one the queue is served
// afterwards, which picks up calls left waiting when a cancel made the block idle.
template <class K>
void FunctionCallArg<K>::returnToCaller(const void* value) {
    if (FunctionCallerBase* caller = CallInProgress.caller) {
        // Freed and counted down before the return is emitted, so a receiver that calls again
        // finds the block idle. Its call then starts at once, ahead of those already waiting.
        CallInProgress.caller = nullptr;
        countDown(caller);
        caller->emitReturn(value);
    } else {
        glSignalVoid(this, sigReturnWithoutCall);
    }
    serveNext();
}

// Removes one entry at most. Since new entries of a "QUEUE" go to the front, the lowest index is
// that caller's newest call there, but its oldest in a stack.
template <class K>
void FunctionCallArg<K>::removeQueuedCall(FunctionCallerBase* caller) {
    for (Qd::s32 i = 0; i < Queue.count(); ++i) {
        if (Queue[i].caller == caller) {
            Queue.removeAt(i);
            countDown(caller);
            return;
        }
    }
}

// Can lower the count by two: once for the running call and once for a waiting one. The caller
// must not be null, or it would match an idle block; cancel passes itself.
template <class K>
void FunctionCallArg<K>::cancelCaller(FunctionCallerBase* caller) {
    if (CallInProgress.caller == caller) {
        countDown(caller);
        CallInProgress.caller = nullptr;
    }
    removeQueuedCall(caller);
}

// Drops all calls without lowering any count, as the callers set Called to 0 in their own reset. A
// start interrupted by this finds no caller and does not emit "Called".
template <class K>
void FunctionCallArg<K>::reset() {
    Queue.clear();
    CallInProgress.caller = nullptr;
}

template <class K>
const GLTypeDescriptor* FunctionCallArg<K>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFCStackEntryPVP<Value, typename K::Provider> entryP;
    static GLFCQueuePVP<Value, typename K::Provider> queueP;
    if (!built) {
        // Asking for the parent's descriptor here also runs the parent's registration first, which
        // sets the id of "return_without_call".
        GLTypeBuilder b(record, built, *FunctionCallBase::getType());
        b.name(K::callBaseName).factory(&glFactory<FunctionCallArg>).abstract(true).versions(0, GLAllVersions);
        entryP.setDefault(Entry{});
        // The running call and the queue are registered as properties with saved flags, which is
        // why a restored entry can turn up in serveNext.
        b.property("CallInProgress", &entryP, &glSetField<&FunctionCallArg::CallInProgress>,
                   &glGetField<&FunctionCallArg::CallInProgress>, GLFlagsInternalSaved);
        b.property("Queue", &queueP, &glSetField<&FunctionCallArg::Queue>, &glGetField<&FunctionCallArg::Queue>,
                   GLFlagsInternalSaved);
        sigCalled = b.signal("Called", K::typeText);
        b.publish();
    }
    return &record;
}

// ---- FunctionCall_<A>_<R>

template <class A, class R>
const GLTypeDescriptor* FunctionCallPair<A, R>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *FunctionCallArg<A>::getType());
        b.name(GLCallPairNames<A, R>::call)
            .factory(&glFactory<FunctionCallPair>)
            .abstract(false)
            .versions(0, GLAllVersions);
        // Registered here and not in the base, because only the pair type knows the return kind.
        b.function("Return", R::typeText, &glCall<&FunctionCallPair::Return>);
        b.publish();
    }
    return &record;
}

// ---- FunctionCaller_<A>_Base

template <class K>
Qd::s32 FunctionCallerArg<K>::sigCalling = -1;

// A refused call leaves Called as it was and never reaches the function block.
template <class K>
void FunctionCallerArg<K>::Call(const Value* argument) {
    // Without a function block there is nothing to call.
    FunctionCallArg<K>* function = getFunction();
    if (!function)
        return;
    if (Called > maxConcurrency) {
        glSignalVoid(this, sigMaxConcurrencyReached);
        return;
    }
    // Raised before the hand-over, because the function block may drop the call, or run it through
    // to its return, before call comes back. Both lower the count again.
    Called = glWrapAdd(Called, 1);
    function->call(this, argument);
}

// Ends this caller's running call, if it has one, and also one waiting call. Only the block that
// Function names now is asked.
template <class K>
void FunctionCallerArg<K>::cancel() {
    if (FunctionCallArg<K>* function = getFunction())
        function->cancelCaller(this);
}

// Leaves a running call alone and takes back one that still waits.
template <class K>
void FunctionCallerArg<K>::cancelIfNotStarted() {
    if (FunctionCallArg<K>* function = getFunction())
        function->removeQueuedCall(this);
}

// Called by the function block when it starts the call, which for a queued call is later than Call
// itself.
template <class K>
void FunctionCallerArg<K>::emitCalling(const void* argument) {
    glEmitSignal(this, sigCalling, argument);
}

template <class K>
const GLTypeDescriptor* FunctionCallerArg<K>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *FunctionCallerBase::getType());
        b.name(K::callerBaseName).factory(&glFactory<FunctionCallerArg>).abstract(true).versions(0, GLAllVersions);
        b.function("cancelIfNotStarted", "GLVoid", &glCall<&FunctionCallerArg::cancelIfNotStarted>);
        b.function("cancel", "GLVoid", &glCall<&FunctionCallerArg::cancel>);
        b.function("Call", K::typeText, &glCall<&FunctionCallerArg::Call>);
        sigCalling = b.signal("calling", K::typeText);
        b.publish();
    }
    return &record;
}

// ---- FunctionCaller_<A>_<R>

template <class A, class R>
Qd::s32 FunctionCallerPair<A, R>::sigReturn = -1;

// The untyped pointer fits the signal because Function can only name a block with the same A and
// R, whose Return takes a value of that kind.
template <class A, class R>
void FunctionCallerPair<A, R>::emitReturn(const void* value) {
    glEmitSignal(this, sigReturn, value);
}

template <class A, class R>
const GLTypeDescriptor* FunctionCallerPair<A, R>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // A static of the template, so each pair of kinds has its own provider.
    static GLObjectPVPFunctionCall<A, R> functionP;
    if (!built) {
        GLTypeBuilder b(record, built, *FunctionCallerArg<A>::getType());
        b.name(GLCallPairNames<A, R>::caller)
            .factory(&glFactory<FunctionCallerPair>)
            .abstract(false)
            .versions(0, GLAllVersions);
        functionP.setDefault(nullptr);
        b.property("Function", &functionP, &glSetField<&FunctionCallerPair::Function>,
                   &glGetField<&FunctionCallerPair::Function>, GLFlagsSaved);
        sigReturn = b.signal("Return", R::typeText);
        b.publish();
    }
    return &record;
}

// ---- Instances.

#define KV_CALL_PAIR(A, R)                                          \
    template class FunctionCallPair<GLCallKind##A, GLCallKind##R>;  \
    template class FunctionCallerPair<GLCallKind##A, GLCallKind##R>;
// The member templates are defined in this source file, so other units, such as the one listing
// the getters, can link only to what is instantiated here. Each argument kind yields two bases and
// ten pair classes.
#define KV_CALL_ARG(A)                               \
    template class FunctionCallArg<GLCallKind##A>;   \
    template class FunctionCallerArg<GLCallKind##A>; \
    KV_CALL_PAIR(A, VOID)                            \
    KV_CALL_PAIR(A, BOOL)                            \
    KV_CALL_PAIR(A, INT)                             \
    KV_CALL_PAIR(A, FLOAT)                           \
    KV_CALL_PAIR(A, STRING)

KV_CALL_ARG(VOID)
KV_CALL_ARG(BOOL)
KV_CALL_ARG(INT)
KV_CALL_ARG(FLOAT)
KV_CALL_ARG(STRING)

#undef KV_CALL_ARG
#undef KV_CALL_PAIR
