// The HUD pass: a table with a GUI model has its nodes laid out for the
// frame's viewport and drawn with the GUI model's camera after the scene;
// a table without one keeps the renderer's own panel and draws no model.
#include <gtest/gtest.h>

#include "render_fixture.h"
#include "table/render/table_renderer.h"

namespace RenderTest {
namespace {

// The score model stands in for the GUI model: its glyph nodes are drawn
// by logged materials.
struct HudSource : FixtureSource {
    using FixtureSource::FixtureSource;
    bool withHud = false;
    bool hudShown = true;
    Fp::PerspectiveCamera hudCam;
    std::vector<s32> layouts;
    Fp::Model* hudModel() override { return withHud ? &score : nullptr; }
    Fp::Camera* hudCamera() override { return withHud ? &hudCam : nullptr; }
    bool layoutHud(s32 index, s32 w, s32 h, s32& size, float panel[4]) override
    {
        layouts.push_back(index);
        size = 0;
        panel[0] = panel[1] = panel[2] = panel[3] = 0.0f;
        return hudShown;
    }
};

struct Hud : ::testing::Test {
    LoggedMaterials logged;
    Device dev;
    HudSource source{dev.device};
    TableRenderer renderer{source};
    void SetUp() override
    {
        Matrix_float at;
        at.m[3][2] = 7.0f;
        source.hudCam.setLocalMatrix(at);
        source.hudCam.setProjection(0.8f, 16.0f / 9.0f, 1.0f, 100.0f);
        renderer.createDeviceObjects(dev.device);
    }
};

TEST_F(Hud, TheGuiModelIsLaidOutAndDrawnWithItsCamera)
{
    source.withHud = true;
    renderer.renderScene(dev.context, 0, 16.0f / 9.0f, 1280, 720);
    draws().clear();
    renderer.drawHud(dev.context, 0, 1280, 720);
    EXPECT_TRUE(renderer.lastGuiHudDrawn());
    ASSERT_EQ(source.layouts, std::vector<s32>{0});
    ASSERT_EQ(draws().size(), 12u) << "every glyph node of the stand-in model";
    for (const Draw& d : draws()) {
        EXPECT_EQ(d.material[0], 'g') << d.material;
        EXPECT_NEAR(d.cameraWorld.m[3][2], 7.0f, 1e-6f);
    }

    // The half layouts lay out their own halves.
    renderer.drawHud(dev.context, 2, 1280, 720);
    EXPECT_EQ(source.layouts.back(), 2);

    // Switched off: laid out, nothing drawn, and no fallback panel.
    source.hudShown = false;
    draws().clear();
    renderer.drawHud(dev.context, 0, 1280, 720);
    EXPECT_TRUE(draws().empty());
    EXPECT_FALSE(renderer.lastGuiHudDrawn());
}

TEST_F(Hud, ATableWithoutAGuiModelDrawsNoModelInItsHud)
{
    renderer.renderScene(dev.context, 0, 16.0f / 9.0f, 1280, 720);
    draws().clear();
    renderer.drawHud(dev.context, 0, 1280, 720);
    EXPECT_FALSE(renderer.lastGuiHudDrawn());
    EXPECT_TRUE(source.layouts.empty());
    EXPECT_TRUE(draws().empty());
}

} // namespace
} // namespace RenderTest
