// The one registration table of every serialised scene type: ids, registered
// names, parents and creators, in registration order. Types whose classes are
// not built yet are registered all the same (ids stay reserved, kind-of tests
// work) with the refusing creator: reading one is a load error naming it.
// A type's creator is set in the table row when its class lives in this
// library; a class in a higher library attaches its creator with
// qdAttachSceneCreator before engine start.
#pragma once
#include "engine/scene/type_info.h"

namespace Qd {

enum class SceneType : s32 {
    // Scene nodes.
    Space,
    Transformable,
    Transformable_Mesh,
    Transformable_Sphere,
    Transformable_MaterialLib,
    Transformable_CorneredUnitCube,
    Transformable_MaxBox,
    Transformable_MaxCapsule,
    Transformable_MaxRectangle,
    Transformable_LineStrips3,
    Transformable_Spline3,
    Joint,
    Light,
    DirectionalLight,
    AmbientLight,
    Camera,
    OrthoCamera,
    PerspectiveCamera,
    ObliquePerspectiveCamera,
    StereoPerspectiveCamera,
    StereoMarginPerspectiveCamera,
    ObliqueStereoPerspectiveCamera,
    EffectElement,
    EffectElement_ParticleEmitter,
    EffectElement_Sprite3D,
    ForceField,
    ForceField_Constant,
    ForceField_PointQuadraticDecay,
    ForceField_PointExponentialDecay,
    // Particle emitter shapes.
    ParticleEmitterShape,
    ParticleEmitterShape_OmniZ,
    ParticleEmitterShape_PlaneZ,
    ParticleEmitterShape_DiskJetZ,
    ParticleEmitterShape_CylinderSurface,
    ParticleEmitterShape_Sphere,
    // Animation channels.
    AnimationChannel,
    AnimationChannel_float,
    AnimationChannel_float_float,
    AnimationChannel_float_Linear_float,
    AnimationChannel_float_Bezier_float,
    AnimationChannel_float_MaxTcb_float,
    AnimationChannel_float_Constant_float,
    AnimationChannel_float_List_float,
    AnimationChannel_float_MaxNoise_float,
    AnimationChannel_float_Point3_float,
    AnimationChannel_float_Linear_Point3_float,
    AnimationChannel_float_Bezier_Point3_float,
    AnimationChannel_float_MaxTcb_Point3_float,
    AnimationChannel_float_bool,
    AnimationChannel_float_List_bool,
    AnimationChannel_float_Quaternion_float,
    AnimationChannel_float_Slerp_Quaternion_float,
    AnimationChannel_float_Lerp_Quaternion_float,
    AnimationChannel_float_Lerp_Quaternion_float_A,
    AnimationChannel_float_Channel3,
    AnimationChannel_float_IndependentEulerAngles3_float,
    AnimationChannel_float_Transform,
    AnimationChannel_float_Matrix3x4,
    AnimationChannel_float_TranslationRotation,
    AnimationChannel_float_TranslationRotationScale,
    AnimationChannel_float_TranslationRotation_A,
    AnimationChannel_float_TranslationRotationScale_A,
    AnimationChannel_float_ConstTranslationRotationScale,
    // Materials and scene shaders.
    Material,
    EffectMaterial,
    Shader,
    SimpleShader,
    SolidShader,
    TextureShader,
    // Mesh surface modifiers.
    MeshSurfaceModifier,
    MeshSurfaceModifier_Morph,
    MeshSurfaceModifier_Skin,
    // Model components.
    ModelComponent,
    ModelComponentCollection_MeshLayer,
    ModelComponentCollection_Mesh,
    ModelComponentRawCollection,
    ModelComponentCollection_SkeletonLayer,
    ModelComponentCollection_Skeleton,
    ModelComponentCollection_ShaderProgram,
    // Meshes.
    Mesh,
    GeneralMesh,
    MultiStreamStaticMesh,
    MultiStreamSkeletalMesh,
    // Constraints.
    TransformableConstraint,
    TransformableConstraint_LookAt,
    // Splines.
    Spline3_float,
    BezierSpline3_float,
    Count
};

inline constexpr s32 kSceneTypeCount = static_cast<s32>(SceneType::Count);

// The record of a type (stable address for the whole process).
TypeInfo& qdSceneType(SceneType type);

// Registers every row of the table into the global forest, once; engine
// start calls it before TypeInfo::buildTree.
void qdRegisterSceneTypes();

// Puts a higher library's creator into a row; before engine start only.
void qdAttachSceneCreator(SceneType type, const TypeCreator& creator);

// Whether the row's creator is a real one (not the refusing stand-in).
bool qdSceneTypeIsBuilt(SceneType type);

// A creator that builds T from (stream, object table) and returns it as a
// pointer to the family root Root.
template <class Root, class T> class SceneNodeCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, Fp::ObjectTable* table) const override
    {
        return static_cast<Root*>(new T(in, *table));
    }
};

} // namespace Qd
