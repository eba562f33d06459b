// The sample names components play through the GUI's sound player slot
// (gui/framework/sound_player.h; the GUI sound set implements the player).
#pragma once
#include "engine/core/string.h"
#include "gui/framework/sound_player.h"

namespace GUI {

// Sample names, as the sound set's configuration names them.
inline constexpr const char* kSoundPress = "gomb_megnyomas";
inline constexpr const char* kSoundNavigate = "gomb_navigalas";
inline constexpr const char* kSoundNavigateWord = "gomb_navigalas2";
inline constexpr const char* kSoundChooserStep = "settings_onoff";
inline constexpr const char* kSoundPopup = "popup";
inline constexpr const char* kSoundBack = "failed";

} // namespace GUI
