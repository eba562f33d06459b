// What a scene node draws, as far as the node itself needs it: a counted
// object the node forwards its render-list calls to.
#pragma once
#include "engine/core/shared_object.h"

namespace Qd::Fp {

class Space;

class Renderable : public SharedObject {
public:
    // The node's addToRenderList and removeFromRenderList land here.
    virtual void addToRenderList(Space& node, void* list) = 0;
    virtual void removeFromRenderList(Space& node, void* list) = 0;
};

// Opaque here; the mesh code defines it.
class RenderableSurface;

} // namespace Qd::Fp
