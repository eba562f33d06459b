// The book screen and the table guide as the game draws them, on Mesa's GL
// over SDL's offscreen driver: a main menu whose screen layer holds the
// game's backdrop with the book screen's movie (data/gui/screens/book/),
// a three-page book turned to its second page, then the rule sheet of the
// demo table in the guide; one frame of each read back and compared with
// the committed images.
//
// Tolerance: channels within 12 steps, at most 2 % of the pixels beyond
// (edges where another Mesa release rounds otherwise).
// KV_UPDATE_SCREENSHOT=1 writes the images instead.
#include "app/application.h"
#include "app/startup_flow.h"
#include "app/render_gl.h"
#include "app/services.h"
#include "engine/io/config_parser.h"
#include "game/menus/book_screen.h"
#include "game/menus/guide_screen.h"
#include "game/menus/main_menu.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/message_box.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/screen_layer.h"
#include "os/online/scripted/online_scripted.h"
#include "platform/platform.h"
#include "platform/process_manager.h"
#include "tests/app/frame_compare.h"
#include "tests/gui/gui_test_classes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "table/util/text_list.h"
#include "tests/support/needs_gl.h"

namespace bookframe {

// Size of the back buffer and so of both captured frames; changing it changes what is compared
// with the committed images.
constexpr Qd::s32 kWidth = 480, kHeight = 270;

// The book and the guide share one movie and differ in their handler class. The test finds its
// screens by the names BookScreen and TableGuide, so a renamed entry has to be renamed there too.
const char* kBookFrameLayers = R"(
MainMenu = {
    Class = "cTEVScreenLayer"
    Priority = 10
    RenderToPrimary = 1
    UseDefaultCamera = 1
    Handler = { Class = "cMETROScreenLayerHandler" }
    BackgroundMovie = "main_menu.movie"
    TitleScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    PauseScreen = { Handler = "cDelayedActivationScreen" Movie = "screens_plain.movie" MovieP = "screens_plain.movie" }
    BookScreen = { Handler = { Class = "cBookScreen" NodeName = "Root.Panel" DummyName = "dummy_panel_start" } Movie = "book.movie" MovieP = "book.movie" }
    TableGuide = { Handler = { Class = "cTableGuideScreen" NodeName = "Root.Panel" DummyName = "dummy_panel_start" } Movie = "book.movie" MovieP = "book.movie" }
}
)";

// Installs an online backend with an empty script for the length of the test and removes it in the
// destructor, which also runs when an assertion returns early.
struct FrameOnline {
    FrameOnline() { Qd::osOnlineInstall(Qd::osCreateScriptedOnline({})); }
    ~FrameOnline() { Qd::osOnlineInstall(nullptr); }
};

// Advances everything by a fixed 1/60 s and draws one frame. Animation time thus depends on the
// number of calls and not on the clock: 90 calls are 1.5 seconds. Updating comes before drawing,
// so the back buffer shows the state just reached.
void frameStep(Qd::GlRenderer& renderer, Qd::GameFlowObject& flow)
{
    PlatformLib::ProcessManager& pm = PlatformLib::PPlatform::Instance()->GetProcessManager();
    pm.TakeInPending();
    pm.StepProcesses(1.0f / 60.0f);
    flow.update(1.0f / 60.0f);
    renderer.beginScene();
    renderer.unbindAll();
    flow.preRender();
    flow.render();
    renderer.endScene();
}

void insert(Qd::TextList& list, const char* key, const char* text)
{
    Qd::Ucs2 u;
    Qd::Ucs2::fromUtf8(u, text, static_cast<Qd::s32>(std::strlen(text)));
    list.Insert(Qd::qdStringFromText(key), u.view());
}

} // namespace bookframe

using namespace bookframe;

TEST(MenuBookFrameImage, TheBookAndTheGuideAsTheGameDrawsThem)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    guitest::useDefaultFiles();
    // Class registration is shared by the whole process, so another test in the same binary may
    // have done it already.
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    FrameOnline online;
    Qd::GlRenderer renderer;
    if (!renderer.create(kWidth, kHeight, 0) || !renderer.hasGl())
        KV_GL_FAILED() << renderer.failureReason();
    Qd::AppServices services;
    services.renderer = &renderer;
    Qd::appSetServices(services);
    Qd::appResetGlobals();
    Qd::appGlobals().mainMenuStart = true;
    Qd::TextList texts;
    // Keys are built from a prefix, a chapter number and either HEAD or a page number. Chapter 01
    // has two pages and chapter 02 one, which makes the three pages of the book. The HTP_DEMO_
    // entries are for the guide and carry the table's short name in capitals.
    insert(texts, "BK_01_HEAD", "Flippers");
    insert(texts, "BK_01_1", "The first page of the book.");
    insert(texts, "BK_01_2", "The second page: the left and right Shift keys work the flippers, Space launches the ball.");
    insert(texts, "BK_02_HEAD", "Scoring");
    insert(texts, "BK_02_1", "The third page.");
    insert(texts, "HTP_DEMO_01_HEAD", "Bumpers");
    insert(texts, "HTP_DEMO_01_1", "Three bumpers wait at the top of the playfield.");
    insert(texts, "RULESHEET", "Rule sheet");
    insert(texts, "HOWTOPLAY", "How to play");
    // Sorted after the last insert and before the list is put to use; further texts belong above
    // this line.
    texts.Sort();
    Qd::TextList* savedTexts = Qd::guiTextList;
    Qd::guiTextList = &texts;
    // Stands in for a loaded table, so the guide gets the short name that goes with the HTP_DEMO_
    // keys.
    menuGuideServices().tableShortName = [](std::string& out) {
        out = "demo";
        return true;
    };
    // Declared outside the block because the comparison happens after the GUI and renderer are
    // gone.
    Qd::GpuImage bookImage, guideImage;
    {
        Qd::appStartGui();
        auto* menu = new cGUIMainMenuObject(true);
        cGUIConfigReader reader;
        Qd::ConfigStruct tree;
        Qd::ConfigParser parser;
        ASSERT_TRUE(parser.parseText(tree, kBookFrameLayers, static_cast<Qd::s32>(std::strlen(kBookFrameLayers))));
        reader.ReadTree(tree);
        // The cast is unchecked, so every top-level entry of the layer text must be a layer class;
        // here MainMenu is the sole one.
        for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i)
            GUI::guiPushLayerRef(menu->layers, static_cast<GUI::cGUILayer*>(reader.ObjectAt(i).object));
        cGUIMainMenuGameFlowObject flow(menu, nullptr, true);
        ASSERT_EQ(menu->Load(nullptr), 0);
        menu->FinishLoad(nullptr);
        flow.start();
        auto* layer = static_cast<cTEVScreenLayer*>(menu->screenLayer);
        GUI::cGUIScreen* title = layer->CurrentScreen();
        ASSERT_NE(title, nullptr);
        for (int i = 0; i < 120 && !title->IsActivePhase(); ++i)
            frameStep(renderer, flow);

        GUI::cGUIScreen* bookScreen = layer->ScreenNamed(Qd::qdStringFromText("BookScreen"));
        ASSERT_NE(bookScreen, nullptr);
        // The handler's class comes from the layer text, so a different Class there gives null
        // here and stops the test.
        auto* book = dynamic_cast<cBookScreen*>(bookScreen->handler);
        ASSERT_NE(book, nullptr);
        // The pages are filled in before the screen is shown, from the entries with the prefix BK.
        cBookScreen::Open(4, texts, *book, Qd::PureString(), Qd::qdStringFromText("BK"), Qd::qdStringFromText("HOWTOPLAY"), false);
        layer->ShowScreen(Qd::qdStringFromText("BookScreen"), 0, 0);
        for (int i = 0; i < 120 && !bookScreen->IsActivePhase(); ++i)
            frameStep(renderer, flow);
        ASSERT_TRUE(bookScreen->IsActivePhase());
        GUI::sGUIKeyEvent right;
        right.key = 5;
        // The key goes in through the layer, so its forwarding to the current screen is tested
        // along with the page turn.
        EXPECT_TRUE(layer->HandleKey(right));
        for (int i = 0; i < 90; ++i)
            frameStep(renderer, flow);
        // Pages count from 0, so 1 is the second page. The 90 frames before give the turn time to
        // finish, since a frame caught halfway would not match the image.
        EXPECT_EQ(book->book.currentPage, 1);
        ASSERT_TRUE(renderer.device()->readBackBuffer(bookImage));

        layer->ShowScreen(Qd::qdStringFromText("TableGuide"), 128, 0);
        GUI::cGUIScreen* guideScreen = layer->ScreenNamed(Qd::qdStringFromText("TableGuide"));
        for (int i = 0; i < 120 && !guideScreen->IsActivePhase(); ++i)
            frameStep(renderer, flow);
        ASSERT_TRUE(guideScreen->IsActivePhase());
        // Another half second after activation, so that the capture shows the guide at rest.
        for (int i = 0; i < 30; ++i)
            frameStep(renderer, flow);
        ASSERT_TRUE(renderer.device()->readBackBuffer(guideImage));
        // Unloaded while the GUI and renderer still exist; the flow object, reader and parsed tree
        // then end with the block, ahead of the shutdown below.
        flow.unload();
    }
    // The GUI goes down before the renderer it draws with. The services are cleared next, as they
    // hold a pointer to the local renderer.
    GUI::guiInstance().Shutdown();
    renderer.destroy();
    Qd::appSetServices(Qd::AppServices());
    Qd::appResetGlobals();
    // Puts back default services and the former text list, so later tests see neither the demo
    // name nor a pointer to the local texts.
    menuGuideServices() = cGuideServices();
    Qd::guiTextList = savedTexts;
    kvtest::compareWithExpectedFrame(bookImage, KV_SOURCE_DIR "/tests/menus/expected/book_frame.ppm", "book_frame_actual.ppm");
    kvtest::compareWithExpectedFrame(guideImage, KV_SOURCE_DIR "/tests/menus/expected/guide_frame.ppm", "guide_frame_actual.ppm");
}
