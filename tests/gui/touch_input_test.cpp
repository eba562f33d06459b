// Touch tracking, gesture recognition, the mouse hover and wheel, touch
// handlers and buttons, and the scroll motion step.
#include "gui/framework/clip_player.h"
#include "tests/gui/input_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace inputtest;
using GUI::sGUIDragEvent;
using GUI::sGUITouchEvent;

namespace {

// Scripted touches, mouse and wheel positions go through the input translator one step at a time,
// and the events that come out are checked. PointerLog is a layer that stores what it is handed
// and claims nothing, and the Touch fixture puts it behind the translator, while Buttons puts a
// screen there instead. Other tests drive a button, the scroll motion and the hit clip directly,
// without a translator. The last one resets the translator from inside its own step.
struct PointerLog : GUI::cGUILayer {
    void Shutdown() override {}
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float) override {}
    bool IsActive() override { return true; }
    bool AcceptsInput() override { return true; }
    bool HandleTouch(const sGUITouchEvent& e) override
    {
        touches.push_back(e);
        return false;
    }
    void HandleDrag(const sGUIDragEvent& e) override { drags.push_back(e); }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}
    std::vector<Qd::s32> dragKinds() const
    {
        std::vector<Qd::s32> k;
        for (const sGUIDragEvent& e : drags)
            k.push_back(e.kind);
        return k;
    }
    // Mouse hovers arrive through the same handler, so they are left out here to keep the indices
    // of finger events predictable.
    std::vector<sGUITouchEvent> fingers() const
    {
        std::vector<sGUITouchEvent> out;
        for (const sGUITouchEvent& e : touches)
            if (e.touchId != sGUITouchEvent::kMouseId)
                out.push_back(e);
        return out;
    }
    std::vector<sGUITouchEvent> touches;
    std::vector<sGUIDragEvent> drags;
};

struct Touch : ::testing::Test {
    void SetUp() override
    {
        t.SetSource(&source);
        t.Init(&holder); // 800 x 600
    }
    void step(float dt = 1.0f / 60.0f) { t.Translate(dt, layers, GUI::cGUIOrientation{}); }
    // The list is the full state of the screen for one step: an id that is missing from it has
    // been lifted, and an empty list lifts every finger. Positions are fractions of the screen.
    void touch(std::vector<GUI::cGUIInputSource::Touch> now)
    {
        source.touches = std::move(now);
        step();
    }
    InputHolder holder;
    ScriptedSource source;
    GUI::cGUIInputTranslator t;
    PointerLog log;
    std::vector<GUI::cGUILayer*> layers{&log};
};

TEST_F(Touch, ThresholdsFollowTheScreenHeight)
{
    EXPECT_NEAR(t.SmallThreshold(), 0.0038f, 1e-6f);
    EXPECT_NEAR(t.SwipeThreshold(), 0.0266f, 1e-6f);
    // The new height counts once Init has run again. At both heights the swipe threshold is seven
    // times the small one: 0.0266 / 0.0038 and 0.007 / 0.001.
    holder.height = 1080;
    t.Init(&holder);
    EXPECT_FLOAT_EQ(t.SmallThreshold(), 0.001f);
    EXPECT_FLOAT_EQ(t.SwipeThreshold(), 0.007f);
}

TEST_F(Touch, GestureKindsByMovement)
{
    struct Case {
        const char* what;
        float stepX, stepY; // movement per step (fractions)
        int steps;
        std::vector<Qd::s32> kinds;
    };
    // At 600 pixels high the limits are 0.0038 and 0.0266. A step of 0.0005 stays below both,
    // 0.005 passes the first and 0.03 passes both. In the slow drag the second and third steps
    // each give 2 and 3, and lifting gives 9; the diagonal one gives no 3 because neither axis
    // wins.
    const std::vector<Case> cases = {
        {"a tap that barely moves", 0.0005f, 0, 1, {0, 1}},
        // The step that passes the drag threshold only starts the drag.
        {"a slow drag right", 0.005f, 0, 3, {0, 2, 3, 2, 3, 9}},
        {"a fast flick up", 0, -0.03f, 1, {0, 2, 4, 7}},
        {"a diagonal drag stays undecided", 0.005f, 0.005f, 3, {0, 2, 2, 9}},
    };
    for (const Case& c : cases) {
        log.drags.clear();
        float x = 0.5f, y = 0.5f;
        touch({{5, x, y}});
        for (int i = 0; i < c.steps; ++i) {
            x += c.stepX;
            y += c.stepY;
            touch({{5, x, y}});
        }
        // Lifting the finger ends the gesture, so the next case can use id 5 again as a new touch.
        touch({});
        EXPECT_EQ(log.dragKinds(), c.kinds) << c.what;
        EXPECT_TRUE(log.drags.back().flags & sGUIDragEvent::Last) << c.what;
    }
    // The drag reports the opposite of the finger's motion, in fractions.
    log.drags.clear();
    touch({{6, 0.5f, 0.5f}});
    touch({{6, 0.51f, 0.5f}});
    touch({{6, 0.52f, 0.5f}});
    touch({});
    ASSERT_GE(log.drags.size(), 2u);
    // The move from 0.50 to 0.51 only started the drag, so the first motion reported is the one
    // from 0.51 to 0.52, with its sign turned. The position beside it is in pixels, not fractions.
    EXPECT_NEAR(log.drags[1].dx, -0.01f, 1e-6f);
    EXPECT_EQ(log.drags[1].x, static_cast<Qd::s32>(800 * 0.52f));
}

TEST_F(Touch, ReleaseCarriesThePressPointAndSecondTouchesAreMarked)
{
    touch({{1, 100.0f / 800, 200.0f / 600}});
    touch({{1, 300.0f / 800, 200.0f / 600}, {2, 0.9f, 0.9f}});
    touch({{2, 0.9f, 0.9f}});
    std::vector<sGUITouchEvent> f = log.fingers();
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0].kind, sGUITouchEvent::Press);
    EXPECT_EQ(f[1].kind, sGUITouchEvent::Move);
    EXPECT_EQ(f[1].x, 300);
    EXPECT_EQ(f[2].kind, sGUITouchEvent::Press);
    EXPECT_EQ(f[2].touchId, 2);
    EXPECT_EQ(f[2].flags, sGUITouchEvent::Secondary);
    EXPECT_EQ(f[4].kind, sGUITouchEvent::Release);
    EXPECT_EQ(f[4].touchId, 1);
    // Finger 1 was last seen at 300, yet its release reports the 100 where it was pressed.
    EXPECT_EQ(f[4].x, 100);
    EXPECT_EQ(f[4].y, 200);
    // Finger 2 is still down and has to go first, or the next two touches would not start from an
    // empty screen.
    touch({});

    // Two touches first seen in the same step with none primary: both primary.
    log.touches.clear();
    touch({{3, 0.1f, 0.1f}, {4, 0.2f, 0.2f}});
    f = log.fingers();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].flags, 0);
    EXPECT_EQ(f[1].flags, 0);
}

TEST_F(Touch, HoverEveryStepUntilATouchThenOnlyAfterTheMouseMoves)
{
    source.mouseX = 50;
    source.mouseY = 60;
    step();
    step();
    // The lambda counts afresh on each call, so the result covers what was logged since the last
    // clear.
    auto hovers = [&] {
        return std::count_if(log.touches.begin(), log.touches.end(),
                             [](const sGUITouchEvent& e) { return e.kind == sGUITouchEvent::Hover; });
    };
    EXPECT_EQ(hovers(), 2);
    // Only the move's own hover may take a new focus; the next one rests.
    ASSERT_EQ(log.touches.size(), 2u);
    EXPECT_EQ(log.touches[0].flags & sGUITouchEvent::Resting, 0);
    EXPECT_NE(log.touches[1].flags & sGUITouchEvent::Resting, 0);
    touch({{1, 0.5f, 0.5f}});
    touch({});
    log.touches.clear();
    step();
    source.mouseX = 52; // 2 pixels: not a move
    step();
    EXPECT_EQ(hovers(), 0);
    // The distance is taken from the 52 of the step before, not from the 50 where the mouse
    // rested. Once it has moved, hovers come on every step again, including the one where it
    // stands still.
    source.mouseX = 55; // 3 pixels since the last step
    step();
    step();
    EXPECT_EQ(hovers(), 2);
    // The wheel: one drag kind 8 with the notches moved.
    source.wheel = 3;
    step();
    ASSERT_EQ(log.drags.back().kind, sGUIDragEvent::Wheel);
    EXPECT_FLOAT_EQ(log.drags.back().dy, 3.0f);
    EXPECT_EQ(log.drags.back().touchId, sGUITouchEvent::kMouseId);
}

TEST_F(Touch, SuspendedInputTracksWithoutEvents)
{
    t.Suspend();
    touch({{1, 0.5f, 0.5f}});
    touch({});
    EXPECT_TRUE(log.touches.empty());
    EXPECT_TRUE(log.drags.empty());
    // The release was tracked although no event was sent; otherwise the lifted finger would still
    // be listed when input resumes.
    EXPECT_TRUE(t.Touches().empty());
    t.Resume();
}

// A screen with buttons that takes the translator's events.
struct Buttons : Touch {
    void SetUp() override
    {
        Touch::SetUp();
        // The screen replaces the log as the only layer, so in these tests the log stays empty.
        layers = {&screen};
    }
    FixtureScreen screen;
};

TEST_F(Buttons, TapClicksOnReleaseAndSecondFingersAreIgnored)
{
    NavButton* b = screen.buttons[1]; // x 100..200, y 50..90
    // The middle of the button in fractions of 800 by 600. Pressing must not click yet; the click
    // comes with the release.
    touch({{1, 150.0f / 800, 70.0f / 600}});
    EXPECT_TRUE(b->clicks.empty());
    touch({});
    EXPECT_EQ(b->clicks, (std::vector<Qd::s32>{1}));
    // A second finger on the button while the first is elsewhere: not taken.
    touch({{1, 0.9f, 0.9f}});
    // With finger 1 already down, finger 2 counts as secondary, so the button under it must ignore
    // it.
    touch({{1, 0.9f, 0.9f}, {2, 150.0f / 800, 70.0f / 600}});
    touch({{1, 0.9f, 0.9f}});
    touch({});
    EXPECT_EQ(b->clicks.size(), 1u);
    // A disabled target takes nothing.
    b->Deactivate();
    touch({{1, 150.0f / 800, 70.0f / 600}});
    touch({});
    EXPECT_EQ(b->clicks.size(), 1u);
}

TEST(TouchButton, ClickOnPressRepeatsAfterItsTimerNotBefore)
{
    struct Target : GUI::cGUIBasicTouchButton::cGUITouchButtonTarget {
        void Clicked(Qd::s32) override { times.push_back(now); }
        bool IsEnabled() override { return true; }
        float now = 0;
        std::vector<float> times;
    } target;
    RectButton b(9, false, 0, 0, 10, 10);
    b.target = &target;
    sGUITouchEvent press;
    press.touchId = 1;
    ASSERT_TRUE(b.OnTouch(press));
    sGUIDragEvent began;
    began.touchId = 1;
    b.OnDrag(began);
    // 1/64 has an exact binary form, so 32 steps make exactly 0.5 and the times below can be
    // compared for equality. The 77 steps last about 1.2 s, which leaves no room for a click at
    // 1.5.
    const float dt = 1.0f / 64;
    for (int u = 1; u <= 77; ++u) { // 1.2 s
        target.now = u * dt;
        // Set again before each update, as for a finger that stays on the button.
        b.touched = 1;
        b.Update(dt);
    }
    ASSERT_EQ(target.times.size(), 3u);
    // The clock is still 0 until the loop sets it, so this click came from the press itself and
    // not from an update.
    EXPECT_EQ(target.times[0], 0.0f);
    EXPECT_EQ(target.times[1], 0.5f);
    EXPECT_EQ(target.times[2], 1.0f);
}

TEST(ScrollMotion, ReachesTheTargetExactlyAtMaximumSpeed)
{
    GUI::cGUIScrollMotion m;
    m.target = 10;
    float top = 0;
    int steps = 0;
    // Position and speed are compared exactly, so the motion has to land on the target and stop
    // there, not merely come close. The limit of 2000 steps, about 33 s, turns an endless swing
    // into a failure.
    while ((m.position != m.target || m.speed != 0) && steps < 2000) {
        GUI::guiStepScrollMotion(m, 1.0f / 60);
        top = std::max(top, m.speed);
        ++steps;
    }
    EXPECT_EQ(m.position, 10.0f);
    EXPECT_EQ(m.speed, 0.0f);
    EXPECT_NEAR(top, 1.0f, 1e-5f);
    EXPECT_LT(steps, 2000);
    // Past the target and moving away: it brakes, turns and comes back.
    m.speed = 1;
    // The position is 10 and the speed is still positive, so a target of 9 now lies behind the
    // motion.
    m.target = 9;
    for (int i = 0; i < 2000 && (m.position != m.target || m.speed != 0); ++i)
        GUI::guiStepScrollMotion(m, 1.0f / 60);
    EXPECT_EQ(m.position, 9.0f);
}

} // namespace

namespace {

TEST(HitClip, PlaysTheHitClipOnceFromItsStart)
{
    Qd::Fp::Animation a;
    a.rate = 30.0f;
    a.length = 90.0f;
    // The name is copied without a terminating zero, so its length has to be set along with it.
    auto clip = [](const char* name, float s, float e) {
        Qd::Fp::AnimationClip c;
        c.nameLength = static_cast<Qd::s32>(std::strlen(name));
        std::memcpy(c.name, name, static_cast<size_t>(c.nameLength));
        c.start = s;
        c.end = e;
        return c;
    };
    // "hitx" stands first so that a search by prefix would pick clip 0. At 30 frames a second,
    // frames 30 to 60 become the 1.0 and 2.0 seconds checked below.
    a.clips = {clip("hitx", 0, 10), clip("hit", 30, 60)};
    cGUIAnimClipPlayer player;
    player.Bind(a, nullptr);
    // Both are switched on beforehand so that the checks show the call turning them off.
    player.reverse = 1;
    player.loop = 1;
    GUI::guiPlayHitClip(&player);
    EXPECT_EQ(player.clip, 1);
    EXPECT_FLOAT_EQ(player.startTime, 1.0f);
    EXPECT_FLOAT_EQ(player.endTime, 2.0f);
    EXPECT_FLOAT_EQ(player.Time(), 1.0f);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.reverse, 0);
    EXPECT_EQ(player.loop, 0);
    // Without a "hit" clip nothing changes.
    a.clips.pop_back();
    // With "hit" removed, "hitx" is left and must not be taken for it. The player is stopped
    // first, so playing afterwards could only come from the call.
    player.Stop();
    GUI::guiPlayHitClip(&player);
    EXPECT_FALSE(player.IsPlaying());
    // A null player is accepted and ignored; returning from the call is the whole check.
    GUI::guiPlayHitClip(static_cast<cGUIAnimClipPlayer*>(nullptr));
}

} // namespace

namespace {

// A layer that resets the input while handling a touch (a screen change):
// the reset waits for the end of the step, so the step finishes safely.
struct Resetter : PointerLog {
    bool HandleTouch(const sGUITouchEvent& e) override
    {
        PointerLog::HandleTouch(e);
        // This runs while the translator is still handing out the events of its step, so clearing
        // its touches at once would pull them away from under its loop.
        if (e.kind == sGUITouchEvent::Press)
            input->Reset();
        return false;
    }
    void HandleDrag(const sGUIDragEvent& e) override
    {
        PointerLog::HandleDrag(e);
        input->Reset();
    }
    GUI::cGUIInputTranslator* input = nullptr;
};

TEST_F(Touch, ResetDuringAStepTakesEffectAfterIt)
{
    Resetter r;
    r.input = &t;
    layers = {&r};
    // A held pad button gives the reset something besides touches to clear, which the check of
    // held relies on.
    source.pads[0].buttons = 0x1;
    touch({{1, 0.2f, 0.2f}, {2, 0.4f, 0.4f}});
    // The first press already asked for a reset, yet the second finger of the same step is still
    // delivered.
    EXPECT_EQ(r.fingers().size(), 2u);
    EXPECT_TRUE(t.Touches().empty());
    EXPECT_EQ(t.held[0], 0u);
    // Still down: a new press, as after any reset.
    r.touches.clear();
    touch({{1, 0.2f, 0.2f}});
    ASSERT_FALSE(r.fingers().empty());
    // The finger never left the screen, but the reset forgot it, so it comes back as a press and
    // not as a move.
    EXPECT_EQ(r.fingers()[0].kind, sGUITouchEvent::Press);
}

} // namespace
