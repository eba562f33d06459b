// The built-in programs' sources: see gpu_gl_fixed.h.
#include "os/gpu/gpu_gl_fixed.h"
#include "os/gpu/gpu_device.h"

namespace Qd::gpugl {

namespace {

// Writes the GLSL 3.30 text of the built-in programs from a GlFixedKey; no GL call is made here,
// and equal keys give equal text. glFixedVertexSource writes positions, lighting and texture
// coordinates, and glFixedPixelSource writes the chain of texture stages, the added specular and
// the alpha test. Either one can stand beside a shader object instead: glShaderVaryings finds
// which colours and coordinates that shader declares, and the key's varyings make the built-in
// half declare the same. Names such as vTex0 and kv_TEXCOORD0 are the contract between two halves
// and have to change in both together.
std::string n(u32 v) { return std::to_string(v); }

// A material colour from its source: the material's own or a vertex colour.
std::string source(u8 from, u32 material)
{
    // The index counts diffuse, ambient, specular, emissive. With material 2, Colour2 gives
    // aColour1, and a source that is neither vertex colour gives uMaterial[2].
    return from == GpuMcs::Colour1 ? "aColour0" : from == GpuMcs::Colour2 ? "aColour1" : "uMaterial[" + n(material) + "]";
}

// Builds the GLSL expression of one stage argument: the masked bits choose a register, then the
// two flags wrap it. The names it returns exist only inside a stage block of the pixel program.
std::string argument(u32 stage, u8 a)
{
    std::string e;
    switch (a & GpuTa::SelectMask) {
    case GpuTa::Diffuse: e = "vDiffuse"; break;
    case GpuTa::Current: e = "current"; break;
    case GpuTa::Texture: e = "tex"; break;
    case GpuTa::TFactor: e = "uTFactor"; break;
    case GpuTa::Specular: e = "vSpecular"; break;
    case GpuTa::Temp: e = "temp"; break;
    // A selector with no case of its own reads the stage's constant.
    default: e = "uConstant[" + n(stage) + "]"; break;
    }
    // Replication comes before the complement, so Texture with both flags gives (vec4(1.0) -
    // tex.aaaa).
    if (a & GpuTa::AlphaReplicate)
        e = e + ".aaaa";
    if (a & GpuTa::Complement)
        e = "(vec4(1.0) - " + e + ")";
    return e;
}

// The operation on whole colours x (argument 1), y (argument 2), z (argument 0).
std::string operation(u8 op)
{
    // The expressions come back without outer parentheses, so a caller that appends to one must
    // add them: "x + y" followed by .a would take the alpha of y alone.
    switch (op) {
    case GpuTop::SelectArg1: return "x";
    case GpuTop::SelectArg2: return "y";
    case GpuTop::Modulate: return "x * y";
    case GpuTop::Modulate2x: return "2.0 * x * y";
    case GpuTop::Modulate4x: return "4.0 * x * y";
    case GpuTop::Add: return "x + y";
    // Argument 2 acts as a signed offset around 0.5: x = 0.7 with y = 0.5 stays 0.7, and with y =
    // 0.2 becomes 0.4.
    case GpuTop::AddSigned: return "x + y - 0.5";
    case GpuTop::AddSigned2x: return "2.0 * (x + y - 0.5)";
    case GpuTop::Subtract: return "x - y";
    case GpuTop::AddSmooth: return "x + y - x * y";
    // mix(y, x, a) is y * (1 - a) + x * a, so an alpha of 1 gives argument 1 and an alpha of 0
    // gives argument 2.
    case GpuTop::BlendDiffuseAlpha: return "mix(y, x, vDiffuse.a)";
    case GpuTop::BlendTextureAlpha: return "mix(y, x, tex.a)";
    case GpuTop::BlendFactorAlpha: return "mix(y, x, uTFactor.a)";
    case GpuTop::BlendTextureAlphaPm: return "x + y * (1.0 - tex.a)";
    case GpuTop::BlendCurrentAlpha: return "mix(y, x, current.a)";
    case GpuTop::ModulateAlphaAddColor: return "x + x.a * y";
    case GpuTop::ModulateColorAddAlpha: return "x * y + x.a";
    case GpuTop::ModulateInvAlphaAddColor: return "(1.0 - x.a) * y + x";
    case GpuTop::ModulateInvColorAddAlpha: return "(vec4(1.0) - x) * y + x.a";
    // Moves both colours from 0..1 to -0.5..0.5; the factor 4 makes up for the two halved ranges.
    // For x and y both (0.5, 0.5, 1.0) the result is 4 * 0.25 = 1.
    case GpuTop::DotProduct3: return "vec4(4.0 * dot(x.rgb - 0.5, y.rgb - 0.5))";
    case GpuTop::MultiplyAdd: return "z + x * y";
    case GpuTop::Lerp: return "mix(y, x, z)";
    // texNext is the next stage's texel, which glFixedPixelSource samples ahead of this stage's
    // block.
    case GpuTop::PreModulate: return "x * texNext";
    // An operation without a case passes argument 1 through.
    default: return "x";
    }
}

// The vertex program's statement that gives stage i's coordinates to `out`.
std::string stageCoordinates(const GlFixedKey& k, u32 i, const std::string& out)
{
    const GlFixedStage& t = k.stage[i];
    std::string c;
    switch (t.generate) {
    // N and P are declared in main only when the key has lit or cameraSpace set. A stage that
    // generates coordinates needs one of the two, or the program does not compile.
    case 1: c = "vec4(N, 1.0)"; break;
    case 2: c = "vec4(P, 1.0)"; break;
    case 3: // the view direction mirrored in the normal
        // reflect() takes the direction from the eye to the vertex: P itself, with the eye at the
        // origin, or straight along +z when the viewer counts as infinitely far away.
        c = std::string("vec4(reflect(") + (k.localViewer ? "normalize(P)" : "vec3(0.0, 0.0, 1.0)") + ", N), 1.0)";
        break;
    default: {
        // A matrix takes a set of n components with 1 after them and 0
        // beyond: a plane set's translation stands in the matrix's third row.
        const std::string a = "aTex" + n(t.coordSet);
        // With no matrix the set passes unchanged. Otherwise a set (u, v) becomes (u, v, 1, 0),
        // and a size of 0 takes that same last arm.
        c = !t.count || t.setSize >= 4 ? a
          : t.setSize == 3 ? "vec4(" + a + ".xyz, 1.0)"
          : t.setSize == 1 ? "vec4(" + a + ".x, 1.0, 0.0, 0.0)"
                           : "vec4(" + a + ".xy, 1.0, 0.0)";
    }
    }
    if (!t.count)
        return "    " + out + " = " + c + ";\n";
    // Components past the count read 0.
    static const char* const kept[5] = {"", "vec4(1.0, 0.0, 0.0, 0.0)", "vec4(1.0, 1.0, 0.0, 0.0)",
                                        "vec4(1.0, 1.0, 1.0, 0.0)", "vec4(1.0)"};
    // The factor clears what the count leaves out: with a count of 2, (a, b, c, d) becomes (a, b,
    // 0, 0). The table ends at 4, so the count must not exceed it.
    return "    " + out + " = (uTexMatrix[" + n(i) + "] * " + c + ") * " + kept[t.count] + ";\n";
}

// Indexed by component count. Entry 0 is a filler: a size of 0 means the varying is absent, and
// callers test for that first.
const char* const kVecType[5] = {"", "float", "vec2", "vec3", "vec4"};

// A vec4 as n components, and n components as a vec4 (0 then 1 after them).
std::string narrowed(const std::string& v, u8 size)
{
    static const char* const swizzle[5] = {"", ".x", ".xy", ".xyz", ""};
    // narrowed("c", 2) gives c.xy; a size of 4 needs no swizzle.
    return v + swizzle[size];
}
std::string widened(const std::string& v, u8 size)
{
    // The tail also closes the parenthesis: widened("kv_TEXCOORD0", 2) gives vec4(kv_TEXCOORD0,
    // 0.0, 1.0). Size 0 would leave it open, so callers must exclude it.
    static const char* const tail[5] = {"", ", 0.0, 0.0, 1.0)", ", 0.0, 1.0)", ", 1.0)", ")"};
    return "vec4(" + v + tail[size];
}

// GLSL matches a vertex output to a pixel input by name, so both sources take their names from
// here.
std::string semantic(bool colour, u32 index) { return (colour ? "kv_COLOR" : "kv_TEXCOORD") + n(index); }

} // namespace

// Reads the text line by line instead of parsing GLSL: "out vec2 kv_TEXCOORD3;" at the start of a
// line sets texcoord[3] to 2. A declaration that is indented, has another qualifier in front, or
// has anything after its semicolon is passed over and counts as absent.
GlFixedVaryings glShaderVaryings(const std::string& glsl, bool outputs)
{
    GlFixedVaryings v;
    const std::string qualifier = outputs ? "out " : "in ";
    for (size_t at = 0; at < glsl.size();) {
        size_t end = glsl.find('\n', at);
        // A last line without a newline ends at the text's end; at then moves past the size and
        // the loop stops.
        if (end == std::string::npos)
            end = glsl.size();
        const std::string line = glsl.substr(at, end - at);
        at = end + 1;
        // The qualifier includes its space, so "int" does not pass for "in ".
        if (line.compare(0, qualifier.size(), qualifier) != 0)
            continue;
        const size_t space = line.find(' ', qualifier.size());
        if (space == std::string::npos)
            continue;
        const std::string type = line.substr(qualifier.size(), space - qualifier.size());
        u8 size = 0;
        // Types other than float and vec2 to vec4 leave size at 0, which keeps the loop below from
        // running.
        for (u8 s = 1; s <= 4; ++s)
            if (type == kVecType[s])
                size = s;
        const std::string name = line.substr(space + 1);
        for (u32 i = 0; i < 8 && size; ++i) {
            if (i < 2 && name == semantic(true, i) + ";")
                v.colour[i] = size;
            if (name == semantic(false, i) + ";")
                v.texcoord[i] = size;
        }
    }
    return v;
}

// Writes main in a fixed order: position, camera-space vectors, colours, stage coordinates, then
// the copies into a shader object's varyings. Lighting and generated coordinates read P and N, and
// the copies read the finished colours, so the blocks cannot trade places.
std::string glFixedVertexSource(const GlFixedKey& k)
{
    std::string s = "#version 330 core\n"
                    "in vec4 aPos;\nin vec4 aColour0;\nin vec4 aColour1;\nin vec3 aNormal;\n"
                    "uniform mat4 uWvp;\nuniform mat4 uWorldView;\nuniform mat4 uNormalMatrix;\n"
                    "uniform vec4 uViewport; // x, y, width, height in pixels\n"
                    "uniform vec4 uLightDir[8]; // towards the light, in view space\n"
                    "uniform vec4 uLightDiffuse[8];\nuniform vec4 uLightSpecular[8];\nuniform vec4 uLightAmbient[8];\n"
                    "uniform vec4 uMaterial[4]; // diffuse, ambient, specular, emissive\n"
                    "uniform float uPower;\nuniform vec4 uAmbient;\n"
                    "uniform mat4 uTexMatrix[8];\n";
    // When a shader object follows, the two colours become plain globals: the code below still
    // writes them under the same names, and only the kv_ varyings leave the stage.
    s += k.feedsShader ? "vec4 vDiffuse;\nvec4 vSpecular;\n" : "out vec4 vDiffuse;\nout vec4 vSpecular;\n";
    for (u32 i = 0; i < 8 && k.feedsShader; ++i)
        if (const u8 size = i < 2 ? k.varyings.colour[i] : 0)
            s += std::string("out ") + kVecType[size] + " " + semantic(true, i) + ";\n";
    for (u32 i = 0; i < 8 && k.feedsShader; ++i)
        if (const u8 size = k.varyings.texcoord[i])
            s += std::string("out ") + kVecType[size] + " " + semantic(false, i) + ";\n";
    // Bit c declares aTex of that number: coordSets 5 declares aTex0 and aTex2. A set that a stage
    // reads must have its bit here.
    for (u32 c = 0; c < 8; ++c)
        if (k.coordSets & (1u << c))
            s += "in vec4 aTex" + n(c) + ";\n";
    for (u32 i = 0; i < k.stages; ++i)
        if (k.stage[i].texture)
            s += "out vec4 vTex" + n(i) + ";\n";
    s += "void main()\n{\n    vec4 p;\n";
    // aPos.w holds 1 / w, and multiplying by w again lets GL's divide restore the position while
    // varyings interpolate in perspective. In a viewport 100 wide at x 0, pixel 0 gives 0.5 / 100
    // * 2 - 1 = -0.99, the first pixel's centre in GL.
    if (k.pretransformed) {
        // Screen pixels with whole-pixel centres; targets keep rows from the
        // top at GL row 0, so y grows with the GL row.
        s += "    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
             "    vec2 ndc = vec2((aPos.x - uViewport.x + 0.5) / uViewport.z * 2.0 - 1.0,\n"
             "                    (aPos.y - uViewport.y + 0.5) / uViewport.w * 2.0 - 1.0);\n"
             "    p = vec4(ndc * w, (aPos.z * 2.0 - 1.0) * w, w);\n";
    } else {
        // Depth 0..w to -w..w; y flipped so that the top row is GL row 0;
        // the half-pixel shift moves whole-pixel centres onto GL's centres.
        s += "    p = uWvp * vec4(aPos.xyz, 1.0);\n"
             "    p.z = p.z * 2.0 - p.w;\n    p.y = -p.y;\n"
             "    p.x += p.w / uViewport.z;\n    p.y += p.w / uViewport.w;\n";
    }
    // For a transformed vertex the shift p.w / uViewport.z becomes 1 / width after GL's divide:
    // 0.01 in a viewport 100 wide, half of a pixel's 0.02.
    s += "    gl_Position = p;\n";
    if (k.lit || k.cameraSpace) {
        // Pre-transformed vertices have no camera space: their coordinates
        // are generated from the position and normal as given.
        if (k.pretransformed)
            s += "    vec3 P = aPos.xyz;\n    vec3 N = aNormal;\n";
        else
            s += "    vec3 P = (uWorldView * vec4(aPos.xyz, 1.0)).xyz;\n"
                 "    vec3 N = (uNormalMatrix * vec4(aNormal, 0.0)).xyz;\n";
        // normalize() of a zero vector is undefined, so a missing normal stays zero and gets no
        // diffuse light.
        if (k.normalise)
            s += "    if (dot(N, N) > 0.0) N = normalize(N);\n";
    }
    if (k.lit) {
        s += "    vec4 md = " + source(k.diffuseSource, 0) + ";\n    vec4 ma = " + source(k.ambientSource, 1) +
             ";\n    vec4 ms = " + source(k.specularSource, 2) + ";\n    vec4 me = " + source(k.emissiveSource, 3) +
             ";\n    vec3 ambient = uAmbient.rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
        // V points from the vertex to the viewer, the opposite of the direction used for reflected
        // coordinates.
        s += std::string("    vec3 V = ") + (k.localViewer ? "normalize(-P)" : "vec3(0.0, 0.0, -1.0)") + ";\n";
        // The light count is written into the text as a constant and must not exceed 8, the length
        // of the light arrays.
        s += "    for (int i = 0; i < " + n(k.lights) + "; ++i) {\n"
             "        ambient += uLightAmbient[i].rgb;\n"
             "        float nl = dot(N, uLightDir[i].xyz);\n"
             "        if (nl > 0.0) {\n"
             "            diffuse += uLightDiffuse[i].rgb * nl;\n";
        // Sits inside the test for nl, so a light behind the surface gives no highlight. The test
        // for nh keeps pow() away from a negative base, where its result is undefined.
        if (k.specular)
            s += "            float nh = dot(N, normalize(V + uLightDir[i].xyz));\n"
                 "            if (nh > 0.0) specular += uLightSpecular[i].rgb * pow(nh, uPower);\n";
        s += "        }\n    }\n"
             "    vDiffuse = vec4(clamp(me.rgb + ma.rgb * ambient + md.rgb * diffuse, 0.0, 1.0), md.a);\n"
             "    vSpecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), ms.a);\n";
    } else if (k.feedsShader) { // a colour the vertices lack reads white diffuse, black specular
        s += std::string("    vDiffuse = ") + (k.vertexColours & 1 ? "aColour0" : "vec4(1.0)") + ";\n";
        s += std::string("    vSpecular = ") + (k.vertexColours & 2 ? "aColour1" : "vec4(0.0)") + ";\n";
    } else {
        // Both attributes are read unconditionally; one whose array is off reads the attribute's
        // constant value, which must then hold the colour meant.
        s += "    vDiffuse = aColour0;\n    vSpecular = aColour1;\n";
    }
    for (u32 i = 0; i < k.stages; ++i)
        if (k.stage[i].texture)
            s += stageCoordinates(k, i, "vTex" + n(i));
    if (k.feedsShader) {
        for (u32 i = 0; i < 2; ++i)
            if (k.varyings.colour[i])
                s += "    " + semantic(true, i) + " = " + narrowed(i ? "vSpecular" : "vDiffuse", k.varyings.colour[i]) + ";\n";
        for (u32 i = 0; i < 8; ++i)
            if (k.varyings.texcoord[i]) {
                // The braces give each coordinate its own c, declared by the text passed as the
                // output name. The set's number also picks the stage, even at or beyond k.stages,
                // so that stage entry must be filled in the key.
                s += "    {\n" + stageCoordinates(k, i, "    vec4 c");
                s += "        " + semantic(false, i) + " = " + narrowed("c", k.varyings.texcoord[i]) + ";\n    }\n";
            }
    }
    s += "}\n";
    return s;
}

namespace {

// Stage i's texel, into t<i>: its coordinates (projected, and offset by
// the bump stage before it), a cube read by direction.
std::string sample(const GlFixedKey& k, u32 i)
{
    const GlFixedStage& t = k.stage[i];
    const std::string v = "vTex" + n(i), out = "    vec4 t" + n(i) + " = ";
    if (!t.texture)
        return out + "vec4(1.0);\n"; // a stage without a texture reads white
    // A direction is neither divided nor shifted, so projection and a preceding bump stage leave a
    // cube's coordinates alone.
    if (t.texture == GlFixedTexture::Cube)
        return out + "texture(uTex" + n(i) + ", " + v + ".xyz);\n";
    std::string uv = v + ".xy";
    // Divides by the last component the count keeps: with a count of 3, (2, 4, 2) samples at (1,
    // 2).
    if (t.projected && t.count >= 2) {
        static const char* const last[5] = {"", ".x", ".y", ".z", ".w"};
        uv = "(" + uv + " / " + v + last[t.count] + ")";
    }
    // The variables bump and luminance exist only when the key has bumped set, so a key with
    // either bump operation must set it.
    const bool bumped = i > 0 && (k.stage[i - 1].colourOp == GpuTop::BumpEnvMap ||
                                  k.stage[i - 1].colourOp == GpuTop::BumpEnvMapLuminance);
    if (bumped)
        uv = "(" + uv + " + bump)";
    std::string e = out + "texture(uTex" + n(i) + ", " + uv + ");\n";
    if (bumped && k.stage[i - 1].colourOp == GpuTop::BumpEnvMapLuminance)
        e += "    t" + n(i) + ".rgb *= luminance;\n";
    return e;
}

} // namespace

// Writes one block per stage; each reads the registers current and temp and replaces one of them.
// The texels t0, t1 and so on are declared outside the blocks, so that one stage can read the
// texel of the next.
std::string glFixedPixelSource(const GlFixedKey& k)
{
    std::string s = "#version 330 core\n"
                    "uniform vec4 uTFactor;\nuniform vec4 uConstant[8];\n"
                    "out vec4 oColour;\n";
    // Fed by a vertex shader, the colours and coordinates come from its
    // varyings: white diffuse, black specular and zeros where it has none.
    std::string fed;
    // GLSL allows no assignments outside a function, so they collect in fed while the declarations
    // are written and are pasted in at the start of main.
    if (k.fedByShader) {
        s += "vec4 vDiffuse, vSpecular;\n";
        for (u32 i = 0; i < 2; ++i)
            if (const u8 size = k.varyings.colour[i])
                s += std::string("in ") + kVecType[size] + " " + semantic(true, i) + ";\n";
        for (u32 i = 0; i < 8; ++i)
            if (const u8 size = k.varyings.texcoord[i])
                s += std::string("in ") + kVecType[size] + " " + semantic(false, i) + ";\n";
        for (u32 i = 0; i < 2; ++i)
            fed += std::string("    ") + (i ? "vSpecular" : "vDiffuse") + " = " +
                   (k.varyings.colour[i] ? widened(semantic(true, i), k.varyings.colour[i]) : i ? "vec4(0.0)" : "vec4(1.0)") +
                   ";\n";
        for (u32 i = 0; i < k.stages; ++i)
            if (k.stage[i].texture) {
                // The stage's coordinate set, not its own number, picks the varying: stage 1 with
                // set 0 reads kv_TEXCOORD0.
                const u8 set = k.stage[i].coordSet, size = k.varyings.texcoord[set];
                fed += "    vTex" + n(i) + " = " + (size ? widened(semantic(false, set), size) : "vec4(0.0, 0.0, 0.0, 1.0)") + ";\n";
            }
    } else {
        s += "in vec4 vDiffuse;\nin vec4 vSpecular;\n";
    }
    if (k.bumped)
        s += "uniform vec4 uBumpMatrix[8]; // 00, 01, 10, 11\nuniform vec4 uBumpLuminance[8]; // scale, offset\n";
    // Only a program drawn with the alpha test has one: a stage that may
    // discard loses the rasteriser's early depth test.
    // (named as a shader pair's, when the program is one)
    const std::string alphaTest = k.fedByShader ? "kv_AlphaTest" : "uAlphaTest";
    if (k.alphaTested)
        s += "uniform ivec2 " + alphaTest + "; // comparison number, reference 0..255\n";
    for (u32 i = 0; i < k.stages; ++i)
        if (k.stage[i].texture) {
            s += std::string(k.fedByShader ? "" : "in ") + "vec4 vTex" + n(i) + ";\n";
            s += std::string("uniform ") + (k.stage[i].texture == GlFixedTexture::Cube ? "samplerCube" : "sampler2D") +
                 " uTex" + n(i) + ";\n";
        }
    s += "void main()\n{\n" + fed + "    vec4 current = vDiffuse, temp = vec4(0.0);\n";
    if (k.bumped)
        s += "    vec2 bump = vec2(0.0);\n    float luminance = 1.0;\n";
    u32 sampled = 0; // stages whose texel is read
    for (u32 i = 0; i < k.stages; ++i) {
        const GlFixedStage& t = k.stage[i];
        // The stage before may have sampled this texel already; a second declaration of the same
        // name in one scope would not compile.
        if (!(sampled & (1u << i)))
            s += sample(k, i);
        sampled |= 1u << i;
        // Premodulate reads the next stage's texel.
        const bool next = i + 1 < k.stages && (t.colourOp == GpuTop::PreModulate || t.alphaOp == GpuTop::PreModulate);
        if (next) {
            s += sample(k, i + 1);
            sampled |= 1u << (i + 1);
        }
        s += "    {\n";
        s += "        vec4 tex = t" + n(i) + ", texNext = " + (next ? "t" + n(i + 1) : std::string("vec4(1.0)")) +
             ";\n";
        // The argument indices 1, 2, 0 become x, y, z, the order operation() expects.
        s += "        vec4 x = " + argument(i, t.colourArg[1]) + ", y = " + argument(i, t.colourArg[2]) +
             ", z = " + argument(i, t.colourArg[0]) + ";\n";
        const bool bump = t.colourOp == GpuTop::BumpEnvMap || t.colourOp == GpuTop::BumpEnvMapLuminance;
        // A signed plane's channels come back as bytes and are read as two's complement: 127 gives
        // 1, 255 gives -1 / 127, and 128 gives -128 / 127, raised to -1.
        if (bump) {
            // The texel's first two channels offset the next stage's
            // coordinates through the stage's matrix; the colour goes on.
            s += t.texture == GlFixedTexture::SignedPlane
                     ? "        vec2 b = floor(tex.rg * 255.0 + 0.5);\n"
                       "        vec2 d = max((b - step(127.5, b) * 256.0) / 127.0, -1.0);\n"
                     : "        vec2 d = tex.rg;\n";
            // The offset is the row vector d times the matrix: u takes entries 00 and 10, v takes
            // 01 and 11.
            s += "        vec4 m = uBumpMatrix[" + n(i) + "];\n"
                 "        bump = vec2(m.x * d.x + m.z * d.y, m.y * d.x + m.w * d.y);\n";
            if (t.colourOp == GpuTop::BumpEnvMapLuminance)
                s += "        luminance = clamp(tex.b * uBumpLuminance[" + n(i) + "].x + uBumpLuminance[" + n(i) +
                     "].y, 0.0, 1.0);\n";
            s += "        vec4 c = current;\n";
        } else {
            // Each stage is clamped before the next reads it: Modulate2x of 0.8 and 0.8 gives
            // 1.28, kept as 1.
            s += "        vec4 c = clamp(" + operation(t.colourOp) + ", 0.0, 1.0);\n";
        }
        // Tested ahead of the alpha operation, which a dot product stage therefore ignores.
        if (t.colourOp == GpuTop::DotProduct3) {
            s += "        float a = c.a;\n"; // the dot product fills alpha too
        } else if (t.alphaOp == GpuTop::Disable) {
            s += "        float a = current.a;\n";
        } else {
            s += "        x = " + argument(i, t.alphaArg[1]) + "; y = " + argument(i, t.alphaArg[2]) + "; z = " +
                 argument(i, t.alphaArg[0]) + ";\n";
            // The operation runs on whole colours and only its alpha is kept, so the same
            // expressions serve colour and alpha.
            s += "        float a = clamp((" + operation(t.alphaOp) + ").a, 0.0, 1.0);\n";
        }
        // Only current reaches the output; what a stage leaves in temp counts only if a later
        // stage reads it.
        s += std::string("        ") + (t.result == GpuTa::Temp ? "temp" : "current") + " = vec4(c.rgb, a);\n";
        s += "    }\n";
    }
    if (k.specular)
        s += "    current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    // Alpha is rounded to 0..255 so that equality with the reference can hold: 0.5 becomes 128,
    // which against a reference of 128 fails test 5 and passes test 7. A number outside 2 to 7
    // discards every pixel, so a comparison that lets all pass needs a key without alphaTested.
    if (k.alphaTested)
        s += "    {\n"
             "        ivec2 test = " + alphaTest + ";\n"
             "        float a = floor(current.a * 255.0 + 0.5);\n"
             "        float r = float(test.y);\n"
             "        bool pass = test.x == 2 ? a < r\n"
             "                  : test.x == 3 ? a == r\n"
             "                  : test.x == 4 ? a <= r\n"
             "                  : test.x == 5 ? a > r\n"
             "                  : test.x == 6 ? a != r\n"
             "                  : test.x == 7 ? a >= r\n"
             "                  : false;\n"
             "        if (!pass)\n            discard;\n    }\n";
    s += "    oColour = current;\n}\n";
    return s;
}

} // namespace Qd::gpugl
