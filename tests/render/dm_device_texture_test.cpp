// The display textures on the render device: the display's texels reach
// the device texture behind the material's sampler, the two textures take
// turns, and releasing and remaking the device objects (a device reset)
// gives the material working textures again. Also the HUD's choice of
// display.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/core/clock.h"
#include "engine/io/file_system_general.h"
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/render/texture.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"
#include "render_fixture.h"
#include "table/scene/dm_device_textures.h"
#include "table/scene/table.h"
#include "tools/modelwrite/model_bytes.h"

namespace RenderTest {
namespace {

// Built by hand with a single parameter and no effect source, which is enough for code that finds
// the sampler by name and sets its texture. The 14 is the length of the name.
std::unique_ptr<EffectMaterial> samplerMaterial()
{
    auto m = std::make_unique<EffectMaterial>();
    EffectMaterial::Parameter p;
    p.name = InternedString("textureSampler", 14);
    p.type = 8;
    m->parameters.push_back(p);
    return m;
}

// Texel (x, y) of the device texture the material's sampler shows.
u32 sampled(RenderDevice& device, EffectMaterial& m, s32 x, s32 y)
{
    const s32 i = m.findParameter(PureString("textureSampler", 14));
    Texture* t = i >= 0 ? m.parameters[size_t(i)].texture : nullptr;
    GpuTexture* gpu = t ? device.deviceTexture(t->slot) : nullptr;
    GpuLockedRect rect;
    // Any broken link gives the marker value: no such parameter, no texture set, a slot without a
    // device texture, or a failed lock. It differs from the 0 the tests expect outside the
    // display's layout, so a failure cannot pass for an empty texel.
    if (!gpu || gpu->lockRect(0, rect, 0) != GpuResult::Ok || !rect.bits)
        return 0xDEADBEEFu;
    // The pitch counts bytes, so the row is found through a byte pointer first and the column is
    // then counted in 32-bit texels.
    const u32 v = reinterpret_cast<const u32*>(static_cast<const u8*>(rect.bits) + size_t(y) * size_t(rect.pitch))[x];
    gpu->unlockRect(0);
    return v;
}

TEST(DmDeviceTextures, TheDisplaysTexelsReachTheMaterialsSamplerAndSurviveADeviceReset)
{
    Device dev;
    DotMatrixPalette palette;
    dmApplyColorPreset(palette, 0);
    u8 frame[DmFrameBytes] = {};
    frame[0] = 2;
    // The dot in column 7 of row 5, with a level other than the one at (0, 0), so that a swap of
    // rows and columns would show.
    frame[5 * DmFrameWidth + 7] = 1;
    auto material = samplerMaterial();
    DotMatrixDisplay display;
    // The second round makes the textures anew on the same display and material, as after a device
    // reset.
    for (int round = 0; round < 2; ++round) {
        DmDeviceTextureDevice device(dev.device);
        ASSERT_TRUE(display.createDeviceTextures(device, 2));
        display.upload(frame, palette);
        DmMaterialBinder binder(*material);
        display.bindToMaterial(binder);
        // Cleared after the first bind, so that the flag checked further down must come from the
        // second one.
        material->flags = 0;
        // The first upload goes to texture 1 and the second to texture 0. With two uploads in a
        // round, current ends at 0 and the next round begins with 1 again.
        EXPECT_EQ(display.current, 1);
        ASSERT_NE(material->parameters[0].texture, nullptr);
        EXPECT_EQ(material->parameters[0].texture, display.texture(1)->materialTexture());
        // Mode 2: the dot at (0, 0) as its 2 x 2 block at (3, 3); the frame
        // and glass around it as the layout writes them.
        EXPECT_EQ(sampled(dev.device, *material, 3, 3), palette.colours[2 * 4 + 0]);
        // A dot of level v takes its colours from palette entry v * 4 on. For level 2 the texels
        // (3, 3), (4, 3) and (4, 4) read entries 8, 9 and 10.
        EXPECT_EQ(sampled(dev.device, *material, 4, 3), palette.colours[2 * 4 + 1]);
        EXPECT_EQ(sampled(dev.device, *material, 4, 4), palette.colours[2 * 4 + 2]);
        // The dot at (7, 5) starts at 3 + 2 * 7 = 17 across and 3 + 2 * 5 = 13 down, and level 1
        // begins at entry 4.
        EXPECT_EQ(sampled(dev.device, *material, 3 + 14, 3 + 10), palette.colours[1 * 4 + 0]);
        EXPECT_EQ(sampled(dev.device, *material, 0, 0), DmTexelBorder);
        EXPECT_EQ(sampled(dev.device, *material, 2, 2), DmTexelGlass);
        // The layout of this mode is 262 texels wide, so column 262 is the first one beyond it and
        // stays 0.
        EXPECT_EQ(sampled(dev.device, *material, 262, 0), 0u);
        // The next frame goes to the other texture; binding it marks the
        // material changed, binding it again does not.
        frame[0] = 0;
        display.upload(frame, palette);
        display.bindToMaterial(binder);
        EXPECT_EQ(display.current, 0);
        EXPECT_NE(material->flags & EffectMaterial::kFlagParametersChanged, 0u);
        material->flags = 0;
        display.bindToMaterial(binder);
        EXPECT_EQ(material->flags, 0u);
        EXPECT_EQ(sampled(dev.device, *material, 3, 3), palette.colours[0]);
        // Set back for the second round, which expects level 2 at (0, 0) again.
        frame[0] = 2;
        // The reset: the textures go, the material keeps an object whose
        // slot points nowhere until the next bind.
        display.releaseTextures();
        EXPECT_EQ(sampled(dev.device, *material, 3, 3), 0xDEADBEEFu);
    }
    // The display was declared after the material and is destroyed before it, so its texture is
    // taken out of the material here.
    dmSetTextureParameterByName(*material, "textureSampler", nullptr);
}

TEST(DmDeviceTextures, AMissingSamplerNameChangesNothing)
{
    Device dev;
    auto material = samplerMaterial();
    DmDeviceTextureDevice device(dev.device);
    DmTexture* t = device.createTexture(4, 4);
    ASSERT_NE(t, nullptr);
    // The name does not match, so the call reports false, and neither the texture nor the changed
    // flag may be touched.
    EXPECT_FALSE(dmSetTextureParameterByName(*material, "otherSampler", t->materialTexture()));
    EXPECT_EQ(material->parameters[0].texture, nullptr);
    EXPECT_EQ(material->flags, 0u);
    EXPECT_TRUE(dmSetTextureParameterByName(*material, "textureSampler", t->materialTexture()));
    // The material lives longer than the texture, so the pointer is cleared before the texture is
    // released.
    dmSetTextureParameterByName(*material, "textureSampler", nullptr);
    device.releaseTexture(t);
}

TEST(DmDeviceTextures, TheHudShowsTheOperatorMenuSizeWhileTheMenuIsOnElseItsOwnSize)
{
    // Results 1 to 3 name the displays, where number n is table.display(n - 1), and 0 means none.
    // In every row, using the size from the wrong source would give a different result; {2, 2, 0,
    // 2}, for instance, would yield 0.
    struct Case {
        s32 menuMode, operatorSize, size, display;
    } cases[] = {
        {0, 3, 0, 0}, {0, 3, 1, 1}, {0, 3, 2, 2}, {0, 1, 3, 3}, // menu off: the HUD's size
        {1, 0, 2, 0}, {1, 1, 3, 1}, {2, 2, 0, 2}, {1, 3, 1, 3}, // menu on: the operator menu's
        {0, 3, 4, 0}, {1, -1, 2, 0},                            // out of range: none
    };
    for (const Case& c : cases)
        EXPECT_EQ(Table::hudDisplayNumber(c.menuMode, c.operatorSize, c.size), c.display)
            << c.menuMode << " " << c.operatorSize << " " << c.size;
}

// Can be called from every fixture: the work sits in the initialiser of a static local and so runs
// once per process.
void ensureEffectTypes()
{
    static bool built = [] {
        qdRegisterEffectMaterialType();
        // The clock is shared by the whole process and may already be running by the time this is
        // called.
        if (!qdEngineClock().started())
            qdClockStart();
        qdAttachModelTypes();
        qdRegisterSceneTypes();
        // Comes after the registrations, so a further type would have to be registered above this
        // line.
        TypeInfo::buildTree();
        return true;
    }();
    (void)built;
}

// A table model of three effect materials, each on a quad node:
// "pf_dotmatrix_01" (sampler and both corners), "pf_dotmatrix_03"
// (sampler) and "glass" ("topLeft" only); and the playfield corner nodes.
std::vector<ModelWrite::u8> cornerTable(bool corners)
{
    ModelWrite::Model m;
    // The three sets of parameters differ so that the tests can see each one being looked up on
    // its own: glass has a corner but no sampler, and the third display a sampler but no corners.
    struct Spec {
        const char* name;
        bool sampler, topLeft, bottomRight;
    } specs[] = {{"pf_dotmatrix_01", true, true, true}, {"pf_dotmatrix_03", true, false, false},
                 {"glass", false, true, false}};
    for (const Spec& spec : specs) {
        ModelWrite::EffectRecord r;
        r.name = spec.name;
        ModelWrite::EffectTechnique t;
        t.name = "T0";
        // The technique and pass names have to match T0 and P0 in the effect source below.
        t.passes.push_back({"P0", 0, 0, 0});
        r.techniques.push_back(t);
        if (spec.sampler)
            r.parameters.push_back({"textureSampler", 8, false, {}});
        // The corners start at zero, which is what the test without corner nodes expects to find
        // unchanged.
        if (spec.topLeft)
            r.parameters.push_back({"topLeft", 14, true, {0, 0, 0}});
        if (spec.bottomRight)
            r.parameters.push_back({"bottomRight", 14, true, {0, 0, 0}});
        // The index of the effect text among the model's blobs; all three materials share it.
        r.sourceBlob = 1;
        m.materials.push_back(ModelWrite::effectMaterial(r));
    }
    m.collections = true;
    m.programs.emplace_back();
    // An empty blob takes index 0, so the source added below gets index 1. Putting another blob in
    // front of it would break sourceBlob.
    m.blobs.emplace_back();
    const std::string source = "sampler2D textureSampler;\n"
                               "float4x4 WorldViewProjection;\n"
                               "float4 mainVS(float3 p : POSITION) : POSITION { return mul(float4(p, 1.0), "
                               "WorldViewProjection); }\n"
                               "float4 mainPS() : COLOR { return tex2D(textureSampler, float2(0, 0)); }\n"
                               "technique T0 { pass P0 { VertexShader = compile vs_2_0 mainVS(); PixelShader = "
                               "compile ps_2_0 mainPS(); } }\n";
    m.blobs.emplace_back(source.begin(), source.end());
    m.root.name = "table";
    for (ModelWrite::u32 i = 0; i < 3; ++i) {
        ModelWrite::Mesh mesh;
        // The one index i ties a material, a mesh and a node together, so the meshes have to be
        // added in the same order as the materials.
        mesh.surfaces.push_back(ModelWrite::quadSurface(i));
        ModelWrite::Node n;
        n.typeId = 0x1002;
        n.name = "quad" + std::to_string(i);
        n.meshIndex = i;
        m.meshes.push_back(mesh);
        m.root.children.push_back(n);
    }
    if (corners) {
        ModelWrite::Node tl, br;
        tl.name = "playfieldTopLeft";
        // Elements 12 to 14 of the flat matrix are the translation. The two corners differ in all
        // three coordinates, so mixing them up shows in each one.
        tl.matrix[12] = -0.25f, tl.matrix[13] = 0.01f, tl.matrix[14] = -0.5f;
        br.name = "playfieldBottomRight";
        br.matrix[12] = 0.25f, br.matrix[13] = 0.02f, br.matrix[14] = 0.5f;
        m.root.children.push_back(tl);
        m.root.children.push_back(br);
    }
    return ModelWrite::write(m);
}

// The device is declared before the table, so it is still there when the table is destroyed.
struct CornerTable : ::testing::Test {
    Device dev;
    Table table;
    // Gathers the model's objects anew on each call and passes over materials that are not effect
    // materials. Gives null when no name matches; the material found stays part of the table's
    // model.
    EffectMaterial* byName(const char* name)
    {
        Fp::ObjectTable objects;
        table.tableModel()->collectObjects(objects);
        for (Material* m : objects.materials)
            if (auto* e = dynamic_cast<EffectMaterial*>(m); e && std::string(e->name.data(), size_t(e->name.length())) == name)
                return e;
        return nullptr;
    }
    void load(bool corners)
    {
        ensureEffectTypes();
        const std::vector<ModelWrite::u8> bytes = cornerTable(corners);
        std::string error;
        ASSERT_TRUE(table.loadTableModel(bytes.data(), bytes.size(), error)) << error;
    }
    static void expectPoint(const EffectMaterial& m, const char* name, float x, float y, float z)
    {
        const s32 i = m.findParameter(PureString(name, s32(std::strlen(name))));
        // Checked before the index is used, since a negative one would turn into a huge size_t.
        ASSERT_GE(i, 0);
        const EffectMaterial::Parameter& p = m.parameters[size_t(i)];
        EXPECT_FLOAT_EQ(p.valueFloat(0), x) << name;
        EXPECT_FLOAT_EQ(p.valueFloat(1), y) << name;
        EXPECT_FLOAT_EQ(p.valueFloat(2), z) << name;
    }
    // Runs while the device still exists. Tests that made no display textures come through here
    // too, so releasing has to cope with having nothing to release.
    void TearDown() override { table.releaseDisplayTextures(); }
};

TEST_F(CornerTable, ActivationHandsThePlayfieldCornersToTheMaterialsAndKeepsThePlayfieldDisplays)
{
    load(true);
    EffectMaterial* pf1 = byName("pf_dotmatrix_01");
    EffectMaterial* glass = byName("glass");
    ASSERT_TRUE(pf1 && glass);
    // Cleared after loading, so that the changed flag seen below must come from activate().
    glass->flags = 0;
    table.activate();
    expectPoint(*pf1, "topLeft", -0.25f, 0.01f, -0.5f);
    expectPoint(*pf1, "bottomRight", 0.25f, 0.02f, 0.5f);
    // Glass has no bottom right parameter and no sampler, yet still receives the corner it does
    // have.
    expectPoint(*glass, "topLeft", -0.25f, 0.01f, -0.5f);
    EXPECT_NE(glass->flags & EffectMaterial::kFlagParametersChanged, 0u);
    EXPECT_EQ(table.playfieldDisplayMaterial(0), pf1);
    // Index i stands for the name numbered i + 1, and the model has no "pf_dotmatrix_02". The gap
    // must not move the third display down to index 1.
    EXPECT_EQ(table.playfieldDisplayMaterial(1), nullptr);
    EXPECT_EQ(table.playfieldDisplayMaterial(2), byName("pf_dotmatrix_03"));
}

TEST_F(CornerTable, WithoutTheCornerNodesTheCornersAreLeftAlone)
{
    load(false);
    table.activate();
    // The zeros are the values written into the model by cornerTable().
    expectPoint(*byName("pf_dotmatrix_01"), "topLeft", 0.0f, 0.0f, 0.0f);
    // Finding the displays does not depend on the corner nodes being there.
    EXPECT_EQ(table.playfieldDisplayMaterial(0), byName("pf_dotmatrix_01"));
}

TEST_F(CornerTable, ThePlayfieldDisplaysShowTheirDisplayAcrossAResetAndLetGoAtShutdown)
{
    load(true);
    table.activate();
    EffectMaterial* pf1 = table.playfieldDisplayMaterial(0);
    EffectMaterial* pf3 = table.playfieldDisplayMaterial(2);
    DotMatrixPalette palette;
    dmApplyColorPreset(palette, 0);
    u8 frame[DmFrameBytes] = {};
    frame[0] = 2;
    // Both rounds use the same device, table and materials; only the display textures are made
    // anew.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(table.createDisplayTextures(dev.device));
        for (s32 i = 0; i < Table::Displays; ++i) {
            EXPECT_EQ(table.display(i)->sizeMode, i + 1);
            EXPECT_EQ(table.display(i)->index, i + 1);
            // The counter is back at 0 in the second round as well, although the first one
            // uploaded a frame.
            EXPECT_EQ(table.display(i)->counter, 0);
        }
        table.uploadDisplays(frame);
        EXPECT_EQ(table.display(0)->counter, 1);
        // No separate bind call is made for the playfield: uploading also puts each display's
        // current texture into its material.
        EXPECT_EQ(pf1->parameters[0].texture, table.display(0)->currentTexture()->materialTexture());
        EXPECT_EQ(pf3->parameters[0].texture, table.display(2)->currentTexture()->materialTexture());
        // Mode 1: the dot as one texel; mode 3: its centre texel.
        EXPECT_EQ(sampled(dev.device, *pf1, 3, 3), palette.colours[2 * 4 + 3]);
        // Mode 3 draws a dot as 3 x 3 texels, so the one at (0, 0) starts at (3, 3) and has its
        // centre at (4, 4). Level 2 gives entry 8 here, while the single texel of mode 1 takes
        // entry 11.
        EXPECT_EQ(sampled(dev.device, *pf3, 4, 4), palette.colours[2 * 4 + 0]);
        // The reset takes the textures out of the materials first.
        table.releaseDisplayTextures();
        EXPECT_EQ(pf1->parameters[0].texture, nullptr);
        EXPECT_EQ(pf3->parameters[0].texture, nullptr);
    }
    // The loop ended with everything released. The textures are made and bound once more so that
    // the nulls after releaseGuiTextures() show that it cleared them.
    ASSERT_TRUE(table.createDisplayTextures(dev.device));
    table.uploadDisplays(frame);
    ASSERT_NE(pf1->parameters[0].texture, nullptr);
    table.releaseGuiTextures();
    EXPECT_EQ(pf1->parameters[0].texture, nullptr);
    EXPECT_EQ(pf3->parameters[0].texture, nullptr);
}

// The table with the program's own table GUI model and counter digits (as
// the build writes them) over the corner table.
struct GuiTable : ::testing::Test {
    Device dev;
    // The process id keeps test programs running at the same time out of each other's directories.
    std::string dir = std::filesystem::temp_directory_path() / ("kv_gui_table_" + std::to_string(getpid()));
    FileSystem_General files;
    std::unique_ptr<Table> table;
    void SetUp() override
    {
        ensureEffectTypes();
        std::filesystem::create_directories(dir);
        const std::vector<ModelWrite::u8> bytes = cornerTable(true);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before loadGuiModels() reads it.
        std::ofstream(dir + "/table.qdm", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        files.setStreamSlots(2);
        table = std::make_unique<Table>(dir + "/");
        table->setFiles(&files);
        // The table model comes from the temporary directory but the GUI from the build's data.
        // Both the folder and the file system have to be set before the models are loaded.
        table->guiFolder = KV_BINARY_DIR "/data_steam/gui/";
        std::string error;
        ASSERT_TRUE(table->loadGuiModels("table.qdm", "score.qdm", error)) << error;
        // Needs the loaded models. The checks after it stop the set-up when the HUD or the digit 2
        // is missing, as the tests below use both.
        table->setUpDisplayAndHud();
        ASSERT_TRUE(table->hud().ready());
        ASSERT_NE(table->hudCounters().digit(2), nullptr);
        table->activate();
        ASSERT_TRUE(table->createDisplayTextures(dev.device));
    }
    void TearDown() override
    {
        // The table goes first, while its files, the device and the directory are all still there.
        table.reset();
        std::filesystem::remove_all(dir);
    }
};

TEST_F(GuiTable, TheHudPanelShowsTheChosenDisplayWithItsLayoutsExtent)
{
    EffectMaterial* m = table->displayMaterial();
    ASSERT_NE(m, nullptr);
    u8 frame[DmFrameBytes] = {};
    table->uploadDisplays(frame);
    const s32 extent = m->findParameter(PureString("uvExtent", 8));
    ASSERT_GE(extent, 0);
    // Menu off, size 2: the second display; the operator menu on: its
    // size's (3); size 0 with the menu off leaves the binding alone.
    table->bindHudDisplay(0, 2);
    const s32 sampler = m->findParameter(PureString("textureSampler", 14));
    EXPECT_EQ(m->parameters[size_t(sampler)].texture, table->display(1)->currentTexture()->materialTexture());
    // The extent is the share of the texture that the layout fills: here 262 of 512 columns and 70
    // of 128 rows. The third display below fills 390 columns.
    EXPECT_FLOAT_EQ(m->parameters[size_t(extent)].valueFloat(0), 262.0f / 512.0f);
    EXPECT_FLOAT_EQ(m->parameters[size_t(extent)].valueFloat(1), 70.0f / 128.0f);
    // The size of 0 passed here would mean no display with the menu off. With the menu on it is
    // ignored in favour of the operator menu's own size.
    table->bindHudDisplay(1, 0);
    EXPECT_EQ(m->parameters[size_t(sampler)].texture, table->display(2)->currentTexture()->materialTexture());
    EXPECT_FLOAT_EQ(m->parameters[size_t(extent)].valueFloat(0), 390.0f / 512.0f);
    table->bindHudDisplay(0, 0);
    EXPECT_EQ(m->parameters[size_t(sampler)].texture, table->display(2)->currentTexture()->materialTexture());
    table->releaseGuiTextures();
    EXPECT_EQ(m->parameters[size_t(sampler)].texture, nullptr);
}

TEST_F(GuiTable, TheCountdownShowsItsDigitsTextureAndGetsTheGuisOwnBackAtShutdown)
{
    EffectMaterial* counter = table->countdownMaterial();
    ASSERT_NE(counter, nullptr);
    const s32 sampler = counter->findParameter(PureString("textureSampler", 14));
    ASSERT_GE(sampler, 0);
    // Kept for the end of the test: unlike the HUD panel, whose sampler ends up null, the
    // countdown gets back the texture it had before.
    Texture* own = counter->parameters[size_t(sampler)].texture;
    EXPECT_FALSE(table->hud().counterNode()->visible);
    table->showCountdownTexture(2);
    DmTexture* two = table->counterTexture(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(counter->parameters[size_t(sampler)].texture, two->materialTexture());
    // The digit's image reached the device texture.
    const HudCounterTextures::Image& image = *table->hudCounters().digit(2);
    const s32 x = image.width / 2, y = image.height / 2;
    // The middle texel is compared with the same place in the source image, which is stored row by
    // row, hence y * width + x.
    EXPECT_EQ(sampled(dev.device, *counter, x, y), image.argb[size_t(y) * size_t(image.width) + size_t(x)]);
    // Other digits leave it as it is.
    table->showCountdownTexture(-1);
    // -1 is no digit, so the 2 shown before must stay bound.
    EXPECT_EQ(counter->parameters[size_t(sampler)].texture, two->materialTexture());
    table->releaseGuiTextures();
    EXPECT_EQ(counter->parameters[size_t(sampler)].texture, own);
    // The digit textures themselves are gone as well, not just taken out of the material.
    EXPECT_EQ(table->counterTexture(2), nullptr);
}

} // namespace
} // namespace RenderTest
