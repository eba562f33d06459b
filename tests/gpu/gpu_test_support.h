// Shared pieces of the device tests: a triangle-pair scene drawn the same way
// on every backend, and an image from a picture of characters.
#pragma once
#include "os/gpu/gpu_device.h"
#include <string>
#include <vector>

namespace Qd::GpuTest {

constexpr u32 kRed = 0xFFFF0000u;
constexpr u32 kGreen = 0xFF00FF00u;
constexpr u32 kBlue = 0xFF0000FFu;
constexpr u32 kWhite = 0xFFFFFFFFu;

// '.' blue, 'r' red, 'g' green, 'w' white: one string per row, top row first.
inline GpuImage picture(const std::vector<std::string>& rows)
{
    GpuImage img;
    img.height = u32(rows.size());
    img.width = u32(rows[0].size());
    for (const auto& r : rows)
        for (char c : r)
            img.pixels.push_back(c == 'r' ? kRed : c == 'g' ? kGreen : c == 'w' ? kWhite : kBlue);
    return img;
}

struct TVertex {
    float x, y, z, rhw;
    u32 colour;
};

// Two quads of two triangles each on a 10 x 6 target: the red one wound
// clockwise on the screen (pixels 1..3 x 1..4), the green one counter-clockwise
// (pixels 5..8 x 1..4). Edges lie half-way between pixel centres.
inline std::vector<TVertex> trianglePairs()
{
    auto quad = [](std::vector<TVertex>& v, float x0, float x1, u32 c, bool clockwise) {
        const float y0 = 0.5f, y1 = 4.5f;
        TVertex a{x0, y0, 0, 1, c}, b{x1, y0, 0, 1, c}, d{x0, y1, 0, 1, c}, e{x1, y1, 0, 1, c};
        if (clockwise)
            v.insert(v.end(), {a, b, d, b, e, d});
        else
            v.insert(v.end(), {a, d, b, b, d, e});
    };
    std::vector<TVertex> v;
    quad(v, 0.5f, 3.5f, kRed, true);
    quad(v, 4.5f, 8.5f, kGreen, false);
    return v;
}

// Draws the pairs under a cull mode after a blue clear.
inline bool drawTrianglePairs(GpuDevice& d, u32 cull)
{
    const auto v = trianglePairs();
    return d.clear(kGpuClearTarget | kGpuClearZBuffer, kBlue, 1.0f, 0) == GpuResult::Ok &&
           d.setRenderState(GpuRs::CullMode, cull) == GpuResult::Ok &&
           d.setRenderState(GpuRs::Lighting, 0) == GpuResult::Ok &&
           d.setFvf(kGpuFvfXyzRhw | kGpuFvfDiffuse) == GpuResult::Ok &&
           d.drawPrimitiveUp(GpuPrimitive::TriangleList, 4, v.data(), sizeof(TVertex)) == GpuResult::Ok;
}

// Pixels whose channels differ by more than the tolerance.
inline int mismatches(const GpuImage& a, const GpuImage& b, int tolerance)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int s = 0; s < 32; s += 8) {
            int ca = int((a.pixels[i] >> s) & 0xFF), cb = int((b.pixels[i] >> s) & 0xFF);
            if (ca - cb > tolerance || cb - ca > tolerance) {
                ++n;
                break;
            }
        }
    return n;
}

struct CullCase {
    const char* name;
    u32 cull;
    std::vector<std::string> expected;
};

inline std::vector<CullCase> cullCases()
{
    return {
        {"none", GpuCull::None, {"..........", ".rrr.gggg.", ".rrr.gggg.", ".rrr.gggg.", ".rrr.gggg.", ".........."}},
        {"counter-clockwise", GpuCull::Ccw, {"..........", ".rrr......", ".rrr......", ".rrr......", ".rrr......", ".........."}},
        {"clockwise", GpuCull::Cw, {"..........", ".....gggg.", ".....gggg.", ".....gggg.", ".....gggg.", ".........."}},
    };
}

} // namespace Qd::GpuTest
