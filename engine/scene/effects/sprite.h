// Sprites: a textured rectangle facing the node's local -z, drawn with one
// material as a four-vertex strip. The sprite effect element embeds one and
// shows it as its renderable.
#pragma once
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/renderable.h"

namespace Qd::Fp {

// One strip vertex: position, normal, texture coordinate (the render
// context's 32-byte quad layout).
struct SpriteVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(SpriteVertex) == 32);

class Sprite3D final : public RenderableSurface, public Renderable {
public:
    Sprite3D() = default;
    ~Sprite3D() override;

    Material* getMaterial() const override { return material; }
    // Takes a reference to the new material, then releases the old one.
    void setMaterial(Material* m) override;
    // Only the render context is used: the strip is sized by the x-axis
    // scale of its current world matrix.
    void draw(RenderContext& context, void* passState, const RenderTransforms& transforms, u32 flags) override;

    void addToRenderList(Space& node, void* list) override;
    void removeFromRenderList(Space& node, void* list) override;
    s32 getSurfaceCount() const override { return 1; }
    RenderableSurface* getSurface(s32) const override { return const_cast<Sprite3D*>(this); }
    // A sprite's one surface is never removed.
    void removeSurface(s32) override;
    // Sprites have no bounds: never asked.
    void getWorldBoundingSphere(Space& node, float out[4]) override;
    // Always treated as intersecting the view.
    s32 classifyInView(const Frustum&, const Matrix_float&) const override { return 3; }

    // The strip's four corners for a world matrix: half the x-axis scale
    // times the width and height, at z = 0, normal (0, 0, -1).
    static void vertices(const Matrix_float& world, float width, float height, SpriteVertex out[4]);

    Material* material = nullptr;
    float width = 0.0f;
    float height = 0.0f;
};

class EffectElement_Sprite3D final : public EffectElement {
public:
    EffectElement_Sprite3D();
    // The transformable record, then the uint32 position of the material in
    // the table's material list (past it: a load error), float width, float
    // height (non-finite: a load error).
    EffectElement_Sprite3D(InputStream& in, ObjectTable& table);
    // Detaches the embedded sprite before it goes.
    ~EffectElement_Sprite3D() override;

    // The copy shares the material (also when the model copy clones
    // materials) and keeps width and height.
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    // The transformable's collect, then the material's.
    s32 collect(ObjectTable& table) override;

    Sprite3D sprite;
};

const TypeCreator& qdSpriteEffectCreator();

} // namespace Qd::Fp
