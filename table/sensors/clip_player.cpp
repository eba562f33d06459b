/*
 * Defines the counter behind takeClipPlayerStamp; the first stamp is 0.
 */
#include "table/sensors/clip_player.h"

Qd::s32 clipPlayerStamp = 0;
