// The desktop's sound device: SDL opens it (float samples, two channels, the
// device's rate) and pulls blocks from our mixer in its callback.
#include "os/audio/audio.h"
#include "os/audio/audio_mixer.h"
#include "os/audio/audio_mixer_core.h"

#include <SDL.h>

namespace Qd {
namespace {

class SdlAudioEngine;
// The device opens paused before the engine exists; its callback finds the
// engine here once it is made (one device per process).
struct Opening {
    // Null until the engine is fully built and again once it is torn down; the callback plays
    // silence while it is null.
    SdlAudioEngine* engine = nullptr;
};
Opening g_opening;

class SdlAudioEngine : public OsAudioEngine {
public:
    SdlAudioEngine(SDL_AudioDeviceID device, const SDL_AudioSpec& spec)
        : m_device(device), m_spec(spec), m_core(spec.channels, spec.freq, device, OsAudioMixerEngine::kMaxVoices) {}
    // Closing the device first ends the callbacks, so the pointer can then be cleared without the
    // device lock. The quit matches the SDL_InitSubSystem made before the device was opened.
    ~SdlAudioEngine() override {
        SDL_CloseAudioDevice(m_device);
        g_opening.engine = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool deviceDetails(OsAudioDeviceDetails& d) override {
        d.channels = m_spec.channels;
        d.sampleRate = m_spec.freq;
        // One bit per channel: 0x3F has the six lowest bits set, 0x3 the two lowest.
        d.channelMask = m_spec.channels == 6 ? 0x3Fu : 0x3u;
        return true;
    }
    bool start() override {
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }
    void stop() override { SDL_PauseAudioDevice(m_device, 1); }
    OsAudioVoice* createVoice(const OsAudioFormat& f, float) override { return m_core.createVoice(f); }

    static void SDLCALL callback(void* self, Uint8* stream, int bytes) {
        auto* e = static_cast<SdlAudioEngine*>(self);
        // A frame is one float for each channel: with two channels, 8192 bytes are 1024 frames.
        const int frames = bytes / static_cast<int>(sizeof(float) * e->m_spec.channels);
        e->m_core.mix(reinterpret_cast<float*>(stream), frames);
    }

private:
    SDL_AudioDeviceID m_device;
    SDL_AudioSpec m_spec;
    MixerCore m_core;
};

void SDLCALL openingCallback(void* opening, Uint8* stream, int bytes) {
    auto* o = static_cast<Opening*>(opening);
    if (o->engine)
        SdlAudioEngine::callback(o->engine, stream, bytes);
    else
        SDL_memset(stream, 0, static_cast<size_t>(bytes));
}

} // namespace

std::unique_ptr<OsAudioEngine> osCreateSdlAudioEngine() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &openingCallback;
    want.userdata = &g_opening;
    // Only the rate may differ from the request. SDL converts if the hardware wants another format
    // or channel count, so the callback can treat the block as floats.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    auto engine = std::make_unique<SdlAudioEngine>(device, have);
    // The callback runs under this lock, so it sees either null or the finished engine. The device
    // is still paused here; start() lets it run.
    SDL_LockAudioDevice(device);
    g_opening.engine = engine.get();
    SDL_UnlockAudioDevice(device);
    return engine;
}

} // namespace Qd
