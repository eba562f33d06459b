// What the model reader, the render list and the mesh surfaces need of a
// material beyond the scene framework's material base (binding, sort keys
// and batching, the pass loop, copies). The renderer's effect material
// implements it next to its Qd::Material base. A material without it sorts
// in class 0 by its state key and draws in one pass with no state of its own.
#pragma once
#include "engine/core/types.h"

namespace Qd {

class Material;
class RenderContext;
class RenderDevice;
namespace Fp {
struct RenderTransforms;
class ObjectTable;
}

class DrawMaterial {
public:
    virtual ~DrawMaterial() = default;

    // Slot 5: draw-order value x 4, bit 0 set for depth-sorted techniques.
    virtual s32 sortClass() const { return 0; }
    // Slot 6: (state group << 22) | (parameter hash & 0x3FFFFF); a material
    // whose parameters changed recomputes its hash first.
    virtual u32 sortState() = 0;
    // Same parameter hash and equal parameter values (batching).
    virtual bool sameParameters(const DrawMaterial& other) const { return true; }
    // The first component of the "alpha" parameter, when the material has one.
    virtual bool alphaValue(float& value) const { return false; }

    // The pass loop: count under the selector; begin one pass (returns the
    // pass state handed to the surfaces); apply before a surface's draw; end
    // the material's passes with the final pass value.
    virtual s32 passCount(RenderContext& context, u32 selector) { return 1; }
    virtual void* beginPass(RenderContext& context, u32 passValue) { return nullptr; }
    virtual void apply(RenderContext& context, void* passState, const Fp::RenderTransforms& transforms, u32 flags) {}
    virtual void endPasses(RenderContext& context, u32 passValue) {}
    // Whether the material draws in one pass under the selector, opaque
    // this frame (colour and depth written, no blending) and with no depth
    // or colour-mask state of its own: the render list may then draw it in
    // front-to-back order under a strict depth test (the same pixels).
    virtual bool opaqueDraw(RenderContext& context, u32 selector) { return false; }
    // Whether the material draws in one pass under the selector with no
    // depth, stencil, alpha-test or colour-mask state of its own: its
    // fragments then pass exactly where the list's less-or-equal test lets
    // them.
    virtual bool listDepthTest(RenderContext& context, u32 selector) { return false; }
    // The vertex shader registers of the pass's joint constants, in the
    // order "jointMatrices", "jointQuaternions", "jointTranslations"; -1
    // where the pass's shaders lack one. passState is what beginPass gave.
    virtual void jointRegisters(const void* passState, s32 out[3]) const { out[0] = out[1] = out[2] = -1; }

    // Once the whole model is read: bind to the model's object table (its
    // program and blob collections); SceneLoadError when the table lacks
    // what the material needs.
    virtual void bindToModel(Fp::ObjectTable& table) {}

    virtual void createDeviceObjects(RenderDevice& device, bool flag) {}
    virtual void releaseDeviceObjects(RenderDevice& device) {}

    // A registered copy for unique-material model copies; null when the
    // material is not copied (the copy then shares it).
    virtual Material* cloneMaterial() const { return nullptr; }
    // Slot 16 after a unique copy: re-target references from the source
    // table to the copy's.
    virtual void retarget(Fp::ObjectTable& source, Fp::ObjectTable& copy) {}
    // The material's name, for the lookups by name.
    virtual const char* materialName(s32& length) const
    {
        length = 0;
        return nullptr;
    }
};

// The draw side of a material, or null.
inline DrawMaterial* qdDrawMaterial(Material* m);

} // namespace Qd

#include "engine/scene/material.h"

inline Qd::DrawMaterial* Qd::qdDrawMaterial(Material* m) { return m != nullptr ? dynamic_cast<DrawMaterial*>(m) : nullptr; }
