/*
 * Turns a trigger into one of three actions on a display interface: forward the event, show it, or
 * clear an idle interface and then show it. The emit methods copy their text, ask dmEmitterBusy
 * once, and go on through dmShowByKey or dmShowEventByName. EventEmiterInterface holds no text and
 * passes its calls to the emitter it names. ScoreingForwarder takes its own path: attach finds the
 * node once, and emit_on_this adds the score before anything is shown. The getType functions build
 * the records that expose these classes by name.
 */
#include "table/dmd/dmd_emitters.h"

#include "logic/blocks/block_support.h"
#include "logic/core/type_map.h"
#include "logic/providers/text_providers.h"

// ---- Shared steps

bool dmEmitterBusy(const DMInterface* dmi, bool onlyIfNoMessage, bool onlyIfNoAnim) {
    // No interface counts as not busy, so the emitter goes on to the show path, which accepts a
    // null dmi.
    if (!dmi)
        return false;
    // Each flag looks only at its own list: with onlyIfNoAnim alone, an interface that has
    // messages but no animations is still free. With both flags off the result is false whatever
    // is showing.
    return (onlyIfNoAnim && !dmi->Anims.empty()) || (onlyIfNoMessage && !dmi->Messages.empty());
}

// The key supplies a name and an engine; what gets shown is the event dmFindEvent returns for that
// name. A null key shows nothing.
void dmShowByKey(Event* key, DMInterface* dmi, const GLUcs2& data) {
    if (!key)
        return;
    dmShowOn(dmFindEvent(key->engine, key->name), dmi, data);
}

// The clear comes before dmShowByKey tests the key, so an idle interface is emptied even when key
// is null.
void dmShowEventByName(Event* key, DMInterface* dmi, const GLUcs2& data) {
    // With depth above 0 or entries in the queue the clear is skipped, and the event is shown
    // without removing what is there.
    if (dmi && dmi->depth == 0 && dmi->queue.empty())
        dmi->clear();
    dmShowByKey(key, dmi, data);
}

// ---- EventEmiter

void EventEmiter::emit() {
    GLUcs2 text = data; // reports may change data
    if (dmEmitterBusy(DMI, only_if_no_other_message, only_if_no_other_anim)) {
        // A true result from dmEmitterBusy implies a non-null DMI, so only the key is tested here.
        if (key)
            DMI->forward(key, text);
    } else if (topEvent) {
        dmShowEventByName(key, DMI, text);
    } else {
        dmShowByKey(key, DMI, text);
    }
}

// The new text stays in data after the call: a later plain emit() shows it again until reset()
// brings back startData. The pointer must not be null.
void EventEmiter::emitWithData(const GLUcs2* text) {
    data = *text;
    emit();
}

void EventEmiter::clearDMI() {
    if (DMI)
        DMI->clear();
}

// ---- EventEmiterInterface

void EventEmiterInterface::emit() {
    if (emitter)
        emitter->emit();
}

void EventEmiterInterface::emitWithData(const GLUcs2* text) {
    if (emitter)
        emitter->emitWithData(text);
}

// The text is stored in the emitter, so several objects that name the same emitter share it.
void EventEmiterInterface::setData(const GLUcs2* text) {
    if (emitter)
        emitter->setData(text);
}

void EventEmiterInterface::clearDMI() {
    if (emitter)
        emitter->clearDMI();
}

// ---- EventEmiterNG

void EventEmiterNG::emit() {
    GLUcs2 text = data;
    // Asked once before the loop. If it were asked for each key, a message shown by the first key
    // could turn the remaining keys of the same emit into forwards.
    bool busy = dmEmitterBusy(DMI, only_if_no_other_message, only_if_no_other_anim);
    // The bound keeps the loop inside key_, and a size of zero or less emits nothing.
    Qd::s32 n = instanceSize < MaxKeys ? instanceSize : MaxKeys;
    for (Qd::s32 i = 0; i < n; ++i) {
        Event* key = key_[i];
        if (busy) {
            if (key)
                DMI->forward(key, text);
        } else if (i == 0 && topEvent) {
            // Only slot 0 may clear. A clear for a later key would wipe what the keys before it
            // had just shown.
            dmShowEventByName(key, DMI, text);
        } else {
            dmShowByKey(key, DMI, text);
        }
    }
}

void EventEmiterNG::emitWithData(const GLUcs2* text) {
    data = *text;
    emit();
}

void EventEmiterNG::clearDMI() {
    if (DMI)
        DMI->clear();
}

// ---- ScoreingForwarder

void ScoreingForwarder::attach() {
    if (scoreGeometry.isEmpty() || score == 0)
        return;
    // The node is found here so that emit_on_this need not search for it at each hit. Ball
    // geometry keeps a null node, which dmAddScore then receives.
    scoreNode = dmIsBallGeometry(scoreGeometry) ? nullptr : dmFindModelNode(engine, scoreGeometry);
}

void ScoreingForwarder::emit_on_this(const DMI_AND_Data_Ref* ref) {
    // The score counts even when ref or event is null; those two only decide whether something is
    // displayed. The text is made from this object's own amount, 100 by default.
    dmAddScore(engine, score, scoreNode, true);
    GLUcs2 text = dmScoreText(*engine, score);
    DMInterface* dmi = ref ? ref->dmi : nullptr;
    // An interface that already holds content gets the event through forward, with the event
    // object itself and no lookup by name.
    if (dmi && dmi->holdsContent()) {
        if (event)
            dmi->forward(event, text);
        return;
    }
    // dmi may be null here, when ref is null or carries no interface.
    if (event)
        dmShowOn(dmFindEvent(engine, event->name), dmi, text);
}

// ---- Type records

namespace {
// A macro, because its return must leave the getType that uses it. The flag is handed to
// GLTypeBuilder with the record, and once it is set later calls return the same record.
#define DM_RECORD()                                                                                \
    static GLTypeDescriptor record;                                                                \
    static Qd::u8 built = 0;                                                                       \
    if (built)                                                                                     \
        return &record
} // namespace

const GLTypeDescriptor* EventEmiter::getType() {
    DM_RECORD();
    // The value providers are static because the record is given their addresses and outlives this
    // call.
    static GLObjectPVPEvent keyP;
    static GLBoolPVP topP, noMsgP, noAnimP;
    static GLUcs2PVP dataP;
    static GLObjectPVPDMInterface dmiP;
    using E = EventEmiter;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("EventEmiter").factory(&glFactory<E>).abstract(false);
    for (GLBoolPVP* p : {&topP, &noMsgP, &noAnimP})
        p->setDefault(false);
    b.property("key", &keyP, &glSetField<&E::key>, &glGetField<&E::key>, 0);
    b.property("topEvent", &topP, &glSetField<&E::topEvent>, &glGetField<&E::topEvent>, 0);
    b.property("only_if_no_other_message", &noMsgP, &glSetField<&E::only_if_no_other_message>,
               &glGetField<&E::only_if_no_other_message>, 0);
    b.property("only_if_no_other_anim", &noAnimP, &glSetField<&E::only_if_no_other_anim>,
               &glGetField<&E::only_if_no_other_anim>, 0);
    // Of these properties, data is the one that emitWithData and setData change while running, and
    // the one flagged as saved.
    b.property("data", &dataP, &glSetField<&E::data>, &glGetField<&E::data>, GLFlagsSaved);
    b.property("DMI", &dmiP, &glSetField<&E::DMI>, &glGetField<&E::DMI>, 0);
    b.function("emit", "void", &glCall<&E::emit>);
    b.function("emitWithData", "GLUcs2", &glCall<&E::emitWithData>);
    b.function("setData", "GLUcs2", &glCall<&E::setData>);
    b.function("clearDMI", "void", &glCall<&E::clearDMI>);
    b.publish();
    return &record;
}

const GLTypeDescriptor* EventEmiterInterface::getType() {
    DM_RECORD();
    static GLObjectPVPEvent keyP;
    static GLObjectPVPEventEmiter emitterP;
    using E = EventEmiterInterface;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("EventEmiterInterface").factory(&glFactory<E>).abstract(false);
    b.property("key", &keyP, &glSetField<&E::key>, &glGetField<&E::key>, GLFlagsSaved);
    b.property("emitter", &emitterP, &glSetField<&E::emitter>, &glGetField<&E::emitter>, GLFlagsSaved);
    b.function("emit", "void", &glCall<&E::emit>);
    b.function("emitWithData", "GLUcs2", &glCall<&E::emitWithData>);
    b.function("setData", "GLUcs2", &glCall<&E::setData>);
    b.function("clearDMI", "void", &glCall<&E::clearDMI>);
    b.publish();
    return &record;
}

const GLTypeDescriptor* EventEmiterNG::getType() {
    DM_RECORD();
    static GLBoolPVP topP, noMsgP, noAnimP;
    static GLUcs2PVP dataP;
    static GLObjectPVPDMInterface dmiP;
    static GLObjectPVPEvent keyP;
    static const char* const keyNames[MaxKeys] = {"key_00", "key_01", "key_02", "key_03"};
    using E = EventEmiterNG;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    // The sizes are the possible key counts. They must agree with MaxKeys and keyNames, so a fifth
    // key means changing all three.
    b.name("EventEmiterNG").factory(&glFactory<E>).abstract(false).sizes({1, 2, 3, 4});
    for (GLBoolPVP* p : {&topP, &noMsgP, &noAnimP})
        p->setDefault(false);
    b.property("topEvent", &topP, &glSetField<&E::topEvent>, &glGetField<&E::topEvent>, GLFlagsSaved);
    b.property("only_if_no_other_message", &noMsgP, &glSetField<&E::only_if_no_other_message>,
               &glGetField<&E::only_if_no_other_message>, GLFlagsSaved);
    b.property("only_if_no_other_anim", &noAnimP, &glSetField<&E::only_if_no_other_anim>,
               &glGetField<&E::only_if_no_other_anim>, GLFlagsSaved);
    b.property("data", &dataP, &glSetField<&E::data>, &glGetField<&E::data>, GLFlagsSaved);
    b.property("DMI", &dmiP, &glSetField<&E::DMI>, &glGetField<&E::DMI>, GLFlagsSaved);
    // key_00 .. key_03: member number i, two digits, zero-filled.
    GLTypeDescriptor& r = b.record();
    // The keys are numbered after the properties added so far, so key_02 gets start + 2.
    Qd::s32 start = r.properties.count();
    GLStr family = GLStr::fromText("key_");
    for (Qd::s32 i = 0; i < MaxKeys; ++i) {
        auto index = static_cast<Qd::u16>(i);
        // All keys share one getter and one setter; the index in GLMemberCall selects the element
        // of key_.
        r.properties.emplace().init(start + i, family, i, GLStr::fromText(keyNames[i]),
                                    GLMemberCall{nullptr, &glSetElement<&E::key_>, index},
                                    GLMemberCall{nullptr, &glGetElement<&E::key_>, index}, &keyP, GLFlagsSaved,
                                    0, GLAllVersions);
    }
    b.function("emit", "void", &glCall<&E::emit>);
    b.function("emitWithData", "GLUcs2", &glCall<&E::emitWithData>);
    b.function("setData", "GLUcs2", &glCall<&E::setData>);
    b.function("clearDMI", "void", &glCall<&E::clearDMI>);
    b.publish();
    return &record;
}

const GLTypeDescriptor* ScoreingForwarder::getType() {
    DM_RECORD();
    static GLObjectPVPEvent eventP;
    static GLInt64PVP scoreP;
    static GLGeometryPVPTable geometryP;
    using S = ScoreingForwarder;
    GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
    b.name("ScoreingForwarder").factory(&glFactory<S>).abstract(false);
    // Equal to the member's initial value in the class, so the record and a new object agree.
    scoreP.setDefault(100);
    b.property("event", &eventP, &glSetField<&S::event>, &glGetField<&S::event>, GLFlagsSaved);
    b.property("score", &scoreP, &glSetField<&S::score>, &glGetField<&S::score>, GLFlagsSaved);
    b.property("scoreGeometry", &geometryP, &glSetField<&S::scoreGeometry>, &glGetField<&S::scoreGeometry>,
               GLFlagsSaved);
    b.function("emit_on_this", "DMI_AND_Data_Ref", &glCall<&S::emit_on_this>);
    b.publish();
    return &record;
}
