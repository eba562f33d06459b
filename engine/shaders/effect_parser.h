// The effect-file parser: walks a preprocessed material source for its
// sampler declarations (with sampler_state blocks) and techniques (passes
// naming their vertex and pixel functions and setting render states), in
// Direct3D style state mode 0 or GL style state mode 1. Everything else in the
// text is passed over. The first error is reported through the context and
// ends the parse.
#pragma once
#include "engine/core/string.h"
#include "engine/shaders/material_records.h"
#include "engine/shaders/parse_context.h"

#include <vector>

namespace Qd {

// True when the whole text parsed and at least one technique was found.
// Records are appended before they are filled, so after a failure the arrays
// hold the partly filled ones. A "#line " without a number throws
// NumberParseException.
bool qdParseEffect(std::vector<SamplerStateList>& samplers, std::vector<MaterialTechnique>& techniques, s32 stateMode,
                   PureString text, ShaderParseContext& context);

} // namespace Qd
