// max_len: 16384
// The effect-file parser on arbitrary text in both state modes, after and
// without the preprocessing a material source gets. A refused text must
// leave one message; it must never crash or run forever.
#include "engine/core/exception.h"
#include "engine/shaders/effect_parser.h"
#include "engine/shaders/preprocessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Qd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const s32 mode = data[0] & 1;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 2) {
        PreprocessorNode root;
        ShaderParseContext pre(PureString("fuzz", 4), 0);
        try {
            if (!PreprocessorNode::parse(root, PureString(text.data(), static_cast<s32>(text.size())), pre))
                return 0;
        } catch (const NumberParseException&) {
            return 0;
        }
        PreprocessorNode::resolveMacro(root, false, true, PureString("QD_PS3", 6));
        PreprocessorNode::simplify(root);
        text.clear();
        PreprocessorNode::print(root, text);
    }
    std::vector<SamplerStateList> samplers;
    std::vector<MaterialTechnique> techniques;
    ShaderParseContext ctx(PureString("fuzz", 4), 0);
    // An exact-size copy, so that any read past the text is caught.
    const std::string exact = text;
    bool ok = false;
    try {
        ok = qdParseEffect(samplers, techniques, mode, PureString(exact.data(), static_cast<s32>(exact.size())), ctx);
    } catch (const NumberParseException&) {
        return 0;
    }
    if (ok != ctx.errorText().empty())
        std::abort();
    if (ok && techniques.empty())
        std::abort();
    return 0;
}
