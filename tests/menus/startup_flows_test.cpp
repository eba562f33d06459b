// The start-up chain through the loader: the blank phase, the splash, the
// splash playing on while the main menu loads, then the main menu, each
// hand-over one loader switch; a quit request stops the chain where it is.
#include "app/application.h"
#include "app/menu_wiring.h"
#include "game/flow/flow_loader.h"
#include "game/flow/flow_shell.h"
#include "game/menus/main_menu.h"
#include "game/menus/startup_flows.h"
#include "os/online/scripted/online_scripted.h"

#include <gtest/gtest.h>

namespace {

struct Chain {
    Chain()
    {
        Qd::appResetGlobals();
        // The start-up's quit request reaches the chain through the shell.
        Qd::flowSetShell(&Qd::appFlowShell());
        Qd::osOnlineInstall(Qd::osCreateScriptedOnline({}));
    }
    ~Chain()
    {
        Qd::FlowLoader& loader = Qd::qdFlowLoader();
        loader.waitUntilSettled();
        loader.stop();
        Qd::osOnlineInstall(nullptr);
        Qd::appResetGlobals();
    }
    // One main-loop step of the flows.
    void step()
    {
        Qd::FlowLoader& loader = Qd::qdFlowLoader();
        loader.waitUntilSettled();
        loader.poll();
        if (auto* f = dynamic_cast<Qd::GameFlowObject*>(loader.current()))
            f->update(1.0f / 60.0f);
    }
    template <class T> T* current() { return dynamic_cast<T*>(Qd::qdFlowLoader().current()); }
    template <class T> int stepsUntil(int limit = 200)
    {
        for (int i = 1; i <= limit; ++i) {
            step();
            if (current<T>())
                return i;
        }
        return -1;
    }
};

} // namespace

TEST(StartupChain, BlankThenSplashThenTheMainMenuFromStartUp)
{
    Chain chain;
    Qd::qdFlowLoader().start(new cGUIStarterObject(nullptr));
    EXPECT_GT(chain.stepsUntil<cGUIStarterObject>(), 0);
    EXPECT_GT(chain.stepsUntil<cGUISplashObjectP1>(), 0);
    EXPECT_GT(chain.stepsUntil<cGUISplashObjectP2>(), 0);
    ASSERT_GT(chain.stepsUntil<cGUIMainMenuGameFlowObject>(), 0);
    auto* menu = chain.current<cGUIMainMenuGameFlowObject>();
    ASSERT_NE(menu->Menu(), nullptr);
    EXPECT_EQ(menu->Menu()->fromStartup, 1);
    EXPECT_FALSE(menu->LoadsLayers()) << "the splash phase loaded them";
}

TEST(StartupChain, AQuitRequestHoldsTheChain)
{
    Chain chain;
    Qd::appGlobals().quitRequested = true;
    Qd::qdFlowLoader().start(new cGUIStarterObject(nullptr));
    for (int i = 0; i < 20; ++i)
        chain.step();
    ASSERT_NE(chain.current<cGUIStarterObject>(), nullptr);
    EXPECT_FALSE(chain.current<cGUIStarterObject>()->HandedOver()) << "no hand-over once a quit is asked for";
    EXPECT_EQ(Qd::qdFlowLoader().pending(), nullptr);
}
