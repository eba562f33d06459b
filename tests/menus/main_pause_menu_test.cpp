// The main menu and the pause menu objects on their own: the first screen
// and the music by origin, one catalogue subscription however often the
// menu starts, the online layer missing, the music sample looked up once;
// the pause screen by game mode, the pause without a screen and the idle
// detection.
#include "app/application.h"
#include "app/menu_wiring.h"
#include "game/flow/flow_shell.h"
#include "game/flow/load_list.h"
#include "game/menus/main_menu.h"
#include "game/menus/pause_menu.h"
#include "game/menus/sound_set.h"
#include "os/online/scripted/online_scripted.h"
#include "table/catalogue/table_catalogue.h"

#include <gtest/gtest.h>

namespace {

// Installs the scripted online layer for one test's scope. The destructor puts the null layer
// back, so the layer never outlives the test even when an ASSERT returns early. A menu started
// without it reports that it is not available, as the second test shows.
struct OnlineInstalled {
    OnlineInstalled() { Qd::osOnlineInstall(Qd::osCreateScriptedOnline({})); }
    ~OnlineInstalled() { Qd::osOnlineInstall(nullptr); }
};

} // namespace

TEST(MainMenu, OriginChoosesTheMusicAndTheCatalogueIsWatchedOnce)
{
    OnlineInstalled online;
    PlatformLib::Event<>& changed = tableCatalog().changed;
    // The catalogue is shared by the whole process, so handlers may already be attached. The
    // checks compare with this starting count instead of a fixed number.
    const std::size_t before = changed.HandlerCount();
    {
        cGUIMainMenuObject fromStartup(true);
        fromStartup.Start();
        EXPECT_EQ(guiSoundSet().musicWanted, 0) << "the title screen starts no music";
        // Starting twice without a Stop between must not attach a second handler: the count stays
        // at before + 1, and the single Stop below brings it back to before.
        fromStartup.Start();
        EXPECT_EQ(changed.HandlerCount(), before + 1) << "a second start keeps one subscription";
        EXPECT_FALSE(fromStartup.NotAvailable());
        fromStartup.Stop();
        EXPECT_EQ(changed.HandlerCount(), before);
    }
    // The constructor flag is the origin: true for a start from the title, false for a return from
    // play. With false, Start sets musicWanted to 1 and Stop sets it back to 0.
    cGUIMainMenuObject afterPlay(false);
    afterPlay.Start();
    EXPECT_EQ(guiSoundSet().musicWanted, 1) << "back from a table the music plays";
    afterPlay.Stop();
    EXPECT_EQ(guiSoundSet().musicWanted, 0);
    EXPECT_EQ(afterPlay.GetClassRTI(), cGUIMainMenuObject::GetStaticClassRTI());
    // Parent links are added by the registration functions, so IsA can climb from the menu's class
    // to its base only once they have run. Another test in the same process may have done that
    // already.
    if (!cClassRTIBase::AllRegistered())
        cClassRTIBase::RegisterAll();
    EXPECT_TRUE(afterPlay.GetClassRTI()->IsA(cTEVMenuObject::GetStaticClassRTI()));
}

TEST(MainMenu, WithoutAnOnlineLayerTheGameSaysSoAndQuits)
{
    Qd::appResetGlobals();
    Qd::flowSetShell(&Qd::appFlowShell());
    // Removes any layer still installed, so that Start meets the missing-layer case. The shell is
    // set beforehand because the quit request and failure text are expected in the application's
    // globals.
    Qd::osOnlineInstall(nullptr);
    cGUIMainMenuObject menu(true);
    menu.Start();
    EXPECT_TRUE(menu.NotAvailable());
    EXPECT_STREQ(menu.FirstScreen(), "");
    EXPECT_TRUE(Qd::appGlobals().quitRequested);
    // Only a part of the message is compared, so the text around it may change without failing the
    // test.
    EXPECT_NE(Qd::appGlobals().startFailure.find("online layer is not available"), std::string::npos);
    menu.Stop();
    // The quit request and failure text live in process-wide globals and would otherwise carry
    // over into later tests.
    Qd::appResetGlobals();
}

TEST(MainMenu, TheFlowLooksTheMusicUpOnlyWhileItIsUnknown)
{
    cGUISoundSet& sounds = guiSoundSet();
    // The sample ids are shared state, so the real value is kept here and written back on the last
    // line.
    const Qd::s32 saved = sounds.sampleIds[cGUISoundSet::Music];
    // Any known id will do. If load looked the music up again, 1234 would be replaced and the
    // check after it would fail.
    sounds.sampleIds[cGUISoundSet::Music] = 1234;
    Qd::LoadList list;
    {
        // With no menu passed in, the flow reports that it loads the layers itself. Here load
        // returns 0 with the load list starting empty.
        cGUIMainMenuGameFlowObject flow(nullptr, nullptr, false);
        EXPECT_TRUE(flow.LoadsLayers());
        EXPECT_EQ(flow.load(list), 0);
        EXPECT_EQ(sounds.sampleIds[cGUISoundSet::Music], 1234);
    }
    // Given a menu (the splash flow's), the flow loads no layers.
    auto* menu = new cGUIMainMenuObject(true);
    // With a menu passed in, LoadsLayers turns false and Menu() hands back the same pointer, not a
    // copy.
    cGUIMainMenuGameFlowObject given(menu, nullptr, true);
    EXPECT_FALSE(given.LoadsLayers());
    EXPECT_EQ(given.Menu(), menu);
    sounds.sampleIds[cGUISoundSet::Music] = saved;
}

TEST(PauseMenu, ScreenByGameMode)
{
    // Mode -1 and mode 1 have screens of their own; 0, 2, 3 and 4 share the plain one. The mode is
    // printed on failure because one loop covers all the cases.
    const struct {
        Qd::s32 mode;
        const char* screen;
    } cases[] = {{-1, "SSPauseScreen"}, {0, "PauseScreen"}, {1, "MultiPauseScreen"},
                 {2, "PauseScreen"},    {3, "PauseScreen"}, {4, "PauseScreen"}};
    for (const auto& c : cases)
        EXPECT_STREQ(cGUIPauseMenuObject::PauseScreenName(c.mode), c.screen) << c.mode;
}

TEST(PauseMenu, WithoutAPauseScreenTheTableHoldsInSight)
{
    cGUIPauseMenuObject pause;
    pause.Start();
    EXPECT_FALSE(pause.showsScreen());
    // No layer was given to this menu, yet the paused state is still set. showsScreen therefore
    // reports the state, while showsTable stays true as there is nothing to hide the table.
    pause.ShowPauseScreen();
    EXPECT_TRUE(pause.showsScreen());
    EXPECT_TRUE(pause.showsTable()) << "nothing covers the table";
    pause.Resume();
    EXPECT_FALSE(pause.showsScreen());
    // Pauses again so that the following Stop and Start have a state to clear.
    pause.ShowPauseScreen();
    // A new start begins unpaused.
    pause.Stop();
    pause.Start();
    EXPECT_FALSE(pause.showsScreen());
    pause.Stop();
}

TEST(PauseMenu, IdleAfterThreeSecondsActiveAgainOnInput)
{
    // Static, so that the lambdas below can read them without captures while the test changes the
    // values between updates.
    static float idle = 0.0f;
    static Qd::s32 mode = 2;
    // The two hooks belong to the class, not to one menu, so the previous ones are kept and put
    // back at the end.
    auto savedSeconds = cGUIPauseMenuObject::s_idleSeconds;
    auto savedMode = cGUIPauseMenuObject::s_idleMode;
    cGUIPauseMenuObject::s_idleSeconds = [] { return idle; };
    cGUIPauseMenuObject::s_idleMode = [] { return mode; };
    struct Listener {
        std::vector<int> seen;
        // The event passes back the pointer given to PushHandler, which is cast to the listener
        // here. The listener is declared outside the menu's block, so it outlives the event.
        static void on(void* self, int v) { static_cast<Listener*>(self)->seen.push_back(v); }
    } listener;
    {
        cGUIPauseMenuObject pause;
        pause.idleEvent.PushHandler(&listener, &Listener::on);
        pause.Start();
        // Seven readings give two events: a 1 once the time has reached the limit, and a 0 after
        // it has dropped below. Readings that stay on the same side raise nothing more.
        for (float t : {1.0f, 2.9f, 3.0f, 5.0f, 2.0f, 0.5f, 0.2f}) {
            idle = t;
            pause.UpdateIdleState();
        }
        EXPECT_EQ(listener.seen, (std::vector<int>{1, 0}));
        // Not while a pause screen shows.
        pause.ShowPauseScreen();
        // Ten seconds is well past the limit, but the visible pause screen keeps the menu from
        // turning idle.
        idle = 10.0f;
        pause.UpdateIdleState();
        EXPECT_EQ(pause.IsBusy(), 0);
        // The fixed modes raise nothing.
        mode = 0;
        // The idle time is still 10 here. Mode 0 makes IsBusy 1 and mode 1 makes it 0, and the
        // listener's list keeps its two entries.
        pause.UpdateIdleState();
        EXPECT_EQ(pause.IsBusy(), 1);
        mode = 1;
        pause.UpdateIdleState();
        EXPECT_EQ(pause.IsBusy(), 0);
        EXPECT_EQ(listener.seen.size(), 2u);
        pause.Stop();
    }
    cGUIPauseMenuObject::s_idleSeconds = savedSeconds;
    cGUIPauseMenuObject::s_idleMode = savedMode;
}
