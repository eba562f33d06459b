// The game's own message box (data/gui/screens/msgbox/, configured as the
// menus configure it): each shown button lays out the text of its caption
// id and shows the pad icon of its key, the accept and back icons trading
// places while accept and back are swapped; a hidden button's caption is
// emptied.
#include "engine/io/config_parser.h"
#include "engine/io/file_system.h"
#include "gui/framework/message_box.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_object.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "platform/platform.h"
#include "table/util/text_list.h"
#include "tests/gui/movie_fixture.h"

#include <gtest/gtest.h>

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

} // namespace
