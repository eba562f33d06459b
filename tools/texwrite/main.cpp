// texwrite: builds an engine image file (".qdt") from a small procedural
// description or from raw pixels.
//
//   texwrite build DESCRIPTION OUT.qdt [--images DIR] [--uncompressed]
//   texwrite raw WIDTH HEIGHT rgb|rgba IN OUT.qdt [--compress] [--mips]
//
// --uncompressed writes what the DXT compressor would be given instead of
// its blocks: dxt1 as rgb, dxt5 as rgba, with the same mip chain; a cube
// map as one plane whose every level holds the six faces' levels one below
// the other (faces in order, each EDGE texels high at level 0).
//
// A description is one command per line ('#' starts a comment):
//   size W H            plane image of W x H texels (1 to 4096)
//   cube EDGE           cube map of six EDGE x EDGE faces (4 to 1024)
//   format F            rgb, rgba, xrgb, dxt1 or dxt5 (default rgb)
//   mips full|one       whole chain (power-of-two sides) or level 0 only
//   fill R G B [A]
//   gradient vertical|horizontal R0 G0 B0 R1 G1 B1
//   rect X Y W H R G B [A]
//   circle CX CY RADIUS R G B [A]
//   ring CX CY INNER OUTER R G B [A]
//   stripes PERIOD WIDTH R G B [A]      diagonal stripes
//   checker CELL R G B                  every other cell takes this colour
//   noise AMPLITUDE SEED                adds +-AMPLITUDE to every channel
//   poly R G B A X0 Y0 X1 Y1 X2 Y2 ...  a filled polygon (3 to 64 corners)
//   line X0 Y0 X1 Y1 WIDTH R G B [A]    a stroke with round ends
//   font NAME FILE                      a TrueType font for text lines
//   text left|centre X Y SIZE R G B A FONT WORDS...
//                                       the rest of the line in that font,
//                                       SIZE texels high, its baseline at Y
//   image FILE X Y W H A [SX SY SW SH]
//                                       an engine image (FILE under the
//                                       --images folder, else beside the
//                                       description), or its SX SY SW SH
//                                       part, averaged into the rectangle at
//                                       opacity A
//   sky R G B / horizon R G B / ground R G B / sun X Y Z R G B   (cube only)
// Colours are 0 to 255; planes are painted in order over the fill.
#include "engine/io/file_output_stream.h"
#include "engine/io/file_system.h"
#include "engine/render/bitmap_loader.h"
#include "engine/render/texture.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qd;

namespace {

// Thrown for bad input of every sort found here. parse catches this type to add the file name and
// line number, and main prints whatever arrives and returns 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Channels run from 0 to 255 but are held as floats and may go outside that range while painting,
// as noise and sun glows do. byteOf brings them back when the texels are written.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 255;
};

// Rows lie one after another from the top with no padding. An empty px means that no size has been
// given yet, which needImage and parse rely on.
struct Image {
    s32 w = 0, h = 0;
    std::vector<Rgba> px;
    // No bounds check, so a caller clips its loops to w and h first.
    Rgba& at(s32 x, s32 y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// Mixes s over d with s.a as the opacity. A red of 100 under a red of 200 at alpha 127.5 has k =
// 0.5 and becomes 150.
void blend(Rgba& d, const Rgba& s)
{
    const float k = s.a / 255.f;
    d.r += (s.r - d.r) * k;
    d.g += (s.g - d.g) * k;
    d.b += (s.b - d.b) * k;
    // Alpha takes the larger of the two, so blending can make a texel more opaque but not less.
    // Only commands that overwrite texels, such as 'fill', can lower it.
    d.a = std::max(d.a, s.a);
}

// The fonts a description names, opened through FreeType.
struct Fonts {
    // Stays null until the first 'font' line, so a description without text does not start
    // FreeType.
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> faces;
    ~Fonts()
    {
        // Faces go before the library, because FT_Done_FreeType destroys the faces that still
        // belong to it and their handles would then dangle.
        for (auto& f : faces)
            FT_Done_Face(f.second);
        if (library)
            FT_Done_FreeType(library);
    }
};

struct Description {
    // Shared because ~Fonts frees raw handles: copies of a Description must end in one release,
    // not one for each copy.
    std::shared_ptr<Fonts> fonts = std::make_shared<Fonts>();
    // Either empty or ending in a slash, since 'image' puts it straight in front of the file name.
    std::string imageFolder; // where 'image' files are found
    bool cube = false;
    s32 w = 0, h = 0;
    std::string format = "rgb";
    bool mips = true;
    Image image;
    Rgba sky{90, 140, 220}, horizon{230, 230, 240}, ground{60, 50, 45};
    // x, y, z is a direction of length 1. paint normalises it, and buildCube needs that to read a
    // dot product as a cosine.
    struct Sun {
        float x, y, z;
        Rgba colour;
    };
    std::vector<Sun> suns;
};

// Takes the next word of the stream as a whole number from lo to hi, both included. A missing
// word, stray characters or a value out of range throws a Failure that names the field by what.
long number(std::istringstream& in, long lo, long hi, const char* what)
{
    std::string word;
    if (!(in >> word))
        throw Failure(std::string("missing ") + what);
    size_t used = 0;
    long v;
    // std::stol throws its own types for text that is no number or does not fit a long. They are
    // turned into a Failure because parse adds the line number to that type only.
    try {
        v = std::stol(word, &used);
    } catch (const std::exception&) {
        throw Failure(std::string("bad number for ") + what + ": " + word);
    }
    // stol stops at the first character it cannot use, so "12px" yields 12 with used = 2.
    // Comparing used with the word's length of 4 rejects it.
    if (used != word.size() || v < lo || v > hi)
        throw Failure(std::string("bad number for ") + what + ": " + word);
    return v;
}

// With alpha true, a fourth number is optional and is taken whenever another word follows, so such
// a colour has to be the last thing on its line. With alpha false a fourth word stays in the
// stream.
Rgba colour(std::istringstream& in, bool alpha)
{
    Rgba c;
    c.r = float(number(in, 0, 255, "red"));
    c.g = float(number(in, 0, 255, "green"));
    c.b = float(number(in, 0, 255, "blue"));
    std::string rest;
    if (alpha && (in >> rest)) {
        // The word has already left the stream, so it gets a stream of its own to pass through the
        // same checks in number.
        std::istringstream a(rest);
        c.a = float(number(a, 0, 255, "alpha"));
    }
    return c;
}

// A colour with its alpha always given.
Rgba colour4(std::istringstream& in)
{
    // Used where more words follow the colour. An optional alpha could not be told apart from the
    // next argument there.
    Rgba c = colour(in, false);
    c.a = float(number(in, 0, 255, "alpha"));
    return c;
}

// Even-odd fill of a polygon, 4 x 4 samples a texel for soft edges.
void fillPolygon(Image& im, const std::vector<float>& xy, const Rgba& c)
{
    // xy holds x and y in turn. The caller makes sure of at least three corners, as the first one
    // is read without a check.
    const size_t n = xy.size() / 2;
    float minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
    for (size_t i = 0; i < n; ++i) {
        minX = std::min(minX, xy[2 * i]), maxX = std::max(maxX, xy[2 * i]);
        minY = std::min(minY, xy[2 * i + 1]), maxY = std::max(maxY, xy[2 * i + 1]);
    }
    // The box around the corners, clipped to the image. x1 and y1 are one past the last texel, and
    // a polygon wholly outside leaves an empty loop.
    const s32 x0 = std::max(0, s32(std::floor(minX))), x1 = std::min(im.w, s32(std::ceil(maxX)) + 1);
    const s32 y0 = std::max(0, s32(std::floor(minY))), y1 = std::min(im.h, s32(std::ceil(maxY)) + 1);
    // Casts a ray from the point towards larger x and flips in at each edge it crosses, so an odd
    // count means inside. Where a polygon overlaps itself twice, that part is a hole.
    auto inside = [&](float px, float py) {
        bool in = false;
        // j trails i by one corner and starts at the last, which closes the outline without
        // repeating the first corner.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
            // An edge counts only if its ends lie on different sides of py, with one end's
            // equality excluded. A corner shared by two edges is thus not counted twice by
            // mistake, and a level edge is skipped before the division by yj - yi.
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
    for (s32 y = y0; y < y1; ++y)
        for (s32 x = x0; x < x1; ++x) {
            // The samples sit at 0.125, 0.375, 0.625 and 0.875 of the texel in each direction.
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(float(x) + (float(sx) + 0.5f) / 4.f, float(y) + (float(sy) + 0.5f) / 4.f);
            if (hits > 0) {
                Rgba s = c;
                // The share of samples inside scales the opacity: 8 hits of 16 paint a texel at
                // half the colour's alpha.
                s.a *= float(hits) / 16.f;
                blend(im.at(x, y), s);
            }
        }
}

// Opens the file under a name for later 'text' lines. The name must be new, since replacing an
// entry would lose the handle of the face already there.
void openFont(Fonts& fonts, const std::string& name, const std::string& file)
{
    if (!fonts.library && FT_Init_FreeType(&fonts.library) != 0)
        throw Failure("the font library does not start");
    if (fonts.faces.count(name))
        throw Failure("a second font '" + name + "'");
    FT_Face face = nullptr;
    if (FT_New_Face(fonts.library, file.c_str(), 0, &face) != 0)
        throw Failure("cannot open the font " + file);
    // 'text' asks for arbitrary pixel sizes, which a font made only of fixed bitmaps cannot give.
    // The face is not in the map yet, so it has to be closed here.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        throw Failure(file + " is not a scalable font");
    }
    // From here on ~Fonts closes the face.
    fonts.faces[name] = face;
}

// The next code point of UTF-8 text (U+FFFD for a malformed sequence).
u32 nextCodePoint(const std::string& s, size_t& i)
{
    // Takes at least one byte on every call, so a loop that runs until i reaches the end finishes
    // even on malformed text. The caller ensures i < s.size().
    const u8 b = u8(s[i++]);
    if (b < 0x80)
        return b;
    // The number of continuation bytes the lead byte announces. Bytes from 0x80 to 0xBF cannot
    // start a sequence and give -1.
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    // Keeps the payload bits of the lead byte: five, four or three of them for one, two or three
    // extra bytes. For C3 A9 this leaves 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
    u32 c = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so the next call reads it as a start of its own and
        // a cut sequence does not swallow the character after it.
        if (i >= s.size() || (u8(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        c = c << 6 | (u8(s[i++]) & 0x3F);
    }
    return c;
}

// Draws one line of text, its baseline at y, starting at x or centred on it.
void drawText(Image& im, FT_Face face, const std::string& text, float x, float y, s32 size, bool centre,
              const Rgba& c)
{
    // A width of 0 tells FreeType to use the height for both. The size is a setting of the face,
    // so it is made anew for each line of text.
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0)
        throw Failure("the font has no size " + std::to_string(size));
    std::vector<u32> codes;
    for (size_t i = 0; i < text.size();)
        codes.push_back(nextCodePoint(text, i));
    if (codes.size() > 256)
        throw Failure("a text line is at most 256 characters");
    // Advances in 26.6 fixed point, with kerning.
    auto advance = [&](bool draw, float startX) {
        // 64 units are one texel. Summing in these units keeps fractions from one glyph to the
        // next, and rounding happens only where a bitmap is placed.
        FT_Pos pen = 0;
        FT_UInt previous = 0;
        for (u32 code : codes) {
            const FT_UInt glyph = FT_Get_Char_Index(face, code);
            // Index 0 is the font's missing glyph and also stands for the start of the line, so
            // neither takes part in kerning.
            if (previous && glyph && FT_HAS_KERNING(face)) {
                FT_Vector k;
                if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &k) == 0)
                    pen += k.x;
            }
            if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0)
                throw Failure("a glyph does not render");
            // The slot belongs to the face and the next FT_Load_Glyph overwrites it, so the bitmap
            // and the advance must be used within this pass.
            const FT_GlyphSlot g = face->glyph;
            if (draw) {
                const s32 left = s32(std::lround(startX + float(pen) / 64.f)) + g->bitmap_left;
                // bitmap_top counts upwards from the baseline to the bitmap's first row, while
                // image rows count downwards, hence the subtraction.
                const s32 top = s32(std::lround(y)) - g->bitmap_top;
                for (u32 row = 0; row < g->bitmap.rows; ++row)
                    for (u32 col = 0; col < g->bitmap.width; ++col) {
                        const s32 px = left + s32(col), py = top + s32(row);
                        if (px < 0 || py < 0 || px >= im.w || py >= im.h)
                            continue;
                        // Rows are pitch bytes apart, which may be more than the bitmap's width.
                        // Each byte is a coverage from 0 to 255 that scales the text's alpha.
                        const u8 cover = g->bitmap.buffer[s32(row) * g->bitmap.pitch + s32(col)];
                        if (cover) {
                            Rgba s = c;
                            s.a *= float(cover) / 255.f;
                            blend(im.at(px, py), s);
                        }
                    }
            }
            pen += g->advance.x;
            previous = glyph;
        }
        return float(pen) / 64.f;
    };
    const float width = advance(false, 0);
    advance(true, centre ? x - width * 0.5f : x);
}

// An engine image decoded to 8-bit RGBA rows; the formats the demo's
// writers produce (plain and block-compressed).
Image readEngineImage(const std::string& path)
{
    // The texture is released on both ways out once it has loaded: before the throw for an
    // unsupported format, and after the texels are copied.
    Texture* t = qdLoadTextureFile(PureString(path.data(), s32(path.size())), nullptr);
    if (!t)
        throw Failure("cannot read the image " + path);
    auto* plane = dynamic_cast<PlaneTexture*>(t);
    // A texture that is not a plane has no format to look at here. The invalid value stands in
    // until the check below turns it down.
    const s32 f = plane ? plane->format : PIXELFORMAT_Invalid;
    if (!plane || (f != PIXELFORMAT_R8G8B8 && f != PIXELFORMAT_X8R8G8B8 && f != PIXELFORMAT_R8G8B8X8 &&
                   f != PIXELFORMAT_R8G8B8A8 &&
                   f != PIXELFORMAT_DXT1 && f != PIXELFORMAT_DXT3 && f != PIXELFORMAT_DXT5)) {
        t->release();
        throw Failure(path + " is not a plane image in a format 'image' reads");
    }
    // Comes before any texel is read. The format is then looked up again below, because blocks
    // have become plain texels and f still holds the old value.
    plane->decompress();
    Image im;
    im.w = plane->width;
    im.h = plane->height;
    im.px.resize(size_t(im.w) * size_t(im.h));
    const s32 tb = plane->format == PIXELFORMAT_R8G8B8 ? 3 : 4;
    // For a texel with a leading pad byte, red of texel 2 is at 2 * 4 + 1 = 9. Formats with a pad
    // byte are given alpha 255, so the pad's content does not matter.
    const s32 skip = plane->format == PIXELFORMAT_X8R8G8B8 ? 1 : 0; // its pad byte leads
    for (size_t i = 0; i < im.px.size(); ++i) {
        const u8* p = plane->pixels + i * size_t(tb) + skip;
        im.px[i] = Rgba{float(p[0]), float(p[1]), float(p[2]),
                        plane->format == PIXELFORMAT_R8G8B8A8 ? float(p[3]) : 255.f};
    }
    t->release();
    return im;
}

// Paints the source part (sx, sy, sw, sh) into the rectangle, each texel
// the average of the source texels it covers (the nearest one when it
// covers less than one).
void drawImage(Image& im, const Image& src, s32 x, s32 y, s32 w, s32 h, float alpha, s32 sx, s32 sy, s32 sw, s32 sh)
{
    // Source texels for each target texel: above 1 the image shrinks, below 1 it grows.
    const float kx = float(sw) / float(w), ky = float(sh) / float(h);
    // Clips to the target image, while positions are still measured from x and y. A rectangle that
    // starts at a negative x therefore shows its right part, not a squeezed whole.
    for (s32 ty = std::max(0, y); ty < std::min(im.h, y + h); ++ty)
        for (s32 tx = std::max(0, x); tx < std::min(im.w, x + w); ++tx) {
            const float fx0 = float(sx) + float(tx - x) * kx, fy0 = float(sy) + float(ty - y) * ky;
            const s32 ax = s32(fx0), ay = s32(fy0);
            // Rounding up takes in partly covered texels at full weight: 3 texels drawn 2 wide
            // average texels 0 and 1, then 1 and 2. The ax + 1 keeps at least one texel when
            // growing: 2 drawn 4 wide picks 0, 0, 1, 1.
            const s32 bx = std::max(ax + 1, s32(std::ceil(fx0 + kx))), by = std::max(ay + 1, s32(std::ceil(fy0 + ky)));
            Rgba sum{0, 0, 0, 0};
            float n = 0;
            // Stops at the edge of the chosen part, so rounding does not pull in neighbouring
            // texels from the same source image.
            for (s32 v = ay; v < std::min(by, sy + sh); ++v)
                for (s32 u = ax; u < std::min(bx, sx + sw); ++u) {
                    const Rgba& p = src.px[size_t(v) * size_t(src.w) + size_t(u)];
                    sum.r += p.r, sum.g += p.g, sum.b += p.b, sum.a += p.a;
                    n += 1;
                }
            // Guards the division below should rounding leave no source texel.
            if (n == 0)
                continue;
            // The averaged source alpha and the command's opacity multiply: 128 with an opacity of
            // 127.5 paints at 64.
            Rgba c{sum.r / n, sum.g / n, sum.b / n, sum.a / n * alpha / 255.f};
            blend(im.at(tx, ty), c);
        }
}

// Painting commands call this before they read their arguments, so a misplaced line is reported as
// such.
void needImage(Description& d)
{
    if (d.image.px.empty())
        throw Failure("a painting command comes before 'size'");
}

// Runs one command, reading its arguments from the rest of the line. It must consume all that
// belongs to it, because parse treats leftover words as an error.
void paint(Description& d, const std::string& cmd, std::istringstream& in)
{
    Image& im = d.image;
    if (cmd == "fill") {
        needImage(d);
        const Rgba c = colour(in, true);
        // Overwrites rather than blends, so 'fill 0 0 0 0' gives a fully transparent start, which
        // blend could not reach.
        std::fill(im.px.begin(), im.px.end(), c);
    } else if (cmd == "gradient") {
        needImage(d);
        std::string dir;
        in >> dir;
        if (dir != "vertical" && dir != "horizontal")
            throw Failure("gradient takes vertical or horizontal");
        // Two declarators are evaluated from left to right, so a takes the first three numbers. As
        // arguments of one call, the order of the reads would not be fixed.
        const Rgba a = colour(in, false), b = colour(in, false);
        for (s32 y = 0; y < im.h; ++y)
            for (s32 x = 0; x < im.w; ++x) {
                // Dividing by the side less one puts the second colour exactly on the last row or
                // column: row 255 of 256 gives t = 1. The max avoids a division by zero for a side
                // of one texel.
                const float t = dir == "vertical" ? float(y) / float(std::max(im.h - 1, 1))
                                                  : float(x) / float(std::max(im.w - 1, 1));
                im.at(x, y) = {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 255};
            }
    } else if (cmd == "rect") {
        needImage(d);
        const long x0 = number(in, -4096, 4096, "x"), y0 = number(in, -4096, 4096, "y");
        const long w = number(in, 0, 8192, "width"), h = number(in, 0, 8192, "height");
        const Rgba c = colour(in, true);
        // Negative corners are allowed and clipped here, so a rectangle may hang over any side.
        for (long y = std::max(0L, y0); y < std::min(long(im.h), y0 + h); ++y)
            for (long x = std::max(0L, x0); x < std::min(long(im.w), x0 + w); ++x)
                blend(im.at(s32(x), s32(y)), c);
    } else if (cmd == "circle" || cmd == "ring") {
        needImage(d);
        const float cx = float(number(in, -4096, 8192, "centre x")), cy = float(number(in, -4096, 8192, "centre y"));
        // -1 marks a full disc. A ring may have an inner radius of 0, so 0 cannot serve as the
        // mark.
        const float inner = cmd == "ring" ? float(number(in, 0, 8192, "inner radius")) : -1.f;
        const float outer = float(number(in, 0, 8192, "radius"));
        const Rgba c = colour(in, true);
        for (s32 y = 0; y < im.h; ++y)
            for (s32 x = 0; x < im.w; ++x) {
                // Measured from the texel's centre. With an outer radius of 10, coverage is 1 up
                // to r = 9.5, a half at 10 and 0 from 10.5 on.
                const float r = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
                // One texel of soft edge on each side.
                float k = std::clamp(outer - r + 0.5f, 0.f, 1.f);
                // A ring is bounded by two edges, and the weaker coverage of the two decides.
                if (inner >= 0)
                    k = std::min(k, std::clamp(r - inner + 0.5f, 0.f, 1.f));
                if (k > 0) {
                    Rgba s = c;
                    s.a *= k;
                    blend(im.at(x, y), s);
                }
            }
    } else if (cmd == "stripes") {
        needImage(d);
        // x + y is constant along a diagonal, which makes the stripes. With period 16 and width 4
        // the sums 0 to 3, 16 to 19 and so on are painted. Width 0 paints nothing, and a width of
        // at least the period paints everything.
        const long period = number(in, 1, 4096, "period"), width = number(in, 0, 4096, "width");
        const Rgba c = colour(in, true);
        for (s32 y = 0; y < im.h; ++y)
            for (s32 x = 0; x < im.w; ++x)
                if ((x + y) % period < width)
                    blend(im.at(x, y), c);
    } else if (cmd == "checker") {
        needImage(d);
        // The cell at the top left keeps its colour. With cells of 8, texel (8, 0) has the sum 1
        // and is painted, while (8, 8) has 2 and is not.
        const long cell = number(in, 1, 4096, "cell");
        const Rgba c = colour(in, true);
        for (s32 y = 0; y < im.h; ++y)
            for (s32 x = 0; x < im.w; ++x)
                if (((x / cell) + (y / cell)) % 2)
                    blend(im.at(x, y), c);
    } else if (cmd == "noise") {
        needImage(d);
        const long amp = number(in, 0, 255, "amplitude");
        u32 seed = u32(number(in, 0, 0x7FFFFFFF, "seed"));
        for (Rgba& p : im.px) {
            // Unsigned arithmetic wraps by definition, so one seed gives the same noise on each
            // run. The value carries over from texel to texel, which ties the pattern to the row
            // order.
            seed = seed * 1664525u + 1013904223u;
            // Uses the upper 24 bits, which a float holds exactly, and maps them to -amp up to
            // just under amp. All three colours get the same n, so the brightness changes but
            // alpha does not.
            const float n = (float(seed >> 8) / float(1 << 24) * 2.f - 1.f) * float(amp);
            p.r += n;
            p.g += n;
            p.b += n;
        }
    } else if (cmd == "poly") {
        needImage(d);
        const Rgba c = colour4(in);
        std::vector<float> xy;
        std::string word;
        // Reads to the end of the line, since the number of corners is not given. Each word goes
        // through a stream of its own so that the end of the line is not mistaken for a missing
        // number.
        while (in >> word) {
            std::istringstream w(word);
            xy.push_back(float(number(w, -4096, 8192, "corner")));
        }
        // Counts numbers, not corners: 6 are 3 corners and 128 are 64.
        if (xy.size() % 2 != 0 || xy.size() < 6 || xy.size() > 128)
            throw Failure("poly takes 3 to 64 corners, two numbers each");
        fillPolygon(im, xy, c);
    } else if (cmd == "line") {
        needImage(d);
        const float x0 = float(number(in, -4096, 8192, "x0")), y0 = float(number(in, -4096, 8192, "y0"));
        const float x1 = float(number(in, -4096, 8192, "x1")), y1 = float(number(in, -4096, 8192, "y1"));
        const float half = float(number(in, 1, 512, "width")) * 0.5f;
        const Rgba c = colour(in, true);
        const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        // Only texels near the stroke are visited. The extra texel on each side leaves room for
        // the soft edge beyond half the width.
        const s32 bx0 = std::max(0, s32(std::floor(std::min(x0, x1) - half - 1)));
        const s32 bx1 = std::min(im.w, s32(std::ceil(std::max(x0, x1) + half + 1)));
        const s32 by0 = std::max(0, s32(std::floor(std::min(y0, y1) - half - 1)));
        const s32 by1 = std::min(im.h, s32(std::ceil(std::max(y0, y1) + half + 1)));
        for (s32 y = by0; y < by1; ++y)
            for (s32 x = bx0; x < bx1; ++x) {
                const float px = float(x) + 0.5f - x0, py = float(y) + 0.5f - y0;
                // The position along the stroke of the point nearest to this texel. Clamping to
                // the ends is what rounds them: on a line from 0 to 10, a texel at 12 has 1.2,
                // becomes 1 and is measured from the end point. Equal ends leave t at 0 and draw a
                // dot.
                const float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.f, 1.f) : 0.f;
                const float k = std::clamp(half - std::hypot(px - t * dx, py - t * dy) + 0.5f, 0.f, 1.f);
                if (k > 0) {
                    Rgba s = c;
                    s.a *= k;
                    blend(im.at(x, y), s);
                }
            }
    } else if (cmd == "font") {
        std::string name, file;
        // Both are single words, so neither can contain a space. The file name goes to FreeType as
        // written, without the folder used for 'image'.
        if (!(in >> name >> file))
            throw Failure("font NAME FILE");
        openFont(*d.fonts, name, file);
    } else if (cmd == "text") {
        needImage(d);
        std::string align;
        in >> align;
        if (align != "left" && align != "centre")
            throw Failure("text takes left or centre");
        const long x = number(in, -4096, 8192, "x"), y = number(in, -4096, 8192, "y");
        const long size = number(in, 4, 512, "size");
        const Rgba c = colour4(in);
        std::string font;
        in >> font;
        const auto face = d.fonts->faces.find(font);
        if (face == d.fonts->faces.end())
            throw Failure("no font '" + font + "' (a font line names it first)");
        // Taking the rest of the line raw keeps the spaces between and after the words, and those
        // after them count in centring. parse has already cut the line at '#', so that character
        // cannot be drawn.
        std::string words;
        std::getline(in, words);
        const size_t first = words.find_first_not_of(" \t");
        if (first == std::string::npos)
            throw Failure("text has no words");
        drawText(im, face->second, words.substr(first), float(x), float(y), s32(size), align == "centre", c);
    } else if (cmd == "image") {
        needImage(d);
        std::string file;
        if (!(in >> file))
            throw Failure("image FILE X Y W H A [SX SY SW SH]");
        const long x = number(in, -4096, 4096, "x"), y = number(in, -4096, 4096, "y");
        const long w = number(in, 1, 4096, "width"), h = number(in, 1, 4096, "height");
        const float a = float(number(in, 0, 255, "alpha"));
        // The file is read anew for each 'image' line, even when several lines take parts of the
        // same one.
        const Image src = readEngineImage(d.imageFolder + file);
        s32 sx = 0, sy = 0, sw = src.w, sh = src.h;
        std::string more;
        if (in >> more) {
            // The first number was taken off the stream to see whether a part is given at all.
            // Once it is there, the other three are required.
            std::istringstream first(more);
            sx = s32(number(first, 0, src.w - 1, "source x"));
            sy = s32(number(in, 0, src.h - 1, "source y"));
            // The upper limits depend on the start, so the part stays inside the source: with sx =
            // 10 in an image 64 wide, at most 54.
            sw = s32(number(in, 1, src.w - sx, "source width"));
            sh = s32(number(in, 1, src.h - sy, "source height"));
        }
        drawImage(im, src, s32(x), s32(y), s32(w), s32(h), a, sx, sy, sw, sh);
    } else if (cmd == "sky" || cmd == "horizon" || cmd == "ground") {
        // Needs the 'cube' line to come first, as d.cube is false until then.
        if (!d.cube)
            throw Failure("'" + cmd + "' is for cube maps");
        (cmd == "sky" ? d.sky : cmd == "horizon" ? d.horizon : d.ground) = colour(in, false);
    } else if (cmd == "sun") {
        if (!d.cube)
            throw Failure("'sun' is for cube maps");
        Description::Sun s;
        s.x = float(number(in, -100, 100, "x"));
        s.y = float(number(in, -100, 100, "y"));
        s.z = float(number(in, -100, 100, "z"));
        s.colour = colour(in, false);
        const float l = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        // The direction cannot be brought to length 1 if it has none. The parts are whole numbers,
        // so the exact comparison is enough.
        if (l == 0)
            throw Failure("a sun needs a direction");
        s.x /= l, s.y /= l, s.z /= l;
        d.suns.push_back(s);
    } else {
        throw Failure("unknown command '" + cmd + "'");
    }
}

Description parse(const std::string& path, const std::string& imageFolder)
{
    std::ifstream file(path);
    if (!file)
        throw Failure("cannot read " + path);
    Description d;
    // A folder given on the command line wins. Otherwise "art/wall.txt" yields "art/", and a path
    // without a slash leaves the folder empty, which means the current directory.
    if (!imageFolder.empty()) {
        d.imageFolder = imageFolder + "/";
    } else if (const size_t slash = path.find_last_of('/'); slash != std::string::npos) {
        d.imageFolder = path.substr(0, slash + 1);
    }
    std::string line;
    int number_ = 0;
    while (std::getline(file, line)) {
        // Counts blank and comment lines as well, so the number in a message matches the one in an
        // editor.
        ++number_;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd))
            continue;
        try {
            if (cmd == "size" || cmd == "cube") {
                // A second size would throw away what has been painted so far.
                if (!d.image.px.empty())
                    throw Failure("the size is given twice");
                d.cube = cmd == "cube";
                d.w = s32(number(in, d.cube ? 4 : 1, d.cube ? 1024 : 4096, "width"));
                d.h = d.cube ? d.w : s32(number(in, 1, 4096, "height"));
                d.image.w = d.w;
                d.image.h = d.h;
                // Starts as opaque black. A cube gets an image too, which marks the size as given,
                // though buildCube computes its faces without reading it.
                d.image.px.assign(size_t(d.w) * size_t(d.h), Rgba{0, 0, 0, 255});
            } else if (cmd == "format") {
                in >> d.format;
                if (d.format != "rgb" && d.format != "rgba" && d.format != "xrgb" && d.format != "dxt1" &&
                    d.format != "dxt5")
                    throw Failure("unknown format '" + d.format + "'");
            } else if (cmd == "mips") {
                std::string m;
                in >> m;
                if (m != "full" && m != "one")
                    throw Failure("mips takes full or one");
                d.mips = m == "full";
            } else {
                paint(d, cmd, in);
            }
            // Whatever the command did not read is a mistake in the line, such as an alpha after a
            // colour that takes none.
            std::string extra;
            if (in >> extra)
                throw Failure("unexpected '" + extra + "'");
        } catch (const Failure& f) {
            throw Failure(path + ":" + std::to_string(number_) + ": " + f.what());
        }
    }
    if (d.image.px.empty())
        throw Failure(path + ": no 'size' or 'cube' line");
    // Checked after the last line because 'format' may stand before or after 'cube'. The default
    // rgb fails here, so a cube map has to name its format.
    if (d.cube && d.format != "dxt1" && d.format != "dxt5")
        throw Failure(path + ": cube maps are written as dxt1 or dxt5");
    return d;
}

// Rounds to the nearest whole number and then clamps, so -3.2 becomes 0 and 300 becomes 255
// instead of wrapping.
u8 byteOf(float v) { return u8(std::clamp(std::lround(v), 0L, 255L)); }

// Fills a plane texture (R8G8B8 or R8G8B8A8) from the painted image.
void fillPlane(PlaneTexture& t, const Image& im, bool alpha)
{
    // Allocates level 0 only; finish adds the smaller levels. Without alpha the painted alpha is
    // dropped.
    t.allocate(im.w, im.h, 1, alpha ? PIXELFORMAT_R8G8B8A8 : PIXELFORMAT_R8G8B8);
    const s32 tb = alpha ? 4 : 3;
    for (size_t i = 0; i < im.px.size(); ++i) {
        u8* o = t.pixels + i * size_t(tb);
        o[0] = byteOf(im.px[i].r);
        o[1] = byteOf(im.px[i].g);
        o[2] = byteOf(im.px[i].b);
        if (alpha)
            o[3] = byteOf(im.px[i].a);
    }
}

// Turns a plain level 0 into what the file will hold. The chain is built first, while the texels
// are still uncompressed. compress is told no format, so dxt1 and dxt5 differ only by the layout
// the caller allocated, without or with alpha.
void finish(PlaneTexture& t, const std::string& format, bool mips)
{
    std::string ignored;
    // Sides that are no powers of two keep level 0 alone and raise no error, even with 'mips
    // full': 100 x 64 is written with one level.
    if (mips && qdIsPowerOfTwo(t.width) && qdIsPowerOfTwo(t.height))
        t.generateMipChain(ignored);
    if (format == "dxt1" || format == "dxt5")
        t.compress();
    else if (format == "xrgb") {
        TextureTargetRequest r;
        r.kind = TargetLinear;
        t.prepareForTarget(r, ignored);
    }
}

// The direction through texel (u, v) of cube face f (+x, -x, +y, -y, +z, -z).
void faceDirection(s32 f, float u, float v, float& x, float& y, float& z)
{
    // u and v run from -1 to 1, with v growing downwards, so the side faces use -v to have up at
    // the top. The centre of face 2 gives (0, 1, 0).
    switch (f) {
    case 0: x = 1, y = -v, z = -u; break;
    case 1: x = -1, y = -v, z = u; break;
    case 2: x = u, y = 1, z = v; break;
    case 3: x = u, y = -1, z = -v; break;
    case 4: x = u, y = -v, z = 1; break;
    default: x = -u, y = -v, z = -1; break;
    }
    // One part is 1 or -1 in each case, so the length is at least 1 and the division is sound.
    const float l = std::sqrt(x * x + y * y + z * z);
    x /= l, y /= l, z /= l;
}

void writeFile(const Texture& t, const std::string& out)
{
    BufferedFileOutputStream stream(PureString(out.data(), s32(out.size())));
    t.writeEngineImage(stream);
    stream.close();
}

// The texel format the compressor starts from.
std::string uncompressedFormat(const std::string& format)
{
    return format == "dxt1" ? "rgb" : format == "dxt5" ? "rgba" : format;
}

// Computes each face from the sky colours and suns, finishes the six as separate planes, then
// joins them into a cube or, uncompressed, into one tall plane.
void buildCube(const Description& d, const std::string& out, bool uncompressed)
{
    const bool alpha = d.format == "dxt5";
    const std::string format = uncompressed ? uncompressedFormat(d.format) : d.format;
    CubeTexture cube;
    std::vector<PlaneTexture> faces(6);
    for (s32 f = 0; f < 6; ++f) {
        Image im;
        im.w = im.h = d.w;
        im.px.resize(size_t(d.w) * size_t(d.w));
        for (s32 y = 0; y < d.w; ++y)
            for (s32 x = 0; x < d.w; ++x) {
                float dx, dy, dz;
                // Takes texel centres to the range -1 to 1. With an edge of 4, x = 0 gives -0.75
                // and x = 3 gives 0.75, so neighbouring faces do not repeat a row.
                faceDirection(f, (float(x) + 0.5f) / float(d.w) * 2.f - 1.f, (float(y) + 0.5f) / float(d.w) * 2.f - 1.f,
                              dx, dy, dz);
                const Rgba& far = dy >= 0 ? d.sky : d.ground;
                // 0 at the horizon and 1 straight up or down. The exponent below 1 makes the
                // change quick near the horizon: dy = 0.5 already gives about 0.66.
                const float k = std::pow(std::fabs(dy), 0.6f);
                Rgba c{d.horizon.r + (far.r - d.horizon.r) * k, d.horizon.g + (far.g - d.horizon.g) * k,
                       d.horizon.b + (far.b - d.horizon.b) * k, 255};
                for (const Description::Sun& s : d.suns) {
                    // The cosine of the angle to the sun, cut at 0 so that the half turned away
                    // gets nothing. The high power keeps the glow narrow: a cosine of 0.95 leaves
                    // about 0.04.
                    const float glow = std::pow(std::max(0.f, dx * s.x + dy * s.y + dz * s.z), 64.f);
                    // Added, not blended, so several suns build up and may pass 255 until byteOf
                    // clamps them.
                    c.r += s.colour.r * glow, c.g += s.colour.g * glow, c.b += s.colour.b * glow;
                }
                im.at(x, y) = c;
            }
        fillPlane(faces[size_t(f)], im, alpha);
        // All faces have the same size, format and mip setting, so the first one can speak for the
        // level count and format of all six below.
        finish(faces[size_t(f)], format, d.mips);
    }
    if (uncompressed) {
        const PlaneTexture& first = faces[0];
        PlaneTexture strip;
        // Takes the faces' level count, not the longer chain its own height would allow. With an
        // edge of 4, levels of 4 x 24, 2 x 12 and 1 x 6 each hold six square faces.
        strip.allocate(d.w, 6 * d.w, first.mipCount, first.format);
        for (s32 level = 0; level < first.mipCount; ++level) {
            // Strip and face are equally wide at each level, so stacking faces is plain
            // concatenation and face f starts f * bytes into the level.
            const size_t bytes = size_t(first.levelDataSize(level));
            for (s32 f = 0; f < 6; ++f)
                std::memcpy(strip.levelData(level) + size_t(f) * bytes, faces[size_t(f)].levelData(level), bytes);
        }
        writeFile(strip, out);
        return;
    }
    cube.allocate(d.w, faces[0].mipCount, faces[0].format);
    // One copy takes a face with all its levels, which needs the cube to be allocated with the
    // faces' own level count and format. The order is that of faceDirection.
    for (s32 f = 0; f < 6; ++f)
        std::memcpy(cube.faceData(f), faces[size_t(f)].pixels, size_t(cube.dataSize()));
    writeFile(cube, out);
}

// Returns 2 for a wrong command line, so a caller can tell it from the 1 that main returns for a
// failure.
int usage()
{
    std::fprintf(stderr, "usage: texwrite build DESCRIPTION OUT.qdt [--images DIR] [--uncompressed]\n"
                         "       texwrite raw WIDTH HEIGHT rgb|rgba IN OUT.qdt [--compress] [--mips]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc >= 4 && std::string(argv[1]) == "build") {
            std::string images;
            bool uncompressed = false;
            for (int i = 4; i < argc; ++i) {
                const std::string o = argv[i];
                // As the last word, --images has no folder after it and falls through to the usage
                // message.
                if (o == "--images" && i + 1 < argc)
                    images = argv[++i];
                else if (o == "--uncompressed")
                    uncompressed = true;
                else
                    return usage();
            }
            qdDefaultFileSystem->setStreamSlots(4);
            const Description d = parse(argv[2], images);
            if (d.cube) {
                buildCube(d, argv[3], uncompressed);
            } else {
                PlaneTexture t;
                // Texels carry alpha only for the formats that store it. This choice also decides
                // what the compressor in finish is given.
                fillPlane(t, d.image, d.format == "rgba" || d.format == "dxt5");
                finish(t, uncompressed ? uncompressedFormat(d.format) : d.format, d.mips);
                writeFile(t, argv[3]);
            }
            return 0;
        }
        if (argc >= 7 && std::string(argv[1]) == "raw") {
            // number reads from a stream, so the arguments are wrapped to get the same range
            // checks as a description.
            std::istringstream ws(argv[2]), hs(argv[3]);
            const s32 w = s32(number(ws, 1, 4096, "width")), h = s32(number(hs, 1, 4096, "height"));
            const std::string kind = argv[4];
            if (kind != "rgb" && kind != "rgba")
                throw Failure("raw pixels are rgb or rgba");
            bool compress = false, mips = false;
            for (int i = 7; i < argc; ++i) {
                const std::string o = argv[i];
                if (o == "--compress")
                    compress = true;
                else if (o == "--mips")
                    mips = true;
                else
                    throw Failure("unknown option " + o);
            }
            const bool alpha = kind == "rgba";
            PlaneTexture t;
            t.allocate(w, h, 1, alpha ? PIXELFORMAT_R8G8B8A8 : PIXELFORMAT_R8G8B8);
            std::ifstream in(argv[5], std::ios::binary);
            if (!in)
                throw Failure(std::string("cannot read ") + argv[5]);
            // The bytes go into level 0 as they are, so the input must have tightly packed rows in
            // the channel order of kind.
            in.read(reinterpret_cast<char*>(t.pixels), t.dataSize());
            // A short file is refused: 100 x 50 in rgb needs 15000 bytes.
            if (in.gcount() != t.dataSize())
                throw Failure(std::string(argv[5]) + ": expected " + std::to_string(t.dataSize()) + " bytes of pixels");
            // Reading exactly the expected count does not touch the end of the file, so one more
            // look finds surplus bytes, which point to a wrong size or kind.
            if (in.peek() != EOF)
                throw Failure(std::string(argv[5]) + ": more bytes than " + std::to_string(w) + "x" + std::to_string(h));
            // Plain rgb and rgba match no case in finish, so without --compress the texels stay as
            // read, apart from an added mip chain. Writing comes after all checks, so bad input
            // creates no output.
            finish(t, compress ? (alpha ? "dxt5" : "dxt1") : kind, mips);
            writeFile(t, argv[6]);
            return 0;
        }
        return usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texwrite: %s\n", e.what());
        return 1;
    }
}
