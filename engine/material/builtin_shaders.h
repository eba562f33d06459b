// The renderer's built-in HLSL sources (data/shaders/, compiled into the
// program): the full-screen vertex shader and the post-processing passes.
#pragma once
#include <string_view>

namespace Qd {

// The source of a built-in shader by file name ("copy_ps.hlsl"); empty for
// a name that is not built in.
std::string_view qdBuiltinShader(std::string_view name);

} // namespace Qd
