// A table the menus refused tells the player once the menus are back; a run
// that ends before then (while the menus reload) takes the refusal with it:
// the next start of the game in the same process shows no box for it.
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app/table_flow.h"
#include "app/table_game.h"
#include "game/menus/table_start.h"
#include "game/meta/saved_game.h"
#include "game/meta/user_profile.h"
#include "menu_road.h"
#include "program_start.h"
#include "os/window/key_codes.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qd;

namespace table_refusal_restart {

// The table the menus start is one whose package is not there.
FlowObject* absentTableFlow(s32, s32, const char*, const char*)
{
    return appCreateTableGame("data_steam/tables/absent_table.qdp", kGameModeSingle);
}

class TableRefusalRestart : public kvtest::ProgramDataHomeTest {
protected:
    TableRefusalRestart() : ProgramDataHomeTest("kv_refusal_restart_") {}
};

TEST_F(TableRefusalRestart, ARefusalPendingAtShutdownIsNotShownByTheNextStart)
{
    std::string damaged;
    {
        kvtest::ProgramStart run(home);
        ASSERT_TRUE(appStartup());
        kvtest::MenuRoad road(run.app);
        ASSERT_TRUE(road.titleWaiting()) << road.current();
        damaged = metaLocalText("TABLE_DAMAGED");
        ASSERT_NE(damaged, "NOT_LOCALIZED_YET");
        road.key(KeyEnter);
        ASSERT_TRUE(road.untilOnline([] { return kvtest::MenuRoad::active("CollectionScreen"); })) << road.current();
        ASSERT_TRUE(road.focusDemo());
        road.key(KeyEnter);
        ASSERT_TRUE(road.untilOnline([] { return kvtest::MenuRoad::active("TableScreen"); })) << road.current();
        cMenuFlowServices& f = menuFlowServices();
        auto* const wired = f.createTableFlow;
        f.createTableFlow = &absentTableFlow;
        road.key(KeyEnter);
        // The loading screen hands the table over once the table's skin
        // has loaded on its own thread.
        const bool refused = road.untilOnline([] { return appGlobals().tableRefusalPending; });
        f.createTableFlow = wired;
        ASSERT_TRUE(refused) << road.current();
        // The program ends while the menus reload (the shutdown stops their
        // load), so their box never showed.
        appRequestQuit();
        appShutdown();
        ::userProfileRegisterSections();
        ASSERT_TRUE(appGlobals().tableRefusalPending) << "the refusal was still to be shown at the shutdown";
    }
    {
        kvtest::ProgramStart run(home);
        EXPECT_FALSE(appGlobals().tableRefusalPending);
        ASSERT_TRUE(appStartup());
        kvtest::MenuRoad road(run.app);
        // Every box of the title and of the collection's start is read while
        // it is open, and then answered.
        bool sawDamaged = false;
        const auto watching = [&](bool (*done)()) {
            return [&sawDamaged, &damaged, done] {
                sawDamaged = sawDamaged || kvtest::shownMessage() == damaged;
                return done();
            };
        };
        ASSERT_TRUE(road.titleWaiting()) << road.current();
        road.key(KeyEnter);
        ASSERT_TRUE(road.untilOnline(watching([] { return kvtest::MenuRoad::active("CollectionScreen"); })))
            << road.current() << "; box shown: " << kvtest::shownMessage();
        for (int i = 0; i < 4; ++i) {
            road.framesWithin(watching([] { return cGUIMsgBoxLayer::BoxShown(); }), 30);
            if (!cGUIMsgBoxLayer::BoxShown())
                break;
            road.within(watching([] { return !cGUIMsgBoxLayer::BoxShown() || !kvtest::shownMessage().empty(); }),
                        120);
            road.key(KeyEscape);
            if (!road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 30))
                road.key(KeyEnter);
            road.within([] { return !cGUIMsgBoxLayer::BoxShown(); }, 60);
        }
        EXPECT_FALSE(sawDamaged) << "the last run's refusal was shown by this one";
        EXPECT_FALSE(appGlobals().tableRefusalPending);
        run.quit();
    }
}

} // namespace table_refusal_restart
