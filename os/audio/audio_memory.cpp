/*
 * Models playback with counters instead of producing samples. A voice handle holds only the engine
 * and an index; its state sits in a view the engine owns, so the view can still be read after the
 * handle is destroyed. Calls that change a voice are logged before they are checked, so refused
 * ones appear in the log too. Positions move only in advance(), and only while the engine runs and
 * the voice is started with a buffer queued.
 */
#include "os/audio/audio_memory.h"

#include <cstdio>

namespace Qd {
namespace {
// Numbers go through %g, which keeps six significant digits: 1234567 is logged as 1.23457e+06.
// Values the format does not use are ignored, and a line is cut at 127 characters.
std::string fmt(const char* f, double a = 0, double b = 0, double c = 0) {
    char line[128];
    std::snprintf(line, sizeof line, f, a, b, c);
    return line;
}

// Looks its view up by index in each call, because creating another voice can move the views in
// memory.
class MemoryVoice final : public OsAudioVoice {
public:
    MemoryVoice(OsMemoryAudioEngine& e, int index) : m_engine(e), m_index(index) {}
    bool submit(const OsAudioBuffer& b) override {
        m_engine.record(fmt("submit %g bytes loop %g+%g", b.bytes, b.loopBegin, b.loopLength) +
                        fmt(" x%g", b.loopCount));
        OsMemoryVoiceView& v = m_engine.view(m_index);
        if (m_engine.failSubmits > 0) {
            --m_engine.failSubmits;
            return false;
        }
        // A null pointer passes only with 0 bytes; that submit succeeds but leaves nothing queued.
        if (v.queued || (!b.data && b.bytes))
            return false;
        // 400 bytes of 16-bit stereo are 100 frames. ADPCM has no fixed frame size, so 0 selects
        // the decoder's own count. createVoice has refused the formats that would make either
        // divisor wrong.
        u32 frameBytes = v.format.tag == OsAudioPcm ? v.format.channels * (v.format.bitsPerSample / 8u) : 0;
        u32 frames = frameBytes ? b.bytes / frameBytes : osMsAdpcmDecodedSamples(b.bytes, v.format) / v.format.channels;
        // The length is compared with the room left after the begin, as adding the two could wrap.
        // With 100 frames and begin 40, lengths 1 to 60 pass.
        if (b.loopCount != 0 && (b.loopLength == 0 || b.loopBegin >= frames || b.loopLength > frames - b.loopBegin))
            return false;
        v.frames = frames;
        v.position = 0;
        v.loopBegin = b.loopBegin;
        v.loopLength = b.loopLength;
        v.loopCount = b.loopCount;
        v.loopsDone = 0;
        v.queued = frames > 0;
        return true;
    }
    bool start() override {
        m_engine.record("start");
        m_engine.view(m_index).started = true;
        return true;
    }
    bool stop() override {
        m_engine.record("stop");
        m_engine.view(m_index).started = false;
        return true;
    }
    void getState(OsAudioVoiceState& s) override {
        const OsMemoryVoiceView& v = m_engine.view(m_index);
        s.buffersQueued = v.queued ? 1 : 0;
        s.framesPlayed = v.position;
    }
    void setVolume(float volume) override {
        m_engine.record(fmt("setVolume %g", volume));
        m_engine.view(m_index).volume = volume;
    }
    bool setOutputMatrix(int sources, int destinations, const float* levels) override {
        m_engine.record(fmt("setOutputMatrix %gx%g", sources, destinations));
        OsMemoryVoiceView& v = m_engine.view(m_index);
        if (sources != v.format.channels || destinations < 1 || destinations > kOsAudioMaxChannels || !levels)
            return false;
        // The view's rows are six wide whatever the caller's width: with two destinations,
        // levels[2] lands in matrix[6].
        for (int s = 0; s < sources; ++s)
            for (int d = 0; d < destinations; ++d)
                v.matrix[s * kOsAudioMaxChannels + d] = levels[s * destinations + d];
        v.matrixSet = true;
        return true;
    }
    void destroy() override {
        m_engine.record("destroyVoice");
        OsMemoryVoiceView& v = m_engine.view(m_index);
        v.destroyed = true;
        v.started = false;
        // The handle slot must be emptied before the delete, or the engine's destructor would
        // delete the voice again.
        m_engine.forget(this);
        delete this;
    }

private:
    OsMemoryAudioEngine& m_engine;
    int m_index;
};
} // namespace

OsMemoryAudioEngine::OsMemoryAudioEngine(int channels, int sampleRate) : m_channels(channels), m_rate(sampleRate) {}

OsMemoryAudioEngine::~OsMemoryAudioEngine() {
    // Frees the voices nobody destroyed. The cast is needed because the interface's destructor is
    // protected.
    for (const OsAudioVoice* h : m_handles)
        if (h)
            delete static_cast<const MemoryVoice*>(h);
}

bool OsMemoryAudioEngine::deviceDetails(OsAudioDeviceDetails& d) {
    m_calls.push_back("deviceDetails");
    d.channels = m_channels;
    d.sampleRate = m_rate;
    d.channelMask = m_channels == 6 ? 0x3Fu : (m_channels == 2 ? 0x3u : 0u);
    return true;
}
bool OsMemoryAudioEngine::start() {
    m_calls.push_back("startEngine");
    m_running = true;
    return true;
}
void OsMemoryAudioEngine::stop() {
    m_calls.push_back("stopEngine");
    m_running = false;
}

OsAudioVoice* OsMemoryAudioEngine::createVoice(const OsAudioFormat& f, float) {
    m_calls.push_back(fmt("createVoice %gch %gHz %gbit", f.channels, f.sampleRate, f.bitsPerSample));
    if (m_channels == 0 || failCreates > 0) {
        if (failCreates > 0)
            --failCreates;
        return nullptr;
    }
    if ((f.channels != 1 && f.channels != 2) || f.sampleRate == 0 ||
        (f.tag == OsAudioPcm && f.bitsPerSample != 8 && f.bitsPerSample != 16) ||
        (f.tag != OsAudioPcm && f.tag != OsAudioMsAdpcm))
        return nullptr;
    OsMemoryVoiceView v;
    v.format = f;
    // Views, remainders and handles grow together and never shrink, so one index fits all three.
    m_views.push_back(v);
    m_remainder.push_back(0);
    auto* voice = new MemoryVoice(*this, static_cast<int>(m_views.size()) - 1);
    m_handles.push_back(voice);
    return voice;
}

int OsMemoryAudioEngine::indexOf(const OsAudioVoice* voice) const {
    for (size_t i = 0; i < m_handles.size(); ++i)
        if (voice && m_handles[i] == voice)
            return static_cast<int>(i);
    return -1;
}

void OsMemoryAudioEngine::forget(const OsAudioVoice* voice) {
    int i = indexOf(voice);
    if (i >= 0)
        m_handles[static_cast<size_t>(i)] = nullptr;
}

// Converts output frames to source frames. At 48000 Hz output, 480 frames of a 22050 Hz voice are
// 220.5: the first call moves 220, the next 221.
void OsMemoryAudioEngine::advance(u32 outputFrames) {
    if (!m_running || m_rate <= 0)
        return;
    for (size_t i = 0; i < m_views.size(); ++i) {
        OsMemoryVoiceView& v = m_views[i];
        if (!v.started || !v.queued || v.destroyed)
            continue;
        // Source frames passed, at the voice's own rate; the remainder carries.
        u64 scaled = static_cast<u64>(outputFrames) * v.format.sampleRate + m_remainder[i];
        u64 step = scaled / static_cast<u64>(m_rate);
        m_remainder[i] = scaled % static_cast<u64>(m_rate);
        while (step > 0 && v.queued) {
            // The loop region is heard once more than loopCount says, then the rest of the buffer
            // follows. With 100 frames, loop 20+30 and count 1, it plays 0 to 50, then 20 to 100.
            const bool looping = v.loopCount != 0 && (v.loopCount == kOsAudioLoopInfinite || v.loopsDone < v.loopCount);
            const u32 end = looping ? v.loopBegin + v.loopLength : v.frames;
            if (v.position >= end) {
                if (looping) {
                    v.position = v.loopBegin;
                    ++v.loopsDone;
                    continue;
                }
                v.queued = false;
                break;
            }
            u64 n = end - v.position;
            if (n > step)
                n = step;
            v.position += static_cast<u32>(n);
            step -= n;
            if (v.position >= end && !looping)
                v.queued = false;
            else if (v.position >= end) {
                v.position = v.loopBegin;
                if (v.loopCount != kOsAudioLoopInfinite)
                    ++v.loopsDone;
            }
        }
    }
}

} // namespace Qd
