// The demo table's trophy, score glyphs, reflection binding and floating
// score texts, and the second table of split screen over the first's
// models: the table's own models as the demo package's "game/" folder
// holds them.
#include "engine/core/clock.h"
#include "engine/core/display.h"
#include "engine/io/file_system_general.h"
#include "engine/material/effect_material.h"
#include "engine/render/render_device.h"
#include "engine/render/render_target.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "logic/table/gl_table.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "table/core/table_runner.h"
#include "table/scene/headless_run_sides.h"
#include "table/scene/play_table.h"
#include "tests/scene/scene_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoGame = DemoFolder + "/game";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";

class DemoTable : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(DemoGame + "/trophy.qdm"))
            GTEST_SKIP() << "the demo table is not built (target demo_table)";
        fs.setStreamSlots(4);
    }
    // A play table over the demo's models, started.
    void load(PlayTable& t) {
        std::string error;
        ASSERT_TRUE(sides.loadTableModel(t, fs, DemoGame, error)) << error;
        t.setUpDisplayAndHud();
    }
    static float word(const Qd::EffectMaterial& m, const char* name, Qd::s32 w) {
        const Qd::s32 i = m.findParameter(Qd::PureString(name, static_cast<Qd::s32>(std::strlen(name))));
        return i < 0 ? NAN : m.parameters[static_cast<size_t>(i)].valueFloat(w);
    }
    static Qd::EffectMaterial& playfield(PlayTable& t) {
        auto* m = dynamic_cast<Qd::EffectMaterial*>(t.tableModel()->findMaterial(Qd::PureString("playfield", 9)));
        EXPECT_NE(m, nullptr);
        return *m;
    }
    Qd::FileSystem_General fs;
    HeadlessRunSides sides;
};

TEST_F(DemoTable, TheStartPassKeepsTheTrophiesTheirCameraAndTheScoreGlyphs) {
    PlayTable t;
    load(t);
    ASSERT_NE(t.trophyModel(), nullptr);
    // "trophy_1" and "trophy_2", hidden until one is shown.
    ASSERT_EQ(t.trophyNodes().size(), 2u);
    for (Qd::Fp::Space* n : t.trophyNodes())
        EXPECT_EQ(n->visible, 0);
    EXPECT_EQ(t.shownTrophy(), -1);
    EXPECT_EQ(t.trophiesShown(), 0u);
    // The model's first object is its camera; the kept matrix is its world.
    Qd::Fp::PerspectiveCamera* camera = t.trophyCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(static_cast<Qd::Fp::Space*>(camera), t.trophyModel()->root);
    EXPECT_EQ(t.trophyMatrix(), Qd::Matrix_float::identity());
    // 30 frames at 30 a second.
    EXPECT_FLOAT_EQ(t.trophyLength(), 1.0f);

    // Glyphs 0 to 9 step 19 mm, the comma 8 mm; there is no glyph 12.
    for (Qd::s32 i = 0; i < Table::ScoreGlyphs; ++i) {
        float advance = -1.0f;
        Qd::Fp::Transformable* g = t.scoreGlyph(i, advance);
        ASSERT_NE(g, nullptr) << i;
        EXPECT_NEAR(advance, i == 10 ? 0.008f : 0.019f, 1e-6f) << i;
    }
    float advance = -1.0f;
    EXPECT_EQ(t.scoreGlyph(Table::ScoreGlyphs, advance), nullptr);
    EXPECT_EQ(t.scoreGlyph(-1, advance), nullptr);

    // The table model's root stands at the identity.
    auto* root = dynamic_cast<Qd::Fp::Transformable*>(t.tableModel()->root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getLocalMatrix(), Qd::Matrix_float::identity());
}

TEST_F(DemoTable, TheReflectionTargetIsBoundToThePlayfieldAndTakenBack) {
    PlayTable t;
    load(t);
    Qd::GpuRecordingSystem system;
    Qd::Display display{std::make_unique<Qd::OsHeadlessWindow>(64, 32)};
    Qd::RenderDevice device{system, display, Qd::RenderDeviceSettings{}};
    Qd::RenderTargetDesc d;
    d.width = 64;
    d.height = 32;
    d.colourFormat = Qd::kPixelFormatB8G8R8A8;
    d.depthFormat = Qd::kPixelFormatDepth24X8;
    std::unique_ptr<Qd::RenderTarget> target = Qd::qdCreateRenderTarget(device, d);
    ASSERT_NE(target, nullptr);

    Qd::EffectMaterial& m = playfield(t);
    const Qd::s32 sampler = m.findParameter(Qd::PureString("reflectionTextureSampler", 24));
    ASSERT_GE(sampler, 0);
    EXPECT_EQ(m.parameters[static_cast<size_t>(sampler)].texture, nullptr);
    EXPECT_EQ(word(m, "reflStrength", 0), 0.0f) << "unreflected until bound";

    m.flags &= ~Qd::EffectMaterial::kFlagParametersChanged;
    t.createDeviceObjects(target.get());
    EXPECT_TRUE(t.reflectionBound());
    ASSERT_NE(m.parameters[static_cast<size_t>(sampler)].texture, nullptr);
    EXPECT_EQ(m.parameters[static_cast<size_t>(sampler)].texture->slot, target->colour().slot);
    EXPECT_FLOAT_EQ(word(m, "reflStrength", 0), 0.3f);
    EXPECT_NE(m.flags & Qd::EffectMaterial::kFlagParametersChanged, 0u);
    // The playfield carries "NoReflection" and "reflSize": the one entry of
    // the size list.
    ASSERT_EQ(t.reflectionSizeCount(), 1);
    t.setReflectionSize(854.0f, 480.0f);
    EXPECT_EQ(word(m, "reflSize", 0), 854.0f);
    EXPECT_EQ(word(m, "reflSize", 1), 480.0f);

    // A second binding replaces the first; the release takes it back.
    t.createDeviceObjects(target.get());
    EXPECT_EQ(t.reflectionSizeCount(), 1);
    t.releaseDeviceObjects();
    EXPECT_FALSE(t.reflectionBound());
    EXPECT_EQ(m.parameters[static_cast<size_t>(sampler)].texture, nullptr);
    // Without a target nothing is bound; the size list stays.
    t.createDeviceObjects(nullptr);
    EXPECT_FALSE(t.reflectionBound());
    EXPECT_EQ(t.reflectionSizeCount(), 1);
    EXPECT_EQ(m.parameters[static_cast<size_t>(sampler)].texture, nullptr);

    // The mirror draws the table model's objects without the mark.
    Qd::Fp::RenderList mirror;
    t.addReflections(mirror);
    Qd::Fp::RenderList all;
    all.addModel(*t.tableModel());
    EXPECT_EQ(mirror.entryCount(), all.entryCount());
}

// The scripted demo game's awards rise from the ball as floating score
// texts: plain ones, of digits and commas, at the ball, each gone 1.25 s
// after it came; a new game forgets them.
TEST_F(DemoTable, ScoresOfPlayFloatFromTheBallAndAgeAway) {
    class Sides : public HeadlessRunSides {
    public:
        std::unique_ptr<PhysicsPlayTable> create() override {
            auto p = std::make_unique<PlayTable>();
            play = p.get();
            return p;
        }
        PlayTable* play = nullptr;
    } runSides;
    registerSceneTestTypes();
    if (!Qd::qdEngineClock().started())
        Qd::qdClockStart();
    std::ifstream in(DemoInput);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TableRunEvent> events;
    std::string error;
    ASSERT_TRUE(glParseTableRunScript(text.str(), events, error)) << error;
    TableRun run(&runSides);
    ASSERT_TRUE(run.open(DemoFolder, error)) << error;
    run.setEvents(events);
    ASSERT_NE(runSides.play, nullptr);
    const ScoreTexts& texts = runSides.play->scoreTexts();

    Qd::s32 first = -1, gone = -1;
    ScoreTexts::Text seen;
    for (Qd::s32 f = 1; f <= 6000 && gone < 0; ++f) {
        run.runTo(f);
        if (first < 0 && texts.count() > 0) {
            first = f;
            seen = texts.text(0);
            float ball[3];
            run.ballPosition(ball);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(seen.position[c], ball[c], 0.05f) << c;
        } else if (first >= 0 && texts.count() == 0) {
            gone = f;
        }
    }
    ASSERT_GT(first, 0) << "no award floated";
    EXPECT_EQ(seen.kind, ScoreTexts::Plain);
    ASSERT_GT(seen.length, 0);
    for (Qd::s32 i = 0; i < seen.length; ++i)
        EXPECT_GE(ScoreTexts::glyphOf(seen.chars[i]), 0) << seen.chars;
    // The last text of a burst goes 1.25 s (300 frames) after it came.
    ASSERT_GT(gone, first);
    EXPECT_GE(gone - first, 300);

    run.runTo(gone + 400);
    while (texts.count() == 0 && run.frame() < 17000)
        run.runTo(run.frame() + 1);
    ASSERT_GT(texts.count(), 0);
    runSides.play->resetForNewGame();
    EXPECT_EQ(texts.count(), 0);
}

TEST_F(DemoTable, TheSecondTableOfSplitScreenPlaysOnCopiesOfTheFirstTablesModels) {
    PlayTable first;
    load(first);
    PlayTable second;
    std::string error;
    EXPECT_FALSE(second.shareLoadedData(PlayTable(), error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(second.shareLoadedData(first, error)) << error;
    second.setUpDisplayAndHud();

    ASSERT_NE(second.tableModel(), nullptr);
    EXPECT_NE(second.tableModel(), first.tableModel());
    EXPECT_NE(second.trophyModel(), first.trophyModel());
    EXPECT_NE(second.scoreModel(), first.scoreModel());
    ASSERT_EQ(second.tableModel()->nodes.count(), first.tableModel()->nodes.count());
    // The same static bodies from the same collision descriptions, on the
    // copy's own nodes.
    ASSERT_EQ(second.staticBodies().size(), first.staticBodies().size());
    ASSERT_FALSE(first.staticBodies().empty());
    for (size_t i = 0; i < first.staticBodies().size(); ++i)
        EXPECT_EQ(second.staticBodies()[i]->shape, first.staticBodies()[i]->shape);
    EXPECT_EQ(second.trophyNodes().size(), 2u);
    EXPECT_FLOAT_EQ(second.trophyLength(), first.trophyLength());
    float a = 0.0f, b = 0.0f;
    ASSERT_NE(second.scoreGlyph(3, a), nullptr);
    first.scoreGlyph(3, b);
    EXPECT_EQ(a, b);
    // Moving a node of the copy leaves the first table's alone.
    Qd::Fp::Space* mine = second.tableModel()->findNode(Qd::PureString("LeftFlipper", 11));
    Qd::Fp::Space* theirs = first.tableModel()->findNode(Qd::PureString("LeftFlipper", 11));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    const Qd::Matrix_float before = theirs->getWorldMatrix();
    Qd::Matrix_float moved = before;
    moved.m[3][1] += 0.5f;
    dynamic_cast<Qd::Fp::Transformable*>(mine)->setLocalMatrix(moved);
    EXPECT_EQ(theirs->getWorldMatrix(), before);
}

} // namespace
