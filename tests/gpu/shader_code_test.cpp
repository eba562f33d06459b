/*
 * Checks the shader container format, in which a payload of names, registers and source travels
 * inside a comment block between a version token and an end token. One small payload and its
 * hand-written bytes serve as the reference: encoding must give those bytes, and decoding must
 * give the payload back. The refusal tests then damage one byte of the code or one field of the
 * payload at a time. Encoding and decoding keep the same limits, so what one refuses the other
 * must not produce.
 */
#include "os/gpu/gpu_shader_code.h"
#include <gtest/gtest.h>

namespace Qd {
namespace {

// Each string is one letter, which takes a length word and one padded word in the container. That
// keeps the offsets fixed, and the byte positions used by the other tests depend on it. Changing
// this payload means redoing the golden bytes and those positions.
GpuShaderPayload smallVertexPayload()
{
    GpuShaderPayload p;
    p.stage = GpuShaderStage::Vertex;
    p.constantArray = "c";
    p.constantRegisters = 2;
    p.attributes = {{0, 0, "a"}};
    p.samplers = {{1, "s"}};
    p.glsl = "x";
    return p;
}

// The container of the small payload, word by word.
const std::vector<u8> kSmallVertexCode = {
    0x00, 0x03, 0xFE, 0xFF,                         // vertex version token
    0xFE, 0xFF, 0x0F, 0x00,                         // comment of 15 words
    'K', 'V', 'S', 'L', 0x01, 0x00, 0x00, 0x00,     // tag, payload version 1
    0x01, 0x00, 0x00, 0x00, 'c', 0, 0, 0,           // constant array "c"
    0x02, 0x00, 0x00, 0x00,                         // two registers
    0x01, 0x00, 0x00, 0x00,                         // one attribute:
    0x00, 0x00, 0x00, 0x00,                         //   position 0
    0x01, 0x00, 0x00, 0x00, 'a', 0, 0, 0,           //   "a"
    0x01, 0x00, 0x00, 0x00,                         // one sampler:
    0x01, 0x00, 0x00, 0x00,                         //   register 1
    0x01, 0x00, 0x00, 0x00, 's', 0, 0, 0,           //   "s"
    0x01, 0x00, 0x00, 0x00, 'x', 0, 0, 0,           // source "x"
    0xFF, 0xFF, 0x00, 0x00,                         // end token
};

// The sizes are compared first, because the loops below index both lists by the length of a. Order
// counts: the same attributes in another order are a different payload.
bool samePayload(const GpuShaderPayload& a, const GpuShaderPayload& b)
{
    if (a.stage != b.stage || a.constantArray != b.constantArray || a.constantRegisters != b.constantRegisters ||
        a.glsl != b.glsl || a.attributes.size() != b.attributes.size() || a.samplers.size() != b.samplers.size())
        return false;
    for (size_t i = 0; i < a.attributes.size(); ++i)
        if (a.attributes[i].usage != b.attributes[i].usage || a.attributes[i].usageIndex != b.attributes[i].usageIndex ||
            a.attributes[i].name != b.attributes[i].name)
            return false;
    for (size_t i = 0; i < a.samplers.size(); ++i)
        if (a.samplers[i].reg != b.samplers[i].reg || a.samplers[i].name != b.samplers[i].name)
            return false;
    return true;
}

TEST(GpuShaderCode, EncodesTheGoldenBytesAndDecodesThemBack)
{
    std::vector<u8> code;
    ASSERT_TRUE(gpuEncodeShaderCode(smallVertexPayload(), code));
    EXPECT_EQ(code, kSmallVertexCode);
    EXPECT_EQ(gpuShaderCodeLength(code.data(), code.size()), code.size());
    GpuShaderPayload back;
    ASSERT_TRUE(gpuDecodeShaderCode(code.data(), code.size(), back));
    EXPECT_TRUE(samePayload(back, smallVertexPayload()));

    // A pixel stage differs in the version token only; the usage index sits
    // in the key's second byte.
    GpuShaderPayload pixel = smallVertexPayload();
    pixel.stage = GpuShaderStage::Pixel;
    pixel.attributes = {{5, 3, "t"}};
    ASSERT_TRUE(gpuEncodeShaderCode(pixel, code));
    EXPECT_EQ(code[1], 0x03);
    EXPECT_EQ(code[2], 0xFF);
    // Byte 32 starts the key of the first attribute. Usage 5 with index 3 is 5 + 3 * 256 = 0x0305,
    // stored low byte first.
    EXPECT_EQ(code[32], 5);
    EXPECT_EQ(code[33], 3);
    ASSERT_TRUE(gpuDecodeShaderCode(code.data(), code.size(), back));
    EXPECT_TRUE(samePayload(back, pixel));
}

TEST(GpuShaderCode, LengthIsFoundInsideALargerBuffer)
{
    std::vector<u8> buffer = kSmallVertexCode;
    buffer.insert(buffer.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    // The scan stops after the end token, so the length is 72 (8 bytes of tokens, 60 of comment, 4
    // of end token) and the 8 bytes behind it do not count.
    EXPECT_EQ(gpuShaderCodeLength(buffer.data(), buffer.size()), kSmallVertexCode.size());
    // A stream cut short anywhere has no length.
    for (size_t n = 0; n < kSmallVertexCode.size(); ++n)
        EXPECT_EQ(gpuShaderCodeLength(kSmallVertexCode.data(), n), 0u) << n;
    EXPECT_EQ(gpuShaderCodeLength(nullptr, 100), 0u);
}

TEST(GpuShaderCode, MalformedStreamsAreRefused)
{
    struct Case {
        const char* name;
        size_t at;
        u8 value;
    };
    // Each case overwrites one byte of the 72. Byte 25 set to 1 makes the register count 0x0102 =
    // 258. Byte 34 sets bit 16 of the attribute key. A comment of 16 words would cover bytes 8 to
    // 71 and leave no room for the end token. A source of 6 bytes would cover bytes 64 to 69,
    // while the end token starts at 68.
    const Case cases[] = {
        {"unknown version token", 3, 0xFE},
        {"not a comment", 4, 0x00},
        {"comment length past the end", 6, 0x10},
        {"comment too short for its payload", 6, 0x0E},
        {"missing end token", 68, 0x00},
        {"other tag", 8, 'X'},
        {"payload version 2", 12, 2},
        {"constant name longer than the block", 16, 0xF0},
        {"too many vertex registers", 25, 0x01}, // 258
        {"seventeen attributes", 28, 17},
        {"attribute key past 16 bits", 34, 1},
        {"empty attribute name", 36, 0},
        {"seventeen samplers", 44, 17},
        {"sampler register 16", 48, 16},
        {"source longer than the block", 60, 0x20},
        {"source running into the end token", 60, 0x06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> code = kSmallVertexCode;
        code[c.at] = c.value;
        GpuShaderPayload out;
        // A marker: decoding must leave the source it was given alone when it fails.
        out.glsl = "untouched";
        EXPECT_FALSE(gpuDecodeShaderCode(code.data(), code.size(), out));
        EXPECT_EQ(out.glsl, "untouched");
    }
    // No bytes at all (the length scan finds none, which must not match).
    GpuShaderPayload none;
    EXPECT_FALSE(gpuDecodeShaderCode(nullptr, 0, none));
    EXPECT_FALSE(gpuDecodeShaderCode(kSmallVertexCode.data(), 0, none));
    // Trailing bytes after the end token are not part of the code.
    std::vector<u8> longer = kSmallVertexCode;
    longer.push_back(0);
    GpuShaderPayload out;
    // Decoding wants the exact size, 72 and not 73, although the length scan accepts a larger
    // buffer. Code held in a larger buffer has to be measured first and decoded with that length.
    EXPECT_FALSE(gpuDecodeShaderCode(longer.data(), longer.size(), out));
}

TEST(GpuShaderCode, EncodeRefusesWhatDecodeWouldRefuse)
{
    struct Case {
        const char* name;
        void (*edit)(GpuShaderPayload&);
    };
    // Each edit goes just past a limit or breaks a rule. The long source is 0x20000 bytes, which
    // is 0x8000 words, while the length field of a shader comment token has 15 bits and ends at
    // 0x7FFF.
    const Case cases[] = {
        {"pixel registers past 224", [](GpuShaderPayload& p) { p.stage = GpuShaderStage::Pixel; p.constantRegisters = 225; }},
        {"registers without an array name", [](GpuShaderPayload& p) { p.constantArray.clear(); }},
        {"empty attribute name", [](GpuShaderPayload& p) { p.attributes[0].name.clear(); }},
        {"sampler register 16", [](GpuShaderPayload& p) { p.samplers[0].reg = 16; }},
        {"name of 256 bytes", [](GpuShaderPayload& p) { p.samplers[0].name.assign(256, 'n'); }},
        {"source past the comment block", [](GpuShaderPayload& p) { p.glsl.assign(0x20000, ' '); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuShaderPayload p = smallVertexPayload();
        c.edit(p);
        // Starts with one byte so that the check for an empty result proves that a failed encode
        // clears its output, unlike a failed decode, which leaves its output as it was.
        std::vector<u8> code{1};
        EXPECT_FALSE(gpuEncodeShaderCode(p, code));
        EXPECT_TRUE(code.empty());
    }
    // No registers need no array name.
    GpuShaderPayload p = smallVertexPayload();
    p.constantArray.clear();
    // The name is required only when there are registers to hold, so zero registers with an empty
    // name still encode.
    p.constantRegisters = 0;
    std::vector<u8> code;
    EXPECT_TRUE(gpuEncodeShaderCode(p, code));
}

} // namespace
} // namespace Qd
