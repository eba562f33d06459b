// The model half of the fixtures, apart from the animation headers.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/io/input_stream.h"
#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "engine/scene/transformable.h"
#include "play_model_support.h"
#include "tools/modelwrite/model_bytes.h"

namespace PlayTest {

using namespace Qd;

std::shared_ptr<Fp::Model> doorModel()
{
    ensureTypes();
    auto model = std::make_shared<Fp::Model>(PureString("door", 4));
    ModelWrite::Model m;
    m.root.name = "root";
    ModelWrite::Node door, lid;
    door.name = "door";
    lid.name = "lid";
    m.root.children = {door, lid};
    const std::vector<ModelWrite::u8> bytes = ModelWrite::write(m);
    MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
    EXPECT_TRUE(model->loadFromStream(PureString("door.qdm", 8), in, nullptr));
    EXPECT_EQ(model->lastError(), "");
    return model;
}

float doorY(Fp::Model& model)
{
    auto* door = static_cast<Fp::Transformable*>(model.getNode(PureString("door", 4)));
    return door->getLocalMatrix().m[3][1];
}

Animatable* node(Fp::Model& model, const char* name)
{
    return model.getNode(PureString(name, static_cast<s32>(std::strlen(name))));
}

} // namespace PlayTest
