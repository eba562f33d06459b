// The table renderer's passes on the recording device: the planar
// reflection (the reflection list drawn mirrored into its target, only when
// it may run), the detail levels, the picture-in-picture view and the
// floating score texts, checked by what each draw saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render_fixture.h"
#include "table/render/table_renderer.h"

namespace RenderTest {
namespace {

// The member order matters: the renderer is destroyed before the source it refers to, and the
// source releases its models while the device still exists. The logging creator is attached first
// and goes last.
struct Renderer : ::testing::Test {
    LoggedMaterials logged;
    Device dev;
    FixtureSource source{dev.device};
    TableRenderer renderer{source};

    void SetUp() override { draws().clear(); }
    // Clears the log first, so draws() holds one frame's entries. The index picks the view layout;
    // 0 is the full view.
    void frame(s32 index = 0, bool rect = false)
    {
        draws().clear();
        renderer.renderScene(dev.context, index, 16.0f / 9.0f, 1280, 720, rect);
    }
    // A null target selects the draws that went to the back buffer.
    std::vector<Draw> drawsInto(RenderTarget* t) const
    {
        std::vector<Draw> out;
        for (const Draw& d : draws())
            if (d.target == t)
                out.push_back(d);
        return out;
    }
};

// With the plane (0, 1, 0, 0) a reflection turns y into -y, so the eye at height 2 must appear at
// -2 in the mirror pass and stay at 2 in the main pass.
TEST_F(Renderer, ReflectionDrawsTheMirrorListMirroredIntoItsTarget)
{
    source.reflections = true;
    // Set before createDeviceObjects(), since that call is what binds the target to the materials.
    source.reflection = target(dev.device);
    renderer.createDeviceObjects(dev.device);
    ASSERT_EQ(source.binds.size(), 1u);
    EXPECT_EQ(source.binds[0], source.reflection.get());

    // Drops what was recorded during creation, so the clear counted below belongs to this one
    // frame.
    dev.rec().clearLog();
    frame();
    EXPECT_TRUE(renderer.lastReflectionDrawn());
    const std::vector<Draw> mirrored = drawsInto(source.reflection.get());
    const std::vector<Draw> main = drawsInto(nullptr);
    ASSERT_FALSE(mirrored.empty());
    for (const Draw& d : mirrored) {
        EXPECT_TRUE(d.mirrored) << d.material;
        // The eye below the playfield, mirrored from (0, 2, 0).
        EXPECT_NEAR(d.cameraWorld.m[3][1], -2.0f, 1e-5f);
        // A reflection flips handedness; a camera merely moved below the playfield would pass the
        // height check but fail here.
        EXPECT_TRUE(d.cameraWorld.isMirrored());
    }
    ASSERT_FALSE(main.empty());
    for (const Draw& d : main) {
        EXPECT_FALSE(d.mirrored) << d.material;
        EXPECT_NEAR(d.cameraWorld.m[3][1], 2.0f, 1e-5f);
    }
    // Cleared to opaque black before the mirror image.
    const std::string clear = "clear " + std::to_string(kGpuClearTarget | kGpuClearZBuffer) + " " +
                              std::to_string(TableRenderer::ReflectionClear);
    EXPECT_EQ(dev.rec().count(clear), 1u);

    // The size is written once while it stays the same.
    frame();
    ASSERT_EQ(source.sizes.size(), 1u);
    EXPECT_EQ(source.sizes[0], std::make_pair(1280.0f, 720.0f));
    // Layout 3 has a fixed canvas of 854 x 480 whatever screen size is passed, so the size changes
    // and is written a second time.
    frame(3);
    ASSERT_EQ(source.sizes.size(), 2u);
    EXPECT_EQ(source.sizes[1], std::make_pair(854.0f, 480.0f));

    // Releasing hands the materials a null target, so they don't keep a pointer to one that may be
    // destroyed.
    renderer.releaseDeviceObjects();
    ASSERT_EQ(source.binds.size(), 2u);
    EXPECT_EQ(source.binds[1], nullptr);
}

// From the third row on, each case differs from "full view" in a single value, so a failure points
// to the condition that was missed.
TEST_F(Renderer, ReflectionRunsOnlyWhenItMay)
{
    struct Case {
        const char* what;
        bool on, withTarget, stereo, rect;
        s32 index;
        bool drawn;
    } cases[] = {
        {"full view", true, true, false, false, 0, true},
        {"fixed canvas", true, true, false, false, 3, true},
        {"setting off", false, true, false, false, 0, false},
        {"no target", true, false, false, false, 0, false},
        {"left half", true, true, false, false, 1, false},
        {"right half of the canvas", true, true, false, false, 5, false},
        {"table rectangle", true, true, false, true, 0, false},
        {"stereoscopic", true, true, true, false, 0, false},
    };
    for (const Case& c : cases) {
        // A new source and renderer for each case: binds and sizes start empty, and the device
        // objects are created under that case's settings.
        FixtureSource s{dev.device};
        s.reflections = c.on;
        s.stereo = c.stereo;
        // The target has to be there before creation. Binding depends on the setting and the
        // target alone, so "left half" binds once although it draws no reflection.
        if (c.withTarget)
            s.reflection = target(dev.device);
        TableRenderer r{s};
        r.createDeviceObjects(dev.device);
        draws().clear();
        r.renderScene(dev.context, c.index, 16.0f / 9.0f, 1280, 720, c.rect);
        EXPECT_EQ(r.lastReflectionDrawn(), c.drawn) << c.what;
        // Looks at the draws themselves, so the renderer's own report is checked against what
        // reached the materials.
        const bool anyMirrored = std::any_of(draws().begin(), draws().end(), [](const Draw& d) { return d.mirrored; });
        EXPECT_EQ(anyMirrored, c.drawn) << c.what;
        EXPECT_EQ(s.sizes.empty(), !c.drawn) << c.what;
        // Without reflections nothing is bound to the materials.
        EXPECT_EQ(s.binds.size(), c.on && c.withTarget ? 1u : 0u) << c.what;
        // Comes after the bind count, because releasing a bound reflection adds a null entry to
        // binds.
        r.releaseDeviceObjects();
    }
}

TEST_F(Renderer, APlaneThatIsNoPlaneDrawsNoReflection)
{
    source.reflections = true;
    source.reflection = target(dev.device);
    renderer.createDeviceObjects(dev.device);
    // In turn: a normal of length zero, a normal with a NaN in it, and a good normal at an
    // infinite distance.
    const float planes[3][4] = {{0, 0, 0, 0}, {0, std::nanf(""), 0, 0}, {0, 1, 0, INFINITY}};
    for (const auto& p : planes) {
        // The source returns mirror whenever it is asked for the plane, so the change takes effect
        // in the next frame without new device objects.
        std::copy(p, p + 4, source.mirror);
        frame();
        EXPECT_FALSE(renderer.lastReflectionDrawn());
        EXPECT_TRUE(drawsInto(source.reflection.get()).empty());
        // The scene still draws, into the back buffer.
        EXPECT_EQ(drawsInto(nullptr).size(), 3u);
    }
    // A plane given unnormalised mirrors the same.
    const float scaled[4] = {0, 4, 0, 0};
    // The normal has length 4 and must be divided out. Used as it is, y - 2(n.p)n would give 2 - 2
    // * 8 * 4 = -62 instead of -2.
    std::copy(scaled, scaled + 4, source.mirror);
    frame();
    ASSERT_TRUE(renderer.lastReflectionDrawn());
    for (const Draw& d : drawsInto(source.reflection.get()))
        EXPECT_NEAR(d.cameraWorld.m[3][1], -2.0f, 1e-5f);
}

TEST_F(Renderer, DetailLevelShowsTheLowOrHighNodes)
{
    renderer.createDeviceObjects(dev.device);
    // Gives the number of low rails and high rails in the last frame, in that order.
    auto drawn = [] {
        const std::vector<std::string> n = drawnNames();
        // std::count returns a signed difference type, which is why the expected pairs spell out
        // std::ptrdiff_t: both sides need the same pair type.
        return std::make_pair(std::count(n.begin(), n.end(), "rail_LOW"), std::count(n.begin(), n.end(), "rail_HIGH"));
    };
    frame(0);
    EXPECT_EQ(renderer.detailLevel(), TableDrawSource::HighDetail);
    EXPECT_EQ(drawn(), std::make_pair(std::ptrdiff_t(0), std::ptrdiff_t(1)));
    // Half layouts stay high unless the output is stereoscopic.
    frame(1);
    EXPECT_EQ(drawn(), std::make_pair(std::ptrdiff_t(0), std::ptrdiff_t(1)));
    source.stereo = true;
    frame(1);
    EXPECT_EQ(renderer.detailLevel(), TableDrawSource::LowDetail);
    EXPECT_EQ(drawn(), std::make_pair(std::ptrdiff_t(1), std::ptrdiff_t(0)));
    // Stereo is still on, yet the full layout returns to high detail: the low level needs a half
    // layout and stereo together.
    frame(0);
    EXPECT_EQ(drawn(), std::make_pair(std::ptrdiff_t(0), std::ptrdiff_t(1)));

    // The visibility is written when the level changes, not every frame.
    source.detailNode(TableDrawSource::LowDetail, 0)->setVisible(true);
    // The level was already high in the previous frame, so nothing hides the low rail again and
    // both rails are drawn.
    frame(0);
    EXPECT_EQ(drawn(), std::make_pair(std::ptrdiff_t(1), std::ptrdiff_t(1)));
}

// With no detail nodes reported, the renderer has nothing to hide, so both rails appear at either
// level.
TEST(RendererLevels, ATableWithoutDetailNodesDrawsTheSameAtBothLevels)
{
    LoggedMaterials logged;
    Device dev;
    struct Plain : FixtureSource {
        using FixtureSource::FixtureSource;
        s32 detailNodeCount(s32) const override { return 0; }
    } source{dev.device};
    TableRenderer renderer{source};
    renderer.createDeviceObjects(dev.device);
    std::vector<std::string> seen[2];
    for (int i = 0; i < 2; ++i) {
        // Layout 1 with stereo off and then on, the same switch that moves the other fixture from
        // high to low detail.
        source.stereo = i == 1;
        draws().clear();
        renderer.renderScene(dev.context, 1, 16.0f / 9.0f, 1280, 720);
        seen[i] = drawnNames();
        // Sorted so that the comparison is about which nodes are drawn and not about their order.
        std::sort(seen[i].begin(), seen[i].end());
    }
    EXPECT_EQ(seen[0], seen[1]);
    // Floor, post and both rails; the sources with detail nodes show three of these.
    EXPECT_EQ(seen[0].size(), 4u);
}

TEST_F(Renderer, PictureInPictureDrawsTheSceneFromItsCameraIntoItsTarget)
{
    source.pip = target(dev.device);
    source.pipChosen = true;
    renderer.createDeviceObjects(dev.device);
    frame();
    ASSERT_TRUE(renderer.lastPipDrawn());
    const std::vector<Draw> inset = drawsInto(source.pip.get());
    // The scene list as the detail level shows it.
    ASSERT_EQ(inset.size(), 3u);
    for (const Draw& d : inset) {
        // The table camera stands at x = 0, so 0.5 can only come from the inset's own camera.
        EXPECT_NEAR(d.cameraWorld.m[3][0], 0.5f, 1e-6f);
        EXPECT_FALSE(d.mirrored);
    }
    // Then the main pass into the back buffer again, from the table camera.
    const std::vector<Draw> main = drawsInto(nullptr);
    ASSERT_FALSE(main.empty());
    EXPECT_NEAR(main.back().cameraWorld.m[3][1], 2.0f, 1e-6f);
    // The inset's target must not stay bound, or whatever draws next would land in it.
    EXPECT_EQ(dev.device.currentTarget(), nullptr);
}

TEST_F(Renderer, PictureInPictureCondition)
{
    // 24592 has the picture-in-picture setting 2 (bits 12 to 13).
    const u16 on = 24592, off = u16(24592 & ~0x3000);
    // 24592 is 0x6010; without the bits of 0x3000 it is 0x4010, so "off" differs from "on" in this
    // setting alone. Game modes 0 and 2 allow the inset, 1 and -1 don't.
    struct Case {
        const char* what;
        bool chosen, withTarget, stereo;
        s32 mode;
        u16 settings;
        bool drawn;
    } cases[] = {
        {"single game", true, true, false, 0, on, true},
        {"hot seat", true, true, false, 2, on, true},
        {"online", true, true, false, 1, on, false},
        {"split screen", true, true, false, -1, on, false},
        {"setting off", true, true, false, 0, off, false},
        {"no camera chosen", false, true, false, 0, on, false},
        {"no target", true, false, false, 0, on, false},
        {"stereoscopic", true, true, true, 0, on, false},
    };
    for (const Case& c : cases) {
        // One source serves all cases, so every field a case depends on is written each time and
        // nothing carries over from the row before.
        source.pipChosen = c.chosen;
        source.pip = c.withTarget ? target(dev.device) : nullptr;
        source.stereo = c.stereo;
        source.mode = c.mode;
        source.settings = c.settings;
        // The condition is asked before the frame and the result after it; the two must agree.
        EXPECT_EQ(renderer.isPipDrawn(), c.drawn) << c.what;
        frame();
        EXPECT_EQ(renderer.lastPipDrawn(), c.drawn) << c.what;
        // Without a target, drawsInto() gets null and returns the back buffer's draws, which are
        // not an inset. The second operand makes such a case count as empty.
        EXPECT_EQ(drawsInto(source.pip.get()).empty() || !c.withTarget, !c.drawn) << c.what;
    }
}

TEST(ScoreTextsTest, ScaleAndLifetime)
{
    // Highlighted: from 0 through an overshoot back to 1 at a quarter;
    // every text shrinks out past 0.83333.
    EXPECT_FLOAT_EQ(ScoreTexts::scale(ScoreTexts::Highlighted, 0.0f), 0.0f);
    EXPECT_GT(ScoreTexts::scale(ScoreTexts::Highlighted, 0.125f), 1.0f);
    EXPECT_NEAR(ScoreTexts::scale(ScoreTexts::Highlighted, 0.2499f), 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(ScoreTexts::scale(ScoreTexts::Highlighted, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(ScoreTexts::scale(ScoreTexts::Plain, 0.0f), 1.0f);
    // The shrink runs linearly from 1 at 0.83333 to 0 at 1: (1 - 0.9) / (1 - 0.83333) = 0.6, the
    // same for both kinds.
    EXPECT_NEAR(ScoreTexts::scale(ScoreTexts::Plain, 0.9f), 0.6f, 1e-5f);
    EXPECT_NEAR(ScoreTexts::scale(ScoreTexts::Highlighted, 0.9f), 0.6f, 1e-5f);

    // A highlighted text lives 2 s, a plain one 1.25 s (frames of 1/240 s).
    ScoreTexts texts;
    const float at[3] = {0, 0, 0};
    ASSERT_TRUE(texts.add("100", 3, ScoreTexts::Highlighted, at));
    ASSERT_TRUE(texts.add("50", 2, ScoreTexts::Plain, at));
    const float dt = 1.0f / 240.0f;
    int plainGone = -1, highlightedGone = -1;
    // 600 steps are 2.5 s, longer than either life, so the loop ends even if a text never goes
    // away.
    for (int f = 1; f <= 600 && highlightedGone < 0; ++f) {
        texts.age(dt);
        // The first drop from two texts to one marks the end of the shorter life; the one left has
        // to be the highlighted one.
        if (plainGone < 0 && texts.count() == 1) {
            plainGone = f;
            EXPECT_EQ(texts.text(0).kind, ScoreTexts::Highlighted);
        }
        if (texts.count() == 0)
            highlightedGone = f;
    }
    // Step 300 for the plain text and 480 for the highlighted one, give or take two steps for
    // rounding. A text that never left keeps -1 and fails.
    EXPECT_NEAR(plainGone * dt, 1.25f, 2 * dt);
    EXPECT_NEAR(highlightedGone * dt, 2.0f, 2 * dt);
}

TEST(ScoreTextsTest, RefusesWhatItCannotKeep)
{
    ScoreTexts texts;
    const float bad[3] = {0, std::nanf(""), 0};
    EXPECT_FALSE(texts.add("1", 1, ScoreTexts::Plain, bad));
    const float at[3] = {1, 2, 3};
    EXPECT_FALSE(texts.add(nullptr, 1, ScoreTexts::Plain, at));
    EXPECT_FALSE(texts.add("1", -1, ScoreTexts::Plain, at));
    const std::string longText(100, '9');
    // Too long a text is cut to MaxLength and an unknown kind, here 7, becomes Plain; neither is a
    // reason to refuse.
    ASSERT_TRUE(texts.add(longText.data(), 100, 7, at));
    EXPECT_EQ(texts.text(0).length, ScoreTexts::MaxLength);
    EXPECT_EQ(texts.text(0).kind, ScoreTexts::Plain);
    // The refused calls above must not have left entries behind.
    EXPECT_EQ(texts.count(), 1);
}

TEST_F(Renderer, ScoreTextsDrawTheirGlyphsCentredAlongTheCameraAxis)
{
    source.withGlyphs = true;
    renderer.createDeviceObjects(dev.device);
    const float at[3] = {1.0f, 0.5f, -3.0f};
    // "x" has no glyph: skipped, and takes no room.
    ASSERT_TRUE(source.texts.add("1,x0", 4, ScoreTexts::Plain, at));
    frame();
    EXPECT_EQ(renderer.lastDrawnGlyphs(), 3);
    std::vector<Draw> glyphs;
    // The table's own nodes are in the log too; none of their material names begins with "g".
    for (const Draw& d : draws())
        if (d.material[0] == 'g')
            glyphs.push_back(d);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0].material, "g1");
    EXPECT_EQ(glyphs[1].material, "g10");
    EXPECT_EQ(glyphs[2].material, "g0");
    // Width 0.1 + 0.04 + 0.1 from -0.12: centres -0.07, 0.0, 0.07 along x.
    const float centres[3] = {-0.07f, 0.0f, 0.07f};
    // "1" covers -0.12 to -0.02, "," covers -0.02 to 0.02 and "0" covers 0.02 to 0.12; each glyph
    // is placed at the middle of its span.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(glyphs[i].world.m[3][0], at[0] + centres[i], 1e-5f) << i;
        EXPECT_NEAR(glyphs[i].world.m[3][1], at[1], 1e-5f) << i;
        EXPECT_NEAR(glyphs[i].world.m[3][2], at[2], 1e-5f) << i;
        EXPECT_NEAR(glyphs[i].world.m[0][0], 1.0f, 1e-5f) << i;
    }

    // Older: risen along the camera's up axis and, past 0.83333, shrunk.
    source.texts.clear();
    ASSERT_TRUE(source.texts.add("1", 1, ScoreTexts::Highlighted, at));
    source.texts.age(1.8f); // age 0.9
    frame();
    ASSERT_EQ(renderer.lastDrawnGlyphs(), 1);
    // A reference into the log, valid until the next frame() clears it. With one glyph and no
    // trophy, the last entry is the glyph.
    const Draw& g = draws().back();
    EXPECT_EQ(g.material, "g1");
    // The rise is 0.2 over a whole life, so at age 0.9 it is 0.18 and y goes from 0.5 to 0.68.
    EXPECT_NEAR(g.world.m[3][1], at[1] + 0.9f * 0.2f, 1e-5f);
    EXPECT_NEAR(g.world.m[0][0], 0.6f, 1e-5f);
    EXPECT_NEAR(g.world.m[3][0], at[0], 1e-5f);
}

TEST_F(Renderer, TrophyDrawsLastWithItsCameraTurnedByTheScreenOrientation)
{
    renderer.createDeviceObjects(dev.device);
    frame();
    EXPECT_FALSE(renderer.lastTrophyDrawn());
    source.withTrophy = true;
    // The camera's x axis after 0 to 3 quarter turns about z: each step takes (x, y) to (-y, x).
    const float rowX[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (s32 turn = 0; turn < 4; ++turn) {
        source.turn = turn;
        frame();
        ASSERT_TRUE(renderer.lastTrophyDrawn());
        // The table's three shown nodes, then the trophy's twelve.
        ASSERT_EQ(draws().size(), 15u);
        // Starts at 3 to skip the table's nodes, which also proves that the trophy comes after
        // them.
        for (size_t i = 3; i < draws().size(); ++i) {
            const Matrix_float& c = draws()[i].cameraWorld;
            EXPECT_EQ(draws()[i].material[0], 'g');
            // This 5 is from trophyAt: the trophy camera itself is given a projection but no
            // position, and the turn must leave the position alone.
            EXPECT_NEAR(c.m[3][2], 5.0f, 1e-6f);
            EXPECT_NEAR(c.m[0][0], rowX[turn][0], 1e-6f) << turn;
            EXPECT_NEAR(c.m[0][1], rowX[turn][1], 1e-6f) << turn;
        }
        // It takes the screen's aspect.
        EXPECT_FLOAT_EQ(source.trophyCam.frustum.aspect, 1280.0f / 720.0f);
    }
}

} // namespace
} // namespace RenderTest
