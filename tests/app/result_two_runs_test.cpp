// The result screen's results object lasts for the process and keeps the
// catalogue entry of the table it showed, whose icon lives on the run's
// device: a run's shutdown lets go of it while that device stands, so the
// next run's result (on a new device) finds nothing of the old run to
// release. The sanitizer build names the old device's use where it is not.
#include "game_run.h"
#include "game/menus/result_screen.h"
#include "tests/support/needs.h"

#include <gtest/gtest.h>

namespace {

cSingleResultScreen* resultShown() { return kvtest::pauseScreenHandler<cSingleResultScreen>(); }

} // namespace

TEST(ResultTwoRuns, EachRunOfOneProcessShowsItsResultOnItsOwnDevice)
{
    for (int runIndex = 0; runIndex < 2; ++runIndex) {
        SCOPED_TRACE("run " + std::to_string(runIndex + 1));
        const std::string home = kvtest::freshGameHome("result_two_runs");
        if (!kvtest::haveGameData())
            KV_NO_GAME_DATA();
        kvtest::GameRun run(home);
        ASSERT_TRUE(run.started);
        ASSERT_NO_FATAL_FAILURE(kvtest::titleToDemoTable(run));
        ASSERT_TRUE(kvtest::playUntil(run, [] { return resultShown() != nullptr; })) << "no result screen";
        EXPECT_GT(resultShown()->awaitedScore, 0);
        run.settle(10);
    }
}
