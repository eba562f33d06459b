// Inside the mixer: the voice list and each voice's stream, buffer cursor
// and gains. The device callback and the program's thread share it under the
// device lock.
#pragma once
#include "os/audio/audio.h"

#include <SDL.h>

#include <vector>

namespace Qd {

class MixerVoice;

class MixerCore {
public:
    // device 0: no device, no lock.
    MixerCore(int channels, int rate, SDL_AudioDeviceID device);
    ~MixerCore();
    MixerCore(const MixerCore&) = delete;
    MixerCore& operator=(const MixerCore&) = delete;

    int channels() const { return m_channels; }
    int rate() const { return m_rate; }
    int voiceCount() const { return static_cast<int>(m_voices.size()); }
    void setDevice(SDL_AudioDeviceID device) { m_device = device; }

    OsAudioVoice* createVoice(const OsAudioFormat& format);
    void destroyVoice(MixerVoice* voice);
    // Called under the device lock (or with no device).
    void mix(float* out, int frames);
    void lock();
    void unlock();

private:
    int m_channels;
    int m_rate;
    SDL_AudioDeviceID m_device;
    std::vector<MixerVoice*> m_voices;
    std::vector<float> m_scratch;
};

class MixerVoice final : public OsAudioVoice {
public:
    MixerVoice(MixerCore& mixer, const OsAudioFormat& format, SDL_AudioStream* stream);
    ~MixerVoice() override;

    bool submit(const OsAudioBuffer& buffer) override;
    bool start() override;
    bool stop() override;
    void getState(OsAudioVoiceState& state) override;
    void setVolume(float volume) override;
    bool setOutputMatrix(int sources, int destinations, const float* levels) override;
    void destroy() override;

    void mixInto(float* out, int frames, float* scratch);

private:
    void feed();

    MixerCore& m_mixer;
    OsAudioFormat m_format;
    SDL_AudioStream* m_stream;
    u32 m_frameBytes = 0;
    std::vector<s16> m_decoded;
    const u8* m_data = nullptr;
    u32 m_frames = 0;
    u32 m_cursor = 0;
    u32 m_loopBegin = 0;
    u32 m_loopEnd = 0;
    u32 m_loopsLeft = 0;
    bool m_flushed = false;
    bool m_queued = false;
    bool m_started = false;
    float m_volume = 1.0f;
    u64 m_played = 0;
    float m_matrix[2 * kOsAudioMaxChannels] = {};
};

} // namespace Qd
