// The audio output: the one engine of the program with its pause and
// device-loss suspension, source voices made from loaded samples, and the
// output levels of positioned sounds from one fixed listener. Main thread.
#pragma once
#include "engine/core/types.h"
#include "os/audio/audio.h"

#include <memory>

namespace Qd {
struct SimpleWav;
}

struct SoundVector {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct SoundListener {
    SoundVector front, top, position, velocity;
};

struct SoundEmitter {
    SoundVector position;
    Qd::s32 channelCount = 1;
    float curveDistanceScaler = 1.0f;
};

// The voice block of one sound-player record.
struct SoundVoice {
    Qd::OsAudioVoice* voice = nullptr;
    Qd::s32 sourceChannels = 1;
    SoundEmitter emitter;
    Qd::s32 destinationChannels = 0;
    float levels[6] = {};
    Qd::u8 positioned = 0;
    Qd::u8 musicVoice = 0;
    // 0 new or stopped for good, 1 started, 2 stopped for a restart.
    Qd::s32 state = 0;
};

struct AudioOutput {
    std::unique_ptr<Qd::OsAudioEngine> engine;
    Qd::s32 pauseCounter = 0;
    Qd::u32 suspendFlags = 0;
    // 0: no sound output; every voice operation does nothing.
    Qd::s32 outputChannels = 0;
    Qd::u32 channelMask = 0;
    SoundListener listener;
};

AudioOutput& sndAudioOutput();

// Takes the engine (null: no sound output), reads its device, starts it and
// sets up the listener; a pause or suspension outstanding stops it again.
void sndStartEngine(std::unique_ptr<Qd::OsAudioEngine> engine);
void sndReleaseEngine();
void sndHaltEngine();
void sndRunEngine();
void sndPushEnginePause();
void sndPopEnginePause();
void sndSuspendEngine();
void sndResumeEngine();
void sndRunEngineUnlessSuspended();

// A source voice of the sample's format; on failure the handle stays as it
// was (the following submit reports it).
void sndCreateVoice(SoundVoice& voice, const Qd::SimpleWav& sample);
// The whole sample as one buffer; loop: its loop region (whole sample when
// it has none) for ever.
bool sndSubmitSample(SoundVoice& voice, const Qd::SimpleWav& sample, bool loop);
void sndStartVoice(SoundVoice& voice);
void sndStopVoice(SoundVoice& voice);
bool sndIsVoiceFinished(SoundVoice& voice);
// Emitter at (x, y, -z); levels computed for the output channels and sent
// to the voice only on six-channel output. Non-finite positions are ignored.
void sndPositionVoice(SoundVoice& voice, float x, float y, float z);
void sndSetVoiceLevels(SoundVoice& voice, float l0, float l1, float l2, float l3, float l4, float l5);
void sndSetVoiceStereoLevels(SoundVoice& voice, const float left[6], const float right[6]);
// Listener top, front and position from rows 1, 2 and 3 of a row-major 4x4.
void sndSetListener(const float matrix[16]);
// Destroys the engine voice; the block keeps its other fields.
void sndDestroyVoice(SoundVoice& voice);
