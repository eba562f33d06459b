// The model description language of modelwrite (and of the model sections
// of GUI movie descriptions): builds a model file from a text description.
//
// One statement per line, '#' starts a comment; lengths in metres, y up:
//
//   material none                 an empty material slot (surfaces may name it)
//   material lit NAME EFFECT R G B [PARAMETER]...
//                                 a lit effect material in that colour (0..1):
//                                 EFFECT is the effect source (relative to
//                                 this file's directory, else to the shared
//                                 effect folder the caller names), compiled at run
//                                 time; the source's techniques and passes
//                                 (the first its default), T0 of one pass
//                                 P0 for a source that does not parse;
//                                 further parameters: "float NAME V",
//                                 "float2 NAME V V", "float3 NAME V V V",
//                                 "float4 NAME V V V V", "texture NAME" (a
//                                 sampler the program binds at run time) or
//                                 "texture NAME FILE" (a texture file the
//                                 model loads, relative to the model file);
//                                 "priority N" (-8192..8191, default 0) draws
//                                 it before the materials of a greater one
//                                 (an opaque backdrop before what it hides)
//   mesh NAME MATERIAL            starts a mesh of one surface on that slot
//   shape LINE                    triangles of one playfield-description line
//                                 (floor, wall, box, post, arc, ramp: the
//                                 collision description's own parser)
//   playfield PATH [visual]       every triangle of a playfield description
//                                 (relative to this file's directory); with
//                                 visual the same look in the triangles a
//                                 view needs: flat shapes in one segment,
//                                 curves within 0.1 mm of their circle, each
//                                 floor in the fewest rectangles its holes
//                                 leave
//   sphere X Y Z RADIUS SEGMENTS  a latitude-longitude sphere
//   quad X0 Y0 X1 Y1 Z            a rectangle facing +z
//   quaduv X0 Y0 X1 Y1 Z U0 V0 U1 V1 [turned]
//                                 the same with texture coordinates: (U0, V0)
//                                 at (X0, Y0), (U1, V1) at (X1, Y1); turned:
//                                 u follows y and v follows x (an image shown
//                                 upright on a node turned a quarter); a mesh
//                                 with one carries coordinates on every
//                                 vertex (0 where none are given)
//   tri X0 Y0 X1 Y1 X2 Y2 Z       a triangle facing +z
//   disc X Y Z RADIUS SEGMENTS    a flat disc facing +z (3 to 64 segments)
//   planaruv X0 Z0 X1 Z1          the current mesh carries texture
//                                 coordinates on every vertex, projected
//                                 from above: u from x (U 0 at X0, 1 at X1),
//                                 v from z (0 at Z0, 1 at Z1); for the
//                                 triangles it has and those to come
//   node NAME PARENT [mesh MESH] [joint] [rectangle WIDTH LENGTH]
//        [at X Y Z] [axes R0 R1 R2] [yaw DEG [hinge-up|hinge-down]]
//                                 a node (PARENT "-" for the root, which
//                                 comes first) at X Y Z in its parent's
//                                 frame; axes: its three axes as nine
//                                 numbers; yaw: turned about the vertical,
//                                 its x axis DEG degrees from +x towards +z,
//                                 a hinged one with its third axis on the
//                                 vertical, up or down; with rectangle a
//                                 rectangle marker of that width (local x)
//                                 and length (local y), centred on the node
//                                 (a GUI touch or clip area); with a mesh a mesh
//                                 node; with joint a joint of the model's one
//                                 skeleton (joints in depth-first node order,
//                                 each after the first a child of a joint;
//                                 its pose as given is the bind pose)
//   collision ... end             after a node: its collision description,
//                                 the lines up to "end" in the node's frame
//                                 (a hinged node's unhinged one): shape lines
//                                 of the playfield description, "cell SIZE"
//                                 and "lift DY" (table/nodes/scene_nodes.h,
//                                 which places the node and builds its
//                                 collision record, the node's application
//                                 block)
//   place FILE PARENT [as NAME] [at X Y Z] [axes R0 R1 R2]
//                                 the nodes of another model text (relative
//                                 to this file's directory) under PARENT:
//                                 its root named NAME (PARENT.<root name>
//                                 unless given), the others (emitters too)
//                                 NAME.<own name>,
//                                 its root at X Y Z with those axes;
//                                 a text placed again shares the materials
//                                 and meshes of its first placement
//   skin JOINT                    the current mesh becomes a skinned mesh of
//                                 the skeleton: its triangles from here on
//                                 follow that joint wholly (given in model
//                                 space, at the bind pose); every triangle
//                                 of a skinned mesh follows a joint
//   camera NAME FOV ASPECT NEAR FAR [in PARENT] [at X Y Z] [axes R0 R1 R2]
//                                 a perspective camera looking down its -z
//                                 (FOV in radians): the root, or with in a
//                                 child of PARENT
//   emitter NAME PARENT MATERIAL [FIELD VALUES]...
//                                 a particle-emitter effect node on that
//                                 material slot; fields (defaults after =):
//                                 at X Y Z, shape omni AMIN AMAX | sphere
//                                 RA RB AMIN AMAX | plane W L AMIN AMAX |
//                                 disk W L AMIN AMAX (= omni 0 0.5),
//                                 rate PER_SECOND (= 10), life MIN MAX (= 1 1),
//                                 speed MIN MAX (= 1 1), size START END (= 0.01
//                                 0.01, a factor over age), colour R G B R G B
//                                 (start, end; = white), alpha START END (= 1
//                                 0), accel X Y Z (= 0), streak LENGTH
//                                 PER_SPEED (velocity-stretched quads),
//                                 capacity N (= 64), seed N, duration SECONDS
//                                 (= 1), loop, off (emission off)
//
// Vertices carry a position and a flat normal; surfaces are stored in the
// big-endian source order. Every mesh must be used by a node, and meshes
// are written in the order nodes first use them, so that the file is the
// one a reader-side rewrite gives back.
#include "tools/modelwrite/text/model_text.h"

#include "engine/shaders/shader_compile.h"
#include "physics/playfield_text.h"
#include "table/nodes/scene_nodes.h"
#include "tools/modelwrite/model_bytes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ModelWrite;

struct Tri {
    float p[3][3];
    float uv[3][2] = {};
};

struct MeshSource {
    std::string name;
    u32 material = 0;
    std::vector<Tri> tris;
    // Skinned meshes: the joint each triangle follows (empty: a static mesh).
    std::vector<std::string> triJoints;
    std::string skin;
    // The vertices carry texture coordinates.
    bool uv = false;
    // Coordinates projected from above (planaruv): x0, z0, x1, z1.
    bool planar = false;
    float plane[4] = {0, 0, 1, 1};
};

struct NodeSource {
    std::string name, parent, mesh;
    bool joint = false;
    float at[3] = {0, 0, 0};
    std::string atText[3] = {"0", "0", "0"};
    // The node's own axes (rows of its rotation), as given.
    bool hasAxes = false;
    float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A turn about the vertical and the collision block's lines, placed as
    // the node-text reader places them.
    bool hasYaw = false;
    float yaw = 0;
    std::string yawText, hinge;
    bool hasCollision = false;
    std::string collision;
    // Placed by the node-text reader: the whole matrix and the record.
    bool placed = false;
    float matrix[16] = {};
    std::vector<u8> appBlock;
    bool camera = false;
    float lens[4] = {0, 0, 0, 0}; // field of view, aspect, near, far
    // Effect nodes: their type and the record after the transformable part.
    u32 typeId = 0;
    std::vector<u8> tail;
    // Emitter nodes: the record is written with the node's final name and
    // material slot (a placed text renames its nodes and moves its slots);
    // tail then holds the record from after the slot.
    bool emitter = false;
    u32 emitterSeed = 0;
    u32 emitterMaterial = 0;
};

// The scene framework's perspective camera node.
constexpr u32 kPerspectiveCameraType = 0x1202;
// Its rectangle marker: the transformable record, then length and width.
constexpr u32 kRectangleType = 0x1009;

bool fail(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "modelwrite: %s: %s\n", where.c_str(), what.c_str());
    return false;
}

bool finite(float v) { return std::isfinite(v) && std::fabs(v) <= 1000.0f; }

// A whole word as a finite number of at most 1000.
bool parseNumber(const std::string& word, float& out)
{
    char* end = nullptr;
    out = std::strtof(word.c_str(), &end);
    return end != word.c_str() && *end == '\0' && finite(out);
}

// The scene framework's particle-emitter effect node.
constexpr u32 kParticleEmitterType = 16385;

// An emitter statement's node: the fields after the name, parent and
// material slot, then the emitter record the effect node carries.
// MATERIAL is the text's own slot; slots maps it to the model's.
bool addEmitter(std::istringstream& words, const std::vector<u32>& slots, const std::string& where,
                std::vector<NodeSource>& nodes)
{
    NodeSource n;
    u32 material = 0;
    if (!(words >> n.name >> n.parent >> material))
        return fail(where, "emitter NAME PARENT MATERIAL [FIELD VALUES]...");
    if (n.name.size() > 254)
        return fail(where, "a node name is at most 254 bytes");
    if (material >= slots.size())
        return fail(where, "material slot " + std::to_string(material) + " is not declared");
    if (n.parent == "-" || nodes.empty())
        return fail(where, "an emitter hangs below the root");
    u32 shapeType = 8193, seed = 1, capacity = 64, flags = 0;
    std::vector<float> shape = {0.0f, 0.5f};
    float rate = 10, life[2] = {1, 1}, speed[2] = {1, 1}, size[2] = {0.01f, 0.01f};
    float colour[6] = {1, 1, 1, 1, 1, 1}, alpha[2] = {1, 0}, accel[3] = {0, 0, 0}, streak[2] = {0, 0};
    float duration = 1;
    auto floats = [&](float* out, int count) {
        for (int i = 0; i < count; ++i)
            if (!(words >> out[i]) || !finite(out[i]))
                return false;
        return true;
    };
    std::string key;
    while (words >> key) {
        bool ok = true;
        if (key == "at") {
            ok = floats(n.at, 3);
        } else if (key == "shape") {
            std::string kind;
            words >> kind;
            const std::map<std::string, std::pair<u32, int>> kinds = {
                {"omni", {8193, 2}}, {"plane", {8194, 4}}, {"disk", {8195, 4}}, {"sphere", {8197, 4}}};
            auto k = kinds.find(kind);
            if (k == kinds.end())
                return fail(where, "shape omni, plane, disk or sphere");
            shapeType = k->second.first;
            shape.assign(static_cast<size_t>(k->second.second), 0.0f);
            ok = floats(shape.data(), k->second.second);
        } else if (key == "rate") {
            // Up to a million a second: a contact's one short step must emit.
            ok = static_cast<bool>(words >> rate) && std::isfinite(rate) && rate >= 0 && rate <= 1e6f;
        } else if (key == "life") {
            ok = floats(life, 2) && life[0] > 0 && life[1] > 0;
        } else if (key == "speed") {
            ok = floats(speed, 2);
        } else if (key == "size") {
            ok = floats(size, 2) && size[0] >= 0 && size[1] >= 0;
        } else if (key == "colour") {
            ok = floats(colour, 6);
            for (float c : colour)
                ok = ok && c >= 0 && c <= 1;
        } else if (key == "alpha") {
            ok = floats(alpha, 2) && alpha[0] >= 0 && alpha[0] <= 1 && alpha[1] >= 0 && alpha[1] <= 1;
        } else if (key == "accel") {
            ok = floats(accel, 3);
        } else if (key == "streak") {
            ok = floats(streak, 2) && streak[0] >= 0 && streak[1] >= 0;
            flags |= 0x2000000; // kind 1: velocity-stretched quads
        } else if (key == "capacity") {
            ok = static_cast<bool>(words >> capacity) && capacity > 0 && capacity <= 16384;
        } else if (key == "seed") {
            ok = static_cast<bool>(words >> seed);
        } else if (key == "duration") {
            ok = floats(&duration, 1) && duration > 0;
        } else if (key == "loop") {
            flags |= 0x10000;
        } else if (key == "off") {
            flags |= 0x80000;
        } else {
            ok = false;
        }
        if (!ok)
            return fail(where, "unknown or incomplete emitter field " + key);
    }
    Out r;
    n.emitter = true;
    n.emitterSeed = seed;
    n.emitterMaterial = slots[material];
    r.f(duration), r.le(flags), r.le(capacity);
    r.le(shapeType);
    for (float f : shape)
        r.f(f);
    // Curves without keys: a start and an end value.
    auto line = [&](float a, float b) { r.le(0), r.f(a), r.f(b); };
    line(rate, rate);
    line(life[0], life[0]), line(life[1], life[1]);
    line(speed[0], speed[0]), line(speed[1], speed[1]);
    for (int i = 5; i <= 8; ++i)
        line(0, 0);
    line(1, 1), line(1, 1);          // size at birth: the factors below scale it
    line(0, 0), line(0, 0);          // no spin
    line(size[0], size[1]), line(size[0], size[1]);
    line(0, 0);                      // rotation
    for (int c = 0; c < 3; ++c)
        line(colour[c], colour[3 + c]);
    line(alpha[0], alpha[1]);
    line(1, 1);                      // speed factor
    for (float a : accel)
        line(a, a);
    r.f(streak[0]), r.f(streak[1]);  // rotation range, or the streak lengths
    r.le(1), r.le(1), r.le(1), r.f(0), r.le(0), r.le(0); // one tile, no frames
    r.le(0);                         // no force fields
    n.typeId = kParticleEmitterType;
    n.tail = std::move(r.b);
    nodes.push_back(std::move(n));
    return true;
}

// An emitter node's record: its name, the parts before its material slot,
// the slot and the rest.
std::vector<u8> emitterRecord(const NodeSource& n)
{
    Out r;
    r.u8v(static_cast<u32>(n.name.size()));
    r.b.insert(r.b.end(), n.name.begin(), n.name.end());
    for (int i = 0; i < 3; ++i)
        r.u8v(0);
    r.le(0), r.le(0);
    r.f(0), r.f(0); // no prewarm
    r.le(n.emitterSeed), r.le(n.emitterMaterial);
    r.b.insert(r.b.end(), n.tail.begin(), n.tail.end());
    return r.b;
}

void sphere(MeshSource& m, float cx, float cy, float cz, float r, int seg)
{
    const float pi = 3.14159265358979f;
    auto at = [&](int i, int j, float out[3]) {
        const float th = pi * static_cast<float>(i) / static_cast<float>(seg);
        const float ph = 2 * pi * static_cast<float>(j) / static_cast<float>(2 * seg);
        out[0] = cx + r * std::sin(th) * std::cos(ph);
        out[1] = cy + r * std::cos(th);
        out[2] = cz + r * std::sin(th) * std::sin(ph);
    };
    for (int i = 0; i < seg; ++i)
        for (int j = 0; j < 2 * seg; ++j) {
            Tri a, b;
            at(i, j, a.p[0]);
            at(i + 1, j, a.p[1]);
            at(i + 1, j + 1, a.p[2]);
            at(i, j, b.p[0]);
            at(i + 1, j + 1, b.p[1]);
            at(i, j + 1, b.p[2]);
            if (i != seg - 1)
                m.tris.push_back(a);
            if (i != 0)
                m.tris.push_back(b);
        }
}

bool addPlayfield(MeshSource& m, const std::string& text, const std::string& where)
{
    Physics::PlayfieldSource src;
    std::string error;
    if (!Physics::parsePlayfieldText(text, src, error))
        return fail(where, error);
    for (const auto& t : src.triangles) {
        Tri x;
        const Qd::Point3_float* q[3] = {&t.a, &t.b, &t.c};
        for (int k = 0; k < 3; ++k) {
            x.p[k][0] = q[k]->x;
            x.p[k][1] = q[k]->y;
            x.p[k][2] = q[k]->z;
        }
        m.tris.push_back(x);
    }
    return true;
}

// The playfield as drawn: the description's shapes with the triangles the
// look does not need left out. Flat shapes keep one segment (their segments
// are coplanar: walls, boxes, ramps), curves keep the segments that hold
// their facets within kVisualChord of the circle, and each floor becomes
// the fewest rectangles that leave its holes' cells out, split only where
// a hole's edge runs (no vertex of one rectangle on another's edge). The
// text is first checked whole by the collision description's own parser.
constexpr double kVisualChord = 0.0001; // metres between a facet and its circle
constexpr double kVisualPi = 3.14159265358979323846;

int visualArcSegments(double radius, double degrees, int given)
{
    const double span = std::fabs(degrees) * kVisualPi / 180.0;
    const double c = 1.0 - kVisualChord / radius;
    const double step = c <= -1.0 ? kVisualPi : 2.0 * std::acos(c);
    const int n = static_cast<int>(std::ceil(span / step));
    return std::max(1, std::min(given, n));
}

// The line with its word `index` (from 0, the shape's name first) replaced.
std::string withWord(const std::string& line, size_t index, const std::string& word)
{
    std::istringstream in(line);
    std::string w, out;
    for (size_t i = 0; in >> w; ++i)
        out += (i ? " " : "") + (i == index ? word : w);
    return out;
}

bool addVisualPlayfield(MeshSource& m, const std::string& text, const std::string& where)
{
    Physics::PlayfieldSource checked;
    std::string error;
    if (!Physics::parsePlayfieldText(text, checked, error))
        return fail(where, error);
    struct Rect {
        double x0, z0, x1, z1;
    };
    struct Floor {
        Rect r;
        int nx, nz;
    };
    std::vector<Rect> holes;
    std::vector<Floor> floors;
    std::string shapes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::vector<double> v;
        std::string w;
        while (in >> w)
            v.push_back(std::strtod(w.c_str(), nullptr));
        // The parser accepted the line, so its numbers are there.
        if (cmd == "floor") {
            floors.push_back({{v[0], v[1], v[2], v[3]}, int(v[4]), int(v[5])});
            line.clear();
        } else if (cmd == "hole") {
            holes.push_back({std::fmin(v[0], v[2]), std::fmin(v[1], v[3]), std::fmax(v[0], v[2]), std::fmax(v[1], v[3])});
            line.clear();
        } else if (cmd == "wall") {
            line = withWord(line, 6, "1");
        } else if (cmd == "box") {
            line = withWord(line, 7, "1");
        } else if (cmd == "ramp") {
            line = withWord(line, 8, "1");
        } else if (cmd == "post") {
            line = withWord(line, 5, std::to_string(std::max(3, visualArcSegments(v[2], 360.0, int(v[4])))));
        } else if (cmd == "arc") {
            line = withWord(line, 7, std::to_string(visualArcSegments(v[2], v[4] - v[3], int(v[6]))));
        }
        shapes += line + "\n";
    }
    Physics::PlayfieldSource src;
    if (!Physics::parsePlayfieldText(shapes, src, error))
        return fail(where, error);
    for (const auto& t : src.triangles) {
        Tri x;
        const Qd::Point3_float* q[3] = {&t.a, &t.b, &t.c};
        for (int k = 0; k < 3; ++k) {
            x.p[k][0] = q[k]->x;
            x.p[k][1] = q[k]->y;
            x.p[k][2] = q[k]->z;
        }
        m.tris.push_back(x);
    }
    for (const Floor& f : floors) {
        // Cell (i, k) as the collision floor has it: kept unless its centre
        // lies inside a hole.
        auto edgeX = [&](int i) { return f.r.x0 + (f.r.x1 - f.r.x0) * i / f.nx; };
        auto edgeZ = [&](int k) { return f.r.z0 + (f.r.z1 - f.r.z0) * k / f.nz; };
        auto kept = [&](int i, int k) {
            const double cx = (edgeX(i) + edgeX(i + 1)) * 0.5, cz = (edgeZ(k) + edgeZ(k + 1)) * 0.5;
            for (const Rect& h : holes)
                if (cx > h.x0 && cx < h.x1 && cz > h.z0 && cz < h.z1)
                    return false;
            return true;
        };
        std::vector<int> xs = {0}, zs = {0};
        for (int i = 1; i < f.nx; ++i)
            for (int k = 0; k < f.nz; ++k)
                if (kept(i - 1, k) != kept(i, k)) {
                    xs.push_back(i);
                    break;
                }
        for (int k = 1; k < f.nz; ++k)
            for (int i = 0; i < f.nx; ++i)
                if (kept(i, k - 1) != kept(i, k)) {
                    zs.push_back(k);
                    break;
                }
        xs.push_back(f.nx);
        zs.push_back(f.nz);
        for (size_t b = 0; b + 1 < zs.size(); ++b)
            for (size_t a = 0; a + 1 < xs.size(); ++a) {
                // Between split lines every cell is kept or every cell is cut.
                if (!kept(xs[a], zs[b]))
                    continue;
                const float x0 = float(edgeX(xs[a])), x1 = float(edgeX(xs[a + 1]));
                const float z0 = float(edgeZ(zs[b])), z1 = float(edgeZ(zs[b + 1]));
                // The collision floor's winding: (x0, z0), (x0, z1), (x1, z1), (x1, z0).
                m.tris.push_back(Tri{{{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}}});
                m.tris.push_back(Tri{{{x0, 0, z0}, {x1, 0, z1}, {x1, 0, z0}}});
            }
    }
    return true;
}

// A surface of flat-shaded triangles: one bounds node over everything.
Surface surfaceOf(const MeshSource& m, float sphereOut[4])
{
    Surface s;
    s.sourceFormat = 0;
    s.material = m.material;
    Stream st;
    st.stride = m.uv ? 32 : 24;
    st.elements = {{0, 1, 0, 0xA8804A}, {12, 4, 0, 0xA8804A}};
    if (m.uv)
        st.elements.push_back({24, 6, 0, 0xB08049});
    float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
    for (const Tri& t : m.tris) {
        const float ux = t.p[1][0] - t.p[0][0], uy = t.p[1][1] - t.p[0][1], uz = t.p[1][2] - t.p[0][2];
        const float vx = t.p[2][0] - t.p[0][0], vy = t.p[2][1] - t.p[0][1], vz = t.p[2][2] - t.p[0][2];
        float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n)
            c = len > 0 ? c / len : 0;
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) {
                putFloat(st.data, t.p[k][c]);
                mn[c] = std::fmin(mn[c], t.p[k][c]);
                mx[c] = std::fmax(mx[c], t.p[k][c]);
            }
            for (float c : n)
                putFloat(st.data, c);
            if (m.planar) {
                putFloat(st.data, (t.p[k][0] - m.plane[0]) / (m.plane[2] - m.plane[0]));
                putFloat(st.data, (t.p[k][2] - m.plane[1]) / (m.plane[3] - m.plane[1]));
            } else if (m.uv) {
                for (float c : t.uv[k])
                    putFloat(st.data, c);
            }
        }
    }
    const u32 vertices = static_cast<u32>(m.tris.size() * 3);
    s.indexKind = vertices <= 65535 ? 1 : 2;
    for (u32 i = 0; i < vertices; ++i)
        s.indices.push_back(i);
    s.streams.push_back(st);
    float r2 = 0;
    float c[3] = {(mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2, (mn[2] + mx[2]) / 2};
    for (const Tri& t : m.tris)
        for (int k = 0; k < 3; ++k) {
            const float dx = t.p[k][0] - c[0], dy = t.p[k][1] - c[1], dz = t.p[k][2] - c[2];
            r2 = std::fmax(r2, dx * dx + dy * dy + dz * dz);
        }
    Bounds b;
    b.sphere[0] = c[0], b.sphere[1] = c[1], b.sphere[2] = c[2], b.sphere[3] = std::sqrt(r2);
    b.indexCount = vertices;
    s.nodes.push_back(b);
    for (int k = 0; k < 4; ++k)
        sphereOut[k] = b.sphere[k];
    return s;
}

// A skinned surface: position, flat normal, weights and joint bytes per
// vertex (stride 44), every vertex wholly on its triangle's joint.
Surface skinnedSurfaceOf(const MeshSource& m, const std::vector<u32>& joints, float sphereOut[4])
{
    Surface flat = surfaceOf(m, sphereOut);
    Surface s;
    s.sourceFormat = flat.sourceFormat;
    s.material = flat.material;
    s.indexKind = flat.indexKind;
    s.indices = flat.indices;
    if (s.indexKind != 1)
        throw std::runtime_error("skinned mesh " + m.name + " has more than 65535 vertices");
    Stream st;
    st.stride = 44;
    st.elements = {{0, 1, 0, 0xA8804A}, {12, 4, 0, 0xA8804A}, {24, 2, 0, 0x68804B}, {40, 3, 0, 0x688023}};
    const std::vector<u8>& d = flat.streams[0].data;
    for (size_t v = 0; v * 24 < d.size(); ++v) {
        st.data.insert(st.data.end(), d.begin() + static_cast<long>(v * 24), d.begin() + static_cast<long>(v * 24 + 24));
        for (float w : {1.0f, 0.0f, 0.0f, 0.0f})
            putFloat(st.data, w);
        const u32 j = joints[v / 3];
        for (u32 b : {j, 0u, 0u, 0u})
            st.data.push_back(static_cast<u8>(b));
    }
    s.streams.push_back(st);
    return s;
}

// Light from above, a little from the front and the right; a dim ambient.
constexpr float kLight[3] = {0.3f, -0.9f, -0.3f};
constexpr float kAmbient = 0.15f;

u32 floatBits(float f)
{
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Whether an effect source's pass turns alpha blending on
// ("AlphaBlendEnable = true" or "= 1").
bool effectBlends(const std::string& source)
{
    static const std::string key = "AlphaBlendEnable";
    for (size_t at = source.find(key); at != std::string::npos; at = source.find(key, at + 1)) {
        size_t p = at + key.size();
        while (p < source.size() && std::isspace(static_cast<unsigned char>(source[p])))
            ++p;
        if (p >= source.size() || source[p] != '=')
            continue;
        ++p;
        while (p < source.size() && std::isspace(static_cast<unsigned char>(source[p])))
            ++p;
        std::string word;
        while (p < source.size() && std::isalnum(static_cast<unsigned char>(source[p])))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(source[p++])));
        if (word == "true" || word == "1")
            return true;
    }
    return false;
}

// A lit material's record; its source joins the blobs (one copy per text).
// files: each further parameter's texture file (empty for none).
Material litMaterial(const std::string& name, const std::string& source, const float rgb[3],
                     const std::vector<EffectParameter>& extra, const std::vector<std::string>& files, int priority,
                     Model& model)
{
    u32 blob = 0;
    for (u32 i = 1; i < model.blobs.size() && blob == 0; ++i)
        if (model.blobs[i] == std::vector<u8>(source.begin(), source.end()))
            blob = i;
    if (blob == 0) {
        blob = static_cast<u32>(model.blobs.size());
        model.blobs.emplace_back(source.begin(), source.end());
    }
    EffectRecord r;
    r.name = name;
    r.sortPriority = static_cast<u32>(priority);
    // A pass that blends makes the techniques translucent ones, drawn after
    // the opaque ones in depth order.
    const u32 blended = effectBlends(source) ? 2u : 0u;
    // One technique per technique of the source, with its name, passes (the
    // run-time binding wants as many) and the flags its annotations give
    // (the binding derives the same); each draws itself for every variant.
    // A source that does not parse gets the one technique T0 of one pass P0,
    // and its load says why.
    const std::vector<Qd::SamplerStateList>* samplers = nullptr;
    const std::vector<Qd::MaterialTechnique>* parsed = nullptr;
    Qd::PureString expanded;
    const Qd::PureString text(source.data(), static_cast<Qd::s32>(source.size()));
    const Qd::PureString label(name.data(), static_cast<Qd::s32>(name.size()));
    if (Qd::qdPrepareEffectSourceD3D9(samplers, parsed, expanded, text, label, label, nullptr) && !parsed->empty()) {
        for (size_t i = 0; i < parsed->size(); ++i) {
            const Qd::MaterialTechnique& from = (*parsed)[i];
            EffectTechnique t;
            t.name = from.name;
            std::memset(t.variants, static_cast<int>(i), sizeof t.variants);
            t.flags = blended |
                      (from.flags & (Qd::kMaterialTechniqueOpaqueWhenSolid | Qd::kMaterialTechniqueReflection |
                                    Qd::kMaterialTechniqueUnfaded | Qd::kMaterialTechniqueUntinted));
            for (const Qd::MaterialPass& pass : from.passes)
                t.passes.push_back({pass.name, 0, 0, 0}); // the empty program and the empty state blob
            r.techniques.push_back(t);
        }
    } else {
        EffectTechnique t;
        t.name = "T0";
        t.flags = blended;
        t.passes.push_back({"P0", 0, 0, 0});
        r.techniques.push_back(t);
    }
    const float len = std::sqrt(kLight[0] * kLight[0] + kLight[1] * kLight[1] + kLight[2] * kLight[2]);
    r.parameters.push_back({"lightDirection", 14, true,
                            {floatBits(kLight[0] / len), floatBits(kLight[1] / len), floatBits(kLight[2] / len)}});
    r.parameters.push_back(
        {"diffuseColor", 2, true, {floatBits(rgb[0]), floatBits(rgb[1]), floatBits(rgb[2]), floatBits(1.0f)}});
    r.parameters.push_back(
        {"ambientColor", 2, true, {floatBits(kAmbient), floatBits(kAmbient), floatBits(kAmbient), floatBits(1.0f)}});
    for (size_t i = 0; i < extra.size(); ++i) {
        if (i < files.size() && !files[i].empty())
            r.textureFiles[r.parameters.size()] = files[i];
        r.parameters.push_back(extra[i]);
    }
    r.sourceBlob = blob;
    return effectMaterial(r);
}

// Where a placed text's materials and meshes went when it was first placed.
struct PlacedText {
    u32 firstMaterial = 0;
    std::string meshPrefix;
};

// What the statements of one text, and the texts it places, declare.
struct Sources {
    std::vector<Material> materials;
    std::vector<MeshSource> meshes;
    std::vector<NodeSource> nodes;
    std::map<std::string, PlacedText> placed;
    // The names of the lit materials, in slot order.
    std::vector<std::string> materialNames;
    // Where an effect source not beside its description is read ("": none).
    std::string effectFolder;
};

// Reads "at X Y Z" and "axes R0x R0y R0z R1x R1y R1z R2x R2y R2z" after
// `key`; false for anything else or an incomplete field.
bool readPlaceField(const std::string& key, std::istringstream& words, NodeSource& n)
{
    if (key == "at") {
        for (int c = 0; c < 3; ++c)
            if (!(words >> n.atText[c]) || !parseNumber(n.atText[c], n.at[c]))
                return false;
        return true;
    }
    if (key == "axes") {
        for (float& f : n.axes) {
            std::string word;
            if (!(words >> word) || !parseNumber(word, f))
                return false;
        }
        n.hasAxes = true;
        return true;
    }
    return false;
}

// A node with a turn by yaw or a collision block is placed as the node-text
// reader places it, and its collision record is the one that reader builds
// (table/nodes/scene_nodes.h): the physics sees the same bytes either way.
bool placeByNodeText(NodeSource& n, const std::string& where)
{
    if (!n.hasYaw && !n.hasCollision)
        return true;
    if (n.hasYaw && n.hasAxes)
        return fail(where, "node " + n.name + ": yaw or axes, not both");
    std::string text = "node " + n.name + " " + n.atText[0] + " " + n.atText[1] + " " + n.atText[2];
    if (n.hasYaw) {
        text += " " + n.yawText;
        if (!n.hinge.empty())
            text += " " + n.hinge;
    } else if (n.hasAxes) {
        char number[32];
        for (float f : n.axes) {
            std::snprintf(number, sizeof number, " %.9g", static_cast<double>(f));
            text += number;
        }
    }
    text += "\n" + n.collision + "end\n";
    SceneNodeSet set;
    std::string error;
    if (!set.parse(text, error))
        return fail(where, "node " + n.name + ": " + error);
    const SceneTableNode& placed = set.at(0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            n.matrix[r * 4 + c] = placed.world.m[r][c];
    n.appBlock = placed.record;
    n.placed = true;
    return true;
}

bool readText(const std::string& inPath, Model& model, Sources& s, bool nested);

// `place FILE PARENT [as NAME] [at X Y Z] [axes ...]`: the placed text's
// nodes under PARENT, its root renamed NAME and the others NAME.<name>. Its
// materials and meshes are added the first time the text is placed and
// shared by every later placement.
bool placeText(const std::string& path, const NodeSource& placement, const std::string& prefix,
               const std::string& where, Model& model, Sources& s)
{
    Sources sub;
    sub.effectFolder = s.effectFolder;
    if (!readText(path, model, sub, true))
        return false;
    auto [it, first] = s.placed.try_emplace(path);
    if (first) {
        it->second.firstMaterial = static_cast<u32>(s.materials.size());
        it->second.meshPrefix = path + "|";
        s.materials.insert(s.materials.end(), sub.materials.begin(), sub.materials.end());
        for (MeshSource& m : sub.meshes) {
            if (!m.skin.empty())
                return fail(where, path + ": a placed model has no skinned meshes");
            m.name = it->second.meshPrefix + m.name;
            m.material += it->second.firstMaterial;
            s.meshes.push_back(std::move(m));
        }
    }
    if (sub.nodes.empty())
        return fail(where, path + ": no nodes");
    const std::string rootName = sub.nodes.front().name;
    const std::string base = prefix.empty() ? placement.parent + "." + rootName : prefix;
    auto renamed = [&](const std::string& own) { return own == rootName ? base : base + "." + own; };
    for (size_t i = 0; i < sub.nodes.size(); ++i) {
        NodeSource n = sub.nodes[i];
        if (n.joint || n.camera)
            return fail(where, path + ": a placed model has no joints or cameras");
        n.name = renamed(n.name);
        if (n.name.size() > 254)
            return fail(where, "a node name is at most 254 bytes");
        if (!n.mesh.empty())
            n.mesh = it->second.meshPrefix + n.mesh;
        // The text's slots lie where its first placement put its materials.
        if (n.emitter)
            n.emitterMaterial += it->second.firstMaterial;
        if (i == 0) {
            if (n.hasAxes || n.placed)
                return fail(where, path + ": a placed model's root is not turned");
            n.parent = placement.parent;
            for (int c = 0; c < 3; ++c)
                n.at[c] += placement.at[c];
            n.hasAxes = placement.hasAxes;
            std::memcpy(n.axes, placement.axes, sizeof n.axes);
        } else {
            n.parent = renamed(n.parent);
        }
        s.nodes.push_back(std::move(n));
    }
    return true;
}

bool readStream(std::istream& in, const std::string& inPath, int firstLine, Model& model, Sources& s, bool nested);

bool readText(const std::string& inPath, Model& model, Sources& s, bool nested)
{
    std::ifstream in(inPath);
    if (!in)
        return fail(inPath, "cannot open");
    return readStream(in, inPath, 0, model, s, nested);
}

// A description from a stream, named and resolved as the file inPath from
// line firstLine + 1 on.
bool readStream(std::istream& in, const std::string& inPath, int firstLine, Model& model, Sources& s, bool nested)
{
    const std::string dir = inPath.find('/') != std::string::npos ? inPath.substr(0, inPath.rfind('/') + 1) : "";
    // This text's material slots: where each went in the model's list.
    std::vector<u32> slots;
    std::vector<Material>& materialRecords = s.materials;
    std::vector<MeshSource>& meshes = s.meshes;
    std::vector<NodeSource>& nodes = s.nodes;
    // This text's first node: a placed text adds to a list that has one.
    const size_t ownFirst = nodes.size();
    // This text's current mesh (-1: none yet).
    long current = -1;
    // The node whose collision block is open (-1: none).
    long collisionOf = -1;
    std::string line;
    int number = firstLine;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = inPath + ":" + std::to_string(number);
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string op;
        if (!(words >> op))
            continue;
        if (collisionOf >= 0) {
            NodeSource& n = nodes[static_cast<size_t>(collisionOf)];
            std::string extra;
            if (op == "end" && !(words >> extra))
                collisionOf = -1;
            else
                n.collision += line + "\n";
            continue;
        }
        if (op == "material") {
            std::string kind;
            words >> kind;
            if (kind == "none") {
                materialRecords.push_back({});
            } else if (kind == "lit") {
                std::string name, effect;
                float rgb[3];
                if (!(words >> name >> effect >> rgb[0] >> rgb[1] >> rgb[2]))
                    return fail(where, "material lit NAME EFFECT R G B");
                for (float c : rgb)
                    if (!std::isfinite(c) || c < 0 || c > 1)
                        return fail(where, "a colour channel is within 0..1");
                if (name.size() > 254)
                    return fail(where, "a material name is at most 254 bytes");
                // Beside the description first: a screen's own effect
                // stands in for a shared one of the same name.
                std::string effectPath = dir + effect;
                std::ifstream fx(effectPath, std::ios::binary);
                if (!fx && !s.effectFolder.empty()) {
                    effectPath = s.effectFolder + "/" + effect;
                    fx.clear();
                    fx.open(effectPath, std::ios::binary);
                }
                if (!fx)
                    return fail(where, "cannot open " + dir + effect +
                                           (s.effectFolder.empty() ? "" : " (nor " + effectPath + ")"));
                std::stringstream text;
                text << fx.rdbuf();
                if (text.str().empty() || text.str().size() > (1u << 20))
                    return fail(effectPath, "an effect source is 1 byte to 1 MiB");
                if (!model.collections) {
                    model.collections = true;
                    model.programs.emplace_back(); // compiled at run time: no stored code
                    model.blobs.emplace_back();    // no pass render states
                }
                std::vector<EffectParameter> extra;
                std::vector<std::string> files;
                std::string kind2;
                int priority = 0;
                while (words >> kind2) {
                    if (kind2 == "priority") {
                        long v = 0;
                        std::string word;
                        char* end = nullptr;
                        if (words >> word)
                            v = std::strtol(word.c_str(), &end, 10);
                        if (end == nullptr || end == word.c_str() || *end != '\0' || v < -8192 || v > 8191)
                            return fail(where, "priority needs a whole number within -8192..8191");
                        priority = static_cast<int>(v);
                        continue;
                    }
                    EffectParameter p;
                    if (!(words >> p.name) || p.name.empty() || p.name.size() > 254)
                        return fail(where, kind2 + " needs a name of 1 to 254 bytes");
                    if (kind2 == "texture") {
                        p.type = 8; // no file: the program binds it
                        // A file name follows unless the next word starts
                        // another parameter.
                        const std::streampos mark = words.tellg();
                        std::string file;
                        if (words >> file && file != "texture" && file != "float" && file != "float2" &&
                            file != "float3" && file != "float4" && file != "priority") {
                            if (file.size() > 254)
                                return fail(where, "a texture file name is at most 254 bytes");
                            p.hasValue = true;
                            files.resize(extra.size() + 1);
                            files.back() = file;
                        } else {
                            words.clear();
                            words.seekg(mark);
                        }
                    } else if (kind2 == "float" || kind2 == "float2" || kind2 == "float3" || kind2 == "float4") {
                        const int count = kind2 == "float" ? 1 : kind2[5] - '0';
                        p.type = count == 1 ? 1 : count == 2 ? 13 : count == 3 ? 14 : 2;
                        p.hasValue = true;
                        for (int k = 0; k < count; ++k) {
                            float v;
                            if (!(words >> v) || !std::isfinite(v))
                                return fail(where, kind2 + " " + p.name + " needs finite values");
                            p.words.push_back(floatBits(v));
                        }
                    } else {
                        return fail(where, "unexpected " + kind2 + " (float, float2, float3, float4, texture or priority)");
                    }
                    extra.push_back(p);
                }
                materialRecords.push_back(litMaterial(name, text.str(), rgb, extra, files, priority, model));
                s.materialNames.push_back(name);
            } else {
                return fail(where, "material none, or material lit NAME EFFECT R G B");
            }
            std::string extra;
            if (words >> extra)
                return fail(where, "unexpected " + extra);
            slots.push_back(static_cast<u32>(materialRecords.size() - 1));
        } else if (op == "mesh") {
            MeshSource m;
            if (!(words >> m.name >> m.material))
                return fail(where, "mesh NAME MATERIAL");
            if (m.material >= slots.size())
                return fail(where, "material slot " + std::to_string(m.material) + " is not declared");
            m.material = slots[m.material];
            for (const MeshSource& o : meshes)
                if (o.name == m.name)
                    return fail(where, "a second mesh " + m.name);
            meshes.push_back(m);
            current = static_cast<long>(meshes.size() - 1);
        } else if (op == "skin") {
            if (current < 0)
                return fail(where, "skin outside a mesh");
            std::string joint, extra;
            if (!(words >> joint) || (words >> extra))
                return fail(where, "skin JOINT");
            MeshSource& m = meshes[static_cast<size_t>(current)];
            if (!m.tris.empty() && m.skin.empty())
                return fail(where, "a mesh's triangles before its first skin line");
            if (m.planar)
                return fail(where, "a skinned mesh carries no texture coordinates");
            m.skin = joint;
        } else if (op == "planaruv") {
            if (current < 0)
                return fail(where, "planaruv outside a mesh");
            MeshSource& m = meshes[static_cast<size_t>(current)];
            float v[4];
            std::string extra;
            for (float& f : v)
                if (!(words >> f) || !finite(f))
                    return fail(where, "planaruv X0 Z0 X1 Z1");
            if (words >> extra)
                return fail(where, "unexpected " + extra);
            if (v[0] == v[2] || v[1] == v[3])
                return fail(where, "planaruv spans a rectangle of some size");
            if (!m.skin.empty())
                return fail(where, "a skinned mesh carries no texture coordinates");
            m.uv = m.planar = true;
            std::copy(v, v + 4, m.plane);
        } else if (op == "shape" || op == "playfield" || op == "sphere" || op == "quad" || op == "tri" ||
                   op == "quaduv" || op == "disc") {
            if (current < 0)
                return fail(where, op + " outside a mesh");
            MeshSource& m = meshes[static_cast<size_t>(current)];
            if (op == "shape") {
                std::string rest;
                std::getline(words, rest);
                if (!addPlayfield(m, rest + "\n", where))
                    return false;
            } else if (op == "playfield") {
                std::string path, mode, extra;
                words >> path;
                const bool visual = static_cast<bool>(words >> mode);
                if ((visual && mode != "visual") || (words >> extra))
                    return fail(where, "playfield PATH [visual]");
                std::ifstream pf(dir + path);
                if (!pf)
                    return fail(where, "cannot open " + dir + path);
                std::stringstream text;
                text << pf.rdbuf();
                if (!(visual ? addVisualPlayfield(m, text.str(), dir + path) : addPlayfield(m, text.str(), dir + path)))
                    return false;
            } else if (op == "sphere") {
                float x, y, z, r;
                int seg;
                if (!(words >> x >> y >> z >> r >> seg) || !finite(x) || !finite(y) || !finite(z) || !finite(r) ||
                    r <= 0 || seg < 2 || seg > 64)
                    return fail(where, "sphere X Y Z RADIUS SEGMENTS (2..64)");
                sphere(m, x, y, z, r, seg);
            } else if (op == "disc") {
                float x, y, z, r;
                int seg;
                if (!(words >> x >> y >> z >> r >> seg) || !finite(x) || !finite(y) || !finite(z) || !finite(r) ||
                    r <= 0 || seg < 3 || seg > 64)
                    return fail(where, "disc X Y Z RADIUS SEGMENTS (3..64)");
                // A fan round the centre, counter-clockwise seen from +z.
                const float pi = 3.14159265358979f;
                for (int k = 0; k < seg; ++k) {
                    const float a0 = 2 * pi * float(k) / float(seg), a1 = 2 * pi * float(k + 1) / float(seg);
                    m.tris.push_back(Tri{{{x, y, z},
                                          {x + r * std::cos(a0), y + r * std::sin(a0), z},
                                          {x + r * std::cos(a1), y + r * std::sin(a1), z}}});
                }
            } else if (op == "tri") {
                float v[7];
                for (float& f : v)
                    if (!(words >> f) || !finite(f))
                        return fail(where, "tri X0 Y0 X1 Y1 X2 Y2 Z");
                Tri t = {{{v[0], v[1], v[6]}, {v[2], v[3], v[6]}, {v[4], v[5], v[6]}}};
                // Counter-clockwise seen from +z, so the normal faces +z.
                if ((v[2] - v[0]) * (v[5] - v[1]) - (v[3] - v[1]) * (v[4] - v[0]) < 0)
                    std::swap(t.p[1], t.p[2]);
                m.tris.push_back(t);
            } else {
                float x0, y0, x1, y1, z;
                if (!(words >> x0 >> y0 >> x1 >> y1 >> z) || !finite(x0) || !finite(y0) || !finite(x1) ||
                    !finite(y1) || !finite(z))
                    return fail(where, "quad X0 Y0 X1 Y1 Z");
                float u[2] = {0, 0}, v[2] = {0, 0};
                bool turned = false;
                if (op == "quaduv") {
                    if (!(words >> u[0] >> v[0] >> u[1] >> v[1]) || !finite(u[0]) || !finite(v[0]) || !finite(u[1]) ||
                        !finite(v[1]))
                        return fail(where, "quaduv X0 Y0 X1 Y1 Z U0 V0 U1 V1 [turned]");
                    if (!m.skin.empty())
                        return fail(where, "a skinned mesh carries no texture coordinates");
                    std::string turn;
                    if (words >> turn) {
                        if (turn != "turned")
                            return fail(where, "unexpected " + turn + " (turned)");
                        turned = true;
                    }
                    m.uv = true;
                }
                // Corner (x_i, y_j) takes (u_i, v_j), or (u_j, v_i) turned.
                auto at = [&](int i, int j, float out[2]) {
                    out[0] = turned ? u[j] : u[i];
                    out[1] = turned ? v[i] : v[j];
                };
                Tri a = {{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}}};
                Tri b = {{{x0, y0, z}, {x1, y1, z}, {x0, y1, z}}};
                at(0, 0, a.uv[0]), at(1, 0, a.uv[1]), at(1, 1, a.uv[2]);
                at(0, 0, b.uv[0]), at(1, 1, b.uv[1]), at(0, 1, b.uv[2]);
                m.tris.push_back(a);
                m.tris.push_back(b);
            }
            if (!m.skin.empty())
                m.triJoints.resize(m.tris.size(), m.skin);
        } else if (op == "camera") {
            NodeSource n;
            n.camera = true;
            n.parent = "-";
            if (!(words >> n.name >> n.lens[0] >> n.lens[1] >> n.lens[2] >> n.lens[3]))
                return fail(where, "camera NAME FOV ASPECT NEAR FAR [in PARENT] [at X Y Z] [axes ...]");
            for (float f : n.lens)
                if (!finite(f) || !(f > 0))
                    return fail(where, "the lens values are positive");
            if (!(n.lens[0] < 3.1f) || !(n.lens[2] < n.lens[3]))
                return fail(where, "a field of view below pi and near before far");
            if (n.name.size() > 254)
                return fail(where, "a node name is at most 254 bytes");
            std::string key;
            while (words >> key) {
                if (key == "in" && (words >> n.parent)) {
                } else if (!readPlaceField(key, words, n)) {
                    return fail(where, "unknown or incomplete camera field " + key);
                }
            }
            if ((n.parent == "-") != (nodes.size() == ownFirst))
                return fail(where, "a camera without in PARENT is the root: it comes first");
            nodes.push_back(n);
        } else if (op == "collision") {
            std::string extra;
            if (words >> extra)
                return fail(where, "unexpected " + extra);
            if (nodes.size() == ownFirst || nodes.back().hasCollision || nodes.back().joint || nodes.back().camera)
                return fail(where, "collision follows the node it belongs to, once");
            nodes.back().hasCollision = true;
            collisionOf = static_cast<long>(nodes.size() - 1);
        } else if (op == "place") {
            if (nested)
                return fail(where, "a placed model places no further models");
            std::string file, prefix, key;
            NodeSource placement;
            if (!(words >> file >> placement.parent))
                return fail(where, "place FILE PARENT [as NAME] [at X Y Z] [axes ...]");
            while (words >> key) {
                if (key == "as" && (words >> prefix)) {
                } else if (!readPlaceField(key, words, placement)) {
                    return fail(where, "unknown or incomplete place field " + key);
                }
            }
            if (nodes.size() == ownFirst)
                return fail(where, "place comes after the root node");
            if (!placeText(dir + file, placement, prefix, where, model, s))
                return false;
        } else if (op == "emitter") {
            if (!addEmitter(words, slots, where, nodes))
                return false;
        } else if (op == "node") {
            NodeSource n;
            if (!(words >> n.name >> n.parent))
                return fail(where, "node NAME PARENT [mesh MESH] [joint] [at X Y Z] [yaw DEG [hinge-up|hinge-down]] "
                                   "[axes ...]");
            if (n.name.size() > 254)
                return fail(where, "a node name is at most 254 bytes");
            std::string key;
            while (words >> key) {
                if (key == "mesh" && (words >> n.mesh)) {
                } else if (key == "joint") {
                    n.joint = true;
                } else if (key == "rectangle") {
                    std::string w, l;
                    float width = 0, length = 0;
                    if (!(words >> w >> l) || !parseNumber(w, width) || !parseNumber(l, length) || width < 0 || length < 0)
                        return fail(where, "rectangle WIDTH LENGTH: two sizes of at least 0");
                    Out tail;
                    tail.f(length);
                    tail.f(width);
                    n.typeId = kRectangleType;
                    n.tail = tail.b;
                } else if (key == "yaw" && (words >> n.yawText) && parseNumber(n.yawText, n.yaw)) {
                    n.hasYaw = true;
                    if (words >> key) {
                        if (key == "hinge-up" || key == "hinge-down")
                            n.hinge = key;
                        else if (!readPlaceField(key, words, n))
                            return fail(where, "unknown or incomplete node field " + key);
                    }
                } else if (!readPlaceField(key, words, n)) {
                    return fail(where, "unknown or incomplete node field " + key);
                }
            }
            if (n.joint && (n.hasYaw || n.hasAxes))
                return fail(where, "a joint is not turned");
            if ((n.parent == "-") != (nodes.size() == ownFirst))
                return fail(where, "the first node, and only it, is the root (parent -)");
            nodes.push_back(n);
        } else {
            return fail(where, "unknown statement " + op);
        }
    }
    if (collisionOf >= 0)
        return fail(inPath, "node " + nodes[static_cast<size_t>(collisionOf)].name + ": collision has no end");
    for (size_t i = ownFirst; i < nodes.size(); ++i)
        if (!nodes[i].placed && !placeByNodeText(nodes[i], inPath))
            return false;
    return true;
}

} // namespace

namespace ModelWrite {

namespace {
bool buildModel(const std::string& inPath, std::istream* text, int firstLine, const std::string& outPath, ModelNames* names,
                const std::string& effectFolder);
}

bool buildModelFile(const std::string& inPath, const std::string& outPath, ModelNames* names)
{
    return buildModel(inPath, nullptr, 0, outPath, names, {});
}

bool buildModelText(const std::string& text, const std::string& path, int firstLine, const std::string& outPath,
                    ModelNames* names, const std::string& effectFolder)
{
    std::istringstream in(text);
    return buildModel(path, &in, firstLine, outPath, names, effectFolder);
}

namespace {
bool buildModel(const std::string& inPath, std::istream* text, int firstLine, const std::string& outPath, ModelNames* names,
                const std::string& effectFolder)
{
    Model model;
    Sources s;
    s.effectFolder = effectFolder;
    if (!(text ? readStream(*text, inPath, firstLine, model, s, false) : readText(inPath, model, s, false)))
        return false;
    std::vector<Material>& materialRecords = s.materials;
    std::vector<MeshSource>& meshes = s.meshes;
    std::vector<NodeSource>& nodes = s.nodes;
    if (nodes.empty())
        return fail(inPath, "no nodes");
    for (const MeshSource& m : meshes)
        if (m.tris.empty())
            return fail(inPath, "mesh " + m.name + " has no triangles");

    // The tree; meshes in first-use order of the depth-first node order.
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (byName.count(nodes[i].name))
            return fail(inPath, "a second node " + nodes[i].name);
        if (i > 0 && !byName.count(nodes[i].parent))
            return fail(inPath, "node " + nodes[i].name + " names parent " + nodes[i].parent + " before it exists");
        byName[nodes[i].name] = i;
    }
    std::vector<std::vector<size_t>> children(nodes.size());
    for (size_t i = 1; i < nodes.size(); ++i)
        children[byName[nodes[i].parent]].push_back(i);
    std::map<std::string, u32> meshIndex;
    std::map<std::string, u32> jointIndex; // joint node name -> joint
    std::vector<const MeshSource*> order;
    Skeleton skeleton;
    // world: the node's parent's world translation; above: the nearest joint
    // above the node, -1 for none.
    auto makeNode = [&](auto& self, size_t i, const float* world, int above) -> Node {
        const NodeSource& s = nodes[i];
        Node n;
        n.name = s.name;
        const float here[3] = {world[0] + s.at[0], world[1] + s.at[1], world[2] + s.at[2]};
        n.matrix[12] = s.at[0], n.matrix[13] = s.at[1], n.matrix[14] = s.at[2];
        if (s.hasAxes)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    n.matrix[r * 4 + c] = s.axes[r * 3 + c];
        if (s.placed) {
            std::memcpy(n.matrix, s.matrix, sizeof n.matrix);
            n.appBlock = s.appBlock;
        }
        if (s.joint) {
            if (!s.mesh.empty())
                throw std::runtime_error("joint " + s.name + " carries a mesh");
            if (above < 0 && !skeleton.joints.empty())
                throw std::runtime_error("joint " + s.name + " hangs below a node that is not a joint");
            Joint j;
            j.parent = above < 0 ? 0 : above;
            for (int c = 0; c < 3; ++c) {
                j.local[12 + c] = s.at[c];
                j.bindInverse[12 + c] = -here[c];
            }
            n.typeId = 0x1030;
            n.jointIndex = static_cast<u32>(skeleton.joints.size());
            jointIndex[s.name] = n.jointIndex;
            above = static_cast<int>(n.jointIndex);
            skeleton.joints.push_back(j);
        }
        if (s.typeId != 0) {
            n.typeId = s.typeId;
            n.tail = s.emitter ? emitterRecord(s) : s.tail;
        }
        if (s.camera) {
            n.typeId = kPerspectiveCameraType;
            Out lens;
            for (float f : s.lens)
                lens.f(f);
            n.tail = lens.b;
        }
        if (!s.mesh.empty()) {
            n.typeId = 0x1002;
            if (!meshIndex.count(s.mesh)) {
                const MeshSource* found = nullptr;
                for (const MeshSource& m : meshes)
                    if (m.name == s.mesh)
                        found = &m;
                if (found == nullptr)
                    throw std::runtime_error("node " + s.name + " names no mesh " + s.mesh);
                meshIndex[s.mesh] = static_cast<u32>(order.size());
                order.push_back(found);
            }
            n.meshIndex = meshIndex[s.mesh];
        }
        for (size_t c : children[i])
            n.children.push_back(self(self, c, here, s.joint ? above : -1));
        return n;
    };
    try {
        const float origin[3] = {0, 0, 0};
        model.root = makeNode(makeNode, 0, origin, -1);
        if (!skeleton.joints.empty())
            model.skeletons.push_back(skeleton);
    } catch (const std::exception& e) {
        return fail(inPath, e.what());
    }
    if (order.size() != meshes.size())
        return fail(inPath, "a mesh is used by no node");
    model.materials = materialRecords;
    float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
    for (const MeshSource* m : order) {
        Mesh mesh;
        if (!m->triJoints.empty()) {
            std::vector<u32> joints;
            for (const std::string& j : m->triJoints) {
                if (!jointIndex.count(j))
                    return fail(inPath, "mesh " + m->name + " follows " + j + ", which is not a joint");
                joints.push_back(jointIndex[j]);
            }
            mesh.typeId = kSkinnedMeshType;
            mesh.boundsJoint = joints.empty() ? 0 : joints[0];
            try {
                mesh.surfaces.push_back(skinnedSurfaceOf(*m, joints, mesh.sphere));
            } catch (const std::exception& e) {
                return fail(inPath, e.what());
            }
        } else {
            mesh.surfaces.push_back(surfaceOf(*m, mesh.sphere));
        }
        model.meshes.push_back(mesh);
        for (const Tri& t : m->tris)
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) {
                    mn[c] = std::fmin(mn[c], t.p[k][c]);
                    mx[c] = std::fmax(mx[c], t.p[k][c]);
                }
    }
    if (!order.empty()) {
        for (int c = 0; c < 3; ++c) {
            model.box[c] = mn[c];
            model.box[3 + c] = mx[c];
            model.sphere[c] = (mn[c] + mx[c]) / 2;
        }
        const float dx = mx[0] - mn[0], dy = mx[1] - mn[1], dz = mx[2] - mn[2];
        model.sphere[3] = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
    }
    if (names) {
        names->nodes.clear();
        names->rectangles.clear();
        names->meshes.clear();
        for (const NodeSource& n : nodes) {
            names->nodes.push_back(n.name);
            if (n.typeId == kRectangleType)
                names->rectangles.push_back(n.name);
            if (!n.mesh.empty())
                names->meshes.push_back(n.name);
        }
        names->materials = s.materialNames;
    }
    const std::vector<u8> bytes = write(model);
    std::ofstream out(outPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        return fail(outPath, "cannot write");
    return true;
}
} // namespace

} // namespace ModelWrite
