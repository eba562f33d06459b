/*
 * Tests shader compiling through the one cache that qdShaderCache() returns, and the form in which
 * that cache is stored. A request is looked up by its source, key, macros, entry and profile: a
 * miss compiles, stores the outcome, even a failed one, and sets changed, while a hit returns what
 * was stored. ShaderCache::write and read turn the tables into bytes and back, and save and load
 * do the same with a file once qdShaderCacheFileEnabled is set. Cache and switch are both global,
 * so the fixture clears the cache around each test, and tests that turn the switch on turn it off
 * again at their end.
 */
#include "engine/shaders/shader_compile.h"
#include "tests/support/child_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Qd {
namespace {

PureString view(const char* s) { return PureString(s, static_cast<s32>(std::strlen(s))); }
String str(const char* s) { return String(view(s)); }
// A null text and an empty one both come out as an empty string, so tests that must tell the two
// apart ask isNull instead.
std::string std_(const String& s) { return std::string(s.data ? s.data : "", static_cast<size_t>(s.length)); }

// Has one numeric constant and one sampler, so a good compile reports exactly two parameters, Gain
// and then Tex.
const char* const kPixel = "float4 Gain;\nsampler2D Tex;\n"
                           "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(Tex, uv) * Gain; }\n";
// Fails on an undeclared name. The tests look for that word in the messages to see that the
// compiler's own text comes through.
const char* const kBroken = "float4 main() : COLOR { return missing; }\n";

// Clears the shared cache on both sides of a test. An entry left by another test would turn an
// expected miss into a hit and upset the table sizes that are checked.
class CompilePath : public ::testing::Test {
protected:
    void SetUp() override { qdShaderCache().clear(); }
    void TearDown() override { qdShaderCache().clear(); }

    // Sends one request with the entry main and leaves the outcome in the members below. Two calls
    // with the same arguments are the same request, which the tests for hits rely on; changing one
    // argument is how they make a miss.
    void d3d9(const char* source, u32 key = 7, std::vector<String> macros = {}, const char* profile = "ps_2_0",
              D3D9CompileMode mode = D3D9CompileMode::Plain)
    {
        qdCompileProgramD3D9(macros, code, mode, key, parameters, &defaults, messages, view(source), view("main"),
                             view(profile));
    }

    std::vector<u8> code;
    std::vector<ShaderConstantInfo> parameters;
    // Runs parallel to parameters, with one element for each of them, even where a constant has no
    // default.
    std::vector<std::vector<u8>> defaults;
    String messages;
};

// Each macro text is split at its first equals sign, so "C=a=b" gives the name C and the
// definition a=b. A text without the sign gets the definition 1, and an empty text therefore
// becomes an empty name defined as 1. The target's own macro comes before those of the caller.
TEST(CompilerMacros, SplitAtTheFirstEquals)
{
    const std::vector<String> in = {str("A"), str("B=2"), str("=x"), str("C=a=b"), str("")};
    const auto out = qdCompilerMacros(ShaderTarget::D3D9Retail, in);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"QD_D3D9_RETAIL", "1"}, {"A", "1"}, {"B", "2"}, {"", "x"}, {"C", "a=b"}, {"", "1"}};
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(out[i].name, want[i].first);
        EXPECT_EQ(out[i].definition, want[i].second);
    }
    // D3D9 adds no macro of its own, unlike the retail, Xbox 360 and Direct3D 11 targets, so an
    // empty list stays empty.
    EXPECT_EQ(qdCompilerMacros(ShaderTarget::D3D9, {}).size(), 0u);
    EXPECT_EQ(qdCompilerMacros(ShaderTarget::Xbox360, {})[0].name, "QD_XBOX360");
    EXPECT_EQ(qdCompilerMacros(ShaderTarget::D3D11, {})[0].name, "QD_D3D11");
    // The two model 3 profiles are replaced by their level 9_1 counterparts, while ps_2_0 passes
    // through unchanged.
    EXPECT_EQ(qdD3D11Profile(view("vs_3_0")), "vs_4_0_level_9_1");
    EXPECT_EQ(qdD3D11Profile(view("ps_3_0")), "ps_4_0_level_9_1");
    EXPECT_EQ(qdD3D11Profile(view("ps_2_0")), "ps_2_0");
}

TEST_F(CompilePath, MissCompilesAndHitReturnsTheStoredOutcome)
{
    d3d9(kPixel);
    ASSERT_FALSE(code.empty()) << std_(messages);
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_TRUE(parameters[0].name.equals(view("Gain")));
    EXPECT_EQ(parameters[1].type, OsShaderType::Sampler2D);
    EXPECT_EQ(defaults.size(), 2u);
    EXPECT_TRUE(qdShaderCache().changed);
    EXPECT_EQ(qdShaderCache().d3d9.size(), 1u);

    // Reset by hand, because the first compile has set it. If the second call stored anything, the
    // flag would be true again.
    qdShaderCache().changed = false;
    const std::vector<u8> first = code;
    code.assign(3, 0xAA); // outputs are replaced, not appended to
    d3d9(kPixel);
    EXPECT_EQ(code, first);
    EXPECT_FALSE(qdShaderCache().changed);
    EXPECT_EQ(qdShaderCache().d3d9.size(), 1u);

    // Each of these three calls differs from the first in one part only, so the table grows from
    // one entry to four.
    d3d9(kPixel, 8); // another key compiles again
    d3d9(kPixel, 7, {str("X=1")}); // so do other macros
    d3d9(kPixel, 7, {}, "ps_3_0"); // and another profile
    EXPECT_EQ(qdShaderCache().d3d9.size(), 4u);
    // The retail mode has a table of its own, so this is a miss although key, source and profile
    // match the first request.
    d3d9(kPixel, 7, {}, "ps_2_0", D3D9CompileMode::Retail);
    EXPECT_EQ(qdShaderCache().d3d9Retail.size(), 1u);
    EXPECT_FALSE(code.empty());
}

// A source that fails is stored like one that compiles. The second call returns the same messages
// and the table stays at one entry, so a broken shader is not compiled again on every request.
TEST_F(CompilePath, FailureIsCachedWithItsMessages)
{
    d3d9(kBroken);
    EXPECT_TRUE(code.empty());
    EXPECT_TRUE(parameters.empty());
    const std::string m = std_(messages);
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the heading.
    EXPECT_EQ(m.rfind("shader compile failed:\n", 0), 0u) << m;
    EXPECT_NE(m.find("missing"), std::string::npos) << m;
    d3d9(kBroken);
    EXPECT_EQ(std_(messages), m);
    EXPECT_EQ(qdShaderCache().d3d9.size(), 1u);
}

// A target that can't be compiled for still gets an entry in its table. Only the Xbox 360 message
// carries the "shader compile failed:" heading; the other two are the bare sentence.
TEST_F(CompilePath, TargetsWithoutACompilerSayNotAvailable)
{
    d3d9(kPixel, 1, {}, "ps_2_0", D3D9CompileMode::Xbox360);
    EXPECT_TRUE(code.empty());
    EXPECT_EQ(std_(messages), "shader compile failed:\ncompiler library \"qd_win32_xbox360.dll\" not available\n");

    qdCompileProgramCell({}, code, view(kPixel), 1, view("main"), view("ps_2_0"), parameters, &defaults, messages);
    EXPECT_EQ(std_(messages), "CELL SDK not available");
    qdCompileProgramCafe(code, messages, view(kPixel), 1, view("main"), view("ps_2_0"));
    EXPECT_EQ(std_(messages), "Cafe SDK not available");
    EXPECT_EQ(qdShaderCache().cell.size(), 1u);
    EXPECT_EQ(qdShaderCache().cafe.size(), 1u);
}

// The shader reads from three constant buffers, but the expected table lists members of PerObject
// and PerMaterial only: Unlisted is used by main and still not reported. The slots t1 and s2
// differ from zero and from each other, so mixed-up slots would show.
const char* const kD3D11Pixel =
    "cbuffer PerObject { float4 Tint; float2 Scale; float Fade; };\n"
    "cbuffer PerMaterial { float4x4 Frame; float4 Gain; };\n"
    "cbuffer Other { float4 Unlisted; };\n"
    "Texture2D Albedo : register(t1);\nSamplerState AlbedoSampler : register(s2);\n"
    "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
    "{ return Albedo.Sample(AlbedoSampler, uv * Scale) * Tint * Fade + mul(Frame, Gain) + Unlisted; }\n";

TEST_F(CompilePath, Direct3D11CompilesAndReflectsItsNamedBuffers)
{
    qdCompileProgramD3D11(code, parameters, view(kD3D11Pixel), 1, view("main"), view("ps_3_0"), {}, &defaults,
                          messages);
    ASSERT_FALSE(code.empty()) << std_(messages);
    // For a buffer member reg is an offset and count a size, both in bytes. Tint fills bytes 0 to
    // 15, Scale follows at 16 with 8 bytes and Fade at 24 with 4. Offsets start again in the next
    // buffer, where Frame has 64 bytes and Gain stands at 64. In these rows the rows field is 1
    // for members of PerObject and 0 for everything else.
    struct Want {
        const char* name;
        u32 type, cls, reg, count, rows;
    };
    // Byte offsets and sizes in the buffers, then the texture and the sampler with their slots.
    const Want want[] = {{"Tint", 0, 0, 0, 16, 1},  {"Scale", 0, 0, 16, 8, 1},   {"Fade", 0, 0, 24, 4, 1},
                         {"Frame", 0, 0, 0, 64, 0}, {"Gain", 0, 0, 64, 16, 0},   {"Albedo", 5, 4, 1, 1, 0},
                         {"AlbedoSampler", 10, 4, 2, 1, 0}};
    ASSERT_EQ(parameters.size(), std::size(want));
    for (size_t i = 0; i < parameters.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(std::string(parameters[i].name.data(), size_t(parameters[i].name.length())), want[i].name);
        EXPECT_EQ(parameters[i].type, want[i].type);
        EXPECT_EQ(parameters[i].parameterClass, want[i].cls);
        EXPECT_EQ(parameters[i].registerIndex, want[i].reg);
        EXPECT_EQ(parameters[i].registerCount, want[i].count);
        EXPECT_EQ(parameters[i].rows, want[i].rows);
        EXPECT_EQ(parameters[i].columns, 0u);
    }
    EXPECT_EQ(defaults.size(), parameters.size());
    const std::vector<u8> first = code;
    qdCompileProgramD3D11(code, parameters, view(kD3D11Pixel), 1, view("main"), view("ps_3_0"), {}, &defaults,
                          messages);
    ASSERT_EQ(qdShaderCache().d3d11.size(), 1u); // a hit: the stored profile is the requested one
    // The entry keeps the profile as it was asked for, not the ps_4_0_level_9_1 that
    // qdD3D11Profile gives for it. Lookups use the requested name, so storing the other would make
    // each repeat a miss.
    EXPECT_EQ(std_(qdShaderCache().d3d11[0].profile), "ps_3_0");
    EXPECT_EQ(code, first);

    // The target's own macro is defined; failures keep the compiler's words.
    const char* macro = "#ifndef QD_D3D11\n#error no target\n#endif\n"
                        "float4 main(float4 p : POSITION) : SV_Position { return p; }\n";
    qdCompileProgramD3D11(code, parameters, view(macro), 2, view("main"), view("vs_4_0_level_9_1"), {}, &defaults,
                          messages);
    EXPECT_FALSE(code.empty()) << std_(messages);
    qdCompileProgramD3D11(code, parameters, view(kBroken), 3, view("main"), view("ps_4_0_level_9_1"), {}, &defaults,
                          messages);
    EXPECT_TRUE(code.empty());
    EXPECT_EQ(std_(messages).rfind("shader compile failed:\n", 0), 0u);
    EXPECT_NE(std_(messages).find("missing"), std::string::npos) << std_(messages);
    // ps_2_0 has no counterpart on this path, so it reaches the compiler as it stands and is
    // refused there.
    qdCompileProgramD3D11(code, parameters, view(kPixel), 4, view("main"), view("ps_2_0"), {}, &defaults, messages);
    EXPECT_NE(std_(messages).find("unknown profile 'ps_2_0'"), std::string::npos) << std_(messages);
    std::string error;
    // Forty equal bytes are no compiled shader, and reflection has to answer false for them.
    EXPECT_FALSE(qdReflectShaderD3D11(std::vector<u8>(40, 7), parameters, &defaults, error));
}

// The first three lines are meant for another target and have to disappear; the rest is the
// smallest effect with one sampler and one technique of one pass.
const char* const kEffect = "#ifdef QD_PS3\nps3 only\n#endif\n"
                            "sampler2D s = sampler_state { MinFilter = Linear; };\n"
                            "technique T { pass P { VertexShader = compile vs_3_0 v(); PixelShader = compile ps_3_0 p(); } }\n";

TEST_F(CompilePath, EffectSourcesArePreparedOnce)
{
    // Both pointers are set by the call to lists that the caller neither fills nor frees.
    const std::vector<SamplerStateList>* samplers = nullptr;
    const std::vector<MaterialTechnique>* techniques = nullptr;
    PureString expanded;
    std::string errors;
    ASSERT_TRUE(qdPrepareEffectSourceD3D9(samplers, techniques, expanded, view(kEffect), view("m"), view("a.fx"), &errors))
        << errors;
    EXPECT_EQ(std::string(expanded.data, static_cast<size_t>(expanded.length)).substr(0, 4), "\n\n\ns");
    ASSERT_EQ(techniques->size(), 1u);
    EXPECT_EQ((*techniques)[0].passes[0].pixelEntry, "p");
    EXPECT_EQ((*samplers)[0].pairs, (std::vector<StatePair>{{5, 3}}));
    // Compares addresses, not contents: the second call uses other names, "n" and "b.fx", and must
    // still hand back the very same list. The names are therefore no part of what a prepared
    // source is found by.
    const auto* first = techniques;
    ASSERT_TRUE(qdPrepareEffectSourceD3D9(samplers, techniques, expanded, view(kEffect), view("n"), view("b.fx"), &errors));
    EXPECT_EQ(techniques, first);
    EXPECT_EQ(qdShaderCache().prepared.size(), 1u);

    // Failures name the file passed in this call and the line reached: an #ifdef without its
    // #endif first, then a source without a technique.
    EXPECT_FALSE(qdPrepareEffectSourceD3D9(samplers, techniques, expanded, view("#ifdef X\n"), view("m"), view("c.fx"),
                                           &errors));
    EXPECT_EQ(errors, "c.fx:1: error\n");
    EXPECT_FALSE(qdPrepareEffectSourceD3D9(samplers, techniques, expanded, view("float4 x;\n"), view("m"), view("d.fx"),
                                           &errors));
    EXPECT_EQ(errors, "d.fx:1: no techniques found\n");

    // Words in comments are no effect's: one technique, one sampler, and a
    // later error still names its own line.
    const std::string commented = std::string("// the technique below, its sampler\n/* technique X {\n} */\n") + kEffect;
    ASSERT_TRUE(qdPrepareEffectSourceD3D9(samplers, techniques, expanded, view(commented.c_str()), view("m"),
                                          view("f.fx"), &errors))
        << errors;
    EXPECT_EQ(techniques->size(), 1u);
    EXPECT_EQ(samplers->size(), 1u);
    EXPECT_FALSE(qdPrepareEffectSourceD3D9(samplers, techniques, expanded, view("/* a\nb */\nfloat4 x;\n"), view("m"),
                                           view("g.fx"), &errors));
    EXPECT_EQ(errors, "g.fx:3: no techniques found\n");
}

// Runs the whole chain: the source is prepared, and then each stage is compiled from the expanded
// text with the entry and profile read from the technique, as a material would ask for them.
TEST_F(CompilePath, APreparedEffectCompilesEveryPass)
{
    const char* const effect = "#ifdef QD_PS3\nps3 only syntax\n#endif\n"
                               "float4x4 WorldViewProjection;\nfloat4 Tint;\n"
                               "sampler2D Diffuse = sampler_state { MinFilter = Linear; };\n"
                               "struct VsOut { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
                               "VsOut vs(float4 p : POSITION, float2 uv : TEXCOORD0)\n"
                               "{ VsOut o; o.p = mul(p, WorldViewProjection); o.uv = uv; return o; }\n"
                               "float4 ps(float2 uv : TEXCOORD0) : COLOR { return tex2D(Diffuse, uv) * Tint; }\n"
                               "technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps();"
                               " QdBlend = blend; } }\n";
    const std::vector<SamplerStateList>* samplers = nullptr;
    const std::vector<MaterialTechnique>* techniques = nullptr;
    PureString expanded;
    std::string errors;
    ASSERT_TRUE(qdPrepareEffectSourceD3D9(samplers, techniques, expanded, view(effect), view("m"), view("e.fx"), &errors))
        << errors;
    const MaterialPass& pass = (*techniques)[0].passes[0];
    const std::string vsEntry = pass.vertexEntry, vsProfile = pass.vertexProfile;
    qdCompileProgramD3D9({}, code, D3D9CompileMode::Plain, 0, parameters, &defaults, messages, expanded,
                         view(vsEntry.c_str()), view(vsProfile.c_str()));
    ASSERT_FALSE(code.empty()) << std_(messages);
    // vs reads only the matrix, so Tint and Diffuse are not listed here; the pixel stage below
    // gets those two and not the matrix.
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_TRUE(parameters[0].name.equals(view("WorldViewProjection")));
    qdCompileProgramD3D9({}, code, D3D9CompileMode::Plain, 0, parameters, &defaults, messages, expanded,
                         view(pass.pixelEntry.c_str()), view(pass.pixelProfile.c_str()));
    ASSERT_FALSE(code.empty()) << std_(messages);
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_TRUE(parameters[0].name.equals(view("Tint")));
    EXPECT_TRUE(parameters[1].name.equals(view("Diffuse")));
}

// ---- the cache file

void putWord(std::vector<u8>& b, u32 v)
{
    // Puts the lowest byte first whatever the host's order, so 0x01020304 is stored as 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
}

// Writes the cache, reads it into a second one and writes that again. Equal bytes show that
// nothing was lost on the way, with a good and a failed program among the entries.
TEST_F(CompilePath, CacheFileRoundTripsAndKeepsNullApartFromEmpty)
{
    d3d9(kPixel);
    d3d9(kBroken);
    ShaderCache& c = qdShaderCache();
    // Mixes null and empty texts on purpose: text1 is null and text2 is empty, and the list holds
    // a text followed by a null.
    c.effects.push_back({String(), 5, str(""), 6, {str("a"), String()}, str("t3"), {1, 2, 3}});
    c.d3d11.push_back({});
    c.d3d11[0].source = str("");
    std::vector<u8> bytes;
    c.write(bytes);
    // Writing clears the flag that the two compiles had set, so a cache just written doesn't ask
    // to be written again.
    EXPECT_FALSE(c.changed);

    ShaderCache loaded;
    std::string error;
    ASSERT_TRUE(loaded.read(bytes.data(), bytes.size(), error)) << error;
    std::vector<u8> again;
    loaded.write(again);
    EXPECT_EQ(again, bytes);
    ASSERT_EQ(loaded.d3d9.size(), 2u);
    EXPECT_EQ(loaded.d3d9[0].code, c.d3d9[0].code);
    EXPECT_TRUE(ShaderConstantInfo::sameLayout(loaded.d3d9[0].parameters, c.d3d9[0].parameters));
    EXPECT_TRUE(loaded.effects[0].text1.isNull());
    EXPECT_FALSE(loaded.effects[0].text2.isNull());
    EXPECT_TRUE(loaded.effects[0].texts[1].isNull());
    EXPECT_FALSE(loaded.d3d11[0].source.isNull());
    // Length 0 and "no text" are different keys.
    EXPECT_EQ(loaded.find(ShaderTarget::D3D11, 0, PureString(), PureString(), PureString(), {}), nullptr);
    EXPECT_NE(loaded.find(ShaderTarget::D3D11, 0, PureString("", 0), PureString(), PureString(), {}), nullptr);

    // The golden tail: four table counts framing the entries, then eight zero words.
    std::vector<u8> tail;
    for (int i = 0; i < 8; ++i)
        putWord(tail, 0);
    ASSERT_GE(bytes.size(), tail.size());
    // Eight words of four bytes are the last 32 bytes.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - 32));
}

// Pins the layout of the file: with no entries it is 13 zero words, 52 bytes. Adding, dropping or
// resizing a field of this frame shows up here, and so does a reader that no longer accepts the
// same bytes.
TEST(ShaderCacheFile, EmptyCacheGoldenBytes)
{
    ShaderCache c;
    std::vector<u8> bytes;
    c.write(bytes);
    EXPECT_EQ(bytes, std::vector<u8>(13 * 4, 0));
    std::string error;
    EXPECT_TRUE(c.read(bytes.data(), bytes.size(), error));
}

// A cache file is taken whole or not at all. Each kind of damage must make read return false and
// leave the entries already in the cache as they were.
TEST_F(CompilePath, CutOrAlteredCacheFilesAreRefusedWhole)
{
    d3d9(kPixel);
    std::vector<u8> bytes;
    qdShaderCache().write(bytes);
    std::string error;
    ShaderCache c;
    c.d3d9.push_back({}); // what was there stays when a file is refused
    // Tries every length from 0 to one byte short of the whole, so a length check left out at any
    // single field would be found.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        ASSERT_FALSE(c.read(bytes.data(), cut, error)) << cut;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(c.d3d9.size(), 1u);
    std::vector<u8> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(c.read(longer.data(), longer.size(), error));
    EXPECT_EQ(error, "bytes follow the end of the cache");

    // A count larger than the file, and code that is no complete code stream.
    std::vector<u8> hugeCount = bytes;
    // Bytes are stored lowest first, so these two make the first word at least 0x7F0000FF. The
    // reader must refuse such a count and not try to make room for that many entries.
    hugeCount[0] = 0xFF;
    hugeCount[3] = 0x7F;
    EXPECT_FALSE(c.read(hugeCount.data(), hugeCount.size(), error));
    const ShaderProgramEntry& e = qdShaderCache().d3d9[0];
    ASSERT_FALSE(e.code.empty());
    std::vector<u8> flipped = bytes;
    // Flip the code's end token (the word before the parameter count).
    const size_t codeEnd = [&] {
        // Looks for the place where the last four bytes of the code stand with its first eight at
        // the right distance before them. With the last word at i, the code begins at i - size +
        // 4. Testing both ends avoids stopping at an equal word elsewhere in the file.
        for (size_t i = 0; i + 4 <= flipped.size(); ++i)
            if (std::equal(e.code.end() - 4, e.code.end(), flipped.begin() + static_cast<long>(i)) &&
                std::equal(e.code.begin(), e.code.begin() + 8, flipped.begin() + static_cast<long>(i) - static_cast<long>(e.code.size()) + 4))
                return i;
        // 0 can serve as "not found" because the file starts with a count, so no code can end
        // there.
        return size_t(0);
    }();
    ASSERT_NE(codeEnd, 0u);
    // One changed bit leaves every length and count as it was, so only a look at the code itself
    // can find the damage.
    flipped[codeEnd] ^= 0x01;
    EXPECT_FALSE(c.read(flipped.data(), flipped.size(), error));
    EXPECT_EQ(error, "a program's code is not a complete code stream");
    EXPECT_EQ(c.d3d9.size(), 1u);
    // The entry put in at the start has no code, while the one in the file has. This shows that
    // the old entry is still there and was not exchanged for the one read.
    EXPECT_TRUE(c.d3d9[0].code.empty());
}

// Follows the switch and the changed flag through a run of the program: save with the switch off,
// then save and load with it on, then a hit, and last a damaged file.
TEST_F(CompilePath, FileIsReadAndWrittenOnlyWithTheSwitchAndWhenChanged)
{
    const std::string path = ::testing::TempDir() + "shader_tests_cache.dat";
    const PureString p(path.data(), static_cast<s32>(path.size()));
    std::remove(path.c_str());
    d3d9(kPixel);
    qdShaderCache().save(p); // switch off: nothing written, tables freed
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
    EXPECT_TRUE(qdShaderCache().d3d9.empty());

    qdShaderCacheFileEnabled = true;
    d3d9(kPixel);
    qdShaderCache().save(p);
    qdShaderCache().load(p);
    EXPECT_EQ(qdShaderCache().d3d9.size(), 1u);
    EXPECT_FALSE(qdShaderCache().changed);
    d3d9(kPixel); // a hit: nothing to write at exit
    EXPECT_FALSE(qdShaderCache().changed);

    // A damaged file is ignored, the cache starts empty and is written again.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // The mode "r+b" keeps the contents, so only the first byte is overwritten and the length
    // stays right. The file is damaged, not short.
    std::fputc(0x55, f);
    std::fclose(f);
    // Emptied first, so that an entry left from before can't be mistaken for one taken from the
    // damaged file.
    qdShaderCache().clear();
    qdShaderCache().load(p);
    EXPECT_TRUE(qdShaderCache().d3d9.empty());
    EXPECT_TRUE(qdShaderCache().changed);
    // The fixture clears the cache but not this switch. Left on, it would let later tests write
    // files as well.
    qdShaderCacheFileEnabled = false;
    std::remove(path.c_str());
}

// What stands beside the program under the cache's name, or under its
// temporary's, is outside input: each load and save runs in a child with a
// deadline, so that one waiting on a pipe or reading an endless device fails
// here instead of holding the suite.
TEST_F(CompilePath, OddFilesUnderTheCachesNamesNeitherHangNorExhaust)
{
    namespace fs = std::filesystem;
    std::string root;
    ASSERT_TRUE(kvtest::makeTempFolder("kv_shader_cache", root));
    const std::string path = root + "/shadercache4.dat", tmp = path + ".tmp";
    const PureString p(path.data(), static_cast<s32>(path.size()));
    qdShaderCacheFileEnabled = true;
    // Starts each kind with an empty folder, as a file or link left by the one before would get in
    // the way of the next.
    auto reset = [&] {
        fs::remove_all(root);
        fs::create_directories(root);
    };
    // A file that can't be opened reads as empty text, so the check at the end fails for a missing
    // cache and an empty one alike.
    auto fileText = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Each kind is a trap of its own: opening a pipe for reading normally waits for a writer,
    // /dev/zero never comes to an end, a folder is no file to read or replace, and the large file
    // is over the size limit.
    enum Kind { Fifo, Zero, Folder, Large };
    auto make = [](const std::string& name, Kind kind) {
        switch (kind) {
        case Fifo: return ::mkfifo(name.c_str(), 0600) == 0;
        case Zero: return ::symlink("/dev/zero", name.c_str()) == 0;
        case Folder: return ::mkdir(name.c_str(), 0700) == 0;
        case Large: {
            // Sparse: past the bound without taking the disk.
            std::ofstream(name).put('x');
            // truncate makes the file longer here, to one byte more than kMaxFileBytes, the
            // smallest size above the limit.
            return ::truncate(name.c_str(), static_cast<off_t>(ShaderCache::kMaxFileBytes) + 1) == 0;
        }
        }
        return false;
    };
    // Under the cache's own name: ignored, the cache starts empty and is
    // written over it at exit.
    for (Kind kind : {Fifo, Zero, Folder, Large}) {
        SCOPED_TRACE(kind);
        reset();
        ASSERT_TRUE(make(path, kind));
        qdShaderCache().clear();
        EXPECT_EQ(kvtest::runInChild([&] {
                      // The cache is inspected inside the child, because only the returned number
                      // is brought back: 0 if the cache is empty and marked as changed, 1 if not.
                      qdShaderCache().load(p);
                      return qdShaderCache().d3d9.empty() && qdShaderCache().changed ? 0 : 1;
                  }),
                  0);
        // A folder can't be replaced by renaming a file over it, so there is no written cache to
        // look at for this kind.
        if (kind == Folder)
            continue;
        // Compiled before the child starts, so that the child has an entry to write.
        d3d9(kPixel);
        EXPECT_EQ(kvtest::runInChild([&] {
                      qdShaderCache().save(p);
                      return 0;
                  }),
                  0);
        // The entry compiled above is dropped first, so the one counted after loading can only
        // come from the file that the child wrote.
        qdShaderCache().clear();
        qdShaderCache().load(p);
        EXPECT_EQ(qdShaderCache().d3d9.size(), 1u) << "written over it at exit";
    }
    // Under the temporary's name: a killed run's file is replaced; a pipe,
    // device link or folder is left as it was and the cache not written.
    for (Kind kind : {Fifo, Zero, Folder}) {
        SCOPED_TRACE(kind);
        reset();
        ASSERT_TRUE(make(tmp, kind));
        qdShaderCache().clear();
        d3d9(kPixel);
        EXPECT_EQ(kvtest::runInChild([&] {
                      qdShaderCache().save(p);
                      return 0;
                  }),
                  0);
        EXPECT_FALSE(fs::exists(path));
        std::error_code error;
        // symlink_status looks at the link itself. Following it would report the device behind
        // /dev/zero and hide whether the link was still there.
        EXPECT_EQ(fs::symlink_status(tmp, error).type(), kind == Fifo   ? fs::file_type::fifo
                                                         : kind == Zero ? fs::file_type::symlink
                                                                        : fs::file_type::directory);
    }
    reset();
    // An ordinary file is the one thing under this name that save replaces. Reading or writing it
    // can't block, so this save runs without a child.
    std::ofstream(tmp) << "left by a killed run";
    qdShaderCache().clear();
    d3d9(kPixel);
    qdShaderCache().save(p);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_FALSE(fileText(path).empty());
    qdShaderCacheFileEnabled = false;
    fs::remove_all(root);
}

// Everything after the last separator, a slash or a backslash, is replaced by the cache's name,
// and that separator comes out as a slash: "dir\kevala2" gives "dir/shadercache4.dat". Separators
// further left stay as they are, as in "C:\game\bin". A program name without a folder, or an empty
// one, gives the bare file name.
TEST(ShaderCacheFile, PathBesideTheProgram)
{
    const struct {
        const char* program;
        const char* path;
    } cases[] = {
        {"/opt/game/kevala2", "/opt/game/shadercache4.dat"},
        {"C:\\game\\bin/kevala2.exe", "C:\\game\\bin/shadercache4.dat"},
        {"dir\\kevala2", "dir/shadercache4.dat"},
        {"kevala2", "shadercache4.dat"},
        {"", "shadercache4.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qdShaderCachePath(view(c.program)), c.path);
}

} // namespace
} // namespace Qd
