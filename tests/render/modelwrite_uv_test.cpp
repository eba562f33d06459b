// modelwrite's quaduv and planaruv statements: the vertices carry texture
// coordinates as a third element of their stream, a rectangle's straight or
// turned a quarter, a projected mesh's from x and z; a texture parameter with
// a file keeps the name; a malformed line is refused.
#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/model/vertex_streams.h"
#include "engine/scene/renderable.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "engine/scene/type_info.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using namespace Qd;

// Owns one temporary directory for the length of a test. All files a test writes, the tool's
// output included, go below path, and the destructor deletes the whole tree. Helpers take it by
// const reference, because a copy would remove the directory while the original still needs it.
struct Folder {
    std::string path;
    Folder()
    {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array. On failure it returns null and path stays empty, which the tests assert against
        // before they write anything.
        char name[] = "/tmp/kv_modelwrite_uv_XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~Folder()
    {
        // The error_code overload reports a failed removal through ec instead of throwing, since
        // an exception leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void ensureTypes()
{
    // The initialiser of a function-local static runs once per process, so every test can call
    // this first and the types are still registered only once. The tree is built last, after the
    // registrations, and the clock is started only if nothing has started it yet.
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

// Writes the small effect that the material lines name, so it has to exist before write() runs the
// tool. It declares textureSampler because the texture lines bind that parameter by name; the
// shaders themselves read only a position and never sample.
void writePlain(const Folder& dir)
{
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the tool opens the file.
    std::ofstream(dir.path + "/plain.fx")
        << "sampler2D textureSampler;\nfloat4x4 WorldViewProjection;\n"
           "float4 mainVS(float3 p : POSITION) : POSITION { return mul(float4(p, 1.0), WorldViewProjection); }\n"
           "float4 mainPS() : COLOR { return 0; }\n"
           "technique T0 { pass P0 { VertexShader = compile vs_2_0 mainVS(); PixelShader = compile ps_2_0 "
           "mainPS(); } }\n";
}

// Saves the description as main.txt, converts it to main.qdm and returns the raw status of
// std::system. Callers compare it only with zero, which means the tool ran and accepted the text.
// Its error output is dropped because refusals are expected in some tests.
int write(const Folder& dir, const std::string& text)
{
    std::ofstream(dir.path + "/main.txt", std::ios::binary) << text;
    const std::string command =
        KV_BINARY_DIR "/tools/modelwrite " + dir.path + "/main.txt " + dir.path + "/main.qdm 2>/dev/null";
    return std::system(command.c_str());
}

// Each vertex's position (x, y) with its texture coordinates.
std::map<std::pair<float, float>, std::pair<float, float>> uvs(const Folder& dir, const char* node)
{
    std::ifstream f(dir.path + "/main.qdm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Fp::Model model(PureString("main.qdm", 8));
    MemoryInputStream in(reinterpret_cast<const u8*>(bytes.data()), static_cast<s32>(bytes.size()));
    // The header and the body are read from the same stream, so readHeader has to consume its part
    // before read continues from there.
    Fp::Model::readHeader(in);
    Fp::Model::read(PureString("main.qdm", 8), model, in, nullptr);
    // Keying by position makes the comparison independent of the order in which the tool emits
    // vertices. Vertices that share x and y fall into one entry, the last one winning, so this
    // suits a flat rectangle facing along z.
    std::map<std::pair<float, float>, std::pair<float, float>> out;
    Fp::Space* space = model.findNode(PureString(node, static_cast<s32>(std::strlen(node))));
    Fp::Renderable* r = space ? space->renderable() : nullptr;
    // A missing node, renderable or surface, or a surface of another type, ends as null here and
    // gives an empty map. The caller's comparison then fails instead of the test crashing.
    auto* s = r ? dynamic_cast<Fp::MultiStreamStaticMeshSurface*>(r->getSurface(0)) : nullptr;
    if (!s || !s->geometry() || s->geometry()->streams.empty())
        return out;
    const Fp::VertexStream& st = s->geometry()->streams[0];
    const Fp::VertexElement* position = nullptr;
    const Fp::VertexElement* uv = nullptr;
    for (const Fp::VertexElement& e : st.elements) {
        if (e.usage == Fp::VertexUsage::Position)
            position = &e;
        // Only the two-float format is accepted, because exactly eight bytes are copied from the
        // element below.
        if (e.usage == Fp::VertexUsage::TexCoord && e.format == Fp::VertexFormat::Float2)
            uv = &e;
    }
    // A stride of zero has to be turned away here: the loop below would then compare 0 with the
    // data size for ever.
    if (!position || !uv || st.stride <= 0)
        return out;
    for (size_t v = 0; (v + 1) * size_t(st.stride) <= st.data.size(); ++v) {
        const Point3_float p = Fp::qdVertexPoint(st, *position, v);
        float t[2];
        // The stream is a plain byte buffer with no promise of float alignment, hence a copy
        // rather than a cast pointer.
        std::memcpy(t, st.data.data() + v * size_t(st.stride) + size_t(uv->offset), 8);
        out[{p.x, p.y}] = {t[0], t[1]};
    }
    return out;
}

TEST(ModelWriteUv, QuadCornersTakeTheirTextureCoordinatesStraightOrTurned)
{
    ensureTypes();
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    writePlain(dir);
    // The first four numbers of quaduv are two opposite corners and the last four the coordinates
    // at them. In the straight mesh (0, -1) gets (0, 1) and (2, 0) gets (1, 0); the other two
    // corners combine these values.
    ASSERT_EQ(write(dir, "material lit m plain.fx 1 1 1 texture textureSampler\n"
                         "mesh straight 0\n"
                         "quaduv 0 -1 2 0 0 0 1 1 0\n"
                         "mesh turned 0\n"
                         "quaduv -1 -1 1 1 0 1 1 0 0 turned\n"
                         "node root - mesh straight\n"
                         "node t root mesh turned\n"),
              0);
    using Map = std::map<std::pair<float, float>, std::pair<float, float>>;
    // Exact float comparison works because every expected value is a small whole number.
    EXPECT_EQ(uvs(dir, "root"), (Map{{{0.0f, -1.0f}, {0.0f, 1.0f}},
                                     {{2.0f, -1.0f}, {1.0f, 1.0f}},
                                     {{2.0f, 0.0f}, {1.0f, 0.0f}},
                                     {{0.0f, 0.0f}, {0.0f, 0.0f}}}));
    // Turned: u follows y and v follows x.
    EXPECT_EQ(uvs(dir, "t"), (Map{{{-1.0f, -1.0f}, {1.0f, 1.0f}},
                                  {{1.0f, -1.0f}, {1.0f, 0.0f}},
                                  {{1.0f, 1.0f}, {0.0f, 0.0f}},
                                  {{-1.0f, 1.0f}, {0.0f, 1.0f}}}));
}

// Each vertex's (x, z) with its texture coordinates.
std::map<std::pair<float, float>, std::pair<float, float>> planarUvs(const Folder& dir, const char* node)
{
    std::ifstream f(dir.path + "/main.qdm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Fp::Model model(PureString("main.qdm", 8));
    MemoryInputStream in(reinterpret_cast<const u8*>(bytes.data()), static_cast<s32>(bytes.size()));
    Fp::Model::readHeader(in);
    Fp::Model::read(PureString("main.qdm", 8), model, in, nullptr);
    std::map<std::pair<float, float>, std::pair<float, float>> out;
    Fp::Space* space = model.findNode(PureString(node, static_cast<s32>(std::strlen(node))));
    Fp::Renderable* r = space ? space->renderable() : nullptr;
    auto* s = r ? dynamic_cast<Fp::MultiStreamStaticMeshSurface*>(r->getSurface(0)) : nullptr;
    if (!s || !s->geometry() || s->geometry()->streams.empty())
        return out;
    const Fp::VertexStream& st = s->geometry()->streams[0];
    // The offsets below hold only for this layout: 12 bytes of position, 12 bytes that are
    // skipped, then 8 bytes of texture coordinates at offset 24, 32 in all. Any other stride gives
    // an empty map and so a failed comparison.
    if (st.stride != 32)
        return out;
    for (size_t v = 0; (v + 1) * 32 <= st.data.size(); ++v) {
        float p[3], t[2];
        std::memcpy(p, st.data.data() + v * 32, 12);
        std::memcpy(t, st.data.data() + v * 32 + 24, 8);
        // The key drops y, so vertices that differ only in height share an entry.
        out[{p[0], p[2]}] = {t[0], t[1]};
    }
    return out;
}

TEST(ModelWriteUv, APlanarMeshTakesItsCoordinatesFromXAndZ)
{
    ensureTypes();
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    writePlain(dir);
    // A floor from (-1, -2) to (1, 2) mapped over (-1, -2) .. (3, 2): u is a
    // quarter per metre from x = -1, v a quarter from z = -2.
    ASSERT_EQ(write(dir, "material lit m plain.fx 1 1 1 texture textureSampler art/floor.qdt\n"
                         "mesh floor 0\n"
                         "planaruv -1 -2 3 2\n"
                         "shape floor -1 -2 1 2 1 1 Wood\n"
                         "node root - mesh floor\n"),
              0);
    using Map = std::map<std::pair<float, float>, std::pair<float, float>>;
    // For the corner (1, 2), u = (1 + 1) / 4 = 0.5 and v = (2 + 2) / 4 = 1. The floor spans half
    // of the mapped width, so u stops at 0.5.
    EXPECT_EQ(planarUvs(dir, "root"), (Map{{{-1.0f, -2.0f}, {0.0f, 0.0f}},
                                           {{1.0f, -2.0f}, {0.5f, 0.0f}},
                                           {{1.0f, 2.0f}, {0.5f, 1.0f}},
                                           {{-1.0f, 2.0f}, {0.0f, 1.0f}}}));
    // The sampler names its file, resolved beside the model.
    std::ifstream f(dir.path + "/main.qdm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The byte 0x0d is 13, the length of art/floor.qdt, stored in front of the text. It is a
    // literal of its own because a hex escape would otherwise take the following letter a as
    // another digit.
    EXPECT_NE(bytes.find(std::string("\x0d") + "art/floor.qdt"), std::string::npos) << "a short string";
    Fp::Model model(PureString("main.qdm", 8));
    MemoryInputStream in(reinterpret_cast<const u8*>(bytes.data()), static_cast<s32>(bytes.size()));
    Fp::Model::readHeader(in);
    // The same bytes are read under a name with a folder. The file holds only art/floor.qdt, so
    // the tables/t/ expected below comes from this name.
    Fp::Model::read(PureString("tables/t/main.qdm", 17), model, in, nullptr);
    auto* e = dynamic_cast<EffectMaterial*>(model.findMaterial(PureString("m", 1)));
    ASSERT_NE(e, nullptr);
    const s32 sampler = e->findParameter(PureString("textureSampler", 14));
    // A negative index means the parameter was not found, and the cast to size_t below would turn
    // it into a huge one.
    ASSERT_GE(sampler, 0);
    // For a sampler, the first value of the parameter holds the texture's index in the cache,
    // stored as a number.
    const String name = qdTextureCache().nameAt(s32(e->parameters[size_t(sampler)].value[0]));
    EXPECT_EQ(std::string(name.data, size_t(name.length)), "tables/t/art/floor.qdt");
}

// Only the tool's exit status matters here, so no model is read and no types need registering.
TEST(ModelWriteUv, MalformedLinesAreRefused)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    writePlain(dir);
    // One number too few, a value that is not finite, and nine good numbers followed by an unknown
    // word.
    for (const char* line : {"quaduv 0 0 1 1 0 0 0 1\n", "quaduv 0 0 1 1 0 0 0 1 nan\n", "quaduv 0 0 1 1 0 0 0 1 1 sideways\n"})
        EXPECT_NE(write(dir, std::string("material lit m plain.fx 1 1 1\nmesh q 0\n") + line + "node root - mesh q\n"), 0)
            << line;
    // The planaruv lines have too few numbers, no width in x, one number too many and an infinite
    // bound. The disc lines end in a count of 2, have a zero in fourth place or lack the last
    // number. A plain quad follows each, so the mesh is not empty for want of a shape.
    for (const char* line : {"planaruv 0 0 1\n", "planaruv 0 0 0 1\n", "planaruv 0 0 1 1 2\n", "planaruv 0 0 inf 1\n",
                             "disc 0 0 0 0.1 2\n", "disc 0 0 0 0 8\n", "disc 0 0 0 0.1\n"})
        EXPECT_NE(write(dir, std::string("material lit m plain.fx 1 1 1\nmesh q 0\n") + line +
                                 "quad 0 0 1 1 0\nnode root - mesh q\n"),
                  0)
            << line;
    // The statement has four usable numbers, so its place before the first mesh line is what gets
    // it refused.
    EXPECT_NE(write(dir, "planaruv 0 0 1 1\nmaterial lit m plain.fx 1 1 1\nmesh q 0\nquad 0 0 1 1 0\n"
                         "node root - mesh q\n"),
              0)
        << "outside a mesh";
}

} // namespace
