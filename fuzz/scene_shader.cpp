// max_len: 1024
// Scene shader records on arbitrary bytes through the family's typed read: a
// shader or a refusal, never an out-of-range access. A read shader is
// animated, compared with its clone, resolved and destroyed.
#include <cstdint>
#include <memory>

#include "engine/io/input_stream.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/effects/scene_shader.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"
#include "fuzz/fuzz_setup.h"

using namespace Qd;
using namespace Qd::Fp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartSceneTypes(qdAttachEffectTypes);
    MemoryInputStream in(data, static_cast<s32>(size));
    ObjectTable table;
    table.setBaseNameFromModelName(PureString("fuzz/shader.qdm", 15));
    std::unique_ptr<Shader> shader;
    try {
        shader.reset(static_cast<Shader*>(qdReadTyped(qdSceneType(SceneType::Shader), in, &table)));
    } catch (const SceneLoadError&) {
        return 0;
    }
    if (!shader)
        return 0;
    const float colour[3] = {0.25f, 2.0f, -1.0f};
    shader->setPoint3(static_cast<s32>(size & 3), colour);
    shader->setFloat(0x80, 0.5f);
    std::unique_ptr<Shader> copy(shader->clone());
    (void)copy->equals(*shader);
    (void)shader->vertexNeeds();
    shader->registerInTable(table);
    shader->resolveTexture();
    return 0;
}
