#include "engine/render/dxt.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <algorithm>

namespace Qd {

namespace {

DxtTables g_tables;
bool g_tablesBuilt = false;

inline s32 blocksAcross(s32 n) { return n / 4 > 1 ? n / 4 : 1; }
inline s32 expand5(s32 x) { return (x << 3) | (x >> 2); }
inline s32 expand6(s32 x) { return (x << 2) | (x >> 4); }

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float dist2(V3 a, V3 b) { return dot(a - b, a - b); }
inline float channel(const V3& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : v.z; }
inline void setChannel(V3& v, int c, float f) { (c == 0 ? v.x : c == 1 ? v.y : v.z) = f; }

constexpr float kChroma = 0.5f;

V3 rgbToYCbCr(V3 c, float s)
{
    return {0.299f * c.x + 0.587f * c.y + 0.114f * c.z, (0.5f * c.z - (0.1687f * c.x + 0.3313f * c.y) + 0.5f) * s,
            (0.5f * c.x - 0.4187f * c.y - 0.0813f * c.z + 0.5f) * s};
}

V3 yCbCrToRgb(V3 c, float s)
{
    const float cb = c.y / s - 0.5f, cr = c.z / s - 0.5f;
    return {c.x + 1.402f * cr, c.x - 0.34414f * cb - 0.71414f * cr, c.x + 1.772f * cb};
}

inline float clamp01(float v) { return v < 0.f ? 0.f : v > 1.f ? 1.f : v; }

// Quantised 5- or 6-bit code of a channel in 0..1 (kept in range).
inline s32 quantise(float v, s32 max)
{
    s32 q = s32(std::floor(v * float(max) + 0.5f));
    return q < 0 ? 0 : q > max ? max : q;
}

V3 snapRgb565(V3 c)
{
    return {float(expand5(quantise(c.x, 31))) / 255.f, float(expand6(quantise(c.y, 63))) / 255.f,
            float(expand5(quantise(c.z, 31))) / 255.f};
}

V3 roundRgb8(V3 c)
{
    return {std::floor(c.x * 255.f + 0.5f) / 255.f, std::floor(c.y * 255.f + 0.5f) / 255.f,
            std::floor(c.z * 255.f + 0.5f) / 255.f};
}

V3 snapYCbCr(V3 e, float s, bool clamp)
{
    V3 rgb = yCbCrToRgb(e, s);
    if (clamp)
        rgb = {clamp01(rgb.x), clamp01(rgb.y), clamp01(rgb.z)};
    return rgbToYCbCr(snapRgb565(rgb), s);
}

u16 code565(V3 e, float s)
{
    const V3 rgb = yCbCrToRgb(e, s);
    return u16((quantise(rgb.x, 31) << 11) | (quantise(rgb.y, 63) << 5) | quantise(rgb.z, 31));
}

void thirds(V3 e0, V3 e1, float s, V3& p2, V3& p3)
{
    const V3 a = yCbCrToRgb(e0, s), b = yCbCrToRgb(e1, s);
    p2 = rgbToYCbCr(roundRgb8((a * 2.f + b) * 0.33333334f), s);
    p3 = rgbToYCbCr(roundRgb8((a + b * 2.f) * 0.33333334f), s);
}

V3 midpoint(V3 e0, V3 e1)
{
    const V3 a = yCbCrToRgb(e0, kChroma), b = yCbCrToRgb(e1, kChroma);
    return rgbToYCbCr(roundRgb8((a + b) * 0.5f), kChroma);
}

int nearestOf4(const V3* pal, V3 p)
{
    const float d0 = dist2(pal[0], p), d1 = dist2(pal[1], p), d2 = dist2(pal[2], p), d3 = dist2(pal[3], p);
    if (d3 < std::min(d2, std::min(d1, d0)))
        return 3;
    if (d2 < std::min(d1, d0))
        return 2;
    return d1 < d0 ? 1 : 0;
}

int nearestOf3(const V3* pal, V3 p)
{
    const float d0 = dist2(pal[0], p), d1 = dist2(pal[1], p), d2 = dist2(pal[2], p);
    if (d2 < std::min(d1, d0))
        return 2;
    return d1 < d0 ? 1 : 0;
}

float paletteError4(const V3* pts, const V3* pal, const float* w)
{
    float e = 0;
    for (int i = 0; i < 16; ++i)
        e += w[i] * dist2(pal[nearestOf4(pal, pts[i])], pts[i]);
    return e;
}

float paletteError3(const V3* pts, const V3* pal)
{
    float e = 0;
    for (int i = 0; i < 16; ++i)
        e += dist2(pal[nearestOf3(pal, pts[i])], pts[i]);
    return e;
}

void principalEndpoints(const V3* pts, const float* w, V3& e0, V3& e1)
{
    V3 mean, lo = pts[0], hi = pts[0];
    for (int i = 0; i < 16; ++i) {
        mean = mean + pts[i] * w[i];
        lo = {std::min(lo.x, pts[i].x), std::min(lo.y, pts[i].y), std::min(lo.z, pts[i].z)};
        hi = {std::max(hi.x, pts[i].x), std::max(hi.y, pts[i].y), std::max(hi.z, pts[i].z)};
    }
    mean = mean * (1.f / 16.f);
    float xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (int i = 0; i < 16; ++i) {
        const V3 c = pts[i] * w[i] - mean;
        xx += c.x * c.x;
        xy += c.x * c.y;
        xz += c.x * c.z;
        yy += c.y * c.y;
        yz += c.y * c.z;
        zz += c.z * c.z;
    }
    V3 v = hi - lo;
    for (int it = 0; it < 8; ++it) {
        v = {xx * v.x + xy * v.y + xz * v.z, xy * v.x + yy * v.y + yz * v.z, xz * v.x + yz * v.y + zz * v.z};
        const float len = std::sqrt(dot(v, v));
        v = len > 1e-10f ? v * (1.f / len) : v * len;
    }
    float minP = 1e20f, maxP = -1e20f;
    e0 = e1 = V3{};
    for (int i = 0; i < 16; ++i) {
        if (w[i] == 0.f)
            continue;
        const float p = dot(pts[i], v);
        if (p < minP) {
            minP = p;
            e0 = pts[i];
        }
        if (p > maxP) {
            maxP = p;
            e1 = pts[i];
        }
    }
}

// Least-squares update of both endpoints from the present assignment.
template <int N>
void refineEndpoints(const V3* pts, float s, const float* w, float a, const float* table, V3& e0, V3& e1)
{
    V3 pal[4];
    pal[0] = e0;
    pal[1] = e1;
    if (N == 4)
        thirds(e0, e1, s, pal[2], pal[3]);
    else
        pal[2] = midpoint(e0, e1);
    V3 sx, shx;
    float sh = 0, shh = 0, sg = 0, sgg = 0, n = 0;
    for (int i = 0; i < 16; ++i) {
        if (w[i] == 0.f)
            continue;
        const int k = N == 4 ? nearestOf4(pal, pts[i]) : nearestOf3(pal, pts[i]);
        const float h = table[k], g = a - h;
        sx = sx + pts[i];
        shx = shx + pts[i] * h;
        sh += h;
        shh += h * h;
        sg += g;
        sgg += g * g;
        n += 1.f;
    }
    if (sg * sg != sgg * n) {
        V3 r;
        for (int c = 0; c < 3; ++c)
            setChannel(r, c, (channel(shx, c) * -sg - channel(sx, c) * (sgg - a * sg)) / (sg * sg - sgg * n));
        e0 = snapYCbCr(r, s, true);
    }
    if (sh * sh != n * shh) {
        V3 r;
        for (int c = 0; c < 3; ++c)
            setChannel(r, c, (channel(shx, c) * sh - channel(sx, c) * shh) / (sh * sh - n * shh));
        e1 = snapYCbCr(r, s, true);
    }
}

void toPoints(const u8* texels, float s, V3* pts)
{
    for (int i = 0; i < 16; ++i)
        pts[i] = rgbToYCbCr({texels[3 * i] / 255.f, texels[3 * i + 1] / 255.f, texels[3 * i + 2] / 255.f}, s);
}

void writeColourBlock(u8* out, u16 c0, u16 c1, u32 indices)
{
    out[0] = u8(c0);
    out[1] = u8(c0 >> 8);
    out[2] = u8(c1);
    out[3] = u8(c1 >> 8);
    std::memcpy(out + 4, &indices, 4);
}

float fitFourColour(const u8* texels, const float* w, float s, u8* out)
{
    V3 pts[16];
    toPoints(texels, s, pts);
    V3 e0, e1;
    principalEndpoints(pts, w, e0, e1);
    e0 = snapYCbCr(e0, s, false);
    e1 = snapYCbCr(e1, s, false);
    V3 pal[4] = {e0, e1};
    thirds(e0, e1, s, pal[2], pal[3]);
    float err = paletteError4(pts, pal, w);
    static const float kTable[4] = {3, 0, 2, 1};
    for (int pass = 0; pass < 4; ++pass) {
        const V3 k0 = e0, k1 = e1;
        refineEndpoints<4>(pts, s, w, 3.f, kTable, e0, e1);
        V3 np[4] = {e0, e1};
        thirds(e0, e1, s, np[2], np[3]);
        const float ne = paletteError4(pts, np, w);
        if (!(ne < err)) {
            e0 = k0;
            e1 = k1;
            break;
        }
        err = ne;
        std::memcpy(pal, np, sizeof pal);
    }
    pal[0] = e0;
    pal[1] = e1;
    thirds(e0, e1, s, pal[2], pal[3]);
    const u16 c0 = code565(e0, s), c1 = code565(e1, s);
    u32 idx = 0;
    if (c0 != c1)
        for (int i = 0; i < 16; ++i)
            idx |= u32(nearestOf4(pal, pts[i]) ^ (c0 >= c1 ? 0 : 1)) << (2 * i);
    if (c0 >= c1)
        writeColourBlock(out, c0, c1, idx);
    else
        writeColourBlock(out, c1, c0, idx);
    return err;
}

float fitThreeColour(const u8* texels, u8* out)
{
    const float s = kChroma;
    float w[16];
    for (float& x : w)
        x = 1.f;
    V3 pts[16];
    toPoints(texels, s, pts);
    V3 e0, e1;
    principalEndpoints(pts, w, e0, e1);
    e0 = snapYCbCr(e0, s, false);
    e1 = snapYCbCr(e1, s, false);
    V3 pal[3] = {e0, e1, midpoint(e0, e1)};
    float err = paletteError3(pts, pal);
    static const float kTable[3] = {2, 0, 1};
    for (int pass = 0; pass < 4; ++pass) {
        const V3 k0 = e0, k1 = e1;
        refineEndpoints<3>(pts, s, w, 2.f, kTable, e0, e1);
        const V3 np[3] = {e0, e1, midpoint(e0, e1)};
        const float ne = paletteError3(pts, np);
        if (!(ne < err)) {
            e0 = k0;
            e1 = k1;
            break;
        }
        err = ne;
    }
    pal[0] = e0;
    pal[1] = e1;
    pal[2] = midpoint(e0, e1);
    const u16 c0 = code565(e0, s), c1 = code565(e1, s);
    static const int kSwap[3] = {1, 0, 2};
    u32 idx = 0;
    if (c0 != c1)
        for (int i = 0; i < 16; ++i) {
            const int k = nearestOf3(pal, pts[i]);
            idx |= u32(c1 >= c0 ? k : kSwap[k]) << (2 * i);
        }
    if (c1 >= c0)
        writeColourBlock(out, c0, c1, idx);
    else
        writeColourBlock(out, c1, c0, idx);
    return err;
}

float fitSingleColour(const u8* texels, const float* w, float s, u8* out)
{
    float avg[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            avg[c] += w[i] * float(texels[3 * i + c]);
    s32 v[3];
    for (int c = 0; c < 3; ++c) {
        const s32 q = s32(std::floor(avg[c] / 16.f + 0.5f));
        v[c] = q < 0 ? 0 : q > 255 ? 255 : q;
    }
    const DxtTables& t = g_tables;
    const u8 *r = t.table5[v[0]], *g = t.table6[v[1]], *b = t.table5[v[2]];
    const u16 gj = u16((r[0] << 11) | (g[0] << 5) | b[0]), hk = u16((r[1] << 11) | (g[1] << 5) | b[1]);
    if (gj >= hk)
        writeColourBlock(out, gj, hk, 0xAAAAAAAAu);
    else
        writeColourBlock(out, hk, gj, 0xFFFFFFFFu);
    const V3 colour = rgbToYCbCr(roundRgb8({float(expand5(r[1]) + 2 * expand5(r[0])) / 765.f,
                                            float(expand6(g[1]) + 2 * expand6(g[0])) / 765.f,
                                            float(expand5(b[1]) + 2 * expand5(b[0])) / 765.f}),
                                 s);
    V3 pts[16];
    toPoints(texels, s, pts);
    float err = 0;
    for (int i = 0; i < 16; ++i)
        err += dist2(pts[i], colour);
    return err;
}

void writeAlphaIndices(u8* out8, u8 a0, u8 a1, const u8* idx)
{
    out8[0] = a0;
    out8[1] = a1;
    u64 bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= u64(idx[i] & 7) << (3 * i);
    for (int i = 0; i < 6; ++i)
        out8[2 + i] = u8(bits >> (8 * i));
}

void alphaPalette(u8 a0, u8 a1, s32* p)
{
    p[0] = a0;
    p[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i)
            p[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i)
            p[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        p[6] = 0;
        p[7] = 255;
    }
}

} // namespace

void qdInitDxtTables()
{
    DxtTables& t = g_tables;
    for (s32 v = 0; v < 256; ++v) {
        s32 best = 1000000;
        for (s32 j = 0; j < 32; ++j)
            for (s32 k = 0; k < 32; ++k) {
                const s32 d = (2 * expand5(j) + expand5(k)) / 3 - v;
                if (d * d < best) {
                    best = d * d;
                    t.table5[v][0] = u8(j);
                    t.table5[v][1] = u8(k);
                }
            }
        best = 1000000;
        for (s32 j = 0; j < 64; ++j)
            for (s32 k = 0; k < 64; ++k) {
                const s32 m = (expand6(k) + 2 * expand6(j)) / 3;
                const s32 e = std::abs(expand6(k) - expand6(j)) + 64 * std::abs(m - v);
                if (e < best) {
                    best = e;
                    t.table6[v][0] = u8(j);
                    t.table6[v][1] = u8(k);
                }
            }
        s32 bx = 0;
        for (s32 x = 1; x < 16; ++x)
            if (std::abs(17 * x - v) < std::abs(17 * bx - v))
                bx = x;
        t.table4[v] = u8(bx);
    }
}

void qdEnsureDxtTables()
{
    if (!g_tablesBuilt) {
        qdInitDxtTables();
        g_tablesBuilt = true;
    }
}

const DxtTables& qdDxtTables()
{
    qdEnsureDxtTables();
    return g_tables;
}

float qdCompressDxtBlock(const u8* texels, u8* out8)
{
    qdEnsureDxtTables();
    float ones[16];
    for (float& x : ones)
        x = 1.f;
    u8 b3[8], b4[8], b1[8];
    const float e3 = fitThreeColour(texels, b3);
    const float e4 = fitFourColour(texels, ones, kChroma, b4);
    const float e1 = fitSingleColour(texels, ones, kChroma, b1);
    if (e4 <= e3 && e1 >= e4) {
        std::memcpy(out8, b4, 8);
        return e4;
    }
    if (e1 <= e3 && e1 <= e4) {
        std::memcpy(out8, b1, 8);
        return e1;
    }
    std::memcpy(out8, b3, 8);
    return e3;
}

void qdCompressDxt5Block(const u8* alphas, u8* out16, const u8* texels)
{
    qdEnsureDxtTables();
    float w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = float(alphas[i]) / 255.f * 0.8f + 0.2f;
    u8 a8[8], a6[8];
    const s32 e8 = qdEncodeDxt5AlphaInterpolated(alphas, a8);
    const s32 e6 = qdEncodeDxt5AlphaSixValue(a6, alphas);
    std::memcpy(out16, e8 < e6 ? a8 : a6, 8);
    u8 c4[8], c1[8];
    const float e4 = fitFourColour(texels, w, kChroma, c4);
    const float e1 = fitSingleColour(texels, w, kChroma, c1);
    std::memcpy(out16 + 8, e1 > e4 ? c4 : c1, 8);
}

s32 qdEncodeDxt5AlphaInterpolated(const u8* values, u8* out8)
{
    u8 hi = 0, lo = 255;
    for (int i = 0; i < 16; ++i) {
        hi = std::max(hi, values[i]);
        lo = std::min(lo, values[i]);
    }
    u8 idx[16] = {};
    s32 err = 0;
    if (hi == lo) {
        writeAlphaIndices(out8, hi, lo, idx);
        return 0;
    }
    s32 p[8];
    alphaPalette(hi, lo, p);
    for (int i = 0; i < 16; ++i) {
        s32 best = std::numeric_limits<s32>::max();
        for (int k = 0; k < 8; ++k) {
            const s32 d = (p[k] - values[i]) * (p[k] - values[i]);
            if (d < best) {
                best = d;
                idx[i] = u8(k);
            }
        }
        err += best;
    }
    writeAlphaIndices(out8, hi, lo, idx);
    return err;
}

s32 qdEncodeDxt5AlphaSixValue(u8* out8, const u8* values)
{
    bool present[256] = {};
    for (int i = 0; i < 16; ++i)
        present[values[i]] = true;
    u8 list[16];
    int n = 0;
    for (int v = 1; v < 255; ++v)
        if (present[v])
            list[n++] = u8(v);
    u8 a0 = 0, a1 = 255;
    s32 bestErr = n ? std::numeric_limits<s32>::max() : 0;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            s32 p[8];
            alphaPalette(list[i], list[j], p);
            s32 err = 0;
            for (int t = 0; t < 16; ++t) {
                s32 best = std::numeric_limits<s32>::max();
                for (int k = 0; k < 8; ++k)
                    best = std::min(best, (p[k] - values[t]) * (p[k] - values[t]));
                err += best;
            }
            if (err < bestErr) {
                bestErr = err;
                a0 = list[i];
                a1 = list[j];
            }
        }
    s32 p[8];
    alphaPalette(a0, a1, p);
    u8 idx[16];
    for (int t = 0; t < 16; ++t) {
        s32 best = (p[0] - values[t]) * (p[0] - values[t]);
        idx[t] = 0;
        for (int k = 1; k < 8; ++k) {
            const s32 d = (p[k] - values[t]) * (p[k] - values[t]);
            if (d < best) {
                best = d;
                idx[t] = u8(k);
            }
        }
    }
    writeAlphaIndices(out8, a0, a1, idx);
    return bestErr;
}

s32 qdEncodeDxt5Alpha(const u8* values, u8* out8)
{
    u8 a8[8], a6[8];
    const s32 e8 = qdEncodeDxt5AlphaInterpolated(values, a8);
    const s32 e6 = qdEncodeDxt5AlphaSixValue(a6, values);
    std::memcpy(out8, e8 < e6 ? a8 : a6, 8);
    return e8 < e6 ? e8 : e6;
}

s32 qdEncodeDxt3Alpha(const u8* values, u8* out8)
{
    qdEnsureDxtTables();
    std::memset(out8, 0, 8);
    s32 err = 0;
    for (int i = 0; i < 16; ++i) {
        const s32 q = g_tables.table4[values[i]];
        out8[i / 2] |= u8(q << (4 * (i & 1)));
        err += (17 * q - values[i]) * (17 * q - values[i]);
    }
    return err;
}

void qdDecodeDxtColourBlock(const u8* block, u8* out48)
{
    const u16 c0 = u16(block[0] | block[1] << 8), c1 = u16(block[2] | block[3] << 8);
    s32 pal[4][3];
    for (int e = 0; e < 2; ++e) {
        const u16 c = e ? c1 : c0;
        const s32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        pal[e][0] = (r << 3) | (r >> 2);
        pal[e][1] = (g << 2) | (g >> 4);
        pal[e][2] = (b << 3) | (b >> 2);
    }
    for (int ch = 0; ch < 3; ++ch) {
        if (c1 < c0) {
            pal[2][ch] = (2 * pal[0][ch] + pal[1][ch]) / 3;
            pal[3][ch] = (pal[0][ch] + 2 * pal[1][ch]) / 3;
        } else {
            pal[2][ch] = (pal[0][ch] + pal[1][ch]) >> 1;
            pal[3][ch] = 0;
        }
    }
    const u32 idx = u32(block[4]) | u32(block[5]) << 8 | u32(block[6]) << 16 | u32(block[7]) << 24;
    for (int i = 0; i < 16; ++i) {
        const int k = (idx >> (2 * i)) & 3;
        for (int ch = 0; ch < 3; ++ch)
            out48[3 * i + ch] = u8(pal[k][ch]);
    }
}

void qdDecodeDxt3Alpha(const u8* block, u8* out16)
{
    for (int i = 0; i < 16; ++i)
        out16[i] = u8(((block[i / 2] >> (4 * (i & 1))) & 15) * 17);
}

void qdDxt5AlphaPalette(const u8* block, u8* out16)
{
    s32 p[8];
    alphaPalette(block[0], block[1], p);
    u64 bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= u64(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out16[i] = u8(p[(bits >> (3 * i)) & 7]);
}

void qdDecodeDxt3Block(const u8* block, u8* alphas, u8* texels)
{
    qdDecodeDxt3Alpha(block, alphas);
    qdDecodeDxtColourBlock(block + 8, texels);
}

void qdDecodeDxt5Block(const u8* block, u8* alphas, u8* texels)
{
    qdDxt5AlphaPalette(block, alphas);
    qdDecodeDxtColourBlock(block + 8, texels);
}

bool qdBlockDataHasAlpha(const u8* blocks, s32 format, s64 bytes)
{
    const bool dxt3 = format == 33 || format == 34 || format == 68 || format == 69 || format == 84;
    const bool dxt5 = format == 35 || format == 36 || format == 70 || format == 71 || format == 86;
    const bool swapped = format == 56 || format == 57;
    if (!dxt3 && !dxt5 && !swapped)
        return false;
    u8 a[16];
    for (s64 at = 0; at + 16 <= bytes; at += 16) {
        u8 b[8];
        std::memcpy(b, blocks + at, 8);
        if (swapped)
            for (int i = 0; i < 8; i += 2)
                std::swap(b[i], b[i + 1]);
        if (dxt3)
            qdDecodeDxt3Alpha(b, a);
        else
            qdDxt5AlphaPalette(b, a);
        for (u8 v : a)
            if (v != 255)
                return true;
    }
    return false;
}

namespace {
// Decodes every block of a level and writes the texels that fall inside it;
// texels no block covers (edges that are not multiples of 4) are zero.
template <class Decode>
void decodeLevel(u8* out, const u8* blocks, s32 width, s32 height, s32 blockBytes, s32 texelBytes, Decode decode)
{
    std::memset(out, 0, size_t(width) * size_t(height) * size_t(texelBytes));
    const s32 bw = blocksAcross(width), bh = blocksAcross(height);
    u8 texels[64];
    for (s32 by = 0; by < bh; ++by)
        for (s32 bx = 0; bx < bw; ++bx) {
            decode(blocks + (size_t(by) * size_t(bw) + size_t(bx)) * size_t(blockBytes), texels);
            for (s32 j = 0; j < 4 && by * 4 + j < height; ++j)
                for (s32 i = 0; i < 4 && bx * 4 + i < width; ++i)
                    std::memcpy(out + (size_t(by * 4 + j) * size_t(width) + size_t(bx * 4 + i)) * size_t(texelBytes),
                                texels + (j * 4 + i) * texelBytes, size_t(texelBytes));
        }
}
} // namespace

void qdDecodeDxt1Level(u8* out, const u8* blocks, s32 width, s32 height)
{
    decodeLevel(out, blocks, width, height, 8, 3, [](const u8* b, u8* t) { qdDecodeDxtColourBlock(b, t); });
}

namespace {
void interleaveRgba(const u8* a, const u8* rgb, u8* t)
{
    for (int i = 15; i >= 0; --i) {
        t[4 * i + 3] = a[i];
        t[4 * i + 2] = rgb[3 * i + 2];
        t[4 * i + 1] = rgb[3 * i + 1];
        t[4 * i] = rgb[3 * i];
    }
}
} // namespace

void qdDecodeDxt3Level(u8* out, const u8* blocks, s32 width, s32 height)
{
    decodeLevel(out, blocks, width, height, 16, 4, [](const u8* b, u8* t) {
        u8 a[16], rgb[48];
        qdDecodeDxt3Block(b, a, rgb);
        interleaveRgba(a, rgb, t);
    });
}

void qdDecodeDxt5Level(u8* out, const u8* blocks, s32 width, s32 height)
{
    decodeLevel(out, blocks, width, height, 16, 4, [](const u8* b, u8* t) {
        u8 a[16], rgb[48];
        qdDecodeDxt5Block(b, a, rgb);
        interleaveRgba(a, rgb, t);
    });
}

void qdDecodeDxnLevel(u8* out, const u8* blocks, s32 width, s32 height)
{
    decodeLevel(out, blocks, width, height, 16, 2, [](const u8* b, u8* t) {
        u8 x[16], y[16];
        qdDxt5AlphaPalette(b, x);
        qdDxt5AlphaPalette(b + 8, y);
        for (int i = 0; i < 16; ++i) {
            t[2 * i] = x[i];
            t[2 * i + 1] = y[i];
        }
    });
}

} // namespace Qd
