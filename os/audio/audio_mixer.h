// Our software mixer as an engine without a device: voices resample through
// SDL's audio streams to the output rate, and each mix call adds every
// started voice into one interleaved float block. The SDL backend drives it
// from its device callback; benchmarks and tests call mix themselves.
#pragma once
#include "os/audio/audio.h"

namespace Qd {

class OsAudioMixerEngine : public OsAudioEngine {
public:
    // Largest block one mix call writes; longer requests are split.
    static constexpr int kMaxMixFrames = 1024;
    // Zeroes out, then adds frames x channels samples; allocates nothing.
    virtual void mix(float* out, int frames) = 0;
    virtual int voiceCount() const = 0;
};

// channels 1 to 6, rate 8000 to 192000; null otherwise.
std::unique_ptr<OsAudioMixerEngine> osCreateMixerEngine(int channels, int sampleRate);

} // namespace Qd
