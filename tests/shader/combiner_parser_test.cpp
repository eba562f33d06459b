/*
 * Runs short combiner descriptions through qdParseCombinerDescription and compares the three byte
 * streams it fills, for combiner, texture and light, or the exact error text. A statement becomes
 * a key byte followed by its value, and goes to the stream that its first word names. Both tests
 * walk a table of cases through the same parse() helper.
 */
#include "engine/shaders/combiner_parser.h"

#include <gtest/gtest.h>

namespace Qd {
namespace {

using Bytes = std::vector<u8>;

struct Result {
    bool ok;
    Bytes combiner, texture, light;
    std::string errors;
};

Result parse(const std::string& text)
{
    Result r;
    CombinerParserState state{PureString(text.data(), static_cast<s32>(text.size())), 1};
    r.ok = qdParseCombinerDescription(r.texture, r.errors, state, r.combiner, r.light);
    return r;
}

// Combiner keys are 32 times the stage plus a field number: the alpha scale of stage 5 is 160 +
// 16. Texture keys use 16 per unit, so lodBias is 6 for unit 0 and 22 for unit 1.
struct StreamCase {
    std::string text;
    Bytes combiner, texture, light;
};

TEST(CombinerParser, StatementsWriteTheirRecords)
{
    // Names are stored with a length byte in front: "tint" becomes 4, t, i, n, t. A lodBias is
    // stored times 16 in two bytes, so 2 gives 32, 0 and 1e1 gives 160, 0. Integers may be
    // hexadecimal or octal: 017 is 15. A directional light source gives one record with the
    // direction before the diffuse name, whatever order the statements had. Repeated statements
    // are both kept, in order.
    const StreamCase cases[] = {
        {"", {}, {}, {}},
        {"combiner.stage[0].alpha.operand[1] = SRC_R_DMP", {11, 2}, {}, {}},
        {"combiner.stage[1].rgb.combine = MODULATE combiner.stage[1].rgb.source[2] = TEXTURE0",
         {32, 1, 38, 3}, {}, {}},
        {"combiner.stage[5].alpha.scale = 4 combiner.stage[0].rgb.bufferInput = PREVIOUS", {160 + 16, 2, 8, 1}, {}, {}},
        {"combiner.stage[2].constColorG = 0x10 combiner.stage[2].constColorA = 017", {64 + 19, 16, 64 + 21, 15}, {}, {}},
        {"combiner.stage[0].constColorA = tint combiner.stage[0].constColorRgba = c", {23, 4, 't', 'i', 'n', 't', 24, 1, 'c'},
         {}, {}},
        {"combiner.bufferColorA = 255", {196, 255}, {}, {}},
        {"texture.unit1.lodBias = 2", {}, {22, 32, 0}, {}},
        {"texture.unit0.lodBias = 1e1", {}, {6, 160, 0}, {}},
        {"texture.unit0.texType = CUBE_MAP texture.unit3.texType = PROCEDURAL_DMP", {}, {1, 1, 49, 1}, {}},
        {"texture.unit2.texCoord = TEXTURE1 texture.unit2.sampler = s", {}, {43, 1, 32, 1, 's'}, {}},
        {"light.layerConfig = CONFIG7 light.globalAmbientRgb = amb", {}, {}, {12, 8, 11, 3, 'a', 'm', 'b'}},
        {"light.source[3].diffuse = d light.source[3].type = DIRECTIONAL\nlight.source[3].direction = dir",
         {}, {}, {3, 0, 3, 'd', 'i', 'r', 1, 'd'}},
        {"combiner.bufferColorR = 1 combiner.bufferColorR = 2", {193, 1, 193, 2}, {}, {}}, // written twice
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Result r = parse(c.text);
        ASSERT_TRUE(r.ok) << r.errors;
        EXPECT_EQ(r.combiner, c.combiner);
        EXPECT_EQ(r.texture, c.texture);
        EXPECT_EQ(r.light, c.light);
    }
}

struct ErrorCase {
    std::string text;
    std::string message;
};

// The whole error text is compared, so exactly one message without a final line break is expected.
TEST(CombinerParser, ErrorsAreByteExact)
{
    // "lodBias = 1.5" complains about '.' because the number ends after the 1 and the rest is
    // taken as a new statement. A light source is checked for completeness, direction before
    // diffuse, so a type alone fails on the direction. Names stop at 255 bytes because their
    // length has to fit in one byte.
    const ErrorCase cases[] = {
        {"combiner.stage[6]", "error at line 1: index '6' is too high (max 5)"},
        {"combiner.stage[x]", "error at line 1: number expected"},
        {"combiner.stage(0]", "error at line 1: '[' expected, '(' found"},
        {"combiner.stage[0}", "error at line 1: ']' expected, '}' found"},
        {"combiner stage", "error at line 1: '.' expected, 'stage' found"},
        {"combiner.bufferColorR 1", "error at line 1: '=' expected, '1' found"},
        {"combiner.stage[0].rgb.combine = MIX", "error at line 1: unknown constant 'MIX'"},
        {"combiner.bufferColorR = x", "error at line 1: number expected, 'x' found"},
        {"combiner.bufferColorR = 256", "error at line 1: number '256' is larger than 255"},
        {"combiner.stage[0].constColorA =", "error at line 1: number or string expected"},
        {"texture.unit0.lodBias = 17", "error at line 1: number '17' is out of bounds [-16,16]"},
        {"texture.unit0.lodBias = 1.5", "error at line 1: unknown variable: '.'"},
        {"\n\nshading = 1", "error at line 3: unknown variable: 'shading'"},
        {"combiner.stages", "error at line 1: unknown combiner variable: 'stages'"},
        {"combiner.stage[0].fog", "error at line 1: unknown combiner.stage variable: 'fog'"},
        {"combiner.stage[0].rgb.mix", "error at line 1: unknown combiner.stage.rgb/alpha variable: 'mix'"},
        {"texture.unit4", "error at line 1: unknown texture variable: 'unit4'"},
        {"texture.unit3.wrapS = REPEAT", "error at line 1: unknown texture unit3 variable: 'wrapS'"},
        {"texture.unit1.texCoord = TEXTURE0", "error at line 1: unknown texture unit1 variable: 'texCoord'"},
        {"light.fog", "error at line 1: unknown light variable: 'fog'"},
        {"light.source[8]", "error at line 1: index '8' is too high (max 7)"},
        {"light.source[0].colour", "error at line 1: unknown light.source variable: 'colour'"},
        {"light.source[0].type = DIRECTIONAL", "error at line 1: light.source[0] doesn't have 'direction' specified"},
        {"light.source[1].type = DIRECTIONAL light.source[1].direction = d",
         "error at line 1: light.source[1] doesn't have 'diffuse' specified"},
        {"texture.unit0.sampler = " + std::string(256, 'n'),
         "error at line 1: name '" + std::string(256, 'n') + "' is longer than 255 bytes"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Result r = parse(c.text);
        // The streams aren't checked after a failure; only the result and the message are.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errors, c.message);
    }
}

} // namespace
} // namespace Qd
