// Samples and the voice-over family.
#include "logic/blocks/block_support.h"
#include "logic/core/emit.h"
#include "logic/core/type_builder.h"
#include "logic/table/gl_table.h"
#include "logic/providers/scalar_providers.h"
#include "table/sound/sound_logic.h"

#include <string>

namespace {
// Copies by the stored length rather than up to a terminator, and turns a null text into an empty
// string.
std::string textOf(const GLStr& s) { return s.text ? std::string(s.text, static_cast<size_t>(s.length)) : std::string(); }

// An object without a table sound side counts as silent, so callers may pass the result of
// glTableSounds unchecked.
bool voiceSounding(TableSounds* s) { return s && s->currentVoice && sndIsPlaying(s->currentVoice); }
} // namespace

// ---- SampleBase

Qd::s32 SampleBase::sigPlayCheckResult = -1;

// SampleBase owns the id field that bindResources allocates.
SampleBase::~SampleBase() {
    delete sampleIdField;
    sampleIdField = nullptr;
}

// Without an engine the clock reads 0, which keeps the repeat test and the snapshot hooks usable
// on an unattached object.
float SampleBase::tableTime() const { return engine ? engine->time : 0.0f; }

// A name with no dot anywhere gets the default extension: "bell" becomes "bell.xma", while
// "bell.wav" is looked up as written. Until this has run, sampleId() answers -1.
void SampleBase::bindResources() {
    std::string name = textOf(sample);
    if (name.find('.') == std::string::npos)
        name += ".xma";
    // The field is allocated once and then overwritten in place, so a second bind neither leaks it
    // nor moves its address.
    if (!sampleIdField)
        sampleIdField = new Qd::s32(-1);
    *sampleIdField = sndFindOrLoadSample(true, -1, name);
}

// The snapshot stores the stamp relative to the table clock, so the repeat limit survives a
// restore at another time. Played at 97 and saved at 100 it is written as -3; read back at clock
// 10 it becomes 7, and 3 seconds have still passed.
void SampleBase::beforeSnapshotWrite() {
    liveLastPlayed_ = LastPlayed;
    LastPlayed -= tableTime();
}
// The running table keeps its own clock: the write leaves it as it was, bit
// for bit (adding the time back would round the stamp, and a save would
// change the run).
void SampleBase::afterSnapshotWrite() { LastPlayed = liveLastPlayed_; }
bool SampleBase::afterSnapshotRead() {
    LastPlayed += tableTime();
    return false;
}
// A stamp this far in the past lets the first play after a reset through. With a stamp of 0, a
// sample with maxRepeat 5 would be refused during the first 5 seconds of the clock.
void SampleBase::reset() { LastPlayed = -1000000000.0f; }

// The script function is declared void, so the answer travels through the signal. Asking changes
// neither the stamp nor the voice queue.
void SampleBase::fnPlayCheck() {
    bool v = canPlay();
    glEmitSignal(this, sigPlayCheckResult, &v);
}
void SampleBase::fnPlay() { playSound(); }

const GLTypeDescriptor* SampleBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP lastP, volP, repeatP;
    static GLBoolPVP skipP;
    static GLSamplePVP sampleP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SampleBase").factory(&glFactory<SampleBase>).abstract(false).versions(0, GLAllVersions);
        using T = SampleBase;
        lastP.setDefault(0.0f);
        skipP.setDefault(false);
        volP.setDefault(1.0f);
        repeatP.setDefault(0.0f);
        // LastPlayed is saved, which is why the snapshot hooks above must convert it around each
        // write and read.
        b.property("LastPlayed", &lastP, &glSetField<&T::LastPlayed>, &glGetField<&T::LastPlayed>, GLFlagsSaved);
        b.property("skipTest", &skipP, &glSetField<&T::skipTest>, &glGetField<&T::skipTest>, 0);
        b.property("sample", &sampleP, &glSetField<&T::sample>, &glGetField<&T::sample>, 0);
        b.property("vol", &volP, &glSetField<&T::vol>, &glGetField<&T::vol>, 0);
        b.property("maxRepeat", &repeatP, &glSetField<&T::maxRepeat>, &glGetField<&T::maxRepeat>, 0);
        b.function("playCheck", "void", &glCall<&T::fnPlayCheck>);
        b.function("play", "void", &glCall<&T::fnPlay>);
        sigPlayCheckResult = b.signal("playCheckResult", "bool");
        b.publish();
    }
    return &record;
}

// ---- Sample

SoundInstanceRef Sample::playSound() {
    if (!repeatAllows())
        return SoundInstanceRef();
    // Stamped before the start, so the repeat interval runs from the attempt, whatever reference
    // the player returns.
    LastPlayed = tableTime();
    // Every sound of the table follows the table's volume (category 1);
    // the effects' volume (category 0) is the menus'. "efx" only says
    // whether the operator's sound test lists the sample.
    return sndPlayCategory1(sampleId(), vol);
}

SoundInstanceRef Sample::playSoundAt(const GLStr& node) {
    if (!repeatAllows())
        return SoundInstanceRef();
    // The stamp comes before the node lookup, so a call naming an unknown node also begins a new
    // repeat interval.
    LastPlayed = tableTime();
    Qd::Matrix_float m;
    if (!glTableNodeMatrix(this, node, m))
        return SoundInstanceRef();
    Qd::Point3_float p = m.getTranslation();
    return sndPlayPositionedCategory1(sampleId(), vol, p.x, p.y, p.z);
}

const GLTypeDescriptor* Sample::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP efxP;
    if (!built) {
        // Starting from the SampleBase descriptor brings in its properties, functions and signal;
        // only efx is added here.
        GLTypeBuilder b(record, built, *SampleBase::getType());
        b.name("Sample").factory(&glFactory<Sample>).abstract(false).versions(0, GLAllVersions);
        efxP.setDefault(true);
        b.property("efx", &efxP, &glSetField<&Sample::efx>, &glGetField<&Sample::efx>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

// ---- the voice-over family

bool DirectPositionedSoundBase::canPlay() {
    // The same two tests as requestVoice, but without taking the slot, stamping the time or
    // queueing anything.
    if (!repeatAllows())
        return false;
    return !voiceSounding(glTableSounds(this));
}

// Has three outcomes: the repeat limit refuses outright, a silent slot is granted with true, and a
// busy slot queues the request and returns false. With MaxQueuedVoices at 5, a sixth waiting
// request is dropped.
bool DirectPositionedSoundBase::requestVoice() {
    if (!repeatAllows())
        return false;
    TableSounds* s = glTableSounds(this);
    if (!voiceSounding(s)) {
        // Only a granted request is stamped. A queued one gets its stamp when processQueue calls
        // playSound and this method runs again; stamping it at queue time would let its own repeat
        // limit refuse that later start.
        LastPlayed = tableTime();
        return true;
    }
    // No null test is needed, since voiceSounding is true only for a non-null s.
    if (static_cast<Qd::s32>(s->voiceQueue.size()) < TableSounds::MaxQueuedVoices)
        s->voiceQueue.push_back(VoiceOverRequest{this, tableTime()});
    return false;
}

// Stores the new voice in the table's shared slot, which makes later requests wait until it ends.
// Without a sound side the voice plays but occupies no slot.
SoundInstanceRef DirectPositionedSoundBase::startVoice(SoundInstanceRef ref) {
    if (TableSounds* s = glTableSounds(this))
        s->currentVoice = ref;
    return ref;
}

// Makes at most one start attempt per call, oldest request first, and only once the current voice
// is silent. Expired requests met on the way are discarded.
void DirectPositionedSoundBase::processQueue(GLEngine* table) {
    TableSounds* s = glTableSounds(table);
    if (!s || voiceSounding(s))
        return;
    s->currentVoice.release();
    const float t = table->time;
    while (!s->voiceQueue.empty()) {
        VoiceOverRequest r = s->voiceQueue.front();
        // The entry is copied and removed before playSound runs, because playSound goes back
        // through requestVoice, which works on the same queue.
        s->voiceQueue.erase(s->voiceQueue.begin());
        if (!r.object)
            return;
        // The time limit is exclusive: a request queued at 10.0 with maxTimeOut 2.0 may still
        // start at 11.9 but is dropped at 12.0.
        if (r.time + r.object->maxTimeOut > t) {
            // The repeat limit is tested again inside playSound, so this can return an empty
            // reference. The step ends either way and the remaining requests wait for the next
            // call.
            SoundInstanceRef ref = r.object->playSound();
            ref.release();
            return;
        }
    }
}

SoundInstanceRef VoiceOver::playSound() {
    if (!requestVoice())
        return SoundInstanceRef();
    return startVoice(sndPlayCategory1(sampleId(), vol));
}

SoundInstanceRef DirectPositionedSound::playSound() {
    if (!requestVoice())
        return SoundInstanceRef();
    return startVoice(sndPlayCategory1(sampleId(), 1.0f));
}

const GLTypeDescriptor* DirectPositionedSoundBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP timeOutP;
    if (!built) {
        GLTypeBuilder b(record, built, *SampleBase::getType());
        b.name("DirectPositionedSoundBase")
            .factory(&glFactory<DirectPositionedSoundBase>)
            .abstract(false)
            .versions(0, GLAllVersions);
        timeOutP.setDefault(2.0f);
        b.property("maxTimeOut", &timeOutP, &glSetField<&DirectPositionedSoundBase::maxTimeOut>,
                   &glGetField<&DirectPositionedSoundBase::maxTimeOut>, GLFlagsSaved);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* VoiceOver::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *DirectPositionedSoundBase::getType());
        b.name("VoiceOver").factory(&glFactory<VoiceOver>).abstract(false).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* DirectPositionedSound::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP levelP[8];
    static const char* const names[8] = {
        "volume_Chanel_FrontLeft", "volume_Chanel_FrontRight", "volume_Chanel_FrontCenter",
        "volume_Chanel_LowFreqEmiter", "volume_Chanel_RearLeft", "volume_Chanel_RearRight",
        "volume_Chanel_XtraLeft", "volume_Chanel_XtraRight"};
    // These must agree with the initial values of l0 to l7 in the class, index for index.
    static const float defaults[8] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    if (!built) {
        GLTypeBuilder b(record, built, *DirectPositionedSoundBase::getType());
        b.name("DirectPositionedSound").factory(&glFactory<DirectPositionedSound>).abstract(false).versions(0, GLAllVersions);
        using T = DirectPositionedSound;
        // The member pointers are template arguments and cannot come from a loop index, so the
        // thunks are listed. Entry i of names, defaults, setters and getters must all refer to the
        // same level.
        const GLMemberCall::Thunk setters[8] = {
            &glSetField<&T::l0>, &glSetField<&T::l1>, &glSetField<&T::l2>, &glSetField<&T::l3>,
            &glSetField<&T::l4>, &glSetField<&T::l5>, &glSetField<&T::l6>, &glSetField<&T::l7>};
        const GLMemberCall::Thunk getters[8] = {
            &glGetField<&T::l0>, &glGetField<&T::l1>, &glGetField<&T::l2>, &glGetField<&T::l3>,
            &glGetField<&T::l4>, &glGetField<&T::l5>, &glGetField<&T::l6>, &glGetField<&T::l7>};
        for (int i = 0; i < 8; ++i) {
            levelP[i].setDefault(defaults[i]);
            b.property(names[i], &levelP[i], setters[i], getters[i], GLFlagsSaved);
        }
        b.publish();
    }
    return &record;
}
