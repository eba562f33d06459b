// Our software mixer as an engine without a device: voices resample through
// SDL's audio streams to the output rate, and each mix call adds every
// started voice into one interleaved float block. The SDL backend drives it
// from its device callback; benchmarks and tests call mix themselves.
// Voices come from a fixed pool made with the engine: a destroyed voice goes
// back to it, keeping its stream for the next sound of the same format, so
// starting a sound allocates nothing once the pool has met the formats in
// use. A create with every voice in use is refused (null, logged once).
#pragma once
#include "os/audio/audio.h"

namespace Qd {

class OsAudioMixerEngine : public OsAudioEngine {
public:
    // Largest block one mix call writes; longer requests are split.
    static constexpr int kMaxMixFrames = 1024;
    // Voices of one engine: the sound player's 44 records and some to spare.
    static constexpr int kMaxVoices = 64;
    // Zeroes out, then adds frames x channels samples; allocates nothing.
    virtual void mix(float* out, int frames) = 0;
    // Voices in use.
    virtual int voiceCount() const = 0;
    // Creates refused because the pool was in use, since the engine was made.
    virtual u32 refusedVoices() const = 0;
};

// channels 1 to 6, rate 8000 to 192000, a pool of 1 to kMaxVoices voices;
// null otherwise.
std::unique_ptr<OsAudioMixerEngine> osCreateMixerEngine(int channels, int sampleRate,
                                                        int maxVoices = OsAudioMixerEngine::kMaxVoices);

} // namespace Qd
