// A scripted headless run of the menus' screens and message boxes on the
// recording device: the fixture screens (tests/fixtures/gui/screens/fixture/) read
// into a screen layer from configuration text, a screen change that plays
// the movies' slide clips, the back key returning through the history, and
// message boxes that pre-empt each other by priority, answered by the
// keyboard, the pad and a pointer. Input arrives through the GUI's own
// input translator from a scripted source; every timing counts updates.
#include "engine/io/config_parser.h"
#include "game/menus/screen_base.h"
#include "game/menus/screen_layer_handler.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/input_translator.h"
#include "gui/framework/message_box.h"
#include "gui/framework/screen_layer.h"
#include "gui/framework/sound_player.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "os/window/key_codes.h"
#include "platform/platform.h"
#include "tests/gui/movie_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using Qd::PureString;
using Qd::qdStringFromText;

namespace {

constexpr float kStep = 1.0f / 60.0f;

// A screen that slides in with its movie's "in" clip and out with "out";
// the back action returns one entry through the history.
// It locks no spot, so the next screen enters while this one leaves.
class FixtureSlideScreen : public cDelayedActivationScreen {
public:
    FixtureSlideScreen() { LockMenuSpot = false; }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void OnActivated() override { Play("in"); }
    bool UpdateEnter(float) override { return !Playing(); }
    void OnLeave(Qd::s32 p) override
    {
        cDelayedActivationScreen::OnLeave(p);
        Play("out");
    }
    bool UpdateLeave(float) override { return !Playing(); }
    void GoBack() override
    {
        ++backs;
        collection->Back(1, 0);
    }
    void Play(const char* clip)
    {
        slide.BindPath(screen->Movie(), qdStringFromText("Root.Slide"));
        cGUIAnimClipPlayer* p = slide.GetClipPlayer();
        ASSERT_TRUE(p && p->animation) << screen->Movie()->FileName();
        p->SetClip(qdFindAnimationClip(*p->animation, qdStringFromText(clip)));
        p->Play();
    }
    bool Playing() const
    {
        cGUIAnimClipPlayer* p = slide.GetClipPlayer();
        return p && p->IsPlaying();
    }
    cGUIQDMovieNodeOwner slide;
    int backs = 0;
};

void registerSlide(tClassRTI& rti)
{
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
}
tClassRTI g_slideRti("FixtureSlideScreen", registerSlide, rtiCreate<FixtureSlideScreen>,
                     rtiDestroy<FixtureSlideScreen>);
cClassRTIBase* FixtureSlideScreen::GetClassRTI() const { return &g_slideRti; }
cClassRTIBase* FixtureSlideScreen::GetStaticClassRTI() { return &g_slideRti; }

// The scripted input: pad 0's buttons, the keys held down, one touch.
struct ScriptedInput : GUI::cGUIInputSource {
    Pad GetPad(Qd::s32 index) override
    {
        Pad p;
        p.connected = index == 0;
        p.buttons = index == 0 ? buttons : 0;
        return p;
    }
    bool KeyDown(Qd::s32 key) override { return key == keyDown; }
    void GetTouches(std::vector<Touch>& out) override
    {
        out.clear();
        if (touching)
            out.push_back(Touch{7, touchX, touchY});
    }
    void GetMouse(Qd::s32& x, Qd::s32& y, Qd::s32& wheel) override
    {
        x = 0;
        y = 0;
        wheel = 0;
    }
    Qd::u32 buttons = 0;
    Qd::s32 keyDown = -1;
    bool touching = false;
    float touchX = 0, touchY = 0;
};

const char* kLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "fixture_first.movie"
    First = { Handler = "FixtureSlideScreen" Movie = "fixture_first.movie" MovieP = "fixture_first.movie" }
    Second = { Handler = "FixtureSlideScreen" Movie = "fixture_second.movie" MovieP = "fixture_second.movie" }
    Broken = { Movie = "fixture_second.movie" }
    Abstract = { Handler = "cGUIScreenHandler" Movie = "fixture_second.movie" MovieP = "fixture_second.movie" }
}
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "fixture_msgbox.movie"
}
)";

// A background under a screen that covers it at rest.
const char* kCoveringLayers = R"(
Menu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "fixture_second.movie"
    BackdropNode = "background"
    Cover = { Handler = { Class = "FixtureSlideScreen" CoversBackdrop = 1 } Movie = "fixture_first.movie" MovieP = "fixture_first.movie" }
    Plain = { Handler = "FixtureSlideScreen" Movie = "fixture_second.movie" MovieP = "fixture_second.movie" }
}
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "fixture_msgbox.movie"
}
)";

struct MenuRun : guitest::DemoMovieFixture {
    explicit MenuRun(const char* layers = kLayers)
    {
        EXPECT_TRUE(start(system, std::make_unique<Qd::OsHeadlessWindow>(640, 360), 640, 360));
        auto* holder = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
        holder->displayWidth = 640;
        holder->displayHeight = 360;
        GUI::guiInstance().Input().Init(holder);
        GUI::guiInstance().Input().SetSource(&input);
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        EXPECT_TRUE(parser.parseText(tree, layers, static_cast<Qd::s32>(std::strlen(layers))));
        reader.ReadTree(tree);
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            GUI::guiInstance().AddLayer(static_cast<GUI::cGUILayer*>(reader.ObjectAt(i).object));
        menu = static_cast<cTEVScreenLayer*>(GUI::guiInstance().FindLayer(qdStringFromText("Menu")));
        boxes = static_cast<cGUIMsgBoxLayer*>(GUI::guiInstance().FindLayer(qdStringFromText("Boxes")));
        EXPECT_TRUE(menu && boxes);
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
            l->Load(nullptr, resources());
        resources().LoadPending();
        resources().Prepare();
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
            l->Start();
    }
    ~MenuRun()
    {
        GUI::guiInstance().Input().SetSource(nullptr);
        if (menu)
            menu->Release();
        if (boxes)
            boxes->Release();
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
            l->Shutdown();
    }
    // One frame: the processes, the GUI (input included), the render pass.
    void step()
    {
        PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
        pm.TakeInPending();
        pm.StepProcesses(kStep);
        GUI::guiInstance().Update(kStep);
        for (GUI::cGUILayer* l : GUI::guiInstance().Layers())
            if (l->IsActive())
                l->PreRender();
    }
    template <class F> int stepUntil(F done, int limit = 600)
    {
        for (int n = 1; n <= limit; ++n) {
            step();
            if (done())
                return n;
        }
        return -1;
    }
    GUI::cGUIScreen* screen(const char* name) { return menu->ScreenNamed(qdStringFromText(name)); }
    FixtureSlideScreen* slide(const char* name) { return static_cast<FixtureSlideScreen*>(screen(name)->handler); }
    void pressPad(Qd::u32 bits)
    {
        input.buttons = bits;
        step();
        input.buttons = 0;
        step();
    }
    void pressKey(Qd::s32 key)
    {
        input.keyDown = key;
        step();
        input.keyDown = -1;
        step();
    }
    void click(float x, float y)
    {
        input.touching = true;
        input.touchX = x;
        input.touchY = y;
        step();
        input.touching = false;
        step();
    }

    Qd::GpuRecordingSystem system;
    ScriptedInput input;
    cGUIConfigReader reader;
    cTEVScreenLayer* menu = nullptr;
    cGUIMsgBoxLayer* boxes = nullptr;
};

struct Answers {
    static void chose0(void* t, cGUIMsgBoxProcess*) { static_cast<Answers*>(t)->log += "0"; }
    static void chose1(void* t, cGUIMsgBoxProcess*) { static_cast<Answers*>(t)->log += "1"; }
    std::string log;
};

cGUIMsgBoxProcess* question(const char* text, Qd::s8 priority, Answers& answers)
{
    auto* p = new cGUIMsgBoxProcess(qdStringFromText(text), 0, priority);
    p->AddButton(qdStringFromText("MSGBOX_YES"), kMsgBoxKeyAccept, &answers, &Answers::chose0);
    p->AddButton(qdStringFromText("MSGBOX_NO"), kMsgBoxKeyBack, &answers, &Answers::chose1);
    return p;
}

std::string shown(const cGUIMsgBoxLayer& l)
{
    std::string s;
    for (Qd::s32 i = 0; i < l.ShownText().length; ++i)
        s += static_cast<char>(l.ShownText().data[i]);
    return s;
}

} // namespace

TEST(ScreenFlow, ScreensSlideInAndOutAndTheBackKeyReturnsThroughTheHistory)
{
    MenuRun run;
    ASSERT_EQ(run.menu->Screens().size(), 2u) << "an entry without a Handler is refused";
    EXPECT_EQ(run.menu->FindScreen(qdStringFromText("Broken")), -1);
    EXPECT_EQ(run.menu->FindScreen(qdStringFromText("Abstract")), -1) << "a handler named by a class nobody creates";
    EXPECT_GE(run.reader.RefusalCount(), 2);

    run.menu->ShowScreenReset(qdStringFromText("First"), 0);
    EXPECT_TRUE(run.menu->IsVisible());
    EXPECT_EQ(guiMouseCursorRequests(), 1);
    GUI::cGUIScreen* first = run.screen("First");
    GUI::cGUIScreen* second = run.screen("Second");
    // The "in" clip is 10 frames at 30 a second: 20 updates of 1/60 s.
    int entered = run.stepUntil([&] { return first->IsActivePhase(); });
    EXPECT_GE(entered, 19);
    EXPECT_LE(entered, 21);

    run.menu->ShowScreen(qdStringFromText("Second"), 0, 0);
    EXPECT_EQ(run.menu->CurrentScreen(), second);
    ASSERT_EQ(run.menu->Transitioning().size(), 1u);
    EXPECT_EQ(first->phase, GUI::cGUIScreen::PhaseLeaving);
    // The left screen keeps playing "out" while the next one plays "in".
    int left = run.stepUntil([&] { return run.menu->Transitioning().empty(); });
    // "out" is 10 frames too; the leave's first update and the stop that
    // follows the clip's end add one update each.
    EXPECT_GE(left, 19);
    EXPECT_LE(left, 22);
    EXPECT_FALSE(first->IsShown());
    run.stepUntil([&] { return second->IsActivePhase(); });
    ASSERT_EQ(run.menu->HistoryDepth(), 2);

    // Pad B (the back key) while entering does nothing; once active it
    // returns to the first screen.
    run.pressPad(0x2);
    EXPECT_EQ(run.slide("Second")->backs, 1);
    EXPECT_EQ(run.menu->CurrentScreen(), first);
    EXPECT_EQ(run.menu->HistoryDepth(), 1);
    run.pressPad(0x2);
    EXPECT_EQ(run.slide("First")->backs, 0) << "no back action while the screen enters";
    run.stepUntil([&] { return first->IsActivePhase(); });
    // At the bottom of the history the back action has nowhere to go.
    run.pressPad(0x2);
    EXPECT_EQ(run.slide("First")->backs, 1);
    EXPECT_EQ(run.menu->CurrentScreen(), first);

    run.menu->StopAll();
    EXPECT_FALSE(run.menu->IsVisible());
    EXPECT_EQ(guiMouseCursorRequests(), 0);
}

TEST(ScreenFlow, AScreenThatCoversTheBackgroundHidesItOnlyAtRest)
{
    MenuRun run(kCoveringLayers);
    ASSERT_EQ(run.reader.RefusalCount(), 0);
    cGUIQDMovie* back = run.menu->background.Get();
    ASSERT_TRUE(back && back->Root());
    GUI::cGUIScreen* cover = run.screen("Cover");
    ASSERT_TRUE(cover && cover->handler->CoversBackdrop());
    EXPECT_FALSE(run.screen("Plain")->handler->CoversBackdrop());
    // Only the backdrop goes: what the background draws in front of it stays.
    Qd::Fp::Space* backdrop = nullptr;
    Qd::Fp::Space* panel = nullptr;
    auto backShown = [&] {
        EXPECT_TRUE(back->Root()->IsShown() && panel->visible);
        return backdrop->visible != 0;
    };

    run.menu->ShowScreenReset(qdStringFromText("Cover"), 0);
    run.step();
    backdrop = back->Root()->FindModelNode(qdStringFromText("background"));
    panel = back->Root()->FindModelNode(qdStringFromText("panel"));
    ASSERT_TRUE(backdrop && panel);
    EXPECT_FALSE(cover->IsActivePhase());
    EXPECT_TRUE(backShown()) << "the covering screen is still sliding in";
    ASSERT_GT(run.stepUntil([&] { return cover->IsActivePhase(); }), 0);
    run.step();
    EXPECT_FALSE(backShown()) << "at rest the covering screen hides the background";

    // Leaving, the covering screen slides out over the background.
    run.menu->ShowScreen(qdStringFromText("Plain"), 0, 0);
    run.step();
    EXPECT_TRUE(backShown());
    ASSERT_GT(run.stepUntil([&] { return run.screen("Plain")->IsActivePhase(); }), 0);
    EXPECT_TRUE(backShown());

    // Back on the covering screen, then every screen stopped: the background
    // is shown again for whoever draws the scene next.
    run.menu->ShowScreenReset(qdStringFromText("Cover"), 0);
    ASSERT_GT(run.stepUntil([&] { return cover->IsActivePhase(); }), 0);
    run.step();
    ASSERT_FALSE(backShown());
    run.menu->StopAll();
    EXPECT_TRUE(backShown());
}

TEST(ScreenFlow, CollectionHistoryOperations)
{
    MenuRun run;
    auto name = [](const char* s) { return qdStringFromText(s); };
    run.menu->ShowScreenOver(name("First"), name("Second"), 0, 0);
    EXPECT_EQ(run.menu->HistoryDepth(), 2);
    EXPECT_FALSE(run.screen("First")->IsShown()) << "the back screen is not entered";
    run.menu->Back(0, 0);
    run.menu->Back(2, 0);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("Second"));
    run.menu->ShowScreen(name("Nowhere"), 0, 0);
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("Second"));
    run.menu->BackTo(name("First"));
    EXPECT_EQ(run.menu->CurrentScreen(), run.screen("First"));
    EXPECT_EQ(run.menu->HistoryDepth(), 1);
    // Showing a screen again while it still leaves takes it back.
    run.menu->ShowScreen(name("Second"), 0, 0);
    run.step();
    run.menu->Back(1, 0);
    run.step();
    ASSERT_EQ(run.menu->Transitioning().size(), 1u);
    run.menu->ShowScreen(name("Second"), 0, 0);
    EXPECT_TRUE(run.menu->Transitioning().size() == 1u && run.menu->Transitioning()[0] == run.screen("First"));
    run.menu->InsertIntoHistory(name("First"));
    EXPECT_EQ(run.menu->HistoryDepth(), 3);
    EXPECT_EQ(run.menu->History()[1], run.screen("First"));

    // The render passes the flags ask for: primary only here.
    run.menu->RenderFlagged(kTEVRenderMainMenu);
    run.menu->RenderFlagged(0x184 | kTEVRenderSecondaryPass);
    EXPECT_EQ(run.menu->RenderCount(), 2);
    run.menu->RenderToSecondary = true;
    run.menu->RenderFlagged(0x184 | kTEVRenderSecondaryPass);
    EXPECT_EQ(run.menu->RenderCount(), 4);
    auto* renderable = guiFlaggedRenderable(run.menu);
    ASSERT_NE(renderable, nullptr);
    auto* iface = guiGameLayerInterface(run.menu);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(static_cast<cTEVScreenLayerInterface*>(iface)->IsMainScreenLayer());
}

TEST(MessageBoxFlow, BoxesPreemptByPriorityAndAreAnsweredByKeysPadAndPointer)
{
    MenuRun run;
    Answers answers;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> a(question("Save the table?", 1, answers));
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    EXPECT_EQ(shown(*run.boxes), "Save the table?");
    EXPECT_EQ(run.boxes->ShownButtons(), 2);
    EXPECT_EQ(guiMouseCursorRequests(), 1);

    // An equally urgent box displaces the shown one, which goes back to
    // the queue; the first box's "out" plays before the second's "in".
    PlatformLib::RCOReference<cGUIMsgBoxProcess> b(question("Sign in again?", 1, answers));
    run.step();
    run.step();
    EXPECT_EQ(a->instance->result, cGUIMsgBoxInstance::ResultPostponed);
    EXPECT_EQ(run.boxes->state, cGUIMsgBoxLayer::StateClosing);
    int swapped = run.stepUntil([&] { return run.boxes->Current() == b->instance.Get(); });
    EXPECT_GE(swapped, 5) << "the 6-frame \"out\" plays first";
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    EXPECT_EQ(shown(*run.boxes), "Sign in again?");

    // A less urgent box waits; a repeat of Enter does not choose.
    PlatformLib::RCOReference<cGUIMsgBoxProcess> c(question("Later", 2, answers));
    run.step();
    run.step();
    EXPECT_EQ(run.boxes->Current(), b->instance.Get());
    EXPECT_TRUE(run.boxes->HandleGuiKey(1, kMsgBoxKeyAccept));
    EXPECT_EQ(b->instance->result, cGUIMsgBoxInstance::ResultNone);
    // Keyboard Backspace answers back, as Escape does.
    run.pressKey(Qd::KeyBackspace);
    EXPECT_EQ(b->instance->result, 1);

    // The postponed box comes back with no result and is answered by a
    // pointer release over its second button.
    run.stepUntil([&] { return run.boxes->Current() == a->instance.Get() && run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    EXPECT_EQ(a->instance->result, cGUIMsgBoxInstance::ResultNone);
    run.click(0.64f, 0.62f);
    EXPECT_EQ(a->instance->result, 1);

    // The pad's back button chooses the last button.
    run.stepUntil([&] { return run.boxes->Current() == c->instance.Get() && run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    run.pressPad(0x1000);
    EXPECT_EQ(c->instance->result, 1);
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; });
    run.stepUntil([&] { return answers.log.size() == 3; }, 10);
    EXPECT_EQ(answers.log, "111");
    EXPECT_EQ(guiMouseCursorRequests(), 0);
    EXPECT_FALSE(run.boxes->IsActive());
}

TEST(MessageBoxFlow, WaitBoxesKeepTheirMinimumTimeAndFlaggedBoxesAreCancelled)
{
    MenuRun run;
    PlatformLib::RCOReference<cGUIWaitMsgBoxProcess> wait(
        new cGUIWaitMsgBoxProcess(qdStringFromText("Saving the profile"), 2.0f, 0, 0, false));
    run.stepUntil([&] { return wait->instance->open != 0; });
    for (int i = 0; i < 30; ++i)
        run.step();
    wait->Finish(false);
    // 2 s from the enqueueing: 120 updates, 30 of them already gone.
    int closed = run.stepUntil([&] { return wait->instance->open == 0; });
    EXPECT_GE(closed, 88);
    EXPECT_LE(closed, 92);
    EXPECT_EQ(wait->instance->result, cGUIMsgBoxInstance::ResultCancelled);

    // A progress box shows the percentage, truncated, and ignores small steps.
    PlatformLib::RCOReference<cGUIProgressWaitMsgBox> progress(
        new cGUIProgressWaitMsgBox(qdStringFromText("Loading %n of 100"), 0.0f, 0, false));
    run.stepUntil([&] { return run.boxes->Current() == progress->instance.Get() && run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    progress->SetProgress(0.5f);
    run.step();
    EXPECT_EQ(shown(*run.boxes), "Loading 50 of 100");
    progress->SetProgress(0.505f);
    run.step();
    EXPECT_EQ(shown(*run.boxes), "Loading 50 of 100");
    progress->SetProgress(0.51f);
    run.step();
    EXPECT_EQ(shown(*run.boxes), "Loading 51 of 100");

    // A flagged box (a sign-in prompt) shown over an unflagged queued one.
    Answers answers;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> keep(question("Unflagged", 3, answers));
    auto* flagged = new cGUIMsgBoxProcess(qdStringFromText("Flagged"), 4, 0);
    PlatformLib::RCOReference<cGUIMsgBoxProcess> flaggedRef(flagged);
    progress->Finish(true);
    run.stepUntil([&] { return run.boxes->Current() == flagged->instance.Get(); });
    run.step();
    run.boxes->CancelFlaggedBoxes();
    EXPECT_EQ(flagged->instance->result, cGUIMsgBoxInstance::ResultCancelled);
    run.stepUntil([&] { return run.boxes->Current() == keep->instance.Get(); });
    EXPECT_EQ(keep->instance->result, cGUIMsgBoxInstance::ResultNone);
    keep->Abort();
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; });
    EXPECT_EQ(answers.log, "") << "a removed box ends without a callback";
}

namespace {

struct RecordedSounds : GUI::cGUIComponentSoundPlayer {
    RecordedSounds() : previous(GUI::guiComponentSoundPlayer()) { GUI::guiSetComponentSoundPlayer(this); }
    ~RecordedSounds() override { GUI::guiSetComponentSoundPlayer(previous); }
    void Play(Qd::PureString sample) override { played.emplace_back(sample.data, size_t(sample.length)); }
    GUI::cGUIComponentSoundPlayer* previous;
    std::vector<std::string> played;
};

} // namespace

TEST(MessageBoxFlow, FocusMovesBetweenTheButtonsOneButtonSitsMidwayAndAChoicePlaysThePress)
{
    MenuRun run;
    RecordedSounds sounds;
    run.boxes->AllowNavigation = true;
    Answers answers;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> two(question("Two buttons", 1, answers));
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    EXPECT_EQ(run.boxes->Navigation().focusedNode, &run.boxes->buttons[0].nav) << "the focus starts on the first";
    EXPECT_EQ(run.boxes->buttons[0].selected, 1);
    run.pressPad(0x20); // right
    EXPECT_EQ(run.boxes->Navigation().focusedNode, &run.boxes->buttons[1].nav);
    EXPECT_EQ(run.boxes->buttons[0].selected, 0);
    run.pressPad(0x20); // right again: wraps to the first
    EXPECT_EQ(run.boxes->Navigation().focusedNode, &run.boxes->buttons[0].nav);
    run.pressPad(0x40); // left: the second
    EXPECT_TRUE(sounds.played.empty()) << "moving the focus chooses nothing";
    // Accept chooses the focused button, not the accept-keyed first one.
    run.pressPad(0x1);
    EXPECT_EQ(two->instance->result, 1);
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0], "gomb_megnyomas");
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; });
    EXPECT_EQ(run.boxes->Navigation().focusedNode, nullptr) << "a closed box keeps no focus";

    // A question that ends the game starts on its safe answer: Enter keeps
    // the game, the keyboard's arrows move to the other answer.
    PlatformLib::RCOReference<cGUIMsgBoxProcess> quit(question("Quit?", 1, answers));
    quit->SetDefaultButton(1);
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    EXPECT_EQ(run.boxes->Navigation().focusedNode, &run.boxes->buttons[1].nav);
    EXPECT_EQ(run.boxes->buttons[1].selected, 1) << "the focused answer is shown selected";
    run.pressKey(Qd::KeyLeft);
    EXPECT_EQ(run.boxes->Navigation().focusedNode, &run.boxes->buttons[0].nav);
    run.pressKey(Qd::KeyRight);
    run.pressKey(Qd::KeyEnter);
    EXPECT_EQ(quit->instance->result, 1);
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; });

    // A notice with one answer: Backspace and pad B take it.
    for (Qd::u32 pad : {0u, 0x2u}) {
        auto* notice = new cGUIMsgBoxProcess(qdStringFromText("Notice"), 0, 1);
        notice->AddButton(qdStringFromText("MBOK"), kMsgBoxKeyAccept, &answers, &Answers::chose0);
        PlatformLib::RCOReference<cGUIMsgBoxProcess> noticeRef(notice);
        run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
        if (pad)
            run.pressPad(pad);
        else
            run.pressKey(Qd::KeyBackspace);
        EXPECT_EQ(notice->instance->result, 0) << (pad ? "pad B" : "Backspace");
        run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; });
    }

    // One button is placed at the middle dummy: a click at the centre hits it.
    run.boxes->AllowNavigation = false;
    auto* one = new cGUIMsgBoxProcess(qdStringFromText("One button"), 0, 1);
    one->AddButton(qdStringFromText("MBOK"), kMsgBoxKeyAccept, &answers, &Answers::chose0);
    PlatformLib::RCOReference<cGUIMsgBoxProcess> oneRef(one);
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    EXPECT_EQ(run.boxes->ShownButtons(), 1);
    run.click(0.36f, 0.62f); // where the first of two buttons sits
    EXPECT_EQ(one->instance->result, cGUIMsgBoxInstance::ResultNone);
    run.click(0.5f, 0.62f);
    EXPECT_EQ(one->instance->result, 0);
    EXPECT_EQ(sounds.played.size(), 5u) << "every answer plays the press, a click too";
    run.stepUntil([&] { return answers.log.size() == 5; }, 60);
    EXPECT_EQ(answers.log, "11000");
}

TEST(MessageBoxFlow, AMultiStepProgressBoxShowsTheStepTheCountAndThePercentage)
{
    MenuRun run;
    PlatformLib::RCOReference<cGUIMultiProgressWaitMsgBox> box(
        new cGUIMultiProgressWaitMsgBox(qdStringFromText("Step %n of %n: %n"), 0.0f, 0, false));
    run.stepUntil([&] { return run.boxes->Current() == box->instance.Get() && run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    struct Case {
        Qd::s32 step, count;
        float value;
        const char* shown;
    };
    // A new step always shows, a small change within the step does not,
    // and a value that is not a number is refused.
    const Case cases[] = {
        {1, 3, 0.25f, "Step 1 of 3: 25"},  {1, 3, 0.255f, "Step 1 of 3: 25"}, {1, 3, 0.26f, "Step 1 of 3: 26"},
        {2, 3, 0.26f, "Step 2 of 3: 26"},  {2, 4, 0.26f, "Step 2 of 4: 26"},  {2, 4, 0.999f, "Step 2 of 4: 99"},
        {3, 4, std::nanf(""), "Step 2 of 4: 99"},
    };
    for (const Case& c : cases) {
        box->SetProgress(c.step, c.count, c.value);
        run.step();
        EXPECT_EQ(shown(*run.boxes), c.shown) << c.step << " " << c.count << " " << c.value;
    }
    box->Finish(true);
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; });
}

TEST(ScreenFlow, TheLayersCameraIsTheMoviesFittedToTheDisplayUnlessTheDefaultIsAsked)
{
    MenuRun run;
    auto* holder = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
    holder->displayWidth = 640;
    holder->displayHeight = 480;
    run.menu->ShowScreenReset(qdStringFromText("First"), 0);
    ASSERT_TRUE(run.stepUntil([&] { return run.screen("First")->IsActivePhase(); }) > 0);
    cGUIQDMovie* m = run.menu->CurrentMovie();
    ASSERT_TRUE(m && m->Root());
    auto* model = dynamic_cast<Qd::Fp::PerspectiveCamera*>(m->Root()->FindModelNode(qdStringFromText("Cam_GUI")));
    ASSERT_NE(model, nullptr);
    struct Case {
        bool useDefault;
        float aspect;
    };
    for (const Case c : {Case{false, 640.0f / 480.0f}, Case{true, 1.7777778f}}) {
        run.menu->UseDefaultCamera = c.useDefault;
        run.menu->OnMenuRefresh();
        auto* camera = dynamic_cast<Qd::Fp::PerspectiveCamera*>(run.menu->GUICamera());
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera == model, c.useDefault);
        EXPECT_NEAR(camera->frustum.aspect, c.aspect, 1e-4f) << c.useDefault;
    }
    // The message box's camera is fitted the same way.
    Answers answers;
    PlatformLib::RCOReference<cGUIMsgBoxProcess> box(question("Fitted", 1, answers));
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; });
    run.click(0.64f, 0.62f);
    EXPECT_EQ(box->instance->result, 1) << "the fitted camera still finds the second button";
    run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; });
    run.stepUntil([&] { return answers.log.size() == 1; }, 10);
    EXPECT_EQ(answers.log, "1");
}
