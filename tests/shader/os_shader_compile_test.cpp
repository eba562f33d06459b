/*
 * Follows HLSL text through the compiler: osCompileShader takes a source, macros, an entry name
 * and a profile and gives code bytes, a constant table and messages, and gpuDecodeShaderCode opens
 * those bytes so that the GLSL text, attributes and samplers in them can be checked. readSource
 * supplies shader files from the source tree, and expectTable compares a constant table row by
 * row. Some tests go below the compiler and call hlslPrepareSource or hlslNestingDepth directly.
 * The later tests mostly feed sources that must be refused with a given message, several of them
 * through osCompileShaderD3D11 as well. No test depends on another; they share just the helpers
 * and constants at namespace scope.
 */
#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_shader_code.h"
#include "os/shader/hlsl_source.h"
#include "os/shader/shader_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Qd {
namespace {

// Copies the file's whole buffer into a string stream, in binary mode so that line ends reach the
// compiler unchanged. A file that can't be opened gives an empty string and no error, which is why
// the caller asserts that the text is not empty.
std::string readSource(const char* name)
{
    std::ifstream f(std::string(KV_SOURCE_DIR) + "/data/shaders/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One row of an expected constant table, written as a brace list in field order. {"delta1", F, Ve,
// 1, 1, 1, 4} reads as a float vector at register 1 that takes one register and has one row of
// four columns. Sampler rows carry 0 rows and 0 columns.
struct Expected {
    const char* name;
    // All six are u32, so swapping two of them here would still compile and would quietly change
    // the meaning of every table below.
    u32 type, cls, reg, count, rows, columns;
};

// Compares by position, so the order of the constants is part of what is tested. A wrong size
// leaves this function at once, which keeps the loop from reading past the end of got. It leaves
// only this function: the calling test goes on with its next line. Default values are not compared
// here.
void expectTable(const std::vector<OsShaderConstant>& got, const std::vector<Expected>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // Adds the constant's name to a failure, since the bare numbers would not tell which row
        // differs.
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].parameterClass, want[i].cls);
        EXPECT_EQ(got[i].registerIndex, want[i].reg);
        EXPECT_EQ(got[i].registerCount, want[i].count);
        EXPECT_EQ(got[i].rows, want[i].rows);
        EXPECT_EQ(got[i].columns, want[i].columns);
    }
}

constexpr u32 F = OsShaderType::Float, S2 = OsShaderType::Sampler2D;
// Ob is more than a short form: the first test counts the rows of this class to learn how many
// samplers the payload must hold.
constexpr u32 Sc = OsShaderClass::Scalar, Ve = OsShaderClass::Vector, Ob = OsShaderClass::Object;

// An empty constants list is an expectation too: the shader must then report no constants at all,
// because expectTable compares the sizes first.
struct BuiltIn {
    const char* file;
    const char* profile;
    std::vector<OsShaderMacro> macros;
    std::vector<Expected> constants;
};

// Checks each shader from three sides: its constant table, the payload decoded from its code, and
// a second compile of the same request. All of these have to agree with the single table written
// for the case.
TEST(OsShaderCompile, BuiltInPostProcessingSourcesCompile)
{
    // Numeric constants and samplers are numbered apart, so delta0 and TextureSampler both stand
    // at register 0 in the blur15_ps.hlsl row. A vector takes a whole register even when it is
    // narrower: parameters1 has three columns, yet parameters2 follows at register 2. In every
    // table the numeric constants come before the samplers.
    const BuiltIn cases[] = {
        {"fullscreen_vs.hlsl", "vs_2_0", {}, {}},
        {"copy_ps.hlsl", "ps_2_0", {}, {{"TextureSampler", S2, Ob, 0, 1, 0, 0}}},
        {"threshold_ps.hlsl", "ps_2_0", {}, {{"threshold", F, Sc, 0, 1, 1, 1}, {"TextureSampler", S2, Ob, 0, 1, 0, 0}}},
        {"blur15_ps.hlsl", "ps_2_0", {},
         {{"delta0", F, Ve, 0, 1, 1, 4}, {"delta1", F, Ve, 1, 1, 1, 4}, {"delta2", F, Ve, 2, 1, 1, 4},
          {"delta3", F, Ve, 3, 1, 1, 4}, {"weights0", F, Ve, 4, 1, 1, 4}, {"weights1", F, Ve, 5, 1, 1, 4},
          {"TextureSampler", S2, Ob, 0, 1, 0, 0}}},
        {"composite_plain_ps.hlsl", "ps_2_0", {},
         {{"parameter", F, Sc, 0, 1, 1, 1}, {"OrigTextureSampler", S2, Ob, 0, 1, 0, 0},
          {"GlowTextureSampler", S2, Ob, 1, 1, 0, 0}}},
        {"composite_colour_ps.hlsl", "ps_2_0", {},
         {{"parameters", F, Ve, 0, 1, 1, 4}, {"OrigTextureSampler", S2, Ob, 0, 1, 0, 0},
          {"GlowTextureSampler", S2, Ob, 1, 1, 0, 0}}},
        {"outline_composite_ps.hlsl", "ps_3_0", {{"OUTLINE_SIGNED", "1"}},
         {{"parameters0", F, Ve, 0, 1, 1, 4}, {"parameters1", F, Ve, 1, 1, 1, 3}, {"parameters2", F, Ve, 2, 1, 1, 4},
          {"parameters3", F, Ve, 3, 1, 1, 4}, {"OrigTextureSampler", S2, Ob, 0, 1, 0, 0},
          {"DofTextureSampler", S2, Ob, 1, 1, 0, 0}, {"GlowTextureSampler", S2, Ob, 2, 1, 0, 0},
          {"DepthTextureSampler", S2, Ob, 3, 1, 0, 0}}},
    };
    for (const BuiltIn& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string src = readSource(c.file);
        // Stops a missing file here, where the cause is plain, before it could show up as a
        // compiler error.
        ASSERT_FALSE(src.empty());
        // Declared inside the loop so that nothing left by the shader before can satisfy the
        // checks for this one.
        OsShaderOutput out;
        ASSERT_TRUE(osCompileShader(src.data(), src.size(), c.macros, "main", c.profile, out)) << out.messages;
        expectTable(out.constants, c.constants);
        GpuShaderPayload p;
        ASSERT_TRUE(gpuDecodeShaderCode(out.code.data(), out.code.size(), p));
        // The length that the code states for itself must match the buffer, so surplus bytes
        // behind the code would fail here.
        EXPECT_EQ(gpuShaderCodeLength(out.code.data(), out.code.size()), out.code.size());
        // The stage is expected from the first letter of the profile: "vs_2_0" gives Vertex,
        // "ps_2_0" and "ps_3_0" give Pixel.
        EXPECT_EQ(p.stage, c.profile[0] == 'v' ? GpuShaderStage::Vertex : GpuShaderStage::Pixel);
        // Counting rows is enough because no sampler row in these tables spans more than one
        // register. composite_plain_ps.hlsl has three rows, two of them of class Ob, so two
        // samplers are expected. A sampler array would need its registers counted instead.
        EXPECT_EQ(p.samplers.size(), c.constants.empty() ? 0u : size_t(std::count_if(c.constants.begin(), c.constants.end(), [](const Expected& e) { return e.cls == Ob; })));
        // Equal requests give equal bytes.
        OsShaderOutput again;
        ASSERT_TRUE(osCompileShader(src.data(), src.size(), c.macros, "main", c.profile, again));
        EXPECT_EQ(again.code, out.code);
    }
}

// One text that serves both stages. It puts effect syntax (annotations, a sampler_state block, a
// technique) around ordinary functions, and its globals are chosen to make register assignment
// work round things: Unused is read by neither function, Tint is pinned to c8, and Bones needs a
// long unbroken run.
const char* const kEffectVertex = R"(// An effect source as a material holds it.
float4x4 WorldViewProjection;
float4 Unused;
float4 Tint : register(c8);
float4x3 Bones[2];
texture DiffuseMap < string file = "a.qdt"; >;
sampler2D DiffuseSampler = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; };
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VsOut mainVS(float4 p : POSITION, float2 uv : TEXCOORD0, float4 c : COLOR0, float4 n : NORMAL)
{
    VsOut o;
    o.pos = mul(p, WorldViewProjection) + float4(mul(n, Bones[1]), 0);
    o.uv = uv;
    o.col = c * Tint;
    return o;
}
float4 mainPS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 { return tex2D(DiffuseSampler, uv) * c; }
technique T0 < string name = "x"; >
{
    pass P0 { VertexShader = compile vs_3_0 mainVS(); PixelShader = compile ps_3_0 mainPS(); ZEnable = true; }
}
)";

// Compiles the same text twice with different entry functions. Each table may list only what its
// entry reads: mainVS gives the two matrices and Tint, mainPS gives just DiffuseSampler. The
// texture DiffuseMap appears in neither.
TEST(OsShaderCompile, EffectSyntaxIsBlankedAndRegistersFollowTheRules)
{
    OsShaderOutput vs;
    ASSERT_TRUE(osCompileShader(kEffectVertex, std::strlen(kEffectVertex), {}, "mainVS", "vs_3_0", vs)) << vs.messages;
    // Read constants in declaration order from the first free register; the
    // explicit c8 stays; Unused is not listed. Column-major matrices take a
    // register per column.
    expectTable(vs.constants, {{"WorldViewProjection", F, OsShaderClass::MatrixColumns, 0, 4, 4, 4},
                               {"Tint", F, Ve, 8, 1, 1, 4},
                               {"Bones", F, OsShaderClass::MatrixColumns, 9, 6, 4, 3}});
    GpuShaderPayload p;
    ASSERT_TRUE(gpuDecodeShaderCode(vs.code.data(), vs.code.size(), p));
    EXPECT_EQ(p.constantArray, "kv_vc");
    // The array has to reach the highest register in use, c14, and so has 15 entries, with the
    // unused registers c4 to c7 included.
    EXPECT_EQ(p.constantRegisters, 15u); // Unused took c4, the bones the first run of six
    ASSERT_EQ(p.attributes.size(), 4u);
    // The order is not that of the parameter list. mainVS declares position, texture coordinate,
    // colour and normal, while the attributes come back as position, normal, texture coordinate
    // and colour.
    EXPECT_EQ(p.attributes[0].usage, u8(GpuDeclUsage::Position));
    EXPECT_EQ(p.attributes[0].name, "kv_in_POSITION0");
    EXPECT_EQ(p.attributes[1].usage, u8(GpuDeclUsage::Normal));
    EXPECT_EQ(p.attributes[2].usage, u8(GpuDeclUsage::TexCoord));
    EXPECT_EQ(p.attributes[3].usage, u8(GpuDeclUsage::Colour));
    // GLSL joins the two stages by the name and type of the variable when no locations are given.
    // The pixel half below therefore looks for the matching "in vec2 kv_TEXCOORD0;", and a change
    // to one spelling needs the same change to the other.
    EXPECT_NE(p.glsl.find("out vec2 kv_TEXCOORD0;"), std::string::npos) << p.glsl;
    EXPECT_NE(p.glsl.find("uniform vec4 kv_vc[15];"), std::string::npos) << p.glsl;
    EXPECT_NE(p.glsl.find("gl_Position"), std::string::npos);

    OsShaderOutput ps;
    ASSERT_TRUE(osCompileShader(kEffectVertex, std::strlen(kEffectVertex), {}, "mainPS", "ps_3_0", ps)) << ps.messages;
    expectTable(ps.constants, {{"DiffuseSampler", S2, Ob, 0, 1, 0, 0}});
    // p still holds the vertex payload at this point. The checks for 0 constant registers and a
    // single sampler hold only if decoding replaces the old contents and does not add to them.
    ASSERT_TRUE(gpuDecodeShaderCode(ps.code.data(), ps.code.size(), p));
    EXPECT_EQ(p.constantArray, "kv_pc");
    // DiffuseSampler is the one global that mainPS reads, and a sampler takes no constant
    // register.
    EXPECT_EQ(p.constantRegisters, 0u);
    EXPECT_NE(p.glsl.find("in vec2 kv_TEXCOORD0;"), std::string::npos) << p.glsl;
    ASSERT_EQ(p.samplers.size(), 1u);
    EXPECT_EQ(p.samplers[0].name, "kv_s0");
}

// Covers both ways of writing an output: the vertex shader uses out parameters, the pixel shader
// returns a structure. The output POSITION has to become gl_Position and DEPTH has to become
// gl_FragDepth.
TEST(OsShaderCompile, OutputSemanticsBecomeSystemValues)
{
    // POSITION stands on an input and on an output. Only the direction tells them apart, so a
    // replacement that went by the semantic alone would turn the input into a system value as
    // well.
    const char* const vs = "void main(float4 p : POSITION, out float4 op : POSITION, out float4 c : COLOR0)\n"
                           "{ op = p; c = p; }\n";
    const char* const ps = "struct PsOut { float4 c : COLOR0; float d : DEPTH; };\n"
                           "PsOut main(float4 c : COLOR0) { PsOut o; o.c = c; o.d = 0.5; return o; }\n";
    OsShaderOutput out;
    GpuShaderPayload p;
    ASSERT_TRUE(osCompileShader(vs, std::strlen(vs), {}, "main", "vs_2_0", out)) << out.messages;
    ASSERT_TRUE(gpuDecodeShaderCode(out.code.data(), out.code.size(), p));
    EXPECT_NE(p.glsl.find("gl_Position = "), std::string::npos) << p.glsl;
    EXPECT_EQ(p.attributes.size(), 1u); // the input POSITION stays an attribute
    ASSERT_TRUE(osCompileShader(ps, std::strlen(ps), {}, "main", "ps_2_0", out)) << out.messages;
    ASSERT_TRUE(gpuDecodeShaderCode(out.code.data(), out.code.size(), p));
    EXPECT_NE(p.glsl.find("gl_FragDepth"), std::string::npos) << p.glsl;
}

// Tests the preparation step by itself. Effect syntax is overwritten in place and not cut out: the
// text keeps its size and its line feeds, so a line number reported later still fits the source
// the caller passed in.
TEST(OsShaderCompile, BlankingKeepsLinesAndTakesRegisters)
{
    // The technique and the sampler_state block both run over several lines, so the ranges to be
    // blanked hold line feeds that must survive.
    const std::string src = "technique T\n{\n pass P { }\n}\nfloat4 a : register(c3);\nsampler2D s : register(s2) = "
                            "sampler_state\n{\n};\n";
    HlslPrepared out;
    hlslPrepareSource(src.data(), src.size(), false, "main", out);
    EXPECT_EQ(out.text.size(), src.size());
    EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), std::count(src.begin(), src.end(), '\n'));
    EXPECT_EQ(out.text.find("technique"), std::string::npos);
    EXPECT_EQ(out.text.find("register"), std::string::npos);
    EXPECT_EQ(out.text.find("sampler_state"), std::string::npos);
    // Bindings come in source order, with the register's letter split from its number:
    // register(c3) gives kind 'c' and index 3.
    ASSERT_EQ(out.bindings.size(), 2u);
    EXPECT_EQ(out.bindings[0].name, "a");
    EXPECT_EQ(out.bindings[0].kind, 'c');
    EXPECT_EQ(out.bindings[0].index, 3u);
    EXPECT_EQ(out.bindings[1].name, "s");
    EXPECT_EQ(out.bindings[1].kind, 's');
    EXPECT_EQ(out.bindings[1].index, 2u);
}

struct FailCase {
    const char* name;
    std::string source;
    const char* entry;
    const char* profile;
    const char* message; // a part of the messages
};

// Every refusal has to return false, leave code and constants empty and say what was wrong, so a
// caller never finds half a result beside an error.
TEST(OsShaderCompile, RefusalsSayWhy)
{
    // In the overlap case a is a float4x4 at c0 and so covers c0 to c3, which includes the c2 that
    // b asks for. In the case after it, float4 a[300] needs one register per element, 300 in all.
    const FailCase cases[] = {
        {"unknown profile", "float4 main() : COLOR { return 0; }", "main", "ps_4_0", "unknown profile 'ps_4_0'"},
        {"syntax error", "float4 main() : COLOR { return x; }", "main", "ps_2_0", "ERROR"},
        {"missing entry", "float4 main() : COLOR { return 0; }", "other", "ps_2_0", "entry function 'other' not found"},
        {"overlapping registers", "float4x4 a : register(c0); float4 b : register(c2);\n"
                                  "float4 main() : COLOR { return a[0] + b; }",
         "main", "ps_2_0", "overlaps"},
        {"too many registers", "float4 a[300];\nfloat4 main(float4 p : POSITION) : POSITION { return a[p.x]; }",
         "main", "vs_2_0", "registers"},
        {"structure constant", "struct L { float4 c; };\nL n;\nfloat4 main() : COLOR { return n.c; }", "main", "ps_2_0",
         "only float, bool and int constants"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        OsShaderOutput out;
        EXPECT_FALSE(osCompileShader(c.source.data(), c.source.size(), {}, c.entry, c.profile, out));
        EXPECT_TRUE(out.code.empty());
        EXPECT_TRUE(out.constants.empty());
        EXPECT_NE(out.messages.find(c.message), std::string::npos) << out.messages;
    }
}

} // namespace
} // namespace Qd

namespace Qd {
namespace {

// Nothing here measures time. If every opening were searched to the end of the text, the work
// would grow with the square of the length, and the test would show it by running very long.
TEST(OsShaderCompile, UnclosedEffectSyntaxCostsOnePass)
{
    // Thousands of unclosed annotations, technique blocks and sampler_state
    // initialisers: each would otherwise rescan the rest of the text.
    std::string src;
    // The repeated piece has 49 characters, so the text reaches 980,000 characters, and no bracket
    // in it is ever closed.
    for (int i = 0; i < 20000; ++i)
        src += "float a< technique < = sampler_state { texture < ";
    HlslPrepared out;
    hlslPrepareSource(src.data(), src.size(), true, "main", out);
    EXPECT_EQ(out.text.size(), src.size());
}

} // namespace
} // namespace Qd

namespace Qd {
namespace {

// Depth can reach the front end by three routes, and each must be stopped with the same message.
// The third shows that counting brackets in the source alone is not enough.
TEST(OsShaderCompile, DeepNestingIsRefusedBeforeTheFrontEnd)
{
    // Brackets written out, inside a directive, and made by a macro.
    std::string open(4000, '('), close(4000, ')');
    const std::string written = "float4 main() : COLOR { return " + open + "1" + close + "; }\n";
    const std::string directive = "#if " + open + "1" + close + "\n#endif\nfloat4 main() : COLOR { return 1; }\n";
    std::string macro = "#define P(x) ((((((((((x))))))))))\nfloat4 main() : COLOR { return ";
    // Each P wraps its argument in ten brackets, so 30 nested calls expand to 300 levels, while
    // the source itself nests only about 30 deep.
    for (int i = 0; i < 30; ++i)
        macro += "P(";
    macro += "1" + std::string(30, ')') + "; }\n";
    // The list holds pointers so that the long strings are not copied into it.
    for (const std::string* src : std::initializer_list<const std::string*>{&written, &directive, &macro}) {
        OsShaderOutput out;
        EXPECT_FALSE(osCompileShader(src->data(), src->size(), {}, "main", "ps_2_0", out));
        EXPECT_NE(out.messages.find("nest deeper than 200"), std::string::npos) << out.messages;
    }
    // The limit itself still compiles.
    const std::string deepest = "float4 main() : COLOR { return " + std::string(199, '(') + "1" +
                                std::string(199, ')') + "; }\n";
    OsShaderOutput out;
    EXPECT_TRUE(osCompileShader(deepest.data(), deepest.size(), {}, "main", "ps_2_0", out)) << out.messages;
    // Brackets inside the line comment, the string and the block comment do not count. Only the
    // closing "{(" does, and it gives depth 2 although neither bracket is ever closed.
    const char* skipped = "// ((((\n\"(((\" /* [[ */ {(";
    EXPECT_EQ(hlslNestingDepth(skipped, std::strlen(skipped)), 2u);
}

// A sampler array is a single row in the constant table but one entry per element in the payload.
TEST(OsShaderCompile, SamplerArraysTakeARegisterPerElement)
{
    const char* src = "sampler2D A;\nsampler2D S[2];\nfloat4 main(float2 uv : TEXCOORD0) : COLOR\n"
                      "{ return tex2D(S[1], uv) + tex2D(A, uv); }\n";
    OsShaderOutput out;
    ASSERT_TRUE(osCompileShader(src, std::strlen(src), {}, "main", "ps_2_0", out)) << out.messages;
    // A takes s0, so S starts at s1 and its two elements cover s1 and s2.
    expectTable(out.constants, {{"A", S2, Ob, 0, 1, 0, 0}, {"S", S2, Ob, 1, 2, 0, 0}});
    GpuShaderPayload p;
    ASSERT_TRUE(gpuDecodeShaderCode(out.code.data(), out.code.size(), p));
    ASSERT_EQ(p.samplers.size(), 3u);
    EXPECT_EQ(p.samplers[2].reg, 2u);
    // Cuts the three characters "[0]" from the name of the first element and puts "[1]" in their
    // place, so both entries must refer to the same array.
    EXPECT_EQ(p.samplers[2].name, p.samplers[1].name.substr(0, p.samplers[1].name.size() - 3) + "[1]");
    // An explicit register places the whole array.
    const char* fixed = "sampler2D S[2] : register(s3);\nfloat4 main(float2 uv : TEXCOORD0) : COLOR\n"
                        "{ return tex2D(S[1], uv); }\n";
    ASSERT_TRUE(osCompileShader(fixed, std::strlen(fixed), {}, "main", "ps_2_0", out)) << out.messages;
    expectTable(out.constants, {{"S", S2, Ob, 3, 2, 0, 0}});
    // The second element would need s16, one past s15, the last sampler register of the profile.
    // The whole array is refused because it has to lie in one run.
    const char* past = "sampler2D S[2] : register(s15);\nfloat4 main(float2 uv : TEXCOORD0) : COLOR\n"
                       "{ return tex2D(S[1], uv); }\n";
    EXPECT_FALSE(osCompileShader(past, std::strlen(past), {}, "main", "ps_2_0", out));
    EXPECT_NE(out.messages.find("no free register s15"), std::string::npos) << out.messages;
}

// Tint is bound in both branches, to c3 and to c7, and the skipped branch also gives c7 to Other.
// Bindings gathered before the conditionals are settled would give Tint two registers and let
// Other clash with it.
TEST(OsShaderCompile, BindingsComeFromTheActiveBranchOnly)
{
    const char* src = "#ifdef FANCY\nfloat4 Tint : register(c3);\nfloat4 Other : register(c7);\n#else\n"
                      "float4 Tint : register(c7);\n#endif\n"
                      "float4 main() : COLOR { return Tint; }\n";
    OsShaderOutput out;
    ASSERT_TRUE(osCompileShader(src, std::strlen(src), {}, "main", "ps_2_0", out)) << out.messages;
    expectTable(out.constants, {{"Tint", F, Ve, 7, 1, 1, 4}});
    // With FANCY defined the first branch counts: Tint moves to c3, and Other is declared but
    // never read, so it stays out of the table.
    ASSERT_TRUE(osCompileShader(src, std::strlen(src), {{"FANCY", "1"}}, "main", "ps_2_0", out)) << out.messages;
    expectTable(out.constants, {{"Tint", F, Ve, 3, 1, 1, 4}});
}

TEST(OsShaderCompile, EveryOutOfRangeRegisterIsRefused)
{
    // The numbers climb through the sizes where parsing could go wrong: 4294967295 is the largest
    // 32-bit value, and the last has 20 digits and does not fit in 64 bits. None of them may wrap
    // round to a register that exists.
    for (const char* reg : {"c300", "c999999", "c4294967295", "c99999999999999999999"}) {
        SCOPED_TRACE(reg);
        const std::string src = std::string("float4 a : register(") + reg + ");\nfloat4 main() : COLOR { return a; }\n";
        OsShaderOutput out;
        EXPECT_FALSE(osCompileShader(src.data(), src.size(), {}, "main", "ps_2_0", out));
        EXPECT_NE(out.messages.find("outside the constant registers"), std::string::npos) << out.messages;
    }
    // 4294967296 is 2 to the power 32. Cut to 32 bits it would be 0, and the sampler would pass as
    // a valid s0.
    const std::string sampler = "sampler2D s : register(s4294967296);\n"
                                "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s, uv); }\n";
    OsShaderOutput out;
    EXPECT_FALSE(osCompileShader(sampler.data(), sampler.size(), {}, "main", "ps_2_0", out));
    EXPECT_NE(out.messages.find("no free register"), std::string::npos) << out.messages;
}

} // namespace
} // namespace Qd

namespace Qd {
namespace {

// Gives the raw bytes of the floats, four for each and in the host's byte order, for comparison
// with defaultValue.
std::vector<u8> words(std::initializer_list<float> f)
{
    std::vector<u8> out(f.size() * 4);
    std::memcpy(out.data(), std::data(f), out.size());
    return out;
}
// The same for integers. A bool default is compared through this one too: true is stored as the
// four bytes of the integer 1.
std::vector<u8> ints(std::initializer_list<s32> n)
{
    std::vector<u8> out(n.size() * 4);
    std::memcpy(out.data(), std::data(n), out.size());
    return out;
}

// Initialised constants carry their value bytes; bool and int constants take
// float registers and keep their own type; expressions, static and const
// globals give no default.
TEST(OsShaderCompile, InitialValuesAndBoolAndIntConstants)
{
    const char* src = "float4 Tint = float4(1, 0.5, -2, .25);\n"
                      "float Scale = 2, Bias;\n"
                      "bool Flip = true;\n"
                      "int Count : register(c5) = -3;\n"
                      "float2x2 M = { 1, 2, 3, 4 };\n"
                      "float Arr[2] = { 1e-3, 7 };\n"
                      "float Mixed = 1 + 2;\n"
                      "int3 Pick;\n"
                      "static float Hidden = 3;\n"
                      "bool positive(float x) { return x > 0; }\n"
                      "float4 main() : COLOR {\n"
                      "  float4 r = Tint * Scale + Bias + (Flip ? 1 : 0) + Count + M[0].xyxy + Arr[1] + Mixed;\n"
                      "  return positive(Hidden) ? r + Pick.x : r; }\n";
    OsShaderOutput out;
    ASSERT_TRUE(osCompileShader(src, std::strlen(src), {}, "main", "ps_3_0", out)) << out.messages;
    constexpr u32 B = OsShaderType::Bool, I = OsShaderType::Int, Mc = OsShaderClass::MatrixColumns;
    // Tint, Scale, Bias and Flip take c0 to c3, and Count is pinned to c5. M needs two registers
    // in a row, so it can't use the lone c4 and takes c6 and c7. Arr follows at c8 and c9, Mixed
    // then fits into c4, and Pick gets c10. Hidden is static and has no row.
    expectTable(out.constants, {{"Tint", F, Ve, 0, 1, 1, 4},
                                {"Scale", F, Sc, 1, 1, 1, 1},
                                {"Bias", F, Sc, 2, 1, 1, 1},
                                {"Flip", B, Sc, 3, 1, 1, 1},
                                {"Count", I, Sc, 5, 1, 1, 1},
                                {"M", F, Mc, 6, 2, 2, 2},
                                {"Arr", F, Sc, 8, 2, 1, 1},
                                {"Mixed", F, Sc, 4, 1, 1, 1},
                                {"Pick", I, Ve, 10, 1, 1, 3}});
    // One entry for each row of the table above, in the same order; an empty entry means that
    // there is no default. Values are packed without padding: Arr spans two registers, yet its
    // default is only 2 x 4 = 8 bytes.
    const std::vector<std::vector<u8>> want = {
        words({1, 0.5f, -2, 0.25f}), words({2}), {}, ints({1}), ints({-3}), words({1, 2, 3, 4}),
        words({1e-3f, 7}), {}, {}};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(out.constants[i].defaultValue, want[i]) << out.constants[i].name;
}

} // namespace
} // namespace Qd

namespace Qd {
namespace {

// A long chain of operators is as deep a tree for the front end as nested
// brackets (20,000 of them overflowed its stack): refused in the source and
// after macro expansion, on both compile paths; a long but bounded chain
// compiles.
TEST(OsShaderCompile, LongOperatorChainsAreRefusedBeforeTheFrontEnd)
{
    // Builds a pixel shader that returns c followed by n copies of op, so chain("+c", 2) returns
    // c+c+c and holds two operators.
    const auto chain = [](const char* op, int n) {
        std::string s = "float4 main(float4 c : COLOR0) : COLOR { return c";
        for (int i = 0; i < n; ++i)
            s += op;
        return s + "; }\n";
    };
    // The comma is tried as well, since it chains as an operator just like the arithmetic ones.
    for (const char* op : {"+c", ",c", "*c"}) {
        SCOPED_TRACE(op);
        const std::string src = chain(op, 20000);
        OsShaderOutput out;
        EXPECT_FALSE(osCompileShader(src.data(), src.size(), {}, "main", "ps_2_0", out));
        EXPECT_NE(out.messages.find("chains more than 1024 operators"), std::string::npos) << out.messages;
        OsShaderD3D11Output d3d11;
        EXPECT_FALSE(osCompileShaderD3D11(src.data(), src.size(), {}, "main", "ps_4_0_level_9_1", d3d11));
        EXPECT_NE(d3d11.messages.find("chains more than 1024 operators"), std::string::npos) << d3d11.messages;
    }
    // P holds 7 operators. The 201 uses of it are joined by 200 more, which makes 201 x 7 + 200 =
    // 1607 after expansion, above the limit of 1024. The source as written chains only 200, so
    // this one is caught by the check on the expanded text.
    std::string macro = "#define P c+c+c+c+c+c+c+c\nfloat4 main(float4 c : COLOR0) : COLOR { return P";
    for (int i = 0; i < 200; ++i)
        macro += "+P";
    macro += "; }\n";
    OsShaderOutput out;
    EXPECT_FALSE(osCompileShader(macro.data(), macro.size(), {}, "main", "ps_2_0", out));
    EXPECT_NE(out.messages.find("chains more than"), std::string::npos) << out.messages;
    // 1000 operators stay below the limit of 1024, so a refusal here would mean that the check is
    // too strict.
    const std::string bounded = chain("+c", 1000);
    EXPECT_TRUE(osCompileShader(bounded.data(), bounded.size(), {}, "main", "ps_2_0", out)) << out.messages;
}

} // namespace
} // namespace Qd

namespace Qd {
namespace {

// A global declared again with another type ends the front end inside its
// own code: both compile paths refuse it first. Overloaded functions and a
// variable after a function of another name still compile.
TEST(OsShaderCompile, AGlobalDeclaredAgainIsRefusedBeforeTheFrontEnd)
{
    // The repeated name must be noticed in a text that breaks off in mid-declaration, where the
    // name is never read, and where a whole function stands between the two declarations.
    const char* const again[] = {
        "sampler TextureSampler;\nfloat TextureSampler main(",
        "sampler S;\nfloat S;\nfloat4 main() : COLOR { return 0; }\n",
        "float4 S;\nfloat4 main() : COLOR { return S; }\nfloat S;\n",
    };
    for (const char* src : again) {
        SCOPED_TRACE(src);
        OsShaderOutput out;
        EXPECT_FALSE(osCompileShader(src, std::strlen(src), {}, "main", "ps_2_0", out));
        EXPECT_NE(out.messages.find("is declared again"), std::string::npos) << out.messages;
        OsShaderD3D11Output d3d11;
        EXPECT_FALSE(osCompileShaderD3D11(src, std::strlen(src), {}, "main", "ps_4_0_level_9_1", d3d11));
        EXPECT_NE(d3d11.messages.find("is declared again"), std::string::npos) << d3d11.messages;
    }
    // The name f is declared four times, as two prototypes and their two definitions. A check that
    // went by names alone, without telling functions from variables, would refuse this valid
    // source.
    const char* fine = "float f(float x);\nfloat f(float2 x);\nfloat f(float x) { return x; }\n"
                       "float f(float2 x) { return x.y; }\nfloat4 T;\n"
                       "float4 main() : COLOR { return T * f(1.0) * f(float2(1, 2)); }\n";
    OsShaderOutput out;
    EXPECT_TRUE(osCompileShader(fine, std::strlen(fine), {}, "main", "ps_2_0", out)) << out.messages;
}

// The front end faults on an undeclared name ending a conditional in a
// return: the parse runs apart, so the source is refused with a message and
// the process goes on; a valid conditional return still compiles, on both
// paths.
TEST(OsShaderCompile, AFrontEndFaultRefusesTheSource)
{
    const char* faulty = "float4 main() : COLOR { float4 r = 0; return true ? r : e; }\n";
    // The second round shows that a fault leaves nothing behind that would change the answer to
    // the next request, on either path.
    for (int i = 0; i < 2; ++i) {
        OsShaderOutput out;
        EXPECT_FALSE(osCompileShader(faulty, std::strlen(faulty), {}, "main", "ps_2_0", out));
        EXPECT_NE(out.messages.find("the shader front end failed"), std::string::npos) << out.messages;
        OsShaderD3D11Output d3d11;
        EXPECT_FALSE(osCompileShaderD3D11(faulty, std::strlen(faulty), {}, "main", "ps_4_0_level_9_1", d3d11));
        EXPECT_NE(d3d11.messages.find("the shader front end failed"), std::string::npos) << d3d11.messages;
    }
    const char* fine = "bool Flip;\nfloat4 main() : COLOR { float4 r = 1; return Flip ? r : -r; }\n";
    OsShaderOutput out;
    EXPECT_TRUE(osCompileShader(fine, std::strlen(fine), {}, "main", "ps_2_0", out)) << out.messages;
    EXPECT_FALSE(out.code.empty());
    // This undeclared name stands outside a conditional, so the front end reports it in the normal
    // way. Looking for the name in the message tells this refusal from the general one for a
    // fault.
    const char* wrong = "float4 main() : COLOR { return missing; }\n";
    EXPECT_FALSE(osCompileShader(wrong, std::strlen(wrong), {}, "main", "ps_2_0", out));
    EXPECT_NE(out.messages.find("missing"), std::string::npos) << "the front end's own messages come back: " << out.messages;
}

} // namespace
} // namespace Qd
