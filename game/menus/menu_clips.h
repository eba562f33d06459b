// Clip helpers of the menu screens' animation nodes.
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
