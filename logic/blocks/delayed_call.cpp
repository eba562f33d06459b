/*
 * Queues calls in one shared list and sends them out as signals when their engine is flushed. call
 * stores the value in the object and appends the object itself; flushAll walks the list, empties
 * each matching slot and calls deliver, then clears the per-frame marks of the objects it flagged.
 * Because the list holds bare pointers, objects take themselves out on destruction. While a flush
 * is running, entries are set to null rather than removed, so the indices in use stay valid.
 */
#include "logic/blocks/delayed_call.h"

#include "logic/blocks/block_support.h"
#include "logic/core/logic_log.h"
#include "logic/core/memory_holder.h"
#include "logic/providers/scalar_providers.h"

Qd::s32 DelayedCallVOID::sigDelayedCall = -1, DelayedCallINT::sigDelayedCall = -1,
        DelayedCallFLOAT::sigDelayedCall = -1;

GLArray<DelayedCallBase*>& DelayedCallBase::pendingCalls() {
    static GLArray<DelayedCallBase*> list;
    // The static initializer registers the release callback once, on the first use of the list.
    static const bool holder = GLGlobalMemoryHolderManager::instance().addHolder([] { list.release(); });
    (void)holder;
    return list;
}

DelayedCallBase::Flush& DelayedCallBase::flush() {
    static Flush state;
    return state;
}

// Outside a flush, the matching entries and null slots are squeezed out in place and the order of
// the rest is kept: A, null, B, C with B matching becomes A, C.
template <class Match>
void DelayedCallBase::dropEntries(Match match) {
    GLArray<DelayedCallBase*>& list = pendingCalls();
    if (flush().depth > 0) {
        // A flush walks the list by index: clear, it compacts at its end.
        for (Qd::s32 i = 0; i < list.count(); ++i)
            if (list[i] && match(list[i]))
                list[i] = nullptr;
        return;
    }
    Qd::s32 kept = 0;
    for (Qd::s32 i = 0; i < list.count(); ++i)
        if (list[i] && !match(list[i]))
            list[kept++] = list[i];
    list.truncate(kept);
}

// Removes every entry of this object, since one object can be in the list several times when
// maxOncePerTime is off. Without this, a later flush would call through a dangling pointer.
DelayedCallBase::~DelayedCallBase() {
    dropEntries([this](const DelayedCallBase* c) { return c == this; });
}

void DelayedCallBase::onStart() {
    setData(nullptr);
    calledThisFrame = 0;
    queued = 0;
}

// Clears marks only; entries in the list are left alone, which is why resetAll drops them
// separately.
void DelayedCallBase::reset() { calledThisFrame = queued = resetAfterFlush = 0; }

// The two limits treat a repeated call differently. With maxOncePerFrame the first value stays and
// later calls are ignored until the marks are reset. With maxOncePerTime alone, a later call
// replaces the value of the waiting entry: an INT object called with 5 and then 7 delivers 7 once.
void DelayedCallBase::call(const void* value) {
    if (maxOncePerFrame) {
        if (calledThisFrame)
            return;
        calledThisFrame = 1;
    }
    // Must come before the queued test, or the newer value would be lost when an entry is already
    // waiting.
    setData(value);
    if (maxOncePerTime && queued)
        return;
    Flush& f = flush();
    // Only calls for the engine being flushed use up the allowance; a call for another engine is
    // appended and waits for that engine's own flush.
    if (f.engine == engine) {
        if (f.requeued >= MaxRequeuedPerFlush) {
            // Dropped: the flush's reset still clears its marks.
            ++f.dropped;
            resetAfterFlush = 1;
            return;
        }
        ++f.requeued;
    }
    // Set only once the call is certain to be appended, so a dropped call does not leave the
    // object marked as waiting.
    if (maxOncePerTime)
        queued = 1;
    pendingCalls().append(this);
}

Qd::s32 DelayedCallBase::pendingCount(const GLEngine* engine) {
    Qd::s32 n = 0;
    for (DelayedCallBase* c : pendingCalls())
        if (c && (!engine || c->engine == engine))
            ++n;
    return n;
}

void DelayedCallBase::flushAll(GLEngine* engine) {
    GLArray<DelayedCallBase*>& list = pendingCalls();
    Flush& f = flush();
    // A delivery may start another flush. The outer flush's engine and counters are kept here and
    // put back afterwards, while depth is counted up and down instead.
    const Flush outer = f;
    f.engine = engine;
    f.requeued = f.dropped = 0;
    ++f.depth;
    // The count is read at every step: deliveries append to the list.
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        DelayedCallBase* c = list[i];
        if (!c || c->engine != engine)
            continue;
        // The slot is emptied before delivery, so a nested flush cannot deliver the same entry
        // again.
        list[i] = nullptr;
        // calledThisFrame stays set until the loop is over, so a maxOncePerFrame object refuses
        // further calls made by deliveries. queued is cleared before deliver, which lets a
        // maxOncePerTime object queue itself again.
        if (c->calledThisFrame || c->queued)
            c->resetAfterFlush = 1;
        c->queued = 0;
        c->deliver();
    }
    // Read before the outer flush's counters are restored over it.
    const Qd::s32 dropped = f.dropped;
    f.engine = outer.engine;
    f.requeued = outer.requeued;
    f.dropped = outer.dropped;
    --f.depth;
    // The match accepts nothing, so this call only squeezes out the null slots, and only when the
    // outermost flush ends.
    if (f.depth == 0)
        dropEntries([](const DelayedCallBase*) { return false; });
    if (dropped > 0)
        glLog("delayed calls: %d calls taken during the flush after %d others were dropped (a chain that "
              "re-queues itself?)",
              static_cast<int>(dropped), static_cast<int>(MaxRequeuedPerFlush));
    GLTypeManager::Iterator it(engine->typeManager, getType()->registryIndex);
    GLTarget* o = nullptr;
    while (it.next(o)) {
        auto* c = static_cast<DelayedCallBase*>(o);
        if (c->resetAfterFlush)
            c->reset();
    }
}

// Clears the marks of this engine's objects as well as its entries. Dropping the entries alone
// would leave queued set, and a maxOncePerTime object would then take no further calls into the
// list.
void DelayedCallBase::resetAll(GLEngine* engine) {
    GLTypeManager::Iterator it(engine->typeManager, getType()->registryIndex);
    GLTarget* o = nullptr;
    while (it.next(o))
        static_cast<DelayedCallBase*>(o)->reset();
    dropEntries([engine](const DelayedCallBase* c) { return c->engine == engine; });
}

void DelayedCallVOID::deliver() { glSignalVoid(this, sigDelayedCall); }
// Sends whatever Data holds at this moment, which can be newer than the value that caused the
// entry.
void DelayedCallINT::deliver() { glSignalInt(this, sigDelayedCall, Data); }
void DelayedCallFLOAT::deliver() { glSignalFloat(this, sigDelayedCall, Data); }

const GLTypeDescriptor* DelayedCallBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP onceFrameP, onceTimeP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("DelayedCallBase").factory(&glFactory<DelayedCallBase>).abstract(false).versions(0, GLAllVersions);
        // These defaults agree with the member initializers: unlimited calls per frame, but a
        // single waiting entry.
        onceFrameP.setDefault(false);
        onceTimeP.setDefault(true);
        b.property("maxOncePerFrame", &onceFrameP, &glSetField<&DelayedCallBase::maxOncePerFrame>,
                   &glGetField<&DelayedCallBase::maxOncePerFrame>, GLFlagsSaved);
        b.property("maxOncePerTime", &onceTimeP, &glSetField<&DelayedCallBase::maxOncePerTime>,
                   &glGetField<&DelayedCallBase::maxOncePerTime>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DelayedCallVOID::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *DelayedCallBase::getType());
        b.name("DelayedCallVOID").factory(&glFactory<DelayedCallVOID>).abstract(false).versions(0, GLAllVersions);
        b.function("call", "void", &glCall<&DelayedCallVOID::fnCall>);
        sigDelayedCall = b.signal("delayedCall", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DelayedCallINT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP dataP;
    if (!built) {
        GLTypeBuilder b(record, built, *DelayedCallBase::getType());
        b.name("DelayedCallINT").factory(&glFactory<DelayedCallINT>).abstract(false).versions(0, GLAllVersions);
        dataP.setDefault(0);
        b.property("Data", &dataP, &glSetField<&DelayedCallINT::Data>, &glGetField<&DelayedCallINT::Data>,
                   GLFlagsSaved);
        b.function("call", "Qd::s64", &glCall<&DelayedCallINT::fnCall>);
        sigDelayedCall = b.signal("delayedCall", "Qd::s64");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DelayedCallFLOAT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP dataP;
    if (!built) {
        GLTypeBuilder b(record, built, *DelayedCallBase::getType());
        b.name("DelayedCallFLOAT").factory(&glFactory<DelayedCallFLOAT>).abstract(false).versions(0,
                                                                                                 GLAllVersions);
        dataP.setDefault(0.0f);
        b.property("Data", &dataP, &glSetField<&DelayedCallFLOAT::Data>, &glGetField<&DelayedCallFLOAT::Data>,
                   GLFlagsSaved);
        b.function("call", "float", &glCall<&DelayedCallFLOAT::fnCall>);
        sigDelayedCall = b.signal("delayedCall", "float");
        b.publish();
    }
    return &record;
}
