// Internal to the GL backend: the built-in programs that stand for the
// fixed-function pipeline. A key names one combination of the states that
// change the code (pre-transformed or lit vertices, the lights in use, the
// colour sources, the texture stages up to the first disabled one); the
// device generates a program per key once and keeps it. Values that do not
// change the code (matrices, colours, the alpha reference) are uniforms.
#pragma once
#include "os/core/os_types.h"
#include <cstring>
#include <string>

namespace Qd::gpugl {

constexpr u32 kGlFixedStages = 8;
constexpr u32 kGlFixedLights = 8;

// Attribute locations of the built-in programs.
namespace GlFixedAttr {
constexpr u32 Position = 0;
constexpr u32 Colour0 = 1;
constexpr u32 TexCoord0 = 2; // to 9
constexpr u32 Normal = 10;
constexpr u32 Colour1 = 11;
} // namespace GlFixedAttr

// What a stage samples.
namespace GlFixedTexture {
constexpr u8 None = 0;
constexpr u8 Plane = 1;
constexpr u8 Cube = 2;
constexpr u8 SignedPlane = 3; // a plane whose first two channels hold signed bytes (bump offsets)
} // namespace GlFixedTexture

struct GlFixedStage {
    u8 colourOp = 0, colourArg[3] = {}, alphaOp = 0, alphaArg[3] = {}; // arguments 0, 1, 2
    u8 result = 0;
    u8 texture = 0;   // GlFixedTexture
    // The stage's coordinates: a vertex set, or generated in camera space
    // (1 normal, 2 position, 3 reflection vector), then through the stage's
    // matrix when count is 1 to 4 (projected: divided by the last one kept).
    u8 coordSet = 0;
    u8 generate = 0;
    u8 count = 0;
    u8 projected = 0;
    u8 setSize = 0;   // components of the vertex set, when a matrix takes it
};

// The values passed between a shader stage and a built-in one, named after
// their semantics (kv_COLOR0, kv_TEXCOORD3, ...): components of each, 0 for
// none.
struct GlFixedVaryings {
    u8 colour[2] = {};
    u8 texcoord[8] = {};
};

// The varyings a shader stage's source declares `in` (a pixel stage) or
// `out` (a vertex stage).
GlFixedVaryings glShaderVaryings(const std::string& glsl, bool outputs);

// Bytes only, compared and copied as a whole.
struct GlFixedKey {
    u8 pretransformed = 0;
    u8 lit = 0;
    u8 lights = 0;       // enabled lights, packed in index order
    u8 normalise = 0;
    u8 specular = 0;     // specular added after the stages
    u8 localViewer = 0;
    u8 diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0; // 0 material, 1/2 colour 1/2
    u8 coordSets = 0;    // bit per vertex texture-coordinate set the stages read
    u8 stages = 0;       // stages before the first disabled one
    u8 alphaTested = 0;  // the alpha test is on with a comparison other than always
    u8 cameraSpace = 0;  // a stage generates coordinates
    u8 transformed = 0;  // a stage has a matrix
    u8 bumped = 0;       // a stage offsets the next one's coordinates
    // The vertex program feeding a pixel shader (texture coordinate n is
    // stage n's), or the pixel program fed by a vertex shader, whose
    // varyings these are; the vertex colours the vertices have (bits 0, 1).
    u8 feedsShader = 0, fedByShader = 0;
    u8 vertexColours = 0;
    GlFixedVaryings varyings;
    GlFixedStage stage[kGlFixedStages] = {};

    bool operator==(const GlFixedKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

std::string glFixedVertexSource(const GlFixedKey& key);
std::string glFixedPixelSource(const GlFixedKey& key);

} // namespace Qd::gpugl
