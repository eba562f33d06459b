// The records an effect source is parsed into: sampler-state lists and
// techniques made of passes, with the material's own state codes. Only the
// fields the effect parser fills are here; the renderer's material records
// carry the compiled programs beside them.
#pragma once
#include "engine/core/types.h"

#include <string>
#include <vector>

namespace Qd {

struct StatePair {
    u32 id = 0;
    u32 value = 0;
    bool operator==(const StatePair&) const = default;
};

struct SamplerStateList {
    std::string name;
    std::vector<StatePair> pairs;
};

struct MaterialPass {
    std::string name;
    std::string vertexEntry;
    std::string vertexProfile;
    std::string pixelEntry;
    std::string pixelProfile;
    std::vector<StatePair> renderStates;
};

// Technique flag from the annotation "bool opaqueWhenSolid = true": the
// technique's colour is its "color" parameter times its textures, faded by
// "fadeHorizontal" and "fadeVertical", so it is opaque whenever those are.
constexpr u32 kMaterialTechniqueOpaqueWhenSolid = 1u << 2;
// Technique flag from the annotation "bool reflection = true": the technique
// adds the planar reflection. A material draws it while a reflection target
// is bound to it, and its default technique (one without the reflection's
// sampling) otherwise.
constexpr u32 kMaterialTechniqueReflection = 1u << 3;
// Technique flags from the annotations "bool unfaded = true" and "bool
// untinted = true": beside a default technique marked opaque when solid,
// the same picture for the parameters where its fades show everything
// (unfaded), and also its colour is 1 1 1 1 (untinted), without the work
// those parameters then leave undone. The material draws the lightest one
// its parameters allow in place of its default technique.
constexpr u32 kMaterialTechniqueUnfaded = 1u << 4;
constexpr u32 kMaterialTechniqueUntinted = 1u << 5;

struct MaterialTechnique {
    std::string name;
    u32 flags = 0;
    u8 variants[16] = {};
    std::vector<MaterialPass> passes;
};

} // namespace Qd
