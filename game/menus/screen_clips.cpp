/*
 * Starts and queries a node's clip, doing nothing or answering false when there is no player, and
 * steps the table carousel by the arrow key that fits the screen's orientation.
 */
#include "game/menus/screen_clips.h"

#include "game/menus/screen_base.h"
#include "gui/components/carousel.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie.h"

void menuPlayClip(cGUIQDMovieNodeOwner& o, Qd::s32 clip)
{
    if (cGUIAnimClipPlayer* p = o.GetClipPlayer()) {
        p->SetClip(clip);
        p->Play();
    }
}

bool menuClipPlaying(const cGUIQDMovieNodeOwner& o)
{
    cGUIAnimClipPlayer* p = o.GetClipPlayer();
    return p && p->IsPlaying();
}

void menuStepCarouselForKey(cOrientedScreenHandler& screen, cTableSwitchComponent* carousel, Qd::s32 key)
{
    if (!carousel || !carousel->IsActive())
        return;
    const GUI::cGUIOrientation o = screen.GetOrientation();
    // An odd sum is portrait: display 1 and user 0 make Right step forward, while 1 and 1 return
    // to Up.
    const bool portrait = ((o.display + o.user) & 1) != 0;
    const bool next = portrait ? key == GUI::kGUIKeyRight : key == GUI::kGUIKeyUp;
    const bool prev = portrait ? key == GUI::kGUIKeyLeft : key == GUI::kGUIKeyDown;
    if (next)
        carousel->Next();
    else if (prev)
        carousel->Prev();
}
