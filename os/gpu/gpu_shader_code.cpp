/*
 * Packs a shader stage's GLSL text and binding tables into a token stream, and unpacks such a
 * stream again. The encoder checks the limits, builds the body in a buffer of its own, then frames
 * it with version, comment and end tokens. The decoder has gpuShaderCodeLength check that frame
 * first, then walks the body with a bounded Reader in the order the encoder wrote it, so both
 * sides must change together.
 */
#include "os/gpu/gpu_shader_code.h"

#include <cstring>

namespace Qd {

namespace {

constexpr u32 kCommentOpcode = 0x0000FFFEu;
constexpr u32 kMaxCommentWords = 0x7FFFu;
constexpr u32 kPayloadVersion = 1;
const u8 kTag[4] = {'K', 'V', 'S', 'L'};

// Shifting puts the low byte first whatever the host's byte order; wordAt undoes it byte by byte
// and so needs no aligned pointer.
void putWord(std::vector<u8>& out, u32 w) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(w >> (8 * i)));
}

// Padding goes by the size of the whole buffer, so out must be word-aligned on entry. The text
// "abc" adds 4 + 3 bytes and one zero, while the stored length stays 3.
void putText(std::vector<u8>& out, const std::string& text) {
    putWord(out, static_cast<u32>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4)
        out.push_back(0);
}

u32 wordAt(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Reads the payload words of one comment block, every step bounded by it.
class Reader {
public:
    Reader(const u8* p, size_t n) : p_(p), n_(n) {}
    bool word(u32& w) {
        if (n_ - pos_ < 4)
            return false;
        w = wordAt(p_ + pos_);
        pos_ += 4;
        return true;
    }
    // The length is checked against the bytes left before anything is copied. Rounding up to a
    // word can still carry pos_ past n_, hence the last test; after a failure the reader must not
    // be used again, as n_ - pos_ could wrap.
    bool text(std::string& s, size_t maxBytes) {
        u32 len = 0;
        if (!word(len) || len > maxBytes || len > n_ - pos_)
            return false;
        s.assign(reinterpret_cast<const char*>(p_ + pos_), len);
        pos_ += (static_cast<size_t>(len) + 3) & ~size_t(3);
        return pos_ <= n_;
    }
    bool atEnd() const { return pos_ == n_; }

private:
    const u8* p_;
    size_t n_;
    size_t pos_ = 0;
};

bool validName(const std::string& s) {
    return !s.empty() && s.size() <= kGpuShaderMaxNameBytes;
}

u32 maxRegisters(GpuShaderStage stage) {
    return stage == GpuShaderStage::Vertex ? kGpuShaderMaxVertexRegisters : kGpuShaderMaxPixelRegisters;
}

} // namespace

bool gpuEncodeShaderCode(const GpuShaderPayload& payload, std::vector<u8>& out) {
    out.clear();
    if (payload.constantRegisters > maxRegisters(payload.stage) || payload.attributes.size() > kGpuShaderMaxAttributes ||
        payload.samplers.size() > kGpuShaderMaxSamplers ||
        (payload.constantRegisters > 0 && !validName(payload.constantArray)) ||
        payload.constantArray.size() > kGpuShaderMaxNameBytes)
        return false;
    for (const GpuShaderAttribute& a : payload.attributes)
        if (!validName(a.name))
            return false;
    for (const GpuShaderSampler& s : payload.samplers)
        if (s.reg >= kGpuShaderMaxSamplers || !validName(s.name))
            return false;

    std::vector<u8> body(kTag, kTag + 4);
    putWord(body, kPayloadVersion);
    putText(body, payload.constantArray);
    putWord(body, payload.constantRegisters);
    putWord(body, static_cast<u32>(payload.attributes.size()));
    for (const GpuShaderAttribute& a : payload.attributes) {
        putWord(body, static_cast<u32>(a.usage) | static_cast<u32>(a.usageIndex) << 8);
        putText(body, a.name);
    }
    putWord(body, static_cast<u32>(payload.samplers.size()));
    for (const GpuShaderSampler& s : payload.samplers) {
        putWord(body, s.reg);
        putText(body, s.name);
    }
    putText(body, payload.glsl);
    // Every put leaves body word-aligned, so the division is exact. The limit of 0x7FFF words caps
    // the body at 131068 bytes.
    const size_t words = body.size() / 4;
    if (words > kMaxCommentWords)
        return false;

    out.reserve(body.size() + 12);
    putWord(out, payload.stage == GpuShaderStage::Vertex ? kGpuShaderVertexVersion : kGpuShaderPixelVersion);
    putWord(out, kCommentOpcode | static_cast<u32>(words) << 16);
    out.insert(out.end(), body.begin(), body.end());
    putWord(out, kGpuShaderEndToken);
    return true;
}

size_t gpuShaderCodeLength(const u8* code, size_t available) {
    if (!code || available < 12)
        return 0;
    const u32 version = wordAt(code);
    if (version != kGpuShaderVertexVersion && version != kGpuShaderPixelVersion)
        return 0;
    const u32 comment = wordAt(code + 4);
    if ((comment & 0xFFFFu) != kCommentOpcode || (comment >> 31) != 0)
        return 0;
    const size_t words = comment >> 16;
    // A comment token of 0x0028FFFE means 40 words, so 8 + 160 + 4 = 172 bytes. The length is
    // compared with available before the end token is read, which keeps that read inside the
    // buffer.
    const size_t length = 8 + words * 4 + 4;
    if (words < 1 || length > available || wordAt(code + length - 4) != kGpuShaderEndToken)
        return 0;
    return length;
}

bool gpuDecodeShaderCode(const u8* code, size_t length, GpuShaderPayload& out) {
    // The zero test matters because gpuShaderCodeLength returns 0 for a malformed stream, which
    // would otherwise match a length of 0.
    if (length == 0 || gpuShaderCodeLength(code, length) != length)
        return false;
    GpuShaderPayload p;
    p.stage = wordAt(code) == kGpuShaderVertexVersion ? GpuShaderStage::Vertex : GpuShaderStage::Pixel;
    const u8* body = code + 8;
    const size_t bodyBytes = length - 12;
    if (std::memcmp(body, kTag, 4) != 0)
        return false;
    Reader r(body + 4, bodyBytes - 4);
    u32 version = 0, count = 0;
    if (!r.word(version) || version != kPayloadVersion || !r.text(p.constantArray, kGpuShaderMaxNameBytes) ||
        !r.word(p.constantRegisters) || p.constantRegisters > maxRegisters(p.stage) ||
        (p.constantRegisters > 0 && !validName(p.constantArray)))
        return false;
    if (!r.word(count) || count > kGpuShaderMaxAttributes)
        return false;
    p.attributes.resize(count);
    for (GpuShaderAttribute& a : p.attributes) {
        u32 key = 0;
        // Usage and index fill the low 16 bits, so a larger key is refused rather than cut. A key
        // of 0x0105 gives usage 5 and index 1.
        if (!r.word(key) || key > 0xFFFFu || !r.text(a.name, kGpuShaderMaxNameBytes) || !validName(a.name))
            return false;
        a.usage = static_cast<u8>(key & 0xFF);
        a.usageIndex = static_cast<u8>(key >> 8);
    }
    if (!r.word(count) || count > kGpuShaderMaxSamplers)
        return false;
    p.samplers.resize(count);
    for (GpuShaderSampler& s : p.samplers)
        if (!r.word(s.reg) || s.reg >= kGpuShaderMaxSamplers || !r.text(s.name, kGpuShaderMaxNameBytes) ||
            !validName(s.name))
            return false;
    // The source is limited only by the body itself; atEnd then refuses words left over after it.
    if (!r.text(p.glsl, bodyBytes) || !r.atEnd())
        return false;
    out = std::move(p);
    return true;
}

} // namespace Qd
