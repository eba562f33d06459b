// Choosers on the fixture screen, driven through the GUI's input
// translator: stepping and wrapping, the held flag, the fade between
// options, the appear delay, dimming, the arrow buttons, the mouse wheel,
// the mirrored layout and the option texts.
#include "gui/components/chooser.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/text_object.h"
#include "tests/gui_components/choose_kit.h"

#include <gtest/gtest.h>

#include <string>

using choosekit::Kit;
using namespace choosekit;

namespace {


// Runs a three-option chooser frame by frame and reads back its index, state, texts, events and
// sounds. The local Screen builds the kit and the chooser; start() then brings it to rest with the
// focus, except in the two tests that watch the appearing themselves. A step changes current at
// once, while the shown text follows between two fades of 10 updates, so tests wait 25 frames
// before the next step. Characters beyond ASCII are compared as question marks.
std::string utf8(Qd::PureUcs2 t)
{
    std::string s;
    for (Qd::s32 i = 0; i < t.length; ++i)
        s += t.data[i] < 0x80 ? static_cast<char>(t.data[i]) : '?';
    return s;
}
std::string shown(const cGUIQDMovieNodeOwner& o)
{
    cRenderableTextObject* t = guiNodeTextObject(o);
    return t ? utf8(Qd::PureUcs2(t->rememberedText.data(), static_cast<Qd::s32>(t->rememberedText.size()))) : "";
}

// Hides choosekit::Screen in this namespace, though kit.screen is still of that class. The option
// values 100, 200 and 300 differ from the indices 0, 1 and 2, so mixing up the two shows.
struct Screen {
    explicit Screen(bool mirrored = false, float delay = -1.0f) : kit(mirrored)
    {
        sound = new cGUIChooser(&kit.screen->group, kit.movie.Get(), Qd::qdStringFromText("Root.Sound"), settings, 10,
                                delay);
        sound->AddOption(Qd::qdStringFromText("DOTMATRIXSIZE_SMALL"), 100);
        sound->AddOption(Qd::qdStringFromText("DOTMATRIXSIZE_MIDDLE"), 200);
        sound->AddOption(Qd::qdStringFromText("DOTMATRIXSIZE_LARGE"), 300);
    }
    // Choosers that a test adds are made before this call, so that they are in the group when it
    // is started and linked for navigation. The 20 frames (0.33 s) let the appearing end; what was
    // logged on the way is dropped, so tests count just their own events and sounds.
    void start()
    {
        kit.screen->group.Start();
        autoNavInstall(kit.screen->controller, kit.screen->group);
        kit.screen->group.Activate();
        kit.screen->controller.SetFocus(&sound->navigation);
        kit.steps(20);
        kit.takeEvents();
        kit.sounds.played.clear();
    }
    Kit kit;
    sGUIChooserSettings settings;
    cGUIChooser* sound = nullptr;
};

TEST(Chooser, KeysStepAndWrapBothWays)
{
    Screen s;
    s.start();
    ASSERT_EQ(s.sound->state, cGUIDefaultChooser::Idle);
    EXPECT_EQ(s.sound->current, 0);
    EXPECT_EQ(shown(s.sound->option), "Small");
    EXPECT_EQ(shown(s.sound->name), "NOT_LOCALIZED_YET"); // the caption id is in no list

    struct Case {
        Qd::u32 button;
        Qd::s32 from, to;
    };
    // The cases form a chain: each from is the index the case before it left. Confirm steps
    // forward like right, so from 2 it wraps to 0.
    for (const Case& c : {Case{kRight, 0, 1}, Case{kRight, 1, 2}, Case{kRight, 2, 0}, Case{kLeft, 0, 2},
                          Case{kConfirm, 2, 0}}) {
        ASSERT_EQ(s.sound->current, c.from);
        s.kit.press(c.button);
        EXPECT_EQ(s.sound->current, c.to) << "button " << c.button << " from " << c.from;
        s.kit.steps(25);
    }
    EXPECT_EQ(s.kit.sounds.played.size(), 5u);
    EXPECT_EQ(s.kit.sounds.played.front(), "settings_onoff");
    EXPECT_EQ(shown(s.sound->option), "Small");
}

// With three options, a step on each of the first 24 frames would end on 24 % 3 = 0, not on 1.
TEST(Chooser, HeldKeysStepOncePerRepeatNotPerFrame)
{
    Screen s;
    s.start();
    // Held 0.4 s: the press only (the first repeat comes at 0.5 s); the
    // held events of every frame are taken without a step.
    s.kit.hold(kRight);
    s.kit.steps(24);
    EXPECT_EQ(s.sound->current, 1);
    s.kit.steps(12); // past 0.5 s: one repeat
    EXPECT_EQ(s.sound->current, 2);
    s.kit.hold(0);
    s.kit.step();
    // Keys not its own stay with the controller (moves the focus away).
    GUI::sGUIKeyEvent up;
    up.key = GUI::kGUIKeyUp;
    EXPECT_FALSE(s.sound->HandleKey(up));
}

// The callback's result is the new index, not an offset: the third case starts at 2 and ends on 1.
// A result out of range goes to the opposite end and is not reduced modulo the count: 7 gives 0,
// where 7 % 3 would be 1, and -3 gives the last index, 2.
TEST(Chooser, StepCallbackResultsWrap)
{
    Screen s;
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer.
    static Qd::s32 answer = 0;
    s.sound->settings.callback = [](void*, Qd::s32, Qd::s32, cGUIChooserBase*) { return answer; };
    s.start();
    for (auto [result, expected] : {std::pair{7, 0}, std::pair{-3, 2}, std::pair{1, 1}}) {
        answer = result;
        s.sound->StepForward();
        EXPECT_EQ(s.sound->current, expected) << result;
        s.kit.steps(25);
    }
}

TEST(Chooser, AnOptionChangeFadesOutAndInReportingOnce)
{
    Screen s;
    s.start();
    s.kit.press(kRight); // the press frame and one more update
    EXPECT_EQ(s.kit.takeEvents(), (std::vector<std::pair<Qd::s32, Qd::s32>>{{4, 10}}));
    EXPECT_EQ(s.sound->state, cGUIDefaultChooser::FadingOut);
    // Components update before input is translated, so the fade begun in the press frame gets its
    // first update in the release frame. The bound of 30 ends the loops if a state sticks.
    Qd::s32 out = 1, in = 0; // the release frame ran one update
    while (s.sound->state == cGUIDefaultChooser::FadingOut && out < 30) {
        s.kit.step();
        ++out;
    }
    EXPECT_EQ(shown(s.sound->option), "Middle");
    while (s.sound->state == cGUIDefaultChooser::FadingIn && in < 30) {
        s.kit.step();
        ++in;
    }
    EXPECT_EQ(out, 10);
    EXPECT_EQ(in, 10);
    EXPECT_FLOAT_EQ(s.sound->optionAlpha, 1.0f);
    EXPECT_TRUE(s.kit.takeEvents().empty());
}

TEST(Chooser, SelectValueWhileInactiveIsSilent)
{
    Screen s(false, 0.3f);
    s.kit.screen->group.Start();
    // SelectValue() searches by option value and returns 1 when it finds one. An unknown value, or
    // a chooser without options, gives 0, and the index stays as it was.
    EXPECT_EQ(s.sound->SelectValue(300), 1);
    EXPECT_EQ(s.sound->current, 2);
    EXPECT_EQ(s.sound->SelectValue(999), 0);
    EXPECT_EQ(s.sound->current, 2);
    cGUIChooser empty;
    EXPECT_EQ(empty.SelectValue(1), 0);

    s.kit.screen->group.Activate();
    EXPECT_EQ(s.sound->state, cGUIDefaultChooser::Waiting);
    // Hidden for the appear delay, then the "in" clip plays.
    s.kit.steps(17); // 0.283 s
    EXPECT_EQ(s.sound->state, cGUIDefaultChooser::Waiting);
    s.kit.steps(2);
    EXPECT_EQ(s.sound->state, cGUIDefaultChooser::Appearing);
    EXPECT_TRUE(s.sound->anim.GetClipPlayer()->IsPlaying());
    EXPECT_EQ(shown(s.sound->option), "Large");
    EXPECT_TRUE(s.kit.takeEvents().empty());
    // The clip ends at 6 / 30 = 0.2 s, which is 12 frames.
    s.kit.steps(12);
    EXPECT_EQ(s.sound->state, cGUIDefaultChooser::Idle);
}

// With a negative delay, Activate() puts the clip at its end without playing it. The state still
// takes two updates to settle, through Appearing to Idle.
TEST(Chooser, NoAppearDelayShowsTheEndOfTheInClipAtOnce)
{
    Screen s;
    s.kit.screen->group.Start();
    s.kit.screen->group.Activate();
    cGUIAnimClipPlayer* p = s.sound->anim.GetClipPlayer();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsPlaying());
    EXPECT_FLOAT_EQ(p->Time(), 6.0f / 30.0f);
    s.kit.step();
    EXPECT_EQ(s.sound->state, cGUIDefaultChooser::Appearing);
    s.kit.step();
    EXPECT_EQ(s.sound->state, cGUIDefaultChooser::Idle);
}

TEST(Chooser, DisabledChoosersDimAndAreSkipped)
{
    Screen s;
    sGUIChooserSettings plain;
    auto* size = new cGUIChooser(&s.kit.screen->group, s.kit.movie.Get(), Qd::qdStringFromText("Root.Size"), plain, 11, -1);
    auto* speed = new cGUIChooser(&s.kit.screen->group, s.kit.movie.Get(), Qd::qdStringFromText("Root.Speed"), plain, 12, -1);
    size->NewOption(Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(u"x2"), 2), 2);
    speed->NewOption(Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(u"fast"), 4), 1);
    s.start();
    EXPECT_EQ(shown(size->option), "x2");

    size->Hook1(); // disable
    EXPECT_EQ(size->flags & cBasicGUIComponent::Focusable, 0u);
    EXPECT_FLOAT_EQ(guiNodeTextObject(size->option)->GetAlpha(), 0.4f);
    EXPECT_FLOAT_EQ(guiNodeTextObject(size->name)->GetAlpha(), 0.4f);
    // Right from the sound chooser: the size chooser beside it is skipped,
    // nothing else lies in the row, so the focus stays.
    s.kit.screen->controller.SetFocus(&s.sound->navigation);
    GUI::sGUIKeyEvent right;
    right.key = GUI::kGUIKeyRight;
    s.sound->settings.nextKey = -5; // the chooser leaves the right key to the controller
    EXPECT_FALSE(s.kit.screen->controller.HandleKey(right));
    EXPECT_EQ(s.kit.screen->controller.focusedNode, &s.sound->navigation);
    // Once enabled again, the chooser takes the focus from the same key event, which shows that
    // the refusal above came from its disabled state and not from its position.
    size->Hook2();
    EXPECT_TRUE(s.kit.screen->controller.HandleKey(right));
    EXPECT_EQ(s.kit.screen->controller.focusedNode, &size->navigation);
    EXPECT_TRUE(size->flags & cBasicGUIComponent::Focused);
    EXPECT_FALSE(s.sound->flags & cBasicGUIComponent::Focused);
}

TEST(Chooser, ArrowButtonsAndTheWheelStep)
{
    Screen s;
    s.start();
    s.kit.tap("Root.Sound.NextButton.Area");
    EXPECT_EQ(s.sound->current, 1);
    s.kit.steps(25);
    s.kit.tap("Root.Sound.PrevButton.Area");
    EXPECT_EQ(s.sound->current, 0);
    s.kit.steps(25);

    // The mouse over the caption: the wheel steps by its amount.
    s.kit.hover("Root.Sound.Name");
    s.kit.sounds.played.clear();
    // The amount is the number of steps: 2 goes from 0 straight to 2, and -1 goes back to 1.
    s.kit.wheel(2);
    EXPECT_EQ(s.sound->current, 2);
    s.kit.steps(25);
    s.kit.wheel(-1);
    EXPECT_EQ(s.sound->current, 1);
}

TEST(Chooser, TooltipAndDisplayTextsComeFromTheDataNode)
{
    Screen s;
    s.start();
    EXPECT_EQ(utf8(s.sound->GetTooltipText().view()), "NOT_LOCALIZED_YET");
    EXPECT_EQ(std::string(s.sound->GetDMDText().view().data, static_cast<size_t>(s.sound->GetDMDText().view().length)),
              "SOUND SETTING");
    s.sound->SetTooltip(Qd::qdStringFromText("DOTMATRIXSIZE_LARGE"));
    EXPECT_EQ(utf8(s.sound->GetTooltipText().view()), "Large");
}

TEST(Chooser, MirroredLayoutPutsTheOptionLeft)
{
    for (bool mirrored : {false, true}) {
        // The layout direction is given when the Kit is built, so each pass needs a screen of its
        // own.
        Screen s(mirrored);
        s.start();
        if (mirrored)
            EXPECT_LT(s.sound->optionOffset, s.sound->captionOffset);
        else
            EXPECT_GT(s.sound->optionOffset, s.sound->captionOffset);
    }
}

} // namespace
