/*
 * Turns a surface's triangle list into triangle strips and optional quad strips, then offers ways
 * to move one-triangle strips back and to join the rest into a single strip. A builder copies the
 * usable triangles and links them by shared edges. The main loop then picks start triangles,
 * measures the possible walks in dry runs that undo their marks, and repeats the best one to write
 * its indices. A visited flag on the copied triangles is the shared state that keeps a triangle
 * out of a second strip. Building clears the triangle list, so moving short strips back belongs
 * after it and before joining.
 */
#include "engine/scene/model/triangle_strips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/scene/model/general_mesh.h"
#include "engine/scene/model/mesh_hash.h"

namespace Qd::Fp {

namespace {

// Directed corner pairs and the entry that follows in the same cycle:
// 0 to 2 forward, 3 to 5 reversed.
struct EdgeEntry {
    s32 p, q, next;
};
// Following next from an entry reaches the triangle's other two edges in the same direction: from
// entry 1 it gives 2, then 0; from entry 3 it gives 4, then 5.
constexpr EdgeEntry kEdges[6] = {{0, 1, 1}, {1, 2, 2}, {2, 0, 0}, {1, 0, 4}, {2, 1, 5}, {0, 2, 3}};

// The entry whose corners are (p, q) in that order.
s32 entryOf(s32 p, s32 q)
{
    for (s32 e = 0; e < 6; ++e)
        if (kEdges[e].p == p && kEdges[e].q == q)
            return e;
    // The quad walk passes two different corners of one triangle, and the table covers all six
    // such pairs. This fallback merely keeps the result a valid index.
    return 0;
}

// The edge slot of an unordered corner pair: 0 (0, 1), 1 (1, 2), 2 (2, 0).
s32 slotOf(s32 p, s32 q) { return (p + 1) % 3 == q ? p : q; }

Point3_float sub(const Point3_float& a, const Point3_float& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3_float cross(const Point3_float& a, const Point3_float& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Point3_float& a, const Point3_float& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3_float unit(const Point3_float& a)
{
    const float s = 1.0f / std::sqrt(dot(a, a));
    return {a.x * s, a.y * s, a.z * s};
}

// The normal follows the winding by the right-hand rule, so two coplanar triangles of opposite
// winding get opposite normals and fail the flatness test of canFormQuad.
Point3_float normalOf(const GeneralMeshSurface& s, const Triangle& t)
{
    return unit(cross(sub(s.positions[t[1]], s.positions[t[0]]), sub(s.positions[t[2]], s.positions[t[0]])));
}

// Returns -1 when the triangle lacks the vertex; canFormQuad uses that to find the corner two
// triangles do not share.
s32 cornerOf(const Triangle& t, u32 vertex)
{
    for (s32 c = 0; c < 3; ++c)
        if (t[static_cast<size_t>(c)] == vertex)
            return c;
    return -1;
}

// Decides whether two triangles with a common edge merge into one flat, convex quad with the same
// winding. The tests run in the order flatness, shared edge, convexity, and the first failure ends
// them.
bool canFormQuad(const GeneralMeshSurface& s, const Triangle& a, const Point3_float& na, const Triangle& b,
                 const Point3_float& nb)
{
    const float d = dot(na, nb);
    // A cosine of 0.9995 allows about 1.8 degrees between the two planes.
    if (d < 0.9995f) {
        if (g_stripBuilderVerbose)
            std::printf("  BAD a: %f\n", static_cast<double>(1.0f - d));
        return false;
    }
    if (g_stripBuilderVerbose)
        std::printf("  ok a: %f\n", static_cast<double>(1.0f - d));
    // fa is the corner of a that b lacks, fb the corner of b that a lacks. Two triangles over the
    // same three vertices leave both at -1 and are refused.
    s32 fa = -1, fb = -1;
    for (s32 c = 0; c < 3; ++c) {
        if (cornerOf(b, a[static_cast<size_t>(c)]) < 0)
            fa = c;
        if (cornerOf(a, b[static_cast<size_t>(c)]) < 0)
            fb = c;
    }
    if (fa < 0 || fb < 0)
        return false;
    // With a = (0, 1, 2) and b = (0, 2, 3), fa is 1 and fb is 2, so next is vertex 2 and previous
    // is vertex 0. In b, vertex 0 follows the free corner, so the edge runs in opposite
    // directions, as consistent winding demands.
    const u32 next = a[static_cast<size_t>((fa + 1) % 3)], previous = a[static_cast<size_t>((fa + 2) % 3)];
    if (b[static_cast<size_t>((fb + 1) % 3)] == next)
        return false; // the shared edge runs the same way in both
    // The outline in a's winding: a's free vertex, one end of the shared edge, b's free vertex,
    // the other end.
    const Point3_float q[4] = {s.positions[a[static_cast<size_t>(fa)]], s.positions[next],
                               s.positions[b[static_cast<size_t>(fb)]], s.positions[previous]};
    Point3_float in[2], out[2];
    // Only outline corners 1 and 3, the ends of the shared edge, are tested. The other two are
    // plain triangle corners, which cannot be reflex.
    for (int k = 0; k < 2; ++k) {
        const int i = 1 + 2 * k;
        in[k] = unit(sub(q[i], q[i - 1]));
        out[k] = unit(sub(q[(i + 1) % 4], q[i]));
    }
    // The turn at a convex corner points along the normal; zero or less means a straight or reflex
    // corner.
    if (dot(na, cross(in[0], out[0])) <= 0 || dot(na, cross(in[1], out[1])) <= 0) {
        if (g_stripBuilderVerbose)
            std::printf("  BAD b\n");
        return false;
    }
    // A cosine above 0.999 is a turn of less than about 2.6 degrees, which would make the quad
    // look like a triangle.
    if (dot(in[0], out[0]) > 0.999f) {
        if (g_stripBuilderVerbose)
            std::printf("  BAD c\n");
        return false;
    }
    if (dot(in[1], out[1]) > 0.999f) {
        if (g_stripBuilderVerbose)
            std::printf("  BAD d\n");
        return false;
    }
    return true;
}

// The builder's working copy of a triangle. Its index differs from the one in the surface once
// unusable triangles have been skipped, so the attribute is copied along with the corners.
struct StripTriangle {
    Triangle v;
    // Indices into the builder's edge list, where edge[c] joins corner c to corner (c + 1) % 3,
    // the numbering slotOf returns.
    s32 edge[3];
    Point3_float normal;
    u32 attribute;
    bool visited;
};

// Holds the triangles with their edge adjacency and runs the two kinds of walk over them. It keeps
// a reference to the surface, which must outlive it, because the quad test reads the positions
// during the walks.
class Builder {
public:
    Builder(GeneralMeshSurface& s) : m_surface(s)
    {
        const bool attributes = !s.triangleUserAttributes.empty();
        for (size_t t = 0; t < s.triangles.size(); ++t) {
            const Triangle& x = s.triangles[t];
            // Walks need three distinct corners inside the vertices.
            if (x[0] == x[1] || x[1] == x[2] || x[2] == x[0] || std::max({x[0], x[1], x[2]}) >= s.positions.size())
                continue;
            StripTriangle st{x, {0, 0, 0}, normalOf(s, x), attributes && t < s.triangleUserAttributes.size() ? s.triangleUserAttributes[t] : 0u, false};
            m_triangles.push_back(st);
        }
        // Three records per triangle, keyed by the smaller and then the larger vertex index, so
        // that neighbours produce equal keys whichever way they run along the edge.
        std::vector<EdgeRecord> records;
        records.reserve(3 * m_triangles.size());
        for (size_t t = 0; t < m_triangles.size(); ++t)
            for (s32 c = 0; c < 3; ++c) {
                const u32 a = m_triangles[t].v[static_cast<size_t>(c)], b = m_triangles[t].v[static_cast<size_t>((c + 1) % 3)];
                records.push_back({static_cast<s32>(std::min(a, b)), static_cast<s32>(std::max(a, b)), {static_cast<s32>(t)}});
            }
        qdSortEdgeRecords(records);
        // Merging compares a record with the last merged edge only, so it depends on the sort
        // having put equal pairs side by side. An edge shared by more than two triangles keeps
        // them all, and the walks take the first that fits.
        for (EdgeRecord& r : records) {
            if (m_edges.empty() || m_edges.back().first != r.first || m_edges.back().second != r.second)
                m_edges.push_back({r.first, r.second, {}});
            EdgeRecord& merged = m_edges.back();
            const s32 t = r.triangles[0];
            merged.triangles.push_back(t);
            StripTriangle& st = m_triangles[static_cast<size_t>(t)];
            // Finds which of the triangle's three sides this edge is. The corners are distinct, so
            // exactly one side matches and every slot is filled once all records are merged.
            for (s32 c = 0; c < 3; ++c) {
                const u32 a = st.v[static_cast<size_t>(c)], b = st.v[static_cast<size_t>((c + 1) % 3)];
                if (static_cast<s32>(std::min(a, b)) == r.first && static_cast<s32>(std::max(a, b)) == r.second)
                    st.edge[c] = static_cast<s32>(m_edges.size()) - 1;
            }
        }
    }

    s32 count() const { return static_cast<s32>(m_triangles.size()); }
    bool visited(s32 t) const { return m_triangles[static_cast<size_t>(t)].visited; }
    bool hasAttributes() const { return !m_surface.triangleUserAttributes.empty(); }

    // Walks a triangle strip from an unvisited start, leaving it over the edge given by entry, and
    // returns the number of triangles. Null indices make it a dry run. Triangles (0, 1, 2) and (2,
    // 1, 3) from entry 1 write 0, 1, 2 and then 3: n triangles give n + 2 indices.
    s32 walkTriangles(bool oriented, s32 start, s32 entry, std::vector<u32>* indices, std::vector<u32>* attributes)
    {
        std::vector<s32> marked;
        s32 p = kEdges[entry].p, q = kEdges[entry].q;
        const StripTriangle& s = m_triangles[static_cast<size_t>(start)];
        if (indices != nullptr) {
            // The corner numbers add up to 3, so 3 - p - q is the corner opposite the exit edge.
            // It goes first, so that the exit edge's vertices are the last two written.
            indices->push_back(s.v[static_cast<size_t>(3 - p - q)]);
            indices->push_back(s.v[static_cast<size_t>(p)]);
        }
        s32 c = start;
        for (s32 k = 0;; ++k) {
            StripTriangle& t = m_triangles[static_cast<size_t>(c)];
            if (indices != nullptr)
                indices->push_back(t.v[static_cast<size_t>(q)]);
            if (attributes != nullptr)
                attributes->push_back(t.attribute);
            // Marked before the neighbour search, because the edge record lists this triangle too
            // and the search would otherwise find it again.
            t.visited = true;
            marked.push_back(c);
            const EdgeRecord& e = m_edges[static_cast<size_t>(t.edge[slotOf(p, q)])];
            s32 found = -1, fa = 0, fb = 0;
            for (s32 n : e.triangles) {
                const StripTriangle& nt = m_triangles[static_cast<size_t>(n)];
                if (nt.visited)
                    continue;
                const s32 a = cornerOf(nt.v, t.v[static_cast<size_t>(p)]);
                const s32 b = cornerOf(nt.v, t.v[static_cast<size_t>(q)]);
                // Strip winding flips with each triangle. After an even step the neighbour must
                // run from q to p, after an odd step from p to q; otherwise it would appear with
                // the wrong facing.
                if (oriented && (k % 2 == 0) != (a == (b + 1) % 3))
                    continue;
                found = n, fa = a, fb = b;
                break;
            }
            if (found < 0)
                break;
            c = found;
            // The next exit edge joins the last written vertex to the neighbour's new one, since a
            // strip carries on from its two newest vertices.
            p = fb;
            q = 3 - fa - fb;
        }
        // A dry run gives back its marks, so that later candidates see the same state and the
        // chosen walk can be repeated with the same result.
        if (indices == nullptr)
            for (s32 t : marked)
                m_triangles[static_cast<size_t>(t)].visited = false;
        return static_cast<s32>(marked.size());
    }

    // Walks a quad strip, two triangles per step, and returns the number of triangles, or 0 if the
    // start has no partner. The entry edge is written first and each quad adds its far edge.
    // Triangles (0, 1, 2) and (0, 2, 3) from entry 0 write 0, 1, 3, 2, not the outline order.
    s32 walkQuads(bool oriented, s32 start, s32 entry, std::vector<u32>* indices, std::vector<u32>* attributes)
    {
        std::vector<s32> marked;
        const StripTriangle& s = m_triangles[static_cast<size_t>(start)];
        if (indices != nullptr) {
            indices->push_back(s.v[static_cast<size_t>(kEdges[entry].p)]);
            indices->push_back(s.v[static_cast<size_t>(kEdges[entry].q)]);
        }
        s32 c = start, e = entry;
        for (;;) {
            StripTriangle& ct = m_triangles[static_cast<size_t>(c)];
            s32 partner = -1, via = -1;
            // Tries the two edges other than the entry edge, since the strip came in over that one
            // and needs it as the quad's near side.
            for (s32 step = 0, x = kEdges[e].next; step < 2 && partner < 0; ++step, x = kEdges[x].next) {
                const u32 first = ct.v[static_cast<size_t>(kEdges[x].p)], second = ct.v[static_cast<size_t>(kEdges[x].q)];
                const EdgeRecord& rec = m_edges[static_cast<size_t>(ct.edge[slotOf(kEdges[x].p, kEdges[x].q)])];
                for (s32 n : rec.triangles) {
                    const StripTriangle& pt = m_triangles[static_cast<size_t>(n)];
                    // The current triangle is not marked until a partner is found, so it has to be
                    // excluded by its index here.
                    if (n == c || pt.visited || !canFormQuad(m_surface, ct.v, ct.normal, pt.v, pt.normal))
                        continue;
                    if (oriented && cornerOf(pt.v, first) != (cornerOf(pt.v, second) + 1) % 3)
                        continue;
                    partner = n;
                    via = x;
                    break;
                }
            }
            if (partner < 0)
                break;
            StripTriangle& pt = m_triangles[static_cast<size_t>(partner)];
            ct.visited = pt.visited = true;
            marked.push_back(c);
            marked.push_back(partner);
            // The far edge: P's free vertex and the shared vertex off C's entry edge.
            const u32 e0 = ct.v[static_cast<size_t>(kEdges[e].p)], e1 = ct.v[static_cast<size_t>(kEdges[e].q)];
            const u32 s0 = ct.v[static_cast<size_t>(kEdges[via].p)], s1 = ct.v[static_cast<size_t>(kEdges[via].q)];
            // Both candidate edges contain the corner opposite the entry edge. Picking the end
            // that is not on the entry edge yields that corner.
            const u32 shared = (s0 != e0 && s0 != e1) ? s0 : s1;
            s32 freeCorner = 0;
            for (s32 k = 0; k < 3; ++k)
                if (pt.v[static_cast<size_t>(k)] != s0 && pt.v[static_cast<size_t>(k)] != s1)
                    freeCorner = k;
            const s32 sharedCorner = cornerOf(pt.v, shared);
            const s32 lo = std::min(freeCorner, sharedCorner), hi = std::max(freeCorner, sharedCorner);
            s32 firstCorner, secondCorner;
            // A forward entry runs with C's winding, so the far pair has to run against P's to
            // keep the two sides of the strip from crossing. In P that means corner pairs (1, 0),
            // (2, 1) or (0, 2).
            if (e < 3) {
                if (lo == 0 && hi == 2)
                    firstCorner = 0, secondCorner = 2;
                else
                    firstCorner = hi, secondCorner = lo;
            } else {
                if (lo == 0 && hi == 2)
                    firstCorner = freeCorner, secondCorner = sharedCorner;
                else
                    firstCorner = lo, secondCorner = hi;
            }
            const u32 first = pt.v[static_cast<size_t>(firstCorner)], second = pt.v[static_cast<size_t>(secondCorner)];
            if (indices != nullptr) {
                indices->push_back(first);
                indices->push_back(second);
            }
            if (attributes != nullptr) {
                attributes->push_back(ct.attribute);
                attributes->push_back(pt.attribute);
            }
            const EdgeRecord& far = m_edges[static_cast<size_t>(pt.edge[slotOf(firstCorner, secondCorner)])];
            s32 nextTriangle = -1;
            for (s32 n : far.triangles) {
                const StripTriangle& nt = m_triangles[static_cast<size_t>(n)];
                if (nt.visited)
                    continue;
                // The next triangle must run from first to second, which makes its entry a forward
                // one again, so an oriented walk keeps its direction from quad to quad.
                if (oriented && cornerOf(nt.v, second) != (cornerOf(nt.v, first) + 1) % 3)
                    continue;
                nextTriangle = n;
                break;
            }
            if (nextTriangle < 0)
                break;
            const StripTriangle& nt = m_triangles[static_cast<size_t>(nextTriangle)];
            e = entryOf(cornerOf(nt.v, first), cornerOf(nt.v, second));
            c = nextTriangle;
        }
        if (indices == nullptr)
            for (s32 t : marked)
                m_triangles[static_cast<size_t>(t)].visited = false;
        return static_cast<s32>(marked.size());
    }

private:
    GeneralMeshSurface& m_surface;
    std::vector<StripTriangle> m_triangles;
    std::vector<EdgeRecord> m_edges;
};

} // namespace

// Takes indices into surface.triangles, without a range check, and computes both normals on each
// call; the builder instead reuses the ones it stored.
bool qdCanFormQuad(const GeneralMeshSurface& surface, s32 a, s32 b)
{
    const Triangle& ta = surface.triangles[static_cast<size_t>(a)];
    const Triangle& tb = surface.triangles[static_cast<size_t>(b)];
    return canFormQuad(surface, ta, normalOf(surface, ta), tb, normalOf(surface, tb));
}

// Adds one strip per pass until no triangle is unvisited. Each pass marks at least its start
// triangle, so the loop ends. Strips already on the surface stay, and new ones are appended.
void qdBuildTriangleStrips(StripProgressListener* listener, GeneralMeshSurface& surface, u32 flags)
{
    if (surface.triangles.empty())
        return;
    Builder b(surface);
    const s32 t = b.count();
    u32 mode = flags & StripFlags::ModeMask;
    const u32 orientation = flags & StripFlags::OrientationMask;
    const bool oriented = orientation != 0;
    const s32 entries = orientation == StripFlags::OrientedForward ? 3 : 6;
    const bool quads = (flags & StripFlags::Quads) != 0;
    u32 state = 0;
    u32 mask = 0;
    // Grows to the smallest number of the form 2^k - 1 that covers the last index: 10 triangles
    // give 15, a single one gives 0.
    while (mask < static_cast<u32>(t - 1))
        mask = mask * 2 + 1;
    const bool attributes = b.hasAttributes();
    for (;;) {
        s32 unvisited = 0;
        for (s32 i = 0; i < t; ++i)
            unvisited += b.visited(i) ? 0 : 1;
        if (unvisited == 0)
            break;
        std::vector<s32> candidates;
        bool evaluate = true;
        if (mode >= StripFlags::Sample1 && mode <= StripFlags::Sample64) {
            // The sample count grows fourfold per mode step, starting at 1. Once fewer than twice
            // that many triangles remain, the mode changes to trying all of them for the rest of
            // the call.
            const s32 n = 1 << (2 * (mode - StripFlags::Sample1));
            if (unvisited < 2 * n) {
                mode = StripFlags::BestOfAll;
            } else {
                while (static_cast<s32>(candidates.size()) < n) {
                    // The generator starts from 0 on each call, so equal input gives equal strips.
                    // With 10 triangles the first draw is 15, which is rejected, and the second is
                    // 2. Its low bits run through every value under the mask, so an unvisited
                    // index always turns up. Repeated candidates only cost time.
                    state = state * 1664525u + 1013904223u;
                    const u32 index = state & mask;
                    if (index > static_cast<u32>(t - 1) || b.visited(static_cast<s32>(index)))
                        continue;
                    candidates.push_back(static_cast<s32>(index));
                }
            }
        }
        if (candidates.empty()) {
            // Trying all collects every unvisited triangle; other modes stop at the first one. In
            // FirstTriangle mode even the comparison of entries is skipped and entry 0 is taken.
            for (s32 i = 0; i < t && (mode == StripFlags::BestOfAll || candidates.empty()); ++i)
                if (!b.visited(i))
                    candidates.push_back(i);
            evaluate = mode != StripFlags::FirstTriangle;
        }
        s32 bestStart = candidates[0], bestEntry = 0, bestCount = -1;
        s32 quadStart = candidates[0], quadEntry = 0, quadCount = 0;
        for (s32 c : candidates) {
            for (s32 j = 0; j < (evaluate ? entries : 1); ++j) {
                if (evaluate) {
                    const s32 n = b.walkTriangles(oriented, c, j, nullptr, nullptr);
                    // Strictly greater, so on a tie the earlier candidate and the lower entry win.
                    if (n > bestCount)
                        bestStart = c, bestEntry = j, bestCount = n;
                }
                if (quads) {
                    const s32 n = b.walkQuads(oriented, c, j, nullptr, nullptr);
                    if (n > quadCount)
                        quadStart = c, quadEntry = j, quadCount = n;
                }
            }
        }
        std::vector<u32> indices, attrs;
        // Any quad strip beats any triangle strip, whatever their lengths: a walk of two quad
        // triangles is chosen over a triangle walk of forty.
        if (quadCount > 0) {
            b.walkQuads(oriented, quadStart, quadEntry, &indices, attributes ? &attrs : nullptr);
            surface.quadStrips.push_back(indices);
            if (attributes)
                surface.quadStripUserAttributes.push_back(attrs);
        } else {
            b.walkTriangles(oriented, bestStart, bestEntry, &indices, attributes ? &attrs : nullptr);
            surface.strips.push_back(indices);
            if (attributes)
                surface.stripUserAttributes.push_back(attrs);
        }
        if (listener != nullptr) {
            // Both kinds of strip hold two more indices than triangles, so the same subtraction
            // serves for quad strips.
            listener->trianglesDone += static_cast<s32>(indices.size()) - 2;
            listener->stripDone();
        }
    }
    // Triangles the builder skipped are dropped here as well; they appear in no strip.
    surface.triangles.clear();
    surface.triangleUserAttributes.clear();
}

// Three indices are a single triangle, which gains nothing from being a strip. Longer strips keep
// their order, with their attribute lists beside them, and quad strips are not touched.
void qdMoveShortStripsToTriangles(GeneralMeshSurface& surface)
{
    const bool attributes = !surface.stripUserAttributes.empty();
    std::vector<std::vector<u32>> strips, stripAttributes;
    for (size_t i = 0; i < surface.strips.size(); ++i) {
        const std::vector<u32>& s = surface.strips[i];
        if (s.size() == 3) {
            surface.triangles.push_back({s[0], s[1], s[2]});
            if (attributes && i < surface.stripUserAttributes.size() && !surface.stripUserAttributes[i].empty())
                surface.triangleUserAttributes.push_back(surface.stripUserAttributes[i][0]);
            continue;
        }
        strips.push_back(s);
        if (attributes && i < surface.stripUserAttributes.size())
            stripAttributes.push_back(surface.stripUserAttributes[i]);
    }
    surface.strips = std::move(strips);
    if (attributes)
        surface.stripUserAttributes = std::move(stripAttributes);
}

namespace {

void finishJoin(GeneralMeshSurface& surface, std::vector<u32>&& joined, std::vector<u32>&& attributes, bool hadAttributes)
{
    surface.strips.clear();
    if (!joined.empty())
        surface.strips.push_back(std::move(joined));
    if (hadAttributes) {
        surface.stripUserAttributes.clear();
        surface.stripUserAttributes.push_back(std::move(attributes));
    }
}

const std::vector<u32>& attributesOf(const GeneralMeshSurface& s, size_t i)
{
    // A static empty list gives strips without attributes something to return by reference.
    static const std::vector<u32> none;
    return i < s.stripUserAttributes.size() ? s.stripUserAttributes[i] : none;
}

} // namespace

// Joins the strips through repeated indices, which form zero-area triangles. With keepOrientation,
// each strip starts at an even position, because winding alternates with position. Strips 0 1 2 3
// and 4 5 6 become 0 1 2 3 3 4 4 5 6.
void qdJoinStrips(GeneralMeshSurface& surface, bool keepOrientation)
{
    const bool hadAttributes = !surface.stripUserAttributes.empty();
    std::vector<u32> joined, attributes;
    std::vector<bool> used(surface.strips.size(), false);
    auto add = [&](size_t i, s32 links) {
        // Attributes count triangles, so the zero-area ones between two strips need entries too,
        // or later values would shift. One, two or three extra indices create 3, 4 or 5 such
        // triangles.
        attributes.insert(attributes.end(), static_cast<size_t>(links), 0u);
        const std::vector<u32>& a = attributesOf(surface, i);
        attributes.insert(attributes.end(), a.begin(), a.end());
        joined.insert(joined.end(), surface.strips[i].begin(), surface.strips[i].end());
        used[i] = true;
    };
    // Empty strips count as used from the start, because the joining code reads a strip's first
    // index.
    for (size_t n = 0; n < surface.strips.size(); ++n)
        used[n] = surface.strips[n].empty();
    for (;;) {
        size_t next = surface.strips.size();
        s32 links = 0;
        if (joined.empty() || !keepOrientation || joined.size() % 2 == 0) {
            for (size_t i = 0; i < used.size() && next == used.size(); ++i)
                if (!used[i])
                    next = i;
            if (next == used.size())
                break;
            if (!joined.empty()) {
                joined.push_back(joined.back());
                joined.push_back(surface.strips[next][0]);
                links = 4;
            }
        } else {
            // At an odd length, a strip that already begins with a doubled index needs just one
            // extra index to start at an even position. It is therefore taken ahead of earlier
            // strips, which can change their order.
            for (size_t i = 0; i < used.size() && next == used.size(); ++i)
                if (!used[i] && surface.strips[i].size() >= 2 && surface.strips[i][0] == surface.strips[i][1])
                    next = i;
            if (next != used.size()) {
                joined.push_back(joined.back());
                links = 3;
            } else {
                for (size_t i = 0; i < used.size() && next == used.size(); ++i)
                    if (!used[i])
                        next = i;
                if (next == used.size())
                    break;
                // Three extra indices turn the odd length even: 0 1 2 and 4 5 6 become 0 1 2 2 4 4
                // 4 5 6.
                joined.push_back(joined.back());
                joined.push_back(surface.strips[next][0]);
                joined.push_back(surface.strips[next][0]);
                links = 5;
            }
        }
        add(next, links);
    }
    finishJoin(surface, std::move(joined), std::move(attributes), hadAttributes);
}

// Joins the strips in order with one separator index between neighbours and none at the end. The
// separator must differ from the vertex indices in use, or a reader cannot tell the two apart.
void qdJoinStripsWithSeparator(GeneralMeshSurface& surface, u32 separator)
{
    const bool hadAttributes = !surface.stripUserAttributes.empty();
    std::vector<u32> joined, attributes;
    for (size_t i = 0; i < surface.strips.size(); ++i) {
        joined.insert(joined.end(), surface.strips[i].begin(), surface.strips[i].end());
        const std::vector<u32>& a = attributesOf(surface, i);
        attributes.insert(attributes.end(), a.begin(), a.end());
        if (i + 1 < surface.strips.size()) {
            joined.push_back(separator);
            // Three windows of three consecutive indices contain the separator, so three zero
            // entries keep attributes aligned: strips of 4 and 3 indices join to 8, which gives 6
            // windows for 2 + 3 + 1 entries.
            attributes.insert(attributes.end(), 3, 0u);
        }
    }
    finishJoin(surface, std::move(joined), std::move(attributes), hadAttributes);
}

} // namespace Qd::Fp
