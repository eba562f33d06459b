/*
 * Checks how an effect material turns its description into a per-device record and what it then
 * sends to the device. The first group of tests reads the record: registers found by name,
 * translated states, use counts. The second calls beginPass, setObjectParameters and endPasses,
 * and looks at the recorded register contents, the logged calls and the cached render states. Most
 * tests go through one fixture that builds a model, loads a material from it and creates its
 * device objects; those must exist before a record can be read or a pass begun.
 */
#include "material_test_support.h"

#include "engine/scene/light.h"

#include <gtest/gtest.h>
#include <memory>

namespace MaterialTest {
namespace {

// A material of one technique whose programs declare the constants given.
struct Built {
    // Declared before the material pointer and destroyed after the destructor body, so model and
    // device are still there while the material is released.
    Model model;
    Device dev;
    EffectMaterial* m = nullptr;
    ~Built()
    {
        // Null if make() was not called. Device objects go first, while the material still holds
        // its reference.
        if (m) {
            m->releaseDeviceObjects(*dev.device);
            m->release();
        }
    }
    // Adds one vertex and one pixel program that declare the given constants, then one pass per
    // entry of passStates, all sharing the two programs. The default, a list with one empty list,
    // means a single pass without states; an empty outer list would mean no passes at all. The
    // assertion at the end leaves only this function, not the calling test, and m is already set
    // by then, so the destructor still cleans up.
    void make(const std::vector<ShaderConstantInfo>& vertex, const std::vector<ShaderConstantInfo>& pixel,
              std::vector<ParamSpec> parameters, std::vector<std::vector<std::pair<u32, u32>>> passStates = {{}},
              u32 techniqueFlags = 0, std::vector<SamplerSpec> samplers = {})
    {
        const s32 vp = model.addProgram({1, 2, 3, 4}, vertex);
        const s32 pp = model.addProgram({5, 6, 7, 8}, pixel);
        MaterialSpec s;
        s.samplers = std::move(samplers);
        TechniqueSpec t;
        t.name = "t";
        t.flags = techniqueFlags;
        for (size_t i = 0; i < passStates.size(); ++i)
            t.passes.push_back({"p" + std::to_string(i), u32(vp), u32(pp), u32(model.addStates(passStates[i]))});
        s.techniques = {t};
        s.parameters = std::move(parameters);
        m = model.load(s);
        ASSERT_TRUE(m->createDeviceObjects(*dev.device));
    }
    // Dereferences without a check, so call it only while the material has device objects;
    // passRecord() gives null after the last release.
    const PassDeviceRecord& record(u32 selector = 0) { return *m->passRecord(*dev.device, selector); }
};

constexpr u32 kF1 = 0x3F800000u; // 1.0f
constexpr u32 kF2 = 0x40000000u; // 2.0f

// In constant() the numbers are the kind (12 for the samplers, 3 for the rest), the first register
// and, where given, the number of registers. The record keeps two registers per name, index 0 for
// the vertex program and 1 for the pixel program, with -1 where that program has no matching
// constant.
TEST(MaterialDeviceRecords, MatchParametersAndSemanticsToRegisters)
{
    Built b;
    b.make({constant("WORLDVIEWPROJ", 3, 0, 4), constant("World", 3, 4, 3), constant("tint", 3, 8),
            constant("jointMatrices", 3, 20), constant("unknown", 3, 30)},
           {constant("diffuseSampler", 12, 2), constant("worldviewprojection", 3, 5), constant("glossSampler", 12, 3),
            constant("colourSampler", 12, 4), constant("World", 3, 9)},
           {{"diffuseTexture", 8, false, {}, ""},
            {"gloss", 8, false, {}, ""},
            {"colour", 2, true, {0, 0, 0, 0}, ""},
            {"tint", 2, true, {0, 0, 0, 0}, ""},
            {"World", 2, true, {0, 0, 0, 0}, ""}});
    const PassDeviceRecord& r = b.record();
    const auto wvp = s32(MaterialSemantic::WorldViewProjection);
    const auto world = s32(MaterialSemantic::World);
    // Both spellings, WORLDVIEWPROJ and worldviewprojection, reach the same semantic, so case is
    // ignored and the short form accepted.
    EXPECT_EQ(r.semantic[wvp][0], 0);
    EXPECT_EQ(r.semantic[wvp][1], 5);
    // The parameter named "World" takes both constants before the semantic.
    EXPECT_EQ(r.semantic[world][0], -1);
    EXPECT_EQ(r.semantic[world][1], -1);
    // A parameter's registers sit at 2 x index for the vertex program and 2 x index + 1 for the
    // pixel program. "World" is parameter 4, so entries 8 and 9 hold its registers 4 and 9.
    EXPECT_EQ(r.parameterRegisters[8], 4);
    EXPECT_EQ(r.parameterRegisters[9], 9);
    // diffuseTexture binds diffuseSampler, gloss binds glossSampler, a float
    // parameter "colour" does not bind colourSampler.
    EXPECT_EQ(r.parameterRegisters[1], 2);
    EXPECT_EQ(r.parameterRegisters[3], 3);
    EXPECT_EQ(r.parameterRegisters[5], -1);
    // "tint" is parameter 3 and only the vertex program declares it: entry 6 holds register 8,
    // entry 7 stays -1.
    EXPECT_EQ(r.parameterRegisters[6], 8);
    EXPECT_EQ(r.parameterRegisters[7], -1);
    // Joint matrices are found by constant name alone, without a parameter; the program declares
    // no joint quaternions, hence -1 below.
    EXPECT_EQ(r.jointMatrices, 20);
    EXPECT_EQ(r.jointQuaternions, -1);
    EXPECT_NE(r.vertexShader, nullptr);
    EXPECT_NE(r.pixelShader, nullptr);
}

// States are given as pairs of material code and value and must come out as device states. Code 4
// is the cull mode, and its place in the list decides how it is kept.
TEST(MaterialDeviceRecords, CullAndStatesAreTranslatedOnce)
{
    Built b;
    b.make({}, {constant("diffuseSampler", 12, 1)}, {},
           {{{4, 1}, {5, 1}, {9, 3}, {30, 7}}, {{5, 0}, {4, 3}}}, 0,
           {{"diffuseSampler", {{4, 4}, {5, 4}, {1, 3}}}, {"vertexOnly", {{1, 1}}}});
    const PassDeviceRecord& first = b.record(0);
    // The leading pair {4, 1} moves to the cull field and is missing from the state list, which
    // starts with the second pair.
    EXPECT_EQ(first.cull, 1u);
    // Values are translated as well as codes: blend operation 3 becomes 4. Code 30 comes out as
    // state 0 with its value 7 unchanged.
    EXPECT_EQ(first.renderStates,
              (std::vector<StatePair>{{GpuRs::AlphaBlendEnable, 1}, {GpuRs::BlendOp, 4}, {0, 7}}));
    // Three, not four: no constant is named "vertexOnly", so that sampler has no register and its
    // state is dropped. The entries are indexed below, so a wrong size has to stop the test here.
    ASSERT_EQ(first.samplerStates.size(), 3u);
    // Magnification anisotropic is stored as linear; minification keeps it.
    EXPECT_EQ(first.samplerStates[0].sampler, 1u);
    EXPECT_EQ(first.samplerStates[0].state, GpuSamp::MagFilter);
    EXPECT_EQ(first.samplerStates[0].value, GpuFilter::Linear);
    EXPECT_EQ(first.samplerStates[1].value, GpuFilter::Anisotropic);
    EXPECT_EQ(first.samplerStates[2].state, GpuSamp::AddressU);
    // A cull pair that is not first is an ordinary state; the cull stays unset.
    const PassDeviceRecord& second = b.record(1);
    EXPECT_EQ(second.cull, PassDeviceRecord::kCullNotSet);
    EXPECT_EQ(second.renderStates, (std::vector<StatePair>{{GpuRs::AlphaBlendEnable, 0}, {GpuRs::CullMode, 3}}));
}

// make() has already created the device objects once, so the count starts at 1. The second create
// raises it to 2, one release brings it back to 1 and the record must survive; only the release
// that reaches zero removes it.
TEST(MaterialDeviceRecords, UsesAreCountedPerDeviceAndShadersShared)
{
    Built b;
    b.make({}, {}, {});
    EXPECT_EQ(b.dev.device->vertexShaderRecords(), 1u);
    EXPECT_TRUE(b.m->createDeviceObjects(*b.dev.device));
    EXPECT_EQ(b.m->deviceUses(*b.dev.device), 2);
    b.m->releaseDeviceObjects(*b.dev.device);
    EXPECT_NE(b.m->passRecord(*b.dev.device, 0), nullptr);
    // A second material with the same bytes shares the device shaders.
    EffectMaterial* other = b.m->clone();
    other->createDeviceObjects(*b.dev.device);
    // Still one: shaders are shared by their bytes, not by material, and the clone carries the
    // same ones.
    EXPECT_EQ(b.dev.device->vertexShaderRecords(), 1u);
    other->releaseDeviceObjects(*b.dev.device);
    delete other;
    b.m->releaseDeviceObjects(*b.dev.device);
    // Last use gone: the record disappears, and with it the last holder of the shader.
    EXPECT_EQ(b.m->passRecord(*b.dev.device, 0), nullptr);
    EXPECT_EQ(b.dev.device->vertexShaderRecords(), 0u);
}

TEST(MaterialDeviceRecords, AMaterialWithManyParametersGetsARecordOfItsSize)
{
    // 150 parameters and 40 states: far more than a fixed record of 192 words holds.
    std::vector<ParamSpec> params;
    std::vector<ShaderConstantInfo> pixel;
    for (u32 i = 0; i < 150; ++i) {
        const std::string n = "p" + std::to_string(i);
        // Each value differs from its neighbour by one in the last bit, so a value sent to the
        // wrong register shows in an exact comparison.
        params.push_back({n, 1, true, {0x3F800000u + i}, ""});
        pixel.push_back(constant(("p" + std::to_string(i)).c_str(), 3, i));
    }
    std::vector<std::pair<u32, u32>> states;
    // The same code forty times with different values; all are kept, as repeated states are not
    // merged.
    for (u32 i = 0; i < 40; ++i)
        states.push_back({15, i});
    Built b;
    b.make({}, pixel, params, {states});
    const PassDeviceRecord& r = b.record();
    // Two entries per parameter, 2 x 150. The last, 299, is the pixel register of parameter 149.
    EXPECT_EQ(r.parameterRegisters.size(), 300u);
    EXPECT_EQ(r.parameterRegisters[299], 149);
    EXPECT_EQ(r.renderStates.size(), 40u);
    b.m->beginPass(*b.dev.device, 0);
    // The expected float is made from its bits, 149 steps above 1.0, since a decimal literal could
    // round to a neighbour.
    float expected;
    const u32 bits = 0x3F800000u + 149;
    std::memcpy(&expected, &bits, 4);
    EXPECT_EQ(reg(b.dev.rec(), false, 149), (std::vector<float>{expected, 0, 0, 0}));
}

// One parameter of each type tested, in registers of its own, so each expected vector below shows
// the conversion for one type. In reg() true selects the vertex registers and false the pixel
// registers.
TEST(EffectMaterialDraw, BeginPassUploadsParametersByType)
{
    Built b;
    // Element i holds the float i, so the uploaded numbers tell directly which element went where.
    std::vector<u32> matrix(16);
    for (u32 i = 0; i < 16; ++i) {
        const float f = float(i);
        std::memcpy(&matrix[i], &f, 4);
    }
    // The object table does not own its nodes: the test does.
    const std::unique_ptr<Fp::DirectionalLight> owned(new Fp::DirectionalLight());
    Fp::DirectionalLight* light = owned.get();
    light->diffuse[0] = 0.5f;
    light->diffuse[1] = 1.0f;
    light->diffuse[2] = 0.25f;
    light->lightValue = 2.0f;
    // The first light in the table, so "lamp" and "lit" refer to it with index 0.
    b.model.table.spaces.append(light);
    b.make({constant("scale", 3, 0), constant("colour", 3, 1), constant("xf", 3, 2, 4), constant("raw", 3, 6, 4),
            constant("count", 3, 10)},
           {constant("colour", 3, 3), constant("lamp", 3, 4), constant("lit", 3, 5)},
           {{"scale", 1, true, {kF2}, ""},
            {"colour", 2, true, {kF1, kF2, 0, kF1}, ""},
            {"xf", 5, true, matrix, ""},
            {"raw", 6, true, matrix, ""},
            {"count", 0, true, {7}, ""},
            {"lamp", 10, true, {0}, ""},
            {"lit", 12, true, {0, 1}, ""}});
    // Parameter 1 is "colour": its four words (1, 2, 0, 1), alpha included, go up halved.
    b.m->setParameterIntensity(1, 0.5f);
    GpuRecordingDevice& rec = b.dev.rec();
    // Drops what loading and device creation logged, so the counts below cover beginPass() alone.
    rec.clearLog();
    ASSERT_NE(b.m->beginPass(*b.dev.device, 0), nullptr);
    // A single float fills x; the rest of the register is zero.
    EXPECT_EQ(reg(rec, true, 0), (std::vector<float>{2, 0, 0, 0}));
    EXPECT_EQ(reg(rec, true, 1), (std::vector<float>{0.5f, 1, 0, 0.5f}));
    EXPECT_EQ(reg(rec, false, 3), (std::vector<float>{0.5f, 1, 0, 0.5f}));
    // Type 5 goes up transposed, type 6 as stored.
    EXPECT_EQ(reg(rec, true, 2), (std::vector<float>{0, 4, 8, 12}));
    EXPECT_EQ(reg(rec, true, 6), (std::vector<float>{0, 1, 2, 3}));
    // The light's diffuse colour times its lightValue: (0.5, 1, 0.25) x 2 = (1, 2, 0.5), with w
    // zero.
    EXPECT_EQ(reg(rec, false, 4), (std::vector<float>{1, 2, 0.5f, 0}));
    // Light colour times the other parameter's words, without its own intensity.
    EXPECT_EQ(reg(rec, false, 5), (std::vector<float>{1, 4, 0, 0}));
    // "count" has type 0, which is not uploaded even though the program has a register of that
    // name.
    EXPECT_EQ(rec.count("setVertexShaderConstants 10"), 0u);
    EXPECT_EQ(rec.count("setVertexShader 1"), 1u);
    EXPECT_EQ(rec.count("setPixelShader 1"), 1u);
}

// Three passes cover no cull state, cull 3 and cull 1. Mirroring swaps clockwise and
// counter-clockwise, because a mirrored world reverses the winding on the screen; a pass that
// culls nothing stays that way.
TEST(EffectMaterialDraw, ObjectParametersAndCullFollowTheMirrorFlag)
{
    Built b;
    b.make({constant("WorldViewProjection", 3, 0, 4), constant("World", 3, 4, 3),
            constant("WorldCameraPosition", 3, 8), constant("WorldViewThirdRow", 3, 9)},
           {}, {}, {{}, {{4, 3}}, {{4, 1}}});
    Matrix_float world, wv, wvp, camera, projection;
    // Single elements are changed in otherwise identity matrices, so each expected register shows
    // which row or column was read.
    world.m[3][0] = 5;
    wv.m[0][2] = 7;
    wv.m[3][2] = 9;
    wvp.m[0][1] = 3;
    camera.m[3][0] = 11;
    camera.m[3][2] = -4;
    // Has to come before setObjectParameters(), which reads the camera position from the context.
    b.dev.context->setCamera(camera, projection);
    struct Case {
        u32 pass;
        u32 flags;
        u32 cull;
    };
    const Case cases[] = {{0, 0, GpuCull::Cw},       {0, EffectMaterial::kMirrored, GpuCull::Ccw},
                          {1, 0, GpuCull::Ccw},      {1, EffectMaterial::kMirrored, GpuCull::Cw},
                          {2, EffectMaterial::kMirrored, GpuCull::None}};
    for (const Case& c : cases) {
        const PassDeviceRecord* r = b.m->beginPass(*b.dev.device, c.pass);
        ASSERT_NE(r, nullptr);
        b.m->setObjectParameters(*b.dev.context, *r, world, wv, wvp, c.flags);
        EXPECT_EQ(b.dev.device->cachedRenderState(GpuRs::CullMode), c.cull) << c.pass << " " << c.flags;
    }
    GpuRecordingDevice& rec = b.dev.rec();
    // World-view-projection transposed: register 1 is its column 1.
    EXPECT_EQ(reg(rec, true, 1), (std::vector<float>{3, 1, 0, 0}));
    // World transposed over the three registers the program reserves.
    EXPECT_EQ(reg(rec, true, 4), (std::vector<float>{1, 0, 0, 5}));
    // One upload of registers 4 to 6 for each of the five cases; it is not skipped when the matrix
    // is the same as before.
    EXPECT_EQ(rec.count("setVertexShaderConstants 4 3"), 5u);
    // The camera matrix's translation row, with w = 1.
    EXPECT_EQ(reg(rec, true, 8), (std::vector<float>{11, 0, -4, 1}));
    // The third column of the world-view matrix: its dot product with a position (x, y, z, 1) is
    // the depth in view space.
    EXPECT_EQ(reg(rec, true, 9), (std::vector<float>{7, 0, 1, 9}));
}

// Three passes are declared, but the restore flag makes the last one a list of states to put back,
// so only two are drawn. The blended flag sets the sort class to 1.
TEST(EffectMaterialDraw, PassCountRestorePassAndVariants)
{
    Built b;
    b.make({}, {}, {{"alpha", 1, true, {kF1}, ""}}, {{{5, 1}}, {{5, 1}, {3, 0}}, {{5, 0}, {3, 1}}},
           EffectMaterial::kTechniqueRestorePass | EffectMaterial::kTechniqueBlended);
    EXPECT_EQ(b.m->passCount(0), 2);
    EXPECT_EQ(b.m->sortClass(), 1);
    // The restore pass's states go through the device cache after the passes.
    b.m->beginPass(*b.dev.device, 0);
    b.m->beginPass(*b.dev.device, 1);
    EXPECT_EQ(b.dev.device->cachedRenderState(GpuRs::ZWriteEnable), 0u);
    b.dev.rec().clearLog();
    // The selector is the number of drawn passes, 2, which is the index of the restore pass. Its
    // states {5, 0} and {3, 1} are applied without setting a shader.
    b.m->endPasses(*b.dev.device, 2);
    EXPECT_EQ(b.dev.device->cachedRenderState(GpuRs::AlphaBlendEnable), 0u);
    EXPECT_EQ(b.dev.device->cachedRenderState(GpuRs::ZWriteEnable), 1u);
    EXPECT_EQ(b.dev.rec().count("setVertexShader"), 0u);
    EXPECT_EQ(b.dev.rec().count("setRenderState"), 2u);
    // A state already in the cache is not sent again.
    b.dev.rec().clearLog();
    b.m->endPasses(*b.dev.device, 2);
    EXPECT_EQ(b.dev.rec().count("setRenderState"), 0u);
    // Alpha below 0.001 in magnitude draws nothing; 0.001 draws.
    const float values[] = {0.0009f, -0.0009f, 0.001f};
    const s32 passes[] = {0, 0, 2};
    for (int i = 0; i < 3; ++i) {
        // Parameter 0 is "alpha". The comparison uses its magnitude, so -0.0009 also gives zero
        // passes, and 0.001 itself still gives two.
        b.m->setFloat(0, values[i]);
        EXPECT_EQ(b.m->passCount(0), passes[i]) << values[i];
    }
}

// A pass that says nothing about blending gets it off, and one that says nothing about depth
// writes gets them on, so no state leaks in from the previous draw.
TEST(EffectMaterialDraw, APassThatLeavesBlendingAndDepthWritesUnsaidDrawsOpaque)
{
    struct Case {
        const char* name;
        std::vector<std::pair<u32, u32>> states; // material codes: 5 blending, 3 depth writes
        u32 blend, depthWrite;                   // after beginPass, whatever the draw before left
    } cases[] = {
        {"opaque", {}, 0, 1},
        {"translucent", {{5, 1}, {3, 0}}, 1, 0},
        {"blends, writes depth", {{5, 1}}, 1, 1},
        {"opaque, no depth writes", {{3, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        Built b;
        b.make({}, {}, {}, {c.states});
        // Primes the device both ways, blending off with depth writes on and then the reverse, so
        // a state that is merely left alone fails in one of the two rounds.
        for (u32 before : {0u, 1u}) {
            b.dev.device->setRenderState(GpuRs::AlphaBlendEnable, before);
            b.dev.device->setRenderState(GpuRs::ZWriteEnable, 1 - before);
            ASSERT_NE(b.m->beginPass(*b.dev.device, 0), nullptr);
            EXPECT_EQ(b.dev.device->cachedRenderState(GpuRs::AlphaBlendEnable), c.blend) << c.name;
            EXPECT_EQ(b.dev.device->cachedRenderState(GpuRs::ZWriteEnable), c.depthWrite) << c.name;
        }
    }
}

// The selector holds the variant in its upper four bits and the pass in the lower four: 0x11 is
// variant 1, pass 1. Two techniques are needed, which the fixture does not build, so the test
// loads and releases the material itself.
TEST(EffectMaterialDraw, AVariantSelectsAnotherTechnique)
{
    Model model;
    Device dev;
    const s32 vp = model.addProgram({1}, {});
    const s32 s0 = model.addStates({{14, 1}});
    const s32 s1 = model.addStates({{14, 0}});
    MaterialSpec s;
    TechniqueSpec main;
    main.name = "main";
    main.flags = EffectMaterial::kTechniqueBlended;
    // Variant 1 leads to technique 1, "shadow"; variant 0 stays with this technique.
    main.variants = {1};
    main.passes = {{"a", u32(vp), u32(vp), u32(s0)}};
    TechniqueSpec shadow;
    shadow.name = "shadow";
    shadow.flags = EffectMaterial::kTechniqueRestorePass;
    // Alpha test is off in "b", on in "c" and off in "d", so the cached state tells which pass was
    // applied.
    shadow.passes = {{"b", u32(vp), u32(vp), u32(s1)}, {"c", u32(vp), u32(vp), u32(s0)}, {"d", u32(vp), u32(vp), u32(s1)}};
    s.techniques = {main, shadow};
    EffectMaterial* m = model.load(s);
    m->createDeviceObjects(*dev.device);
    EXPECT_EQ(m->passCount(0x00), 1);
    // "shadow" has three passes, and its restore flag takes the last one out of the count.
    EXPECT_EQ(m->passCount(0x10), 2);
    // Still 1, from the blended flag of "main"; "shadow" does not have that flag.
    EXPECT_EQ(m->sortClass(), 1);
    m->beginPass(*dev.device, 0x10);
    EXPECT_EQ(dev.device->cachedRenderState(GpuRs::AlphaTestEnable), 0u);
    m->beginPass(*dev.device, 0x11);
    EXPECT_EQ(dev.device->cachedRenderState(GpuRs::AlphaTestEnable), 1u);
    // Variant 1 after two drawn passes: pass 2 is "d", which switches the alpha test off again.
    m->endPasses(*dev.device, 0x12);
    EXPECT_EQ(dev.device->cachedRenderState(GpuRs::AlphaTestEnable), 0u);
    m->releaseDeviceObjects(*dev.device);
    m->release();
}

} // namespace
} // namespace MaterialTest
