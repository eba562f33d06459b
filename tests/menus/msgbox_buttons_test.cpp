// The game's own message box (data/gui/screens/msgbox/, configured as the
// menus configure it): each shown button lays out the text of its caption
// id and shows the pad icon of its key, the accept and back icons trading
// places while accept and back are swapped; a hidden button's caption is
// emptied. A message of two lines lays them one under the other, centred
// as the box's text node asks.
#include "engine/io/config_parser.h"
#include "engine/io/file_system.h"
#include "game/meta/saved_game.h"
#include "gui/framework/message_box.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "platform/platform.h"
#include "table/util/text_list.h"
#include "tests/gui/movie_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr float kStep = 1.0f / 60.0f;

const char* kBoxes = R"(
Boxes = {
    Class = "cGUIMsgBoxLayer"
    Priority = 100
    Movie = "msgbox.movie"
    ButtonTextureA = "gui_pad_a.qdt"
    ButtonTextureB = "gui_pad_b.qdt"
}
)";

struct BoxRun : guitest::DemoMovieFixture {
    explicit BoxRun(bool swapped)
    {
        EXPECT_TRUE(start(system, std::make_unique<Qd::OsHeadlessWindow>(640, 360), 640, 360));
        holder = static_cast<cTEVGUIParamHolder*>(GUI::guiInstance().ParamHolder());
        holder->confirmSwapped = swapped;
        if (Qd::guiTextList)
            Qd::textListsUnload();
        Qd::currentLanguageCode.set(Qd::qdStringFromText("en-us"));
        Qd::textListsLoad(*Qd::qdDefaultFileSystem, Qd::qdStringFromText(Qd::kGuiTextListBase));
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        EXPECT_TRUE(parser.parseText(tree, kBoxes, static_cast<Qd::s32>(std::strlen(kBoxes))));
        reader.ReadTree(tree);
        boxes = static_cast<cGUIMsgBoxLayer*>(reader.ObjectAt(0).object);
        GUI::guiInstance().AddLayer(boxes);
        boxes->Load(nullptr, resources());
        resources().LoadPending();
        resources().Prepare();
        boxes->Start();
    }
    ~BoxRun()
    {
        boxes->Shutdown();
        GUI::guiInstance().RemoveLayerObject(boxes);
        Qd::textListsUnload();
    }
    template <class F> bool stepUntil(F done)
    {
        PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
        for (int n = 0; n < 600; ++n) {
            pm.TakeInPending();
            pm.StepProcesses(kStep);
            GUI::guiInstance().Update(kStep);
            if (done())
                return true;
        }
        return false;
    }
    std::string text(const char* id)
    {
        const Qd::Ucs2& t = holder->GetText(Qd::qdStringFromText(id));
        return std::string(t.data, t.data + t.length);
    }
    static std::string shown(const Qd::Ucs2& t) { return std::string(t.data, t.data + t.length); }
    static cGUIQDTexture* planeTexture(const cGUIMsgBoxButton& b)
    {
        auto* plane = dynamic_cast<cGUIQDPlaneNode*>(b.padIcon.node);
        return plane ? plane->givenTexture : nullptr;
    }

    Qd::GpuRecordingSystem system;
    cGUIConfigReader reader;
    cTEVGUIParamHolder* holder = nullptr;
    cGUIMsgBoxLayer* boxes = nullptr;
};

TEST(MessageBoxButtons, CaptionsShowTheirTextsAndEachButtonThePadIconOfItsKey)
{
    BoxRun run(false);
    ASSERT_NE(run.boxes->Movie(), nullptr);
    PlatformLib::RCOReference<cGUIMsgBoxProcess> box(new cGUIMsgBoxProcess(Qd::qdStringFromText("GO_ONLINE"), 0, 1));
    box->AddButton(Qd::qdStringFromText("EXIT"), kMsgBoxKeyAccept, nullptr, nullptr);
    box->AddButton(Qd::qdStringFromText("CONTINUE"), kMsgBoxKeyBack, nullptr, nullptr);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; }));
    const cGUIMsgBoxButton& accept = run.boxes->buttons[0];
    const cGUIMsgBoxButton& back = run.boxes->buttons[1];
    EXPECT_EQ(BoxRun::shown(accept.shownCaption), run.text("EXIT"));
    EXPECT_EQ(BoxRun::shown(back.shownCaption), run.text("CONTINUE"));
    EXPECT_FALSE(run.text("EXIT").empty());
    EXPECT_NE(run.text("EXIT"), run.text("CONTINUE"));
    // The caption's text object holds the laid-out text.
    auto* caption = static_cast<cRenderableTextObject*>(accept.caption.GetTextObject());
    ASSERT_NE(caption, nullptr);
    ASSERT_TRUE(accept.padIcon.IsBound());
    EXPECT_TRUE(accept.showPadIcon);
    EXPECT_TRUE(back.showPadIcon);
    ASSERT_NE(run.boxes->PadIcon(kMsgBoxKeyAccept), nullptr);
    EXPECT_EQ(BoxRun::planeTexture(accept), run.boxes->PadIcon(kMsgBoxKeyAccept));
    EXPECT_EQ(BoxRun::planeTexture(back), run.boxes->PadIcon(kMsgBoxKeyBack));
    EXPECT_TRUE(run.boxes->PadIcon(kMsgBoxKeyAccept)->IsReady()) << "gui_pad_a.qdt is in the GUI package";
    EXPECT_NE(run.boxes->PadIcon(kMsgBoxKeyAccept)->engineTexture, run.boxes->PadIcon(kMsgBoxKeyBack)->engineTexture);
    EXPECT_EQ(run.boxes->PadIcon(12), nullptr);
    run.boxes->HandleGuiKey(0, kMsgBoxKeyBack);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; }));
    EXPECT_EQ(box->GetPressedButton(), 1);

    // One button: the second is hidden and its caption emptied.
    PlatformLib::RCOReference<cGUIMsgBoxProcess> one(new cGUIMsgBoxProcess(Qd::qdStringFromText("GO_ONLINE"), 0, 1));
    one->AddButton(Qd::qdStringFromText("MBOK"), kMsgBoxKeyAccept, nullptr, nullptr);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; }));
    EXPECT_EQ(BoxRun::shown(run.boxes->buttons[0].shownCaption), run.text("MBOK"));
    EXPECT_FALSE(run.boxes->buttons[1].shown);
    EXPECT_EQ(run.boxes->buttons[1].shownCaption.length, 0);
    run.boxes->HandleGuiKey(0, kMsgBoxKeyAccept);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; }));
    EXPECT_EQ(one->GetPressedButton(), 0);
}

TEST(MessageBoxButtons, AMessageOfTwoLinesPutsThemOneUnderTheOther)
{
    BoxRun run(false);
    PlatformLib::RCOReference<cGUIMsgBoxProcess> box(
        new cGUIMsgBoxProcess(Qd::qdStringFromText("CANNOTREADPROFILE"), 0, 1));
    box->AddButton(Qd::qdStringFromText("MBOK"), kMsgBoxKeyAccept, nullptr, nullptr);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; }));
    ASSERT_NE(run.boxes->Movie(), nullptr);
    auto* node = dynamic_cast<cGUIQDTextNode*>(run.boxes->Movie()->FindNode(Qd::qdStringFromText("Root.Window.Msg")));
    ASSERT_TRUE(node && node->textObject);
    cRenderableTextObject* message = node->textObject;
    const cGUIMeasuredRect& m = message->Measured();
    ASSERT_GE(m.lineCount, 2) << "the text wraps in the box";
    const std::vector<cGUITextVertex>& v = message->MeshVertices();
    ASSERT_FALSE(v.empty());
    float top = v[0].y, bottom = v[0].y, left = v[0].x, right = v[0].x;
    for (const cGUITextVertex& p : v) {
        top = std::max(top, p.y), bottom = std::min(bottom, p.y);
        left = std::min(left, p.x), right = std::max(right, p.x);
    }
    // Each line a line height under the one before: the glyphs span nearly
    // the lines' whole height, not one line's.
    EXPECT_GT(top - bottom, 0.75f * m.height);
    // Centred in the box: as much room left as right.
    EXPECT_NEAR(left, message->boxWidth - right, 0.05f * message->boxWidth);
    run.boxes->HandleGuiKey(0, kMsgBoxKeyAccept);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; }));
}

TEST(MessageBoxButtons, SwappedAcceptAndBackTradeTheIcons)
{
    BoxRun run(true);
    cGUIQDTexture* accept = run.boxes->PadIcon(kMsgBoxKeyAccept);
    cGUIQDTexture* back = run.boxes->PadIcon(kMsgBoxKeyBack);
    ASSERT_TRUE(accept && back && accept->engineTexture && back->engineTexture);
    // The same names give the cached textures.
    cGUIQDTexture a, b;
    a.Load(Qd::qdStringFromText("gui_pad_a.qdt"), true);
    b.Load(Qd::qdStringFromText("gui_pad_b.qdt"), true);
    a.Acquire();
    b.Acquire();
    EXPECT_EQ(accept->engineTexture, b.engineTexture);
    EXPECT_EQ(back->engineTexture, a.engineTexture);
    a.Release();
    b.Release();
}

// The saved-game screens' boxes through the layer: the chosen button's
// value comes back (the back answer by the back keys), a box removed
// without a choice gives -1, and a wait box asked to close stays up for its
// minimum time.
TEST(MessageBoxButtons, TheSavedGameBoxesAnswerWithTheChosenButtonsValue)
{
    BoxRun run(false);
    Qd::GuiMetaBoxes boxes;
    Qd::MetaMessageBox question;
    question.textId = "MSG_LOADING";
    question.category = 4;
    question.priority = 1;
    question.buttons = {{"CONTINUE", 0}, {"BUTTON_STARTNEW", 1}};
    struct Case {
        Qd::s32 backButton; // the question's back answer
        Qd::s32 key;
        bool removed;
        Qd::s32 pressed;
    } cases[] = {{1, kMsgBoxKeyAccept, false, 0}, {1, kMsgBoxKeyBack, false, 1}, {1, kMsgBoxKeyPadBack, false, 1},
                 {1, 0, true, -1},
                 // A question whose first answer keeps the player's data
                 // takes it for back and for the pad's back button.
                 {0, kMsgBoxKeyBack, false, 0}, {0, kMsgBoxKeyPadBack, false, 0}, {0, kMsgBoxKeyAccept, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "back answer " << c.backButton << ", key " << c.key);
        question.backButton = c.backButton;
        PlatformLib::RCOReference<Qd::MetaBoxProcess> box = boxes.open(question);
        ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; }));
        EXPECT_EQ(run.boxes->ShownButtons(), 2);
        EXPECT_EQ(BoxRun::shown(run.boxes->buttons[1].shownCaption), run.text("BUTTON_STARTNEW"));
        if (c.removed)
            run.boxes->CancelFlaggedBoxes();
        else
            run.boxes->HandleGuiKey(0, c.key);
        ASSERT_TRUE(run.stepUntil([&] { return box->GetState() == PlatformLib::Process::StateFinished; }));
        EXPECT_EQ(box->pressed, c.pressed);
        ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; }));
    }

    // The error notice formats its argument into the text.
    Qd::MetaMessageBox error;
    error.textId = "MSGBOX_NO_CONTINUE";
    error.priority = 1;
    error.argument = "broken";
    error.buttons = {{"MBOK", 0}};
    PlatformLib::RCOReference<Qd::MetaBoxProcess> notice = boxes.open(error);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; }));
    EXPECT_NE(BoxRun::shown(run.boxes->ShownText()).find("broken"), std::string::npos);
    EXPECT_EQ(run.boxes->ShownButtons(), 1);
    run.boxes->HandleGuiKey(0, kMsgBoxKeyAccept);
    ASSERT_TRUE(run.stepUntil([&] { return notice->GetState() == PlatformLib::Process::StateFinished; }));
    EXPECT_EQ(notice->pressed, 0);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateClosed; }));

    // A wait box of 1 s asked to close after 0.25 s closes at 1 s, counted
    // from its queueing; no key closes it.
    Qd::MetaMessageBox wait;
    wait.textId = "PLEASEWAIT_SAVING_MSGBOX_SHORT";
    wait.priority = 10;
    wait.minimumTime = 1.0f;
    wait.wait = true;
    PlatformLib::RCOReference<Qd::MetaBoxProcess> saving = boxes.open(wait);
    int steps = 0;
    ASSERT_TRUE(run.stepUntil([&] { return ++steps, run.boxes->state == cGUIMsgBoxLayer::StateOpen; }));
    EXPECT_EQ(run.boxes->ShownButtons(), 0);
    run.boxes->HandleGuiKey(0, kMsgBoxKeyAccept);
    run.boxes->HandleGuiKey(0, kMsgBoxKeyPadBack);
    ASSERT_TRUE(run.stepUntil([&] { return ++steps >= 15; }));
    saving->Close();
    ASSERT_TRUE(run.stepUntil([&] { return ++steps, saving->GetState() == PlatformLib::Process::StateFinished; }));
    EXPECT_GE(steps, 58);
    EXPECT_LE(steps, 66);
}

// A layer that goes while its box is up leaves no box shown behind, even
// when a newer layer has become the program's (the table game's layers go
// after the main menu's are made).
TEST(MessageBoxButtons, ALayerThatGoesWithItsBoxUpLeavesNoBoxShown)
{
    BoxRun run(false);
    PlatformLib::RCOReference<cGUIMsgBoxProcess> box(new cGUIMsgBoxProcess(Qd::qdStringFromText("GO_ONLINE"), 0, 1));
    box->AddButton(Qd::qdStringFromText("MBOK"), kMsgBoxKeyAccept, nullptr, nullptr);
    ASSERT_TRUE(run.stepUntil([&] { return run.boxes->state == cGUIMsgBoxLayer::StateOpen; }));
    ASSERT_TRUE(cGUIMsgBoxLayer::BoxShown());
    {
        cGUIMsgBoxLayer newer;
        EXPECT_EQ(cGUIMsgBoxLayer::Instance(), &newer);
        run.boxes->Shutdown();
        EXPECT_FALSE(cGUIMsgBoxLayer::BoxShown());
    }
}

} // namespace
