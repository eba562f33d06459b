// Inside the mixer: a fixed pool of voices, made up front and reused after
// release, each with its stream, buffer cursor and gains. The device
// callback and the program's thread share it under the device lock.
#pragma once
#include "os/audio/audio.h"

#include <SDL.h>

#include <memory>
#include <mutex>
#include <vector>

namespace Qd {

class MixerVoice;

class MixerCore {
public:
    // device 0: no device, no lock. maxVoices: the pool's size.
    MixerCore(int channels, int rate, SDL_AudioDeviceID device, int maxVoices);
    ~MixerCore();
    MixerCore(const MixerCore&) = delete;
    MixerCore& operator=(const MixerCore&) = delete;

    int channels() const { return m_channels; }
    int rate() const { return m_rate; }
    int voiceCount() const { return static_cast<int>(m_voices.size()); }
    int maxVoices() const { return static_cast<int>(m_pool.size()); }
    u32 refusedVoices() const { return m_refused; }
    void setDevice(SDL_AudioDeviceID device) { m_device = device; }

    // Null when the format is refused or every voice of the pool is in use.
    OsAudioVoice* createVoice(const OsAudioFormat& format);
    // An idle resampling stream of that format, cleared, or a new one (null
    // when SDL refuses); given back when its voice is (clean: played to its
    // end, so in a clear stream's state without a clear, which would give
    // SDL's buffers back). Up to maxVoices idle streams are kept, so in
    // steady state a sound start allocates nothing.
    SDL_AudioStream* takeStream(SDL_AudioFormat source, u16 channels, u32 rate);
    void giveStream(SDL_AudioStream* stream, SDL_AudioFormat source, u16 channels, u32 rate, bool clean);
    void destroyVoice(MixerVoice* voice);
    // Called under the device lock (or with no device).
    void mix(float* out, int frames);
    void lock();
    void unlock();

private:
    int m_channels;
    int m_rate;
    SDL_AudioDeviceID m_device;
    std::vector<std::unique_ptr<MixerVoice>> m_pool;
    std::vector<MixerVoice*> m_voices; // in use, mixed
    std::vector<MixerVoice*> m_free;
    std::vector<float> m_scratch;
    struct IdleStream {
        SDL_AudioStream* stream;
        SDL_AudioFormat source;
        u16 channels;
        u32 rate;
        bool clean;
    };
    std::vector<IdleStream> m_idle; // oldest first, at most the pool's size
    // Voices are made and given back from more than one thread (split
    // screen steps its second table on a thread of its own): the free list
    // and the idle streams are shared under this lock, taken before the
    // device lock.
    std::mutex m_poolLock;
    u32 m_refused = 0;
    bool m_refusing = false; // logs a full pool once until a voice is made again
};

class MixerVoice final : public OsAudioVoice {
public:
    explicit MixerVoice(MixerCore& mixer);
    ~MixerVoice() override;

    // Makes the voice ready for a new sound of that format with a stream
    // from the mixer's idle ones; false when no stream can be had.
    bool open(const OsAudioFormat& format, SDL_AudioFormat source);
    // Forgets the sound and gives its stream back to the mixer.
    void close();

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
    SDL_AudioStream* m_stream = nullptr;
    SDL_AudioFormat m_streamSource = 0;
    u16 m_streamChannels = 0;
    u32 m_streamRate = 0;
    bool m_streamDirty = false; // fed since it was cleared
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
