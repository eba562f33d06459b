/*
 * Registers the creators and scene types, then builds the type tree, once per process, and reads
 * single channel records with that tree in place.
 */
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
    // Not fatal: the caller still gets the channel.
    EXPECT_EQ(in.position(), b.size());
    return c;
}

} // namespace AnimTest
