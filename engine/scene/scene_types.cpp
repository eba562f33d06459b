/*
 * Registers the serialised scene types with the global type forest from one constant table. A
 * SceneType value is the index into the table, the type records and the attached creators alike,
 * so the enum and the rows must keep the same order. Creators may be attached from outside before
 * registration; the registering loop then picks one creator per row and enters the record as a
 * root or under its parent. Records live in static storage, so references to them hold before and
 * after registration.
 */
#include "engine/scene/scene_types.h"

#include "engine/scene/camera.h"
#include "engine/scene/light.h"
#include "engine/scene/look_at.h"
#include "engine/scene/model_component.h"
#include "engine/scene/transformable.h"

namespace Qd {

namespace {

using CreatorFn = const TypeCreator& (*)();
// Lies outside the enum, whose values start at 0; 0 itself is Space and so a valid parent index.
constexpr s32 kRoot = -1;

// One type's registration data. The id is no unique key, since several abstract layers share id 0;
// code that needs a particular row goes by its index. DirectionalLight, for example, is enumerator
// 13 and row 13, and its parent field holds 12, the index of Light.
struct Row {
    u32 id;
    const char* name;
    s32 parent; // a SceneType, or kRoot
    // Held as a function, not an object, so the table needs only addresses and no creator has to
    // exist before registration calls for it. Null selects the refusing creator unless one has
    // been attached.
    CreatorFn creator; // null: not built yet
};

// Shortens the parent column of the table; the result is used directly as an index into g_records.
constexpr s32 P(SceneType t) { return static_cast<s32>(t); }

// Gives the abstract rows one shared plain TypeCreator. The local static is constructed on the
// first call, which makes it independent of initialisation order between source files.
const TypeCreator& abstractCreator()
{
    static const TypeCreator creator;
    return creator;
}

using S = SceneType;

// Registration order is the table order; child lists follow it.
const Row kRows[kSceneTypeCount] = {
    {0x1000, "Fp::Space", kRoot, abstractCreator},
    {0x1001, "Fp::Transformable", P(S::Space), Fp::qdTransformableCreator},
    {0x1002, "Fp::Transformable_Mesh", P(S::Transformable), nullptr},
    {0x1004, "Fp::Transformable_Sphere", P(S::Transformable), nullptr},
    {0x1005, "Fp::Transformable_MaterialLib", P(S::Transformable), nullptr},
    {0x1006, "Fp::Transformable_CorneredUnitCube", P(S::Transformable), nullptr},
    {0x1007, "Fp::Transformable_MaxBox", P(S::Transformable), nullptr},
    {0x1008, "Fp::Transformable_MaxCapsule", P(S::Transformable), nullptr},
    {0x1009, "Fp::Transformable_MaxRectangle", P(S::Transformable), Fp::qdMaxRectangleCreator},
    {0x1020, "Fp::Transformable_LineStrips3", P(S::Transformable), nullptr},
    {0x1021, "Fp::Transformable_Spline3", P(S::Transformable), nullptr},
    {0x1030, "Fp::Joint", P(S::Space), nullptr},
    {0x1100, "Fp::Light", P(S::Transformable), abstractCreator},
    {0x1101, "Fp::DirectionalLight", P(S::Light), Fp::qdDirectionalLightCreator},
    {0x1102, "Fp::AmbientLight", P(S::Light), Fp::qdAmbientLightCreator},
    {0x1200, "Fp::Camera", P(S::Transformable), abstractCreator},
    {0x1201, "Fp::OrthoCamera", P(S::Camera), Fp::qdOrthoCameraCreator},
    {0x1202, "Fp::PerspectiveCamera", P(S::Camera), Fp::qdPerspectiveCameraCreator},
    {0, "Fp::ObliquePerspectiveCamera", P(S::Camera), abstractCreator},
    {0, "Fp::StereoPerspectiveCamera", P(S::Camera), abstractCreator},
    {0, "Fp::StereoMarginPerspectiveCamera", P(S::Camera), abstractCreator},
    {0, "Fp::ObliqueStereoPerspectiveCamera", P(S::Camera), abstractCreator},
    {0x4000, "Fp::EffectElement", P(S::Transformable), abstractCreator},
    {0x4001, "Fp::EffectElement_ParticleEmitter", P(S::EffectElement), nullptr},
    {0x4002, "Fp::EffectElement_Sprite3D", P(S::EffectElement), nullptr},
    {0xA000, "Fp::ForceField", P(S::Transformable), abstractCreator},
    {0xA001, "Fp::ForceField_Constant", P(S::ForceField), nullptr},
    {0xA002, "Fp::ForceField_PointQuadraticDecay", P(S::ForceField), nullptr},
    {0xA003, "Fp::ForceField_PointExponentialDecay", P(S::ForceField), nullptr},

    {0x2000, "Fp::ParticleEmitterShape", kRoot, abstractCreator},
    {0x2001, "Fp::ParticleEmitterShape_OmniZ", P(S::ParticleEmitterShape), nullptr},
    {0x2002, "Fp::ParticleEmitterShape_PlaneZ", P(S::ParticleEmitterShape), nullptr},
    {0x2003, "Fp::ParticleEmitterShape_DiskJetZ", P(S::ParticleEmitterShape), nullptr},
    {0x2004, "Fp::ParticleEmitterShape_CylinderSurface", P(S::ParticleEmitterShape), nullptr},
    {0x2005, "Fp::ParticleEmitterShape_Sphere", P(S::ParticleEmitterShape), nullptr},

    {0x3000, "AnimationChannel", kRoot, abstractCreator},
    {0x3001, "AnimationChannel_float", P(S::AnimationChannel), abstractCreator},
    {0x3002, "AnimationChannel_float_float", P(S::AnimationChannel_float), abstractCreator},
    {0x3003, "AnimationChannel_float_Linear_float", P(S::AnimationChannel_float_float), nullptr},
    {0x3004, "AnimationChannel_float_Bezier_float", P(S::AnimationChannel_float_float), nullptr},
    {0x3005, "AnimationChannel_float_MaxTcb_float", P(S::AnimationChannel_float_float), nullptr},
    {0x3006, "AnimationChannel_float_Constant_float", P(S::AnimationChannel_float_float), nullptr},
    {0x3007, "AnimationChannel_float_List_float", P(S::AnimationChannel_float_float), nullptr},
    {0x3008, "AnimationChannel_float_MaxNoise_float", P(S::AnimationChannel_float_float), nullptr},
    {0x3040, "AnimationChannel_float_Point3_float", P(S::AnimationChannel_float), abstractCreator},
    {0x3041, "AnimationChannel_float_Linear_Point3_float", P(S::AnimationChannel_float_Point3_float), nullptr},
    {0x3042, "AnimationChannel_float_Bezier_Point3_float", P(S::AnimationChannel_float_Point3_float), nullptr},
    {0x3043, "AnimationChannel_float_MaxTcb_Point3_float", P(S::AnimationChannel_float_Point3_float), nullptr},
    {0x3060, "AnimationChannel_float_bool", P(S::AnimationChannel_float), abstractCreator},
    {0x3061, "AnimationChannel_float_List_bool", P(S::AnimationChannel_float_bool), nullptr},
    {0x3080, "AnimationChannel_float_Quaternion_float", P(S::AnimationChannel_float), abstractCreator},
    {0x3081, "AnimationChannel_float_Slerp_Quaternion_float", P(S::AnimationChannel_float_Quaternion_float), nullptr},
    {0x3082, "AnimationChannel_float_Lerp_Quaternion_float", P(S::AnimationChannel_float_Quaternion_float), nullptr},
    {0x3083, "AnimationChannel_float_Lerp_Quaternion_float_A", P(S::AnimationChannel_float_Quaternion_float), nullptr},
    {0x3200, "AnimationChannel_float_Channel3", P(S::AnimationChannel_float), nullptr},
    {0x3201, "AnimationChannel_float_IndependentEulerAngles3_float", P(S::AnimationChannel_float), nullptr},
    {0x3220, "AnimationChannel_float_Transform", P(S::AnimationChannel_float), nullptr},
    {0x3221, "AnimationChannel_float_Matrix3x4", P(S::AnimationChannel_float), nullptr},
    {0x3223, "AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float", P(S::AnimationChannel_float), nullptr},
    {0x3224, "AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_Lerp_Scale3_float", P(S::AnimationChannel_float), nullptr},
    {0x3225, "AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_A", P(S::AnimationChannel_float), nullptr},
    {0x3226, "AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_Lerp_Scale3_float_A", P(S::AnimationChannel_float), nullptr},
    {0x3227, "AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float", P(S::AnimationChannel_float), nullptr},

    {0x5000, "Material", kRoot, abstractCreator},
    {0x5048, "EffectMaterial", P(S::Material), nullptr},
    {0x6000, "Shader", kRoot, abstractCreator},
    {0x6001, "Fp::SimpleShader", P(S::Shader), abstractCreator},
    {0x6002, "Fp::SolidShader", P(S::SimpleShader), nullptr},
    {0x6003, "Fp::TextureShader", P(S::SimpleShader), nullptr},

    {0x9000, "Fp::MeshSurfaceModifier", kRoot, abstractCreator},
    {0x9001, "Fp::MeshSurfaceModifier_Morph", P(S::MeshSurfaceModifier), nullptr},
    {0x9002, "Fp::MeshSurfaceModifier_Skin", P(S::MeshSurfaceModifier), nullptr},

    {0xB000, "Fp::ModelComponent", kRoot, abstractCreator},
    {0, "Fp::ModelComponentCollection<Fp::Mesh, true>", P(S::ModelComponent), abstractCreator},
    {0xB001, "Fp::ModelComponentCollection_Mesh", P(S::ModelComponentCollection_MeshLayer), nullptr},
    {0xB0FF, "tModelComponentRawCollection<Fp::Tc, 0xb0ff>", P(S::ModelComponent), Fp::qdRawCollectionCreator},
    {0, "Fp::ModelComponentCollection<Fp::Skeleton, false>", P(S::ModelComponent), abstractCreator},
    {0xB100, "Fp::ModelComponentCollection_Skeleton", P(S::ModelComponentCollection_SkeletonLayer), nullptr},
    {0xB200, "ModelComponentCollection_ShaderProgram", P(S::ModelComponent), nullptr},

    {0xC000, "Fp::Mesh", kRoot, abstractCreator},
    {0xC001, "Fp::GeneralMesh", P(S::Mesh), nullptr},
    {0xC041, "MultiStreamStaticMesh", P(S::Mesh), nullptr},
    {0xC052, "MultiStreamSkeletalMesh", P(S::Mesh), nullptr},

    {0xD000, "Fp::TransformableConstraint", kRoot, abstractCreator},
    {0xD001, "Fp::TransformableConstraint_LookAt", P(S::TransformableConstraint), Fp::qdLookAtCreator},

    {0x10000, "Spline3_float", kRoot, abstractCreator},
    {0x10001, "BezierSpline3_float", P(S::Spline3_float), nullptr},
};

// Indexed by SceneType. The forest is given references to these elements, so the array must stay
// fixed in place and never become a container that moves its contents.
TypeInfo g_records[kSceneTypeCount];
// Creators supplied by qdAttachSceneCreator, null where there is none. Static storage is zeroed
// before any constructor runs, so an attachment made during static initialisation of another file
// is not overwritten later.
const TypeCreator* g_attached[kSceneTypeCount];
// Nothing sets this back to false, so a second engine start keeps the existing registration and
// only builds the tree again.
bool g_registered = false;

} // namespace

// Usable before registration, when the record has its address but not yet its id, name or creator.
// The index is not checked, so Count must not be passed.
TypeInfo& qdSceneType(SceneType type) { return g_records[static_cast<s32>(type)]; }

// Only the address is kept, so the creator must outlive every use of the type. An attached creator
// takes precedence over the one in the table row, and a later attachment to the same type replaces
// the earlier one.
void qdAttachSceneCreator(SceneType type, const TypeCreator& creator)
{
    const s32 i = static_cast<s32>(type);
    g_attached[i] = &creator;
    // Once registration has run, its loop will not look at g_attached again, so the record has to
    // be changed directly.
    if (g_registered)
        g_records[i].creator = &creator;
}

// Answers from the two creator sources and not from the record, so it works before registration
// too. Abstract types count as built: Light is true through abstractCreator, while Joint, whose
// row holds null, is false until a creator is attached.
bool qdSceneTypeIsBuilt(SceneType type)
{
    const s32 i = static_cast<s32>(type);
    return g_attached[i] != nullptr || (kRows[i].creator != nullptr);
}

// Walks the table from top to bottom. Parent rows stand above their children, so by the time a
// derived type is registered the record of its parent has already been through the forest. A new
// row must keep to that order.
void qdRegisterSceneTypes()
{
    if (g_registered)
        return;
    g_registered = true;
    TypeForest& forest = TypeForest::global();
    for (s32 i = 0; i < kSceneTypeCount; ++i) {
        const Row& row = kRows[i];
        // The attached creator comes first, then the row's own, then the refusing one. With
        // nothing attached, DirectionalLight gets the result of qdDirectionalLightCreator and
        // Joint gets qdUnbuiltTypeCreator.
        const TypeCreator& creator = g_attached[i] != nullptr ? *g_attached[i]
                                     : row.creator != nullptr ? row.creator()
                                                              : qdUnbuiltTypeCreator();
        // The test must come before the parent is used as an index, because kRoot would address
        // the element before the array.
        if (row.parent == kRoot)
            forest.registerRoot(g_records[i], row.id, row.name, creator);
        else
            forest.registerDerived(g_records[i], row.id, row.name, g_records[row.parent], creator);
    }
}

} // namespace Qd

// Counts the enumerators, not the rows. A new type needs an enumerator, a row at the same position
// and a new number here. Too many rows do not compile, but missing ones at the end would be
// zero-filled, with a null name and parent 0, which is Space and not kRoot.
static_assert(Qd::kSceneTypeCount == 87, "the registered set holds 87 types");
