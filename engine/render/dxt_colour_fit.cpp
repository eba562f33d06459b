#include "engine/render/dxt_colour_fit.h"
#include "engine/render/dxt.h"
#include <cstring>
#include <utility>

namespace Qd {

namespace {

constexpr s32 kMax[3] = {31, 63, 31};
// How far above the four-colour block's error the three-colour model may
// lie and still be searched.
constexpr float kThreeColourMargin = 1.25f;
// Rounds of the endpoint search; each round tries every single step.
constexpr int kSearchRounds = 24;

inline s32 expandChannel(s32 code, int c) { return c == 1 ? (code << 2) | (code >> 4) : (code << 3) | (code >> 2); }

struct Texels {
    s32 p[16][3];
    float f[16][3];
};

struct Codes {
    s32 a[3] = {0, 0, 0};
    s32 b[3] = {0, 0, 0};
};

inline u16 pack(const s32* c) { return u16(c[0] << 11 | c[1] << 5 | c[2]); }

// The palette the decoder builds from the two endpoints (the same set in
// either order). Three-colour mode repeats its midpoint as a fourth entry,
// which the nearest search never prefers.
void palette(const Codes& e, bool three, s32 pal[4][3])
{
    for (int c = 0; c < 3; ++c) {
        const s32 a = expandChannel(e.a[c], c), b = expandChannel(e.b[c], c);
        pal[0][c] = a;
        pal[1][c] = b;
        if (three) {
            pal[2][c] = pal[3][c] = (a + b) >> 1;
        } else {
            pal[2][c] = (2 * a + b) / 3;
            pal[3][c] = (a + 2 * b) / 3;
        }
    }
}

inline s32 distance(const s32* p, const s32* q)
{
    const s32 r = p[0] - q[0], g = p[1] - q[1], b = p[2] - q[2];
    return r * r + g * g + b * b;
}

// Nearest entry, ties to the lower index.
inline int nearest(const s32 pal[4][3], const s32* p, int entries, s32& d)
{
    int k = 0;
    d = distance(pal[0], p);
    for (int i = 1; i < entries; ++i) {
        const s32 di = distance(pal[i], p);
        if (di < d) {
            d = di;
            k = i;
        }
    }
    return k;
}

// The distinct colours of a block with their texel counts, in the order
// of their projection on an axis.
struct Points {
    int n = 0;
    s32 p[16][3];
    s32 texels[16];
    float x[16][3];
    float count[16];
    float key[16]; // the projection, once ordered
};

// The error of a palette; stops early once it reaches the bound.
s32 paletteError(const Points& t, const s32 pal[4][3], int entries, s32 bound)
{
    s32 e = 0;
    for (int i = 0; i < t.n && e < bound; ++i) {
        s32 d;
        nearest(pal, t.p[i], entries, d);
        e += t.texels[i] * d;
    }
    return e;
}

s32 codesError(const Points& t, const Codes& e, bool three, s32 bound)
{
    s32 pal[4][3];
    palette(e, three, pal);
    return paletteError(t, pal, three ? 3 : 4, bound);
}

// Greedy descent over the endpoint codes: one channel of one endpoint a step
// up or down.
s32 searchEndpoints(const Points& t, bool three, Codes& e, s32 err)
{
    for (int round = 0; round < kSearchRounds && err > 0; ++round) {
        bool moved = false;
        for (int move = 0; move < 2; ++move)
            for (int c = 0; c < 3; ++c)
                for (int d = -1; d <= 1; d += 2) {
                    Codes n = e;
                    s32& v = move ? n.b[c] : n.a[c];
                    v += d;
                    if (v < 0 || v > kMax[c])
                        continue;
                    const s32 ne = codesError(t, n, three, err);
                    if (ne < err) {
                        err = ne;
                        e = n;
                        moved = true;
                    }
                }
        if (!moved)
            break;
    }
    return err;
}

// Dominant eigenvector of the colours' covariance by power iteration,
// started from the covariance column of the widest channel.
void principalAxis(const Texels& t, float axis[3])
{
    float mean[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            mean[c] += t.f[i][c];
    for (float& m : mean)
        m *= 1.f / 16.f;
    float cov[3][3] = {};
    for (int i = 0; i < 16; ++i) {
        const float d[3] = {t.f[i][0] - mean[0], t.f[i][1] - mean[1], t.f[i][2] - mean[2]};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                cov[r][c] += d[r] * d[c];
    }
    int widest = 0;
    for (int c = 1; c < 3; ++c)
        if (cov[c][c] > cov[widest][widest])
            widest = c;
    float v[3] = {cov[0][widest], cov[1][widest], cov[2][widest]};
    for (int it = 0; it < 8; ++it) {
        float w[3];
        for (int r = 0; r < 3; ++r)
            w[r] = cov[r][0] * v[0] + cov[r][1] * v[1] + cov[r][2] * v[2];
        float m = 0;
        for (float x : w)
            m = x > m ? x : -x > m ? -x : m;
        if (m <= 0.f)
            break;
        for (int r = 0; r < 3; ++r)
            v[r] = w[r] / m;
    }
    std::memcpy(axis, v, sizeof v);
}

constexpr float kScale[3] = {31.f / 255.f, 63.f / 255.f, 31.f / 255.f};

inline s32 quantise(float v, int c)
{
    const float q = v * kScale[c] + 0.5f;
    return q <= 0.f ? 0 : q >= float(kMax[c]) ? kMax[c] : s32(q);
}

void distinctColours(const Texels& t, Points& out)
{
    out.n = 0;
    for (int i = 0; i < 16; ++i) {
        int k = 0;
        while (k < out.n && (out.x[k][0] != t.f[i][0] || out.x[k][1] != t.f[i][1] || out.x[k][2] != t.f[i][2]))
            ++k;
        if (k == out.n) {
            for (int c = 0; c < 3; ++c) {
                out.x[k][c] = t.f[i][c];
                out.p[k][c] = t.p[i][c];
            }
            out.count[k] = 0;
            out.texels[k] = 0;
            ++out.n;
        }
        out.count[k] += 1.f;
        ++out.texels[k];
    }
}

void orderAlong(const Points& in, const float axis[3], Points& out)
{
    float key[16];
    u8 order[16];
    for (int i = 0; i < in.n; ++i) {
        key[i] = in.x[i][0] * axis[0] + in.x[i][1] * axis[1] + in.x[i][2] * axis[2];
        order[i] = u8(i);
    }
    for (int i = 1; i < in.n; ++i) {
        const u8 o = order[i];
        int j = i;
        for (; j > 0 && key[order[j - 1]] > key[o]; --j)
            order[j] = order[j - 1];
        order[j] = o;
    }
    out.n = in.n;
    for (int i = 0; i < in.n; ++i) {
        std::memcpy(out.x[i], in.x[order[i]], sizeof out.x[i]);
        std::memcpy(out.p[i], in.p[order[i]], sizeof out.p[i]);
        out.texels[i] = in.texels[order[i]];
        out.count[i] = in.count[order[i]];
        out.key[i] = key[order[i]];
    }
}

// Quantises a least-squares endpoint pair and keeps it when its model error
// beats the best so far.
struct ClusterSearch {
    float total[3];
    float best = 3.4e38f;
    s32 qa[3] = {0, 0, 0}, qb[3] = {0, 0, 0};

    void tryWeights(float aa, float bb, float ab, const float* ax)
    {
        const float det = aa * bb - ab * ab;
        if (det < 1e-3f)
            return;
        // The unquantised pair is the model's minimum for this split (its
        // error times det below): no quantised pair of it can beat the best
        // when that does not.
        float bx[3], scaled = 0;
        for (int c = 0; c < 3; ++c) {
            bx[c] = total[c] - ax[c];
            scaled -= bb * ax[c] * ax[c] - 2.f * ab * ax[c] * bx[c] + aa * bx[c] * bx[c];
        }
        if (scaled >= best * det)
            return;
        const float inv = 1.f / det;
        float a[3], b[3];
        for (int c = 0; c < 3; ++c) {
            a[c] = (bb * ax[c] - ab * bx[c]) * inv;
            b[c] = (aa * bx[c] - ab * ax[c]) * inv;
        }
        s32 ia[3], ib[3];
        float fa[3], fb[3];
        float err = 0;
        for (int c = 0; c < 3; ++c) {
            ia[c] = quantise(a[c], c);
            ib[c] = quantise(b[c], c);
            fa[c] = float(expandChannel(ia[c], c));
            fb[c] = float(expandChannel(ib[c], c));
            err += aa * fa[c] * fa[c] + bb * fb[c] * fb[c] + 2.f * ab * fa[c] * fb[c] - 2.f * (fa[c] * ax[c] + fb[c] * bx[c]);
        }
        if (err < best) {
            best = err;
            std::memcpy(qa, ia, sizeof qa);
            std::memcpy(qb, ib, sizeof qb);
        }
    }
};

// The best quantised endpoints over every split of the ordered colours into
// runs that take the palette's entries in order (a, two thirds a, one third
// a, b; or a, the midpoint, b), each split's endpoints solved by least
// squares. Returns the error of the model (the palette without the
// decoder's rounding), less the constant sum of the texels' squares.
float clusterFit(const Points& p, bool three, Codes& best)
{
    const int n = p.n;
    float prefix[17][3] = {}, weight[17] = {};
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            prefix[i + 1][c] = prefix[i][c] + p.count[i] * p.x[i][c];
        weight[i + 1] = weight[i] + p.count[i];
    }
    ClusterSearch s;
    std::memcpy(s.total, prefix[n], sizeof s.total);
    // Runs [0, i), [i, j), [j, k), [k, n) take a, two thirds a, one third
    // a and b; with three colours [0, i), [i, j), [j, n) take a, the
    // midpoint and b.
    auto splitFour = [&](int i, int j, int k) {
        constexpr float k19 = 1.f / 9.f, k49 = 4.f / 9.f, k29 = 2.f / 9.f, k13 = 1.f / 3.f, k23 = 2.f / 3.f;
        const float n1 = weight[j] - weight[i], n2 = weight[k] - weight[j];
        float ax[3];
        for (int c = 0; c < 3; ++c)
            ax[c] = prefix[i][c] + k23 * (prefix[j][c] - prefix[i][c]) + k13 * (prefix[k][c] - prefix[j][c]);
        s.tryWeights(weight[i] + k49 * n1 + k19 * n2, 16.f - weight[k] + k19 * n1 + k49 * n2, k29 * (n1 + n2), ax);
    };
    auto splitThree = [&](int i, int j) {
        const float n1 = weight[j] - weight[i];
        float ax[3];
        for (int c = 0; c < 3; ++c)
            ax[c] = prefix[i][c] + 0.5f * (prefix[j][c] - prefix[i][c]);
        s.tryWeights(weight[i] + 0.25f * n1, 16.f - weight[j] + 0.25f * n1, 0.25f * n1, ax);
    };
    // First the split that rounds each colour's place along the axis to the
    // nearest entry: its error lets most other splits be skipped unsolved.
    const int entries = three ? 3 : 4;
    int split[3] = {0, 0, 0};
    const float range = p.key[n - 1] - p.key[0];
    for (int i = 0; i < n; ++i) {
        const int k = range > 0.f ? int((p.key[i] - p.key[0]) / range * float(entries - 1) + 0.5f) : 0;
        for (int b = k; b < entries - 1; ++b)
            split[b] = i + 1;
    }
    if (three) {
        splitThree(split[0], split[1]);
        for (int i = 0; i <= n; ++i)
            for (int j = i; j <= n; ++j)
                splitThree(i, j);
    } else {
        splitFour(split[0], split[1], split[2]);
        for (int i = 0; i <= n; ++i)
            for (int j = i; j <= n; ++j)
                for (int k = j; k <= n; ++k)
                    splitFour(i, j, k);
    }
    for (int c = 0; c < 3; ++c) {
        best.a[c] = s.qa[c];
        best.b[c] = s.qb[c];
    }
    return s.best;
}

void writeBlock(const Texels& t, const Codes& e, bool three, u8* out)
{
    s32 pal[4][3];
    palette(e, three, pal);
    u16 c0 = pack(e.a), c1 = pack(e.b);
    // Four-colour blocks need c0 > c1, three-colour ones c0 <= c1; the
    // swap exchanges entries 0 and 1 (and 2 and 3 with four colours).
    const bool swap = three ? c0 > c1 : c0 < c1;
    u32 idx = 0;
    if (three || c0 != c1)
        for (int i = 0; i < 16; ++i) {
            s32 d;
            int k = nearest(pal, t.p[i], three ? 3 : 4, d);
            if (swap)
                k = three && k == 2 ? 2 : k ^ 1;
            idx |= u32(k) << (2 * i);
        }
    if (swap)
        std::swap(c0, c1);
    out[0] = u8(c0);
    out[1] = u8(c0 >> 8);
    out[2] = u8(c1);
    out[3] = u8(c1 >> 8);
    std::memcpy(out + 4, &idx, 4);
}

void toTexels(const u8* texels, Texels& t)
{
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) {
            t.p[i][c] = texels[3 * i + c];
            t.f[i][c] = float(texels[3 * i + c]);
        }
}

} // namespace

s32 qdFitColourBlock(const u8* texels, bool threeColour, u8* out8)
{
    Texels t;
    toTexels(texels, t);
    Points colours, ordered;
    distinctColours(t, colours);
    Codes four, three;
    s32 e4 = 0x7FFFFFFF, e3 = 0x7FFFFFFF;
    bool haveFour = false;
    if (colours.n > 1) {
        float axis[3];
        principalAxis(t, axis);
        orderAlong(colours, axis, ordered);
        haveFour = clusterFit(ordered, false, four) < 3.4e38f;
        if (haveFour)
            e4 = searchEndpoints(colours, false, four, codesError(colours, four, false, 0x7FFFFFFF));
    }
    if (haveFour && threeColour && e4 > 0) {
        // The three-colour split is searched only when its model comes near
        // the four-colour block's error; it seldom wins otherwise.
        float squares = 0;
        for (int i = 0; i < colours.n; ++i)
            for (int c = 0; c < 3; ++c)
                squares += colours.count[i] * colours.x[i][c] * colours.x[i][c];
        const float model = clusterFit(ordered, true, three) + squares;
        if (model < kThreeColourMargin * float(e4)) {
            e3 = searchEndpoints(colours, true, three, codesError(colours, three, true, 0x7FFFFFFF));
            if (e3 < e4) {
                writeBlock(t, three, true, out8);
                return e3;
            }
        }
    }
    if (!haveFour) {
        // One colour: both endpoints its nearest 5:6:5 value.
        for (int c = 0; c < 3; ++c)
            four.a[c] = four.b[c] = quantise(t.f[0][c], c);
        e4 = searchEndpoints(colours, false, four, codesError(colours, four, false, 0x7FFFFFFF));
    }
    writeBlock(t, four, false, out8);
    return e4;
}

s32 qdColourBlockError(const u8* block8, const u8* texels)
{
    u8 decoded[48];
    qdDecodeDxtColourBlock(block8, decoded);
    s32 e = 0;
    for (int i = 0; i < 48; ++i)
        e += (s32(decoded[i]) - texels[i]) * (s32(decoded[i]) - texels[i]);
    return e;
}

} // namespace Qd
