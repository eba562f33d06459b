/*
 * A static flag, set after registration and build, makes every later call a no-op.
 */
#include "scene_test_support.h"

#include "engine/scene/scene_types.h"

namespace SceneTest {

void ensureSceneTypes()
{
    static bool built = false;
    if (!built) {
        Qd::qdRegisterSceneTypes();
        Qd::TypeInfo::buildTree();
        built = true;
    }
}

} // namespace SceneTest
