// The panel rows over a real table model: binding shares one effect material
// per part index between the rows, the frames reach the materials' samplers
// (one layer or background and foreground), a reset gives the materials
// their own textures back, a snapshot continues the run it was taken from,
// and a broken panel is refused without touching the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/render/pixel_format.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/model/model.h"
#include "engine/scene/renderable.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "logic/core/data_buffer.h"
#include "play_model_support.h"
#include "table/elements/bigyo_row_model.h"
#include "table/elements/element_scene.h"
#include "table/play/ball_attachments.h"
#include "table/play/bigyo_rows.h"
#include "tools/modelwrite/model_bytes.h"

namespace {

using Qd::s32;

// One effect material with the two samplers (or only the first).
ModelWrite::Material panelMaterial(bool twoSamplers) {
    ModelWrite::EffectRecord r;
    r.name = "panel";
    ModelWrite::EffectTechnique t;
    t.name = "T0";
    t.passes.push_back({"P0", 0, 0, 0});
    r.techniques.push_back(t);
    r.parameters.push_back({"textureSampler", 8, false, {}});
    if (twoSamplers)
        r.parameters.push_back({"texture2Sampler", 8, false, {}});
    r.sourceBlob = 1;
    return ModelWrite::effectMaterial(r);
}

// A table model: "table" holding one mesh node per name, each its own mesh
// of one quad on the panel material.
std::vector<ModelWrite::u8> tableModel(const std::vector<std::string>& names, bool twoSamplers = true) {
    ModelWrite::Model m;
    m.materials = {panelMaterial(twoSamplers)};
    m.collections = true;
    m.programs.emplace_back();
    m.blobs.emplace_back();
    const std::string source =
        "sampler2D textureSampler;\n"
        "sampler2D texture2Sampler;\n"
        "float4x4 WorldViewProjection;\n"
        "struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };\n"
        "VsOut mainVS(float3 position : POSITION)\n"
        "{ VsOut o; o.position = mul(float4(position, 1.0), WorldViewProjection); o.uv = position.xy; return o; }\n"
        "float4 mainPS(VsOut i) : COLOR\n"
        "{ return tex2D(textureSampler, i.uv) * tex2D(texture2Sampler, i.uv); }\n"
        "technique T0 { pass P0 { VertexShader = compile vs_2_0 mainVS(); PixelShader = compile ps_2_0 mainPS(); } }\n";
    m.blobs.emplace_back(source.begin(), source.end());
    m.root.name = "table";
    for (size_t i = 0; i < names.size(); ++i) {
        ModelWrite::Mesh mesh;
        mesh.surfaces.push_back(ModelWrite::quadSurface());
        m.meshes.push_back(mesh);
        ModelWrite::Node n;
        n.typeId = 0x1002;
        n.name = names[i];
        n.meshIndex = static_cast<ModelWrite::u32>(i);
        m.root.children.push_back(n);
    }
    return ModelWrite::write(m);
}

// The scene side a play table gives the panels: its model's nodes and the
// panel materials over that model.
struct Table : ElementScene {
    Qd::Fp::Model model;
    std::unique_ptr<BigyoPanels> panels;
    std::map<std::string, std::unique_ptr<TableModelNode>> nodes;

    explicit Table(const std::vector<ModelWrite::u8>& bytes) {
        Qd::qdRegisterEffectMaterialType();
        PlayTest::ensureTypes();
        Qd::TypeInfo::buildTree();
        Qd::MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
        EXPECT_TRUE(model.loadFromStream(Qd::PureString("table.qdm", 9), in, nullptr));
        EXPECT_EQ(model.lastError(), "");
        panels = std::make_unique<BigyoPanels>(model, Qd::qdTextureCache());
    }
    Qd::Fp::Space& node(const std::string& n) {
        return *model.getNode(Qd::PureString(n.data(), static_cast<s32>(n.size())));
    }
    Qd::Material* materialOf(const std::string& n) { return node(n).renderable()->getSurface(0)->getMaterial(); }
    bool visible(const std::string& n) { return node(n).visible != 0; }

    Physics::World* physicsWorld() override { return nullptr; }
    Physics::SceneNode* findNode(const GLStr& name) override {
        const std::string n(name.text, static_cast<size_t>(name.length));
        auto* t = dynamic_cast<Qd::Fp::Transformable*>(model.findNode(Qd::PureString(n.data(), name.length)));
        if (!t)
            return nullptr;
        auto& slot = nodes[n];
        if (!slot)
            slot = std::make_unique<TableModelNode>(*t);
        return slot.get();
    }
    bool attachBodyToNode(Physics::RigidBodyBase*, const GLStr&) override { return false; }
    Qd::s32 acquireTexture(const GLStr&) override { return -1; }
    GLStr graphicsPath() override { return GLStr(); }
    void addRowModel(BigyoRowModel*) override {}
    void removeRowModel(BigyoRowModel* m) override { panels->remove(*m); }
    Qd::u32 bindPanelMaterials(BigyoRowModel& m, Qd::s32 parts) override { return panels->bind(m, parts); }
    void setPanelTexture(BigyoRowModel& m, Qd::s32 part, Qd::s32 sampler, Qd::s32 texture) override {
        panels->setTexture(m, part, sampler, texture);
    }
};

// Textures in the cache, by slot; released with the fixture.
struct Textures {
    std::vector<s32> slots;
    std::vector<s32> make(int n) {
        std::vector<s32> made;
        for (int i = 0; i < n; ++i) {
            auto* t = new Qd::PlaneTexture();
            t->allocate(1, 1, 1, Qd::PIXELFORMAT_A8R8G8B8);
            made.push_back(Qd::qdTextureCache().insert(t, true));
            t->release();
        }
        slots.insert(slots.end(), made.begin(), made.end());
        return made;
    }
    ~Textures() {
        for (s32 s : slots)
            Qd::qdTextureCache().remove(s);
    }
};

Qd::Texture* shown(Qd::Material* m, const char* parameter) {
    auto* e = dynamic_cast<Qd::EffectMaterial*>(m);
    if (!e)
        return nullptr;
    const s32 i = e->findParameter(Qd::PureString(parameter, static_cast<s32>(std::strlen(parameter))));
    return i < 0 ? nullptr : e->parameters[static_cast<size_t>(i)].texture;
}

Qd::Texture* texture(s32 slot) { return Qd::qdTextureCache().textureAt(slot); }

const std::vector<std::string> kNodes = {"panel_00", "panel_01", "other_00", "other_01"};

} // namespace

TEST(BigyoRows, BindingSharesOneMaterialPerPartAndQueuesTheTextures) {
    Table table(tableModel(kNodes));
    Textures tex;
    BigyoRowModel rows(&table);
    rows.addRow("panel", 2, 0.0f, 10.0f, true);
    rows.row(0).foreground = tex.make(3);
    rows.addRow("other", 2, 0.0f, 10.0f, true);
    rows.row(1).foreground = tex.make(2);
    Qd::Material* own = table.materialOf("panel_00");
    rows.bind();

    EXPECT_EQ(rows.samplers(), BigyoRowModel::TextureSampler | BigyoRowModel::Texture2Sampler);
    // Part 0 keeps the first node's own material, part 1 a registered clone;
    // both rows share them.
    EXPECT_EQ(table.materialOf("panel_00"), own);
    EXPECT_EQ(table.materialOf("other_00"), own);
    Qd::Material* clone = table.materialOf("panel_01");
    EXPECT_NE(clone, own);
    EXPECT_EQ(table.materialOf("other_01"), clone);
    EXPECT_GE(clone->registrySlot, 0);
    EXPECT_EQ(table.panels->material(rows, 1), clone);
    for (const std::string& n : kNodes)
        EXPECT_FALSE(table.visible(n)) << n;
    EXPECT_EQ(rows.activeRow(), -1);
    // Every row texture joins the model's list, once.
    for (s32 slot : tex.slots) {
        int listed = 0;
        for (s32 i = 0; i < table.model.textures.count(); ++i)
            listed += table.model.textures[i] == slot;
        EXPECT_EQ(listed, 1) << slot;
    }

    // Showing a row: its nodes only, its first frame on both samplers.
    rows.SetActiveRow(1);
    EXPECT_TRUE(table.visible("other_00") && table.visible("other_01"));
    EXPECT_FALSE(table.visible("panel_00") || table.visible("panel_01"));
    EXPECT_EQ(shown(own, "textureSampler"), texture(rows.row(1).foreground[0]));
    EXPECT_EQ(shown(clone, "texture2Sampler"), texture(rows.row(1).foreground[0]));
    rows.SetActiveRow(-1);
    for (const std::string& n : kNodes)
        EXPECT_FALSE(table.visible(n)) << n;
}

TEST(BigyoRows, FramesReachTheSamplersAndResetRestoresTheOwnTextures) {
    Table table(tableModel(kNodes));
    Textures tex;
    const std::vector<s32> initial = tex.make(2);
    Qd::Material* own = table.materialOf("panel_00");
    auto* e = dynamic_cast<Qd::EffectMaterial*>(own);
    ASSERT_NE(e, nullptr);
    // The material's textures as the model file gave them.
    for (int s = 0; s < 2; ++s) {
        Qd::Texture* t = texture(initial[static_cast<size_t>(s)]);
        t->addReference();
        e->parameters[static_cast<size_t>(s)].texture = t;
    }
    BigyoRowModel rows(&table);
    rows.addRow("panel", 2, 4.0f, 10.0f, true);
    rows.row(0).background = tex.make(2);
    rows.row(0).foreground = tex.make(4);
    rows.bind();
    Qd::Material* clone = table.materialOf("panel_01");
    const auto& bg = rows.row(0).background;
    const auto& fg = rows.row(0).foreground;

    rows.SetActiveRow(0);
    rows.PlayFrameNode(1);
    // Background on the first sampler, each part's own frame on the second:
    // part 1 plays (looped: 0 1 2 3 1 2 ...), part 0 stays on frame 0.
    const int frames[] = {1, 2, 3, 1, 2, 3, 1};
    for (int i = 0; i < 7; ++i) {
        rows.advance(0.1f);
        SCOPED_TRACE(i);
        EXPECT_EQ(shown(clone, "texture2Sampler"), texture(fg[static_cast<size_t>(frames[i])]));
        EXPECT_EQ(shown(own, "texture2Sampler"), texture(fg[0]));
        EXPECT_EQ(shown(clone, "textureSampler"), texture(bg[static_cast<size_t>(rows.row(0).backgroundFrame)]));
    }
    EXPECT_EQ(rows.row(0).backgroundFrame, 0); // 0.7 s at 4 frames a second: 2 frames, wrapped modulo 2
    EXPECT_NE(shown(own, "textureSampler"), texture(initial[0]));

    rows.resetAll();
    for (Qd::Material* m : {own, clone}) {
        EXPECT_EQ(shown(m, "textureSampler"), texture(initial[0]));
        EXPECT_EQ(shown(m, "texture2Sampler"), texture(initial[1]));
    }
    EXPECT_FALSE(table.visible("panel_00") || table.visible("panel_01"));
}

TEST(BigyoRows, ABackgroundWithoutASecondSamplerGivesWayToTheForeground) {
    Table table(tableModel({"panel_00"}, false));
    Textures tex;
    BigyoRowModel rows(&table);
    rows.addRow("panel", 1, 4.0f, 10.0f, false);
    rows.row(0).background = tex.make(2);
    rows.row(0).foreground = tex.make(2);
    rows.bind();
    EXPECT_EQ(rows.samplers(), BigyoRowModel::TextureSampler);
    rows.SetActiveRow(0);
    EXPECT_EQ(shown(table.materialOf("panel_00"), "textureSampler"), texture(rows.row(0).foreground[0]));
}

TEST(BigyoRows, ASnapshotContinuesTheRunItWasTakenFrom) {
    struct Run {
        Table table{tableModel(kNodes)};
        Textures tex;
        BigyoRowModel rows{&table};
        Run() {
            rows.addRow("panel", 2, 3.0f, 7.0f, true);
            rows.row(0).background = tex.make(3);
            rows.row(0).foreground = tex.make(4);
            rows.addRow("other", 2, 0.0f, 5.0f, false);
            rows.row(1).foreground = tex.make(3);
            rows.bind();
        }
        std::vector<Qd::u8> state() {
            std::vector<Qd::u8> bytes(4096);
            DataBufferStream s;
            s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
            rows.WriteState(s);
            EXPECT_TRUE(s.intact());
            bytes.resize(s.position);
            return bytes;
        }
        bool read(std::vector<Qd::u8> bytes) {
            DataBufferStream s;
            s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
            return rows.ReadState(s);
        }
        // What the run shows: frames, times, flags, visibility, textures.
        std::string picture() {
            std::string out = std::to_string(rows.activeRow());
            for (s32 r = 0; r < rows.rowCount(); ++r) {
                const BigyoRowModel::Row& row = rows.row(r);
                out += " | " + std::to_string(row.backgroundFrame) + " " + std::to_string(row.backgroundTime);
                for (const BigyoRowModel::Part& p : row.parts)
                    out += " " + std::to_string(p.frame) + "/" + std::to_string(p.time) + (p.playing ? "p" : "");
            }
            for (const std::string& n : kNodes)
                out += table.visible(n) ? " v" : " h";
            // Textures by their place among this run's own.
            for (s32 part = 0; part < 2; ++part)
                for (const char* s : {"textureSampler", "texture2Sampler"}) {
                    const s32 slot = Qd::qdTextureCache().findByTexture(shown(table.panels->material(rows, part), s));
                    out += " " + std::to_string(std::find(tex.slots.begin(), tex.slots.end(), slot) - tex.slots.begin());
                }
            return out;
        }
    };
    auto play = [](Run& run, int from, int to) {
        for (int i = from; i < to; ++i) {
            if (i == 3)
                run.rows.PlayFrameNode(0);
            if (i == 9)
                run.rows.SetActiveRow(1);
            if (i == 10)
                run.rows.PlayFrameNode(1);
            if (i == 16)
                run.rows.SetActiveRow(0);
            run.rows.advance(0.05f);
        }
    };
    Run straight;
    straight.rows.SetActiveRow(0);
    play(straight, 0, 12);
    const std::vector<Qd::u8> taken = straight.state();
    // Rows: the active row, 2 x (2 x 9 + 17) bytes.
    EXPECT_EQ(taken.size(), 4u + 2u * (2u * 9u + 17u));
    EXPECT_EQ(taken[3], 1u); // big-endian active row 1
    play(straight, 12, 24);

    Run resumed;
    resumed.rows.SetActiveRow(0); // another row visible before the read
    ASSERT_TRUE(resumed.read(taken));
    EXPECT_FALSE(resumed.table.visible("panel_00")) << "the row shown before the read is hidden again";
    play(resumed, 12, 24);
    EXPECT_EQ(resumed.picture(), straight.picture());

    // A record cut short, a time that is not finite or a row past the list
    // is refused and changes nothing.
    const std::string before = resumed.picture();
    std::vector<Qd::u8> cut(taken.begin(), taken.end() - 1);
    std::vector<Qd::u8> nan = taken;
    std::memset(&nan[4 + 4], 0xFF, 4); // part 0's time
    std::vector<Qd::u8> row = taken;
    row[3] = 2;
    for (const auto& bad : {cut, nan, row})
        EXPECT_FALSE(resumed.read(bad));
    EXPECT_EQ(resumed.picture(), before);
}

TEST(BigyoRows, ABrokenPanelIsRefusedAndTheModelKept) {
    struct Case {
        std::vector<std::string> nodes;
        const char* why;
    } cases[] = {
        {{"panel_00"}, "the table model has no node panel_01"},
        {{"panel_00", "panel_01"}, "the table model has no node other_00"},
    };
    for (const Case& c : cases) {
        Table table(tableModel(c.nodes));
        Qd::Material* own = table.materialOf("panel_00");
        BigyoRowModel rows(&table);
        rows.addRow("panel", 2, 0.0f, 10.0f, true);
        rows.addRow("other", 1, 0.0f, 10.0f, true);
        rows.bind();
        EXPECT_EQ(rows.samplers(), 0u);
        EXPECT_NE(table.panels->lastError().find(c.why), std::string::npos) << table.panels->lastError();
        EXPECT_EQ(table.materialOf("panel_00"), own);
        EXPECT_EQ(table.panels->material(rows, 0), nullptr);
        rows.SetActiveRow(0);
        rows.advance(1.0f); // an unbound panel still runs its rows
    }
    // A part count no model holds.
    Table table(tableModel(kNodes));
    BigyoRowModel rows(&table);
    EXPECT_EQ(table.panels->bind(rows, 5000), 0u);
}
