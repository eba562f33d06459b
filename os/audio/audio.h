// The audio engine behind a neutral interface: one engine with a fixed output
// device, source voices that each play one submitted buffer (once, or a loop
// region for ever), a per-voice volume and a per-voice output matrix. The
// engine's own thread (where it has one) mixes; every call below is made on
// one thread of the program.
#pragma once
#include "os/core/os_types.h"
#include <memory>

namespace Qd {

// Output channel order: front left, front right, centre, low frequency, back
// left, back right.
constexpr int kOsAudioMaxChannels = 6;
// The loop count that loops for ever.
constexpr u32 kOsAudioLoopInfinite = 255;

enum OsAudioFormatTag : u16 { OsAudioPcm = 1, OsAudioMsAdpcm = 2 };

// A source format: 8- or 16-bit PCM, or MS ADPCM with its block layout.
struct OsAudioFormat {
    u16 tag = OsAudioPcm;
    u16 channels = 1;
    u32 sampleRate = 0;
    u32 avgBytesPerSecond = 0;
    u16 blockAlign = 0;
    u16 bitsPerSample = 16;
    u16 samplesPerBlock = 0;
    s16 coefficients[14] = {}; // seven pairs
};

// One buffer: the voice reads the bytes in place until it has finished.
// Loop begin and length are in frames; a loop count of 0 plays once.
struct OsAudioBuffer {
    const u8* data = nullptr;
    u32 bytes = 0;
    u32 loopBegin = 0;
    u32 loopLength = 0;
    u32 loopCount = 0;
};

struct OsAudioVoiceState {
    u32 buffersQueued = 0;
    u64 framesPlayed = 0;
};

struct OsAudioDeviceDetails {
    s32 channels = 0;
    s32 sampleRate = 0;
    u32 channelMask = 0;
};

class OsAudioVoice {
public:
    // One buffer at a time; false when the format or the buffer is refused.
    virtual bool submit(const OsAudioBuffer& buffer) = 0;
    virtual bool start() = 0;
    // Keeps the position: a later start continues.
    virtual bool stop() = 0;
    virtual void getState(OsAudioVoiceState& state) = 0;
    virtual void setVolume(float volume) = 0;
    // sources x destinations levels, entry [s * destinations + d].
    virtual bool setOutputMatrix(int sources, int destinations, const float* levels) = 0;
    // Ends the voice; the pointer is invalid afterwards.
    virtual void destroy() = 0;

protected:
    virtual ~OsAudioVoice() = default;
};

class OsAudioEngine {
public:
    virtual ~OsAudioEngine() = default;
    virtual bool deviceDetails(OsAudioDeviceDetails& details) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    // Null when the format is refused or no voice is free (an engine holds a
    // bounded number). maxFrequencyRatio bounds later pitch changes (none
    // are made).
    virtual OsAudioVoice* createVoice(const OsAudioFormat& format, float maxFrequencyRatio) = 0;
};

// The sound device of the desktop through SDL and our mixer; null when no
// device opens (SDL_AUDIODRIVER=dummy or disk stand in on a machine without
// sound).
std::unique_ptr<OsAudioEngine> osCreateSdlAudioEngine();

// MS ADPCM to 16-bit PCM, interleaved: whole blocks only. False when the
// layout does not fit (block align below the header and nibbles of one
// block, a predictor index of 7 or more, channels other than 1 or 2).
// out receives samplesPerBlock x channels samples per block.
bool osDecodeMsAdpcm(const u8* data, u32 bytes, const OsAudioFormat& format, s16* out, u32 outSamples);
// Samples (all channels) that osDecodeMsAdpcm writes for that many bytes;
// 0 when the layout does not fit.
u32 osMsAdpcmDecodedSamples(u32 bytes, const OsAudioFormat& format);

} // namespace Qd
