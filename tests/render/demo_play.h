// The demo table's play table loaded headless from the built data, its
// display and HUD set up, as the render cases draw it.
#pragma once
#include "engine/io/file_system_general.h"
#include "table/scene/headless_run_sides.h"
#include "table/scene/play_table.h"

#include <string>

namespace kvtest {

inline const std::string kDemoGame = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo/game";

struct DemoPlay {
    Qd::FileSystem_General fs;
    HeadlessRunSides sides;
    PlayTable play;
    // False with the reason in `error` where the table's model did not load.
    bool load(std::string& error)
    {
        fs.setStreamSlots(4);
        if (!sides.loadTableModel(play, fs, kDemoGame, error))
            return false;
        play.setUpDisplayAndHud();
        return true;
    }
};

} // namespace kvtest
