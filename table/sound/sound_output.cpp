/*
 * Owns the single audio output and turns samples into engine voices on it. sndStartEngine installs
 * an engine and records its channel count; a count of 0 makes voice creation and positioning do
 * nothing. A voice is then created, given its sample, started, and polled until its buffers run
 * out. Positioning compares the voice with the shared listener and pans it over the speakers. A
 * pause counter and a suspend flag share control of the engine, and both must be clear before a
 * pop or a resume starts it again.
 */
#include "table/sound/sound_output.h"

#include "table/sound/sound_wav.h"

#include <cmath>

namespace {
AudioOutput g_output;

void stopEngine() {
    if (g_output.engine)
        g_output.engine->stop();
}
void startEngine() {
    if (g_output.engine)
        g_output.engine->start();
}

float dot(const SoundVector& a, const SoundVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SoundVector cross(const SoundVector& a, const SoundVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr float kPi = 3.14159265358979f;

// Levels of one source at azimuth az (radians, 0 ahead, positive to the
// right) and gain g: pairwise constant-power panning between the nearest
// speakers of the ring centre, front right, back right, back left, front
// left (six channels), or between the two fronts (two channels).
void panLevels(float az, float g, int channels, float* levels) {
    // All six levels are cleared whatever the channel count, so unused channels never keep old
    // values.
    for (int i = 0; i < 6; ++i)
        levels[i] = 0.0f;
    if (channels <= 0)
        return;
    if (channels == 1) {
        levels[0] = g;
        return;
    }
    if (channels < 6) {
        // Straight ahead gives both fronts about 0.707 g; 90 degrees to the right gives 0 and g.
        // The sine folds the rear onto the front, so a source directly behind sounds centred.
        const float s = std::sin(az);
        levels[0] = g * std::sqrt(0.5f * (1.0f - s));
        levels[1] = g * std::sqrt(0.5f * (1.0f + s));
        return;
    }
    float deg = az * 180.0f / kPi;
    // Brings the angle into 0 to 360, so -30 becomes 330. The second loop also catches a tiny
    // negative angle that rounds up to exactly 360.
    while (deg < 0.0f)
        deg += 360.0f;
    while (deg >= 360.0f)
        deg -= 360.0f;
    struct Speaker {
        float angle;
        int channel;
    };
    // Angles must ascend, and the centre appears at both 0 and 360 to close the ring. Channel 3 is
    // not in the ring and stays at 0.
    static const Speaker ring[] = {{0.0f, 2}, {30.0f, 1}, {110.0f, 5}, {250.0f, 4}, {330.0f, 0}, {360.0f, 2}};
    for (int i = 0; i + 1 < 6; ++i) {
        if (deg >= ring[i].angle && deg <= ring[i + 1].angle) {
            // At 70 degrees, halfway from 30 to 110, t is 0.5 and channels 1 and 5 each get about
            // 0.707 g. The squares of the two levels add up to g squared.
            const float t = (deg - ring[i].angle) / (ring[i + 1].angle - ring[i].angle);
            levels[ring[i].channel] += g * std::cos(t * 0.5f * kPi);
            levels[ring[i + 1].channel] += g * std::sin(t * 0.5f * kPi);
            return;
        }
    }
}

bool finite(float v) { return std::isfinite(v); }
} // namespace

AudioOutput& sndAudioOutput() { return g_output; }

// Takes ownership and replaces the previous engine. The channel count is zeroed first, so a null
// engine or failed device query leaves the output disabled.
void sndStartEngine(std::unique_ptr<Qd::OsAudioEngine> engine) {
    g_output.engine = std::move(engine);
    g_output.outputChannels = 0;
    g_output.channelMask = 0;
    if (!g_output.engine)
        return;
    Qd::OsAudioDeviceDetails details;
    if (!g_output.engine->deviceDetails(details) || details.channels < 0) {
        g_output.engine.reset();
        return;
    }
    g_output.outputChannels = details.channels;
    g_output.channelMask = details.channelMask;
    g_output.engine->start();
    // Pauses and suspends are counted even while no engine exists, so a new engine must honour
    // those already in force.
    if (g_output.pauseCounter != 0 || g_output.suspendFlags != 0)
        g_output.engine->stop();
    // The default listener sits half a unit behind the origin, looking along +z with +y up.
    if (g_output.outputChannels != 0) {
        g_output.listener = SoundListener{};
        g_output.listener.front.z = 1.0f;
        g_output.listener.top.y = 1.0f;
        g_output.listener.position.z = -0.5f;
    }
}

// The pause counter and suspend flag survive the release and apply to the next engine.
void sndReleaseEngine() {
    g_output.engine.reset();
    g_output.outputChannels = 0;
}
void sndHaltEngine() { stopEngine(); }
void sndRunEngine() { startEngine(); }

// Pauses nest: of two pushes only the first stops the engine, and only the second matching pop
// starts it. The test must precede the increment.
void sndPushEnginePause() {
    if (g_output.pauseCounter == 0 && g_output.suspendFlags == 0)
        stopEngine();
    ++g_output.pauseCounter;
}
void sndPopEnginePause() {
    --g_output.pauseCounter;
    if (g_output.pauseCounter == 0 && g_output.suspendFlags == 0)
        startEngine();
}
// Suspension is a flag, not a count, so one resume ends any number of suspends.
void sndSuspendEngine() {
    if (g_output.pauseCounter == 0 && g_output.suspendFlags == 0)
        stopEngine();
    g_output.suspendFlags |= 1u;
}
void sndResumeEngine() {
    g_output.suspendFlags &= ~1u;
    if (g_output.pauseCounter == 0 && g_output.suspendFlags == 0)
        startEngine();
}
// Ignores the pause counter, unlike sndResumeEngine.
void sndRunEngineUnlessSuspended() {
    if (g_output.suspendFlags == 0)
        startEngine();
}

// Every failure returns before v is touched, so the caller recognises it by v.voice staying null.
void sndCreateVoice(SoundVoice& v, const Qd::SimpleWav& sample) {
    if (g_output.outputChannels == 0 || !g_output.engine)
        return;
    const Qd::s32 channels = sample.stereo ? 2 : 1;
    Qd::OsAudioFormat f;
    f.channels = static_cast<Qd::u16>(channels);
    f.sampleRate = static_cast<Qd::u32>(sample.sampleRate);
    f.bitsPerSample = static_cast<Qd::u16>(sample.bitsPerSample);
    // A nonzero samplesPerBlock marks ADPCM data, whose block sizes and coefficients come from the
    // sample. PCM derives them: 16-bit stereo at 44100 Hz gives a block of 4 bytes and 176400
    // bytes per second.
    if (sample.samplesPerBlock != 0) {
        f.tag = Qd::OsAudioMsAdpcm;
        f.avgBytesPerSecond = static_cast<Qd::u32>(sample.avgBytesPerSecond);
        f.blockAlign = static_cast<Qd::u16>(sample.blockAlign);
        f.samplesPerBlock = static_cast<Qd::u16>(sample.samplesPerBlock);
        for (int i = 0; i < 7; ++i) {
            f.coefficients[2 * i] = sample.coefficients[i][0];
            f.coefficients[2 * i + 1] = sample.coefficients[i][1];
        }
    } else {
        f.tag = Qd::OsAudioPcm;
        f.blockAlign = static_cast<Qd::u16>(channels * sample.bitsPerSample / 8);
        f.avgBytesPerSecond = static_cast<Qd::u32>(static_cast<Qd::s64>(channels) * sample.bitsPerSample * sample.sampleRate / 8);
    }
    Qd::OsAudioVoice* created = g_output.engine->createVoice(f, 2.0f);
    if (!created)
        return;
    v.voice = created;
    v.sourceChannels = channels;
    // State 0 means never started; sndStartVoice sets 1 and sndStopVoice sets 2, each only when
    // the engine call succeeds.
    v.state = 0;
    v.positioned = 0;
    v.emitter = SoundEmitter{};
    v.destinationChannels = g_output.outputChannels;
    for (float& l : v.levels)
        l = 0.0f;
}

bool sndSubmitSample(SoundVoice& v, const Qd::SimpleWav& sample, bool loop) {
    if (!v.voice)
        return false;
    Qd::OsAudioBuffer b;
    b.data = sample.data;
    b.bytes = sample.dataBytes > 0 ? static_cast<Qd::u32>(sample.dataBytes) : 0;
    if (loop) {
        // A negative loopStart means no loop points, so the whole sample repeats.
        if (sample.loopStart < 0) {
            b.loopBegin = 0;
            b.loopLength = static_cast<Qd::u32>(sample.frameCount);
        } else {
            // The length is end - start, as the loop points are stored.
            b.loopBegin = static_cast<Qd::u32>(sample.loopStart);
            // A loop from 1000 to 5000 gives a length of 4000.
            b.loopLength = static_cast<Qd::u32>(static_cast<Qd::s64>(sample.loopEnd) - sample.loopStart);
        }
        b.loopCount = Qd::kOsAudioLoopInfinite;
    }
    return v.voice->submit(b);
}

void sndStartVoice(SoundVoice& v) {
    if (v.voice && v.voice->start())
        v.state = 1;
}
void sndStopVoice(SoundVoice& v) {
    if (v.voice && v.voice->stop())
        v.state = 2;
}
// A voice that was never started counts as finished even with a buffer queued. A stopped one does
// not while buffers remain.
bool sndIsVoiceFinished(SoundVoice& v) {
    if (!v.voice || v.state == 0)
        return true;
    Qd::OsAudioVoiceState s;
    v.voice->getState(s);
    return s.buffersQueued == 0;
}

void sndPositionVoice(SoundVoice& v, float x, float y, float z) {
    if (!v.voice || g_output.outputChannels == 0)
        return;
    // A NaN or infinite coordinate keeps the previous levels; an infinite angle would never leave
    // the wrapping loops in panLevels.
    if (!finite(x) || !finite(y) || !finite(z))
        return;
    // World z is flipped for the emitter only; the listener's vectors are used as given.
    v.emitter.position = {x, y, -z};
    const SoundListener& l = g_output.listener;
    const SoundVector rel{v.emitter.position.x - l.position.x, v.emitter.position.y - l.position.y,
                          v.emitter.position.z - l.position.z};
    // With the default listener, top (0,1,0) crossed with front (0,0,1) gives (1,0,0), so positive
    // side means right.
    const SoundVector right = cross(l.top, l.front);
    const float ahead = dot(rel, l.front), side = dot(rel, right);
    const float distance = std::sqrt(dot(rel, rel));
    const float scaler = v.emitter.curveDistanceScaler;
    // Full gain within the scaler distance, then falling with distance: scaler 2 at distance 8
    // gives 0.25. The first branch also avoids dividing by a zero distance.
    const float gain = distance <= scaler ? 1.0f : scaler / distance;
    const float azimuth = (ahead == 0.0f && side == 0.0f) ? 0.0f : std::atan2(side, ahead);
    panLevels(azimuth, gain, g_output.outputChannels, v.levels);
    if (g_output.outputChannels == 6) {
        float matrix[2 * 6];
        // Rows are source channels, so both channels of a stereo sample get the same speaker
        // levels.
        for (int s = 0; s < v.sourceChannels; ++s)
            for (int d = 0; d < 6; ++d)
                matrix[s * 6 + d] = v.levels[d];
        v.voice->setOutputMatrix(v.sourceChannels, 6, matrix);
    }
}

void sndSetVoiceLevels(SoundVoice& v, float l0, float l1, float l2, float l3, float l4, float l5) {
    if (!v.voice || g_output.outputChannels != 6)
        return;
    if (v.sourceChannels == 1) {
        const float m[6] = {l0, l1, l2, l3, l4, l5};
        v.voice->setOutputMatrix(1, 6, m);
        return;
    }
    // The left source row feeds outputs 0 and 4, the right row 1 and 5; both feed 2 and 3.
    const float m[12] = {l0, 0.0f, l2, l3, l4, 0.0f, 0.0f, l1, l2, l3, 0.0f, l5};
    v.voice->setOutputMatrix(2, 6, m);
}

// The matrix always has two source rows, so the voice must be stereo.
void sndSetVoiceStereoLevels(SoundVoice& v, const float left[6], const float right[6]) {
    if (!v.voice || g_output.outputChannels != 6)
        return;
    float m[12];
    for (int d = 0; d < 6; ++d) {
        m[d] = left[d];
        m[6 + d] = right[d];
    }
    v.voice->setOutputMatrix(2, 6, m);
}

// Reads the second to fourth groups of four as top, front and position. The first is skipped
// because sndPositionVoice derives the right vector itself. Voices already placed keep their
// levels until they are positioned again.
void sndSetListener(const float m[16]) {
    g_output.listener.top = {m[4], m[5], m[6]};
    g_output.listener.front = {m[8], m[9], m[10]};
    g_output.listener.position = {m[12], m[13], m[14]};
}

void sndDestroyVoice(SoundVoice& v) {
    if (v.voice)
        v.voice->destroy();
    // Clearing the pointer makes a second destroy, or any later call on this voice, do nothing.
    v.voice = nullptr;
}
