// The menu entries on the fixture screen, driven through the GUI's input
// path: the staggered appearance, the held confirm key, the tooltip and
// dot-matrix texts, the Windows 8 entry's outro after a pending delay, the
// shortcut button's caption sizing and hit area; and a scripted run of a
// menu navigated by keys and the mouse.
#include "gui/components/menu_button.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "os/window/key_codes.h"
#include "tests/gui_components/kit/kit.h"

#include <gtest/gtest.h>

namespace {

using Qd::qdStringFromText;
using kit::kPadA;

std::string entryPath(int i) { return "Root.Screen.Button" + std::to_string(i); }

kit::ComponentScreen::Builder menu(std::vector<cMenuButtonComponent*>& out, std::vector<float> delays)
{
    return [&out, delays](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        for (size_t i = 0; i < delays.size(); ++i) {
            cGUIQDMovieNode* n = movie->FindNode(qdStringFromText(entryPath(static_cast<int>(i)).c_str()));
            auto* b = new cMenuButtonComponent(group, movie, n, 60 + static_cast<Qd::s32>(i), delays[i], true);
            b->SetCaption(qdStringFromText(i == 0 ? "DOTMATRIXSIZE_SMALL" : "DOTMATRIXSIZE_MIDDLE"));
            out.push_back(b);
        }
    };
}

bool shown(const cBasicGUIComponent* c) { return c->Node() && c->Node()->IsShown(); }

TEST(MenuButton, StaggeredEntriesAppearInOrderAndTakeTouchesOnceIn)
{
    std::vector<cMenuButtonComponent*> b;
    kit::Run run(menu(b, {0.05f, 0.10f, 0.15f}));
    ASSERT_TRUE(run.ok()) << run.why();
    int seen[3] = {-1, -1, -1}, touchable[3] = {-1, -1, -1};
    for (int f = 0; f < 60; ++f) {
        run.step();
        for (int i = 0; i < 3; ++i) {
            if (seen[i] < 0 && shown(b[i]))
                seen[i] = f;
            if (touchable[i] < 0 && b[i]->touch.IsEnabled())
                touchable[i] = f;
        }
    }
    ASSERT_GE(seen[0], 0);
    EXPECT_LT(seen[0], seen[1]);
    EXPECT_LT(seen[1], seen[2]);
    // "in" is 6 frames at 30 a second: 12 updates after appearing.
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(touchable[i] - seen[i], 11) << i;
        EXPECT_LE(touchable[i] - seen[i], 13) << i;
        EXPECT_EQ(b[i]->phase, cMenuButtonComponent::PhaseIdle);
    }
    EXPECT_EQ(kit::TextOf(b[0]->caption), "Small");
}

TEST(MenuButton, WithoutADelayItIsShownAtOnceAndClicksAfterTheNextUpdate)
{
    std::vector<cMenuButtonComponent*> b;
    kit::Run run(menu(b, {-1.0f, -1.0f}));
    ASSERT_TRUE(run.ok()) << run.why();
    EXPECT_TRUE(shown(b[0]));
    EXPECT_TRUE(b[0]->IsBusy());
    kit::ComponentScreen& s = run.screen();
    s.events.clear();
    run.step();
    EXPECT_FALSE(b[0]->IsBusy());
    EXPECT_TRUE(b[0]->touch.IsEnabled());
    run.pressPad(kPadA);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{0, 60}}));
    EXPECT_EQ(run.sounds.Count("gomb_megnyomas"), 1);
}

TEST(MenuButton, AHeldConfirmKeyClicksOnceAndItsRepeatsAreSwallowed)
{
    std::vector<cMenuButtonComponent*> b;
    kit::Run run(menu(b, {-1.0f, -1.0f}));
    ASSERT_TRUE(run.ok()) << run.why();
    run.step();
    kit::ComponentScreen& s = run.screen();
    s.events.clear();
    run.input.padButtons = kPadA;
    run.steps(90); // 1.5 s: auto-repeats and held events arrive
    run.input.padButtons = 0;
    run.step();
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{0, 60}}));
    EXPECT_EQ(s.FocusedIndex(), 0) << "the repeats are consumed, not navigation";
}

TEST(MenuButton, TooltipAndDotMatrixTextsComeFromTheDataNode)
{
    std::vector<cMenuButtonComponent*> b;
    kit::Run run(menu(b, {-1.0f, -1.0f, -1.0f}));
    ASSERT_TRUE(run.ok()) << run.why();
    auto text = [](const Qd::Ucs2& t) {
        std::string s;
        for (Qd::s32 i = 0; i < t.length; ++i)
            s += static_cast<char>(t.data[i]);
        return s;
    };
    EXPECT_EQ(text(b[0]->GetTooltipText()), "Top left");
    Qd::String dmd = b[0]->GetDMDText();
    EXPECT_EQ(std::string(dmd.data, static_cast<size_t>(dmd.length)), "SMALL");
    EXPECT_EQ(b[1]->GetDMDText().length, 0) << "a data node without DMD";
    EXPECT_EQ(b[2]->GetDMDText().length, 0) << "no data node";
    b[1]->SetTooltip(qdStringFromText("DOTMATRIXSIZE_LARGE"));
    EXPECT_EQ(text(b[1]->GetTooltipText()), "Large") << "a set id wins over the data node";
    b[1]->SetTooltip(qdStringFromText("NO_SUCH_TEXT"));
    EXPECT_EQ(text(b[1]->GetTooltipText()), "NOT_LOCALIZED_YET");
    // An id longer than its fixed area is refused; the old one stays.
    b[0]->SetCaption(qdStringFromText(std::string(65, 'X').c_str()));
    EXPECT_EQ(b[0]->captionId, "DOTMATRIXSIZE_SMALL");
}

TEST(MetroMenuButton, DeactivatedDuringItsDelayItGoesWhenTheDelayEndsWithoutTheOutro)
{
    std::vector<cMETROMenuButtonComponent*> b;
    kit::Run run([&](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        for (int i = 0; i < 2; ++i)
            b.push_back(new cMETROMenuButtonComponent(group, movie, qdStringFromText(entryPath(i).c_str()), 70 + i,
                                                      true, 0.05f + 0.25f * i));
    });
    ASSERT_TRUE(run.ok()) << run.why();
    run.steps(2);
    EXPECT_EQ(b[1]->phase, cMETROMenuButtonComponent::PhaseDelay);
    b[1]->Deactivate();
    EXPECT_EQ(b[1]->phase, cMETROMenuButtonComponent::PhaseOutDelay);
    cGUIAnimClipPlayer* p = b[1]->anim.GetClipPlayer();
    int gone = run.stepUntil([&] { return b[1]->phase == cMETROMenuButtonComponent::PhaseGoneAfterDelay; });
    // 0.3 s of delay, two updates of it gone: 16 more.
    EXPECT_GE(gone, 15);
    EXPECT_LE(gone, 17);
    EXPECT_FALSE(p->IsPlaying()) << "no outro";
    EXPECT_FALSE(shown(b[1]));
    EXPECT_FALSE(b[1]->IsBusy());
    // The first one came in; its outro plays.
    ASSERT_EQ(b[0]->phase, cMETROMenuButtonComponent::PhaseIdle);
    run.pressPad(kPadA);
    EXPECT_EQ(b[0]->lastPressSource, 0) << "pad 0";
    run.pressKey(Qd::KeyEnter);
    EXPECT_EQ(b[0]->lastPressSource, -1) << "the keyboard";
    b[0]->Deactivate();
    EXPECT_EQ(b[0]->phase, cMETROMenuButtonComponent::PhaseOut);
    EXPECT_TRUE(b[0]->anim.GetClipPlayer()->IsPlaying());
    run.stepUntil([&] { return b[0]->phase == cMETROMenuButtonComponent::PhaseGone; });
    EXPECT_FALSE(shown(b[0]));
}

TEST(ShortcutButton, ItSizesToItsCaptionAndOnlyTheCaptionTakesTaps)
{
    cGUIShortcutButton* b = nullptr;
    kit::Run run([&](kit::ComponentScreen&, cGUIQDMovie* movie, GUI::cGUIComponentGroup* group) {
        b = new cGUIShortcutButton(group, movie, qdStringFromText("Root.Screen.Button1"), 80);
    });
    ASSERT_TRUE(run.ok()) << run.why();
    EXPECT_FALSE(b->IsActive()) << "not activated with its group";
    b->Set(nullptr, qdStringFromText("MBOK"), 0.1f, false);
    b->Activate();
    auto* caption = static_cast<cGUIQDTextNode*>(b->caption.node);
    ASSERT_TRUE(caption && caption->textObject);
    float laid = caption->textObject->Measured().width;
    EXPECT_GT(laid, 0.0f);
    EXPECT_FLOAT_EQ(b->GetWidth(), laid) << "no icon: exactly the caption's width";
    EXPECT_FLOAT_EQ(caption->textObject->offsetX, -caption->rectangle->width * 0.5f);
    EXPECT_FALSE(b->icon.node->IsShown());
    // A tap inside the area but right of the caption text is no hit.
    Qd::Fp::Transformable_MaxRectangle* area = GUI::guiNodeRectangle(b->area.node);
    ASSERT_NE(area, nullptr);
    auto pixelAt = [&](float fromLeft, float& px, float& py) {
        const Qd::Matrix_float& w = area->getWorldMatrix();
        Qd::Point3_float p = w.getTranslation();
        p.x += fromLeft - area->width * 0.5f;
        Qd::Point3_float ndc = run.layer()->ownScene.camera->projectWorldPoint(p.x, p.y, p.z);
        px = (ndc.x + 1) * 0.5f;
        py = (1 - ndc.y) * 0.5f;
    };
    kit::ComponentScreen& s = run.screen();
    s.Collect();
    s.events.clear();
    float px = 0, py = 0;
    pixelAt(laid + 0.3f, px, py);
    run.tap(px, py);
    EXPECT_TRUE(s.events.empty());
    pixelAt(laid * 0.5f, px, py);
    run.tap(px, py);
    EXPECT_EQ(s.events.back(), (kit::Event{0, 80}));
    EXPECT_EQ(run.sounds.Count("gomb_megnyomas"), 0) << "the shortcut clicks silently";
    b->Deactivate();
    EXPECT_EQ(b->GetWidth(), 0.0f);
    EXPECT_EQ(b->GetHeight(), 0.0f);
}

// A menu of four entries navigated in a scripted run: keys step the focus
// and skip a disabled entry, the pointer moving over an entry focuses it
// with the navigation sound, and a click presses it.
TEST(MenuRun, AMenuIsNavigatedByKeysAndTheMouse)
{
    std::vector<cMenuButtonComponent*> b;
    kit::Run run(menu(b, {0.0f, 0.05f, 0.1f, 0.15f}));
    ASSERT_TRUE(run.ok()) << run.why();
    kit::ComponentScreen& s = run.screen();
    run.stepUntil([&] { return !b[3]->IsBusy(); });
    EXPECT_EQ(s.FocusedIndex(), 0);
    b[2]->Hook1(); // disabled: dimmed and skipped
    EXPECT_FLOAT_EQ(static_cast<cGUIQDTextNode*>(b[2]->caption.node)->textObject->GetAlpha(), 0.4f);
    s.events.clear();
    run.pressKey(Qd::KeyDown);
    run.pressKey(Qd::KeyDown);
    EXPECT_EQ(s.FocusedIndex(), 3);
    run.pressPad(0x80); // pad up
    EXPECT_EQ(s.FocusedIndex(), 1);
    EXPECT_EQ(s.events, (std::vector<kit::Event>{{1, 61}, {1, 63}, {1, 61}})) << "focus loss reports nothing";
    run.pressKey(Qd::KeyEnter);
    EXPECT_EQ(s.events.back(), (kit::Event{0, 61}));

    // The pointer: over entry 0 it takes the focus with the navigation sound.
    float x = 0, y = 0;
    ASSERT_TRUE(run.NodePixel((entryPath(0) + ".Area").c_str(), x, y));
    int before = run.sounds.Count("gomb_navigalas");
    run.mouseTo(static_cast<Qd::s32>(x), static_cast<Qd::s32>(y));
    run.steps(2);
    EXPECT_EQ(s.FocusedIndex(), 0);
    EXPECT_EQ(run.sounds.Count("gomb_navigalas"), before + 1);
    EXPECT_EQ(b[0]->phase, cMenuButtonComponent::PhaseIdle);
    // A click there presses it.
    run.tap(x / 640, y / 360);
    EXPECT_EQ(s.events.back(), (kit::Event{0, 60}));
    // The wheel is nothing to a menu button.
    size_t n = s.events.size();
    run.wheel(2);
    EXPECT_EQ(s.events.size(), n);
}

} // namespace
