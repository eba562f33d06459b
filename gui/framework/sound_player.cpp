/*
 * Keeps one global player pointer and forwards component sounds to it, dropping the request when
 * no player is set or the name is null.
 */
#include "gui/framework/sound_player.h"

#include <cstring>

namespace GUI {

namespace {
cGUIComponentSoundPlayer* g_player = nullptr;
}

void guiSetComponentSoundPlayer(cGUIComponentSoundPlayer* player) { g_player = player; }
cGUIComponentSoundPlayer* guiComponentSoundPlayer() { return g_player; }

void guiPlayComponentSound(const char* sample)
{
    if (g_player && sample)
        g_player->Play(Qd::PureString(sample, static_cast<Qd::s32>(std::strlen(sample))));
}

} // namespace GUI
