// Program compiles for every target through the shader cache: a request seen
// before (same key, source, entry, profile and macros) returns the stored
// outcome, a failure included. Outputs are replaced, never appended to.
//
// Direct3D 9 (modes 0 and 2) and Direct3D 11 compile with the run-time HLSL
// compiler of os/shader (the Direct3D 11 code is a SPIR-V module, reflected
// from itself). The Xbox 360 compiler library (mode 1) and the CELL and Cafe
// SDKs are not on this system: those requests fail with a "not available"
// message, cached like any outcome.
#pragma once
#include "engine/core/string.h"
#include "engine/shaders/material_records.h"
#include "engine/shaders/shader_cache.h"
#include "engine/shaders/shader_constant.h"
#include "os/shader/shader_compiler.h"

#include <string>
#include <vector>

namespace Qd {

enum class D3D9CompileMode : s32 { Plain = 0, Xbox360 = 1, Retail = 2 };

// The compiler's macro list: the target's own definition first (mode 1
// "QD_XBOX360", mode 2 "QD_D3D9_RETAIL", Direct3D 11 "QD_D3D11", each "1"),
// then each caller text split at its first "=" (a text without one defines
// that name as "1").
std::vector<OsShaderMacro> qdCompilerMacros(ShaderTarget target, const std::vector<String>& macros);

// The profile the Direct3D 11 compiler is asked for ("vs_3_0" and "ps_3_0"
// become the level 9_1 profiles).
std::string qdD3D11Profile(PureString profile);

void qdCompileProgramD3D9(const std::vector<String>& macros, std::vector<u8>& code, D3D9CompileMode mode, u32 key,
                          std::vector<ShaderConstantInfo>& parameters, std::vector<std::vector<u8>>* defaults,
                          String& messages, PureString source, PureString entry, PureString profile);
void qdCompileProgramD3D11(std::vector<u8>& code, std::vector<ShaderConstantInfo>& parameters, PureString source,
                           u32 key, PureString entry, PureString profile, const std::vector<String>& macros,
                           std::vector<std::vector<u8>>* defaults, String& messages);
void qdCompileProgramCell(const std::vector<String>& macros, std::vector<u8>& code, PureString source, u32 key,
                          PureString entry, PureString profile, std::vector<ShaderConstantInfo>& parameters,
                          std::vector<std::vector<u8>>* defaults, String& messages);
void qdCompileProgramCafe(std::vector<u8>& code, String& messages, PureString source, u32 key, PureString entry,
                          PureString profile);

// Preprocesses (target macros resolved as undefined, lines kept) and parses
// (state mode 0) an effect source once per distinct source; the outputs view
// the cache's entry and stay valid while the cache holds it. False with the
// messages in `errors` when the source does not preprocess or parse; that
// outcome is kept too.
bool qdPrepareEffectSourceD3D9(const std::vector<SamplerStateList>*& samplers,
                               const std::vector<MaterialTechnique>*& techniques, PureString& expanded,
                               PureString source, PureString materialName, PureString sourceName, std::string* errors);

} // namespace Qd
