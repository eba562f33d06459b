// The slider on the fixture screen through the GUI's input translator:
// held keys step once per frame, drags along the track with a margin, the
// mouse wheel and its delayed end event; and auto-navigation between the
// screen's choosers and the slider.
#include "gui/components/chooser.h"
#include "gui/components/slider.h"
#include "tests/gui_components/choose_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using choosekit::Kit;
using namespace choosekit;
using Events = std::vector<std::pair<Qd::s32, Qd::s32>>;

namespace {


Qd::s32 countKind(const Events& e, Qd::s32 kind)
{
    return static_cast<Qd::s32>(std::count_if(e.begin(), e.end(), [&](auto& p) { return p.first == kind; }));
}

struct SliderScreen {
    explicit SliderScreen(float margin = 0.0f)
    {
        settings.margin = margin;
        slider = new cGUISlider(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText("Root.Volume"), settings, 20);
        kit.screen->group.Load();
        kit.screen->group.Start();
        autoNavInstall(kit.screen->controller, kit.screen->group);
        kit.screen->group.Activate();
        kit.screen->controller.SetFocus(&slider->navigation);
        kit.steps(20);
        kit.takeEvents();
    }
    Kit kit;
    sGUISliderSettings settings;
    cGUISlider* slider = nullptr;
};

TEST(Slider, HeldKeysStepEveryFrameAndEndWithOneEvent)
{
    SliderScreen s;
    ASSERT_TRUE(s.slider->IsIdle());
    s.slider->value = 0.5f;
    // The press, then ten held events; each update takes the one before it.
    s.kit.hold(kRight);
    s.kit.steps(11);
    s.kit.hold(0);
    s.kit.step();
    EXPECT_NEAR(s.slider->value, 0.6f, 1e-5f);
    Events e = s.kit.takeEvents();
    EXPECT_EQ(countKind(e, 4), 10);
    EXPECT_EQ(countKind(e, 5), 0);
    s.kit.step();
    e = s.kit.takeEvents();
    EXPECT_EQ(e, (Events{{5, 20}}));
    EXPECT_EQ(s.slider->holdDirection, cGUISliderBase::NoHold);
}

TEST(Slider, LeftAtZeroStaysAndAPressAloneDoesNothing)
{
    SliderScreen s;
    s.slider->value = 0.0f;
    s.kit.hold(kLeft);
    s.kit.steps(7);
    EXPECT_FLOAT_EQ(s.slider->value, 0.0f);
    EXPECT_EQ(countKind(s.kit.takeEvents(), 4), 5);
    s.kit.hold(0);
    s.kit.steps(2);
    s.kit.takeEvents();

    s.slider->value = 0.3f;
    GUI::sGUIKeyEvent press;
    press.key = GUI::kGUIKeyRight;
    EXPECT_TRUE(s.slider->HandleKey(press)); // taken, not acted on
    press.key = GUI::kGUIKeyUp;
    EXPECT_FALSE(s.slider->HandleKey(press));
    s.kit.step();
    EXPECT_FLOAT_EQ(s.slider->value, 0.3f);
    EXPECT_TRUE(s.kit.takeEvents().empty());
}

TEST(Slider, DragsFollowTheTrackInsideItsMargins)
{
    SliderScreen s(0.1f);
    struct Case {
        float position, value;
    };
    s.kit.touchDown("Root.Volume.SlideArea", 0.05f - 0.5f, 0);
    s.kit.step();
    EXPECT_EQ(s.slider->state, cGUISlider::Dragging);
    EXPECT_FLOAT_EQ(s.slider->value, 0.0f);
    for (const Case& c : {Case{0.5f, 0.5f}, Case{0.95f, 1.0f}, Case{0.3f, 0.25f}}) {
        // Small moves, as a finger slides.
        for (Qd::s32 i = 0; i < 4; ++i)
            s.kit.touchDown("Root.Volume.SlideArea", c.position - 0.5f, 0);
        EXPECT_NEAR(s.slider->value, c.value, 0.01f) << c.position;
    }
    s.kit.takeEvents();
    s.kit.touchUp();
    s.kit.step();
    EXPECT_EQ(countKind(s.kit.takeEvents(), 5), 1);
    EXPECT_EQ(s.slider->state, cGUISlider::Idle);
}

TEST(Slider, TheWheelStepsThreeStepsANotchAndEndsLater)
{
    SliderScreen s;
    s.slider->value = 0.5f;
    s.kit.hover("Root.Volume.SlideArea");
    s.kit.takeEvents();
    s.kit.wheel(2);
    EXPECT_NEAR(s.slider->value, 0.56f, 1e-5f);
    Events e = s.kit.takeEvents();
    EXPECT_EQ(countKind(e, 4), 1);
    EXPECT_EQ(countKind(e, 5), 0);
    Qd::s32 frames = 0;
    while (countKind(s.kit.takeEvents(), 5) == 0 && frames < 60) {
        s.kit.step();
        ++frames;
    }
    // 0.3 s at 60 frames a second.
    EXPECT_NEAR(frames, 18, 2);
}

TEST(Slider, ValuesAreLimited)
{
    SliderScreen s;
    for (auto [in, out] : {std::pair{1.5f, 1.0f}, std::pair{-0.2f, 0.0f}, std::pair{0.25f, 0.25f},
                           std::pair{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        s.slider->SetValue(in);
        EXPECT_FLOAT_EQ(s.slider->value, out) << in;
    }
}

TEST(AutoNavScreen, FocusMovesGeometricallyBetweenTheScreensComponents)
{
    Kit kit;
    sGUIChooserSettings cs;
    sGUISliderSettings ss;
    auto chooser = [&](const char* path, Qd::s32 id) {
        auto* c = new cGUIChooser(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText(path), cs, id, -1);
        c->NewOption(Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(u"a"), 1), 0);
        return c;
    };
    cGUIChooser* sound = chooser("Root.Sound", 1);
    cGUIChooser* size = chooser("Root.Size", 2);
    cGUIChooser* speed = chooser("Root.Speed", 3);
    auto* volume = new cGUISlider(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText("Root.Volume"), ss, 4);
    kit.screen->group.Load();
    kit.screen->group.Start();
    autoNavInstall(kit.screen->controller, kit.screen->group);
    kit.screen->group.Activate();
    kit.screen->controller.SetFocus(&sound->navigation);
    kit.steps(20);

    struct Move {
        Qd::u32 button;
        GUI::cGUINavigationNode* to;
    };
    // Up and down are no chooser's or slider's keys; right and left leave
    // a chooser only through the controller when the chooser lets them go.
    for (const Move& m : {Move{kDown, &speed->navigation}, Move{kDown, &volume->navigation},
                          Move{kDown, &sound->navigation}, // wraps to the top of the column
                          Move{kUp, &volume->navigation}, Move{kUp, &speed->navigation}}) {
        kit.press(m.button);
        EXPECT_EQ(kit.screen->controller.focusedNode, m.to);
    }
    EXPECT_TRUE(speed->flags & cBasicGUIComponent::Focused);
    EXPECT_FALSE(volume->flags & cBasicGUIComponent::Focused);

    // Sideways from the sound chooser once it passes the right key on.
    sound->settings.nextKey = -5;
    kit.screen->controller.SetFocus(&sound->navigation);
    kit.press(kRight);
    EXPECT_EQ(kit.screen->controller.focusedNode, &size->navigation);
    // From the size chooser down: nothing overlaps its column, so the loose
    // search takes the nearest below.
    kit.press(kDown);
    EXPECT_EQ(kit.screen->controller.focusedNode, &speed->navigation);
}

} // namespace

namespace {

TEST(Slider, TheHoveringPointerFocusesAnUnfocusedSliderWithASound)
{
    SliderScreen s;
    sGUIChooserSettings cs;
    // Another component holds the focus.
    GUI::cGUINavigationNode* other = nullptr;
    auto* c = new cGUIChooser(&s.kit.screen->group, s.kit.movie.Get(), Qd::qdStringFromText("Root.Sound"), cs, 9, -1);
    c->NewOption(Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(u"a"), 1), 0);
    c->OnGroupStart();
    c->Activate();
    other = &c->navigation;
    c->navigation.controller = &s.kit.screen->controller;
    s.kit.screen->controller.SetFocus(other);
    s.kit.steps(3);
    ASSERT_FALSE(s.slider->flags & cBasicGUIComponent::Focused);
    s.kit.sounds.played.clear();
    s.kit.takeEvents();
    s.kit.hover("Root.Volume.SlideArea");
    EXPECT_EQ(s.kit.sounds.played, std::vector<std::string>{"gomb_navigalas"});
    EXPECT_EQ(s.kit.screen->controller.focusedNode, &s.slider->navigation);
    EXPECT_TRUE(s.slider->flags & cBasicGUIComponent::Focused);
    EXPECT_EQ(countKind(s.kit.takeEvents(), 1), 1);
}

} // namespace
