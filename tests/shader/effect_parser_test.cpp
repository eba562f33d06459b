/*
 * Feeds small effect texts to qdParseEffect and checks the samplers, techniques, passes and state
 * pairs it collects, or the exact error it leaves in the parse context. States come out as pairs
 * of a state number and a value, and the `mode` argument picks between two numberings with
 * different packing. Ordinary syntax errors make the parser return false with a message, but a
 * #line directive without a number throws. Most texts are built with pass(), because a text
 * without a technique is itself an error.
 */
#include "engine/core/exception.h"
#include "engine/shaders/effect_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Qd {
namespace {

using Pairs = std::vector<StatePair>;

// Everything one run yields. The error text is copied out of the context, which ends with parse().
struct Parsed {
    bool ok = false;
    std::vector<SamplerStateList> samplers;
    std::vector<MaterialTechnique> techniques;
    std::string errors;
};

Parsed parse(const std::string& text, s32 mode = 0)
{
    Parsed p;
    ShaderParseContext ctx(PureString("m.fx", 4), 0);
    p.ok = qdParseEffect(p.samplers, p.techniques, mode, PureString(text.data(), static_cast<s32>(text.size())), ctx);
    p.errors = ctx.errorText();
    return p;
}

// One pass holding `states`, in a technique.
std::string pass(const std::string& states) { return "technique T0 { pass P0 { " + states + " } }"; }

// Gives the stored bit pattern of a float, as the parser packs it into a pair's value; 0.5f is
// 0x3F000000. Copying the bytes avoids reading a float through an integer pointer, which the
// language doesn't allow.
u32 bits(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(EffectParser, ReadsATechniqueWithItsPass)
{
    const Parsed p = parse("float4x4 M;\ntechnique T0\n{\n  pass P0\n  {\n"
                           "    VertexShader = compile vs_3_0 mainVS();\n"
                           "    PixelShader = compile ps_3_0 mainPS();\n"
                           "    ZEnable = true;\n  }\n}\n");
    ASSERT_TRUE(p.ok) << p.errors;
    ASSERT_EQ(p.techniques.size(), 1u);
    const MaterialTechnique& t = p.techniques[0];
    EXPECT_EQ(t.name, "T0");
    EXPECT_EQ(t.flags, 0u);
    for (u8 v : t.variants)
        EXPECT_EQ(v, 0);
    ASSERT_EQ(t.passes.size(), 1u);
    const MaterialPass& ps = t.passes[0];
    EXPECT_EQ(ps.name, "P0");
    EXPECT_EQ(ps.vertexEntry, "mainVS");
    EXPECT_EQ(ps.vertexProfile, "vs_3_0");
    EXPECT_EQ(ps.pixelEntry, "mainPS");
    EXPECT_EQ(ps.pixelProfile, "ps_3_0");
    // The two shader assignments fill the entry and profile fields and add no pair, so ZEnable is
    // the only state left.
    EXPECT_EQ(ps.renderStates, (Pairs{{1, 1}}));
}

TEST(EffectParser, TheAnnotationsFlagTheirTechnique)
{
    constexpr u32 kOpaque = kMaterialTechniqueOpaqueWhenSolid, kReflection = kMaterialTechniqueReflection;
    // The annotation's name and value must match as whole words: "notOpaqueWhenSolid" and
    // "trueish" set nothing, and neither does a declaration without a value. Other annotations
    // such as a string are skipped, and several true flags combine in one mask.
    const struct {
        const char* annotation;
        u32 flags;
    } cases[] = {
        {"< bool opaqueWhenSolid = true; >", kOpaque},
        {"<bool opaqueWhenSolid=true;>", kOpaque},
        {"< string note = \"x\";\n  bool opaqueWhenSolid = true; >", kOpaque},
        {"< bool opaqueWhenSolid = false; >", 0},
        {"< bool notOpaqueWhenSolid = true; >", 0},
        {"< bool opaqueWhenSolid = trueish; >", 0},
        {"< bool opaqueWhenSolid; >", 0},
        {"< bool reflection = true; >", kReflection},
        {"< bool reflection = false; >", 0},
        {"< bool noreflection = true; >", 0},
        {"< bool reflection = true; bool opaqueWhenSolid = true; >", kOpaque | kReflection},
        {"< bool opaqueWhenSolid = true; bool unfaded = true; >", kOpaque | kMaterialTechniqueUnfaded},
        {"< bool untinted = true; >", kMaterialTechniqueUntinted},
        {"< bool unfaded = false; bool untinted = no; >", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        // The pass after the annotation shows that parsing goes on at the right place once the
        // closing '>' is read.
        const Parsed p = parse(std::string("technique T0 ") + c.annotation + " { pass P0 { ZEnable = true; } }");
        ASSERT_TRUE(p.ok) << c.annotation << ": " << p.errors;
        ASSERT_EQ(p.techniques.size(), 1u);
        EXPECT_EQ(p.techniques[0].flags, c.flags) << c.annotation;
        EXPECT_EQ(p.techniques[0].passes.size(), 1u);
    }
    // A second technique without it is not flagged.
    const Parsed two = parse("technique A < bool opaqueWhenSolid = true; > { pass P0 { } }\n"
                             "technique B { pass P0 { } }");
    ASSERT_TRUE(two.ok) << two.errors;
    ASSERT_EQ(two.techniques.size(), 2u);
    EXPECT_EQ(two.techniques[0].flags, kMaterialTechniqueOpaqueWhenSolid);
    EXPECT_EQ(two.techniques[1].flags, 0u);
}

// The variants entries of the first technique are 0 and those of the second 1. NULL is accepted as
// a shader with or without a blank before the semicolon, and leaves the entry name empty.
TEST(EffectParser, SecondTechniqueGetsVariantsOne)
{
    const Parsed p = parse(pass("") + " technique T1 < string a = \"x\"; > { pass Q { VertexShader = NULL; "
                                      "PixelShader = NULL ; } }");
    ASSERT_TRUE(p.ok) << p.errors;
    ASSERT_EQ(p.techniques.size(), 2u);
    for (u8 v : p.techniques[1].variants)
        EXPECT_EQ(v, 1);
    EXPECT_EQ(p.techniques[1].passes[0].vertexEntry, "");
}

// `expected` is compared in order, so a case also fixes where a state lands in the list and not
// only its value.
struct StateCase {
    const char* name;
    s32 mode;
    std::string states;
    Pairs expected;
};

TEST(EffectParser, RenderStates)
{
    // The cull mode goes to the front even when written last, and the mode 1 alpha pair goes to
    // the end. That pair holds the reference value's float bits with the compare function in the
    // low bits, which are zero for these values: 0.25 with Greater gives 0x3E800000 | 4. Without a
    // reference, 0.5 is used. BlendFunc puts the source factor in the upper 16 bits, 770 * 65536 +
    // 771. Setting a state twice keeps both pairs, and 010 is read as octal 8.
    const StateCase cases[] = {
        {"cull mode moves to the front", 0, "CullMode = None ; ZEnable = false;", {{4, 1}, {1, 0}}},
        {"cull mode after another state", 0, "ZEnable = false; CullMode = None;", {{4, 1}, {1, 0}}},
        {"blend preset add, mode 0", 0, "QdBlend = add;", {{5, 1}, {7, 5}, {8, 2}, {9, 1}}},
        {"blend preset add, mode 1", 1, "QdBlend = add;", {{4, 1}, {6, 0x03020001}}},
        {"blend preset none, mode 0", 0, "qdblend = NONE;", {{5, 0}}},
        {"alpha ref as a byte", 0, "QdAlphaRef = 0.5;", {{15, 128}}},
        {"depth test switch", 0, "QdDepthTestEnable = false; QdDepthTestEnable = true;", {{2, 8}, {2, 4}}},
        {"cull face switch", 0, "QdCullFaceEnable = true;", {{4, 2}}},
        {"integer forms", 0, "StencilRef = 0x10; StencilMask = 010; BlendFactor = 7;", {{23, 16}, {24, 8}, {6, 7}}},
        {"names in any case", 0, "zfunc = lessequal; SRCBLEND = invsrcalpha;", {{2, 4}, {7, 6}}},
        {"mode 1 alpha pair at the end", 1, "QdAlphaRef = 0.25; QdAlphaFunc = Greater; DepthMask = true;",
         {{3, 1}, {8, bits(0.25f) | 4}}},
        {"mode 1 alpha defaults", 1, "QdAlphaFunc = Less;", {{8, bits(0.5f) | 1}}},
        {"mode 1 blend func", 1, "BlendFunc = int2(SrcAlpha, OneMinusSrcAlpha);", {{6, 770u * 65536 + 771}}},
        {"mode 1 depth func", 1, "DepthFunc = LEqual;", {{7, 3}}},
        {"mode 1 alpha func", 1, "AlphaFunc = float2(GEqual, 0.5);", {{8, 6 | bits(0.5f)}}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(pass(c.states), c.mode);
        // Has to stop the test on failure, since the next line indexes the first technique and
        // pass.
        ASSERT_TRUE(p.ok) << p.errors;
        EXPECT_EQ(p.techniques[0].passes[0].renderStates, c.expected);
    }
}

TEST(EffectParser, SamplerDeclarations)
{
    // The texture assignment yields no pair, so sampler "s" has only its filter. A declaration may
    // have no state block, may have a blank before the semicolon, and may even lack the semicolon
    // after the closing brace, as "v" does. MipMapLodBias is stored as float bits, MaxAnisotropy
    // as a plain integer.
    const Parsed p = parse("sampler2D s = sampler_state { texture = <t>; MinFilter = Linear; };\n"
                           "samplerCUBE c;\nsampler d ;\n"
                           "sampler3D v = sampler_state { AddressU = Clamp ; MipMapLodBias = 1.5; MaxAnisotropy = 4; }\n" +
                           pass(""));
    ASSERT_TRUE(p.ok) << p.errors;
    ASSERT_EQ(p.samplers.size(), 4u);
    EXPECT_EQ(p.samplers[0].name, "s");
    EXPECT_EQ(p.samplers[0].pairs, (Pairs{{5, 3}}));
    EXPECT_EQ(p.samplers[1].name, "c");
    EXPECT_TRUE(p.samplers[1].pairs.empty());
    EXPECT_EQ(p.samplers[2].name, "d");
    EXPECT_EQ(p.samplers[3].pairs, (Pairs{{1, 3}, {7, bits(1.5f)}, {9, 4}}));
}

struct ErrorCase {
    s32 mode;
    std::string text;
    std::string message;
};

TEST(EffectParser, ErrorsAreByteExact)
{
    const ErrorCase cases[] = {
        {0, "sampler2D s;", "m.fx:0: no techniques found\n"},
        {0, "technique", "m.fx:0: technique name expected\n"},
        {0, "technique T <", "m.fx:0: annotation parse error\n"},
        {0, "technique T{ pass P { } }", "m.fx:0: '{' expected\n"},
        {0, "technique T { x }", "m.fx:0: pass or '}' expected\n"},
        {0, "technique T { }", "m.fx:0: no passes found\n"},
        {0, "technique T { pass", "m.fx:0: pass name expected\n"},
        {0, "technique T { pass P x", "m.fx:0: '{' expected\n"},
        {0, "technique T { pass P {", "m.fx:0: <state> expected\n"},
        {0, pass("ZEnable true;"), "m.fx:0: '=' expected\n"},
        {0, "technique T { pass P { VertexShader = compile", "m.fx:0: <profile> expected\n"},
        {0, pass("VertexShader = compile vs_3_0 ;"), "m.fx:0: <functionname> expected\n"},
        {0, pass("VertexShader = asm"), "m.fx:0: 'compile' or 'NULL' expected\n"},
        {0, pass("ZEnable = true }"), "m.fx:0: ';' expected\n"},
        {0, "technique T { pass P { ZEnable =", "m.fx:0: <value> expected\n"},
        {0, pass("StencilRef = x;"), "m.fx:0: <integer> expected\n"},
        {0, pass("QdAlphaRef = half;"), "m.fx:0: <float> expected\n"},
        {0, pass("ZFunc = Sometimes;"), "m.fx:0: unknown value 'Sometimes'\n"},
        {0, pass("Fog = 1;"), "m.fx:0: unknown state 'Fog'\n"},
        {1, pass("BlendFunc = int2(SrcAlpha , One);"), "m.fx:0: invalid BlendFunc 'SrcAlpha '\n\n"},
        {1, "technique T { pass P { DepthFunc =", "m.fx:0: DepthFunc expected\n\n"},
        {1, pass("DepthFunc = Less_;"), "m.fx:0: invalid DepthFunc 'Less_'\n\n"},
        {1, pass("alphafunc = float2(Sometimes, 1);"), "m.fx:0: invalid alphafunc 'Sometimes'\n\n"},
        {1, pass("AlphaFunc = float2(Less, x);"), "m.fx:0: float expected instead of 'x'\n\n"},
        {1, pass("BlendFunc = (One, One);"), "m.fx:0: 'int2' expected\n"},
        {1, pass("BlendFunc = int2 One, One);"), "m.fx:0: '(' expected\n"},
        {1, pass("BlendFunc = int2(One One);"), "m.fx:0: ',' expected\n"},
        {1, pass("BlendFunc = int2(One, One;"), "m.fx:0: ')' expected\n"},
        {0, "sampler", "m.fx:0: sampler name expected\n"},
        {0, "sampler s x", "m.fx:0: '=' expected\n"},
        {0, "sampler s = state", "m.fx:0: sampler_state expected\n"},
        {0, "sampler s = sampler_state x", "m.fx:0: '{' expected\n"},
        {0, "sampler s = sampler_state { texture =", "m.fx:0: texture expected\n"},
        {0, "sampler s = sampler_state { texture = <t> x", "m.fx:0: ';' expected\n"},
        {0, "sampler s = sampler_state { Bias = 1; }", "m.fx:0: unknown state 'Bias'\n"},
        {0, "x\ny\n#line 40 \"a.fx\"\ntechnique", "a.fx:40: technique name expected\n"},
        {0, "\n\ntechnique T {", "m.fx:2: pass or '}' expected\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text, c.mode);
        EXPECT_FALSE(p.ok);
        // Comparing the whole text also shows that parsing stops at the first error and adds no
        // second message.
        EXPECT_EQ(p.errors, c.message);
    }
}

TEST(EffectParser, KeywordsInsideFunctionsStartDeclarations)
{
    // The top level knows no HLSL blocks: a word "sampler" in a body starts a declaration.
    const Parsed p = parse("float4 f() { sampler x = 1; }\n" + pass(""));
    EXPECT_FALSE(p.ok);
    // "sampler x =" is taken as a declaration, so the 1 stands where sampler_state is required.
    // The valid technique after it doesn't rescue the parse.
    EXPECT_EQ(p.errors, "m.fx:0: sampler_state expected\n");
}

// This case leaves by an exception and not by the error text, so callers of qdParseEffect have to
// handle both ways of failing.
TEST(EffectParser, LineWithoutANumberThrows)
{
    EXPECT_THROW(parse("#line x\n"), NumberParseException);
    // The number is read from the directive's own line.
    EXPECT_THROW(parse("#line \n5 \"a.fx\"\ntechnique"), NumberParseException);
}

// Guards the running time as well as the result. The text is about 750 KB, so handling the whole
// remainder at each of the 40000 directives would touch some 15 GB; reading just the directive's
// own line keeps the work in step with the text length.
TEST(EffectParser, ManyLineDirectivesReadOnlyTheirLines)
{
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "#line " + std::to_string(i) + " \"f.fx\"\n";
    text += "technique";
    const Parsed p = parse(text);
    EXPECT_FALSE(p.ok);
    // The last directive carries 39999 and names the line after it, where "technique" stands
    // without a name.
    EXPECT_EQ(p.errors, "f.fx:39999: technique name expected\n");
}

} // namespace
} // namespace Qd
