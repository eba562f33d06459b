/*
 * Registers the state holders and implements the getter that reports a holder's state as a signal.
 * Each getType() owns a static record and a built flag, fills the record on the first call and
 * returns the same address from then on. The member-less types share one helper for this, while
 * StateGetter registers its own property, function and signal.
 */
#include "logic/blocks/state_holder.h"

#include "logic/blocks/block_support.h"

namespace {
// A type of this file without members of its own.
const GLTypeDescriptor* buildPlain(GLTypeDescriptor& record, Qd::u8& built, const GLTypeDescriptor& base,
                                   const char* name, GLFactory factory) {
    // The flag belongs to the calling getType(), so each type is registered once; it goes to the
    // builder by reference, as nothing here sets it.
    if (!built) {
        GLTypeBuilder b(record, built, base);
        b.name(name).factory(factory).abstract(false).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}
} // namespace

const GLTypeDescriptor* StateHolder::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    return buildPlain(record, built, GLTypeDescriptor::getBlank(), "StateHolder", &glFactory<StateHolder>);
}

const GLTypeDescriptor* NumberBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    return buildPlain(record, built, *StateHolder::getType(), "NumberBase", &glFactory<NumberBase>);
}

const GLTypeDescriptor* NumberBaseINT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The base's getType() runs while the arguments are evaluated, so the chain StateHolder,
    // NumberBase, NumberBaseINT is built from the root down.
    return buildPlain(record, built, *NumberBase::getType(), "NumberBaseINT", &glFactory<NumberBaseINT>);
}

const GLTypeDescriptor* NumberBaseFLOAT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    return buildPlain(record, built, *NumberBase::getType(), "NumberBaseFLOAT", &glFactory<NumberBaseFLOAT>);
}

// ---- StateGetter

Qd::s32 StateGetter::sigState = -1;

void StateGetter::getState() {
    // Without a holder nothing is emitted, not even a zero.
    if (stateHolder)
        glSignalInt(this, sigState, static_cast<Qd::s64>(stateHolder->getStateInt()));
}

const GLTypeDescriptor* StateGetter::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPStateHolder holderP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("StateGetter").factory(&glFactory<StateGetter>).abstract(false).versions(0, GLAllVersions);
        holderP.setDefault(nullptr);
        b.property("stateHolder", &holderP, &glSetField<&StateGetter::stateHolder>,
                   &glGetField<&StateGetter::stateHolder>, GLFlagsSaved);
        b.function("getState", "void", &glCall<&StateGetter::getState>);
        // The signal number is known only after registration; until then sigState stays -1, so
        // getType() must run before getState() emits.
        sigState = b.signal("state", "Qd::s64");
        b.publish();
    }
    return &record;
}
