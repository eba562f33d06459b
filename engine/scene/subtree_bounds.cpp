/*
 * Two pre-order walks of the same subtree build the sphere: the first merges node extents into a
 * box, and the second measures from that box's centre, so it cannot start until the first has
 * ended.
 */
#include "engine/scene/subtree_bounds.h"

#include "engine/core/math.h"
#include "engine/scene/space.h"

namespace Qd::Fp {

namespace {

// Pre-order successor of n within the subtree of root.
Space* nextInSubtree(Space* n, const Space* root)
{
    if (n->firstChild() != nullptr)
        return n->firstChild();
    // Climbs to the nearest ancestor with a next sibling, halting at root so that the walk does
    // not stray into root's own siblings.
    while (n != root && n->nextSibling() == nullptr)
        n = n->parent();
    return n == root ? nullptr : n->nextSibling();
}

} // namespace

Sphere_float qdSubtreeBoundingSphere(Space& node)
{
    float mn[3] = {kBoundsMax, kBoundsMax, kBoundsMax};
    float mx[3] = {-kBoundsMax, -kBoundsMax, -kBoundsMax};
    for (Space* n = &node; n != nullptr; n = nextInSubtree(n, &node))
        n->accumulateBox(mn, mx);
    const float centre[3] = {(mn[0] + mx[0]) / 2.0f, (mn[1] + mx[1]) / 2.0f, (mn[2] + mx[2]) / 2.0f};
    // Negative marks a subtree without extent, for which no square root is taken.
    float squared = -1.0f;
    for (Space* n = &node; n != nullptr; n = nextInSubtree(n, &node))
        n->accumulateSphere(centre, squared);
    Sphere_float out;
    if (squared >= 0.0f) {
        out.centre = {centre[0], centre[1], centre[2]};
        out.radius = qdSqrt(squared);
    }
    return out;
}

} // namespace Qd::Fp
