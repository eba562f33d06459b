// The sounds components play: a narrow player interface (the GUI sound set
// implements it) reached through one global slot, and the sample names.
#pragma once
#include "engine/core/string.h"

namespace GUI {

// Sample names, as the sound set's configuration names them.
inline constexpr const char* kSoundPress = "gomb_megnyomas";
inline constexpr const char* kSoundNavigate = "gomb_navigalas";
inline constexpr const char* kSoundNavigateWord = "gomb_navigalas2";
inline constexpr const char* kSoundChooserStep = "settings_onoff";
inline constexpr const char* kSoundPopup = "popup";
inline constexpr const char* kSoundBack = "failed";

class cGUIComponentSoundPlayer {
public:
    virtual ~cGUIComponentSoundPlayer() = default;
    // Plays the named sample; an unknown name plays nothing.
    virtual void Play(Qd::PureString sample) = 0;
};

// The player components use (null: components are silent). Not owned.
void guiSetComponentSoundPlayer(cGUIComponentSoundPlayer* player);
cGUIComponentSoundPlayer* guiComponentSoundPlayer();
// Plays through the current player; nothing without one.
void guiPlayComponentSound(const char* sample);

} // namespace GUI
