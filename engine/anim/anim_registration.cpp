/*
 * Ties scene type ids to creators that build animation channels and the Bezier spline from an
 * input stream. A template serves the channels and a separate class serves the spline, because the
 * two convert to different root types. Registration runs down one list and hands each creator to
 * the scene type table under its id. The creators are function-local statics, so they stay alive
 * after the registration call returns.
 */
#include "engine/anim/bezier_channels.h"
#include "engine/anim/compound_channels.h"
#include "engine/anim/noise_channel.h"
#include "engine/anim/quaternion_channels.h"
#include "engine/anim/simple_channels.h"
#include "engine/anim/spline.h"
#include "engine/anim/tcb_channels.h"
#include "engine/anim/track_channels.h"
#include "engine/io/input_stream.h"
#include "engine/scene/scene_types.h"

namespace Qd {

namespace {

// Builds T from the stream; returned as the family root every channel
// reader casts back from.
template <class T> class ChannelCreator : public TypeCreator {
public:
    void* create(const TypeInfo& type, InputStream& in, Fp::ObjectTable*) const override
    {
        // The upcast must come before the conversion to void*, which drops the type. A reader may
        // only cast back to the exact pointer type that went in, so returning the T pointer
        // directly would break any class whose root subobject sits at another address.
        return static_cast<AnimationChannel_float*>(new T(type, in));
    }
};

class BezierSplineCreator : public TypeCreator {
public:
    void* create(const TypeInfo& type, InputStream& in, Fp::ObjectTable*) const override
    {
        // Same rule as for channels, but the root here is Spline3_float, so a reader of this type
        // must cast back to that and not to AnimationChannel_float.
        return static_cast<Spline3_float*>(new BezierSpline3_float(type, in));
    }
};

// Each T gets its own instantiation and with it its own static creator, so two channel classes
// never share one.
template <class T> void attach(SceneType type)
{
    static const ChannelCreator<T> creator;
    qdAttachSceneCreator(type, creator);
}

} // namespace

void qdRegisterAnimationCreators()
{
    using S = SceneType;
    attach<AnimationChannel_float_Linear_float>(S::AnimationChannel_float_Linear_float);
    attach<AnimationChannel_float_Constant_float>(S::AnimationChannel_float_Constant_float);
    attach<AnimationChannel_float_List_float>(S::AnimationChannel_float_List_float);
    attach<AnimationChannel_float_Linear_Point3_float>(S::AnimationChannel_float_Linear_Point3_float);
    attach<AnimationChannel_float_List_bool>(S::AnimationChannel_float_List_bool);
    attach<AnimationChannel_float_Bezier_float>(S::AnimationChannel_float_Bezier_float);
    attach<AnimationChannel_float_Bezier_Point3_float>(S::AnimationChannel_float_Bezier_Point3_float);
    attach<AnimationChannel_float_MaxTcb_float>(S::AnimationChannel_float_MaxTcb_float);
    attach<AnimationChannel_float_MaxTcb_Point3_float>(S::AnimationChannel_float_MaxTcb_Point3_float);
    attach<AnimationChannel_float_MaxNoise_float>(S::AnimationChannel_float_MaxNoise_float);
    attach<AnimationChannel_float_Slerp_Quaternion_float>(S::AnimationChannel_float_Slerp_Quaternion_float);
    attach<AnimationChannel_float_Lerp_Quaternion_float>(S::AnimationChannel_float_Lerp_Quaternion_float);
    attach<AnimationChannel_float_Lerp_Quaternion_float_A>(S::AnimationChannel_float_Lerp_Quaternion_float_A);
    // From here several enumerators are named differently from their class. The template argument
    // decides what is built and the enumerator decides for which id; the compiler does not check
    // that they belong together, so a mismatched pair would compile and build the wrong class.
    attach<AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float>(
        S::AnimationChannel_float_TranslationRotation);
    attach<AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_Lerp_Scale3_float>(
        S::AnimationChannel_float_TranslationRotationScale);
    attach<AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_A>(
        S::AnimationChannel_float_TranslationRotation_A);
    attach<AnimationChannel_float_Lerp_Translation_float_Lerp_Quaternion_float_Lerp_Scale3_float_A>(
        S::AnimationChannel_float_TranslationRotationScale_A);
    attach<AnimationChannel_float_Const_Translation_float_Quaternion_float_Scale3_float>(
        S::AnimationChannel_float_ConstTranslationRotationScale);
    attach<AnimationChannel_float_Channel3>(S::AnimationChannel_float_Channel3);
    attach<AnimationChannel_float_IndependentEulerAngles3_float>(
        S::AnimationChannel_float_IndependentEulerAngles3_float);
    attach<AnimationChannel_float_Transform>(S::AnimationChannel_float_Transform);
    attach<AnimationChannel_float_Matrix3x4>(S::AnimationChannel_float_Matrix3x4);

    static const BezierSplineCreator splineCreator;
    qdAttachSceneCreator(S::BezierSpline3_float, splineCreator);
}

} // namespace Qd
