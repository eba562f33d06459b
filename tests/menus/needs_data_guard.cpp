// The menus' cases read the screens' and the demo table's data, most of them
// through fixtures with no guard of their own. Without that data the whole
// binary stops before its first case, and each case is listed as not run
// (under CI, which has the data, that fails the run) rather than some of
// them crashing on a movie that never loaded.
#include "tests/support/needs.h"

namespace {

class MenusData : public ::testing::Environment {
public:
    void SetUp() override
    {
        KV_NEEDS_GAME_DATA("data_steam/gui.qdp", "data_steam/gui_cfg.qdp", "data_steam/tables/demo.qdp");
    }
};

[[maybe_unused]] ::testing::Environment* const kMenusData = ::testing::AddGlobalTestEnvironment(new MenusData);

} // namespace
