// The on-screen plunger in the demo table's play: a mouse drag on its zone
// writes the pull into the player's input record in the run's input hook,
// and letting go launches the ball up the lane.
#include "app/table_game_host.h"
#include "app/table_flow.h"
#include "app/table_plunger.h"
#include "table_play_fixture.h"
#include "gui/framework/param_holder.h"
#include "table/catalogue/table_catalogue.h"
#include "table/input/input_state.h"
#include "table/sound/sound_player.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qd;

namespace {

// The flow asks this through its services whether a change is pending; the fixed no keeps the run
// on the table from the first update to the unload.
bool noChange() { return false; }

// The mouse's touch point, as the GUI's input translator hands it to a layer's handlers.
constexpr s32 kMouseTouch = 0;

// The plunger's area is the sole handler in the list, so the event skips the window and the
// layers. x and y are in the same coordinates as area.x and area.y.
void touch(cSimpleInGamePlunger& p, s32 kind, s32 x, s32 y)
{
    GUI::sGUITouchEvent e;
    e.touchId = kMouseTouch;
    e.kind = kind;
    e.x = x;
    e.y = y;
    GUI::guiDispatchTouchEvent({&p.area}, e);
}

void drag(cSimpleInGamePlunger& p, s32 kind, s32 x, s32 y)
{
    GUI::sGUIDragEvent e;
    e.touchId = kMouseTouch;
    e.kind = kind;
    e.x = x;
    e.y = y;
    GUI::guiDispatchDragEvent({&p.area}, e);
}

TEST(OnScreenPlunger, AMouseDragOnTheZoneLaunchesTheDemoBall)
{
    OsMemoryAudioEngine* engine = kvtest::startTableEngine();
    // A holder that is already installed is left alone; the flag makes the end of the test shut
    // down just the GUI it set up itself.
    const bool ownGui = GUI::guiInstance().ParamHolder() == nullptr;
    if (ownGui) {
        auto* holder = new cTEVGUIParamHolder();
        holder->displayWidth = 1280;
        holder->displayHeight = 720;
        GUI::guiInstance().Init(holder);
    }
    tableCatalogScanFolder("data_steam/tables");
    installedTablesCommit();

    GameTablePlayOptions o = kvtest::scriptedDemo(engine);
    // Only the start: the plunger key is never pressed.
    o.script = {TableScriptEvent(10, "start", true), TableScriptEvent(12, "start", false)};
    GameTablePlayFactory plays(o);
    TableFlowServices s;
    s.plays = &plays;
    s.flowChangePending = &noChange;
    s.tablePackage = "data_steam/tables/demo.qdp|";
    {
        // The inner scope destroys the flow, and the plunger attached to its play, before the
        // sound and the GUI are shut down below.
        GameFlowObject_Table flow(s);
        ASSERT_NO_FATAL_FAILURE(kvtest::beginTableFlow(flow, kGameModeSingle));
        auto* play = static_cast<TablePlayer*>(flow.table(0));
        ASSERT_NE(play->playTable(), nullptr) << play->openError();
        TablePlungerSource source(*play);
        cSimpleInGamePlunger plunger;
        appAttachPlunger(*play, source, &plunger);
        ASSERT_EQ(plunger.controllers.size(), 1u);
        // The demo's "plunger=" entry: the right-hand zone.
        EXPECT_FLOAT_EQ(plunger.controllers[0].x, 0.7f);
        EXPECT_EQ(plunger.controllers[0].side, cInGamePlungerBase::SideRight);

        // At most 40 updates, about 0.67 s, for the scripted start to bring up a controller; the
        // assertion after the loop tells success from running out of updates.
        for (int i = 0; i < 40 && plunger.activeController == cInGamePlungerBase::kNoController; ++i)
            flow.update(1.0f / 60.0f);
        ASSERT_NE(plunger.activeController, cInGamePlungerBase::kNoController) << "the game started";
        // Half a second for the served ball to settle, since its position next is the reference
        // for both the held and the launched checks.
        for (int i = 0; i < 30; ++i)
            flow.update(1.0f / 60.0f);
        float rest[3];
        play->session()->ballPosition(rest);

        // The drag stays inside the zone, 10 units below its upper edge to 5 above its lower one.
        const s32 x = plunger.area.x + plunger.area.width / 2;
        const s32 top = plunger.area.y + 10, bottom = plunger.area.y + plunger.area.height - 5;
        touch(plunger, GUI::sGUITouchEvent::Press, x, top);
        drag(plunger, GUI::sGUIDragEvent::Began, x, top);
        flow.update(1.0f / 60.0f);
        float most = 0.0f;
        for (int i = 1; i <= 20; ++i) {
            // Multiplying before dividing keeps the integer steps even and ends exactly on bottom:
            // from 10 to 95, step 1 gives 14 and step 20 gives 95.
            const s32 y = top + (bottom - top) * i / 20;
            touch(plunger, GUI::sGUITouchEvent::Move, x, y);
            drag(plunger, GUI::sGUIDragEvent::Move, x, y);
            flow.update(1.0f / 60.0f);
            // Read after the update, because the input hook that writes the record runs within it.
            most = std::max(most, inputRecords[0].launchValue);
            float held[3];
            play->session()->ballPosition(held);
            EXPECT_NEAR(held[2], rest[2], 0.005f) << "the ball waits while the plunger is pulled";
        }
        EXPECT_GT(most, 0.9f);
        EXPECT_EQ(inputRecords[0].launchSource, 2);
        // No drag event ends the gesture: the touch release and one update have to bring pulling
        // back to 0.
        touch(plunger, GUI::sGUITouchEvent::Release, x, bottom);
        flow.update(1.0f / 60.0f);
        EXPECT_EQ(plunger.pulling, 0);
        for (int i = 0; i < 20; ++i)
            flow.update(1.0f / 60.0f);
        float away[3];
        play->session()->ballPosition(away);
        // Straight-line distance over all three axes, so the check doesn't depend on which way the
        // lane points.
        const float moved = std::hypot(away[0] - rest[0], away[1] - rest[1], away[2] - rest[2]);
        EXPECT_GT(moved, 0.1f) << "the released plunger sent the ball up the lane";
        // Detached while the play still exists: source and plunger were declared after flow, so
        // they are destroyed before it.
        appAttachPlunger(*play, source, nullptr);
        flow.unload();
    }
    sndShutdown();
    if (ownGui)
        GUI::guiInstance().Shutdown();
}

} // namespace
