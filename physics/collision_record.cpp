/*
 * Turns a stored collision record into a mesh for the contact search, and builds and writes such
 * records offline. Reading runs once through the stream: triangles, cell size, grid dimensions,
 * grid origin, the pool of cell lists, then one offset per cell, with values checked as they
 * arrive. Offline, buildCollisionGrid sorts source triangles into cells and the writer emits the
 * result in that same order. Stored lists hold 1-based indexes ended by 0, while a mesh holds a
 * count followed by 0-based indexes; both forms take equal room, so an offset means the same in
 * either.
 */
#include "physics/collision_record.h"

#include "engine/core/math.h"
#include "engine/core/vector_double.h"
#include "engine/io/input_stream.h"
#include "physics/shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Physics {

namespace {

// Lists may run at most this long (the count is 16 bits); a pool may hold
// at most this many entries.
constexpr s32 kMaxListLength = 65535;
constexpr Qd::s64 kMaxPoolEntries = Qd::s64(1) << 26;
// Slack of the grid builder over the ball radius, for float rounding of the
// run-time cell lookup.
constexpr double kGridSlack = 1e-3;

// Assembles fields from single bytes, so the result does not depend on the host's byte order. A
// short read returns false and leaves the multi-byte output value unwritten.
class RecordReader {
public:
    explicit RecordReader(Qd::InputStream& in) : m_in(in) {}

    bool bytes(void* out, s32 n) { return m_in.read(out, n) == n; }
    bool u8v(u8& v) { return bytes(&v, 1); }
    bool u16be(u16& v)
    {
        u8 b[2];
        if (!bytes(b, 2))
            return false;
        v = u16(u16(b[0]) << 8 | b[1]);
        return true;
    }
    bool u32be(u32& v)
    {
        u8 b[4];
        if (!bytes(b, 4))
            return false;
        v = u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | u32(b[3]);
        return true;
    }
    bool s32be(s32& v)
    {
        u32 u;
        if (!u32be(u))
            return false;
        v = static_cast<s32>(u);
        return true;
    }
    bool f32be(float& v)
    {
        u32 u;
        if (!u32be(u))
            return false;
        std::memcpy(&v, &u, sizeof v);
        return true;
    }
    // Only the grid origin is stored low byte first; the writers use putF32LE for the same three
    // floats.
    bool f32le(float& v)
    {
        u8 b[4];
        if (!bytes(b, 4))
            return false;
        const u32 u = u32(b[3]) << 24 | u32(b[2]) << 16 | u32(b[1]) << 8 | u32(b[0]);
        std::memcpy(&v, &u, sizeof v);
        return true;
    }

private:
    Qd::InputStream& m_in;
};

// Returns false so that a caller can set the message and leave in one statement.
bool fail(std::string& error, const char* what)
{
    error = std::string("collision mesh: ") + what;
    return false;
}

bool finite(float f) { return Qd::qdIsFinite(f); }

} // namespace

// The memory stream takes a signed 32-bit size, so a larger one is refused before the cast. The
// mesh is cleared here too, as on the other failure paths.
bool Mesh::build(const u8* data, std::size_t size, std::string& error)
{
    if (size > 0x7FFFFFFFu) {
        clear();
        return fail(error, "record larger than 2 GB");
    }
    Qd::MemoryInputStream in(data, static_cast<s32>(size));
    return build(in, error);
}

// Fills the mesh in record order. A failure at any step clears it again, so a caller sees either a
// complete mesh or an empty one, never a partly read grid.
bool Mesh::build(Qd::InputStream& in, std::string& error)
{
    clear();
    RecordReader r(in);
    const auto broken = [&](const char* what) {
        clear();
        return fail(error, what);
    };

    s32 n;
    if (!r.s32be(n))
        return broken("short record (triangle count)");
    // The count is read as signed, so a stored value with its top bit set arrives negative and is
    // refused here.
    if (n < 0 || n > kMaxMeshTriangles)
        return broken("triangle count out of range");
    float maxDistSq = 0.0f;
    for (s32 i = 0; i < n; ++i) {
        float v[9];
        for (float& f : v) {
            if (!r.f32be(f))
                return broken("short record (triangles)");
            if (!finite(f))
                return broken("triangle not finite");
        }
        u8 kind;
        if (!r.u8v(kind))
            return broken("short record (triangles)");
        if (kind >= kSurfaceMaterialCount)
            return broken("surface kind above 31");
        // The record holds one corner and the two edges leaving it; the other corners are a + e1
        // and a + e2. The triangle, bound and hull arrays are appended together and must stay
        // index for index in step, since cell lists carry one index for them.
        const Point3_float a(v[0], v[1], v[2]), e1(v[3], v[4], v[5]), e2(v[6], v[7], v[8]);
        Triangle t;
        buildTriangle(t, a, e1, e2);
        t.kind = kind;
        triangles.append(t);
        TriangleBound b;
        b.sphereCentre = t.sphereCentre;
        b.sphereBound = t.sphereBound;
        b.normal = t.normal;
        b.plane = t.plane;
        bounds.append(b);
        hulls.append(hullOf(t));
        // Distances are taken from the mesh's own origin, not from its centre, so the bounding
        // radius covers the mesh around that origin. The farthest point of a triangle is always a
        // corner, so testing corners is enough.
        const float d[3] = {a.lengthSquared(), a.add(e1).lengthSquared(), a.add(e2).lengthSquared()};
        for (float x : d)
            if (x > maxDistSq)
                maxDistSq = x;
    }
    setBoundingRadius(squareRoot(maxDistSq));

    if (!r.f32be(cellSize))
        return broken("short record (cell size)");
    if (!finite(cellSize) || !(cellSize > 0.0f))
        return broken("cell size not a positive number");
    inverseCellSize = 1.0f / cellSize;
    // A tiny positive cell size passes the check above, yet its reciprocal can overflow to
    // infinity: 1e-40 would need 1e40, beyond a float.
    if (!finite(inverseCellSize))
        return broken("cell size too small");
    if (!r.s32be(nx) || !r.s32be(ny) || !r.s32be(nz))
        return broken("short record (grid dimensions)");
    if (nx < 0 || ny < 0 || nz < 0 || nx > kMaxGridAxis || ny > kMaxGridAxis || nz > kMaxGridAxis)
        return broken("grid dimension out of range");
    // Multiplied in 64 bits, since three dimensions that are each in range could overflow 32 bits
    // before the limit is tested.
    const Qd::s64 cellCount = Qd::s64(nx) * ny * nz;
    if (cellCount > kMaxGridCells)
        return broken("too many grid cells");
    if (!r.f32le(gridOrigin.x) || !r.f32le(gridOrigin.y) || !r.f32le(gridOrigin.z))
        return broken("short record (grid origin)");
    if (!finite(gridOrigin.x) || !finite(gridOrigin.y) || !finite(gridOrigin.z))
        return broken("grid origin not finite");
    gridFarCorner = Point3_float(gridOrigin.x + float(nx) * cellSize, gridOrigin.y + float(ny) * cellSize,
                                 gridOrigin.z + float(nz) * cellSize);

    s32 m;
    if (!r.s32be(m))
        return broken("short record (pool length)");
    if (m < 0 || m > kMaxPoolEntries)
        return broken("pool length out of range");
    // Entries are appended as they arrive, so a lying length costs no more
    // memory than the bytes that back it.
    for (s32 i = 0; i < m; ++i) {
        u16 e;
        if (!r.u16be(e))
            return broken("short record (cell lists)");
        // Entries are still 1-based here, so e equal to n names the last triangle and 0 ends a
        // list.
        if (e > n)
            return broken("triangle index outside the triangle array");
        pool.append(e);
    }
    // With a 0 in the last place, the scan for a run's end below cannot leave the m entries read.
    if (m > 0 && pool[m - 1] != 0)
        return broken("cell list without terminator");
    // Four zero entries follow the stored pool. They are not part of the record, and the mesh
    // writer subtracts them from the count.
    for (int i = 0; i < 4; ++i)
        pool.append(0);

    // Runs of 1-based indexes ended by 0 become {count, 0-based indexes}.
    Qd::DynamicArray<u8> listStart;
    // Marks the positions where a list begins, for checking the cell offsets later.
    listStart.resize(m);
    for (s32 i = 0; i < m;) {
        // A lone 0 is an empty list in both forms: as a terminator before, as a count of zero now.
        if (pool[i] == 0) {
            listStart[i] = 1;
            ++i;
            continue;
        }
        s32 j = i;
        while (pool[j] != 0)
            ++j;
        const s32 k = j - i;
        if (k > kMaxListLength)
            return broken("cell list longer than 65535");
        // Shifts the run up by one over its terminator, from the back so that no entry is
        // overwritten before it is moved. The run 5 9 0 becomes 2 4 8: two triangles, indexes 4
        // and 8.
        for (s32 p = j; p > i; --p)
            pool[p] = u16(pool[p - 1] - 1);
        pool[i] = u16(k);
        listStart[i] = 1;
        i = j + 1;
    }

    // Cells hold raw pointers into the pool, so they are set only after its last append; growing
    // the pool later could move its storage and leave them dangling.
    cells.resize(static_cast<s32>(cellCount));
    for (s32 c = 0; c < static_cast<s32>(cellCount); ++c) {
        s32 offset;
        if (!r.s32be(offset))
            return broken("short record (cell offsets)");
        // An offset into the middle of a run is refused because the entry there is now an index
        // and would be read as a count. With an empty pool every offset fails, so a grid with
        // cells needs at least one list.
        if (offset < 0 || offset >= m || !listStart[offset])
            return broken("cell offset outside the pool or not at a list");
        cells[c] = pool.items() + offset;
    }
    return true;
}

// ---- Offline side.

namespace {

using Qd::Point3_double;
using Qd::qdDoubleCross;
using Qd::qdDoubleDot;
using Qd::qdDoubleOf;
using Qd::qdDoubleSub;

// Separated on `axis` when the triangle's projection misses the box's.
bool separatedOn(const Point3_double& axis, const Point3_double v[3], const double h[3])
{
    const double p0 = qdDoubleDot(axis, v[0]), p1 = qdDoubleDot(axis, v[1]), p2 = qdDoubleDot(axis, v[2]);
    const double lo = std::fmin(p0, std::fmin(p1, p2)), hi = std::fmax(p0, std::fmax(p1, p2));
    // Half the box's extent along the axis. The vertices are relative to the box centre, so the
    // box covers [-r, r]. The comparisons are strict: mere touching is not separation.
    const double r = h[0] * std::fabs(axis.x) + h[1] * std::fabs(axis.y) + h[2] * std::fabs(axis.z);
    return lo > r || hi < -r;
}

// The writing counterparts of RecordReader: high byte first, except for putF32LE.
void putU8(std::vector<u8>& out, u8 v) { out.push_back(v); }
void putU16(std::vector<u8>& out, u16 v)
{
    out.push_back(u8(v >> 8));
    out.push_back(u8(v));
}
void putU32(std::vector<u8>& out, u32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(u8(v >> s));
}
void putF32(std::vector<u8>& out, float f)
{
    u32 u;
    std::memcpy(&u, &f, sizeof u);
    putU32(out, u);
}
void putF32LE(std::vector<u8>& out, float f)
{
    u32 u;
    std::memcpy(&u, &f, sizeof u);
    for (int s = 0; s <= 24; s += 8)
        out.push_back(u8(u >> s));
}

} // namespace

// Separating axis test in double precision. The box and triangle are disjoint exactly when one of
// 13 axes parts them: three box axes, the triangle's normal, and nine cross products of a box axis
// with an edge. The cheap box axes come first and reject most distant pairs early.
bool triangleTouchesBox(const SourceTriangle& t, const double lo[3], const double hi[3])
{
    const Point3_double c = {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
    const double h[3] = {(hi[0] - lo[0]) * 0.5, (hi[1] - lo[1]) * 0.5, (hi[2] - lo[2]) * 0.5};
    const Point3_double v[3] = {qdDoubleSub(qdDoubleOf(t.a), c), qdDoubleSub(qdDoubleOf(t.b), c),
                                qdDoubleSub(qdDoubleOf(t.c), c)};
    const Point3_double e[3] = {qdDoubleSub(v[1], v[0]), qdDoubleSub(v[2], v[1]), qdDoubleSub(v[0], v[2])};
    const Point3_double axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Point3_double& a : axes)
        if (separatedOn(a, v, h))
            return false;
    const Point3_double n = qdDoubleCross(e[0], e[1]);
    // A degenerate triangle has a zero normal, and an edge parallel to a box axis gives a zero
    // cross product below. Such an axis can separate nothing, so it is skipped.
    if (qdDoubleDot(n, n) > 0.0 && separatedOn(n, v, h))
        return false;
    for (const Point3_double& a : axes)
        for (const Point3_double& edge : e) {
            const Point3_double axis = qdDoubleCross(a, edge);
            if (qdDoubleDot(axis, axis) > 0.0 && separatedOn(axis, v, h))
                return false;
        }
    return true;
}

// Works in stages: bounds and dimensions, (cell, triangle) pairs, grouping by cell, then merging
// of equal lists into the pool. The grid is reset first, but a later failure may leave it partly
// filled, so its contents count only when true is returned.
bool buildCollisionGrid(const std::vector<SourceTriangle>& triangles, float cellSize, float radius,
                        CollisionGrid& grid, std::string& error)
{
    grid = CollisionGrid();
    // The negated comparisons also catch NaN, which fails every ordered test.
    if (!(cellSize > 0.0f) || !Qd::qdIsFinite(cellSize) || !(radius >= 0.0f) || !Qd::qdIsFinite(radius))
        return fail(error, "cell size and radius must be positive");
    if (triangles.size() > size_t(kMaxMeshTriangles))
        return fail(error, "more than 65535 triangles");
    // Bounds of non-finite corners would size the grid from NaN or infinity.
    for (const SourceTriangle& t : triangles)
        for (const Point3_float* p : {&t.a, &t.b, &t.c})
            if (!Qd::qdIsFinite(p->x) || !Qd::qdIsFinite(p->y) || !Qd::qdIsFinite(p->z))
                return fail(error, "triangle corner not finite");
    const double grow = double(radius) + kGridSlack;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < triangles.size(); ++i) {
        const Point3_float p[3] = {triangles[i].a, triangles[i].b, triangles[i].c};
        for (int k = 0; k < 3; ++k) {
            const double q[3] = {p[k].x, p[k].y, p[k].z};
            for (int a = 0; a < 3; ++a) {
                // The very first corner replaces the zeros; otherwise the origin would always be
                // inside the bounds. With no triangles the zeros stay, and the grid is a small
                // block of empty cells around the origin.
                if ((i == 0 && k == 0) || q[a] < lo[a])
                    lo[a] = q[a];
                if ((i == 0 && k == 0) || q[a] > hi[a])
                    hi[a] = q[a];
            }
        }
    }
    s32 dims[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] -= grow;
        hi[a] += grow;
        const double cells = std::ceil((hi[a] - lo[a]) / cellSize);
        // Tested as a double before the cast, because converting an out-of-range value to s32 is
        // undefined.
        if (!(cells <= kMaxGridAxis))
            return fail(error, "grid too large for the cell size");
        dims[a] = cells < 1.0 ? 1 : s32(cells);
    }
    if (Qd::s64(dims[0]) * dims[1] * dims[2] > kMaxGridCells)
        return fail(error, "too many grid cells");
    grid.cellSize = cellSize;
    grid.nx = dims[0];
    grid.ny = dims[1];
    grid.nz = dims[2];
    grid.origin = Point3_float(float(lo[0]), float(lo[1]), float(lo[2]));
    // Read back from the rounded floats that go into the record, so cells are tested at the
    // positions the run-time grid has, not at the unrounded bounds.
    const double org[3] = {grid.origin.x, grid.origin.y, grid.origin.z};

    const size_t cellCount = size_t(grid.nx) * grid.ny * grid.nz;
    // Every (cell, triangle) contact in triangle order, then grouped by cell
    // with a counting sort: each cell's list stays in triangle order. The
    // contacts are bounded like the pool they become.
    struct Contact {
        u32 cell;
        u16 triangle;
    };
    std::vector<Contact> contacts;
    for (size_t i = 0; i < triangles.size(); ++i) {
        const SourceTriangle& t = triangles[i];
        s32 from[3], to[3];
        const double tlo[3] = {std::fmin(t.a.x, std::fmin(t.b.x, t.c.x)), std::fmin(t.a.y, std::fmin(t.b.y, t.c.y)),
                               std::fmin(t.a.z, std::fmin(t.b.z, t.c.z))};
        const double thi[3] = {std::fmax(t.a.x, std::fmax(t.b.x, t.c.x)), std::fmax(t.a.y, std::fmax(t.b.y, t.c.y)),
                               std::fmax(t.a.z, std::fmax(t.b.z, t.c.z))};
        for (int a = 0; a < 3; ++a) {
            // Finds the cell range the grown triangle box can reach. With cells of 10, origin 0
            // and radius 1, a triangle from 10.5 to 18 gives floor(9.499 / 10) = 0 to floor(19.001
            // / 10) = 1: cell 0 counts, as a ball centred at 9.8 touches the triangle.
            from[a] = s32(std::floor((tlo[a] - grow - org[a]) / cellSize));
            to[a] = s32(std::floor((thi[a] + grow - org[a]) / cellSize));
            if (from[a] < 0)
                from[a] = 0;
            if (to[a] >= dims[a])
                to[a] = dims[a] - 1;
        }
        for (s32 z = from[2]; z <= to[2]; ++z)
            for (s32 y = from[1]; y <= to[1]; ++y)
                for (s32 x = from[0]; x <= to[0]; ++x) {
                    // The cell grown by the radius holds every centre-to-triangle
                    // contact of the cell: a conservative superset.
                    const double blo[3] = {org[0] + x * double(cellSize) - grow, org[1] + y * double(cellSize) - grow,
                                           org[2] + z * double(cellSize) - grow};
                    const double bhi[3] = {blo[0] + cellSize + 2 * grow, blo[1] + cellSize + 2 * grow,
                                           blo[2] + cellSize + 2 * grow};
                    if (!triangleTouchesBox(t, blo, bhi))
                        continue;
                    if (Qd::s64(contacts.size()) >= kMaxPoolEntries)
                        return fail(error, "cell lists too long");
                    // x runs fastest, then y, then z, and this order fixes the order of the
                    // offsets in the record. The triangle number is stored plus one to keep 0 free
                    // as terminator; the limit of 65535 triangles keeps it within 16 bits.
                    contacts.push_back({u32(size_t(x) + (size_t(y) + size_t(grid.ny) * z) * grid.nx), u16(i + 1)});
                }
    }
    // Counts go one slot late so that the running sum turns them into start positions: cells with
    // 2, 0 and 3 contacts give 0, 2, 2, 5. Cell c then owns the range from first[c] up to first[c
    // + 1].
    std::vector<u32> first(cellCount + 1, 0);
    for (const Contact& c : contacts)
        ++first[c.cell + 1];
    for (size_t c = 0; c < cellCount; ++c)
        first[c + 1] += first[c];
    std::vector<u16> sorted(contacts.size());
    {
        // A separate write cursor per cell, since first is needed unchanged below for the list
        // bounds.
        std::vector<u32> next(first.begin(), first.end() - 1);
        for (const Contact& c : contacts)
            sorted[next[c.cell]++] = c.triangle;
    }
    contacts = std::vector<Contact>();

    // Cells with equal lists share the first one's run: an open-addressed
    // table of runs already in the pool, keyed by the list's hash.
    struct Run {
        Qd::u64 hash;
        s32 offset;
        u32 length;
    };
    // An offset of -1 marks a free slot. The size must stay a power of two, because the slot is
    // found by masking the hash.
    std::vector<Run> table(1024, Run{0, -1, 0});
    size_t used = 0;
    const auto listHash = [](const u16* items, u32 n) {
        Qd::u64 h = 1469598103934665603ull ^ n;
        for (u32 k = 0; k < n; ++k)
            h = (h ^ items[k]) * 1099511628211ull;
        return h;
    };
    grid.offsets.resize(cellCount);
    for (size_t c = 0; c < cellCount; ++c) {
        const u16* items = sorted.data() + first[c];
        const u32 n = first[c + 1] - first[c];
        const Qd::u64 h = listHash(items, n);
        size_t mask = table.size() - 1, slot = size_t(h) & mask;
        // Probes onward until a free slot or an equal list. It ends because the table is kept at
        // most half full. The items themselves are compared, as different lists can share a hash.
        for (; table[slot].offset >= 0; slot = (slot + 1) & mask) {
            const Run& r = table[slot];
            if (r.hash == h && r.length == n &&
                std::equal(items, items + n, grid.entries.begin() + r.offset))
                break;
        }
        // An occupied slot here means an equal list was found, so nothing is added to the pool.
        // Empty cells share a single run in this way, just one 0.
        if (table[slot].offset >= 0) {
            grid.offsets[c] = table[slot].offset;
            continue;
        }
        const s32 offset = s32(grid.entries.size());
        grid.entries.insert(grid.entries.end(), items, items + n);
        grid.entries.push_back(0);
        grid.offsets[c] = offset;
        table[slot] = Run{h, offset, n};
        // Doubles the table once more than half the slots are used: the 513th distinct list takes
        // it from 1024 to 2048. Each run must be placed anew because its slot depends on the mask.
        if (++used * 2 > table.size()) {
            std::vector<Run> grown(table.size() * 2, Run{0, -1, 0});
            mask = grown.size() - 1;
            for (const Run& r : table) {
                if (r.offset < 0)
                    continue;
                size_t to = size_t(r.hash) & mask;
                while (grown[to].offset >= 0)
                    to = (to + 1) & mask;
                grown[to] = r;
            }
            table.swap(grown);
        }
    }
    // Checked again because each distinct list added a terminator, which the earlier limit on
    // contacts did not count.
    if (Qd::s64(grid.entries.size()) > kMaxPoolEntries)
        return fail(error, "cell lists too long");
    return true;
}

// Field order, widths and byte order must match Mesh::build exactly, as the record carries no tags
// or field sizes. The grid must come from these same triangles in the same order, since its
// entries are positions in this array.
void writeCollisionRecord(const std::vector<SourceTriangle>& triangles, const CollisionGrid& grid,
                          std::vector<u8>& out)
{
    putU32(out, u32(triangles.size()));
    for (const SourceTriangle& t : triangles) {
        const Point3_float e1 = t.b.subtract(t.a), e2 = t.c.subtract(t.a);
        const float v[9] = {t.a.x, t.a.y, t.a.z, e1.x, e1.y, e1.z, e2.x, e2.y, e2.z};
        for (float f : v)
            putF32(out, f);
        putU8(out, t.kind);
    }
    putF32(out, grid.cellSize);
    putU32(out, u32(grid.nx));
    putU32(out, u32(grid.ny));
    putU32(out, u32(grid.nz));
    putF32LE(out, grid.origin.x);
    putF32LE(out, grid.origin.y);
    putF32LE(out, grid.origin.z);
    putU32(out, u32(grid.entries.size()));
    for (u16 e : grid.entries)
        putU16(out, e);
    for (s32 o : grid.offsets)
        putU32(out, u32(o));
}

// Writes a built mesh back in the stored form, undoing the list conversion made by Mesh::build.
void writeCollisionRecord(const Mesh& mesh, std::vector<u8>& out)
{
    putU32(out, u32(mesh.triangles.count()));
    for (const Triangle& t : mesh.triangles) {
        const float v[9] = {t.a.x, t.a.y, t.a.z, t.e1.x, t.e1.y, t.e1.z, t.e2.x, t.e2.y, t.e2.z};
        for (float f : v)
            putF32(out, f);
        putU8(out, u8(t.kind));
    }
    putF32(out, mesh.cellSize);
    putU32(out, u32(mesh.nx));
    putU32(out, u32(mesh.ny));
    putU32(out, u32(mesh.nz));
    putF32LE(out, mesh.gridOrigin.x);
    putF32LE(out, mesh.gridOrigin.y);
    putF32LE(out, mesh.gridOrigin.z);
    // Leaves out the four zeros that build appended; a mesh without them, such as a cleared one,
    // writes a length of 0.
    const s32 m = mesh.pool.count() >= 4 ? mesh.pool.count() - 4 : 0;
    putU32(out, u32(m));
    // {count, 0-based indexes} back to 1-based runs ended by 0, in place.
    for (s32 i = 0; i < m;) {
        // The count leads to the next list: 2 4 8 is written as 5 9 0 and i advances by 3. A count
        // of zero writes just the terminator.
        const s32 k = mesh.pool[i];
        for (s32 j = 1; j <= k; ++j)
            putU16(out, u16(mesh.pool[i + j] + 1));
        putU16(out, 0);
        i += k + 1;
    }
    // The distance from the pool's start is the stored offset again, because the conversion kept
    // each run's position and length.
    for (const u16* cell : mesh.cells)
        putU32(out, u32(cell - mesh.pool.items()));
}

} // namespace Physics
