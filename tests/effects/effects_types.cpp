// The scene type tree with the effect types and the model types attached,
// built once for the whole suite.
#include "engine/anim/animation_channel.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

#include <gtest/gtest.h>

namespace {

class EffectsTypes : public ::testing::Environment {
public:
    void SetUp() override
    {
        Qd::Fp::qdAttachEffectTypes();
        Qd::qdAttachModelTypes();
        Qd::qdRegisterAnimationCreators();
        Qd::qdRegisterSceneTypes();
        Qd::TypeInfo::buildTree();
    }
};

const auto* const g_types = ::testing::AddGlobalTestEnvironment(new EffectsTypes);

} // namespace
