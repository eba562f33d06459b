// The GUI's sounds: the fixed list of GUI samples resolved once at start-up
// (each with the entry it falls back to), four voices that GUI sounds take
// in turn so that a burst of clicks never needs more, and the menu music's
// voice. Plays through the program's sound player. Main thread only.
#pragma once
#include "engine/core/types.h"
#include "gui/components/nav_sounds.h"
#include "table/sound/sound_player.h"

class cGUISoundSet : public GUI::cGUIComponentSoundPlayer {
public:
    static constexpr Qd::s32 kSampleCount = 24;
    static constexpr Qd::s32 kVoices = 4;
    // The sound category of the profile's music volume.
    static constexpr Qd::s32 kMusicCategory = 2;
    // Entries the menus name.
    enum : Qd::s32 {
        Failed = 0,
        Failed2 = 1,
        Navigate = 2,
        Navigate2 = 3,
        Press = 4,
        ButtonPress = 5,
        Popup = 6,
        Home = 7,
        Page = 8,
        SettingsOnOff = 15,
        Music = 21,
    };

    // The sample names and fallback entries (-1: none), in resolve order;
    // an empty name copies entry 4.
    struct Entry {
        const char* name;
        Qd::s32 fallback;
    };
    static const Entry kEntries[kSampleCount];

    // Resolves every entry (names missing from the packages take their
    // fallback's id), clears the music request and the round robin.
    void Load();
    // A sample on one of the four voices; the voice it took (-1: none).
    Qd::s32 Play(Qd::s32 sampleId);
    // Stops the voice when it still plays that sample (a later sound may
    // have taken it).
    void StopVoice(Qd::s32 slot, Qd::s32 sampleId);
    // The voice the last sample took (-1 before any).
    Qd::s32 LastVoice() const { return lastVoice; }
    // The components' sounds: the sample of the first entry of that name.
    void Play(Qd::PureString sample) override;
    // The entry of a sample name; -1 when none has it.
    static Qd::s32 EntryNamed(Qd::PureString sample);
    // Starts the music unless its voice still plays (in the music category).
    void PlayMusic();
    void StopMusic();
    // Shutdown, before the sound player goes: every voice stops.
    void StopAll();
    bool IsSamplePlaying(Qd::s32 sampleId) const;

    Qd::s32 SampleId(Qd::s32 entry) const { return entry >= 0 && entry < kSampleCount ? sampleIds[entry] : -1; }
    Qd::s32 NextVoice() const { return nextVoice; }
    const SoundInstanceRef& Voice(Qd::s32 slot) const { return voices[slot]; }
    const SoundInstanceRef& MusicVoice() const { return musicVoice; }
    bool Loaded() const { return loaded != 0; }

    Qd::s32 sampleIds[kSampleCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    Qd::u8 musicWanted = 0;

private:
    static bool playing(const SoundInstanceRef& voice);
    static void stopAndDrop(SoundInstanceRef& voice);
    void PlayInVoice(Qd::s32 slot, Qd::s32 sampleId);

    SoundInstanceRef musicVoice;
    SoundInstanceRef voices[kVoices];
    Qd::s32 nextVoice = 0;
    Qd::s32 lastVoice = -1;
    Qd::u8 loaded = 0;
};

// The program's one sound set.
cGUISoundSet& guiSoundSet();
