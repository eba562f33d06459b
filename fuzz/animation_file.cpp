// max_len: 8192
// Animation files on arbitrary bytes: read through the engine's reader, then
// every track bound, through the binding's property check, to one of the
// real target kinds (a transformable node, perspective and orthographic
// cameras, a directional light, a skeleton, a solid shader, an effect
// material, a morph modifier) and played (absolute and forward, looping or
// not), sampled, blended and accumulated where its kind offers it (compound
// channels where their sub-channels do). A track the check lets through
// never reaches a setter its target lacks (that stops the program); every
// read ends in an animation or a load error, never an out-of-range access,
// a leak or an allocation the data cannot fill.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/anim/animation.h"
#include "engine/anim/animation_channel.h"
#include "engine/anim/compound_channels.h"
#include "engine/anim/pose_accumulator.h"
#include "engine/core/quaternion.h"
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/scene/animatable.h"
#include "engine/scene/camera.h"
#include "engine/scene/effects/scene_shader.h"
#include "engine/scene/light.h"
#include "engine/scene/model/mesh_modifier.h"
#include "engine/scene/model/skeleton.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "fuzz/fuzz_setup.h"

using namespace Qd;
using namespace Qd::Fp;

namespace {

// One of each kind a track can name; a track's target number picks one.
struct Targets {
    Transformable node;
    PerspectiveCamera perspective;
    OrthoCamera ortho;
    DirectionalLight light;
    Skeleton skeleton;
    SolidShader shader;
    EffectMaterial material;
    MeshSurfaceModifier_Morph morph;
    Targets()
    {
        skeleton.resize(3);
        morph.targets.resize(2);
    }
    Animatable& pick(u32 n)
    {
        Animatable* all[] = {&node, &perspective, &ortho, &light, &skeleton, &shader, &material, &morph};
        return *all[n % (sizeof all / sizeof all[0])];
    }
};

// Kinds whose samples and pose entries this fuzzer exercises: each offers
// sampleAt, blend, applySample and the pose operations.
bool samplesAndPoses(u32 id)
{
    switch (id) {
    case 0x3003: // linear float
    case 0x3006: // constant float
    case 0x3083: // packed rotation
    case 0x3223: // translation, rotation
    case 0x3225: // packed translation, rotation
    case 0x3226: // packed translation, rotation, scale
    case 0x3227: // constant transform
        return true;
    default:
        return false;
    }
}

// Channels whose samples this fuzzer blends and applies: the pose kinds,
// the matrix and noise kinds, and compound channels made of such channels
// (Euler angles read their samples back, which step and noise angles do
// not offer).
bool samples(const AnimationChannel_float* c)
{
    if (c == nullptr)
        return true;
    const u32 id = c->typeInfo()->id;
    if (samplesAndPoses(id) || id == 0x3221 || id == 0x3008)
        return true;
    if (const auto* c3 = dynamic_cast<const AnimationChannel_float_Channel3*>(c))
        return samples(c3->subChannel(0)) && samples(c3->subChannel(1)) && samples(c3->subChannel(2));
    if (const auto* t = dynamic_cast<const AnimationChannel_float_Transform*>(c))
        return samples(t->first()) && samples(t->second());
    if (const auto* e = dynamic_cast<const AnimationChannel_float_IndependentEulerAngles3_float*>(c)) {
        for (s32 k = 0; k < 3; ++k) {
            const u32 angle = e->angleChannel(k)->typeInfo()->id;
            if (angle != 0x3003 && angle != 0x3006)
                return false;
        }
        return true;
    }
    return false;
}

void play(const Animation& a)
{
    static Targets* targets = new Targets(); // kept: the shader and skeleton are shared objects
    AnimationBinding all;
    AnimationBinding sampled;
    AnimationBinding blended;
    all.reset(a);
    sampled.reset(a);
    blended.reset(a);
    for (const AnimationTrack& t : a.tracks) {
        if (t.channel == nullptr)
            continue;
        Animatable& target = targets->pick(t.target);
        const std::string what = "track";
        if (!all.bindTrack(target, static_cast<s32>(t.property), *t.channel, what))
            continue;
        if (samples(t.channel))
            sampled.bindTrack(target, static_cast<s32>(t.property), *t.channel, what);
        if (samplesAndPoses(t.channel->typeInfo()->id))
            blended.bindTrack(target, static_cast<s32>(t.property), *t.channel, what);
    }
    AnimationPlayback p;
    all.initPlayback(p);
    const float times[] = {0.0f, 0.25f, 1.0f, 0.5f, 3.0f, 1e6f, -2.0f, 7.5f};
    for (float t : times)
        p.setTime(t);
    for (float t : times)
        p.advanceTo(t);

    AnimationSample s0, s1, out;
    sampled.initSample(s0);
    sampled.initSample(s1);
    sampled.initSample(out);
    s0.sampleAt(0.1f);
    s1.sampleAt(2.0f);
    AnimationSample::blend(s0, s1, out, 0.3f);
    out.apply();

    PoseAccumulator pose;
    std::vector<s32> entries;
    pose.addBinding(blended, entries);
    AnimationPlayback q;
    blended.initPlayback(q);
    q.accumulateAt(pose, entries, 0.5f, 0.5f);
    q.accumulateTo(pose, entries, 1.5f, 0.5f);
    pose.normalize();
    pose.apply();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartSceneTypes(qdRegisterAnimationCreators);
    MemoryInputStream in(data, static_cast<s32>(size));
    Animation a;
    try {
        Animation::load(in, a);
    } catch (const SceneLoadError&) {
        return 0;
    }
    play(a);
    return 0;
}
