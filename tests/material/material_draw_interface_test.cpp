// The effect material as the render list and the mesh surfaces see it:
// through the scene framework's draw interface on the recording device.
#include "material_test_support.h"

#include "engine/scene/draw_material.h"
#include "engine/scene/renderable.h"
#include "engine/scene/transformable.h"

#include <gtest/gtest.h>
#include <memory>

namespace MaterialTest {
namespace {

constexpr u32 kHalf = 0x3F000000u; // 0.5f
constexpr u32 kOne = 0x3F800000u;  // 1.0f

// One technique of two passes (the second restores), programs declaring
// the world-view-projection and an "alpha" colour.
struct Drawn {
    Model model;
    Device dev;
    EffectMaterial* m = nullptr;
    DrawMaterial* dm = nullptr;
    ~Drawn()
    {
        if (m) {
            m->releaseDeviceObjects(*dev.device);
            m->release();
        }
    }
    void make(u32 alphaWord, s32 sortPriority = 0, u32 techniqueFlags = 0)
    {
        const s32 vp = model.addProgram({1, 2, 3, 4}, {constant("WorldViewProjection", 3, 0, 4), constant("alpha", 3, 4)});
        const s32 pp = model.addProgram({5, 6, 7, 8}, {});
        MaterialSpec s;
        s.name = "shiny";
        s.sortPriority = sortPriority;
        TechniqueSpec t;
        t.name = "t";
        t.flags = techniqueFlags;
        t.passes = {{"p0", u32(vp), u32(pp), u32(model.addStates({}))},
                    {"p1", u32(vp), u32(pp), u32(model.addStates({{5, 1}}))}};
        s.techniques = {t};
        s.parameters = {{"alpha", 2, true, {alphaWord, kOne, kOne, kOne}, ""}};
        m = model.load(s);
        dm = qdDrawMaterial(m);
        ASSERT_NE(dm, nullptr);
        dm->createDeviceObjects(*dev.device, false);
        ASSERT_EQ(m->deviceUses(*dev.device), 1);
    }
};

TEST(EffectMaterialAsDrawMaterial, KeysAlphaAndPassesComeFromTheMaterial)
{
    Drawn d;
    d.make(kHalf, 3, EffectMaterial::kTechniqueBlended);
    EXPECT_EQ(d.dm->sortClass(), 13); // priority 3 x 4, blended technique
    EXPECT_EQ(d.dm->sortState(), d.m->stateKeyFor());
    EXPECT_EQ(d.dm->sortState(), (u32(d.m->sortGroup) << 22) | (d.m->parameterHash & 0x3FFFFFu));
    float alpha = 0;
    ASSERT_TRUE(d.dm->alphaValue(alpha));
    EXPECT_EQ(alpha, 0.5f);
    EXPECT_EQ(d.dm->passCount(*d.dev.context, 0), 2);
    s32 n = 0;
    const char* name = d.dm->materialName(n);
    EXPECT_EQ(std::string(name, size_t(n)), "shiny");

    // A material without an "alpha" parameter has no alpha value.
    Drawn plain;
    plain.make(kOne);
    plain.m->alphaParameter = -1;
    EXPECT_FALSE(plain.dm->alphaValue(alpha));
    // Equal values batch; a changed value does not.
    EXPECT_TRUE(plain.dm->sameParameters(*plain.dm));
    EXPECT_FALSE(d.dm->sameParameters(*plain.dm));
}

TEST(EffectMaterialAsDrawMaterial, PassRecordAndMirroredCullReachTheDevice)
{
    Drawn d;
    d.make(kOne, 0, EffectMaterial::kTechniqueRestorePass);
    EXPECT_EQ(d.dm->passCount(*d.dev.context, 0), 1);
    // The render list hands its entry flag byte in bits 16-23; a mirrored
    // renderable's flag 4 is the material's mirrored bit.
    EXPECT_EQ(4u << 16, EffectMaterial::kMirrored);
    Fp::RenderTransforms t;
    t.worldViewProjection.m[0][1] = 3;
    struct Case {
        u32 entryFlag;
        u32 cull;
    };
    for (const Case c : {Case{1, GpuCull::Cw}, Case{4 | 1, GpuCull::Ccw}, Case{4 | 3, GpuCull::Ccw}}) {
        void* state = d.dm->beginPass(*d.dev.context, 0);
        ASSERT_EQ(state, d.m->passRecord(*d.dev.device, 0));
        d.dm->apply(*d.dev.context, state, t, (c.entryFlag << 16) | 0);
        EXPECT_EQ(d.dev.device->cachedRenderState(GpuRs::CullMode), c.cull) << c.entryFlag;
    }
    // World-view-projection transposed: register 1 is its column 1.
    EXPECT_EQ(reg(d.dev.rec(), true, 1), (std::vector<float>{3, 1, 0, 0}));
    // The restore pass's states follow the passes.
    d.dev.rec().clearLog();
    d.dm->endPasses(*d.dev.context, 1);
    EXPECT_EQ(d.dev.device->cachedRenderState(GpuRs::AlphaBlendEnable), 1u);
    // No record on a device the material was never created on: no state,
    // and applying it does nothing.
    Device other;
    EXPECT_EQ(d.dm->beginPass(*other.context, 0), nullptr);
    other.rec().clearLog();
    d.dm->apply(*other.context, nullptr, t, 0);
    EXPECT_EQ(other.rec().count("setVertexShaderConstants"), 0u);
}

TEST(EffectMaterialAsDrawMaterial, CloneAndRetargetFollowTheCopyTable)
{
    Drawn d;
    // A node-direction parameter (type 9) on node 0 of the model's table.
    const std::unique_ptr<Fp::Transformable> source(new Fp::Transformable());
    const std::unique_ptr<Fp::Transformable> copied(new Fp::Transformable());
    Matrix_float turned;
    turned.m[2][0] = 1;
    turned.m[2][2] = 0;
    copied->setWorldMatrix(turned);
    d.model.table.spaces.append(source.get());
    const s32 vp = d.model.addProgram({1}, {});
    MaterialSpec s;
    TechniqueSpec t;
    t.name = "t";
    t.passes = {{"p", u32(vp), u32(vp), u32(d.model.addStates({}))}};
    s.techniques = {t};
    s.parameters = {{"towards", 9, true, {0}, ""}};
    d.m = d.model.load(s);
    d.dm = qdDrawMaterial(d.m);
    ASSERT_EQ(d.m->parameters[0].node, source.get());

    Material* c = d.dm->cloneMaterial();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, static_cast<Material*>(d.m));
    auto* e = dynamic_cast<EffectMaterial*>(c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, d.m->name);
    Fp::ObjectTable copy;
    copy.spaces.append(copied.get());
    qdDrawMaterial(c)->retarget(d.model.table, copy);
    EXPECT_EQ(e->parameters[0].node, copied.get());
    EXPECT_EQ(e->parameters[0].valueFloat(1), 1.0f); // row 2 of the copy's world matrix
    EXPECT_EQ(d.m->parameters[0].node, source.get());
    c->release();
    d.model.table.spaces.clear();
}

} // namespace
} // namespace MaterialTest
