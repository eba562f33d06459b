// Picking a movie node with a pointer's ray.
#pragma once
#include "gui/framework/movie.h"

// A pointer's ray picks a node when it hits it within this distance (a miss
// answers 2).
inline constexpr float kMenuRayReach = 1.5f;

// Whether the ray (origin, direction: a drag or touch event's) hits the
// bound node.
inline bool menuRayHits(const cGUIQDMovieNodeOwner& o, const float* origin, const float* direction)
{
    if (!o.IsBound())
        return false;
    const Qd::Point3_float from(origin[0], origin[1], origin[2]);
    const Qd::Point3_float d(direction[0], direction[1], direction[2]);
    return o.RayHitDistance(from, d) < kMenuRayReach;
}
