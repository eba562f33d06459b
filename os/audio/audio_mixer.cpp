/*
 * Converts voices of different formats and rates to float at one output rate and sums them.
 * MixerCore creates its voices up front: createVoice opens a free one with an SDL audio stream and
 * lists it for mixing, and destroyVoice unlists it and keeps the stream for reuse. mix() pulls
 * from each listed voice, which refills its stream from the submitted bytes or from ADPCM decoded
 * at submit. The pool lock guards the free voices and idle streams, the device lock the mixed list
 * and the playing state; where both are needed, the pool lock comes first.
 */
#include "os/audio/audio_mixer.h"
#include "os/audio/audio_mixer_core.h"
#include "os/core/debug.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace Qd {

MixerCore::MixerCore(int channels, int rate, SDL_AudioDeviceID device, int maxVoices)
    : m_channels(channels), m_rate(rate), m_device(device) {
    // Two floats per frame are enough, since sources have one or two channels.
    m_scratch.resize(static_cast<size_t>(OsAudioMixerEngine::kMaxMixFrames) * 2);
    const size_t n = static_cast<size_t>(std::max(maxVoices, 1));
    m_pool.reserve(n);
    // Neither the mixed list nor the idle list can outgrow the pool, so later insertions do not
    // allocate, even under the device lock.
    m_voices.reserve(n);
    m_free.reserve(n);
    m_idle.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        m_pool.push_back(std::make_unique<MixerVoice>(*this));
        m_free.push_back(m_pool.back().get());
    }
}

MixerCore::~MixerCore() {
    // The voices free the streams they hold.
    m_pool.clear();
    for (const IdleStream& s : m_idle)
        SDL_FreeAudioStream(s.stream);
}

// Runs under the pool lock. Format, channels and rate must all match, because a stream's
// conversion is fixed when it is made. The search starts at the newest entry, which leaves the
// oldest at the front for giveStream to drop. Returns null when SDL cannot make a stream.
SDL_AudioStream* MixerCore::takeStream(SDL_AudioFormat source, u16 channels, u32 rate) {
    for (size_t i = m_idle.size(); i-- > 0;) {
        const IdleStream s = m_idle[i];
        if (s.source != source || s.channels != channels || s.rate != rate)
            continue;
        m_idle.erase(m_idle.begin() + static_cast<std::ptrdiff_t>(i));
        if (!s.clean)
            SDL_AudioStreamClear(s.stream);
        return s.stream;
    }
    // Only sample type and rate are converted here; the channel count stays, and mixInto does the
    // routing.
    return SDL_NewAudioStream(source, static_cast<Uint8>(channels), static_cast<int>(rate), AUDIO_F32SYS,
                              static_cast<Uint8>(channels), m_rate);
}

void MixerCore::giveStream(SDL_AudioStream* stream, SDL_AudioFormat source, u16 channels, u32 rate, bool clean) {
    if (!stream)
        return;
    // Full: the stream idle longest goes.
    if (m_idle.size() >= m_pool.size()) {
        SDL_FreeAudioStream(m_idle.front().stream);
        m_idle.erase(m_idle.begin());
    }
    m_idle.push_back({stream, source, channels, rate, clean});
}

// Without a device this does nothing, so voice calls and mix() must then not overlap.
void MixerCore::lock() {
    if (m_device)
        SDL_LockAudioDevice(m_device);
}
void MixerCore::unlock() {
    if (m_device)
        SDL_UnlockAudioDevice(m_device);
}

OsAudioVoice* MixerCore::createVoice(const OsAudioFormat& f) {
    if (f.channels != 1 && f.channels != 2)
        return nullptr;
    if (f.sampleRate < 1000 || f.sampleRate > 200000)
        return nullptr;
    SDL_AudioFormat source;
    if (f.tag == OsAudioPcm && f.bitsPerSample == 8)
        source = AUDIO_U8;
    else if (f.tag == OsAudioPcm && f.bitsPerSample == 16)
        source = AUDIO_S16LSB;
    else if (f.tag == OsAudioMsAdpcm && f.samplesPerBlock >= 2 && f.blockAlign > 0)
        source = AUDIO_S16LSB; // decoded at submit
    else
        return nullptr;
    std::lock_guard<std::mutex> pool(m_poolLock);
    if (m_free.empty()) {
        ++m_refused;
        if (!m_refusing)
            osDebugOutput("audio: every voice of the mixer is in use; new voices are refused until one ends\n");
        // One message per run of refusals: the flag stays set until a voice is created again,
        // while the counter takes every refusal.
        m_refusing = true;
        return nullptr;
    }
    // The voice stays in the free list until open() has succeeded, so a failed open loses nothing.
    const size_t pick = m_free.size() - 1;
    MixerVoice* v = m_free[pick];
    // Not mixed while free: no lock needed to set it up.
    if (!v->open(f, source))
        return nullptr;
    m_free[pick] = m_free.back();
    m_free.pop_back();
    m_refusing = false;
    // Listed last, so the mixer only meets a voice that is fully set up.
    lock();
    m_voices.push_back(v);
    unlock();
    return v;
}

// Unlists the voice under the device lock, then closes it outside that lock, so that freeing
// memory does not hold up the mixing.
void MixerCore::destroyVoice(MixerVoice* v) {
    std::lock_guard<std::mutex> pool(m_poolLock);
    lock();
    auto it = std::find(m_voices.begin(), m_voices.end(), v);
    const bool inUse = it != m_voices.end();
    if (inUse) {
        *it = m_voices.back();
        m_voices.pop_back();
    }
    unlock();
    // A voice given back twice stays in the free list once.
    if (!inUse)
        return;
    v->close();
    m_free.push_back(v);
}

// Takes no lock itself. Works in pieces because the scratch buffer holds kMaxMixFrames frames, and
// clears each piece first because voices add to it.
void MixerCore::mix(float* out, int frames) {
    while (frames > 0) {
        int n = std::min(frames, OsAudioMixerEngine::kMaxMixFrames);
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(n) * static_cast<size_t>(m_channels));
        for (MixerVoice* v : m_voices)
            v->mixInto(out, n, m_scratch.data());
        out += static_cast<size_t>(n) * static_cast<size_t>(m_channels);
        frames -= n;
    }
}

// ---- voices

MixerVoice::MixerVoice(MixerCore& mixer) : m_mixer(mixer) {}

// Holds a stream only if the voice was still in use; close() has set it to null otherwise.
MixerVoice::~MixerVoice() {
    if (m_stream)
        SDL_FreeAudioStream(m_stream);
}

// Resets whatever the previous sound left behind. The voice must not be in the mixed list, as no
// device lock is taken.
bool MixerVoice::open(const OsAudioFormat& f, SDL_AudioFormat source) {
    m_stream = m_mixer.takeStream(source, f.channels, f.sampleRate);
    if (!m_stream)
        return false;
    m_streamDirty = false;
    m_streamSource = source;
    m_streamChannels = f.channels;
    m_streamRate = f.sampleRate;
    m_format = f;
    // ADPCM counts as 16-bit here because the stream is fed the decoded samples.
    m_frameBytes = f.tag == OsAudioPcm ? static_cast<u32>(f.channels) * (f.bitsPerSample / 8u) : f.channels * 2u;
    m_data = nullptr;
    m_frames = m_cursor = m_loopBegin = m_loopEnd = m_loopsLeft = 0;
    m_flushed = m_queued = m_started = false;
    m_volume = 1.0f;
    m_played = 0;
    // Default routing: mono to both front channels, stereo left and right.
    for (float& g : m_matrix)
        g = 0.0f;
    const int outs = m_mixer.channels();
    if (f.channels == 1) {
        m_matrix[0] = 1.0f;
        if (outs > 1)
            m_matrix[1] = 1.0f;
    } else {
        // Entries are source * 6 + output, so source 1 to output 1 is entry 7. With a single
        // output both sources go to output 0, entries 0 and 6.
        m_matrix[0] = 1.0f;
        if (outs > 1)
            m_matrix[kOsAudioMaxChannels + 1] = 1.0f;
        else
            m_matrix[kOsAudioMaxChannels] = 1.0f;
    }
    return true;
}

void MixerVoice::close() {
    m_queued = m_started = false;
    m_data = nullptr;
    // A sound played to its end left its stream flushed and empty, which is
    // a clear one's state; any other needs clearing before its next sound.
    const bool clean = !m_streamDirty || (m_flushed && SDL_AudioStreamAvailable(m_stream) == 0);
    m_mixer.giveStream(m_stream, m_streamSource, m_streamChannels, m_streamRate, clean);
    m_stream = nullptr;
    // No sample-sized buffer stays with a free voice.
    std::vector<s16>().swap(m_decoded);
}

// Does the decoding and the checks before taking the lock, so the mixer is not held up and a
// refused buffer leaves the voice as it was.
bool MixerVoice::submit(const OsAudioBuffer& b) {
    if (!b.data && b.bytes)
        return false;
    const u8* data = b.data;
    u32 frames = 0;
    std::vector<s16> decoded;
    if (m_format.tag == OsAudioMsAdpcm) {
        u32 samples = osMsAdpcmDecodedSamples(b.bytes, m_format);
        decoded.resize(samples);
        if (samples == 0 || !osDecodeMsAdpcm(b.data, b.bytes, m_format, decoded.data(), samples))
            return false;
        frames = samples / m_format.channels;
    } else {
        frames = b.bytes / m_frameBytes;
    }
    // For ADPCM, begin and length count decoded frames.
    if (b.loopCount != 0 && (b.loopLength == 0 || b.loopBegin >= frames || b.loopLength > frames - b.loopBegin))
        return false;
    m_mixer.lock();
    // Tested under the lock because mixInto clears the flag when a sound ends.
    bool ok = !m_queued;
    if (ok) {
        // The old samples move into the local vector and are freed after the unlock. For PCM the
        // vector is empty and the voice keeps reading the caller's bytes.
        m_decoded.swap(decoded);
        if (!m_decoded.empty())
            data = reinterpret_cast<const u8*>(m_decoded.data());
        m_data = data;
        m_frames = frames;
        m_cursor = 0;
        m_loopBegin = b.loopBegin;
        m_loopEnd = b.loopBegin + b.loopLength;
        m_loopsLeft = b.loopCount;
        // A stream fresh from the mixer is clear already; clearing it again
        // would give SDL's buffers back, to be allocated again.
        if (m_streamDirty)
            SDL_AudioStreamClear(m_stream);
        m_streamDirty = frames > 0;
        m_flushed = false;
        m_queued = frames > 0;
    }
    m_mixer.unlock();
    return ok;
}

// Only sets a flag, which the end of a sound does not clear: a buffer submitted afterwards plays
// without another start.
bool MixerVoice::start() {
    m_mixer.lock();
    m_started = true;
    m_mixer.unlock();
    return true;
}
bool MixerVoice::stop() {
    m_mixer.lock();
    m_started = false;
    m_mixer.unlock();
    return true;
}
void MixerVoice::getState(OsAudioVoiceState& s) {
    m_mixer.lock();
    s.buffersQueued = m_queued ? 1 : 0;
    s.framesPlayed = m_played;
    m_mixer.unlock();
}
void MixerVoice::setVolume(float volume) {
    m_mixer.lock();
    m_volume = volume;
    m_mixer.unlock();
}
// The matrix must be as wide as the mixer's output, since mixInto reads one gain for each output
// channel.
bool MixerVoice::setOutputMatrix(int sources, int destinations, const float* levels) {
    if (sources != m_format.channels || destinations != m_mixer.channels() || !levels)
        return false;
    m_mixer.lock();
    for (int s = 0; s < sources; ++s)
        for (int d = 0; d < destinations; ++d)
            m_matrix[s * kOsAudioMaxChannels + d] = levels[s * destinations + d];
    m_mixer.unlock();
    return true;
}
// The object goes back to the pool and createVoice may hand out the same pointer again.
void MixerVoice::destroy() { m_mixer.destroyVoice(this); }

// Feeds the stream up to one chunk of source frames, wrapping at the loop end.
void MixerVoice::feed() {
    constexpr u32 kChunk = 512;
    const bool looping = m_loopsLeft != 0;
    const u32 end = looping ? m_loopEnd : m_frames;
    if (m_cursor < end) {
        // With a loop from 100 to 1100, the chunks from frame 0 are 512, 512 and 76 frames; then
        // the cursor returns to 100.
        u32 n = std::min(kChunk, end - m_cursor);
        SDL_AudioStreamPut(m_stream, m_data + static_cast<size_t>(m_cursor) * m_frameBytes,
                           static_cast<int>(n * m_frameBytes));
        m_cursor += n;
        if (looping && m_cursor == end) {
            // No flush at the wrap, so the resampler runs on across the seam. Once the count
            // reaches 0, the next pass goes on to the end of the buffer.
            m_cursor = m_loopBegin;
            if (m_loopsLeft != kOsAudioLoopInfinite)
                --m_loopsLeft;
        }
        return;
    }
    // Releases the last frames the resampler holds back, which would otherwise never come out.
    SDL_AudioStreamFlush(m_stream);
    m_flushed = true;
}

void MixerVoice::mixInto(float* out, int frames, float* scratch) {
    if (!m_started || !m_queued)
        return;
    const int outs = m_mixer.channels();
    const int ins = m_format.channels;
    const int inFrameBytes = static_cast<int>(sizeof(float)) * ins;
    float gain[2 * kOsAudioMaxChannels];
    // Volume and routing are combined once per call, not for each sample.
    for (int i = 0; i < 2 * kOsAudioMaxChannels; ++i)
        gain[i] = m_matrix[i] * m_volume;
    int done = 0;
    while (done < frames) {
        int available = SDL_AudioStreamAvailable(m_stream) / inFrameBytes;
        // One feed may yield no output yet, so this repeats until frames appear or the flushed
        // stream is empty. The buffer thus counts as queued until its last converted frame is
        // mixed.
        if (available == 0) {
            if (m_flushed) {
                m_queued = false;
                break;
            }
            feed();
            continue;
        }
        int n = std::min(available, frames - done);
        int got = SDL_AudioStreamGet(m_stream, scratch, n * inFrameBytes) / inFrameBytes;
        if (got <= 0)
            break;
        float* o = out + static_cast<size_t>(done) * outs;
        for (int i = 0; i < got; ++i, o += outs) {
            const float* src = scratch + static_cast<size_t>(i) * ins;
            for (int s = 0; s < ins; ++s) {
                const float x = src[s];
                const float* g = gain + s * kOsAudioMaxChannels;
                for (int d = 0; d < outs; ++d)
                    o[d] += x * g[d];
            }
        }
        done += got;
    }
    // Counts frames at the output rate, not the source's: one second of a 22050 Hz sound adds
    // about 48000 on a 48000 Hz mixer. Another submit does not reset it.
    m_played += static_cast<u64>(done);
}

// ---- the engine without a device

namespace {
// Passes device 0 to the core, which turns its device lock off. The caller pulls the sound through
// mix(), whether or not start() was called.
class MixerEngine : public OsAudioMixerEngine {
public:
    MixerEngine(int channels, int rate, int maxVoices) : m_core(channels, rate, 0, maxVoices) {}
    bool deviceDetails(OsAudioDeviceDetails& d) override {
        d.channels = m_core.channels();
        d.sampleRate = m_core.rate();
        d.channelMask = m_core.channels() == 6 ? 0x3Fu : (m_core.channels() == 2 ? 0x3u : 0x4u);
        return true;
    }
    bool start() override { return true; }
    void stop() override {}
    OsAudioVoice* createVoice(const OsAudioFormat& f, float) override { return m_core.createVoice(f); }
    void mix(float* out, int frames) override { m_core.mix(out, frames); }
    int voiceCount() const override { return m_core.voiceCount(); }
    u32 refusedVoices() const override { return m_core.refusedVoices(); }

private:
    MixerCore m_core;
};
} // namespace

// Returns null for values out of range. The channel limit keeps each output inside the six-wide
// matrix rows that mixInto reads.
std::unique_ptr<OsAudioMixerEngine> osCreateMixerEngine(int channels, int sampleRate, int maxVoices) {
    if (channels < 1 || channels > kOsAudioMaxChannels || sampleRate < 8000 || sampleRate > 192000 || maxVoices < 1 ||
        maxVoices > OsAudioMixerEngine::kMaxVoices)
        return nullptr;
    return std::make_unique<MixerEngine>(channels, sampleRate, maxVoices);
}

} // namespace Qd
