// Sample interfaces and sound groups.
#include "logic/blocks/block_support.h"
#include "logic/core/emit.h"
#include "logic/core/type_builder.h"
#include "logic/providers/scalar_providers.h"
#include "table/sound/sound_logic.h"

// ---- SampleInterface

Qd::s32 SampleInterface::sigPlayCheckResult = -1;

void SampleInterface::onStart() {
    registerAfterRestore(this);
    refreshProcess();
}

// The order matters: stop() ends by disabling processing, so the starting flag is copied back
// after it and only then applied.
void SampleInterface::reset() {
    stop();
    processEnabled = originalProcessEnabled;
    refreshProcess();
}

// Acts only when a held sound has ended. The restart goes through playLooped, whose stop() also
// disables processing, so a further restart needs processing to be enabled again.
void SampleInterface::process(float) {
    if (!held || sndIsPlaying(held))
        return;
    playLooped();
}

// Processing is disabled even when nothing is held, so play and playLooped also cancel a pending
// restart.
void SampleInterface::stop() {
    if (held) {
        sndStopInstance(held);
        held.release();
    }
    disableProcess();
}

// Silences only a sound this object holds. One started earlier without forceInstance is out of
// reach and may overlap the new one.
void SampleInterface::play() {
    stop();
    if (!sample)
        return;
    SoundInstanceRef ref = sample->playSound();
    // Without forceInstance the reference is dropped on return, and process() then has no ending
    // to wait for.
    if (forceInstance)
        held = std::move(ref);
}

// Holds the sound whatever forceInstance says, because process() needs the reference to notice its
// end. If the sample refuses to play, held stays empty and nothing is restarted.
void SampleInterface::playLooped() {
    stop();
    if (sample)
        held = sample->playSound();
}

void SampleInterface::playCheck() {
    bool v = sample && sample->canPlay();
    glEmitSignal(this, sigPlayCheckResult, &v);
}

const GLTypeDescriptor* SampleInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP originalP, enabledP, forceP;
    static GLObjectPVPSampleBase sampleP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SampleInterface").factory(&glFactory<SampleInterface>).abstract(false).versions(0, GLAllVersions);
        using T = SampleInterface;
        originalP.setDefault(false);
        enabledP.setDefault(false);
        forceP.setDefault(false);
        b.property("originalProcessEnabled", &originalP, &glSetField<&T::originalProcessEnabled>,
                   &glGetField<&T::originalProcessEnabled>, GLFlagsSaved);
        b.property("processEnabled", &enabledP, &glSetField<&T::processEnabled>, &glGetField<&T::processEnabled>,
                   GLFlagsSaved);
        b.function("enableProcess", "void", &glCall<&T::fnEnableProcess>);
        b.function("disableProcess", "void", &glCall<&T::fnDisableProcess>);
        b.property("sample", &sampleP, &glSetField<&T::sample>, &glGetField<&T::sample>, 0);
        b.property("forceInstance", &forceP, &glSetField<&T::forceInstance>, &glGetField<&T::forceInstance>, 0);
        b.function("play", "void", &glCall<&T::play>);
        b.function("stop", "void", &glCall<&T::stop>);
        b.function("playLooped", "void", &glCall<&T::playLooped>);
        b.function("playCheck", "void", &glCall<&T::playCheck>);
        sigPlayCheckResult = b.signal("playCheckResult", "bool");
        b.publish();
    }
    return &record;
}

// ---- GrouppedSampleInterface

Qd::s32 GrouppedSampleInterface::sigNotPlay = -1;
Qd::s32 GrouppedSampleInterface::sigPlayCheckResult = -1;

// The table's slots live with its sound side, made with the table.
void GrouppedSampleInterface::onStart() {}

// Nothing sounds here: the call only claims the group's slot, and soundGroupFlush starts the
// winner. The notPlay signal reports a sample that cannot play now; losing a slot to another
// object is not signalled.
void GrouppedSampleInterface::play() {
    TableSounds* s = glTableSounds(this);
    if (!sample || !s)
        return;
    if (!sample->canPlay()) {
        glEmitVoid(glConnectionOf(this, sigNotPlay));
        return;
    }
    // An unset or negative group claims no slot; so does one past any
    // sensible table (the slot array grows to the group number).
    if (soundGroup < 0 || soundGroup >= 4096)
        return;
    const size_t g = static_cast<size_t>(soundGroup);
    // Slots are indexed directly by group number, so group 7 on an empty array makes eight slots,
    // the new ones null.
    if (s->groupSlots.size() < g + 1)
        s->groupSlots.resize(g + 1, nullptr);
    GrouppedSampleInterface*& slot = s->groupSlots[g];
    // The comparison is strict, so the earlier claim wins a tie. With priorities 5, 5 and 9 in
    // that order, the first claims the slot, the second is ignored and the third replaces the
    // first.
    if (!slot || slot->priority < priority)
        slot = this;
}

void GrouppedSampleInterface::playCheck() {
    bool v = sample && sample->canPlay();
    glEmitSignal(this, sigPlayCheckResult, &v);
}

void soundGroupFlush(GLEngine* table) {
    TableSounds* s = glTableSounds(table);
    if (!s)
        return;
    // Each slot is emptied before its winner starts. The sample's playSound repeats its own tests,
    // so a winner can still stay silent, for instance when two groups share one sample with a
    // repeat limit.
    for (size_t i = 0; i < s->groupSlots.size(); ++i) {
        GrouppedSampleInterface* o = s->groupSlots[i];
        s->groupSlots[i] = nullptr;
        if (o && o->sample) {
            SoundInstanceRef ref = o->sample->playSound();
            ref.release();
        }
    }
    // Dropping the slots makes the next round begin without old claims; play grows the array again
    // on demand.
    s->groupSlots.clear();
}

const GLTypeDescriptor* GrouppedSampleInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPSampleBase sampleP;
    static GLInt64PVP groupP, priorityP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("GrouppedSampleInterface")
            .factory(&glFactory<GrouppedSampleInterface>)
            .abstract(false)
            .versions(0, GLAllVersions);
        using T = GrouppedSampleInterface;
        groupP.setDefault(INT64_MIN); // unset ("None")
        // The lowest possible value: an object with unset priority can take an empty slot but
        // never displace a claim.
        priorityP.setDefault(INT64_MIN);
        b.property("sample", &sampleP, &glSetField<&T::sample>, &glGetField<&T::sample>, 0);
        b.property("soundGroup", &groupP, &glSetField<&T::soundGroup>, &glGetField<&T::soundGroup>, 0);
        b.property("priority", &priorityP, &glSetField<&T::priority>, &glGetField<&T::priority>, 0);
        b.function("play", "void", &glCall<&T::play>);
        b.function("playCheck", "void", &glCall<&T::playCheck>);
        sigNotPlay = b.signal("notPlay", "void");
        sigPlayCheckResult = b.signal("playCheckResult", "bool");
        b.publish();
    }
    return &record;
}
