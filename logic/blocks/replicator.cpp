/*
 * Fans one input out to the numbered outputs and emits the game start. The replicator is a
 * template whose members are defined here, and the macro lines below bring them into being for
 * each value type while giving each class its type record.
 */
#include "logic/blocks/replicator.h"

#include "logic/blocks/block_support.h"
#include "logic/core/engine.h"

template <class V>
void GLReplicator<V>::input(const V* value) {
    // One copy for the whole fan-out: every output sees the same value even
    // when a receiver changes what the caller passed.
    V copy = *value;
    // Runs to the object's own signalCount rather than the constant SignalCount.
    for (Qd::s32 i = 0; i < static_cast<Qd::s32>(signalCount); ++i)
        glRouteEmit<V>(this, i, &copy);
}

template <class V>
void GLReplicator<V>::buildMembers(GLTypeBuilder& b) {
    b.function("input", glValueTypeName<V>(), &glCall<&GLReplicator<V>::input>);
    glRunSignals(b, "Signal", 1, SignalCount, glValueTypeName<V>());
}

#define KV_REPLICATOR_TYPE(Class, V)                                                               \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glFactory<Class>).abstract(false).versions(0, GLAllVersions);      \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, GLTypeDescriptor::getBlank())
// Each line needs a matching class declaration in the header; a new value type has to be added in
// both places.
KV_REPLICATOR_TYPE(ReplicatorVOID, GLVoid)
KV_REPLICATOR_TYPE(ReplicatorBOOL, bool)
KV_REPLICATOR_TYPE(ReplicatorINT, Qd::s64)
KV_REPLICATOR_TYPE(ReplicatorFLOAT, float)
KV_REPLICATOR_TYPE(ReplicatorSTRING, GLUcs2)
#undef KV_REPLICATOR_TYPE

void StartSignal::build(GLTypeBuilder& b) {
    b.name("StartSignal").factory(&glFactory<StartSignal>).abstract(false).versions(0, GLAllVersions);
    // The first and only signal, hence number 0, which SigStart states as a constant. Another
    // signal registered before it would break glEmitGameStart.
    b.signal("Start", "void");
}
KV_ROUTING_GET_TYPE(StartSignal, GLTypeDescriptor::getBlank())

void glEmitGameStart(GLEngine& engine) {
    // The count is read again on each pass, so a change made by a receiver during the start is
    // taken into account. Objects of other types fail the cast and are skipped.
    for (Qd::s32 k = 0; k < engine.objectCount(); ++k)
        if (auto* start = dynamic_cast<StartSignal*>(engine.objectAt(k)))
            glSignalVoid(start, StartSignal::SigStart);
}
