// modelwrite's visual playfield: the same description drawn in the triangles
// the look needs. The floor covers exactly the cells the collision floor
// keeps (holes included), flat shapes keep their outline in one segment,
// curves stay within a tenth of a millimetre of their circle, and a bad
// line or mode is refused.
#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/model/vertex_streams.h"
#include "engine/scene/renderable.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/scene/type_info.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Qd;

// The temporary directory of one test. Repeated writeVisual() calls reuse the same file names in
// it, so each conversion replaces the one before; results that are to be compared have to be read
// into memory in between.
struct VisualFolder {
    std::string path;
    VisualFolder()
    {
        char name[] = "/tmp/kv_modelwrite_visual_XXXXXX";
        // An empty path marks a directory that could not be made, and the tests stop on it.
        path = mkdtemp(name) ? name : "";
    }
    ~VisualFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void visualTypes()
{
    // Runs once per process through the static's initialiser. Tests that load a model call it
    // first; one that looks only at the tool's exit status does not need it.
    static bool built = [] {
        qdRegisterEffectMaterialType();
        if (!qdEngineClock().started())
            qdClockStart();
        qdAttachModelTypes();
        qdRegisterSceneTypes();
        TypeInfo::buildTree();
        return true;
    }();
    (void)built;
}

using Triangle = std::array<Point3_float, 3>;

// Writes the effect, the playfield description and a main.txt whose single mesh holds the given
// statement, then runs the tool. Callers check for zero before they call visualTriangles(),
// because a main.qdm from an earlier call may still lie in the folder.
int writeVisual(const VisualFolder& dir, const std::string& playfield, const std::string& statement)
{
    std::ofstream(dir.path + "/plain.fx")
        << "float4x4 WorldViewProjection;\n"
           "float4 mainVS(float3 p : POSITION) : POSITION { return mul(float4(p, 1.0), WorldViewProjection); }\n"
           "float4 mainPS() : COLOR { return 0; }\n"
           "technique T0 { pass P0 { VertexShader = compile vs_2_0 mainVS(); PixelShader = compile ps_2_0 "
           "mainPS(); } }\n";
    std::ofstream(dir.path + "/pf.txt") << playfield;
    std::ofstream(dir.path + "/main.txt") << "material lit m plain.fx 1 1 1\nmesh pf 0\n" << statement
                                          << "\nnode root - mesh pf\n";
    const std::string command =
        KV_BINARY_DIR "/tools/modelwrite " + dir.path + "/main.txt " + dir.path + "/main.qdm 2>/dev/null";
    return std::system(command.c_str());
}

// Reads main.qdm back and expands the first surface of the root node into separate triangles of
// positions, so that indexed and unindexed meshes can be compared alike. Whatever is missing on
// the way gives an empty list, which is why the tests also check that something was found.
std::vector<Triangle> visualTriangles(const VisualFolder& dir)
{
    std::ifstream f(dir.path + "/main.qdm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Fp::Model model(PureString("main.qdm", 8));
    MemoryInputStream in(reinterpret_cast<const u8*>(bytes.data()), static_cast<s32>(bytes.size()));
    Fp::Model::readHeader(in);
    Fp::Model::read(PureString("main.qdm", 8), model, in, nullptr);
    std::vector<Triangle> out;
    Fp::Space* space = model.findNode(PureString("root", 4));
    Fp::Renderable* r = space ? space->renderable() : nullptr;
    auto* s = r ? dynamic_cast<Fp::MultiStreamStaticMeshSurface*>(r->getSurface(0)) : nullptr;
    if (!s || !s->geometry() || s->geometry()->streams.empty())
        return out;
    const Fp::StaticMeshGeometry& g = *s->geometry();
    const Fp::VertexStream& st = g.streams[0];
    const Fp::VertexElement* position = nullptr;
    for (const Fp::VertexElement& e : st.elements)
        if (e.usage == Fp::VertexUsage::Position)
            position = &e;
    if (!position)
        return out;
    // An indexKind of zero means there is no index list and the vertices are taken three by three
    // in stored order. The loop condition leaves out an incomplete group at the end.
    const s32 n = g.indexKind != 0 ? g.indexCount : g.vertexCount;
    for (s32 i = 0; i + 2 < n; i += 3) {
        Triangle t;
        for (s32 k = 0; k < 3; ++k)
            t[size_t(k)] = Fp::qdVertexPoint(st, *position, g.indexKind != 0 ? g.index(i + k) : u32(i + k));
        out.push_back(t);
    }
    return out;
}

// Whether (x, z) lies inside a triangle in the plane y = 0.
bool floorCovers(const std::vector<Triangle>& tris, double x, double z)
{
    for (const Triangle& t : tris) {
        // The comparison with zero is exact: only triangles lying wholly in the floor's plane
        // count, and anything raised or upright is passed over.
        if (t[0].y != 0.0f || t[1].y != 0.0f || t[2].y != 0.0f)
            continue;
        // Gives the sign of the cross product, which tells on which side of the edge from a to b
        // the point lies. With a = (0, 0), b = (1, 0) and the point (0, 1) in x and z, it is 1 * 1
        // - 0 * 0 = 1.
        auto side = [&](const Point3_float& a, const Point3_float& b) {
            return (double(b.x) - a.x) * (z - a.z) - (double(b.z) - a.z) * (x - a.x);
        };
        const double d0 = side(t[0], t[1]), d1 = side(t[1], t[2]), d2 = side(t[2], t[0]);
        // Either all signs are non-negative or all are non-positive, so the winding does not
        // matter. Zero is allowed in both, which makes a point on a shared edge count as covered
        // by both neighbours.
        if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0))
            return true;
    }
    return false;
}

TEST(ModelWriteVisual, FloorCoversTheCollisionFloorsCellsInFewTriangles)
{
    visualTypes();
    VisualFolder dir;
    ASSERT_FALSE(dir.path.empty());
    // Two holes, one in a corner and one inside, on a 30 x 60 floor.
    const std::string pf = "cell 0.014\n"
                           "floor -0.26 -0.54 0.26 0.54 30 60 Wood\n"
                           "hole -0.26 0.46 0.22 0.54\n"
                           "hole -0.05 -0.1 0.05 0.1\n";
    // The same description goes through the tool twice, first in the default mode and then with
    // visual, and each result is read before the next run overwrites it.
    ASSERT_EQ(writeVisual(dir, pf, "playfield pf.txt"), 0);
    const std::vector<Triangle> full = visualTriangles(dir);
    ASSERT_EQ(writeVisual(dir, pf, "playfield pf.txt visual"), 0);
    const std::vector<Triangle> visual = visualTriangles(dir);
    // The grid has 30 * 60 = 1800 cells before the holes are taken out; the visual floor has to
    // manage with less than a twentieth of the full mesh's triangles. The check after it keeps an
    // empty mesh from passing as a small one.
    EXPECT_LT(visual.size(), full.size() / 20);
    EXPECT_GT(visual.size(), 0u);
    // Every cell centre and every cell corner (nudged inwards) agrees.
    int differ = 0, covered = 0;
    for (int k = 0; k < 60; ++k)
        for (int i = 0; i < 30; ++i) {
            // The cell's bounds are worked out from the floor line: cell 0 runs in x from -0.26 to
            // about -0.2427 and in z from -0.54 to -0.522.
            const double x0 = -0.26 + 0.52 * i / 30, x1 = -0.26 + 0.52 * (i + 1) / 30;
            const double z0 = -0.54 + 1.08 * k / 60, z1 = -0.54 + 1.08 * (k + 1) / 60;
            // The nudge of 1e-5 keeps each corner probe inside its own cell. Exactly on a corner,
            // floorCovers() would also accept a neighbouring cell and hide a hole that is off by
            // one.
            const double probes[5][2] = {{(x0 + x1) / 2, (z0 + z1) / 2},
                                         {x0 + 1e-5, z0 + 1e-5},
                                         {x1 - 1e-5, z0 + 1e-5},
                                         {x0 + 1e-5, z1 - 1e-5},
                                         {x1 - 1e-5, z1 - 1e-5}};
            for (const auto& p : probes) {
                const bool a = floorCovers(full, p[0], p[1]), b = floorCovers(visual, p[0], p[1]);
                // A bool adds 0 or 1, so these count probes, five for each cell.
                differ += a != b;
                covered += a;
            }
        }
    EXPECT_EQ(differ, 0);
    // Two floors that cover nothing would also agree everywhere.
    EXPECT_GT(covered, 0);
    // The floor's winding (its normal) is the collision floor's.
    auto normalY = [](const Triangle& t) {
        return (double(t[1].z) - t[0].z) * (double(t[2].x) - t[0].x) - (double(t[1].x) - t[0].x) * (double(t[2].z) - t[0].z);
    };
    EXPECT_GT(normalY(full[0]) * normalY(visual[0]), 0.0);
}

TEST(ModelWriteVisual, FlatShapesTakeOneSegmentAndCurvesStayOnTheirCircle)
{
    visualTypes();
    VisualFolder dir;
    ASSERT_FALSE(dir.path.empty());
    // A playfield line with the exact number of triangles expected in visual mode. The wall's 40
    // segments shrink to one rectangle of 2 triangles, while the post keeps its 8 segments at 3
    // triangles each, two on the side and one in the cap, which makes 24.
    struct Case {
        const char* line;
        size_t triangles; // visual
    } cases[] = {
        {"wall -0.1 0 0.1 0 0.03 40 Rubber", 2},
        {"box -0.1 0 0.1 0 0.01 0.05 96 Wood", 10},
        {"ramp 0 0 0 -0.3 0.05 0 0.08 96 0.02 RampPlastic", 14},
        // Few segments already: kept.
        {"post 0 0 0.006 0.035 8 Rubber", 24},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(writeVisual(dir, std::string(c.line) + "\n", "playfield pf.txt visual"), 0) << c.line;
        EXPECT_EQ(visualTriangles(dir).size(), c.triangles) << c.line;
    }
    // A post of 48 and an arc of 192 segments: fewer, each vertex on the
    // circle, each facet's middle within 0.1 mm of it.
    for (const char* line : {"post 0.01 0.02 0.025 0.04 48 SuperRubber", "arc 0.01 0.02 0.26 180 360 0.05 192 Metal"}) {
        ASSERT_EQ(writeVisual(dir, std::string(line) + "\n", "playfield pf.txt"), 0);
        const size_t given = visualTriangles(dir).size();
        ASSERT_EQ(writeVisual(dir, std::string(line) + "\n", "playfield pf.txt visual"), 0);
        const std::vector<Triangle> tris = visualTriangles(dir);
        // The radius is not parsed from the line but picked by its kind, so it has to be changed
        // together with the text above. The same goes for the centre (0.01, 0.02) used below.
        const double r = std::strstr(line, "post") ? 0.025 : 0.26;
        EXPECT_LT(tris.size(), given) << line;
        double worst = 0;
        for (const Triangle& t : tris)
            for (int k = 0; k < 3; ++k) {
                const Point3_float& a = t[size_t(k)];
                const Point3_float& b = t[size_t((k + 1) % 3)];
                // Distances are taken in x and z only, so height plays no part. A vertical edge
                // has both ends at one place on the circle and adds no deviation.
                const double ra = std::hypot(a.x - 0.01, a.z - 0.02), rb = std::hypot(b.x - 0.01, b.z - 0.02);
                // Edges round the circle (the cap's spokes run to the centre).
                if (std::fabs(ra - r) > 1e-5 || std::fabs(rb - r) > 1e-5)
                    continue;
                // The middle of a chord is where it lies furthest inside the circle. With r =
                // 0.025 and 36 chords to the full circle, the gap is 0.025 * (1 - cos 5 degrees),
                // about 0.000095, just under the limit of 0.0001.
                const double mid = std::hypot((a.x + b.x) / 2 - 0.01, (a.z + b.z) / 2 - 0.02);
                worst = std::max(worst, r - mid);
            }
        // A positive gap shows that at least one real chord was measured; had every edge been
        // skipped, worst would still be 0 and the upper limit would hold without proving anything.
        EXPECT_GT(worst, 0.0) << line;
        // The extra 1e-6 leaves room for the rounding of float positions.
        EXPECT_LE(worst, 1.0e-4 + 1e-6) << line;
    }
}

TEST(ModelWriteVisual, BadDescriptionsAndModesAreRefused)
{
    VisualFolder dir;
    ASSERT_FALSE(dir.path.empty());
    EXPECT_NE(writeVisual(dir, "box 0 0 0 0 0.01 0.05 4 Wood\n", "playfield pf.txt visual"), 0); // zero length
    // The shape is well formed, but its last word names a material that the tool does not accept.
    EXPECT_NE(writeVisual(dir, "floor 0 0 1 1 2 2 Nothing\n", "playfield pf.txt visual"), 0);
    // Here and in the next line the description stays the same and only the statement is wrong:
    // first an unknown mode, then a word too many after a known one.
    EXPECT_NE(writeVisual(dir, "wall 0 0 1 0 0.03 2 Rubber\n", "playfield pf.txt coarse"), 0);
    EXPECT_NE(writeVisual(dir, "wall 0 0 1 0 0.03 2 Rubber\n", "playfield pf.txt visual extra"), 0);
}

// A material whose effect pass turns blending on is a translucent one: its
// sort class has the depth-sorted bit, so it draws after the opaque ones.
TEST(ModelWriteVisual, ABlendingEffectsMaterialSortsWithTheTranslucentOnes)
{
    visualTypes();
    VisualFolder dir;
    ASSERT_FALSE(dir.path.empty());
    // Both effects share this text and the same pass, so the blend state is the only thing that
    // differs between them.
    const std::string body = "float4x4 WorldViewProjection;\n"
                             "float4 mainVS(float3 p : POSITION) : POSITION { return mul(float4(p, 1.0), "
                             "WorldViewProjection); }\n"
                             "float4 mainPS() : COLOR { return 0; }\n";
    const std::string pass = "VertexShader = compile vs_2_0 mainVS(); PixelShader = compile ps_2_0 mainPS();";
    std::ofstream(dir.path + "/blend.fx") << body << "technique T0 { pass P0 { AlphaBlendEnable = true; " << pass
                                          << " } }\n";
    // The state is written out as false rather than left out, so the test shows that its value
    // counts and not its mere presence.
    std::ofstream(dir.path + "/plain.fx") << body << "technique T0 { pass P0 { AlphaBlendEnable = false; " << pass
                                          << " } }\n";
    // The number on a mesh line picks a material by its order in the file: 0 is the blending one,
    // drawn by root, and 1 the opaque one, drawn by other.
    std::ofstream(dir.path + "/main.txt") << "material lit a blend.fx 1 1 1\nmaterial lit b plain.fx 1 1 1\n"
                                             "mesh ma 0\ntri 0 0 1 0 0 1 0\nmesh mb 1\ntri 0 0 1 0 0 1 0\n"
                                             "node root - mesh ma\nnode other root mesh mb\n";
    const std::string command =
        KV_BINARY_DIR "/tools/modelwrite " + dir.path + "/main.txt " + dir.path + "/main.qdm 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream f(dir.path + "/main.qdm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Fp::Model model(PureString("main.qdm", 8));
    MemoryInputStream in(reinterpret_cast<const u8*>(bytes.data()), static_cast<s32>(bytes.size()));
    Fp::Model::readHeader(in);
    Fp::Model::read(PureString("main.qdm", 8), model, in, nullptr);
    // Follows a node to the material of its first surface. It returns -1 if any step is missing,
    // which matches neither expected class, so a lost node cannot pass for an opaque material.
    auto sortClassOf = [&](const char* node) {
        Fp::Space* space = model.findNode(PureString(node, static_cast<s32>(std::strlen(node))));
        Fp::Renderable* r = space ? space->renderable() : nullptr;
        auto* m = r && r->getSurface(0) ? dynamic_cast<EffectMaterial*>(r->getSurface(0)->getMaterial()) : nullptr;
        return m ? m->sortClass() : -1;
    };
    EXPECT_EQ(sortClassOf("root"), 1);
    EXPECT_EQ(sortClassOf("other"), 0);
}

} // namespace
