// max_len: 65536
// The WAV reader on arbitrary bytes: a file it accepts holds data whose size
// and frame count agree with its format, and the sample plays through the
// audio output on the memory engine (voice, buffer, loop region) without
// reading past it; a refused file throws the load exception only.
#include "fuzz/fuzz_check.h"
#include "os/audio/audio_memory.h"
#include "table/sound/sound_output.h"
#include "table/sound/sound_wav.h"

#include <cstdint>
#include <memory>

using namespace Qd;

namespace {
using kvfuzz::check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SimpleWav w;
    try {
        w.readWav(data, size);
    } catch (const WavLoadException&) {
        return 0;
    }
    check(w.dataBytes >= 0 && w.stereo <= 1);
    check(w.samplesPerBlock == 0);
    if (w.data && w.bitsPerSample == 16)
        check(static_cast<s64>(w.frameCount) * (w.stereo ? 4 : 2) <= w.dataBytes);
    // Every byte of the data is readable.
    unsigned sum = 0;
    for (s32 i = 0; i < w.dataBytes; ++i)
        sum += w.data[i];
    (void)sum;
    static bool started = false;
    if (!started) {
        sndStartEngine(std::make_unique<OsMemoryAudioEngine>(2));
        started = true;
    }
    for (bool loop : {false, true}) {
        SoundVoice v;
        sndCreateVoice(v, w);
        if (sndSubmitSample(v, w, loop)) {
            sndStartVoice(v);
            static_cast<OsMemoryAudioEngine*>(sndAudioOutput().engine.get())->advance(4096);
        }
        sndDestroyVoice(v);
    }
    return 0;
}
