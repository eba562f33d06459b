// The built-in programs' sources: see gpu_gl_fixed.h.
#include "os/gpu/gpu_gl_fixed.h"
#include "os/gpu/gpu_device.h"

namespace Qd::gpugl {

namespace {

std::string n(u32 v) { return std::to_string(v); }

// A material colour from its source: the material's own or a vertex colour.
std::string source(u8 from, u32 material)
{
    return from == GpuMcs::Colour1 ? "aColour0" : from == GpuMcs::Colour2 ? "aColour1" : "uMaterial[" + n(material) + "]";
}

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
    default: e = "uConstant[" + n(stage) + "]"; break;
    }
    if (a & GpuTa::AlphaReplicate)
        e = e + ".aaaa";
    if (a & GpuTa::Complement)
        e = "(vec4(1.0) - " + e + ")";
    return e;
}

// The operation on whole colours x (argument 1), y (argument 2), z (argument 0).
std::string operation(u8 op)
{
    switch (op) {
    case GpuTop::SelectArg1: return "x";
    case GpuTop::SelectArg2: return "y";
    case GpuTop::Modulate: return "x * y";
    case GpuTop::Modulate2x: return "2.0 * x * y";
    case GpuTop::Modulate4x: return "4.0 * x * y";
    case GpuTop::Add: return "x + y";
    case GpuTop::AddSigned: return "x + y - 0.5";
    case GpuTop::AddSigned2x: return "2.0 * (x + y - 0.5)";
    case GpuTop::Subtract: return "x - y";
    case GpuTop::AddSmooth: return "x + y - x * y";
    case GpuTop::BlendDiffuseAlpha: return "mix(y, x, vDiffuse.a)";
    case GpuTop::BlendTextureAlpha: return "mix(y, x, tex.a)";
    case GpuTop::BlendFactorAlpha: return "mix(y, x, uTFactor.a)";
    case GpuTop::BlendTextureAlphaPm: return "x + y * (1.0 - tex.a)";
    case GpuTop::BlendCurrentAlpha: return "mix(y, x, current.a)";
    case GpuTop::ModulateAlphaAddColor: return "x + x.a * y";
    case GpuTop::ModulateColorAddAlpha: return "x * y + x.a";
    case GpuTop::ModulateInvAlphaAddColor: return "(1.0 - x.a) * y + x";
    case GpuTop::ModulateInvColorAddAlpha: return "(vec4(1.0) - x) * y + x.a";
    case GpuTop::DotProduct3: return "vec4(4.0 * dot(x.rgb - 0.5, y.rgb - 0.5))";
    case GpuTop::MultiplyAdd: return "z + x * y";
    case GpuTop::Lerp: return "mix(y, x, z)";
    default: return "x";
    }
}

} // namespace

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
                    "out vec4 vDiffuse;\nout vec4 vSpecular;\n";
    for (u32 c = 0; c < 8; ++c)
        if (k.coordSets & (1u << c))
            s += "in vec4 aTex" + n(c) + ";\nout vec2 vTex" + n(c) + ";\n";
    s += "void main()\n{\n    vec4 p;\n";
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
    s += "    gl_Position = p;\n";
    if (k.lit) {
        s += "    vec3 P = (uWorldView * vec4(aPos.xyz, 1.0)).xyz;\n"
             "    vec3 N = (uNormalMatrix * vec4(aNormal, 0.0)).xyz;\n";
        if (k.normalise)
            s += "    if (dot(N, N) > 0.0) N = normalize(N);\n";
        s += "    vec4 md = " + source(k.diffuseSource, 0) + ";\n    vec4 ma = " + source(k.ambientSource, 1) +
             ";\n    vec4 ms = " + source(k.specularSource, 2) + ";\n    vec4 me = " + source(k.emissiveSource, 3) +
             ";\n    vec3 ambient = uAmbient.rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
        s += std::string("    vec3 V = ") + (k.localViewer ? "normalize(-P)" : "vec3(0.0, 0.0, -1.0)") + ";\n";
        s += "    for (int i = 0; i < " + n(k.lights) + "; ++i) {\n"
             "        ambient += uLightAmbient[i].rgb;\n"
             "        float nl = dot(N, uLightDir[i].xyz);\n"
             "        if (nl > 0.0) {\n"
             "            diffuse += uLightDiffuse[i].rgb * nl;\n";
        if (k.specular)
            s += "            float nh = dot(N, normalize(V + uLightDir[i].xyz));\n"
                 "            if (nh > 0.0) specular += uLightSpecular[i].rgb * pow(nh, uPower);\n";
        s += "        }\n    }\n"
             "    vDiffuse = vec4(clamp(me.rgb + ma.rgb * ambient + md.rgb * diffuse, 0.0, 1.0), md.a);\n"
             "    vSpecular = vec4(clamp(ms.rgb * specular, 0.0, 1.0), ms.a);\n";
    } else {
        s += "    vDiffuse = aColour0;\n    vSpecular = aColour1;\n";
    }
    for (u32 c = 0; c < 8; ++c)
        if (k.coordSets & (1u << c))
            s += "    vTex" + n(c) + " = aTex" + n(c) + ".xy;\n";
    s += "}\n";
    return s;
}

std::string glFixedPixelSource(const GlFixedKey& k)
{
    std::string s = "#version 330 core\n"
                    "in vec4 vDiffuse;\nin vec4 vSpecular;\n"
                    "uniform vec4 uTFactor;\nuniform vec4 uConstant[8];\n"
                    "out vec4 oColour;\n";
    // Only a program drawn with the alpha test has one: a stage that may
    // discard loses the rasteriser's early depth test.
    if (k.alphaTested)
        s += "uniform ivec2 uAlphaTest; // comparison number, reference 0..255\n";
    for (u32 c = 0; c < 8; ++c)
        if (k.coordSets & (1u << c))
            s += "in vec2 vTex" + n(c) + ";\n";
    for (u32 i = 0; i < k.stages; ++i)
        if (k.stage[i].texture)
            s += "uniform sampler2D uTex" + n(i) + ";\n";
    s += "void main()\n{\n    vec4 current = vDiffuse, temp = vec4(0.0);\n";
    for (u32 i = 0; i < k.stages; ++i) {
        const GlFixedStage& t = k.stage[i];
        s += "    {\n";
        // A stage without a texture reads white.
        s += t.texture ? "        vec4 tex = texture(uTex" + n(i) + ", vTex" + n(t.coordSet) + ");\n"
                       : "        vec4 tex = vec4(1.0);\n";
        s += "        vec4 x = " + argument(i, t.colourArg[1]) + ", y = " + argument(i, t.colourArg[2]) +
             ", z = " + argument(i, t.colourArg[0]) + ";\n";
        s += "        vec4 c = clamp(" + operation(t.colourOp) + ", 0.0, 1.0);\n";
        if (t.colourOp == GpuTop::DotProduct3) {
            s += "        float a = c.a;\n"; // the dot product fills alpha too
        } else if (t.alphaOp == GpuTop::Disable) {
            s += "        float a = current.a;\n";
        } else {
            s += "        x = " + argument(i, t.alphaArg[1]) + "; y = " + argument(i, t.alphaArg[2]) + "; z = " +
                 argument(i, t.alphaArg[0]) + ";\n";
            s += "        float a = clamp((" + operation(t.alphaOp) + ").a, 0.0, 1.0);\n";
        }
        s += std::string("        ") + (t.result == GpuTa::Temp ? "temp" : "current") + " = vec4(c.rgb, a);\n";
        s += "    }\n";
    }
    if (k.specular)
        s += "    current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    if (k.alphaTested)
        s += "    {\n"
             "        float a = floor(current.a * 255.0 + 0.5);\n"
             "        float r = float(uAlphaTest.y);\n"
             "        bool pass = uAlphaTest.x == 2 ? a < r\n"
             "                  : uAlphaTest.x == 3 ? a == r\n"
             "                  : uAlphaTest.x == 4 ? a <= r\n"
             "                  : uAlphaTest.x == 5 ? a > r\n"
             "                  : uAlphaTest.x == 6 ? a != r\n"
             "                  : uAlphaTest.x == 7 ? a >= r\n"
             "                  : false;\n"
             "        if (!pass)\n            discard;\n    }\n";
    s += "    oColour = current;\n}\n";
    return s;
}

} // namespace Qd::gpugl
