/*
 * Turns the bytes of a WAV file into a sample record that owns its PCM data. loadFromFile gathers
 * the whole stream in memory, closes it and hands the bytes to readWav, which walks the RIFF
 * chunks through a bounds-checked cursor. The format chunk must come before the data chunk,
 * because the frame count depends on it. ADPCM decoding and the check of the loop region wait
 * until the walk has ended. Malformed input is reported by WavLoadException, which loadFromFile
 * turns into a logged false.
 */
#include "table/sound/sound_wav.h"

#include "logic/core/logic_log.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "os/audio/audio.h"

#include <cstring>
#include <vector>

namespace Qd {

// The highest sample rate a sound file may give.
constexpr s32 kMaxWavSampleRate = 384000;
namespace {

// Packs the first character into the lowest byte, so the result equals what u32v reads from the
// same four bytes: "RIFF" gives 0x46464952.
constexpr u32 tag(char a, char b, char c, char d) {
    return static_cast<u32>(static_cast<u8>(a)) | (static_cast<u32>(static_cast<u8>(b)) << 8) |
           (static_cast<u32>(static_cast<u8>(c)) << 16) | (static_cast<u32>(static_cast<u8>(d)) << 24);
}

// Little-endian reads over the file's bytes; a short read is a malformed file.
struct Cursor {
    const u8* p;
    size_t size;
    size_t pos = 0;
    void need(size_t n) const {
        // pos never passes size, so the subtraction cannot wrap, whereas pos + n could for a huge
        // n. Code that moves pos directly must keep to that.
        if (n > size - pos)
            throw WavLoadException();
    }
    u8 u8v() {
        need(1);
        return p[pos++];
    }
    u16 u16v() {
        need(2);
        u16 v = static_cast<u16>(p[pos] | (p[pos + 1] << 8));
        pos += 2;
        return v;
    }
    u32 u32v() {
        need(4);
        u32 v = static_cast<u32>(p[pos]) | (static_cast<u32>(p[pos + 1]) << 8) | (static_cast<u32>(p[pos + 2]) << 16) |
                (static_cast<u32>(p[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    s32 s32v() { return static_cast<s32>(u32v()); }
};

} // namespace

// Borrowed bytes are merely forgotten, owned ones deleted. The byte and frame counts stay as they
// were, so a caller that wants an empty record must zero them itself.
void SimpleWav::releaseData() {
    if (ownsData)
        delete[] data;
    data = nullptr;
    ownsData = 0;
}

// The old buffer is released first, so bytes must not be the one this record owns. The caller
// keeps ownership and must keep the bytes alive while the record points at them. The loop and
// block fields are not touched.
void SimpleWav::setData(u8* bytes, s32 byteCount, s32 frames, bool isStereo, s32 rate, s32 bits) {
    releaseData();
    data = bytes;
    dataBytes = byteCount;
    frameCount = frames;
    stereo = isStereo ? 1 : 0;
    sampleRate = rate;
    bitsPerSample = bits;
    ownsData = 0;
}

void SimpleWav::readWav(const u8* bytes, size_t size) {
    Cursor in{bytes, size};
    if (in.u32v() != tag('R', 'I', 'F', 'F'))
        throw WavLoadException();
    const u64 riffStart = 0;
    const u64 riffSize = in.u32v();
    const u64 riffEnd = riffStart + 8 + riffSize;
    if (in.u32v() != tag('W', 'A', 'V', 'E'))
        throw WavLoadException();
    loopStart = -1;
    loopEnd = -1;
    samplesPerBlock = 0;
    bool haveFormat = false;
    bool adpcm = false;

    // The bound lies 8 bytes before riffEnd, so a bare chunk header at the very end is not read.
    // If the RIFF size promises more than the file holds, the next read throws.
    while (in.pos < riffStart + riffSize) {
        const u32 chunk = in.u32v();
        if (chunk == tag('f', 'm', 't', ' ')) {
            // One format per file: a second one (before or after the data)
            // would contradict the frame count already taken from the first.
            if (haveFormat)
                throw WavLoadException();
            const u32 chunkSize = in.u32v();
            const u16 format = in.u16v();
            // Each format is accepted with one exact chunk size: 16 bytes of common fields, plus
            // for the longer two a 2-byte extra size and the extra bytes themselves. For ADPCM
            // that is 16 + 2 + 32 = 50, for the extensible format 16 + 2 + 22 = 40.
            const u32 wanted = format == 1 ? 16 : format == 2 ? 50 : format == 0xFFFE ? 40 : 0;
            if (wanted == 0 || chunkSize != wanted)
                throw WavLoadException();
            const u16 channels = in.u16v();
            sampleRate = in.s32v();
            avgBytesPerSecond = in.s32v();
            blockAlign = in.u16v();
            bitsPerSample = in.u16v();
            if (format == 2) {
                if (in.u16v() != 32)
                    throw WavLoadException();
                samplesPerBlock = in.u16v();
                // Each block holds its two header samples at least.
                if (samplesPerBlock < 2)
                    throw WavLoadException();
                adpcm = true;
                if (in.u16v() != 7)
                    throw WavLoadException();
                // Seven pairs of 4 bytes, with the block length and the pair count before them,
                // make up the 32 extra bytes. The decoder is later given these pairs from the
                // file.
                for (auto& pair : coefficients) {
                    pair[0] = static_cast<s16>(in.u16v());
                    pair[1] = static_cast<s16>(in.u16v());
                }
            } else if (format == 0xFFFE) {
                if (in.u16v() != 22)
                    throw WavLoadException();
                in.u16v();     // valid bits
                in.u32v();     // channel mask
                in.need(16);   // sub-format: read as PCM whatever it says
                in.pos += 16;
            }
            if (channels == 1)
                stereo = 0;
            else if (channels == 2)
                stereo = 1;
            else
                throw WavLoadException();
            // The frame count divides by it; a file without it is malformed.
            if (blockAlign == 0)
                throw WavLoadException();
            // The voice and the mixer's resampler take the rate as it stands.
            if (sampleRate < 1 || sampleRate > kMaxWavSampleRate)
                throw WavLoadException();
            haveFormat = true;
        } else if (chunk == tag('d', 'a', 't', 'a')) {
            const s32 n = in.s32v();
            // The sign test comes first, since a negative n would turn into a huge unsigned value.
            // This checks the size against the RIFF length; the need call after it checks against
            // the bytes really there.
            if (!haveFormat || n < 0 || in.pos + static_cast<u64>(n) > riffEnd)
                throw WavLoadException();
            in.need(static_cast<size_t>(n));
            dataBytes = n;
            // For 4-bit data this counts whole blocks and is replaced after decoding. Otherwise
            // the shifts divide by channels and by bytes per sample: 4000 bytes of 16-bit stereo
            // give 2000, then 1000 frames.
            if (bitsPerSample == 4)
                frameCount = dataBytes / blockAlign * samplesPerBlock;
            else
                frameCount = (dataBytes >> (stereo ? 1 : 0)) >> (bitsPerSample == 16 ? 1 : 0);
            // A later data chunk replaces an earlier one, whose buffer would leak without this.
            releaseData();
            // An empty chunk still gets one byte, so data is not null after a data chunk was read.
            data = new u8[n > 0 ? static_cast<size_t>(n) : 1];
            ownsData = 1;
            std::memcpy(data, in.p + in.pos, static_cast<size_t>(n));
            in.pos += static_cast<size_t>(n); // no pad byte skipped
        } else if (chunk == tag('s', 'm', 'p', 'l')) {
            // The first of these ten words is the chunk's own size, which puts the loop count at
            // index 8.
            u32 head[10];
            for (u32& v : head)
                v = in.u32v();
            const u32 loops = head[8];
            // Only the first loop is kept; the others are read to move past them. An absurd loop
            // count ends in a throw once the bytes run out.
            for (u32 i = 0; i < loops; ++i) {
                u32 loop[6];
                for (u32& v : loop)
                    v = in.u32v();
                if (i == 0) {
                    loopStart = static_cast<s32>(loop[2]);
                    loopEnd = static_cast<s32>(loop[3]);
                }
            }
        } else {
            // Sizes are rounded up to even, so 5 skips 6 bytes and 6 skips 6. The 64-bit type
            // keeps the + 1 from overflowing at the largest s32. A zero or negative size skips
            // nothing.
            s64 skip = in.s32v();
            skip = (skip + 1) & ~static_cast<s64>(1);
            if (skip > 0) {
                // Stopping at the nearer of the RIFF end and the file end keeps pos within size,
                // as need requires. A position already beyond the stop stays put instead of moving
                // back.
                u64 stop = riffEnd < in.size ? riffEnd : in.size;
                u64 to = in.pos + static_cast<u64>(skip);
                in.pos = static_cast<size_t>(to < stop ? to : (stop > in.pos ? stop : in.pos));
            }
        }
    }

    if (adpcm) {
        OsAudioFormat f;
        f.tag = OsAudioMsAdpcm;
        f.channels = stereo ? 2 : 1;
        f.blockAlign = static_cast<u16>(blockAlign);
        f.samplesPerBlock = static_cast<u16>(samplesPerBlock);
        for (int i = 0; i < 7; ++i) {
            f.coefficients[2 * i] = coefficients[i][0];
            f.coefficients[2 * i + 1] = coefficients[i][1];
        }
        // The count covers both channels together: 2000 stereo samples become 4000 bytes and 1000
        // frames below.
        const u32 samples = osMsAdpcmDecodedSamples(static_cast<u32>(dataBytes), f);
        // A block layout the decoder cannot read is malformed.
        if (samples == 0 && dataBytes >= blockAlign)
            throw WavLoadException();
        // dataBytes is an s32, so a decoded size above its range is refused before anything is
        // allocated.
        if (static_cast<u64>(samples) * 2 > 0x7FFFFFFF)
            throw WavLoadException();
        auto* out = new s16[samples > 0 ? samples : 1];
        if (samples > 0 && !osDecodeMsAdpcm(data, static_cast<u32>(dataBytes), f, out, samples)) {
            // Nothing owns the output buffer yet, so it must be freed here before the throw.
            delete[] out;
            throw WavLoadException();
        }
        // The compressed bytes are the decoder's input and can go only now. The fields set below
        // then describe plain 16-bit PCM, with the block values cleared.
        releaseData();
        data = reinterpret_cast<u8*>(out);
        ownsData = 1;
        samplesPerBlock = 0;
        avgBytesPerSecond = 0;
        blockAlign = 0;
        bitsPerSample = 16;
        dataBytes = static_cast<s32>(samples * 2);
        frameCount = dataBytes / (stereo ? 4 : 2);
    }
    // A loop region that does not lie inside the data is dropped: the sample
    // then loops whole, as one without a region does.
    if (loopStart < 0 || loopEnd <= loopStart || loopEnd > frameCount) {
        // With 1000 frames, a region 0 to 1000 is kept, while 0 to 1001 and 500 to 500 are
        // dropped. File values above the s32 range arrive negative and are dropped as well.
        loopStart = -1;
        loopEnd = -1;
    }
}

bool LoadableSimpleWav::loadFromFile(FileSystem& files, const std::string& path) {
    name = path;
    PureString p(path.c_str(), static_cast<s32>(path.size()));
    InputStream* stream = files.openOrNull(p);
    if (!stream) {
        glLog("sound: %s cannot be opened", path.c_str());
        return false;
    }
    std::vector<u8> bytes;
    u8 block[16384];
    for (;;) {
        s32 got = stream->read(block, static_cast<s32>(sizeof block));
        if (got > 0)
            bytes.insert(bytes.end(), block, block + got);
        // A short read counts as the end of the file. Testing the size per block means an
        // oversized file is read at most one block beyond the limit.
        if (got < static_cast<s32>(sizeof block) || bytes.size() > kMaxSoundFileBytes)
            break;
    }
    // Closing before the size test and the parse lets both failure paths return without holding
    // the stream.
    files.closeStream(stream);
    if (bytes.size() > kMaxSoundFileBytes) {
        glLog("sound: %s is larger than %u bytes; not loaded", path.c_str(), static_cast<unsigned>(kMaxSoundFileBytes));
        return false;
    }
    try {
        readWav(bytes.data(), bytes.size());
    } catch (const WavLoadException&) {
        // The reader may have thrown after copying the data, so the buffer and both counts are
        // cleared. Other fields, such as the sample rate, can keep what was read.
        releaseData();
        dataBytes = 0;
        frameCount = 0;
        glLog("sound: %s is not a readable WAV file; it plays nothing", path.c_str());
        return false;
    }
    return true;
}

} // namespace Qd
