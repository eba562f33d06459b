// Bounds of a node and its descendants, gathered through the nodes' own
// accumulateBox and accumulateSphere operations.
#pragma once
#include "engine/scene/bounds.h"

namespace Qd::Fp {

class Space;

// The min/max box of the subtree, its centre as the sphere's centre and the
// radius grown to cover every node; radius -1 when no node has an extent.
Sphere_float qdSubtreeBoundingSphere(Space& node);

} // namespace Qd::Fp
