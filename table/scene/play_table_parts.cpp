/*
 * Reads a table's balls by index and turns node matrices into traceable poses, with ball state
 * copied out of the physics world and animation records kept as borrowed pointers in a fixed
 * array.
 */
#include "table/scene/play_table_parts.h"

#include "physics/world.h"

#include <algorithm>
#include <cmath>

bool TableParts::ball(Qd::s32 key, float position[3], float velocity[3]) const {
    const Physics::Ball* b = key >= 0 && key < world_.ballCount() ? world_.ballAt(key) : nullptr;
    // On failure both output arrays stay untouched, so callers must test the result.
    if (!b)
        return false;
    position[0] = b->position.x, position[1] = b->position.y, position[2] = b->position.z;
    velocity[0] = b->velocity.x, velocity[1] = b->velocity.y, velocity[2] = b->velocity.z;
    return true;
}

bool TableParts::setPlayerRecord(Qd::s32 ballIndex, ClipPlayer& record) {
    if (ballIndex < 0 || ballIndex >= MaxBalls || ballIndex >= world_.ballCount())
        return false;
    // Only the address is kept: the record must outlive its use here, and a second call for the
    // same index replaces the first.
    records_[static_cast<size_t>(ballIndex)] = &record;
    return true;
}

ClipPlayer* TableParts::playerRecord(Qd::s32 ballIndex) const {
    return ballIndex >= 0 && ballIndex < MaxBalls ? records_[static_cast<size_t>(ballIndex)] : nullptr;
}

NodePose nodePoseOf(const Qd::Matrix_float& m) {
    constexpr float toDegrees = 57.29577951f;
    NodePose p;
    for (int k = 0; k < 3; ++k)
        p.position[k] = m.m[3][k];
    // Rows are the axes: the z axis gives heading and elevation, the x and
    // y axes' lift the roll.
    p.degrees[0] = std::atan2(m.m[2][0], m.m[2][2]) * toDegrees;
    // Rounding can push the element just past 1, where asin would give NaN.
    p.degrees[1] = std::asin(std::clamp(-m.m[2][1], -1.0f, 1.0f)) * toDegrees;
    p.degrees[2] = std::atan2(m.m[0][1], m.m[1][1]) * toDegrees;
    for (float& d : p.degrees)
        if (d == 0.0f)
            d = 0.0f; // no "-0.0" in the trace
    return p;
}
