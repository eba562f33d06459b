// Scene nodes that mark things for code that reads them by type and draw
// nothing: simple solids (sphere, box, capsule, cornered unit cube), polylines,
// splines, and a library of the model's materials kept for lookups by name.
#pragma once
#include "engine/core/array.h"
#include "engine/scene/transformable.h"

#include <memory>
#include <vector>

namespace Qd {
class Material;
class Spline3_float;
class TypeCreator;
} // namespace Qd

namespace Qd::Fp {

// The transformable record, then float radius (non-finite: a load error).
class Transformable_Sphere final : public Transformable {
public:
    Transformable_Sphere();
    Transformable_Sphere(InputStream& in, ObjectTable& table);
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    float radius = 0.0f;
};

// The transformable record alone: the local matrix places and sizes it.
class Transformable_CorneredUnitCube final : public Transformable {
public:
    Transformable_CorneredUnitCube();
    Transformable_CorneredUnitCube(InputStream& in, ObjectTable& table);
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
};

// The transformable record, then three floats kept in record order.
class Transformable_MaxBox final : public Transformable {
public:
    Transformable_MaxBox();
    Transformable_MaxBox(InputStream& in, ObjectTable& table);
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    float dimensions[3] = {0.0f, 0.0f, 0.0f};
};

// The transformable record, then two floats kept in record order.
class Transformable_MaxCapsule final : public Transformable {
public:
    Transformable_MaxCapsule();
    Transformable_MaxCapsule(InputStream& in, ObjectTable& table);
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    float dimensions[2] = {0.0f, 0.0f};
};

struct LineStrip {
    std::vector<Point3_float> points;
    bool stripFlag = false;
};

// The transformable record, then uint32 strip count and per strip a uint32
// point count, the points (three floats each) and a flag byte (non-zero is
// true). Counts past the record's bytes and non-finite points are load
// errors. A model copy turns the node into a plain transformable without
// strips.
class Transformable_LineStrips3 final : public Transformable {
public:
    Transformable_LineStrips3();
    Transformable_LineStrips3(InputStream& in, ObjectTable& table);
    std::vector<LineStrip> strips;
};

// The transformable record, then uint32 count and that many typed spline
// records (type id 0: a null entry). A model copy turns the node into a plain
// transformable without splines.
class Transformable_Spline3 final : public Transformable {
public:
    Transformable_Spline3();
    Transformable_Spline3(InputStream& in, ObjectTable& table);
    ~Transformable_Spline3() override;
    std::vector<std::unique_ptr<Spline3_float>> splines;
};

// The transformable record, then uint32 count and that many positions in the
// model's material list (past it: a load error); one reference per entry.
class Transformable_MaterialLib final : public Transformable {
public:
    Transformable_MaterialLib();
    Transformable_MaterialLib(InputStream& in, ObjectTable& table);
    ~Transformable_MaterialLib() override;
    // The copy refers to the copy table's material at each source material's
    // position (the source's own when the source table lacks it).
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    // The transformable's collect, then each material's, in list order.
    s32 collect(ObjectTable& table) override;
    DynamicArray<Material*> materials;
};

// Attaches the seven kinds' creators to the scene type table.
void qdAttachMarkerNodeTypes();

} // namespace Qd::Fp
