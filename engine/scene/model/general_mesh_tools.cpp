// The general mesh's editing tools: vertex and channel edits, transforms,
// snapping and quantising, double-siding, triangle removal, welding into an
// indexed surface, merging surfaces and bounds; and the vertex inputs a
// material's passes read.
#include "engine/scene/model/general_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/scene/bounds.h"
#include "engine/scene/material.h"
#include "engine/scene/model/mesh_hash.h"
#include "engine/scene/object_table.h"
#include "engine/scene/point_array.h"
#include "engine/scene/type_info.h"

namespace Qd::Fp {

namespace {

bool samePoint(const Point3_float& a, const Point3_float& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Left squared so that smallestVertexDistance can compare many pairs and take a single root at the
// end.
float squaredDistance(const Point3_float& a, const Point3_float& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The length of the result is twice the area of the triangle spanned by a and b. Edges (2, 0, 0)
// and (0, 3, 0) give (0, 0, 6), a triangle of area 3; the area filters rest on this factor of 2.
Point3_float cross(const Point3_float& a, const Point3_float& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point3_float sub(const Point3_float& a, const Point3_float& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float dot(const Point3_float& a, const Point3_float& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector makes s infinite and the result NaN, since 0 times infinity is NaN. smallestAngle
// counts on such values failing its comparison.
Point3_float unit(const Point3_float& a)
{
    const float s = 1.0f / std::sqrt(dot(a, a));
    return {a.x * s, a.y * s, a.z * s};
}

// The per-vertex arrays of a surface, built vertex by vertex.
struct Vertices {
    // Only positions receives an entry for every appended vertex. The other arrays stay empty when
    // the source surface has none, so an absent attribute remains absent after replaceVertices.
    std::vector<Point3_float> positions, normals;
    std::vector<GeneralMeshChannel> channels;
    std::vector<std::array<float, 4>> colors;
};

// Gives the result as many channels as the surface, with the same kinds and no values.
// appendVertex indexes the output's channels by the surface's channel number, so its target has to
// be built here first.
Vertices emptyLike(const GeneralMeshSurface& s)
{
    Vertices v;
    for (const GeneralMeshChannel& c : s.channels) {
        GeneralMeshChannel n;
        n.kind = c.kind;
        v.channels.push_back(n);
    }
    return v;
}

// Copies vertex i to the end of out. Each optional array is tested against its own size, so a
// surface without normals or colours, or with an empty channel, adds nothing there instead of
// reading past the end. Values are only copied, never blended; negateNormal turns the normal
// alone.
void appendVertex(const GeneralMeshSurface& s, size_t i, Vertices& out, bool negateNormal = false)
{
    out.positions.push_back(s.positions[i]);
    if (i < s.normals.size()) {
        const Point3_float n = s.normals[i];
        out.normals.push_back(negateNormal ? Point3_float{-n.x, -n.y, -n.z} : n);
    }
    for (size_t k = 0; k < s.channels.size(); ++k) {
        const GeneralMeshChannel& c = s.channels[k];
        GeneralMeshChannel& d = out.channels[k];
        if (i < c.values2.size())
            d.values2.push_back(c.values2[i]);
        if (i < c.values3.size())
            d.values3.push_back(c.values3[i]);
        if (i < c.values4.size())
            d.values4.push_back(c.values4[i]);
    }
    if (i < s.colors.size())
        out.colors.push_back(s.colors[i]);
}

// Takes over the arrays of v and leaves triangles, user attributes and modifiers alone; callers
// that renumber vertices handle those themselves.
void replaceVertices(GeneralMeshSurface& s, Vertices&& v)
{
    s.positions = std::move(v.positions);
    s.normals = std::move(v.normals);
    s.channels = std::move(v.channels);
    s.colors = std::move(v.colors);
}

// Keeps the position triples for which keep(a, b, c) holds, with their
// attributes; the count removed.
template <class Keep> s32 keepTriangles(GeneralMeshSurface& s, Keep keep)
{
    // The survivors go into separate arrays because appendVertex still reads s during the loop; s
    // is replaced only after the last triangle.
    Vertices kept = emptyLike(s);
    std::vector<u32> attributes;
    s32 removed = 0;
    for (size_t t = 0; 3 * t + 3 <= s.positions.size(); ++t) {
        if (!keep(s.positions[3 * t], s.positions[3 * t + 1], s.positions[3 * t + 2])) {
            ++removed;
            continue;
        }
        for (size_t c = 0; c < 3; ++c)
            appendVertex(s, 3 * t + c, kept);
        // Attributes are per triangle, not per vertex, so one entry is kept for three appended
        // vertices. This keeps entry t belonging to the corners 3t to 3t + 2 after triangles in
        // between have gone.
        if (t < s.triangleUserAttributes.size())
            attributes.push_back(s.triangleUserAttributes[t]);
    }
    replaceVertices(s, std::move(kept));
    if (!s.triangleUserAttributes.empty())
        s.triangleUserAttributes = std::move(attributes);
    return removed;
}

// The channel value of vertex i equals that of vertex j of another array set.
bool sameChannelValue(const GeneralMeshChannel& a, size_t i, const GeneralMeshChannel& b, size_t j)
{
    // Emptiness is tested on a only, and b is then indexed without a check, so both channels must
    // have the same arrays filled. buildIndexed meets this by passing the welded copy as a and its
    // source channel as b.
    if (!a.values2.empty() && a.values2[i] != b.values2[j])
        return false;
    if (!a.values3.empty() && !samePoint(a.values3[i], b.values3[j]))
        return false;
    if (!a.values4.empty() && a.values4[i] != b.values4[j])
        return false;
    return true;
}

// Compares every pair, so the cost grows with the square of the count. Later values win, and a
// moved value is compared again with the following ones, so chains drift: 0, 0.5 and 1.0 with
// tolerance 0.6 first become 0.5, 0.5, 1.0 and then 1.0 three times, although the ends began
// further apart than the tolerance. The test is strict, so a tolerance of 0 changes nothing.
void snap(std::vector<Point3_float>& values, double tolerance)
{
    const double limit = tolerance * tolerance;
    for (size_t j = 1; j < values.size(); ++j)
        for (size_t k = 0; k < j; ++k) {
            const double dx = static_cast<double>(values[j].x) - values[k].x;
            const double dy = static_cast<double>(values[j].y) - values[k].y;
            const double dz = static_cast<double>(values[j].z) - values[k].z;
            if (dx * dx + dy * dy + dz * dz < limit)
                values[k] = values[j];
        }
}

} // namespace

// ---- Surface tools.

s32 GeneralMeshSurface::addVertex()
{
    positions.push_back({0, 0, 0});
    normals.push_back({0, 0, 0});
    colors.push_back({0, 0, 0, 0});
    // A channel of any other kind holds no values and gets none here.
    for (GeneralMeshChannel& c : channels) {
        if (c.kind == 0)
            c.values2.push_back({0, 0});
        else if (c.kind >= 1 && c.kind <= 3)
            c.values3.push_back({0, 0, 0});
        else if (c.kind == 4 || c.kind == 5)
            c.values4.push_back({0, 0, 0, 0});
    }
    return static_cast<s32>(positions.size()) - 1;
}

void GeneralMeshSurface::removeVertices(s32 first, s32 n)
{
    // The range is clamped to each array's own size, so an empty array is left empty and a range
    // running past the end removes just the tail. With 10 vertices, first 8 and n 5 remove
    // vertices 8 and 9.
    auto cut = [&](auto& v) {
        const size_t a = std::min(v.size(), static_cast<size_t>(first));
        const size_t b = std::min(v.size(), static_cast<size_t>(first) + static_cast<size_t>(n));
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b));
    };
    // This has to come before any cut, because a negative value converted to size_t would turn
    // into a huge index.
    if (first < 0 || n <= 0)
        return;
    cut(positions);
    cut(normals);
    cut(colors);
    for (GeneralMeshChannel& c : channels) {
        cut(c.values2);
        cut(c.values3);
        cut(c.values4);
    }
}

// A negative count is taken as 0. Channels below n keep their kind and values.
void GeneralMeshSurface::setChannelCount(s32 n) { channels.resize(static_cast<size_t>(std::max(n, 0))); }

void GeneralMeshSurface::setChannelKind(s32 channel, s32 kind)
{
    if (channel < 0 || static_cast<size_t>(channel) >= channels.size())
        return;
    GeneralMeshChannel& c = channels[static_cast<size_t>(channel)];
    // Asking for the kind the channel already has keeps its values; only a real change discards
    // them.
    if (c.kind == kind)
        return;
    // Starting from a fresh channel drops the values of the old kind, so just the one array that
    // matches the new kind is filled.
    c = GeneralMeshChannel{};
    c.kind = kind;
    if (kind == 0)
        c.values2.resize(positions.size());
    else if (kind >= 1 && kind <= 3)
        c.values3.resize(positions.size());
    else if (kind == 4 || kind == 5)
        c.values4.resize(positions.size());
}

// Corners A, B, C become B, A, C. Every per-vertex array gets the same swap, so each normal,
// colour and channel value stays with its position. Normals are moved but not negated.
void GeneralMeshSurface::flipWinding()
{
    auto swapFirstTwo = [](auto& v) {
        for (size_t t = 0; 3 * t + 3 <= v.size(); ++t)
            std::swap(v[3 * t], v[3 * t + 1]);
    };
    swapFirstTwo(positions);
    swapFirstTwo(normals);
    swapFirstTwo(colors);
    for (GeneralMeshChannel& c : channels) {
        swapFirstTwo(c.values2);
        swapFirstTwo(c.values3);
        swapFirstTwo(c.values4);
    }
}

void GeneralMeshSurface::transform(const Matrix_float& m)
{
    for (Point3_float& p : positions)
        p = qdTransformPoint(p, m);
    for (Point3_float& n : normals)
        n = qdTransformDirection(n, m);
    // Kinds 0, 1 and 4 are not directions and pass through unchanged. For kind 5 only the first
    // three components turn; the fourth keeps its value.
    for (GeneralMeshChannel& c : channels) {
        if (c.kind == 2 || c.kind == 3)
            for (Point3_float& v : c.values3)
                v = qdTransformDirection(v, m);
        if (c.kind == 5)
            for (std::array<float, 4>& v : c.values4) {
                const Point3_float d = qdTransformDirection({v[0], v[1], v[2]}, m);
                v[0] = d.x, v[1] = d.y, v[2] = d.z;
            }
    }
}

void GeneralMeshSurface::normalizeNormals()
{
    for (Point3_float& n : normals)
        n = unit(n);
}

// The channels themselves go, not just their values, so vertices added afterwards have no channel
// values until setChannelCount and setChannelKind set the channels up again.
void GeneralMeshSurface::clearGeometry()
{
    positions.clear();
    normals.clear();
    channels.clear();
    colors.clear();
    triangles.clear();
}

// Tests every pair, at a cost that grows with the square of the vertex count. Coinciding positions
// are skipped, as they would always give 0. With no two different positions the result is the
// square root of kBoundsMax.
float GeneralMeshSurface::smallestVertexDistance() const
{
    float best = kBoundsMax;
    for (size_t j = 1; j < positions.size(); ++j)
        for (size_t k = 0; k < j; ++k)
            if (!samePoint(positions[j], positions[k]))
                best = std::fmin(best, squaredDistance(positions[j], positions[k]));
    return std::sqrt(best);
}

void GeneralMeshSurface::snapPositions(double tolerance) { snap(positions, tolerance); }
void GeneralMeshSurface::snapNormals(double tolerance) { snap(normals, tolerance); }

bool GeneralMeshSurface::findQuantizationScale(std::string& error, Matrix_float& matrix, Matrix_float& scale) const
{
    matrix = Matrix_float::identity();
    if (positions.empty()) {
        scale = Matrix_float::identity();
        return true;
    }
    // One range covers x, y and z together, because the same scale is used on all three axes.
    float lo = positions[0].x, hi = positions[0].x;
    for (const Point3_float& p : positions)
        for (float c : {p.x, p.y, p.z}) {
            lo = std::fmin(lo, c);
            hi = std::fmax(hi, c);
        }
    if (lo > -520192.0f && hi < 520192.0f) {
        // Tries the powers of two upwards and takes the first that fits, which gives the finest
        // grid. The rounded values must lie in -32768 to 32767, so scale s covers about -8s to 8s.
        // A largest coordinate of 20 gives 81920 at s = 1 and 40960 at s = 2, both too large, then
        // 20480 at s = 4. Coordinates that pass the outer range test but fit no s up to 4096 reach
        // the error below.
        for (float s = 1; s <= 4096; s *= 2) {
            const float a = lo / s * 4096.0f, b = hi / s * 4096.0f;
            if (std::floor(a + 0.5f) >= -32768.0f && std::floor(b + 0.5f) <= 32767.0f) {
                scale = Matrix_float::identity();
                scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = s;
                return true;
            }
        }
    }
    error = "too big model\n";
    return false;
}

void GeneralMeshSurface::quantizePositions()
{
    std::string error;
    Matrix_float a, s, inverse;
    if (!findQuantizationScale(error, a, s))
        return;
    s.invert(inverse);
    // Adding a half before floor rounds to the nearest step, with halves going up. The scale
    // already chosen keeps the integer inside 16 bits, so the conversion to s32 cannot overflow.
    auto grid = [](float c) { return static_cast<float>(static_cast<s32>(std::floor(c * 4096.0f + 0.5f))) / 4096.0f; };
    for (Point3_float& p : positions) {
        // Scales down, rounds, then scales back up, so the positions keep their original size.
        // With s = 4 the coordinate 20.0003 becomes 5.000075, rounds to 20480 / 4096 = 5 and
        // returns as 20; the effective step is 4 / 4096.
        Point3_float q = qdTransformPoint(p, inverse);
        q = {grid(q.x), grid(q.y), grid(q.z)};
        p = qdTransformPoint(q, s);
    }
}

// Each component is rounded by itself and the length is not restored: 0.7071 becomes 362 / 512 =
// 0.70703125.
void GeneralMeshSurface::quantizeNormals()
{
    auto step = [](float c) { return std::floor(c * 512.0f + 0.5f) / 512.0f; };
    for (Point3_float& n : normals)
        n = {step(n.x), step(n.y), step(n.z)};
}

// Rounds to the nearest of the levels k / 255: 0.5 gives 127.5, goes up to 128 and comes back as
// about 0.502. Values outside 0 to 1 are rounded but not clamped.
void GeneralMeshSurface::quantizeColors()
{
    const float inverse = 1.0f / 255.0f;
    for (std::array<float, 4>& c : colors)
        for (float& v : c)
            v = std::floor(v * 255.0f + 0.5f) * inverse;
}

void GeneralMeshSurface::makeDoubleSided()
{
    // The count before anything is appended; the renumbering for the modifiers below needs it
    // after positions has doubled.
    const size_t v = positions.size();
    // The mirror is built apart from the surface, since inserting a vector's own range into itself
    // is not allowed and appending while reading would move the source.
    Vertices mirror = emptyLike(*this);
    for (size_t t = 0; 3 * t + 3 <= v; ++t) {
        appendVertex(*this, 3 * t + 1, mirror, true);
        appendVertex(*this, 3 * t, mirror, true);
        appendVertex(*this, 3 * t + 2, mirror, true);
    }
    // Colours and channel values stay as they are; only normals turn.
    positions.insert(positions.end(), mirror.positions.begin(), mirror.positions.end());
    normals.insert(normals.end(), mirror.normals.begin(), mirror.normals.end());
    colors.insert(colors.end(), mirror.colors.begin(), mirror.colors.end());
    for (size_t k = 0; k < channels.size(); ++k) {
        GeneralMeshChannel& c = channels[k];
        const GeneralMeshChannel& m = mirror.channels[k];
        c.values2.insert(c.values2.end(), m.values2.begin(), m.values2.end());
        c.values3.insert(c.values3.end(), m.values3.begin(), m.values3.end());
        c.values4.insert(c.values4.end(), m.values4.begin(), m.values4.end());
    }
    // The mirrored triangles follow the originals in the same order, so repeating the whole list
    // gives each mirror its original's attribute.
    if (!triangleUserAttributes.empty()) {
        const std::vector<u32> copy = triangleUserAttributes;
        triangleUserAttributes.insert(triangleUserAttributes.end(), copy.begin(), copy.end());
    }
    if (modifiers.empty())
        return;
    // Lists, for every new vertex, the old vertex it was copied from. The first half is unchanged
    // and the second repeats the corner swap: one triangle gives 0, 1, 2, 1, 0, 2. The swap here
    // must match the order of the appendVertex calls above, or the mirrored vertices would take
    // the influences of the wrong corner.
    std::vector<u32> indices(2 * v);
    for (size_t i = 0; i < v; ++i)
        indices[i] = static_cast<u32>(i);
    for (size_t i = 0; i + 3 <= v; i += 3) {
        indices[v + i] = static_cast<u32>(i + 1);
        indices[v + i + 1] = static_cast<u32>(i);
        indices[v + i + 2] = static_cast<u32>(i + 2);
    }
    for (const auto& m : modifiers)
        m->remapVertices(indices);
}

s32 GeneralMeshSurface::removeDegenerateTriangles()
{
    return keepTriangles(*this, [](const Point3_float& a, const Point3_float& b, const Point3_float& c) {
        return !samePoint(a, b) && !samePoint(b, c) && !samePoint(c, a);
    });
}

// The cross product of two edges has twice the triangle's area as its length, hence the factor
// 0.5. An area equal to the threshold does not pass the test, so that triangle goes too.
s32 GeneralMeshSurface::removeSmallTriangles(float area)
{
    return keepTriangles(*this, [area](const Point3_float& a, const Point3_float& b, const Point3_float& c) {
        const Point3_float n = cross(sub(b, a), sub(c, a));
        return 0.5f * std::sqrt(dot(n, n)) > area;
    });
}

// The same test without the root: area > limit becomes squared length > 4 limit^2. Edges of 2 and
// 3 at a right angle give 36, so a limit of 3 removes the triangle (36 > 36 fails) and 2.9 keeps
// it (36 > 33.64). The sums are formed in double to lose less precision than in float.
s32 GeneralMeshSurface::removeSmallTrianglesSquared(float area)
{
    return keepTriangles(*this, [area](const Point3_float& a, const Point3_float& b, const Point3_float& c) {
        const Point3_float n = cross(sub(b, a), sub(c, a));
        const double squared = static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y + static_cast<double>(n.z) * n.z;
        return squared > 4.0 * static_cast<double>(area) * area;
    });
}

// The cosine falls as the angle grows, so the largest cosine belongs to the smallest angle and
// acos runs just once. The right triangle (0, 0), (1, 0), (0, 1) has cosines 0, 0.707 and 0.707,
// giving about 0.785 radians.
float GeneralMeshSurface::smallestAngle() const
{
    float c = -1.0f;
    for (size_t t = 0; 3 * t + 3 <= positions.size(); ++t) {
        const Point3_float& v0 = positions[3 * t];
        const Point3_float& v1 = positions[3 * t + 1];
        const Point3_float& v2 = positions[3 * t + 2];
        // A corner with an edge of length zero yields NaN, which fails the comparison and is
        // passed over.
        for (float cosine : {dot(unit(sub(v1, v0)), unit(sub(v2, v0))), dot(unit(sub(v0, v1)), unit(sub(v2, v1))),
                             dot(unit(sub(v0, v2)), unit(sub(v1, v2)))})
            if (cosine > c)
                c = cosine;
    }
    // The smallest angle of a triangle is at most 60 degrees, so its cosine is at least 0.5; c is
    // still negative only when no corner gave a usable cosine.
    if (positions.empty() || !(c >= 0.0f))
        return 256.0f;
    // Rounding can push the cosine slightly above 1, where acos would return NaN.
    if (c >= 1.0f)
        return 0.0f;
    return std::acos(c);
}

// Each corner is looked up by position among the vertices already welded and reuses the first one
// that matches in everything; otherwise it becomes a new vertex. Triangles A B C and A C D give
// four vertices, the triangles 0 1 2 and 0 2 3, and oldIndex 0, 1, 2, 5. Triangle t stays triangle
// t, so the per-triangle attributes remain valid.
void GeneralMeshSurface::buildIndexed()
{
    const size_t v = positions.size();
    VertexHashMap map(static_cast<s32>(v));
    // For each welded vertex, the old vertex it was first made from. It grows together with
    // welded.positions, so both have the same indices.
    std::vector<u32> oldIndex;
    Vertices welded = emptyLike(*this);
    triangles.clear();
    for (size_t t = 0; 3 * t + 3 <= v; ++t) {
        Triangle tri;
        for (size_t c = 0; c < 3; ++c) {
            const size_t i = 3 * t + c;
            s32 found = -1;
            for (VertexHashMap::Node* n = map.bucket(positions[i]); n != nullptr && found < 0; n = n->next) {
                // A bucket may also hold vertices at other positions, so the key is compared as
                // well.
                if (!samePoint(n->key, positions[i]))
                    continue;
                const size_t j = static_cast<size_t>(n->value);
                bool match = normals.empty() || samePoint(welded.normals[j], normals[i]);
                for (size_t k = 0; match && k < channels.size(); ++k)
                    match = sameChannelValue(welded.channels[k], j, channels[k], i);
                match = match && (colors.empty() || welded.colors[j] == colors[i]);
                // Modifiers still use the old numbering during this loop, so the welded vertex j
                // is translated back through oldIndex before the comparison.
                for (size_t k = 0; match && k < modifiers.size(); ++k)
                    match = modifiers[k]->sameInfluences(static_cast<s32>(oldIndex[j]), static_cast<s32>(i));
                if (match)
                    found = n->value;
            }
            if (found < 0) {
                found = static_cast<s32>(welded.positions.size());
                appendVertex(*this, i, welded);
                // Only new vertices enter the map, so a position occurs in it once for each
                // distinct combination of attributes and its value is a welded index.
                map.insert(positions[i], found);
                oldIndex.push_back(static_cast<u32>(i));
            }
            tri[c] = static_cast<u32>(found);
        }
        triangles.push_back(tri);
    }
    // The modifiers are renumbered after the last lookup; doing it earlier would break the
    // comparisons above, which pass old indices.
    for (const auto& m : modifiers)
        m->remapVertices(oldIndex);
    replaceVertices(*this, std::move(welded));
    indexed = true;
}

// Looks at indices alone: two different vertices at the same position do not count as a repeat.
// The vertices stay, even those no triangle uses any more.
s32 GeneralMeshSurface::removeDegenerateIndexedTriangles()
{
    std::vector<Triangle> kept;
    std::vector<u32> attributes;
    s32 removed = 0;
    for (size_t t = 0; t < triangles.size(); ++t) {
        const Triangle& x = triangles[t];
        if (x[0] == x[1] || x[1] == x[2] || x[2] == x[0]) {
            ++removed;
            continue;
        }
        kept.push_back(x);
        if (t < triangleUserAttributes.size())
            attributes.push_back(triangleUserAttributes[t]);
    }
    triangles = std::move(kept);
    if (!triangleUserAttributes.empty())
        triangleUserAttributes = std::move(attributes);
    return removed;
}

void GeneralMeshSurface::removeDuplicateTriangles()
{
    TriangleHashSet seen(static_cast<s32>(triangles.size()));
    std::vector<Triangle> kept;
    std::vector<u32> attributes;
    for (size_t t = 0; t < triangles.size(); ++t) {
        const Triangle& x = triangles[t];
        // The three rotations describe the same face with the same winding. A reversed triangle
        // such as 0 2 1 is not among them, so it survives next to 0 1 2 and the two sides of a
        // double-sided surface are both kept.
        const Triangle turns[3] = {x, {x[1], x[2], x[0]}, {x[2], x[0], x[1]}};
        bool duplicate = false;
        for (TriangleHashSet::Node* n = seen.bucket(x); n != nullptr && !duplicate; n = n->next)
            for (const Triangle& r : turns)
                duplicate = duplicate || n->key == r;
        if (duplicate)
            continue;
        // Recorded once it is known to be new, so the first occurrence stays, in its original
        // order and with its attribute.
        seen.insert(x);
        kept.push_back(x);
        if (t < triangleUserAttributes.size())
            attributes.push_back(triangleUserAttributes[t]);
    }
    triangles = std::move(kept);
    if (!triangleUserAttributes.empty())
        triangleUserAttributes = std::move(attributes);
}

// Here this surface is the source and target the one that would grow. Indexed surfaces and
// modifiers are refused because append neither renumbers indices nor carries modifiers over.
bool GeneralMeshSurface::canMerge(const GeneralMeshSurface& target, std::string& error) const
{
    if (indexed || target.indexed) {
        error = "is indexed";
        return false;
    }
    if (!modifiers.empty() || !target.modifiers.empty()) {
        error = "has modifiers";
        return false;
    }
    if (!target.normals.empty() && normals.empty()) {
        error = "normal";
        return false;
    }
    for (size_t i = 0; i < target.channels.size(); ++i) {
        const GeneralMeshChannel& t = target.channels[i];
        if (t.kind < 0 || t.kind > 5)
            continue;
        const bool otherKind = i < channels.size() && channels[i].kind != t.kind;
        const s32 mine = i < channels.size() ? channels[i].count() : 0;
        // A filled channel must still have one value per vertex after the merge. Target 6 vertices
        // with 6 values and source 3 with 3 give 9 against 9 and pass; if the source lacks the
        // channel it is 6 against 9, reported for channel 0 as "uv0".
        const bool counts = t.count() > 0 && t.count() + mine != target.vertexCount() + vertexCount();
        if (otherKind || counts) {
            error = "uv" + std::to_string(i);
            return false;
        }
    }
    if (!target.colors.empty() && colors.empty()) {
        error = "color";
        return false;
    }
    if (!target.triangleUserAttributes.empty() && triangleUserAttributes.empty()) {
        error = "triangleUserAttributes";
        return false;
    }
    return true;
}

// Joins the arrays end to end without any checks, so canMerge should have agreed first. Channels
// of the source beyond the target's number are not taken.
void GeneralMeshSurface::append(const GeneralMeshSurface& source)
{
    if (source.positions.empty())
        return;
    positions.insert(positions.end(), source.positions.begin(), source.positions.end());
    normals.insert(normals.end(), source.normals.begin(), source.normals.end());
    for (size_t k = 0; k < channels.size() && k < source.channels.size(); ++k) {
        GeneralMeshChannel& c = channels[k];
        const GeneralMeshChannel& s = source.channels[k];
        c.values2.insert(c.values2.end(), s.values2.begin(), s.values2.end());
        c.values3.insert(c.values3.end(), s.values3.begin(), s.values3.end());
        c.values4.insert(c.values4.end(), s.values4.begin(), s.values4.end());
    }
    colors.insert(colors.end(), source.colors.begin(), source.colors.end());
    triangleUserAttributes.insert(triangleUserAttributes.end(), source.triangleUserAttributes.begin(),
                                  source.triangleUserAttributes.end());
}

// ---- Mesh tools.

GeneralMeshSurface& GeneralMesh::addSurface(const GeneralMeshSurface& s)
{
    // The copy goes through the overload that takes ownership, which also counts its skinned
    // modifiers on the mesh.
    return addSurface(std::make_unique<GeneralMeshSurface>(s));
}

void GeneralMesh::assign(const GeneralMesh& source)
{
    // Clearing the surfaces below would destroy the source if it were this mesh.
    if (&source == this)
        return;
    surfaces.clear();
    for (const auto& s : source.surfaces) {
        surfaces.push_back(std::make_unique<GeneralMeshSurface>(*s));
        // Each copy has to point at the mesh that now owns it, not at the source mesh.
        surfaces.back()->mesh = this;
    }
    std::memcpy(boundingSphere, source.boundingSphere, sizeof boundingSphere);
    // The surfaces were added directly rather than through addSurface, so the total is taken over
    // as a whole instead of being counted up.
    skinnedModifierCount = source.skinnedModifierCount;
}

// Assigning first leaves the copies sharing this mesh's materials; each is then exchanged by
// position, so the material at place 3 of the source table becomes the one at place 3 of the
// target table. Both tables must therefore list their materials in the same order. A surface
// without a material keeps none.
void GeneralMesh::copyWithMaterials(GeneralMesh& target, ObjectTable& source, ObjectTable& targetTable) const
{
    target.assign(*this);
    for (const auto& s : target.surfaces)
        if (Material* m = s->getMaterial())
            s->setMaterial(targetTable.materialAt(static_cast<u32>(source.indexOfMaterial(m))));
}

// Materials are matched by pointer, so equal but separate materials do not merge, while surfaces
// without a material do merge with each other. On failure the merges already made remain, and
// first and second point to surfaces the mesh still owns; on success neither is written.
bool GeneralMesh::mergeSurfacesByMaterial(GeneralMeshSurface*& first, GeneralMeshSurface*& second, std::string& error)
{
    for (size_t i = 0; i < surfaces.size(); ++i) {
        for (size_t j = i + 1; j < surfaces.size();) {
            if (surfaces[j]->getMaterial() != surfaces[i]->getMaterial()) {
                ++j;
                continue;
            }
            if (!surfaces[j]->canMerge(*surfaces[i], error)) {
                first = surfaces[i].get();
                second = surfaces[j].get();
                return false;
            }
            surfaces[i]->append(*surfaces[j]);
            // After the erase the next surface sits at j, so j is not advanced. Merged surfaces
            // have no modifiers, which leaves the mesh's skinned count correct.
            surfaces.erase(surfaces.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
    return true;
}

void GeneralMesh::computeBoundingSphereFromBox()
{
    Box3_float box;
    addToBox(box);
    Sphere_float s;
    s.centre = {boundingSphere[0], boundingSphere[1], boundingSphere[2]};
    qdBoxToSphere(box, s);
    boundingSphere[0] = s.centre.x;
    boundingSphere[1] = s.centre.y;
    boundingSphere[2] = s.centre.z;
    boundingSphere[3] = s.radius;
}

// Takes the centre of the bounds, then grows the radius to the farthest position. For the points
// (1, 0, 0), (-1, 0, 0), (0, 1, 0) and (0, -1, 0) this gives radius 1, where half the box's
// diagonal would be about 1.41.
void GeneralMesh::computeBoundingSphere()
{
    Bounds3_float bounds;
    addToMinMax(bounds);
    Sphere_float squared = qdSphereFromBoundsCentre(bounds);
    bool any = false;
    for (const auto& s : surfaces)
        any = any || !s->positions.empty();
    // Without positions the bounds were never grown and their centre means nothing, so the origin
    // is used.
    if (!any)
        squared.centre = {0, 0, 0};
    growSphereRadius(squared);
    Sphere_float out;
    qdSphereFinish(squared, out);
    boundingSphere[0] = squared.centre.x;
    boundingSphere[1] = squared.centre.y;
    boundingSphere[2] = squared.centre.z;
    // A negative squared radius marks a sphere that holds nothing and is stored as -1, the value a
    // new mesh starts with.
    boundingSphere[3] = squared.radius >= 0 ? out.radius : -1.0f;
}

// Writes the centre to out[0] to out[2] and the half extents to out[3] to out[5]: an x range of 2
// to 6 gives centre 4 and half extent 2.
void GeneralMesh::computeBox(float out[6]) const
{
    Bounds3_float b;
    addToMinMax(b);
    // Halves first: the empty box's extremes would overflow a difference.
    out[0] = b.max.x * 0.5f + b.min.x * 0.5f;
    out[1] = b.max.y * 0.5f + b.min.y * 0.5f;
    out[2] = b.max.z * 0.5f + b.min.z * 0.5f;
    out[3] = b.max.x * 0.5f - b.min.x * 0.5f;
    out[4] = b.max.y * 0.5f - b.min.y * 0.5f;
    out[5] = b.max.z * 0.5f - b.min.z * 0.5f;
}

// Grows the box it is given and does not reset it, so one box can gather several meshes. The other
// add and grow functions below work the same way.
void GeneralMesh::addToBox(Box3_float& box) const
{
    for (const auto& s : surfaces)
        qdGrowBox(box, s->positions.data(), s->vertexCount());
}

void GeneralMesh::addToMinMax(Bounds3_float& bounds) const
{
    for (const auto& s : surfaces)
        qdGrowBounds(bounds, s->positions.data(), s->vertexCount());
}

// The matrix is applied to the positions rather than to a finished box, which keeps the result
// tight under rotation.
void GeneralMesh::addTransformedToBox(const Matrix_float& m, Box3_float& box) const
{
    for (const auto& s : surfaces)
        qdGrowBoxTransformed(box, s->positions.data(), s->vertexCount(), m);
}

void GeneralMesh::addTransformedToMinMax(const Matrix_float& m, Bounds3_float& bounds) const
{
    for (const auto& s : surfaces)
        qdGrowBoundsTransformed(bounds, s->positions.data(), s->vertexCount(), m);
}

// The centre must be set before the call. The radius is squared on entry and on return, so the
// caller takes the root once, after the last mesh.
void GeneralMesh::growSphereRadius(Sphere_float& sphere) const
{
    for (const auto& s : surfaces)
        qdGrowSphereSquared(sphere, s->positions.data(), s->vertexCount());
}

void GeneralMesh::growTransformedSphereRadius(const Matrix_float& m, Sphere_float& sphere) const
{
    for (const auto& s : surfaces)
        qdGrowSphereSquaredTransformed(sphere, s->positions.data(), s->vertexCount(), m);
}

// ---- Material vertex inputs

MaterialPassInputs qdMaterialPassInputs(const Material& material, s32 pass)
{
    // Only the pass-input material type holds lists, and no registered
    // type is it: nothing answers with a list.
    (void)material;
    (void)pass;
    // Null pairs mean the end of the passes to qdFindMaterialVertexInputs, so it leaves its loop
    // at pass 0 and uses its fallback.
    return {};
}

bool qdFindMaterialVertexInputs(MaterialVertexRequests& requests, const Material& material, MaterialVertexInputs& out)
{
    // The pass loop only ever sets outputs, so they all have to start at 0.
    out = MaterialVertexInputs{};
    u32* r = requests.words;
    const TypeInfo* type = material.typeInfo();
    if (type && type->id == kPassInputMaterialTypeId) {
        for (s32 pass = 0; pass < kMaxMaterialPasses; ++pass) {
            const MaterialPassInputs inputs = qdMaterialPassInputs(material, pass);
            if (!inputs.pairs)
                break;
            bool marked = false;
            // Marks an input only if it is still requested. Clearing the request means a repeated
            // entry has no further effect, and requests that are still set on return show the
            // caller what the deciding pass does not read.
            auto mark = [&](u32& request, u8& output) {
                if (request == 0)
                    return;
                output = 1;
                request = 0;
                marked = true;
            };
            for (s32 i = 0; i < inputs.count; ++i) {
                const MaterialVertexInput in = inputs.pairs[i];
                // Texture set k uses request word 3 + k: usage 5 with index 2 clears word 5 and
                // sets texCoords[2]. Sets from 16 up have no word and are ignored, as are other
                // usages; the usage index of position, normal and colour is not looked at.
                if (in.usage == 0)
                    mark(r[0], out.position);
                else if (in.usage == 3)
                    mark(r[1], out.normal);
                else if (in.usage == 10)
                    mark(r[2], out.colour);
                else if (in.usage == 5 && in.usageIndex < 16)
                    mark(r[3 + in.usageIndex], out.texCoords[in.usageIndex]);
            }
            // Later passes are not consulted once one has marked something. A pass that marks
            // nothing has changed no request, so the next one, or the fallback, starts from the
            // full set.
            if (marked)
                return true;
        }
    }
    // Any other material reads what is asked for.
    bool any = false;
    // Any non-zero request becomes exactly 1 in the output. When nothing is requested all outputs
    // are 0 and the function returns false.
    auto take = [&](u32& request, u8& output) {
        output = request != 0 ? 1 : 0;
        any = any || output != 0;
        request = 0;
    };
    take(r[0], out.position);
    take(r[1], out.normal);
    take(r[2], out.colour);
    for (s32 k = 0; k < 16; ++k)
        take(r[3 + k], out.texCoords[k]);
    return any;
}

} // namespace Qd::Fp
