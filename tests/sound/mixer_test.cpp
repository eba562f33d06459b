// The software mixer's voice pool: a bounded number of voices, a refused
// create once all are in use, and a voice given back that plays its next
// sound exactly as a fresh one would; the sound player over the mixer.
#include "os/audio/audio_mixer.h"
#include "table/sound/sound_player.h"
#include "tests/sound/sound_support.h"
#include "tests/support/alloc_count.h"
#include "engine/io/file_system.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

namespace {

using Qd::OsAudioBuffer;
using Qd::OsAudioFormat;
using Qd::OsAudioVoice;

constexpr int kBlock = 512;

OsAudioFormat pcm(int channels, int rate, int bits = 16) {
    OsAudioFormat f;
    f.channels = static_cast<Qd::u16>(channels);
    f.sampleRate = static_cast<Qd::u32>(rate);
    f.bitsPerSample = static_cast<Qd::u16>(bits);
    return f;
}

// A saw of that many frames in the format's sample layout.
std::vector<Qd::u8> saw(const OsAudioFormat& f, int frames) {
    std::vector<Qd::u8> bytes;
    for (int i = 0; i < frames * f.channels; ++i) {
        const int v = (i * 1237) % 50000 - 25000;
        if (f.bitsPerSample == 8) {
            bytes.push_back(static_cast<Qd::u8>(128 + v / 256));
        } else {
            bytes.push_back(static_cast<Qd::u8>(v & 0xFF));
            bytes.push_back(static_cast<Qd::u8>((v >> 8) & 0xFF));
        }
    }
    return bytes;
}

OsAudioBuffer bufferOf(const std::vector<Qd::u8>& bytes, bool loop, Qd::u32 frames) {
    OsAudioBuffer b;
    b.data = bytes.data();
    b.bytes = static_cast<Qd::u32>(bytes.size());
    if (loop) {
        b.loopLength = frames;
        b.loopCount = Qd::kOsAudioLoopInfinite;
    }
    return b;
}

std::vector<float> mixBlocks(Qd::OsAudioMixerEngine& e, int blocks) {
    std::vector<float> out(static_cast<size_t>(kBlock) * 2 * static_cast<size_t>(blocks));
    for (int i = 0; i < blocks; ++i)
        e.mix(out.data() + static_cast<size_t>(i) * kBlock * 2, kBlock);
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(MixerPool, AFullPoolRefusesAndLogsUntilAVoiceIsGivenBack) {
    EXPECT_EQ(Qd::osCreateMixerEngine(2, 48000, 0), nullptr);
    EXPECT_EQ(Qd::osCreateMixerEngine(2, 48000, Qd::OsAudioMixerEngine::kMaxVoices + 1), nullptr);
    auto e = Qd::osCreateMixerEngine(2, 48000, 3);
    ASSERT_TRUE(e);
    const OsAudioFormat f = pcm(1, 22050);
    testing::internal::CaptureStderr();
    std::vector<OsAudioVoice*> v;
    for (int i = 0; i < 3; ++i)
        v.push_back(e->createVoice(f, 2.0f));
    for (OsAudioVoice* p : v)
        ASSERT_NE(p, nullptr);
    EXPECT_NE(v[0], v[1]);
    EXPECT_NE(v[1], v[2]);
    EXPECT_EQ(e->createVoice(f, 2.0f), nullptr);
    EXPECT_EQ(e->createVoice(pcm(2, 44100), 2.0f), nullptr);
    EXPECT_EQ(e->voiceCount(), 3);
    EXPECT_EQ(e->refusedVoices(), 2u);
    // The voices in use still play.
    const std::vector<Qd::u8> bytes = saw(f, 2000);
    ASSERT_TRUE(v[0]->submit(bufferOf(bytes, false, 2000)));
    v[0]->start();
    std::vector<float> out = mixBlocks(*e, 2);
    float peak = 0.0f;
    for (float x : out)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.1f);
    v[1]->destroy();
    OsAudioVoice* again = e->createVoice(f, 2.0f);
    EXPECT_EQ(again, v[1]) << "the voice given back is the one reused";
    EXPECT_EQ(e->createVoice(f, 2.0f), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "every voice of the mixer is in use"), 2u)
        << "once per run of refusals, again after a voice was made: " << log;
    EXPECT_EQ(e->refusedVoices(), 3u);
    for (OsAudioVoice* p : {v[0], again, v[2]})
        p->destroy();
    EXPECT_EQ(e->voiceCount(), 0);
}

// Split screen makes and gives back voices from two threads (the second
// table steps on a thread of its own): the pool and its idle streams stay
// whole, every voice is given back and each thread got voices of its own.
TEST(MixerPool, VoicesMadeAndGivenBackFromTwoThreadsAtOnce) {
    auto e = Qd::osCreateMixerEngine(2, 48000, 8);
    ASSERT_TRUE(e);
    std::atomic<int> made{0};
    auto player = [&](int channels, int rate) {
        const OsAudioFormat f = pcm(channels, rate);
        for (int i = 0; i < 4000; ++i) {
            OsAudioVoice* a = e->createVoice(f, 2.0f);
            OsAudioVoice* b = e->createVoice(pcm(1, 44100), 2.0f);
            made += (a ? 1 : 0) + (b ? 1 : 0);
            if (a)
                a->destroy();
            if (b)
                b->destroy();
        }
    };
    std::thread first(player, 1, 22050), second(player, 2, 32000);
    first.join();
    second.join();
    EXPECT_EQ(made.load(), 16000) << "a pool of 8 holds both threads' two voices";
    EXPECT_EQ(e->voiceCount(), 0);
}

// A voice that played a looping sound with its own volume and routing, and
// was destroyed while playing, is made again for the next sound: that sound
// mixes to the same samples as on a fresh engine, whether the format (and so
// the kept stream) is the same or not.
TEST(MixerPool, AReusedVoicePlaysItsNextSoundAsAFreshOne) {
    struct Case {
        OsAudioFormat first, next;
    } cases[] = {
        {pcm(1, 22050), pcm(1, 22050)},
        {pcm(1, 22050), pcm(1, 44100)},
        {pcm(2, 22050), pcm(1, 22050)},
        {pcm(1, 48000), pcm(2, 48000, 8)},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.first.channels) + "ch " + std::to_string(c.first.sampleRate) +
                                 " then " + std::to_string(c.next.channels) + "ch " +
                                 std::to_string(c.next.sampleRate) + " " + std::to_string(c.next.bitsPerSample);
        const std::vector<Qd::u8> firstBytes = saw(c.first, 3000);
        const std::vector<Qd::u8> nextBytes = saw(c.next, 5000);

        auto used = Qd::osCreateMixerEngine(2, 48000, 1);
        OsAudioVoice* a = used->createVoice(c.first, 2.0f);
        ASSERT_NE(a, nullptr) << what;
        ASSERT_TRUE(a->submit(bufferOf(firstBytes, true, 3000))) << what;
        a->setVolume(0.3f);
        const float levels[4] = {0.0f, 0.7f, 0.2f, 0.0f};
        a->setOutputMatrix(c.first.channels, 2, levels);
        a->start();
        mixBlocks(*used, 3);
        a->destroy();
        OsAudioVoice* b = used->createVoice(c.next, 2.0f);
        ASSERT_EQ(b, a) << what << ": the pool of one gives the same voice";
        Qd::OsAudioVoiceState s;
        b->getState(s);
        EXPECT_EQ(s.buffersQueued, 0u) << what;
        EXPECT_EQ(s.framesPlayed, 0u) << what;
        ASSERT_TRUE(b->submit(bufferOf(nextBytes, false, 5000))) << what;
        for (float x : mixBlocks(*used, 1))
            ASSERT_EQ(x, 0.0f) << what << ": not started, not heard";
        b->start();
        const std::vector<float> reused = mixBlocks(*used, 24);

        auto fresh = Qd::osCreateMixerEngine(2, 48000, 1);
        OsAudioVoice* f = fresh->createVoice(c.next, 2.0f);
        ASSERT_TRUE(f->submit(bufferOf(nextBytes, false, 5000)));
        mixBlocks(*fresh, 1);
        f->start();
        const std::vector<float> expected = mixBlocks(*fresh, 24);
        ASSERT_EQ(reused, expected) << what;
        b->getState(s);
        EXPECT_EQ(s.buffersQueued, 0u) << what << ": the once-only sound ended";
        b->destroy();
        f->destroy();
    }
}

TEST(MixerPool, SoundsOfFormatsPlayedBeforeMakeNoStream) {
    auto e = Qd::osCreateMixerEngine(2, 48000, 4);
    const OsAudioFormat formats[] = {pcm(1, 22050), pcm(2, 44100), pcm(1, 22050), pcm(1, 48000)};
    std::vector<std::vector<Qd::u8>> sounds;
    for (const OsAudioFormat& f : formats)
        sounds.push_back(saw(f, 3000));
    // Each round starts the four together (two of one format), plays them
    // out and gives them back; the voices come back in another order.
    auto round = [&](bool reversed) {
        std::vector<OsAudioVoice*> voices;
        for (size_t k = 0; k < 4; ++k) {
            const size_t i = reversed ? 3 - k : k;
            OsAudioVoice* v = e->createVoice(formats[i], 2.0f);
            if (!v || !v->submit(bufferOf(sounds[i], false, 3000)) || !v->start())
                return false;
            voices.push_back(v);
        }
        mixBlocks(*e, 16);
        for (OsAudioVoice* v : voices)
            v->destroy();
        return true;
    };
    ASSERT_TRUE(round(false));
    ASSERT_TRUE(kvtest::sdlAllocationsCounted());
    const kvtest::AllocMeter meter;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(round(i % 2 == 1));
    EXPECT_EQ(meter.sdlCount(), 0u);
    EXPECT_EQ(e->voiceCount(), 0);
    // A stream reused without a clear sounds as a fresh one.
    for (size_t i : {size_t(0), size_t(1)}) {
        auto fresh = Qd::osCreateMixerEngine(2, 48000, 4);
        std::vector<float> out[2];
        for (int k = 0; k < 2; ++k) {
            Qd::OsAudioMixerEngine& engine = k == 0 ? *e : *fresh;
            OsAudioVoice* v = engine.createVoice(formats[i], 2.0f);
            ASSERT_TRUE(v && v->submit(bufferOf(sounds[i], false, 3000)) && v->start());
            out[k] = mixBlocks(engine, 16);
            v->destroy();
        }
        EXPECT_EQ(out[0], out[1]) << i;
    }
}

// Music as the menus play it: a held sound that ends between two of the
// player's updates and is started again before the next one. Its
// predecessor's voice is given back first, so the replay takes the same
// stream and allocates nothing, and it sounds as the first play did.
TEST(MixerPool, ASoundPlayedAgainBeforeTheUpdateAllocatesNothing) {
    static bool slots = (Qd::qdDefaultFileSystem->setStreamSlots(8), true);
    (void)slots;
    auto owned = Qd::osCreateMixerEngine(2, 48000);
    Qd::OsAudioMixerEngine* e = owned.get();
    sndInit(std::move(owned));
    TempDir dir;
    std::vector<std::int16_t> samples(2205 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 1237) % 50000 - 25000);
    dir.write("music.wav", pcmWav(2, 22050, 16, pcm16(samples)));
    const Qd::s32 id = sndFindOrLoadSample(true, -1, dir.path() + "/music");
    ASSERT_GE(id, 0);
    // 0.1 s at 22050 Hz plays out within 12 blocks at 48 kHz.
    auto playOut = [&](SoundInstanceRef& music) {
        music = sndPlay(id, 1.0f, 1, false);
        if (!music)
            return std::vector<float>();
        std::vector<float> out = mixBlocks(*e, 12);
        return sndIsPlaying(music) ? std::vector<float>() : out;
    };
    SoundInstanceRef music;
    const std::vector<float> first = playOut(music);
    ASSERT_FALSE(first.empty()) << "the first play ends";
    std::vector<float> again[3];
    std::uint64_t heap = 0, sdl = 0;
    ASSERT_TRUE(kvtest::sdlAllocationsCounted());
    for (std::vector<float>& out : again) {
        std::vector<float> mixed;
        mixed.reserve(first.size());
        const kvtest::AllocMeter meter;
        music = sndPlay(id, 1.0f, 1, false);
        for (int i = 0; i < 12; ++i) {
            mixed.resize(mixed.size() + kBlock * 2);
            e->mix(mixed.data() + mixed.size() - kBlock * 2, kBlock);
        }
        sdl += meter.sdlCount();
        heap += meter.count();
        EXPECT_FALSE(sndIsPlaying(music));
        out = std::move(mixed);
    }
    EXPECT_EQ(sdl, 0u) << "SDL allocations of three replays";
    EXPECT_EQ(heap, 0u) << "heap allocations of three replays";
    for (const std::vector<float>& out : again)
        EXPECT_EQ(out, first);
    EXPECT_EQ(e->voiceCount(), 1) << "only the last play's voice is held";
    music.release();
    sndShutdown();
}

} // namespace
