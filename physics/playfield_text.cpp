/*
 * Turns a line-based description of a playfield into triangles and then into the bytes of a
 * collision record. Each line is split into words, its numbers and surface kind are checked, and
 * its shape goes straight into the result's triangle list through a small builder. Floors and
 * holes are only gathered on the way and become triangles after the last line. The first bad line
 * ends the parse with a message. The record step runs the parser, the grid builder and the record
 * writer in that order and stops at the first failure.
 */
#include "physics/playfield_text.h"

#include "physics/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Physics {

namespace {

// The surface kinds of the table's material descriptor, from slot 2 on.
const char* const kMaterialNames[] = {"Plastic", "Rubber", "Arms", "Glass", "Metal", "BluntPlastic", "BluntRubber",
                                      "BluntMetal", "Blunt", "Wood", "BluntWood", "RampPlastic", "RampMetal",
                                      "SuperRubber", "SpecMat1", "SpecMat2", "SpecMat3", "SpecMat4", "SpecMat5"};

constexpr int kMaxSegments = 4096;
// Bound of the numbers that are not lengths (segments, angles in degrees).
constexpr double kMaxOtherNumber = 1.0e6;
// Every floor cell is tested against every hole, so this bounds that work.
constexpr size_t kMaxHoles = 1024;
constexpr double kPi = 3.14159265358979323846;

// Corners are stored sorted, x0 <= x1 and z0 <= z1; the cut test relies on it.
struct Hole {
    double x0, z0, x1, z1;
};

// Appends to a list it does not own. The current kind is stamped on each triangle, so it must be
// set before a shape is generated.
struct Builder {
    std::vector<SourceTriangle>& out;
    u8 kind = 2;

    Point3_float p(double x, double y, double z) const { return Point3_float(float(x), float(y), float(z)); }
    void tri(const Point3_float& a, const Point3_float& b, const Point3_float& c)
    {
        SourceTriangle t;
        t.a = a;
        t.b = b;
        t.c = c;
        t.kind = kind;
        out.push_back(t);
    }
    // Two triangles a b c, a c d.
    void quad(const Point3_float& a, const Point3_float& b, const Point3_float& c, const Point3_float& d)
    {
        tri(a, b, c);
        tri(a, c, d);
    }
    // A vertical sheet from (x0, z0) to (x1, z1), y0 to y1.
    void sheet(double x0, double z0, double x1, double z1, double y0, double y1, int segments)
    {
        // Both ends come from the index rather than a running sum, so the end of one strip and the
        // start of the next are the same value and no gap opens. From x = 0 to 1 in 4 segments, i
        // = 1 spans 0.25 to 0.5.
        for (int i = 0; i < segments; ++i) {
            const double t0 = double(i) / segments, t1 = double(i + 1) / segments;
            const double ax = x0 + (x1 - x0) * t0, az = z0 + (z1 - z0) * t0;
            const double bx = x0 + (x1 - x0) * t1, bz = z0 + (z1 - z0) * t1;
            quad(p(ax, y0, az), p(bx, y0, bz), p(bx, y1, bz), p(ax, y1, az));
        }
    }
};

// Tries the word as a number first. A whole number outside the range is refused without trying the
// names, which must match exactly, case included. The kind is written only on success.
bool parseKind(const std::string& word, u8& kind)
{
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (!word.empty() && end != nullptr && *end == '\0') {
        if (v < 0 || v >= kSurfaceMaterialCount)
            return false;
        kind = u8(v);
        return true;
    }
    for (size_t i = 0; i < sizeof kMaterialNames / sizeof kMaterialNames[0]; ++i)
        if (word == kMaterialNames[i]) {
            // Names count from the first colliding kind, so "Rubber" at index 1 gives
            // kFirstCollidingKind + 1.
            kind = u8(i + kFirstCollidingKind);
            return true;
        }
    return false;
}

// Whole words as numbers that the record's floats hold: finite after the
// conversion to float and, where a length or position is meant (bit i of
// `lengths` for number i), within kMaxPlayfieldCoordinate.
// A number out of range is named in `outOfRange`.
bool parseNumbers(std::istringstream& in, double* v, int n, unsigned lengths, std::string& outOfRange)
{
    for (int i = 0; i < n; ++i) {
        std::string w;
        if (!(in >> w))
            return false;
        char* end = nullptr;
        v[i] = std::strtod(w.c_str(), &end);
        // The whole word must be consumed, so "1.5x" is refused. outOfRange stays empty here,
        // which lets the caller report the line's expected form instead.
        if (end == w.c_str() || *end != '\0')
            return false;
        const double bound = (lengths >> i & 1u) ? kMaxPlayfieldCoordinate : kMaxOtherNumber;
        // strtod also accepts "nan" and "inf"; both end up here as out of range.
        if (!std::isfinite(static_cast<float>(v[i])) || !(std::fabs(v[i]) <= bound)) {
            outOfRange = w;
            return false;
        }
    }
    return true;
}

// Whole numbers from 1 to kMaxSegments. Callers divide by the count and cast it to int, so zero
// and fractions must not pass.
bool segmentsOk(double s) { return s >= 1 && s <= kMaxSegments && s == std::floor(s); }

} // namespace

bool parsePlayfieldText(const std::string& text, PlayfieldSource& out, std::string& error)
{
    out = PlayfieldSource();
    // Shapes land directly in the caller's list, so after a refusal it still holds the triangles
    // of the earlier lines.
    Builder b{out.triangles};
    std::vector<Hole> holes;
    struct Floor {
        double x0, z0, x1, z1;
        int nx, nz;
        u8 kind;
    };
    std::vector<Floor> floors;
    // Counts floor cells before holes are cut, so a floor that is too fine is refused even if its
    // holes would bring it under the limit.
    size_t floorTriangles = 0;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    std::string outOfRange;
    // A number out of range takes precedence over the shape's own message. The result is false in
    // each case, so callers can return it directly.
    const auto bad = [&](const char* why) {
        error = "line " + std::to_string(number) + ": ";
        error += outOfRange.empty() ? std::string(why)
                                    : "number " + outOfRange.substr(0, 32) + " out of range (lengths within 1000 m)";
        return false;
    };
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the reported number matches the
        // text, starting at 1.
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd))
            continue;
        // Room for the longest shape, the ramp with 9 numbers. The values are set only once the
        // reader below succeeds, so each check calls it first.
        double v[10];
        std::string kindWord;
        // Bit i set: number i is a length or a position.
        const auto numbers = [&](int n, bool withKind, unsigned lengths = ~0u) {
            if (!parseNumbers(in, v, n, lengths, outOfRange))
                return false;
            if (withKind && (!(in >> kindWord) || !parseKind(kindWord, b.kind)))
                return false;
            // A leftover word fails the line, so "hole 0 0 1 1 2" is refused.
            std::string extra;
            return !(in >> extra);
        };
        if (cmd == "cell") {
            // The mask of 0 leaves the range to the tests here. A later cell line replaces an
            // earlier one.
            if (!numbers(1, false, 0u) || !(v[0] > 0.001) || v[0] > 10.0)
                return bad("cell wants one size between 0.001 and 10");
            out.cellSize = float(v[0]);
        } else if (cmd == "floor") {
            if (!numbers(6, true, 0x0Fu) || !segmentsOk(v[4]) || !segmentsOk(v[5]) || !(v[2] > v[0]) || !(v[3] > v[1]))
                return bad("floor wants X0 Z0 X1 Z1 NX NZ KIND with X1 > X0, Z1 > Z0");
            // Each floor cell is two triangles; the floors are built last, so
            // their share is counted here, before anything is generated.
            floorTriangles += 2 * size_t(v[4]) * size_t(v[5]);
            if (floorTriangles > size_t(kMaxMeshTriangles))
                return bad("more than 65535 triangles");
            // The kind is stored with the floor because later lines overwrite the builder's.
            floors.push_back({v[0], v[1], v[2], v[3], int(v[4]), int(v[5]), b.kind});
        } else if (cmd == "hole") {
            if (!numbers(4, false, 0x0Fu))
                return bad("hole wants X0 Z0 X1 Z1");
            if (holes.size() >= kMaxHoles)
                return bad("more than 1024 holes");
            // Sorting allows any two opposite corners, in either order.
            holes.push_back({std::fmin(v[0], v[2]), std::fmin(v[1], v[3]), std::fmax(v[0], v[2]), std::fmax(v[1], v[3])});
        } else if (cmd == "wall") {
            if (!numbers(6, true, 0x1Fu) || !(v[4] > 0) || !segmentsOk(v[5]))
                return bad("wall wants X0 Z0 X1 Z1 HEIGHT SEGMENTS KIND");
            b.sheet(v[0], v[1], v[2], v[3], 0.0, v[4], int(v[5]));
        } else if (cmd == "box") {
            if (!numbers(7, true, 0x3Fu) || !(v[4] > 0) || !(v[5] > 0) || !segmentsOk(v[6]))
                return bad("box wants X0 Z0 X1 Z1 THICKNESS HEIGHT SEGMENTS KIND");
            const double dx = v[2] - v[0], dz = v[3] - v[1], len = std::sqrt(dx * dx + dz * dz);
            if (!(len > 0))
                return bad("box of zero length");
            // Half the thickness, at right angles to the line. From (0, 0) to (2, 0) with
            // thickness 0.2 the offset is (0, 0.1), giving corners (0, 0.1), (2, 0.1), (2, -0.1)
            // and (0, -0.1).
            const double ox = -dz / len * v[4] * 0.5, oz = dx / len * v[4] * 0.5, h = v[5];
            const int s = int(v[6]);
            const double ax = v[0] + ox, az = v[1] + oz, bx = v[2] + ox, bz = v[3] + oz;
            const double cx = v[2] - ox, cz = v[3] - oz, dxx = v[0] - ox, dzz = v[1] - oz;
            // The four sheets form a ring around the line; only the two long sides are subdivided.
            // With the top quad this makes 4s + 6 triangles, and no bottom face is built.
            b.sheet(ax, az, bx, bz, 0.0, h, s);
            b.sheet(cx, cz, dxx, dzz, 0.0, h, s);
            b.sheet(bx, bz, cx, cz, 0.0, h, 1);
            b.sheet(dxx, dzz, ax, az, 0.0, h, 1);
            b.quad(b.p(ax, h, az), b.p(bx, h, bz), b.p(cx, h, cz), b.p(dxx, h, dzz));
        } else if (cmd == "post") {
            // Fewer than three sides would enclose no area.
            if (!numbers(5, true, 0x0Fu) || !(v[2] > 0) || !(v[3] > 0) || !segmentsOk(v[4]) || v[4] < 3)
                return bad("post wants X Z RADIUS HEIGHT SEGMENTS KIND");
            const int s = int(v[4]);
            for (int i = 0; i < s; ++i) {
                const double a0 = 2 * kPi * i / s, a1 = 2 * kPi * (i + 1) / s;
                const double x0 = v[0] + v[2] * std::cos(a0), z0 = v[1] + v[2] * std::sin(a0);
                const double x1 = v[0] + v[2] * std::cos(a1), z1 = v[1] + v[2] * std::sin(a1);
                b.sheet(x0, z0, x1, z1, 0.0, v[3], 1);
                // One slice of the cap, a fan around the centre at full height.
                b.tri(b.p(v[0], v[3], v[1]), b.p(x0, v[3], z0), b.p(x1, v[3], z1));
            }
        } else if (cmd == "arc") {
            // Mask 0x27 marks X, Z, RADIUS and HEIGHT as lengths; the two angles get the wider
            // bound.
            if (!numbers(7, true, 0x27u) || !(v[2] > 0) || !(v[5] > 0) || !segmentsOk(v[6]))
                return bad("arc wants X Z RADIUS A0 A1 HEIGHT SEGMENTS KIND");
            const int s = int(v[6]);
            for (int i = 0; i < s; ++i) {
                // Interpolated in degrees, then converted. From 0 to 90 in 3 segments the steps
                // end at 30, 60 and 90; A1 below A0 runs the other way.
                const double a0 = (v[3] + (v[4] - v[3]) * i / s) * kPi / 180.0;
                const double a1 = (v[3] + (v[4] - v[3]) * (i + 1) / s) * kPi / 180.0;
                b.sheet(v[0] + v[2] * std::cos(a0), v[1] + v[2] * std::sin(a0), v[0] + v[2] * std::cos(a1),
                        v[1] + v[2] * std::sin(a1), 0.0, v[5], 1);
            }
        } else if (cmd == "ramp") {
            // Mask 0x17F leaves out only number 7, the segment count.
            if (!numbers(9, true, 0x17Fu) || !(v[4] > 0) || !segmentsOk(v[7]) || !(v[8] >= 0) || v[5] < 0 || v[6] < 0)
                return bad("ramp wants X0 Z0 X1 Z1 WIDTH Y0 Y1 SEGMENTS SIDE KIND");
            const double dx = v[2] - v[0], dz = v[3] - v[1], len = std::sqrt(dx * dx + dz * dz);
            if (!(len > 0))
                return bad("ramp of zero length");
            const double ox = -dz / len * v[4] * 0.5, oz = dx / len * v[4] * 0.5;
            const int s = int(v[7]);
            constexpr int across = 4;
            for (int i = 0; i < s; ++i) {
                const double t0 = double(i) / s, t1 = double(i + 1) / s;
                const double y0 = v[5] + (v[6] - v[5]) * t0, y1 = v[5] + (v[6] - v[5]) * t1;
                const double cx0 = v[0] + dx * t0, cz0 = v[1] + dz * t0, cx1 = v[0] + dx * t1, cz1 = v[1] + dz * t1;
                for (int j = 0; j < across; ++j) {
                    // u runs over the width from -1 to 1, in strips ending at -0.5, 0, 0.5 and 1,
                    // and scales the half-width offset.
                    const double u0 = -1.0 + 2.0 * j / across, u1 = -1.0 + 2.0 * (j + 1) / across;
                    b.quad(b.p(cx0 + ox * u0, y0, cz0 + oz * u0), b.p(cx1 + ox * u0, y1, cz1 + oz * u0),
                           b.p(cx1 + ox * u1, y1, cz1 + oz * u1), b.p(cx0 + ox * u1, y0, cz0 + oz * u1));
                }
                // Sides from the floor up past the surface, so nothing rolls under.
                for (int side = -1; side <= 1; side += 2) {
                    const double sx0 = cx0 + ox * side, sz0 = cz0 + oz * side;
                    const double sx1 = cx1 + ox * side, sz1 = cz1 + oz * side;
                    b.quad(b.p(sx0, 0.0, sz0), b.p(sx1, 0.0, sz1), b.p(sx1, y1 + v[8], sz1),
                           b.p(sx0, y0 + v[8], sz0));
                }
            }
            // The far end closed from the floor to the surface.
            if (v[6] > 0)
                b.quad(b.p(v[2] - ox, 0.0, v[3] - oz), b.p(v[2] + ox, 0.0, v[3] + oz), b.p(v[2] + ox, v[6], v[3] + oz),
                       b.p(v[2] - ox, v[6], v[3] - oz));
        } else {
            return bad(("unknown shape \"" + cmd + "\"").c_str());
        }
        // Adds the floors still to be built, so the total is held to the limit after each shape.
        if (out.triangles.size() + floorTriangles > size_t(kMaxMeshTriangles))
            return bad("more than 65535 triangles");
    }
    // Floors last, so that every hole applies whatever its line.
    for (const Floor& f : floors) {
        b.kind = f.kind;
        for (int k = 0; k < f.nz; ++k)
            for (int i = 0; i < f.nx; ++i) {
                const double x0 = f.x0 + (f.x1 - f.x0) * i / f.nx, x1 = f.x0 + (f.x1 - f.x0) * (i + 1) / f.nx;
                const double z0 = f.z0 + (f.z1 - f.z0) * k / f.nz, z1 = f.z0 + (f.z1 - f.z0) * (k + 1) / f.nz;
                // Only the centre decides, so an opening follows cell edges. On a floor from 0 to
                // 1 with 10 cells, a hole from 0.32 to 0.68 removes the cells centred at 0.35 to
                // 0.65 and opens 0.3 to 0.7. A hole that contains no centre cuts nothing.
                const double cx = (x0 + x1) * 0.5, cz = (z0 + z1) * 0.5;
                bool cut = false;
                for (const Hole& h : holes)
                    cut = cut || (cx > h.x0 && cx < h.x1 && cz > h.z0 && cz < h.z1);
                if (!cut)
                    b.quad(b.p(x0, 0, z0), b.p(x0, 0, z1), b.p(x1, 0, z1), b.p(x1, 0, z0));
            }
        if (out.triangles.size() > size_t(kMaxMeshTriangles)) {
            error = "more than 65535 triangles";
            return false;
        }
    }
    return true;
}

bool buildPlayfieldRecord(const std::string& text, std::vector<u8>& record, std::string& error)
{
    PlayfieldSource source;
    if (!parsePlayfieldText(text, source, error))
        return false;
    CollisionGrid grid;
    if (!buildCollisionGrid(source.triangles, source.cellSize, kBallRadius, grid, error))
        return false;
    // Cleared only after both steps succeed, so a refused text leaves the caller's bytes as they
    // were.
    record.clear();
    writeCollisionRecord(source.triangles, grid, record);
    return true;
}

} // namespace Physics
