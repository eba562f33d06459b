// The GUI's sound player slot: a narrow player interface (the GUI sound set
// implements it) reached through one global slot, used by the components
// and the message boxes.
#pragma once
#include "engine/core/string.h"

namespace GUI {

class cGUIComponentSoundPlayer {
public:
    virtual ~cGUIComponentSoundPlayer() = default;
    // Plays the named sample; an unknown name plays nothing.
    virtual void Play(Qd::PureString sample) = 0;
};

// The player in use (null: the GUI is silent). Not owned.
void guiSetComponentSoundPlayer(cGUIComponentSoundPlayer* player);
cGUIComponentSoundPlayer* guiComponentSoundPlayer();
// Plays through the current player; nothing without one.
void guiPlayComponentSound(const char* sample);

} // namespace GUI
