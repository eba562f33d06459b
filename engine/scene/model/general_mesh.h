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
#include <string>
#include <vector>

namespace Qd {
struct Box3_float;
struct Bounds3_float;
struct Sphere_float;
} // namespace Qd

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
    // Appends the modifier (the surface takes it); a skinned one counts on
    // the surface and on its mesh.
    void addModifier(std::unique_ptr<MeshSurfaceModifier> m);
    void registerDependents(ObjectTable& table);
    void bindToTable(ObjectTable& table);

    // ---- Editing tools. Unless said otherwise they work on a surface that
    // is not indexed (faces are position triples) and keep normals, colours
    // and every channel's values in step with the positions.
    // One default vertex; its index.
    s32 addVertex();
    void removeVertices(s32 first, s32 n);
    // Surplus channels go; new ones are empty (kind 6).
    void setChannelCount(s32 n);
    // A new kind: the channel's values become V defaults of that kind.
    void setChannelKind(s32 channel, s32 kind);
    // Swaps the first two corners of every triangle.
    void flipWinding();
    // Positions as points; normals and direction channels (kinds 2, 3 and
    // x, y, z of 5) through the 3 x 3 part, not renormalised.
    void transform(const Matrix_float& m);
    void normalizeNormals();
    void clearGeometry();
    // The smallest distance between two different positions.
    float smallestVertexDistance() const;
    // Every earlier value closer than the tolerance to a later one takes it.
    void snapPositions(double tolerance);
    void snapNormals(double tolerance);
    // The power-of-two scale s (1 to 4096) at which every coordinate fits
    // signed 16 bits with 12 fraction bits: matrix the identity, scale
    // diag(s, s, s, 1); false with "too big model\n" when none fits.
    bool findQuantizationScale(std::string& error, Matrix_float& matrix, Matrix_float& scale) const;
    // Positions onto the grid s / 4096 (unchanged when no scale fits).
    void quantizePositions();
    void quantizeNormals(); // steps of 1/512
    void quantizeColors();  // steps of 1/255
    // Appends the mirror (V1, V0, V2) of every triangle with negated normals;
    // modifiers are renumbered to match.
    void makeDoubleSided();
    // Triangles with two equal positions, with an area up to the threshold,
    // or with a squared cross product up to 4 threshold^2 are removed; the
    // count removed. Modifiers are not told.
    s32 removeDegenerateTriangles();
    s32 removeSmallTriangles(float area);
    s32 removeSmallTrianglesSquared(float area);
    // The smallest corner angle in radians; 256 without positions.
    float smallestAngle() const;
    // Welds equal vertices (position, normal, channel values, colour and
    // every modifier's influences) into an indexed surface.
    void buildIndexed();
    // Indexed surfaces: triangles with a repeated index, and triangles that
    // repeat an earlier one from another corner, are removed.
    s32 removeDegenerateIndexedTriangles();
    void removeDuplicateTriangles();
    // Whether this surface can be appended to target; the reason in error.
    bool canMerge(const GeneralMeshSurface& target, std::string& error) const;
    void append(const GeneralMeshSurface& source);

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
    // Appends a copy of the surface.
    GeneralMeshSurface& addSurface(const GeneralMeshSurface& s);

    // ---- Editing tools.
    // Surfaces assigned one by one (modifiers cloned).
    void assign(const GeneralMesh& source);
    // target := copies of this mesh's surfaces whose materials are the
    // target table's at the source materials' positions in the source table.
    void copyWithMaterials(GeneralMesh& target, ObjectTable& source, ObjectTable& targetTable) const;
    // Appends every later surface of the same material to the first one;
    // false with the pair and the reason when one cannot be.
    bool mergeSurfacesByMaterial(GeneralMeshSurface*& first, GeneralMeshSurface*& second, std::string& error);
    void computeBoundingSphereFromBox();
    void computeBoundingSphere();
    // Centre and half extents of the box of every position.
    void computeBox(float out[6]) const;
    void addToBox(Box3_float& box) const;
    void addToMinMax(Bounds3_float& bounds) const;
    void addTransformedToBox(const Matrix_float& m, Box3_float& box) const;
    void addTransformedToMinMax(const Matrix_float& m, Bounds3_float& bounds) const;
    // The radius field holds the squared radius grown so far.
    void growSphereRadius(Sphere_float& sphere) const;
    void growTransformedSphereRadius(const Matrix_float& m, Sphere_float& sphere) const;

    float boundingSphere[4] = {0, 0, 0, -1};
    s32 skinnedModifierCount = 0;
    std::vector<std::unique_ptr<GeneralMeshSurface>> surfaces;
};

const TypeCreator& qdGeneralMeshCreator();

// ---- The vertex inputs a material's passes read.

// One input of a pass: a vertex declaration usage (0 position, 3 normal, 5
// texture coordinate, 10 colour) and its usage index.
struct MaterialVertexInput {
    u8 usage = 0;
    u8 usageIndex = 0;
};

struct MaterialPassInputs {
    const MaterialVertexInput* pairs = nullptr;
    s32 count = 0;
};

// The material type whose passes carry input lists. No registered material
// type has this id, so every material of this build answers through the
// fallback of qdFindMaterialVertexInputs.
inline constexpr u32 kPassInputMaterialTypeId = 0x5010;
// Passes looked at, at most, for their input lists.
inline constexpr s32 kMaxMaterialPasses = 16;

// Which of the requested vertex inputs a material reads: requests and
// outputs in the order position, normal, colour, texture sets 0 to 15.
struct MaterialVertexRequests {
    u32 words[19] = {};
};
struct MaterialVertexInputs {
    u8 position = 0;
    u8 normal = 0;
    u8 colour = 0;
    u8 texCoords[16] = {};
};

// The input list of one pass of a material; none (null, 0) for a material
// that is not of the pass-input type or a pass it does not have. The
// passes of such a material end at the first pass without a list.
MaterialPassInputs qdMaterialPassInputs(const Material& material, s32 pass);
// Marks the requested inputs the material's passes read and clears their
// requests; the first pass that marks anything decides. A material
// without pass inputs (or whose passes mark nothing) reads whatever is
// requested: every output is its request, every request is cleared. True
// when any output is set.
bool qdFindMaterialVertexInputs(MaterialVertexRequests& requests, const Material& material,
                                MaterialVertexInputs& out);

} // namespace Qd::Fp
