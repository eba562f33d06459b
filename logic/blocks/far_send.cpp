/*
 * Passes a value from a sender block to the receivers that named it. At its start a receiver
 * resolves its "Sender" property and appends itself to that sender's list; each later send walks
 * the list and has every entry emit its own "Receive". The list is the state the two sides share,
 * so a value sent before a receiver has started does not reach it.
 */
#include "logic/blocks/far_send.h"

#include "logic/blocks/block_support.h"
#include "logic/blocks/resource.h"

const GLSwitchKind GLKindFS_VOID{"FarSendVOID", GLKindVoid};
const GLSwitchKind GLKindFS_BOOL{"FarSendBOOL", GLKindBool};
const GLSwitchKind GLKindFS_INT{"FarSendINT", GLKindInt};
const GLSwitchKind GLKindFS_FLOAT{"FarSendFLOAT", GLKindFloat};
const GLSwitchKind GLKindFS_STRING{"FarSendSTRING", GLKindString};
const GLSwitchKind GLKindFR_VOID{"FarReceiverVOID", GLKindVoid};
const GLSwitchKind GLKindFR_BOOL{"FarReceiverBOOL", GLKindBool};
const GLSwitchKind GLKindFR_INT{"FarReceiverINT", GLKindInt};
const GLSwitchKind GLKindFR_FLOAT{"FarReceiverFLOAT", GLKindFloat};
const GLSwitchKind GLKindFR_STRING{"FarReceiverSTRING", GLKindString};

// The signal is looked up by name in each receiver because its index belongs to the concrete
// receiver type, which this base does not know. A type without "Receive" gives a negative index
// and is passed over.
void FarSendBase::deliver(const void* value) {
    static const GLStr receive = GLStr::fromText("Receive");
    // Receivers may send again or join meanwhile: the count is read each step.
    for (Qd::s32 i = 0; i < receivers.count(); ++i) {
        FarReceiverBase* r = receivers[i];
        Qd::s32 s = r->findSignal(receive);
        if (s >= 0)
            glEmitSignal(r, s, value);
    }
}

// "Sender" is declared in the derived template, so the base finds it by name; the text must match
// the one registered there. If the cast yields null, the receiver joins no list.
void FarReceiverBase::onStart() {
    Qd::s32 p = findProperty(GLStr::fromText("Sender"));
    if (p < 0)
        return;
    // The provider admits only senders of the receiver's own kind.
    if (auto* sender = dynamic_cast<FarSendBase*>(glReferencedObject(this, p)))
        sender->receivers.append(this);
}

const GLTypeDescriptor* FarSendBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("FarSendBase").factory(&glFactory<FarSendBase>).abstract(true).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* FarReceiverBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("FarReceiverBase").factory(&glFactory<FarReceiverBase>).abstract(true).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

// The string kind dereferences v, so v must not be null there. The local copy can live on the
// stack because deliver emits synchronously and returns after the last receiver.
template <const GLSwitchKind& K>
void FarSendT<K>::send(const void* v) {
    if (K.kind == GLKindString) {
        // One copy for all receivers: a receiver's chain cannot change it.
        GLUcs2 copy = *static_cast<const GLUcs2*>(v);
        deliver(&copy);
        return;
    }
    deliver(glKindValue(K.kind, v));
}

template <const GLSwitchKind& K>
const GLTypeDescriptor* FarSendT<K>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        using C = FarSendT<K>;
        GLTypeBuilder b(record, built, *FarSendBase::getType());
        b.name(K.name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        b.function("Send", glKindTypeName(K.kind), &glCall<&C::send>);
        b.publish();
    }
    return &record;
}

template <const GLSwitchKind& K, const GLSwitchKind& S>
const GLTypeDescriptor* FarReceiverT<K, S>::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // K gives the receiver's name and signal type, S the sender type the property accepts. The
    // instantiations below pair equal kinds, so the value sent has the type "Receive" declares.
    static GLObjectPVPNamed<FarSendT<S>, S> senderP;
    if (!built) {
        using C = FarReceiverT<K, S>;
        GLTypeBuilder b(record, built, *FarReceiverBase::getType());
        b.name(K.name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        b.property("Sender", &senderP, &glSetField<&C::Sender>, &glGetField<&C::Sender>, 0);
        b.signal("Receive", glKindTypeName(K.kind));
        b.publish();
    }
    return &record;
}

// The template bodies are in this .cpp, so a new kind needs its instantiation here or its users
// fail to link.
template class FarSendT<GLKindFS_VOID>;
template class FarSendT<GLKindFS_BOOL>;
template class FarSendT<GLKindFS_INT>;
template class FarSendT<GLKindFS_FLOAT>;
template class FarSendT<GLKindFS_STRING>;
template class FarReceiverT<GLKindFR_VOID, GLKindFS_VOID>;
template class FarReceiverT<GLKindFR_BOOL, GLKindFS_BOOL>;
template class FarReceiverT<GLKindFR_INT, GLKindFS_INT>;
template class FarReceiverT<GLKindFR_FLOAT, GLKindFS_FLOAT>;
template class FarReceiverT<GLKindFR_STRING, GLKindFS_STRING>;
