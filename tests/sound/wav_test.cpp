// The WAV reader: files written by libsndfile (the oracle) decode to the
// samples libsndfile reads back; the format's edge cases; malformed files
// are refused with the load exception.
#include "tests/sound/sound_support.h"

#include "engine/io/file_system.h"
#include "table/sound/sound_player.h"
#include "table/sound/sound_wav.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

Bytes readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The two sines peak at 15000 together, well inside a short. The first one's frequency grows with
// the channel number, so swapped or merged channels would show up in the comparison.
std::vector<short> signal(int frames, int channels) {
    std::vector<short> s(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i * channels + c)] =
                static_cast<short>(12000.0 * std::sin(0.013 * i * (c + 1)) + 3000.0 * std::sin(0.31 * i));
    return s;
}

// format is only the libsndfile subtype; the test adds SF_FORMAT_WAV. name becomes the suffix of
// the test's name.
struct OracleCase {
    const char* name;
    int format;
    int channels;
    int frames;
};

class WavOracle : public ::testing::TestWithParam<OracleCase> {};

// libsndfile writes the file and reads it back, and the same bytes then go through SimpleWav. The
// expected samples are the ones read back, not src, because 8-bit and ADPCM storage lose
// precision.
TEST_P(WavOracle, DecodesLikeLibsndfile) {
    const OracleCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.path() + "/f.wav";
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = c.channels;
    info.format = SF_FORMAT_WAV | c.format;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    std::vector<short> src = signal(c.frames, c.channels);
    sf_writef_short(out, src.data(), c.frames);
    sf_close(out);

    SF_INFO rinfo{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &rinfo);
    ASSERT_NE(in, nullptr);
    std::vector<short> expected(static_cast<size_t>(rinfo.frames * rinfo.channels));
    sf_readf_short(in, expected.data(), rinfo.frames);
    sf_close(in);

    Bytes file = readFile(path);
    Qd::SimpleWav w;
    w.readWav(file.data(), file.size());
    EXPECT_EQ(w.stereo, c.channels == 2 ? 1 : 0);
    EXPECT_EQ(w.sampleRate, 22050);
    // Zero for the ADPCM cases too, since the reader has turned the blocks into plain PCM by then.
    EXPECT_EQ(w.samplesPerBlock, 0);
    // ADPCM is stored in whole blocks, so the decoded count may run past the frames libsndfile
    // reports. The other formats must match exactly, and the comparison below covers only
    // libsndfile's frames.
    ASSERT_GE(w.frameCount, rinfo.frames);
    if (c.format != SF_FORMAT_MS_ADPCM) {
        EXPECT_EQ(w.frameCount, rinfo.frames);
    }
    const size_t n = expected.size();
    std::vector<short> ours(n);
    // 8-bit WAV samples are unsigned around 128, so they are centred and scaled to 16 bits: 128
    // becomes 0, 255 becomes 32512 and 0 becomes -32768. 16-bit data is joined from low and high
    // byte.
    for (size_t i = 0; i < n; ++i)
        ours[i] = w.bitsPerSample == 8 ? static_cast<short>((w.data[i] - 128) << 8)
                                       : static_cast<short>(w.data[2 * i] | (w.data[2 * i + 1] << 8));
    EXPECT_EQ(ours, expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavOracle,
                         ::testing::Values(OracleCase{"pcm8mono", SF_FORMAT_PCM_U8, 1, 1000},
                                           OracleCase{"pcm8stereo", SF_FORMAT_PCM_U8, 2, 999},
                                           OracleCase{"pcm16mono", SF_FORMAT_PCM_16, 1, 1001},
                                           OracleCase{"pcm16stereo", SF_FORMAT_PCM_16, 2, 1000},
                                           OracleCase{"adpcmMono", SF_FORMAT_MS_ADPCM, 1, 5000},
                                           OracleCase{"adpcmStereo", SF_FORMAT_MS_ADPCM, 2, 4000}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- hand-made files

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
// The RIFF size counts the "WAVE" tag as well, hence the 4. The size's low byte is at offset 4 and
// "WAVE" starts at 8, which badFiles() relies on when it patches finished files.
Bytes riff(const Bytes& body) {
    Bytes out;
    tag(out, "RIFF");
    put32(out, static_cast<std::uint32_t>(body.size() + 4));
    tag(out, "WAVE");
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// size is only the declared chunk size; 16 bytes of fields are written whatever it says, and the
// caller appends the rest. The byte rate is fixed at 44100 even where it doesn't fit the other
// fields, as in the stereo 16-bit file below, which still has to load.
Bytes fmt(std::uint16_t format, std::uint32_t size, int channels, int blockAlign, int bits,
          std::uint32_t rate = 22050) {
    Bytes b;
    tag(b, "fmt ");
    put32(b, size);
    put16(b, format);
    put16(b, static_cast<std::uint32_t>(channels));
    put32(b, rate);
    put32(b, 44100);
    put16(b, static_cast<std::uint32_t>(blockAlign));
    put16(b, static_cast<std::uint32_t>(bits));
    return b;
}
// The 50 declared bytes are the 16 common ones, three 16-bit fields and seven coefficient pairs
// (28 bytes). extra counts what follows it: 2 + 2 + 28 = 32. Passing another extra or count
// changes only that field, never the bytes written, which gives a file with one wrong value.
Bytes adpcmFmt(int channels, int blockAlign, int samplesPerBlock, int extra = 32, int count = 7) {
    Bytes b = fmt(2, 50, channels, blockAlign, 4);
    put16(b, static_cast<std::uint32_t>(extra));
    put16(b, static_cast<std::uint32_t>(samplesPerBlock));
    put16(b, static_cast<std::uint32_t>(count));
    const int coef[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    for (int v : coef)
        put16(b, static_cast<std::uint16_t>(v));
    return b;
}
// The declared size is separate from the bytes appended, and signed, so that a test can declare a
// negative one.
Bytes data(const Bytes& d, std::int32_t size) {
    Bytes b;
    tag(b, "data");
    put32(b, static_cast<std::uint32_t>(size));
    b.insert(b.end(), d.begin(), d.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(WavReader, FrameCountsOfTheFormats) {
    Qd::SimpleWav a;
    // 4000 bytes at 4 bytes per stereo frame make 1000 frames. There is no smpl chunk, so both
    // loop points must stay -1.
    Bytes f = riff(cat({fmt(1, 16, 2, 4, 16), data(Bytes(4000, 0), 4000)}));
    a.readWav(f.data(), f.size());
    EXPECT_EQ(a.frameCount, 1000);
    EXPECT_EQ(a.loopStart, -1);
    EXPECT_EQ(a.loopEnd, -1);

    // 8-bit mono, 4001 bytes: no pad byte is skipped, so the chunk after it
    // is read one byte early (here that byte starts a junk chunk's tag).
    Qd::SimpleWav b;
    Bytes junk;
    tag(junk, "junk");
    put32(junk, 0);
    // Read one byte early, the next header is 0, 'j', 'u', 'n' with 'k' as the low byte of its
    // size, 107, while a single byte is left. The file must load all the same.
    Bytes g = riff(cat({fmt(1, 16, 1, 1, 8), data(Bytes(4001, 128), 4001), Bytes{0}, junk}));
    b.readWav(g.data(), g.size());
    EXPECT_EQ(b.frameCount, 4001);
}

TEST(WavReader, FirstLoopOfTheSmplChunk) {
    Qd::SimpleWav w;
    // 400 bytes of 16-bit mono are 200 frames, the limit for the regions below. Of the two loops
    // only the first may be reported.
    Bytes f = pcmWav(1, 22050, 16, Bytes(400, 0), {{10, 90}, {20, 30}});
    w.readWav(f.data(), f.size());
    EXPECT_EQ(w.loopStart, 10);
    EXPECT_EQ(w.loopEnd, 90);

    // A region outside the 200 frames, backwards, empty or with points past
    // the signed range is dropped: the sample loops whole.
    const std::pair<std::uint32_t, std::uint32_t> bad[] = {
        {10, 201}, {200, 200}, {90, 10}, {0x80000000u, 0x90000000u}, {10, 0xF0000000u}, {0x9074EAE1u, 0x64000000u}};
    // The last three regions have a point that is negative as a signed number. Each would slip
    // past a plain signed check of start below end and end within 200, so the reader has to test
    // the sign as well.
    for (const auto& region : bad) {
        Qd::SimpleWav b;
        Bytes g = pcmWav(1, 22050, 16, Bytes(400, 0), {region});
        b.readWav(g.data(), g.size());
        EXPECT_EQ(b.loopStart, -1) << region.first << ".." << region.second;
        EXPECT_EQ(b.loopEnd, -1) << region.first << ".." << region.second;
    }
    Qd::SimpleWav whole;
    // An end equal to the frame count is still valid; 201 above is the first one refused.
    Bytes h = pcmWav(1, 22050, 16, Bytes(400, 0), {{0, 200}});
    whole.readWav(h.data(), h.size());
    EXPECT_EQ(whole.loopEnd, 200);
}

TEST(WavReader, ExtensibleWithAnotherSubFormatIsReadAsPcm) {
    // The 40 declared bytes are the 16 from fmt() plus 24 added here: the extra size 22, then 2 +
    // 4 + 16 bytes that it counts. The last 16 are the sub-format, filled with 0xA0 to 0xAF so
    // that it doesn't match PCM.
    Bytes f = fmt(0xFFFE, 40, 1, 2, 16);
    put16(f, 22);
    put16(f, 16);
    put32(f, 4);
    for (int i = 0; i < 16; ++i)
        f.push_back(static_cast<std::uint8_t>(0xA0 + i));
    Bytes file = riff(cat({f, data(Bytes(200, 1), 200)}));
    Qd::SimpleWav w;
    w.readWav(file.data(), file.size());
    EXPECT_EQ(w.frameCount, 100);
    EXPECT_EQ(w.bitsPerSample, 16);
}

TEST(WavReader, AdpcmBlocksDecodeToPcm) {
    // Block align 256, 500 samples per block, 1024 bytes: four blocks.
    Bytes blocks(1024, 0x11);
    // Each block starts with its own header: predictor 1, then the step 16 as two bytes, low
    // first. A mono header takes 7 bytes and holds two samples; the other 249 bytes hold 498 at
    // four bits each, which gives the 500 per block.
    for (int b = 0; b < 4; ++b) {
        blocks[static_cast<size_t>(b * 256)] = 1; // predictor
        blocks[static_cast<size_t>(b * 256 + 1)] = 16;
        blocks[static_cast<size_t>(b * 256 + 2)] = 0;
    }
    Bytes file = riff(cat({adpcmFmt(1, 256, 500), data(blocks, 1024)}));
    Qd::SimpleWav w;
    w.readWav(file.data(), file.size());
    // Four blocks of 500 samples at 2 bytes each. That is more than the 1024 bytes in the file, so
    // the decoded samples need a buffer of their own, and ownsData is 1.
    EXPECT_EQ(w.dataBytes, 4000);
    EXPECT_EQ(w.frameCount, 2000);
    EXPECT_EQ(w.bitsPerSample, 16);
    EXPECT_EQ(w.blockAlign, 0);
    EXPECT_EQ(w.samplesPerBlock, 0);
    EXPECT_EQ(w.ownsData, 1);
}

struct BadCase {
    const char* name;
    Bytes file;
};

// Each file is meant to be refused for the one fault its entry names, so a new entry should keep
// everything else well formed.
std::vector<BadCase> badFiles() {
    Bytes goodData = data(Bytes(16, 0), 16);
    Bytes block(256, 0);
    // There are seven coefficient pairs, so valid predictors are 0 to 6 and 7 is the first one
    // past the table.
    block[0] = 7; // predictor index 7
    Bytes notRiff = riff(cat({fmt(1, 16, 1, 2, 16), goodData}));
    notRiff[0] = 'X';
    Bytes notWave = riff(cat({fmt(1, 16, 1, 2, 16), goodData}));
    notWave[8] = 'X';
    Bytes dataPastRiff = riff(cat({fmt(1, 16, 1, 2, 16), data(Bytes(16, 0), 16)}));
    // The RIFF size falls from 52 to 44 while the file keeps its length, so the last 8 data bytes
    // lie outside the declared body. Only the low byte is changed, which works because 52 is large
    // enough not to borrow.
    dataPastRiff[4] = static_cast<std::uint8_t>(dataPastRiff[4] - 8);
    Bytes truncated = riff(cat({fmt(1, 16, 1, 2, 16), data(Bytes(16, 0), 16)}));
    // The opposite case: the sizes still promise 16 data bytes, but the file ends after 12.
    truncated.resize(truncated.size() - 4);
    // The 18-byte PCM format really has its two extra bytes, so only its size is at fault. In the
    // ADPCM entries, 500 mono samples need 256 bytes and can't fit in 64, a stereo header takes 14
    // bytes and can't fit in 12, and 0 or 1 samples per block is less than the two a header
    // already holds. A second format chunk is refused on either side of the data.
    return {
        {"NotRiff", notRiff},
        {"NotWave", notWave},
        {"PcmFormatOf18Bytes", riff(cat({fmt(1, 18, 1, 2, 16), Bytes{0, 0}, goodData}))},
        {"UnknownFormatTag", riff(cat({fmt(3, 16, 1, 4, 32), goodData}))},
        {"ThreeChannels", riff(cat({fmt(1, 16, 3, 6, 16), goodData}))},
        {"BlockAlignZero", riff(cat({fmt(1, 16, 1, 0, 16), goodData}))},
        {"SampleRateZero", riff(cat({fmt(1, 16, 1, 2, 16, 0), goodData}))},
        {"SampleRateHuge", riff(cat({fmt(1, 16, 1, 2, 16, 973100578), goodData}))},
        {"SampleRateNegative", riff(cat({fmt(1, 16, 1, 2, 16, 0x80000000u), goodData}))},
        {"DataBeforeFormat", riff(cat({goodData, fmt(1, 16, 1, 2, 16)}))},
        {"NegativeDataSize", riff(cat({fmt(1, 16, 1, 2, 16), data(Bytes(16, 0), -16)}))},
        {"DataPastTheRiffBody", dataPastRiff},
        {"Truncated", truncated},
        {"AdpcmExtraSize", riff(cat({adpcmFmt(1, 256, 500, 30), data(Bytes(256, 0), 256)}))},
        {"AdpcmCoefficientCount", riff(cat({adpcmFmt(1, 256, 500, 32, 6), data(Bytes(256, 0), 256)}))},
        {"AdpcmPredictorSeven", riff(cat({adpcmFmt(1, 256, 500), data(block, 256)}))},
        {"AdpcmBlockTooSmallForItsSamples", riff(cat({adpcmFmt(1, 64, 500), data(Bytes(256, 0), 256)}))},
        {"AdpcmStereoHeaderDoesNotFit", riff(cat({adpcmFmt(2, 12, 2), data(Bytes(24, 0), 24)}))},
        {"AdpcmZeroSamplesPerBlock", riff(cat({adpcmFmt(1, 256, 0), data(Bytes(256, 0), 256)}))},
        {"AdpcmOneSamplePerBlock", riff(cat({adpcmFmt(1, 256, 1), data(Bytes(256, 0), 256)}))},
        {"SecondFormatAfterData", riff(cat({fmt(1, 16, 1, 2, 16), goodData, fmt(1, 16, 2, 4, 16)}))},
        {"SecondFormatBeforeData", riff(cat({fmt(1, 16, 1, 2, 16), fmt(1, 16, 2, 4, 16), goodData}))},
        {"AdpcmFormatAfterPcmData", riff(cat({fmt(1, 16, 1, 2, 16), goodData, adpcmFmt(1, 256, 500)}))},
    };
}

TEST(WavReader, MalformedFilesThrowTheLoadException) {
    // A fresh reader for each file, so nothing carries over from the one before; the name tells
    // which file failed to throw.
    for (const BadCase& c : badFiles()) {
        Qd::SimpleWav w;
        EXPECT_THROW(w.readWav(c.file.data(), c.file.size()), Qd::WavLoadException) << c.name;
    }
}

TEST(WavReader, ABadSoundFileLeavesItsSampleEmpty) {
    PlayerFixture p(2);
    // The zero block align makes the reader throw, but the exception must not leave the player:
    // the sample keeps a valid id and is simply not ready. The good sample afterwards shows that
    // the failure doesn't stop later loads.
    Qd::s32 id = p.sample("bad", riff(cat({fmt(1, 16, 1, 0, 16), data(Bytes(16, 0), 16)})));
    ASSERT_GE(id, 0) << "the entry exists";
    EXPECT_FALSE(sndSampleReady(id));
    EXPECT_FALSE(sndPlayDefault(id)) << "it plays nothing";
    Qd::s32 good = p.sample("good", PlayerFixture::tone(100));
    EXPECT_TRUE(sndPlayDefault(good));
}

} // namespace
