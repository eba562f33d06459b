// The game's own button layer: "ButtonLayer" as main_menu.cfg configures it,
// with its movies, icons and the real shortcut buttons, given a set by the
// test (no screen of the game gives it one): the row, its background, the
// callback, touches only while shown and only on buttons that take them,
// the same set again, a hide while it slides in and an orientation change
// that keeps the set.
#include "gui/components/menu_button.h"
#include "gui/framework/button_layer.h"
#include "tests/gui/button_layer_support.h"
#include "gui/framework/clip_player.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/layout_linear.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/screen.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "engine/io/file_system.h"
#include "engine/scene/camera.h"
#include "engine/scene/transformable.h"
#include "tests/gui_components/kit/kit.h"
#include "tests/support/needs_gl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Qd::qdStringFromText;

using buttonlayertest::entry;
using buttonlayertest::Pressed;

// The kit's GUI with the game's configured button layer added and started;
// the layer's touches go through the screens' camera, as in the menus.
struct GameButtonLayer {
    kit::Run run{[](kit::ComponentScreen&, cGUIQDMovie*, GUI::cGUIComponentGroup*) {}};
    cGUIConfigReader reader;
    Qd::ConfigStruct tree;
    cButtonLayer* layer = nullptr;
    std::string why;

    GameButtonLayer()
    {
        if (!run.ok()) {
            why = run.why();
            return;
        }
        Qd::ConfigStruct all;
        Qd::ConfigParser parser;
        if (!parser.parseFile(Qd::qdDefaultFileSystem, all, qdStringFromText("data_steam/gui_cfg.qdp|main_menu.cfg"))) {
            why = "no main_menu.cfg";
            return;
        }
        // The file's "ButtonLayer" alone (the rest are the menu's screens).
        const Qd::ConfigValue* v = all.find(qdStringFromText("ButtonLayer"));
        if (!v || !v->structValue()) {
            why = "main_menu.cfg has no ButtonLayer";
            return;
        }
        tree.appendMember(qdStringFromText("ButtonLayer")).value.assign(*v);
        reader.ReadTree(tree);
        if (reader.ObjectCount() != 1 || !reader.ObjectAt(0).IsA(cButtonLayer::GetStaticClassRTI())) {
            why = "ButtonLayer is not a cButtonLayer";
            return;
        }
        layer = static_cast<cButtonLayer*>(reader.ObjectAt(0).object);
        layer->AddRef();
        auto* holder = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
        holder->GetGUIScene()->camera = run.layer()->ownScene.camera;
        GUI::guiInstance().AddLayer(layer);
        cGUIResourceSet& resources = GUI::guiInstance().Resources();
        layer->Load(nullptr, resources);
        resources.LoadPending();
        resources.Prepare();
        layer->Start();
    }
    ~GameButtonLayer()
    {
        if (layer) {
            GUI::guiInstance().RemoveLayerObject(layer);
            layer->Shutdown();
            layer->Release();
        }
        if (auto* holder = GUI::guiInstance().ParamHolder())
            holder->GetGUIScene()->camera = nullptr;
    }
    cGUIShortcutButton* button(int i) const { return static_cast<cGUIShortcutButton*>(layer->slots[i].component); }
    cGUIAnimClipPlayer* anim() const { return layer->AnimNode().GetClipPlayer(); }
    // A tap on button i's caption (its touch area left of the caption's end).
    void tapButton(int i)
    {
        cGUIShortcutButton* b = button(i);
        Qd::Fp::Transformable_MaxRectangle* area = GUI::guiNodeRectangle(b->area.node);
        ASSERT_NE(area, nullptr);
        auto* caption = static_cast<cGUIQDTextNode*>(b->caption.node);
        const float laid = caption && caption->textObject ? caption->textObject->Measured().width : 0.0f;
        Qd::Point3_float p = area->getWorldMatrix().getTranslation();
        p.x += laid * 0.5f - area->width * 0.5f;
        Qd::Point3_float ndc = run.layer()->ownScene.camera->projectWorldPoint(p.x, p.y, p.z);
        run.tap((ndc.x + 1) * 0.5f, (1 - ndc.y) * 0.5f);
    }
    void showAndSettle()
    {
        layer->Show();
        run.stepUntil([&] { return layer->state == cButtonLayer::kShown; }, 120);
    }
};

struct ButtonLayerGame : ::testing::Test {
    std::unique_ptr<GameButtonLayer> g;
    cButtonLayer::ButtonSet set;
    Pressed pressed;
    void SetUp() override
    {
        g = std::make_unique<GameButtonLayer>();
        if (!g->layer) {
            KV_NEEDS_GAME_DATA("data_steam/gui_cfg.qdp");
            KV_GL_FAILED() << g->why;
        }
        set.entries[0] = entry(0, "MBOK");
        set.entries[1] = entry(3, "MBCANCEL", false);
        set.entries[2] = entry(2, "MBYES", true, true);
        set.count = 3;
        set.target = &pressed;
        set.callback = &Pressed::Call;
    }
};

} // namespace

TEST_F(ButtonLayerGame, TheConfiguredLayerHasItsKindsMoviesAndFourShortcutButtonsAndStaysHidden)
{
    cButtonLayer& l = *g->layer;
    EXPECT_TRUE(l.SupportOrientationChange);
    EXPECT_EQ(l.Padding, 15);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FALSE(l.kinds[k].textureName.empty()) << k;
        EXPECT_TRUE(l.kinds[k].texture.engineTexture != nullptr) << l.kinds[k].textureName;
    }
    EXPECT_TRUE(l.kinds[4].textureName.empty());
    ASSERT_NE(l.CurrentMovieObject(), nullptr);
    EXPECT_NE(l.CurrentMovieObject()->Root(), nullptr);
    EXPECT_TRUE(l.AnimNode().IsBound());
    EXPECT_TRUE(l.BackgroundNode().IsBound());
    ASSERT_EQ(l.group.children.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(g->button(i), nullptr) << i;
        EXPECT_EQ(g->button(i)->id, i);
        EXPECT_TRUE(g->button(i)->area.IsBound()) << "Root.ButtonSet.Button" << i + 1;
    }
    EXPECT_EQ(l.group.children[4]->id, cButtonLayer::kAreaId);
    // Nothing gives it a set: hidden, and touches pass through.
    g->run.steps(5);
    EXPECT_FALSE(l.IsActive());
    GUI::sGUITouchEvent e;
    EXPECT_FALSE(l.HandleTouch(e));
}

TEST_F(ButtonLayerGame, ShownWithASetTheRowIsLaidOutInItsBackgroundAndOnlyTouchableButtonsClick)
{
    cButtonLayer& l = *g->layer;
    l.SetButtonSet(&set);
    l.Show();
    EXPECT_EQ(l.state, cButtonLayer::kShowRequested);
    ASSERT_GT(g->run.stepUntil([&] { return l.state != cButtonLayer::kShowRequested; }, 10), 0);
    EXPECT_EQ(l.state, cButtonLayer::kAnimatingIn);
    ASSERT_NE(g->anim(), nullptr);
    EXPECT_TRUE(g->anim()->IsPlaying()) << "\"in\" slides the row up";
    // Touches wait for the row to be fully in.
    g->tapButton(0);
    EXPECT_TRUE(pressed.events.empty());
    ASSERT_GT(g->run.stepUntil([&] { return l.state == cButtonLayer::kShown; }, 120), 0);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(g->button(i)->IsActive()) << i;
    EXPECT_FALSE(g->button(3)->IsActive()) << "a set of three leaves the fourth button out";
    EXPECT_TRUE(g->button(0)->hasIcon);
    EXPECT_FALSE(g->button(2)->hasIcon) << "no-icon entry: the caption alone";
    EXPECT_EQ(g->button(2)->captionId, "MBYES");
    EXPECT_GT(g->button(2)->GetWidth(), 0.0f);
    EXPECT_EQ(l.touchHandlers.size(), 2u) << "the entry that takes no touches has no handler";
    ASSERT_NE(l.layout, nullptr);
    EXPECT_EQ(l.layout->Objects.size(), 3u);
    EXPECT_GT(l.layout->measured[0], 0);
    // The background runs 0.3 and 0.1 past the row on each side.
    const float m = 0.005f * static_cast<float>(l.layout->measured[0]);
    const float o = 0.005f * static_cast<float>(l.layout->measured[1]);
    EXPECT_FLOAT_EQ(l.backgroundInner[2], m);
    EXPECT_FLOAT_EQ(l.backgroundOuter[0], -m - 0.3f);
    EXPECT_FLOAT_EQ(l.backgroundOuter[3], o + 0.1f);
    EXPECT_TRUE(l.BackgroundNode().node->IsShown());

    g->tapButton(0);
    g->tapButton(1); // shown, but touches pass through it
    g->tapButton(2);
    EXPECT_EQ(pressed.events, (std::vector<std::pair<Qd::s32, Qd::s32>>{{0, 0}, {0, 2}}));

    // The same set again (a copy): no rebuild, no flicker.
    const Qd::s32 rebuilds = l.rebuilds;
    cButtonLayer::ButtonSet copy = set;
    l.SetButtonSet(&copy);
    EXPECT_EQ(l.state, cButtonLayer::kShown);
    g->run.steps(3);
    EXPECT_EQ(l.rebuilds, rebuilds);
    EXPECT_TRUE(g->button(0)->IsActive());
    // A changed caption rebuilds once the buttons have gone.
    copy.entries[0] = entry(0, "MBNO");
    l.SetButtonSet(&copy);
    EXPECT_EQ(l.state, cButtonLayer::kRebuildRequested);
    ASSERT_GT(g->run.stepUntil([&] { return l.state == cButtonLayer::kShown; }, 60), 0);
    EXPECT_EQ(l.rebuilds, rebuilds + 1);
    EXPECT_EQ(g->button(0)->captionId, "MBNO");

    l.Hide();
    EXPECT_EQ(l.state, cButtonLayer::kAnimatingOut);
    EXPECT_FALSE(g->button(0)->IsActive());
    ASSERT_GT(g->run.stepUntil([&] { return l.state == cButtonLayer::kHidden; }, 120), 0);
    EXPECT_EQ(l.set, nullptr) << "a plain hide forgets the set";
    EXPECT_FALSE(l.CurrentMovieObject()->active);
}

TEST_F(ButtonLayerGame, AHideWhileSlidingInTurnsBackFromWhereTheRowIs)
{
    cButtonLayer& l = *g->layer;
    l.SetButtonSet(&set);
    l.Show();
    g->run.steps(3);
    ASSERT_EQ(l.state, cButtonLayer::kAnimatingIn);
    cGUIAnimClipPlayer* p = g->anim();
    ASSERT_NE(p, nullptr);
    const float inStart = p->startTime, inEnd = p->endTime, at = p->Time();
    ASSERT_GT(at, inStart);
    ASSERT_LT(at, inEnd);
    l.Hide();
    EXPECT_EQ(l.state, cButtonLayer::kAnimatingOut);
    EXPECT_FALSE(g->button(0)->IsActive()) << "the group is deactivated";
    // "out" starts at the mirrored point of "in".
    const float fraction = (at - inStart) / (inEnd - inStart);
    EXPECT_NEAR((p->Time() - p->startTime) / (p->endTime - p->startTime), 1.0f - fraction, 1e-4f);
    ASSERT_GT(g->run.stepUntil([&] { return l.state == cButtonLayer::kHidden; }, 120), 0);
}

// Both turns: a display turn forces the layers ready and applies at once;
// a user turn waits for the row's slide out.
TEST_F(ButtonLayerGame, AnOrientationChangeSlidesOutAndBackInWithTheOtherMovieKeepingTheSet)
{
    cButtonLayer& l = *g->layer;
    auto* holder = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
    l.SetButtonSet(&set);
    g->showAndSettle();
    ASSERT_EQ(l.state, cButtonLayer::kShown);
    struct Turn {
        Qd::s32 display, user, movie;
    } turns[] = {{0, 1, 1}, {1, 1, 0}, {1, 0, 1}, {0, 0, 0}};
    for (const Turn& t : turns) {
        cGUIQDMovie* before = l.CurrentMovieObject();
        holder->orientation.display = t.display;
        holder->orientation.user = t.user;
        ASSERT_GT(g->run.stepUntil([&] { return l.state == cButtonLayer::kShown && l.currentMovie == t.movie; }, 300), 0)
            << t.display << " " << t.user;
        EXPECT_NE(l.CurrentMovieObject(), before);
        EXPECT_EQ(l.set, &set) << "the set survives the turn";
        EXPECT_FALSE(l.orientationHide);
        EXPECT_TRUE(g->button(0)->IsActive());
        EXPECT_EQ(g->button(0)->Movie(), l.CurrentMovieObject()) << "the buttons follow the new movie";
    }
    g->tapButton(0);
    EXPECT_EQ(pressed.events, (std::vector<std::pair<Qd::s32, Qd::s32>>{{0, 0}}));
}

// The background's nine parts tile the outer rectangle: the centre over the
// row, the corners at the border's own size whatever the row's width, the
// edges stretched between them.
TEST_F(ButtonLayerGame, TheBackgroundsBorderKeepsItsCornersAsTheRowGrows)
{
    cButtonLayer& l = *g->layer;
    auto rectOf = [](Qd::Fp::Transformable* t) {
        const Qd::Matrix_float& w = t->getWorldMatrix();
        struct R {
            float x0, y0, x1, y1;
        };
        // A unit square centred on the node, in the panel's unscaled frame.
        return R{w.m[3][0] - 0.5f * w.m[0][0], w.m[3][1] - 0.5f * w.m[1][1], w.m[3][0] + 0.5f * w.m[0][0],
                 w.m[3][1] + 0.5f * w.m[1][1]};
    };
    float centreWidth[2] = {};
    for (Qd::s32 count : {3, 1}) {
        set.count = count;
        l.SetButtonSet(&set);
        g->showAndSettle();
        ASSERT_EQ(l.state, cButtonLayer::kShown) << count;
        for (Qd::s32 i = 0; i < cButtonLayer::kBorderPieces; ++i)
            ASSERT_NE(l.BorderPieceObject(i), nullptr) << cButtonLayer::kBorderSuffix[i];
        auto* centre = dynamic_cast<Qd::Fp::Transformable*>(l.BackgroundNode().GetSceneObject());
        ASSERT_NE(centre, nullptr);
        const auto c = rectOf(centre);
        const Qd::Matrix_float& panel = centre->parent()->getWorldMatrix();
        const float px = panel.m[3][0], py = panel.m[3][1];
        EXPECT_NEAR(c.x0 - px, l.backgroundInner[0], 1e-4f) << count;
        EXPECT_NEAR(c.y1 - py, l.backgroundInner[3], 1e-4f) << count;
        centreWidth[count == 3 ? 0 : 1] = c.x1 - c.x0;
        const auto tl = rectOf(l.BorderPieceObject(cButtonLayer::kTopLeft));
        const auto br = rectOf(l.BorderPieceObject(cButtonLayer::kBottomRight));
        const auto top = rectOf(l.BorderPieceObject(cButtonLayer::kTop));
        const auto left = rectOf(l.BorderPieceObject(cButtonLayer::kLeft));
        for (const auto& corner : {tl, br}) {
            EXPECT_NEAR(corner.x1 - corner.x0, 0.3f, 1e-4f) << count;
            EXPECT_NEAR(corner.y1 - corner.y0, 0.1f, 1e-4f) << count;
        }
        EXPECT_NEAR(tl.x0 - px, l.backgroundOuter[0], 1e-4f);
        EXPECT_NEAR(tl.y1 - py, l.backgroundOuter[3], 1e-4f);
        EXPECT_NEAR(br.x1 - px, l.backgroundOuter[2], 1e-4f);
        EXPECT_NEAR(br.y0 - py, l.backgroundOuter[1], 1e-4f);
        // The edges meet the corners and the centre with no gap.
        EXPECT_NEAR(top.x0, tl.x1, 1e-4f);
        EXPECT_NEAR(top.x1 - top.x0, c.x1 - c.x0, 1e-4f);
        EXPECT_NEAR(top.y0, c.y1, 1e-4f);
        EXPECT_NEAR(left.x1, c.x0, 1e-4f);
        EXPECT_NEAR(left.y1 - left.y0, c.y1 - c.y0, 1e-4f);
        l.Hide();
        ASSERT_GT(g->run.stepUntil([&] { return l.state == cButtonLayer::kHidden; }, 120), 0);
    }
    EXPECT_GT(centreWidth[0], centreWidth[1] + 0.5f) << "three buttons stretch the centre, not the corners";
}
