// The launch held on a pad's A and on the keyboard's Space, through the
// program's own frame: the scripted pads' states and the window's keys go
// through the input merge to the table's launch controller. Each hold, from
// a short one to a full second, launches the served ball, the pad's pull is
// the keyboard's for the same hold, and the second pad of split screen
// launches its own table's ball alike.
#include "tests/support/needs.h"
#include "game_run.h"

#include "app/table_flow.h"
#include "logic/core/type_map.h"
#include "logic/table/gl_table.h"
#include "table/input/controller_interfaces.h"
#include "table/scene/play_table.h"
#include "table/session/table_player.h"
#include "table/session/table_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace Qd;
namespace fs = std::filesystem;

namespace {

TablePlayer* player(s32 i)
{
    GameFlowObject_Table* t = kvtest::MenuRoad::table();
    return t ? dynamic_cast<TablePlayer*>(t->table(i)) : nullptr;
}

// The table's launch controller (the one the launch button drives) while it
// takes the button.
GLControllerInterfaceBase* launcher(s32 i)
{
    GLTable* logic = player(i) ? player(i)->logicTable() : nullptr;
    if (!logic)
        return nullptr;
    const s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText("GLControllerInterfaceBase"));
    GLTypeManager::Iterator it(logic->typeManager, index);
    GLTarget* o = nullptr;
    while (it.next(o))
        if (auto* c = dynamic_cast<GLControllerInterfaceBase*>(o); c && c->isProcessing() && c->isLaunchTracked())
            return c;
    return nullptr;
}

enum class Hold { PadA, Space, SecondPadA };

struct Launch {
    float pull = 0.0f;  // the controller's highest pull while held
    float moved = 0.0f; // how far the ball went within two seconds of the release
};

// A fresh game on the demo table (split screen for the second pad), its
// first ball served in the lane, then the button held for `frames` frames
// of 1/60 s and let go.
void launch(Hold how, int frames, Launch& out)
{
    const std::string home = kvtest::freshGameHome("kv_pad_launch_");
    kvtest::GameRun run(home, true);
    ASSERT_TRUE(run.started);
    const s32 table = how == Hold::SecondPadA ? 1 : 0;
    if (how == Hold::SecondPadA)
        run.pads.connect(1, OsPadState{});
    ASSERT_NO_FATAL_FAILURE(kvtest::titleToTableScreen(run.road));
    ASSERT_NO_FATAL_FAILURE(kvtest::tableScreenEntry(run, how == Hold::SecondPadA ? 4 : 0));
    run.settle(30);
    run.road.key(KeyEnter);
    if (how == Hold::SecondPadA) {
        run.pads.connect(1, OsPadState{OsPadA});
        run.settle(2);
        run.pads.connect(1, OsPadState{});
    }
    ASSERT_TRUE(run.road.untilWork([&] { return player(table) && player(table)->playTable()->gameRunning(); }, 600));
    ASSERT_TRUE(run.road.within([&] { return launcher(table) != nullptr; }, 600));
    run.settle(60);
    float rest[3];
    player(table)->session()->ballPosition(rest);
    const auto press = [&](bool down) {
        if (how == Hold::Space)
            kvtest::pushSdlKey(KeySpace, down);
        else
            run.pads.connect(table, OsPadState{down ? u16(OsPadA) : u16(0)});
    };
    press(true);
    for (int i = 0; i < frames; ++i) {
        run.settle(1);
        if (GLControllerInterfaceBase* c = launcher(table))
            out.pull = std::max(out.pull, c->LastPos);
    }
    press(false);
    for (int i = 0; i < 120; ++i) {
        run.settle(1);
        float at[3];
        player(table)->session()->ballPosition(at);
        out.moved = std::max(out.moved, std::hypot(at[0] - rest[0], at[1] - rest[1], at[2] - rest[2]));
    }
    run.end();
    fs::remove_all(home);
}

} // namespace

TEST(PadLaunchRun, EveryHoldOfThePadsAOrOfSpaceLaunchesWithTheSamePull)
{
    if (!kvtest::haveGameData())
        KV_NO_GAME_DATA();
    // 0.3, 0.45, 0.7 and 1.0 s.
    for (const int frames : {18, 27, 42, 60}) {
        SCOPED_TRACE(frames);
        Launch pad, key, second;
        ASSERT_NO_FATAL_FAILURE(launch(Hold::PadA, frames, pad));
        ASSERT_NO_FATAL_FAILURE(launch(Hold::Space, frames, key));
        ASSERT_NO_FATAL_FAILURE(launch(Hold::SecondPadA, frames, second));
        EXPECT_GT(key.pull, 0.26f) << "the hold pulls past the lane's roll-back";
        EXPECT_FLOAT_EQ(pad.pull, key.pull) << "the pad's A pulls as Space does";
        EXPECT_FLOAT_EQ(second.pull, key.pull) << "and so does the second pad's";
        EXPECT_GT(pad.moved, 0.1f) << "the pad's A launched";
        EXPECT_GT(key.moved, 0.1f) << "Space launched";
        EXPECT_GT(second.moved, 0.1f) << "the second pad's A launched its table's ball";
    }
}
