/*
 * Compiles one small effect text for several material targets and checks the material that
 * results. describe() supplies the techniques, flags and texture parameter to merge in, and
 * objects() the tables that turn a texture id into a slot. One test takes the whole route through
 * qdCompileMaterialForTarget(); the others call the compile and merge steps themselves to see the
 * state between them and the refusals. Merging compares technique counts and names, so the
 * programs must have been compiled into the material first.
 */
#include "engine/material/material_target_compile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Qd {
namespace {

// A null data pointer becomes an empty string, since std::string must not be built from null. The
// length is passed on, so no terminator is relied upon.
std::string text(const InternedString& s) { return s.data() ? std::string(s.data(), size_t(s.length())) : ""; }

// Two techniques; the first ends in a pass without programs (its restore
// pass). The vertex stage reads a matrix named by a semantic in another
// letter case; the pixel stage reads a bound texture's sampler, an unbound
// initialised float3, an unbound sampler and an unbound float4x4.
const char* kEffect =
    "float4x4 worldview;\n"
    "float3 Glow = float3(0.25, 0.5, 1);\n"
    "float4x4 Extra;\n"
    "sampler2D DiffuseSampler;\n"
    "sampler2D Other;\n"
    "float4 vs(float4 p : POSITION) : POSITION { return mul(p, worldview); }\n"
    "float4 ps(float2 uv : TEXCOORD0) : COLOR {\n"
    "  return tex2D(DiffuseSampler, uv) * float4(Glow, 1) + tex2D(Other, uv) + Extra[0]; }\n"
    "#ifdef QD_D3D9_RETAIL\n"
    "technique Lit { pass P0 { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); }\n"
    "  pass Restore { } }\n"
    "#endif\n"
    "technique Plain { pass P0 { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }\n";

// Names and order match the two techniques kEffect yields for the retail target, as the merge
// requires. Tests that need a mismatch alter the copy they get.
MaterialDescription describe(const char* source)
{
    MaterialDescription d;
    d.hasSource = true;
    d.source = source;
    d.techniques.resize(2);
    d.techniques[0].name = "Lit";
    d.techniques[0].flags = 0x20;
    d.techniques[0].variants[3] = 9;
    d.techniques[1].name = "Plain";
    d.defaultTechnique = 1;
    MaterialDescription::Parameter tex;
    // This parameter is what binds the effect's DiffuseSampler, although the two names end
    // differently; the sampler is therefore not listed again among the unbound ones.
    tex.name = "DiffuseTexture";
    tex.type = 8;
    tex.value[0] = 5; // texture id 5
    d.parameters.push_back(tex);
    return d;
}

MaterialObjectList objects()
{
    // Ids and slots are parallel arrays: id 5 sits at index 1, so it maps to slot 11.
    MaterialObjectList o;
    o.textures = {nullptr, nullptr};
    o.textureIds = {4, 5};
    o.textureSlots = {10, 11};
    o.slotTextures = {nullptr, nullptr};
    return o;
}

TEST(MaterialTargetCompile, RetailBuildsEveryPassAndMergesTheDescription)
{
    // The mode changes the type stored for the unbound float3, 14 for mode 0 and 2 for mode 1; the
    // other expectations hold for both.
    for (int kvl2 = 0; kvl2 < 2; ++kvl2) {
        SCOPED_TRACE(kvl2);
        EffectMaterial m;
        m.name = InternedString("m", 1);
        std::string messages;
        const std::map<std::string, s32> options = {{"QdExporter::kvl2Mode", kvl2}};
        ASSERT_TRUE(qdCompileMaterialForTarget(MaterialTarget::D3D9Retail, m, describe(kEffect), options, objects(),
                                               messages))
            << messages;
        EXPECT_EQ(m.targetKind, 7u);
        EXPECT_EQ(m.sourceBlobIndex, -1);
        EXPECT_EQ(text(m.source), kEffect);
        ASSERT_EQ(m.techniques.size(), 2u);
        const EffectMaterial::Technique& lit = m.techniques[0];
        EXPECT_EQ(lit.flags, 0x20u); // the description's flags replace the parsed ones
        EXPECT_EQ(lit.variants[3], 9);
        ASSERT_EQ(lit.passes.size(), 2u);
        EXPECT_FALSE(lit.passes[0].vertexProgram.empty());
        EXPECT_FALSE(lit.passes[0].pixelProgram.empty());
        // The pass without programs is kept as an entry of its own, not skipped.
        EXPECT_TRUE(lit.passes[1].vertexProgram.empty());
        EXPECT_EQ(m.defaultTechnique, 1);
        // The bound texture's id became its cache slot; the unbound constants
        // follow once each, the semantic matrix left out.
        ASSERT_EQ(m.parameters.size(), 4u);
        EXPECT_EQ(text(m.parameters[0].name), "DiffuseTexture");
        EXPECT_EQ(m.parameters[0].value[0], 11u);
        EXPECT_FALSE(m.parameters[0].resolved);
        const std::string names[] = {text(m.parameters[1].name), text(m.parameters[2].name),
                                     text(m.parameters[3].name)};
        EXPECT_EQ(names[0], "Glow");
        EXPECT_EQ(m.parameters[1].type, kvl2 ? 2u : 14u);
        float glow[3];
        // Parameter values are compared as integers elsewhere, so the float bits are copied out
        // instead of converted.
        std::memcpy(glow, m.parameters[1].value, sizeof glow);
        EXPECT_EQ(glow[0], 0.25f);
        EXPECT_EQ(glow[2], 1.0f);
        EXPECT_EQ(names[1], "Extra");
        EXPECT_EQ(m.parameters[2].type, 6u);
        // Extra has no initialiser in the effect, so its value starts at 0.
        EXPECT_EQ(m.parameters[2].value[0], 0u);
        EXPECT_EQ(names[2], "Other");
        EXPECT_EQ(m.parameters[3].type, 8u);
        // An unbound sampler is marked resolved, whereas the texture bound by the description is
        // not.
        EXPECT_TRUE(m.parameters[3].resolved);
    }
}

TEST(MaterialTargetCompile, ARestorePassGetsTheFlagWithoutADescription)
{
    EffectMaterial m;
    std::string messages;
    // No merge follows, so these flags are the ones the compile step set itself: Lit ends in a
    // pass without programs, Plain does not.
    ASSERT_TRUE(qdCompileMaterialPrograms(MaterialTarget::D3D9Retail, m, describe(kEffect), messages)) << messages;
    EXPECT_EQ(m.techniques[0].flags, EffectMaterial::kTechniqueRestorePass);
    EXPECT_EQ(m.techniques[1].flags, 0u);
}

TEST(MaterialTargetCompile, MergeRefusalsAndDroppedTechniques)
{
    EffectMaterial m;
    std::string messages;
    ASSERT_TRUE(qdCompileMaterialPrograms(MaterialTarget::D3D9Retail, m, describe(kEffect), messages)) << messages;
    // Leaves exactly one parameter, so the check after the refusal can show that a refused merge
    // adds none.
    m.parameters.resize(1);
    MaterialDescription d = describe(kEffect);
    d.techniques.pop_back();
    EXPECT_FALSE(qdMergeMaterialDescription({}, m, d, objects(), messages));
    // The description's count comes first, then the material's.
    EXPECT_EQ(messages, "technique mismatch: 1 != 2");
    EXPECT_EQ(m.parameters.size(), 1u);

    d = describe(kEffect);
    // Names are compared by exact letter case, so this one letter is enough for a refusal.
    d.techniques[1].name = "plain";
    messages.clear();
    EXPECT_FALSE(qdMergeMaterialDescription({}, m, d, objects(), messages));
    EXPECT_EQ(messages, "technique name differs: 'plain' vs. 'Plain'");

    d = describe(kEffect);
    // A dropped technique is emptied in place instead of erased, so the index of the one after it
    // does not shift.
    d.techniques[0].flags = MaterialDescription::kDropTechnique;
    ASSERT_TRUE(qdMergeMaterialDescription({}, m, d, objects(), messages));
    EXPECT_TRUE(m.techniques[0].passes.empty());
    EXPECT_EQ(m.techniques[0].name.data(), nullptr);
    EXPECT_EQ(m.techniques[0].flags, 0u);
}

TEST(MaterialTargetCompile, TargetsSelectTheirBranchesAndCompilers)
{
    // Without QD_D3D9_RETAIL only one technique is left.
    EffectMaterial m;
    std::string messages;
    ASSERT_TRUE(qdCompileMaterialPrograms(MaterialTarget::D3D11, m, describe(kEffect), messages)) << messages;
    EXPECT_EQ(m.targetKind, 5u);
    ASSERT_EQ(m.techniques.size(), 1u);
    EXPECT_FALSE(m.techniques[0].passes[0].vertexProgram.empty());

    // The same material is compiled again. The empty vertex program shows that the D3D11 result
    // was replaced, and that this target succeeds without producing one.
    ASSERT_TRUE(qdCompileMaterialPrograms(MaterialTarget::Glsl, m, describe(kEffect), messages)) << messages;
    EXPECT_EQ(m.targetKind, 4u);
    EXPECT_TRUE(m.techniques[0].passes[0].vertexProgram.empty());

    struct Refused {
        MaterialTarget target;
        const char* source;
        const char* message;
    };
    // The two Ps3 rows differ in how far they get: vs_2_0 is refused as an unknown profile and
    // reported with its pass name, while the vs_3_0 of kEffect gets as far as the missing SDK.
    const Refused cases[] = {
        {MaterialTarget::Ps3, kEffect, "CELL SDK not available"},
        {MaterialTarget::Ps3, "float4 v() : POSITION { return 0; }\ntechnique T { pass Q { VertexShader = compile vs_2_0 v(); } }",
         "Error at Q: unknown vertex shader profile: vs_2_0\n"},
        {MaterialTarget::Xbox360, kEffect, "not available"},
        {MaterialTarget::WiiU, kEffect, "Cafe SDK not available"},
        {MaterialTarget::D3D9Retail, "technique T { pass P { ", "<state> expected"},
        {MaterialTarget(2), kEffect, "no compile for target kind 2"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.message);
        EffectMaterial r;
        messages.clear();
        EXPECT_FALSE(qdCompileMaterialPrograms(c.target, r, describe(c.source), messages));
        // A substring is enough, since the parser or compiler may put more text around it.
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        // A refused compile must not leave half-built techniques behind.
        EXPECT_TRUE(r.techniques.empty());
    }
}

} // namespace
} // namespace Qd
