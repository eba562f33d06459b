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
#include "table/session/table_session.h"
#include "table/scene/headless_run_sides.h"
#include "table/scene/play_table.h"
#include "tests/scene/scene_test_support.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string DemoFolder = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo";
const std::string DemoGame = DemoFolder + "/game";
const std::string DemoInput = std::string(KV_SOURCE_DIR) + "/data/tables/demo/input.txt";

class DemoTable : public ::testing::Test {
protected:
    void SetUp() override {
        KV_NEEDS_GAME_DATA(DemoGame + "/trophy.qdm");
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
    // Unbound it draws the technique that samples no reflection; bound, the
    // one the source marks as drawing it.
    const Qd::s32 reflected = m.reflectionTechnique();
    ASSERT_GE(reflected, 0);
    const Qd::s32 plain = m.defaultTechnique;
    EXPECT_NE(plain, reflected);
    EXPECT_EQ(m.techniques[size_t(plain)].flags & Qd::EffectMaterial::kTechniqueReflection, 0u);

    m.flags &= ~Qd::EffectMaterial::kFlagParametersChanged;
    t.createDeviceObjects(target.get());
    EXPECT_TRUE(t.reflectionBound());
    EXPECT_EQ(m.defaultTechnique, reflected);
    EXPECT_EQ(m.selectedTechnique(0), &m.techniques[size_t(reflected)]);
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
    EXPECT_EQ(m.defaultTechnique, reflected);
    t.releaseDeviceObjects();
    EXPECT_FALSE(t.reflectionBound());
    EXPECT_EQ(m.parameters[static_cast<size_t>(sampler)].texture, nullptr);
    EXPECT_EQ(m.defaultTechnique, plain) << "the unreflected technique again";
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
    std::vector<TableScriptEvent> events;
    std::string error;
    ASSERT_TRUE(glParseTableScript(text.str(), events, error)) << error;
    TableSession run(&runSides);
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

// ---- Awarding trophies

namespace {

// The program's side of an award: the game mode, the achievement handler
// (ids reported unlocked up front, every question and unlock in order), the
// rumble stop and the trophy sound, in one trace.
class AwardHost : public PlayTableHost, public TableAchievements {
public:
    Qd::s32 gameMode() override { return mode; }
    TableAchievements* achievements() override { return this; }
    void stopAllRumble() override { calls.push_back("rumble"); }
    void playTrophySound() override { calls.push_back("sound"); }
    bool isUnlocked(Qd::s32 id) override {
        calls.push_back("unlocked? " + std::to_string(id));
        return unlocked.count(id) != 0;
    }
    void unlock(Qd::s32 id) override {
        calls.push_back("unlock " + std::to_string(id));
        unlocked.insert(id);
    }
    bool messageBoxOpen() override { return messageBox; }
    Qd::s32 mode = 0;
    bool messageBox = false;
    std::set<Qd::s32> unlocked;
    std::vector<std::string> calls;
};

float nodeHeight(Qd::Fp::Space* node) {
    return static_cast<Qd::Fp::Transformable*>(node)->getLocalMatrix().m[3][1];
}

} // namespace

TEST_F(DemoTable, AnAwardIsRefusedOutsideASingleValidGameAndForATrophyWithoutAchievementOrShownBefore) {
    struct Case {
        const char* what;
        Qd::s32 index;
        Qd::s32 mode;
        bool invalidated;
        bool awardedBefore;
    } cases[] = {
        {"beyond the trophy nodes", 2, 0, false, false},
        {"a negative index", -1, 0, false, false},
        {"hot seat", 0, 2, false, false},
        {"online", 0, 1, false, false},
        {"after a challenge invalidation", 0, 0, true, false},
        {"no achievement id", 1, 0, false, false},
        {"awarded before", 0, 0, false, true},
    };
    for (const Case& c : cases) {
        PlayTable t;
        load(t);
        AwardHost host;
        t.setHost(&host);
        t.achievementIds[0] = 9;
        t.achievementIds[2] = 10; // no third trophy node to show it
        if (c.invalidated)
            t.invalidateChallenge(2);
        if (c.awardedBefore) {
            t.awardTrophy(0);
            for (int i = 0; i < 300 && t.shownTrophy() != -1; ++i)
                t.step(1.0f / 240.0f, 1.0f);
            ASSERT_EQ(t.shownTrophy(), -1);
            host.calls.clear();
        }
        host.mode = c.mode;
        const Qd::u32 mask = t.trophiesShown();
        t.awardTrophy(c.index);
        EXPECT_EQ(t.trophiesShown(), mask) << c.what;
        EXPECT_EQ(t.shownTrophy(), -1) << c.what;
        EXPECT_TRUE(host.calls.empty()) << c.what << ": " << host.calls.front();
        for (Qd::Fp::Space* n : t.trophyNodes())
            EXPECT_EQ(n->visible, 0) << c.what;
    }
}

TEST_F(DemoTable, AnAwardSetsItsBitUnlocksItsAchievementOnceAndShowsTheTrophy) {
    PlayTable t;
    load(t);
    AwardHost host;
    t.setHost(&host);
    t.achievementIds = {31, 32, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    t.awardTrophy(1);
    EXPECT_EQ(t.trophiesShown(), 2u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"unlocked? 32", "unlock 32", "rumble", "sound"}));
    EXPECT_EQ(t.shownTrophy(), 1);
    EXPECT_EQ(t.trophyNodes()[0]->visible, 0);
    EXPECT_NE(t.trophyNodes()[1]->visible, 0);
    EXPECT_FLOAT_EQ(nodeHeight(t.trophyNodes()[1]), -0.12f) << "the animation starts at 0";

    // A second trophy while one shows: awarded and unlocked (already
    // unlocked: not again), but not shown over the first.
    host.calls.clear();
    host.unlocked.insert(31);
    t.awardTrophy(0);
    EXPECT_EQ(t.trophiesShown(), 3u);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"unlocked? 31", "rumble"}));
    EXPECT_EQ(t.shownTrophy(), 1);
    EXPECT_EQ(t.trophyNodes()[0]->visible, 0);
}

TEST_F(DemoTable, TheTableHoldsWhileTheTrophyPlaysAndRunsAgainOnceItHasPlayed) {
    PlayTable t;
    load(t);
    AwardHost host;
    t.setHost(&host);
    t.achievementIds[0] = 4;
    ASSERT_TRUE(t.step(1.0f / 240.0f, 1.0f)) << "the table runs";
    t.awardTrophy(0);
    Qd::Fp::Space* node = t.trophyNodes()[0];
    // A message box holds the table and the trophy with it.
    host.messageBox = true;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(t.step(1.0f / 240.0f, 1.0f));
    EXPECT_FLOAT_EQ(t.trophyTime(), 0.0f);
    host.messageBox = false;
    // The box closed (and no ball under way, so no countdown), the trophy
    // plays on by the scaled step time: at double speed in half a second.
    int steps = 0;
    float half = 1.0f;
    while (t.shownTrophy() == 0 && steps < 1000) {
        EXPECT_FALSE(t.step(1.0f / 240.0f, 2.0f)) << steps;
        EXPECT_TRUE(t.soundsPaused());
        ++steps;
        if (steps == 60)
            half = nodeHeight(node);
    }
    EXPECT_NEAR(steps, 120, 1);
    EXPECT_NEAR(half, 0.0f, 1e-3f) << "risen at half its length";
    EXPECT_EQ(node->visible, 0);
    EXPECT_EQ(t.shownTrophy(), -1);
    EXPECT_TRUE(t.step(1.0f / 240.0f, 1.0f)) << "the table runs again";
    EXPECT_FALSE(t.soundsPaused());
}

TEST_F(DemoTable, EarnedAchievementsAreUnlockedForTheAwardedTrophiesOnly) {
    PlayTable t;
    load(t);
    AwardHost host;
    t.setHost(&host);
    t.achievementIds = {21, 22, 23, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    t.awardTrophy(1);
    host.calls.clear();
    t.awardEarnedAchievements();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"unlock 22"}));
    t.awardTrophy(0);
    host.calls.clear();
    t.awardEarnedAchievements();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"unlock 21", "unlock 22"}));
    // Nothing awarded, nothing unlocked (and no handler asked for).
    PlayTable fresh;
    load(fresh);
    AwardHost other;
    fresh.setHost(&other);
    fresh.achievementIds = t.achievementIds;
    fresh.awardEarnedAchievements();
    EXPECT_TRUE(other.calls.empty());
}

TEST_F(DemoTable, TheTrophyStateInASnapshotAndItsRefusals) {
    PlayTable t;
    load(t);
    AwardHost host;
    t.setHost(&host);
    t.achievementIds[1] = 6;
    t.awardTrophy(1);
    for (int i = 0; i < 60; ++i)
        t.step(1.0f / 240.0f, 1.0f);
    std::vector<Qd::u8> buffer(1 << 16);
    DataBufferStream out;
    out.openRaw(buffer.data(), static_cast<Qd::u32>(buffer.size()));
    t.writeState(out);
    ASSERT_TRUE(out.intact());
    // Mask 2, index 1, 0.25 s, little-endian, at the end of the state.
    const Qd::u32 at = out.position - Table::TrophyStateBytes;
    float time;
    std::memcpy(&time, buffer.data() + at + 8, 4);
    EXPECT_NEAR(time, 0.25f, 1e-5f);
    const std::vector<Qd::u8> head = {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), buffer.begin() + at));

    PlayTable restored;
    load(restored);
    DataBufferStream in;
    in.openRaw(buffer.data(), out.position);
    std::string error;
    ASSERT_TRUE(restored.readState(in, 13, error)) << error;
    EXPECT_EQ(restored.shownTrophy(), 1);
    EXPECT_EQ(restored.trophiesShown(), 2u);
    EXPECT_FLOAT_EQ(restored.trophyTime(), time);
    EXPECT_EQ(restored.trophyNodes()[0]->visible, 0);
    EXPECT_NE(restored.trophyNodes()[1]->visible, 0);
    EXPECT_FLOAT_EQ(nodeHeight(restored.trophyNodes()[1]), nodeHeight(t.trophyNodes()[1]));

    // An index beyond the nodes, a time that is not finite or negative.
    const float nan = NAN, negative = -1.0f;
    const struct {
        Qd::u32 offset;
        const void* bytes;
    } bad[] = {{4, "\x02\x00\x00\x00"}, {4, "\xFE\xFF\xFF\xFF"}, {8, &nan}, {8, &negative}};
    for (const auto& b : bad) {
        std::vector<Qd::u8> copy(buffer.begin(), buffer.begin() + out.position);
        std::memcpy(copy.data() + at + b.offset, b.bytes, 4);
        PlayTable other;
        load(other);
        DataBufferStream badIn;
        badIn.openRaw(copy.data(), static_cast<Qd::u32>(copy.size()));
        EXPECT_FALSE(other.readState(badIn, 13, error));
        EXPECT_NE(error.find("trophy"), std::string::npos) << error;
        EXPECT_EQ(other.shownTrophy(), -1);
    }
}
