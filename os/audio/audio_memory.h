// The audio engine for tests: no sound, voices advance only when the test
// says how many output frames have passed, and every call is recorded as a
// line of text ("createVoice 2ch 22050Hz 16bit", "setVolume 0.25", ...).
#pragma once
#include "os/audio/audio.h"

#include <string>
#include <vector>

namespace Qd {

class OsMemoryAudioEngine;

// What a test reads of a voice.
struct OsMemoryVoiceView {
    OsAudioFormat format;
    bool started = false;
    bool queued = false;
    bool destroyed = false;
    u32 frames = 0;      // source frames of the buffer
    u32 position = 0;    // source frame reached
    u32 loopBegin = 0;
    u32 loopLength = 0;
    u32 loopCount = 0;
    u32 loopsDone = 0;
    float volume = 1.0f;
    bool matrixSet = false;
    float matrix[2 * kOsAudioMaxChannels] = {}; // [source * 6 + destination]
};

class OsMemoryAudioEngine : public OsAudioEngine {
public:
    // channels 0 stands for a machine with no output device.
    explicit OsMemoryAudioEngine(int channels, int sampleRate = 48000);
    ~OsMemoryAudioEngine() override;

    bool deviceDetails(OsAudioDeviceDetails& details) override;
    bool start() override;
    void stop() override;
    OsAudioVoice* createVoice(const OsAudioFormat& format, float maxFrequencyRatio) override;

    // Moves every started voice on by that many output frames (converted to
    // its own rate) while the engine runs.
    void advance(u32 outputFrames);
    bool running() const { return m_running; }
    int sampleRate() const { return m_rate; }
    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Voices in creation order, destroyed ones included.
    int voiceCount() const { return static_cast<int>(m_views.size()); }
    const OsMemoryVoiceView& voice(int index) const { return m_views[static_cast<size_t>(index)]; }
    // The creation index of a live voice handle; -1 when unknown.
    int indexOf(const OsAudioVoice* voice) const;
    // Refuse the next voice creations / submissions (failure paths).
    int failCreates = 0;
    int failSubmits = 0;

    void record(std::string line) { m_calls.push_back(std::move(line)); }
    OsMemoryVoiceView& view(int index) { return m_views[static_cast<size_t>(index)]; }
    void forget(const OsAudioVoice* voice);

private:
    int m_channels;
    int m_rate;
    bool m_running = false;
    std::vector<std::string> m_calls;
    std::vector<OsMemoryVoiceView> m_views;
    std::vector<const OsAudioVoice*> m_handles;
    std::vector<u64> m_remainder;
};

} // namespace Qd
