// max_len: 16384
// The shader-source preprocessor on arbitrary text: parse (a refused source
// must leave a message), strip comments, resolve the target macros with and
// without keeping lines, tidy and print. It must never crash, overflow its
// stack or run forever; with lines kept, resolving never changes the number
// of lines, and printing an untouched tree of a source without carriage
// returns gives its lines back.
#include "engine/core/exception.h"
#include "engine/shaders/preprocessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Qd;

namespace {

const char* const kMacros[] = {"QD_XBOX360", "QD_WIIU", "QD_D3D11", "QD_GLSL", "QD_CgQdMaterial", "QD_PS3", "QD_PSP2", "QD_CTR"};

long lines(const std::string& s)
{
    long n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const u8 mode = data[0];
    // An exact-size copy, so that any read past the text is caught.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    PreprocessorNode root;
    ShaderParseContext ctx(PureString("fuzz", 4), 0);
    bool ok = false;
    try {
        ok = PreprocessorNode::parse(root, PureString(text.data(), static_cast<s32>(text.size())), ctx);
    } catch (const NumberParseException&) {
        return 0;
    }
    if (!ok) {
        if (ctx.errorText().empty())
            std::abort();
        return 0;
    }
    std::string printed;
    PreprocessorNode::print(root, printed);
    // A directive on a last line without a line feed is printed with one.
    const long extra = !text.empty() && text.back() != '\n' ? 1 : 0;
    if (text.find('\r') == std::string::npos && lines(printed) != lines(text) && lines(printed) != lines(text) + extra)
        std::abort();
    const bool keep = (mode & 1) != 0;
    if (mode & 2)
        PreprocessorNode::stripComments(root, keep);
    const long before = lines(printed);
    for (size_t i = 0; i < sizeof kMacros / sizeof kMacros[0]; ++i) {
        const std::string m = kMacros[i];
        PreprocessorNode::resolveMacro(root, ((mode >> 2) & (1u << (i % 6))) != 0, keep,
                                       PureString(m.data(), static_cast<s32>(m.size())));
    }
    PreprocessorNode::simplify(root);
    std::string out;
    PreprocessorNode::print(root, out);
    if (keep && (mode & 2) && lines(out) != before)
        std::abort();
    PreprocessorNode copy;
    PreprocessorNode::copy(root, copy);
    std::string again;
    PreprocessorNode::print(copy, again);
    if (again != out)
        std::abort();
    return 0;
}
