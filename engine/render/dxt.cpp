/*
 * Compresses 4 x 4 texel blocks to the DXT formats and decodes them again. For colour,
 * compressColour sets a block built from the average colour against a fitted one; for DXT5 alpha,
 * qdEncodeDxt5Alpha tries both palette modes; in either case the smaller error is kept. The
 * encoders draw on the lookup tables in g_tables, which qdEnsureDxtTables builds on first use. The
 * level decoders share decodeLevel, which walks the blocks and hands each to a block decoder.
 */
#include "engine/render/dxt.h"
#include "engine/render/dxt_colour_fit.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <algorithm>

namespace Qd {

namespace {

DxtTables g_tables;
bool g_tablesBuilt = false;

// Rounds down but gives at least one block: 10 texels make 2 blocks, 2 texels make 1.
inline s32 blocksAcross(s32 n) { return n / 4 > 1 ? n / 4 : 1; }
// Repeating the top bits in the low ones maps the ends exactly, 0 to 0 and 31 to 248 + 7 = 255.
inline s32 expand5(s32 x) { return (x << 3) | (x >> 2); }
inline s32 expand6(s32 x) { return (x << 2) | (x >> 4); }

void writeColourBlock(u8* out, u16 c0, u16 c1, u32 indices)
{
    out[0] = u8(c0);
    out[1] = u8(c0 >> 8);
    out[2] = u8(c1);
    out[3] = u8(c1 >> 8);
    std::memcpy(out + 4, &indices, 4);
}

// The block's average colour from the tables: every texel takes the entry
// two thirds of the way from one endpoint to the other.
void fitSingleColour(const u8* texels, u8* out)
{
    s32 sum[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += texels[3 * i + c];
    s32 v[3];
    // Adding 8 rounds to nearest: a sum of 1000 is 62.5 on average and gives 63.
    for (int c = 0; c < 3; ++c)
        v[c] = (sum[c] + 8) / 16;
    const DxtTables& t = g_tables;
    const u8 *r = t.table5[v[0]], *g = t.table6[v[1]], *b = t.table5[v[2]];
    const u16 gj = u16((r[0] << 11) | (g[0] << 5) | b[0]), hk = u16((r[1] << 11) | (g[1] << 5) | b[1]);
    // Entry 0 of a table pair carries the two-thirds weight, so gj must dominate. As c0 it does so
    // at index 2, and 0xAA is index 2 four times over; as c1 it does so at index 3, hence 0xFF.
    // Equal endpoints have to take the first branch, because the decoder then uses the
    // three-colour palette, where index 2 is still the same colour but index 3 is black.
    if (gj >= hk)
        writeColourBlock(out, gj, hk, 0xAAAAAAAAu);
    else
        writeColourBlock(out, hk, gj, 0xFFFFFFFFu);
}

// The better of the average-colour block and the fitted one; the average
// wins ties (it is exact on a block of one colour the tables can reach).
s32 compressColour(const u8* texels, bool threeColour, u8* out8)
{
    fitSingleColour(texels, out8);
    const s32 e1 = qdColourBlockError(out8, texels);
    if (e1 == 0)
        return 0;
    u8 fitted[8];
    const s32 e = qdFitColourBlock(texels, threeColour, fitted);
    if (e >= e1)
        return e1;
    std::memcpy(out8, fitted, 8);
    return e;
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
    // The order of the endpoints selects the mode. With 255 and 0 the steps between run from 218
    // down to 36; with 0 and 255 they are 51, 102, 153 and 204, and entries 6 and 7 hold a fixed 0
    // and 255.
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

// The distinct values of an alpha block with their counts.
struct AlphaSet {
    int n = 0;
    s32 value[16];
    s32 count[16];

    explicit AlphaSet(const u8* values)
    {
        for (int i = 0; i < 16; ++i) {
            int k = 0;
            while (k < n && value[k] != values[i])
                ++k;
            if (k == n) {
                value[n] = values[i];
                count[n++] = 0;
            }
            ++count[k];
        }
    }

    // The error of endpoints a0, a1; stops early once it reaches the bound.
    s32 error(s32 a0, s32 a1, s32 bound) const
    {
        s32 p[8];
        alphaPalette(u8(a0), u8(a1), p);
        s32 err = 0;
        // A result at or above the bound may be a partial sum, good only for a less-than test
        // against that bound.
        for (int i = 0; i < n && err < bound; ++i) {
            s32 best = std::numeric_limits<s32>::max();
            for (int k = 0; k < 8; ++k)
                best = std::min(best, (p[k] - value[i]) * (p[k] - value[i]));
            err += count[i] * best;
        }
        return err;
    }
};

// Nearest palette entry of every value, ties to the lower index.
void alphaIndices(const u8* values, s32 a0, s32 a1, u8* idx)
{
    s32 p[8];
    alphaPalette(u8(a0), u8(a1), p);
    for (int t = 0; t < 16; ++t) {
        s32 best = (p[0] - values[t]) * (p[0] - values[t]);
        u8 k = 0;
        for (int i = 1; i < 8; ++i) {
            const s32 d = (p[i] - values[t]) * (p[i] - values[t]);
            if (d < best) {
                best = d;
                k = u8(i);
            }
        }
        idx[t] = k;
    }
}

// Greedy descent over the two endpoints, a step at a time, keeping the
// mode (a0 > a1 for eight values, a0 <= a1 for six).
s32 searchAlphaEndpoints(const u8* values, bool eight, s32& a0, s32& a1)
{
    const AlphaSet set(values);
    s32 err = set.error(a0, a1, std::numeric_limits<s32>::max());
    static const s32 kSteps[6][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, -1}, {-1, 1}};
    // A step that lowers the error is taken at once, so later steps of the round start from the
    // moved endpoints. The search ends at an exact fit, after a round with no gain, or after 64
    // rounds; it may stop in a local minimum.
    for (int round = 0; round < 64 && err > 0; ++round) {
        bool moved = false;
        for (const auto& step : kSteps) {
            const s32 n0 = a0 + step[0], n1 = a1 + step[1];
            // A step that would leave 0 to 255 or flip the mode is skipped: from 11 and 10 in
            // eight-value mode, lowering the first gives 10 and 10, which alphaPalette would read
            // as six-value.
            if (n0 < 0 || n0 > 255 || n1 < 0 || n1 > 255 || (eight ? n0 <= n1 : n0 > n1))
                continue;
            const s32 e = set.error(n0, n1, err);
            if (e < err) {
                err = e;
                a0 = n0;
                a1 = n1;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    return err;
}

} // namespace

void qdInitDxtTables()
{
    DxtTables& t = g_tables;
    for (s32 v = 0; v < 256; ++v) {
        s32 best = 1000000;
        for (s32 j = 0; j < 32; ++j)
            for (s32 k = 0; k < 32; ++k) {
                // The same truncating formula as the decoder's two-thirds entry, so a pair is
                // rated by what will be decoded; the first of equally good pairs stays.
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
                // One level of error weighs as much as 64 levels of distance between the
                // endpoints, so an exact pair 40 apart (cost 40) beats an equal pair that is one
                // off (cost 64).
                const s32 e = std::abs(expand6(k) - expand6(j)) + 64 * std::abs(m - v);
                if (e < best) {
                    best = e;
                    t.table6[v][0] = u8(j);
                    t.table6[v][1] = u8(k);
                }
            }
        // Finds the nearest four-bit level, each step worth 17: 100 gives 6, as 102 is closer than
        // 85.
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
    return float(compressColour(texels, true, out8));
}

void qdCompressDxt5Block(const u8* alphas, u8* out16, const u8* texels)
{
    qdEnsureDxtTables();
    qdEncodeDxt5Alpha(alphas, out16);
    compressColour(texels, false, out16 + 8);
}

s32 qdEncodeDxt5AlphaInterpolated(const u8* values, u8* out8)
{
    u8 hi = 0, lo = 255;
    for (int i = 0; i < 16; ++i) {
        hi = std::max(hi, values[i]);
        lo = std::min(lo, values[i]);
    }
    u8 idx[16] = {};
    // Equal endpoints cannot be in eight-value mode, which the search requires, but index 0 gives
    // the value exactly in either mode.
    if (hi == lo) {
        writeAlphaIndices(out8, hi, lo, idx);
        return 0;
    }
    s32 a0 = hi, a1 = lo;
    const s32 err = searchAlphaEndpoints(values, true, a0, a1);
    alphaIndices(values, a0, a1, idx);
    writeAlphaIndices(out8, u8(a0), u8(a1), idx);
    return err;
}

s32 qdEncodeDxt5AlphaSixValue(u8* out8, const u8* values)
{
    bool present[256] = {};
    for (int i = 0; i < 16; ++i)
        present[values[i]] = true;
    u8 list[16];
    int n = 0;
    // 0 and 255 are fixed entries of the six-value palette and need no endpoint. If nothing else
    // is present, n is 0 and the endpoints 0 and 255 stay, with no error.
    for (int v = 1; v < 255; ++v)
        if (present[v])
            list[n++] = u8(v);
    u8 a0 = 0, a1 = 255;
    s32 bestErr = n ? std::numeric_limits<s32>::max() : 0;
    const AlphaSet set(values);
    // The list ascends and j starts at i, so each pair keeps a0 <= a1. At most 136 pairs are
    // tried, and the best one seeds the search, which may move to values not in the block.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            const s32 err = set.error(list[i], list[j], bestErr);
            if (err < bestErr) {
                bestErr = err;
                a0 = list[i];
                a1 = list[j];
            }
        }
    s32 e0 = a0, e1 = a1;
    if (n)
        bestErr = searchAlphaEndpoints(values, false, e0, e1);
    u8 idx[16];
    alphaIndices(values, e0, e1, idx);
    writeAlphaIndices(out8, u8(e0), u8(e1), idx);
    return bestErr;
}

s32 qdEncodeDxt5Alpha(const u8* values, u8* out8)
{
    u8 a8[8], a6[8];
    const s32 e8 = qdEncodeDxt5AlphaInterpolated(values, a8);
    const s32 e6 = qdEncodeDxt5AlphaSixValue(a6, values);
    // A tie takes the six-value block.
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
        // Even texels use the low half of a byte and odd ones the high half; the bits are only
        // ORed in, which is why out8 is cleared first.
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
        // c0 above c1 means four colours; otherwise index 2 is the midpoint and index 3 is black,
        // and nothing here reports it as transparent.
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

// Fills out16 with the sixteen decoded values, not with the eight palette entries.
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
    // Looks at the first eight bytes of each whole 16-byte block and stops at the first value
    // below 255; a partial block at the end is ignored.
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
    // With a width of 10 there are 2 blocks across, so columns 8 and 9 keep the zeros from above;
    // with a width of 2 the loop limits cut the one block to its first two columns.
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

// Both halves of the block are coded like DXT5 alpha; they become the two bytes of each texel, and
// no third component is derived.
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
