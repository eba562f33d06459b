/*
 * Turns a fixed table of sample names into ids once, then plays ids on a ring of voices, with a
 * separate voice for the music. Load comes first: it fills sampleIds and registers the set as the
 * components' player. A name passes through EntryNamed to its id, and Play picks the voice.
 * StopAll silences everything and withdraws the registration.
 */
#include "game/menus/sound_set.h"

#include <string>

// A fallback must be a lower index than the entry's own, because Load reads its id from sampleIds.
// Fallbacks chain: with entries 11 and 10 both missing, 11 ends up with the id of entry 8.
const cGUISoundSet::Entry cGUISoundSet::kEntries[kSampleCount] = {
    {"failed", -1},
    {"failed02", -1},
    {"gomb_navigalas", -1},
    {"gomb_navigalas2", 2},
    {"gomb_megnyomas", -1},
    {"", -1},
    {"popup", -1},
    {"home", -1},
    {"lapozas02", -1},
    {"lapozas02r", 8},
    {"lapozas04", 8},
    {"lapozas04r", 10},
    {"hotseat_result", 8},
    {"hotseat_result", 12},
    {"trophy", 8},
    {"settings_onoff", -1},
    {"", -1},
    {"data_steam/sfx.qdp|sligshot_right", -1},
    {"sr_count", -1},
    {"sr_csatt2", -1},
    {"sr_csatt1", -1},
    // Named by its package: a bare "music" is what a table's own music is
    // looked up by.
    {"data_steam/gui_sfx.qdp|menu_music", -1},
    {"orv_logo", -1},
    {"kvl2_logo", -1},
};

void cGUISoundSet::Load()
{
    loaded = 1;
    musicWanted = 0;
    for (Qd::s32 i = 0; i < kSampleCount; ++i) {
        const Entry& e = kEntries[i];
        if (!*e.name)
            continue;
        // Entries resolve in order, so a fallback's id is known already.
        Qd::s32 fallback = e.fallback >= 0 ? sampleIds[e.fallback] : -1;
        sampleIds[i] = sndFindOrLoadSample(false, fallback, e.name);
    }
    // Entries 5 and 16 have empty names, which the loop skips; the copies wait until Press has its
    // id.
    sampleIds[5] = sampleIds[Press];
    // The components play through the set from now on.
    GUI::guiSetComponentSoundPlayer(this);
    sampleIds[16] = sampleIds[Press];
    nextVoice = 0;
}

bool cGUISoundSet::playing(const SoundInstanceRef& voice) { return sndIsPlaying(voice); }

void cGUISoundSet::stopAndDrop(SoundInstanceRef& voice)
{
    if (voice)
        sndStopInstance(voice);
    sndReleaseInstance(voice);
}

void cGUISoundSet::PlayInVoice(Qd::s32 slot, Qd::s32 sampleId)
{
    voices[slot] = sndPlay(sampleId, 1.0f, 0, true);
}

void cGUISoundSet::StopVoice(Qd::s32 slot, Qd::s32 sampleId)
{
    if (slot < 0 || slot >= kVoices || sampleId < 0 || !voices[slot] || voices[slot]->sampleId != sampleId)
        return;
    stopAndDrop(voices[slot]);
}

// Takes nextVoice when it is idle, else the first idle voice after it, else a voice already on
// this sample, else cuts nextVoice off. The turn moves on only when nextVoice itself was used.
// With nextVoice 1, all four busy and voices 3 and 0 on the sample, the scan runs 2, 3, 0, 1; the
// last match wins, so voice 0 is taken and nextVoice stays 1.
Qd::s32 cGUISoundSet::Play(Qd::s32 sampleId)
{
    Qd::s32 slot = nextVoice;
    if (playing(voices[slot])) {
        Qd::s32 sameSample = -1;
        Qd::s32 freeSlot = -1;
        for (Qd::s32 k = 1; k <= kVoices; ++k) {
            Qd::s32 s = (nextVoice + k) % kVoices;
            if (!playing(voices[s])) {
                freeSlot = s;
                break;
            }
            if (voices[s]->sampleId == sampleId)
                sameSample = s;
        }
        if (freeSlot >= 0)
            slot = freeSlot;
        else if (sameSample >= 0)
            slot = sameSample;
    }
    stopAndDrop(voices[slot]);
    PlayInVoice(slot, sampleId);
    if (slot == nextVoice)
        nextVoice = (nextVoice + 1) % kVoices;
    lastVoice = voices[slot] ? slot : -1;
    return lastVoice;
}

// The first match wins, so "hotseat_result" gives 12, not 13. An empty sample returns before the
// search and so cannot match the empty names.
Qd::s32 cGUISoundSet::EntryNamed(Qd::PureString sample)
{
    if (!sample.data || sample.length <= 0)
        return -1;
    const std::string name(sample.data, static_cast<size_t>(sample.length));
    for (Qd::s32 i = 0; i < kSampleCount; ++i)
        if (name == kEntries[i].name)
            return i;
    return -1;
}

void cGUISoundSet::Play(Qd::PureString sample)
{
    const Qd::s32 entry = EntryNamed(sample);
    if (entry >= 0 && sampleIds[entry] >= 0)
        Play(sampleIds[entry]);
}

void cGUISoundSet::PlayMusic()
{
    if (playing(musicVoice))
        return;
    // In the music category, so that the music volume governs it.
    musicVoice = sndPlay(sampleIds[Music], 1.0f, kMusicCategory, false);
}

void cGUISoundSet::StopMusic()
{
    musicWanted = 0;
    // The reference is kept, unlike in stopAndDrop; PlayMusic overwrites it once the voice no
    // longer plays.
    if (musicVoice)
        sndStopInstance(musicVoice);
}

void cGUISoundSet::StopAll()
{
    stopAndDrop(musicVoice);
    for (SoundInstanceRef& v : voices)
        stopAndDrop(v);
    loaded = 0;
    musicWanted = 0;
    // Another player registered since Load stays in place.
    if (GUI::guiComponentSoundPlayer() == this)
        GUI::guiSetComponentSoundPlayer(nullptr);
}

bool cGUISoundSet::IsSamplePlaying(Qd::s32 sampleId) const
{
    for (const SoundInstanceRef& v : voices)
        if (playing(v) && v->sampleId == sampleId)
            return true;
    return false;
}

cGUISoundSet& guiSoundSet()
{
    static cGUISoundSet set;
    return set;
}
