// The game configuration text "data_steam/game_cfg.qdp|Config.cfg".
#pragma once
#include "engine/io/config.h"

namespace Qd {

inline constexpr char GameConfigPath[] = "data_steam/game_cfg.qdp|Config.cfg";

// Parses the game configuration through the default file system into target.
// A missing or bad file leaves target empty and returns false (callers keep
// their defaults). Before the engine start has sized the default file
// system's stream pool, it is given its start-up size here.
bool qdReadGameConfig(ConfigStruct& target);

} // namespace Qd
