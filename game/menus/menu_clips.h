// Clip and touch helpers of the menu screens.
#pragma once
#include "gui/framework/clip_player.h"
#include "gui/framework/movie.h"

// Plays clip index `clip` of a bound animation node once forward from its
// start; nothing for an unbound node or a missing clip.
inline void menuPlayNodeClip(cGUIQDMovieNodeOwner& owner, Qd::s32 clip)
{
    cGUIAnimClipPlayer* p = owner.GetClipPlayer();
    if (!p || !p->animation)
        return;
    p->SetLoop(false);
    p->SetClip(clip);
    p->Play();
}

inline bool menuNodeClipPlaying(const cGUIQDMovieNodeOwner& owner)
{
    cGUIAnimClipPlayer* p = owner.GetClipPlayer();
    return p && p->IsPlaying();
}

#include "gui/components/nav_component.h"
#include "gui/framework/component.h"

// The touch handlers of a screen's components, in creation order.
inline void menuCollectTouchHandlers(GUI::cGUIComponentGroup* group, GUI::cGUITouchHandlerList& list)
{
    list.clear();
    if (!group)
        return;
    for (GUI::cGUIComponent* c : group->children)
        if (auto* owner = dynamic_cast<cGUITouchOwner*>(c))
            owner->CollectTouchHandlers(list);
}
