// Small pieces the menu screens share: starting a node's clip, and the table
// carousel's step for an arrow key as the screen is turned.
#pragma once
#include "engine/core/types.h"

class cGUIQDMovieNodeOwner;
class cOrientedScreenHandler;
class cTableSwitchComponent;

// Starts the clip on the node's clip player (nothing without one).
void menuPlayClip(cGUIQDMovieNodeOwner& node, Qd::s32 clip);
bool menuClipPlaying(const cGUIQDMovieNodeOwner& node);

// An arrow key steps the table carousel: Up and Down, or Right and Left when
// the screen stands in portrait; nothing while the carousel is inactive.
void menuStepCarouselForKey(cOrientedScreenHandler& screen, cTableSwitchComponent* carousel, Qd::s32 key);
