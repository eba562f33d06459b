#include "anim_test_support.h"

#include <gtest/gtest.h>

#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

namespace AnimTest {

void ensureTypes()
{
    static bool built = false;
    if (!built) {
        Qd::qdRegisterAnimationCreators();
        Qd::qdRegisterSceneTypes();
        Qd::TypeInfo::buildTree();
        built = true;
    }
}

Held<Qd::AnimationChannel_float> readChannel(const Bytes& b)
{
    ensureTypes();
    Qd::MemoryInputStream in(b.data.data(), b.size());
    Held<Qd::AnimationChannel_float> c(Qd::AnimationChannel_float::readTyped(in));
    EXPECT_EQ(in.position(), b.size());
    return c;
}

Qd::s32 TestPose::addFloatTarget(Qd::Animatable* target, Qd::s32 offset)
{
    for (size_t i = 0; i < floats.size(); ++i)
        if (floats[i].target == target && floats[i].offset == offset)
            return static_cast<Qd::s32>(i);
    floats.push_back({target, offset, 0.0f, 0.0f});
    return static_cast<Qd::s32>(floats.size() - 1);
}

Qd::s32 TestPose::addPoint3Target(Qd::Animatable* target, Qd::s32 offset)
{
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].target == target && points[i].offset == offset)
            return static_cast<Qd::s32>(i);
    points.push_back({target, offset, {}, 0.0f});
    return static_cast<Qd::s32>(points.size() - 1);
}

} // namespace AnimTest
