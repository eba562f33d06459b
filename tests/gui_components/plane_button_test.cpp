// The plane button over the fixture's scene elements (those of Button3): a held touch repeats
// at shrinking intervals, a disabled button takes nothing, the overlay
// shows only while pressed, and the plane's texture comes back on Stop.
#include "gui/components/plane_button.h"
#include "engine/material/effect_material.h"
#include "engine/scene/space.h"
#include "tests/gui_components/kit/kit.h"

#include <gtest/gtest.h>

namespace {

using Qd::qdStringFromText;

struct PlaneRun {
    PlaneRun()
        : run([this](kit::ComponentScreen&, cGUIQDMovie*, GUI::cGUIComponentGroup* group) {
              button = new cGUIQDPlaneButton(group, 50);
          })
    {
        cGUIQDMovieNode* n = run.movie() ? run.movie()->FindNode(qdStringFromText("Root.Screen.Button3")) : nullptr;
        if (!n)
            return;
        face = n->FindModelNode(qdStringFromText("face"));
        icon = n->FindModelNode(qdStringFromText("icon"));
        glow = n->FindModelNode(qdStringFromText("glow"));
        before = kit::PlaneTextureOf(icon);
        button->SetNodes(face, icon, glow);
        run.screen().Collect();
    }
    cGUIQDPlaneButton* button = nullptr; // set while run starts: declared first
    kit::Run run;
    Qd::Fp::Space *face = nullptr, *icon = nullptr, *glow = nullptr;
    const void* before = nullptr;
};

std::vector<int> clickFrames(kit::Run& run, float x, float y, int frames)
{
    std::vector<int> out;
    run.input.touches = {GUI::cGUIInputSource::Touch{1, x, y}};
    for (int f = 0; f < frames; ++f) {
        size_t n = run.screen().events.size();
        run.step();
        for (size_t i = n; i < run.screen().events.size(); ++i)
            if (run.screen().events[i] == kit::Event{0, 50})
                out.push_back(f);
    }
    run.touchUp();
    return out;
}

TEST(PlaneButton, AHeldTouchClicksAtOnceAndRepeats)
{
    PlaneRun p;
    ASSERT_TRUE(p.run.ok()) << p.run.why();
    ASSERT_TRUE(p.face && p.icon && p.glow);
    p.button->Activate();
    float x = 0, y = 0;
    ASSERT_TRUE(p.run.ScenePixel(p.face, x, y));
    // The overlay is shown while pressed only.
    p.run.touchDown(x / 640, y / 360);
    EXPECT_TRUE(p.glow->visible);
    p.run.touchUp();
    p.run.step();
    EXPECT_FALSE(p.glow->visible);
    p.run.screen().events.clear();
    std::vector<int> f = clickFrames(p.run, x / 640, y / 360, 110);
    ASSERT_GE(f.size(), 7u);
    const float want[] = {0.0f, 0.5f, 1.0f, 1.3f, 1.48f, 1.588f, 1.668f};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR((f[i] - f[0]) * kit::kStep, want[i], 1.5f * kit::kStep) << i;
}

TEST(PlaneButton, DisabledItTakesNoTouchAndKeepsItsTexture)
{
    PlaneRun p;
    ASSERT_TRUE(p.run.ok()) << p.run.why();
    cGUIQDTexture digit;
    digit.Load(qdStringFromText("gui_counter_1.qdt"), true);
    ASSERT_TRUE(digit.IsReady());
    p.button->Deactivate(); // the screen activated it
    p.button->SetTexture(digit);
    EXPECT_EQ(kit::PlaneTextureOf(p.icon), p.before) << "inactive: the plane keeps its own texture";
    p.button->Activate();
    EXPECT_EQ(kit::PlaneTextureOf(p.icon), digit.engineTexture);
    EXPECT_TRUE(p.icon->visible);
    p.button->Hook1(); // disable
    float x = 0, y = 0;
    ASSERT_TRUE(p.run.ScenePixel(p.face, x, y));
    std::vector<int> f = clickFrames(p.run, x / 640, y / 360, 40);
    EXPECT_TRUE(f.empty());
    EXPECT_FALSE(p.glow->visible);
    EXPECT_EQ(kit::PlaneTextureOf(p.icon), digit.engineTexture);
    p.button->Hook2();
    EXPECT_EQ(clickFrames(p.run, x / 640, y / 360, 2).size(), 1u);
    // Stop gives back exactly the texture the plane had at SetNodes.
    p.button->Stop();
    EXPECT_EQ(kit::PlaneTextureOf(p.icon), p.before);
    EXPECT_FALSE(p.icon->visible);
}

} // namespace
