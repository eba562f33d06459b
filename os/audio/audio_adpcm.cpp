// MS ADPCM decoding: per block a header per channel (predictor index, delta,
// two history samples), then 4-bit codes, high nibble first.
#include "os/audio/audio.h"

namespace Qd {
namespace {
// Indexed by the raw code and used as a factor over 256: codes 0 to 3 and 13 to 15 shrink the
// step, larger steps up or down widen it.
constexpr s32 kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

struct Channel {
    s32 coef1 = 0, coef2 = 0, delta = 0, sample1 = 0, sample2 = 0;
    // Codes 8 to 15 mean -8 to -1. With history 100 and 0, coefficients 256 and 0 and delta 16,
    // code 15 gives 100 - 16 = 84; delta becomes 230 * 16 >> 8 = 14 and is raised to 16.
    s16 step(u32 nibble) {
        s32 n = nibble >= 8 ? static_cast<s32>(nibble) - 16 : static_cast<s32>(nibble);
        s32 prediction = (sample1 * coef1 + sample2 * coef2) >> 8;
        s32 v = prediction + n * delta;
        v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
        sample2 = sample1;
        // The clamped value enters the history, so the next prediction starts from what was
        // output.
        sample1 = v;
        delta = (kAdaptation[nibble] * delta) >> 8;
        if (delta < 16)
            delta = 16;
        return static_cast<s16>(v);
    }
};

s32 s16At(const u8* p) { return static_cast<s16>(static_cast<u16>(p[0] | (p[1] << 8))); }
s32 u16At(const u8* p) { return p[0] | (p[1] << 8); }

u32 headerBytes(u32 channels) { return 7 * channels; }
// Needs samplesPerBlock of at least 2, or the subtraction wraps; layoutFits tests that first.
// Stereo with 500 samples has 996 codes in 498 bytes, which with 14 header bytes fills a block of
// 512.
u32 codeBytes(u32 channels, u32 samplesPerBlock) {
    u32 codes = (samplesPerBlock - 2) * channels;
    return (codes + 1) / 2;
}
bool layoutFits(const OsAudioFormat& f) {
    if ((f.channels != 1 && f.channels != 2) || f.samplesPerBlock < 2 || f.blockAlign == 0)
        return false;
    return headerBytes(f.channels) + codeBytes(f.channels, f.samplesPerBlock) <= f.blockAlign;
}
} // namespace

u32 osMsAdpcmDecodedSamples(u32 bytes, const OsAudioFormat& format) {
    if (!layoutFits(format))
        return 0;
    // The division drops a partial last block; 64 bits hold the product until the limit check.
    u64 n = static_cast<u64>(bytes / format.blockAlign) * format.samplesPerBlock * format.channels;
    return n > 0x3FFFFFFF ? 0 : static_cast<u32>(n);
}

bool osDecodeMsAdpcm(const u8* data, u32 bytes, const OsAudioFormat& f, s16* out, u32 outSamples) {
    if (!layoutFits(f))
        return false;
    const u32 blocks = bytes / f.blockAlign;
    const u32 ch = f.channels;
    if (static_cast<u64>(blocks) * f.samplesPerBlock * ch > outSamples)
        return false;
    for (u32 b = 0; b < blocks; ++b) {
        const u8* p = data + static_cast<size_t>(b) * f.blockAlign;
        Channel c[2];
        for (u32 k = 0; k < ch; ++k) {
            u32 predictor = p[k];
            // Blocks before a bad one have already been written to out when this fails.
            if (predictor >= 7)
                return false;
            c[k].coef1 = f.coefficients[2 * predictor];
            c[k].coef2 = f.coefficients[2 * predictor + 1];
        }
        p += ch;
        for (u32 k = 0; k < ch; ++k, p += 2)
            c[k].delta = u16At(p);
        for (u32 k = 0; k < ch; ++k, p += 2)
            c[k].sample1 = s16At(p);
        for (u32 k = 0; k < ch; ++k, p += 2)
            c[k].sample2 = s16At(p);
        // The second history sample is the older one, so it goes out first.
        for (u32 k = 0; k < ch; ++k)
            *out++ = static_cast<s16>(c[k].sample2);
        for (u32 k = 0; k < ch; ++k)
            *out++ = static_cast<s16>(c[k].sample1);
        // Codes alternate between the channels (one channel: every code).
        const u32 codes = (f.samplesPerBlock - 2) * ch;
        for (u32 i = 0; i < codes; ++i) {
            u8 byte = p[i / 2];
            u32 nibble = (i & 1) ? (byte & 15u) : (byte >> 4);
            *out++ = c[ch == 2 ? (i & 1) : 0].step(nibble);
        }
    }
    return true;
}

} // namespace Qd
