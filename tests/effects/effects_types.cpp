// The scene type tree with the particle shapes attached, built once for the
// whole suite.
#include "engine/scene/effects/emitter_shape.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

#include <gtest/gtest.h>

namespace {

class EffectsTypes : public ::testing::Environment {
public:
    void SetUp() override
    {
        Qd::Fp::qdAttachParticleShapeTypes();
        Qd::qdRegisterSceneTypes();
        Qd::TypeInfo::buildTree();
    }
};

const auto* const g_types = ::testing::AddGlobalTestEnvironment(new EffectsTypes);

} // namespace
