/*
 * Runs a table's music and carries the physics' contact sounds to the sound player. Each
 * voice-queue step also runs the music step, which compares requestedMusic with what is playing
 * and crossfades between the table's own music and a requested track. The physics side holds
 * player records as opaque pointers: it gets one from playPositionedCategory1, passes it back to
 * the other calls and gives up its reference through releaseInstance.
 */
#include "logic/table/gl_table.h"
#include "table/sound/sound_logic.h"
#include "table/sound/sound_types.h"

TableSounds::~TableSounds() {
    if (track)
        sndStopInstance(track);
    if (ownMusic)
        sndStopInstance(ownMusic);
}

void TableSounds::attachAll() {
    // A negative id means no sample has been found so far, so a repeated call looks again only in
    // that case.
    if (ownMusicId < 0)
        ownMusicId = sndFindOrLoadSample(true, -1, "music.xma");
}

void TableSounds::updatePositionedSounds() {
    if (GLTable* t = owner)
        soundGroupFlush(t);
}

void TableSounds::processVoiceQueue() {
    if (GLTable* t = owner)
        DirectPositionedSoundBase::processQueue(t);
    musicStep();
}

namespace {
// Writes the fade request into the record and returns at once; an empty reference is ignored.
void fade(SoundInstanceRef& ref, float target, bool stopAtEnd) {
    if (!ref)
        return;
    ref->targetVolume = target;
    ref->fadeRate = 2.0f;
    ref->stopAtFadeEnd = stopAtEnd ? 1 : 0;
}
} // namespace

// A negative requestedMusic selects the table's own music, any other value is the sample id of a
// track. Nothing changes while sound is suspended, so a request made meanwhile is acted on at the
// first step afterwards.
void TableSounds::musicStep() {
    if (sndIsSuspended())
        return;
    if (requestedMusic < 0) {
        if (ownMusicId >= 0 && !sndIsPlaying(ownMusic))
            ownMusic = sndPlayVoice(ownMusicId);
        fade(ownMusic, 1.0f, false);
        if (track) {
            fade(track, 0.0f, true);
            // The reference can be dropped at once because stopAtFadeEnd is already set in the
            // record, so the old track needs no further handling here.
            track.release();
            trackId = -1;
        }
        return;
    }
    // The own music is faded to silence without the stop flag, so it can be faded back in from
    // where it is; it is started anew only if it no longer plays.
    fade(ownMusic, 0.0f, false);
    if (track && trackId == requestedMusic)
        return;
    if (track) {
        fade(track, 0.0f, true);
        track.release();
    }
    track = sndPlayVoice(requestedMusic);
    // The id is stored even if no voice started. The empty track reference then fails the test
    // above, and the next step tries again.
    trackId = requestedMusic;
}

TableSounds* glTableSounds(GLEngine* engine) {
    auto* t = dynamic_cast<GLTable*>(engine);
    return t ? dynamic_cast<TableSounds*>(t->lamps) : nullptr;
}
TableSounds* glTableSounds(const GLTarget* object) { return object ? glTableSounds(object->engine) : nullptr; }

// ---- the physics' contact sounds

namespace {
// The physics' instance type serves purely as a handle: it is the player's record pointer under
// another type, and null stays null.
SoundInstance* recordOf(Physics::SoundInstance* i) { return reinterpret_cast<SoundInstance*>(i); }
const SoundInstance* recordOf(const Physics::SoundInstance* i) { return reinterpret_cast<const SoundInstance*>(i); }
} // namespace

Physics::SoundInstance* PlayerSoundService::playPositionedCategory1(int sampleId, float volume,
                                                                    const Qd::Point3_float& p) {
    SoundInstanceRef ref = sndPlayPositionedCategory1(sampleId, volume, p.x, p.y, p.z);
    // Detaching keeps the reference counted after ref goes away; releaseInstance later takes that
    // count back.
    return reinterpret_cast<Physics::SoundInstance*>(ref.detach());
}

void PlayerSoundService::positionVoice(Physics::SoundInstance* i, const Qd::Point3_float& p) {
    if (SoundInstance* r = recordOf(i))
        sndPositionVoice(r->voice, p.x, p.y, p.z);
}

void PlayerSoundService::stopInstance(Physics::SoundInstance* i) {
    if (SoundInstance* r = recordOf(i)) {
        // The voice state is cleared only when the voice reports that it stopped, but the record
        // is marked stopped either way.
        if (r->voice.voice && r->voice.voice->stop())
            r->voice.state = 0;
        r->stopped = 1;
    }
}

void PlayerSoundService::releaseInstance(Physics::SoundInstance* i) {
    if (SoundInstance* r = recordOf(i))
        if (r->useCount > 0)
            --r->useCount;
}

void PlayerSoundService::setFade(Physics::SoundInstance* i, float target, float rate, bool stopAtEnd) {
    if (SoundInstance* r = recordOf(i)) {
        r->targetVolume = target;
        r->fadeRate = rate;
        r->stopAtFadeEnd = stopAtEnd ? 1 : 0;
    }
}

int PlayerSoundService::sampleIdOf(const Physics::SoundInstance* i) const {
    const SoundInstance* r = recordOf(i);
    return r ? r->sampleId : -1;
}
