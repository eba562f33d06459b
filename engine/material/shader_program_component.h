// The model component that keeps a model's stored programs (type 0xB200):
// the scene framework's view of the shader layer's program collection.
#pragma once
#include "engine/scene/model_component.h"
#include "engine/shaders/shader_program_collection.h"

namespace Qd {

class ShaderProgramComponent : public Fp::ModelComponent {
public:
    static constexpr u32 kTypeId = ModelComponentCollection_ShaderProgram::kTypeId;
    ShaderProgramComponent();
    // The collection's body from a model's record stream; SceneLoadError for
    // a cut or malformed body.
    void read(InputStream& in, Fp::ObjectTable& table);

    ModelComponentCollection_ShaderProgram collection;
};

const TypeCreator& qdShaderProgramComponentCreator();

} // namespace Qd
