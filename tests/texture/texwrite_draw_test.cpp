// texwrite's drawing commands: a text line in a TrueType font covers texels
// where its glyphs are (left-aligned from X, or centred on it), a polygon
// and a stroke fill their area, and malformed or unusable lines (an unknown
// font, a font file that is not one, text without words, a polygon of odd
// numbers) are refused with the line's place. An engine image drawn into a
// rectangle is averaged down (or a part of it, cropped), and a missing image
// or a part outside it is refused.
#include <gtest/gtest.h>

#include "engine/io/input_stream.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/texture.h"
#include "tests/support/needs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace TexwriteDrawTest {

using namespace Qd;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Folder {
    std::string path;
    Folder()
    {
        char name[] = "/tmp/kv_texwrite_XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

int build(const Folder& dir, const std::string& description, std::string* messages = nullptr,
          const std::string& out = "t.qdt")
{
    std::ofstream(dir.path + "/t.tex.txt", std::ios::binary) << description;
    const std::string command = KV_BINARY_DIR "/tools/texwrite build " + dir.path + "/t.tex.txt " + dir.path + "/" +
                                out + " --images " + dir.path + " 2>" + dir.path + "/err.txt";
    const int rc = std::system(command.c_str());
    if (messages) {
        std::ifstream e(dir.path + "/err.txt");
        messages->assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    }
    return rc;
}

// The red channel of each texel of the built RGB image, row by row.
std::vector<int> reds(const Folder& dir, s32& width, s32& height)
{
    std::ifstream f(dir.path + "/t.qdt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    MemoryInputStream in(reinterpret_cast<const u8*>(bytes.data()), s32(bytes.size()));
    Texture* t = bytes.empty() ? nullptr : qdLoadBitmap(in, nullptr);
    auto* plane = dynamic_cast<PlaneTexture*>(t);
    std::vector<int> out;
    if (plane && plane->format == PIXELFORMAT_R8G8B8) {
        width = plane->width;
        height = plane->height;
        for (s32 i = 0; i < width * height; ++i)
            out.push_back(plane->pixels[i * 3]);
    }
    if (t)
        t->release();
    return out;
}

// Columns and rows of the texels with any red, as a box.
struct Box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
};
Box inked(const std::vector<int>& red, s32 w)
{
    Box b;
    for (size_t i = 0; w > 0 && i < red.size(); ++i)
        if (red[i] > 0) {
            const int x = int(i % size_t(w)), y = int(i / size_t(w));
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    return b;
}

TEST(TexwriteDraw, TextCoversItsGlyphsAboveItsBaseline)
{
    if (!std::filesystem::exists(kFont))
        KV_CANNOT_RUN() << kFont << " is not installed (scripts/deps.sh installs it)";
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string head = std::string("size 128 64\nmips one\nfill 0 0 0\nfont b ") + kFont + "\n";
    s32 w = 0, h = 0;
    ASSERT_EQ(build(dir, head + "text left 10 40 20 255 255 255 255 b HI\n"), 0);
    const std::vector<int> leftRed = reds(dir, w, h);
    const Box left = inked(leftRed, w);
    ASSERT_EQ(w, 128);
    // Capitals 20 texels high stand on the baseline: ink from about y 25 to
    // 39, starting at x 10 (a glyph's side bearing is a texel or two).
    EXPECT_GE(left.x0, 10);
    EXPECT_LE(left.x0, 14);
    EXPECT_LE(left.y1, 40);
    EXPECT_GE(left.y1, 38);
    EXPECT_LE(left.y0, 27);
    EXPECT_GE(left.y0, 22);
    // Centred on x 64: as much ink on each side.
    ASSERT_EQ(build(dir, head + "text centre 64 40 20 255 255 255 255 b HI\n"), 0);
    const std::vector<int> centredRed = reds(dir, w, h);
    const Box centred = inked(centredRed, w);
    EXPECT_NEAR((centred.x0 + centred.x1) / 2.0, 64.0, 2.0);
    EXPECT_EQ(centred.x1 - centred.x0, left.x1 - left.x0);
}

TEST(TexwriteDraw, PolygonsAndStrokesFillTheirArea)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    s32 w = 0, h = 0;
    ASSERT_EQ(build(dir, "size 64 64\nmips one\nfill 0 0 0\npoly 255 0 0 255 8 8 40 8 40 24 8 24\n"), 0);
    std::vector<int> red = reds(dir, w, h);
    ASSERT_EQ(red.size(), 64u * 64u);
    EXPECT_EQ(red[size_t(16 * 64 + 20)], 255) << "inside";
    EXPECT_EQ(red[size_t(30 * 64 + 20)], 0) << "below";
    const Box b = inked(red, w);
    EXPECT_EQ(b.x0, 8);
    EXPECT_EQ(b.x1, 39);
    ASSERT_EQ(build(dir, "size 64 64\nmips one\nfill 0 0 0\nline 4 32 60 32 6 255 0 0\n"), 0);
    red = reds(dir, w, h);
    ASSERT_EQ(red.size(), 64u * 64u);
    EXPECT_EQ(red[size_t(32 * 64 + 30)], 255);
    EXPECT_EQ(red[size_t(40 * 64 + 30)], 0);
}

TEST(TexwriteDraw, UnusableLinesAreRefusedWithTheirPlace)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path + "/notafont.ttf") << "not a font";
    const std::string head = "size 32 32\nfill 0 0 0\n";
    const struct {
        std::string line;
        const char* says;
    } cases[] = {
        {"text left 1 20 12 255 255 255 255 nosuch WORD", "no font 'nosuch'"},
        {"font b " + dir.path + "/notafont.ttf", "cannot open the font"},
        {"font b " + dir.path + "/missing.ttf", "cannot open the font"},
        {std::string("font b ") + kFont + "\ntext left 1 20 12 255 255 255 255 b", "text has no words"},
        {"text middle 1 20 12 255 255 255 255 b WORD", "left or centre"},
        {"poly 255 0 0 255 1 1 5 5 9", "3 to 64 corners"},
        {"poly 255 0 0 255 1 1 5 5", "3 to 64 corners"},
        {"line 0 0 10 10 0 255 0 0", "width"},
    };
    for (const auto& c : cases) {
        std::string messages;
        EXPECT_NE(build(dir, head + c.line + "\n", &messages), 0) << c.line;
        EXPECT_NE(messages.find(c.says), std::string::npos) << c.line << ": " << messages;
        EXPECT_NE(messages.find("t.tex.txt:"), std::string::npos) << messages;
    }
}

TEST(TexwriteDraw, AnImageIsAveragedIntoItsRectangleOrCropped)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    // The source: 16 x 8, its left half red (200), its right half black;
    // written compressed, as the table's art is.
    ASSERT_EQ(build(dir, "size 16 8\nformat dxt1\nmips one\nfill 0 0 0\nrect 0 0 8 8 200 0 0\n", nullptr, "src.qdt"), 0);
    s32 w = 0, h = 0;
    // Shrunk to 4 x 2 at (2, 2): two red columns, two black ones; the rest
    // keeps the fill.
    ASSERT_EQ(build(dir, "size 8 8\nmips one\nfill 50 0 0\nimage src.qdt 2 2 4 2 255\n"), 0);
    std::vector<int> red = reds(dir, w, h);
    ASSERT_EQ(red.size(), 64u);
    EXPECT_NEAR(red[size_t(2 * 8 + 2)], 200, 8);
    EXPECT_NEAR(red[size_t(3 * 8 + 3)], 200, 8);
    EXPECT_EQ(red[size_t(2 * 8 + 4)], 0);
    EXPECT_EQ(red[size_t(3 * 8 + 5)], 0);
    EXPECT_EQ(red[size_t(0 * 8 + 0)], 50);
    EXPECT_EQ(red[size_t(4 * 8 + 2)], 50);
    // The part across the edge (x 6 to 10), into 2 texels at half opacity:
    // one red over the fill, one black over it.
    ASSERT_EQ(build(dir, "size 2 1\nmips one\nfill 0 0 0\nrect 0 0 2 1 100 0 0\nimage src.qdt 0 0 2 1 128 6 0 4 8\n"), 0);
    red = reds(dir, w, h);
    ASSERT_EQ(red.size(), 2u);
    EXPECT_NEAR(red[0], 150, 8);
    EXPECT_NEAR(red[1], 50, 8);
    const struct {
        std::string line;
        const char* says;
    } refused[] = {
        {"image missing.qdt 0 0 4 4 255", "cannot read the image"},
        {"image src.qdt 0 0 4 4 255 12 0 8 8", "source width"},
        {"image src.qdt 0 0 4 4 255 0 8 4 4", "source y"},
        {"image src.qdt 0 0 0 4 255", "width"},
    };
    for (const auto& c : refused) {
        std::string messages;
        EXPECT_NE(build(dir, "size 8 8\nfill 0 0 0\n" + c.line + "\n", &messages), 0) << c.line;
        EXPECT_NE(messages.find(c.says), std::string::npos) << c.line << ": " << messages;
    }
}

Texture* loadBuilt(const Folder& dir, const std::string& name)
{
    std::ifstream f(dir.path + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    MemoryInputStream in(reinterpret_cast<const u8*>(bytes.data()), s32(bytes.size()));
    return bytes.empty() ? nullptr : qdLoadBitmap(in, nullptr);
}

// The uncompressed build is what the compressor is given: compressed as the
// tool compresses, it gives the normal build's bytes (plane and cube alike);
// an unknown option is refused.
TEST(TexwriteDraw, AnUncompressedBuildCompressesToTheNormalOne)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string plane = "size 32 16\nformat dxt5\nmips full\nfill 20 40 60 128\n"
                              "circle 16 8 6 250 200 10 255\nnoise 9 3\n";
    ASSERT_EQ(build(dir, plane, nullptr, "n.qdt"), 0);
    const std::string command = KV_BINARY_DIR "/tools/texwrite build " + dir.path + "/t.tex.txt " + dir.path;
    ASSERT_EQ(std::system((command + "/u.qdt --uncompressed").c_str()), 0);
    auto* normal = dynamic_cast<PlaneTexture*>(loadBuilt(dir, "n.qdt"));
    auto* source = dynamic_cast<PlaneTexture*>(loadBuilt(dir, "u.qdt"));
    ASSERT_TRUE(normal && source);
    EXPECT_EQ(normal->format, PIXELFORMAT_DXT5);
    EXPECT_EQ(source->format, PIXELFORMAT_R8G8B8A8);
    EXPECT_EQ(source->mipCount, normal->mipCount);
    source->compress();
    ASSERT_EQ(source->dataSize(), normal->dataSize());
    EXPECT_EQ(std::memcmp(source->pixels, normal->pixels, size_t(normal->dataSize())), 0);
    normal->release();
    source->release();

    ASSERT_EQ(build(dir, "cube 8\nformat dxt1\nmips full\nground 40 30 90\nsun 1 2 1 255 200 100\n", nullptr, "n.qdt"), 0);
    ASSERT_EQ(std::system((command + "/u.qdt --uncompressed").c_str()), 0);
    auto* cube = dynamic_cast<CubeTexture*>(loadBuilt(dir, "n.qdt"));
    auto* strip = dynamic_cast<PlaneTexture*>(loadBuilt(dir, "u.qdt"));
    ASSERT_TRUE(cube && strip);
    ASSERT_EQ(strip->format, PIXELFORMAT_R8G8B8);
    ASSERT_EQ(strip->width, 8);
    ASSERT_EQ(strip->height, 48);
    ASSERT_EQ(strip->mipCount, cube->mipCount);
    for (s32 f = 0; f < 6; ++f) {
        PlaneTexture face;
        face.allocate(8, 8, strip->mipCount, PIXELFORMAT_R8G8B8);
        for (s32 level = 0; level < strip->mipCount; ++level) {
            const size_t bytes = size_t(face.levelDataSize(level));
            std::memcpy(face.levelData(level), strip->levelData(level) + size_t(f) * bytes, bytes);
        }
        face.compress();
        ASSERT_EQ(face.dataSize(), cube->dataSize());
        EXPECT_EQ(std::memcmp(face.pixels, cube->faceData(f), size_t(cube->dataSize())), 0) << "face " << f;
    }
    cube->release();
    strip->release();

    EXPECT_NE(std::system((command + "/u.qdt --lossless 2>/dev/null").c_str()), 0);
}

} // namespace TexwriteDrawTest
