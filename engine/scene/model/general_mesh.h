// The general mesh: the editable form of a mesh. Each surface keeps its
// vertex data in separate arrays (positions, normals, attribute channels,
// colours) and its faces either implicitly (position triples) or as index
// lists (triangles, triangle strips, quad strips), plus a list of modifiers
// (morph, skin) that it owns. It is read, copied, compared, picked and
// deformed, never drawn: it stays off render lists and its drawing
// operations refuse.
//
// Read-time checks (each a SceneLoadError): counts bounded by the bytes
// left, a material index inside the reading table's materials, normals,
// colours and channel values empty or one per vertex, a position count
// that is a multiple of 3 for a surface that is not indexed, triangle
// indices below the vertex count, non-finite numbers refused, every skin
// covering exactly the surface's vertices and every morph target at least
// them. A modifier entry of id 0 adds no modifier.
#pragma once
#include "engine/scene/model/mesh_modifier.h"
#include "engine/scene/model/static_mesh.h"

#include <array>
#include <memory>
#include <vector>

namespace Qd::Fp {

class Camera;

struct GeneralMeshChannel {
    s32 kind = 6; // 0: pairs; 1 to 3: points; 4, 5: quadruples; other: none
    std::vector<std::array<float, 2>> values2;
    std::vector<Point3_float> values3;
    std::vector<std::array<float, 4>> values4;
    s32 count() const;
    bool operator==(const GeneralMeshChannel& o) const;
};

using Triangle = std::array<u32, 3>;

class GeneralMesh;

class GeneralMeshSurface : public RenderableSurface {
public:
    GeneralMeshSurface() = default;
    ~GeneralMeshSurface() override;
    // A copy of every array; the material shared; each modifier cloned (a
    // surface owns its modifiers alone).
    GeneralMeshSurface(const GeneralMeshSurface& o);
    GeneralMeshSurface& operator=(const GeneralMeshSurface& o);

    void read(InputStream& in, ObjectTable& table);
    // The surface for a model copy: the material at the source material's
    // position in the copy's table, modifiers through cloneForCopy.
    void assignForModelCopy(const GeneralMeshSurface& source, ObjectTable& from, ObjectTable& to);

    // No device objects.
    void createDeviceObjects(RenderDevice&, bool) override {}
    void releaseDeviceObjects(RenderDevice&) override {}
    Material* getMaterial() const override { return m_material; }
    void setMaterial(Material* m) override;
    // Runs the modifiers into a scratch surface, then refuses: a general
    // mesh surface is never drawn.
    void draw(RenderContext& context, void* passState, const RenderTransforms& transforms, u32 flags) override;

    // The modifiers in order into target (whose positions and normals start
    // empty): the deformed vertices.
    void applyModifiers(GeneralMeshSurface& target);

    // The smallest t in [0, 1] of a hit of origin + t direction (surface
    // space) against the faces, 2 for none.
    float pick(const Point3_float& origin, const Point3_float& direction) const;
    bool equals(const GeneralMeshSurface& o) const;
    s32 vertexCount() const { return static_cast<s32>(positions.size()); }
    void addModifier(std::unique_ptr<MeshSurfaceModifier> m);

    GeneralMesh* mesh = nullptr;
    bool indexed = false;
    std::vector<Point3_float> positions;
    std::vector<Point3_float> normals;
    std::vector<GeneralMeshChannel> channels;
    std::vector<std::array<float, 4>> colors;
    std::vector<Triangle> triangles;
    std::vector<std::vector<u32>> strips;
    std::vector<std::vector<u32>> quadStrips;
    std::vector<std::unique_ptr<MeshSurfaceModifier>> modifiers;
    s32 skinnedModifierCount = 0;
    std::vector<u32> triangleUserAttributes;
    std::vector<std::vector<u32>> stripUserAttributes;
    std::vector<std::vector<u32>> quadStripUserAttributes;

private:
    void copyArrays(const GeneralMeshSurface& o);
    Material* m_material = nullptr;
};

class GeneralMesh : public Mesh {
public:
    GeneralMesh();
    ~GeneralMesh() override;

    void read(InputStream& in, ObjectTable& table);

    // Never drawn: the mesh stays off render lists.
    void addToRenderList(Space&, void*) override {}
    void removeFromRenderList(Space&, void*) override {}
    s32 getSurfaceCount() const override { return static_cast<s32>(surfaces.size()); }
    RenderableSurface* getSurface(s32 i) const override { return surfaces[static_cast<size_t>(i)].get(); }
    GeneralMeshSurface* surface(s32 i) const { return surfaces[static_cast<size_t>(i)].get(); }
    void removeSurface(s32 i) override;
    void getBoundingSphere(float out[4]) const override;
    void getWorldBoundingSphere(Space& node, float out[4]) override;
    s32 classifyInView(const Frustum& frustum, const Matrix_float& worldView) const override;
    // The camera's sphere test of boundingSphere under the node's world matrix.
    s32 classifyBoundingSphere(Space& node, Camera& camera) const;

    // The world segment origin + t direction through the node's inverse
    // world matrix against every surface: the smallest t, its surface
    // written to surface (ties keep the earlier one); 2 and surface
    // untouched on a miss.
    float pick(Space& node, const Point3_float& origin, const Point3_float& direction, RenderableSurface*& surface) const;

    Mesh* clone(bool cloneMaterials) const override;
    Mesh* cloneForCopy(s32 flags, ObjectTable& source, ObjectTable& copy) const override;
    void registerDependents(ObjectTable& table) override;
    void bindToTable(ObjectTable& table) override;
    bool equals(const Mesh& other) const;

    // Appends a surface (the mesh takes it) and counts its skinned modifiers.
    GeneralMeshSurface& addSurface(std::unique_ptr<GeneralMeshSurface> s);

    float boundingSphere[4] = {0, 0, 0, -1};
    s32 skinnedModifierCount = 0;
    std::vector<std::unique_ptr<GeneralMeshSurface>> surfaces;
};

const TypeCreator& qdGeneralMeshCreator();

} // namespace Qd::Fp
