/*
 * Builds, reads and copies seven kinds of scene node that carry plain data: solids with sizes,
 * line strips, splines and a material list. In a reading constructor the base class consumes the
 * transformable record first, then the body sets the type info and takes the kind's own values
 * from the same stream, so the order of reads is the file format. Bad input leaves a constructor
 * as a SceneLoadError. Copies go through copyTransformable() before the kind's own values; the
 * material list also maps its entries into the new model. The attach function at the end makes the
 * kinds available to the scene loader.
 */
#include "engine/scene/effects/marker_nodes.h"

#include "engine/anim/spline.h"
#include "engine/io/input_stream.h"
#include "engine/scene/material.h"
#include "engine/scene/object_table.h"
#include "engine/scene/point_array.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/scene_types.h"

#include <cmath>
#include <string>

namespace Qd::Fp {

namespace {

// Reads one float and refuses only a short read or a NaN or infinity. Zero and negative sizes
// pass, so code that uses a size must cope with them.
float readSize(InputStream& in, const char* what)
{
    float v = 0.0f;
    if (!in.tryReadUInt32(v))
        throw SceneLoadError(std::string("short read of a ") + what);
    if (!std::isfinite(v))
        throw SceneLoadError(std::string("a ") + what + " is not finite");
    return v;
}

} // namespace

// ---- Solids.

Transformable_Sphere::Transformable_Sphere() { m_typeInfo = &qdSceneType(SceneType::Transformable_Sphere); }

Transformable_Sphere::Transformable_Sphere(InputStream& in, ObjectTable& table) : Transformable(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_Sphere);
    // The base constructor has already consumed the transformable record, so the stream stands at
    // the radius.
    radius = readSize(in, "sphere radius");
}

// The caller receives a raw pointer from new. The two tables go unused because a sphere refers to
// no shared object that would need mapping into the copy.
Space* Transformable_Sphere::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* t = new Transformable_Sphere();
    copyTransformable(*t, copyFlags);
    t->radius = radius;
    return t;
}

Transformable_CorneredUnitCube::Transformable_CorneredUnitCube()
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_CorneredUnitCube);
}

Transformable_CorneredUnitCube::Transformable_CorneredUnitCube(InputStream& in, ObjectTable& table)
    : Transformable(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_CorneredUnitCube);
}

// The cube has no values of its own, so the transformable part is the whole copy.
Space* Transformable_CorneredUnitCube::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* t = new Transformable_CorneredUnitCube();
    copyTransformable(*t, copyFlags);
    return t;
}

Transformable_MaxBox::Transformable_MaxBox() { m_typeInfo = &qdSceneType(SceneType::Transformable_MaxBox); }

Transformable_MaxBox::Transformable_MaxBox(InputStream& in, ObjectTable& table) : Transformable(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_MaxBox);
    // Filled in index order, which is the order in the record; clone() keeps the same order.
    for (float& d : dimensions)
        d = readSize(in, "box dimension");
}

Space* Transformable_MaxBox::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* t = new Transformable_MaxBox();
    copyTransformable(*t, copyFlags);
    for (int i = 0; i < 3; ++i)
        t->dimensions[i] = dimensions[i];
    return t;
}

Transformable_MaxCapsule::Transformable_MaxCapsule() { m_typeInfo = &qdSceneType(SceneType::Transformable_MaxCapsule); }

Transformable_MaxCapsule::Transformable_MaxCapsule(InputStream& in, ObjectTable& table) : Transformable(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_MaxCapsule);
    for (float& d : dimensions)
        d = readSize(in, "capsule dimension");
}

Space* Transformable_MaxCapsule::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    auto* t = new Transformable_MaxCapsule();
    copyTransformable(*t, copyFlags);
    t->dimensions[0] = dimensions[0];
    t->dimensions[1] = dimensions[1];
    return t;
}

// ---- Line strips.

Transformable_LineStrips3::Transformable_LineStrips3()
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_LineStrips3);
}

Transformable_LineStrips3::Transformable_LineStrips3(InputStream& in, ObjectTable& table) : Transformable(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_LineStrips3);
    // A strip takes at least its count and its flag.
    strips.resize(qdReadBoundedCount(in, 5, "line strip"));
    for (LineStrip& s : strips) {
        // Twelve bytes are the three floats of a point. Checking the count against the stream
        // before the resize keeps a corrupt count from asking for a huge allocation.
        s.points.resize(qdReadBoundedCount(in, 12, "line-strip point"));
        qdReadPoint3Array(in, s.points.data(), static_cast<s32>(s.points.size()));
        for (const Point3_float& p : s.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                throw SceneLoadError("a line-strip point is not finite");
        u8 flag = 0;
        if (!in.readByte(flag))
            throw SceneLoadError("short read of a line strip's flag");
        s.stripFlag = flag != 0;
    }
}

// ---- Splines.

Transformable_Spline3::Transformable_Spline3() { m_typeInfo = &qdSceneType(SceneType::Transformable_Spline3); }

Transformable_Spline3::Transformable_Spline3(InputStream& in, ObjectTable& table) : Transformable(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_Spline3);
    // A null spline is a type id alone, so an entry takes at least four bytes. Each unique_ptr
    // takes over the spline that readTyped() returns, and a throw part way frees those already
    // read.
    splines.resize(qdReadBoundedCount(in, 4, "spline"));
    for (auto& s : splines)
        s.reset(Spline3_float::readTyped(in));
}

// Defined here because the header only declares Spline3_float, and the unique_ptr needs the
// complete type to delete it.
Transformable_Spline3::~Transformable_Spline3() = default;

// ---- Material library.

Transformable_MaterialLib::Transformable_MaterialLib()
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_MaterialLib);
}

Transformable_MaterialLib::Transformable_MaterialLib(InputStream& in, ObjectTable& table) : Transformable(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_MaterialLib);
    const u32 n = qdReadBoundedCount(in, 4, "material-library entry");
    for (u32 i = 0; i < n; ++i) {
        u32 index = 0;
        if (!in.tryReadUInt32(index))
            throw SceneLoadError("short read of a material-library entry");
        Material* m = table.materialAt(index);
        // One reference per entry, not per distinct material: a material listed twice is counted
        // twice, which matches the destructor's release over the whole list. A null entry stays in
        // the list without a reference, so later entries keep their positions.
        if (m)
            m->addReference();
        materials.append(m);
    }
}

Transformable_MaterialLib::~Transformable_MaterialLib() { qdReleaseSharedRange(materials.data(), materials.count()); }

// Maps each material by its position: one at position 2 of the source table becomes the copy
// table's entry 2. If the source table lacks it, or the copy table is too short, the new node
// shares the original material. Either way the new list takes a reference of its own, so both
// nodes can be destroyed independently.
Space* Transformable_MaterialLib::clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const
{
    auto* t = new Transformable_MaterialLib();
    copyTransformable(*t, copyFlags);
    for (Material* m : materials) {
        const s32 at = ObjectTable::find(source.materials, m);
        Material* use = at >= 0 && at < copy.materials.count() ? copy.materials[at] : m;
        if (use)
            use->addReference();
        t->materials.append(use);
    }
    return t;
}

// The returned position is the node's own; what the materials' collect() calls return is dropped.
s32 Transformable_MaterialLib::collect(ObjectTable& table)
{
    const s32 position = Transformable::collect(table);
    for (Material* m : materials)
        if (m)
            m->collect(table);
    return position;
}

void qdAttachMarkerNodeTypes()
{
    // Function-local statics are built on the first call and live on after it, so the attached
    // creators stay valid and a second call attaches the same objects.
    static const SceneNodeCreator<Space, Transformable_Sphere> sphere;
    static const SceneNodeCreator<Space, Transformable_CorneredUnitCube> cube;
    static const SceneNodeCreator<Space, Transformable_MaxBox> box;
    static const SceneNodeCreator<Space, Transformable_MaxCapsule> capsule;
    static const SceneNodeCreator<Space, Transformable_LineStrips3> strips;
    static const SceneNodeCreator<Space, Transformable_Spline3> splines;
    static const SceneNodeCreator<Space, Transformable_MaterialLib> library;
    qdAttachSceneCreator(SceneType::Transformable_Sphere, sphere);
    qdAttachSceneCreator(SceneType::Transformable_CorneredUnitCube, cube);
    qdAttachSceneCreator(SceneType::Transformable_MaxBox, box);
    qdAttachSceneCreator(SceneType::Transformable_MaxCapsule, capsule);
    qdAttachSceneCreator(SceneType::Transformable_LineStrips3, strips);
    qdAttachSceneCreator(SceneType::Transformable_Spline3, splines);
    qdAttachSceneCreator(SceneType::Transformable_MaterialLib, library);
}

} // namespace Qd::Fp
