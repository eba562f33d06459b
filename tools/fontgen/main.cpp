// fontgen: rasterises an outline font into a GUI bitmap font file.
//
//   fontgen build DESCRIPTION SIZE OUT      writes the font at SIZE pixels
//   fontgen chars DESCRIPTION               lists the codes it would hold
//
// A description is one statement per line ('#' starts a comment); paths
// are relative to the description's folder unless absolute:
//   source PATH           the outline font (TrueType or OpenType)
//   range FIRST LAST      codes FIRST..LAST (hex with 0x, or decimal)
//   code C                one code
//   texts PATH...         every character of these UTF-8 text files
// Codes the font has no outline for are left out (listed on stderr); the
// first glyph written is '?', which draws every code the file lacks.
//
// The output: image format 2 (32-bit texels, white with the glyph's
// coverage as alpha), a power-of-two image, design size SIZE (the cell
// height: the font's ascent plus descent fills it), and per glyph its
// code, cell x, y and width (its advance, rounded to whole pixels). The
// file format keeps no kerning, so none is written.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Description {
    std::string source;
    std::set<uint32_t> codes;
};

bool fail(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "fontgen: %s: %s\n", where.c_str(), what.c_str());
    return false;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string resolve(const std::string& folder, const std::string& path)
{
    return !path.empty() && path[0] == '/' ? path : folder + path;
}

bool parseCode(const std::string& word, uint32_t& code)
{
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(word, &used, 0);
        if (used != word.size() || v > 0xFFFF)
            return false;
        code = static_cast<uint32_t>(v);
        return true;
    } catch (...) {
        return false;
    }
}

// Every code point of a UTF-8 file below U+10000 other than controls; a
// malformed sequence is an error.
bool addTextCodes(const std::string& path, std::set<uint32_t>& codes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(path, "cannot open");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        uint32_t c = 0;
        size_t n = 0;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 4;
        } else {
            return fail(path, "not UTF-8 at byte " + std::to_string(i));
        }
        if (i + n > bytes.size())
            return fail(path, "a UTF-8 sequence is cut by the end of the file");
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80)
                return fail(path, "not UTF-8 at byte " + std::to_string(i + k));
            c = (c << 6) | (t & 0x3F);
        }
        i += n;
        if (c >= 0x20 && c != 0x7F && c <= 0xFFFF && !(c >= 0x80 && c < 0xA0) && c != 0xFEFF)
            codes.insert(c);
    }
    return true;
}

bool readDescription(const std::string& path, Description& d)
{
    std::ifstream in(path);
    if (!in)
        return fail(path, "cannot open");
    const std::string folder = folderOf(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string op;
        if (!(words >> op))
            continue;
        if (op == "source") {
            std::string p;
            if (!(words >> p))
                return fail(where, "source PATH");
            d.source = resolve(folder, p);
        } else if (op == "range") {
            std::string a, b;
            uint32_t first = 0, last = 0;
            if (!(words >> a >> b) || !parseCode(a, first) || !parseCode(b, last) || first > last)
                return fail(where, "range FIRST LAST (codes up to 0xFFFF, FIRST <= LAST)");
            for (uint32_t c = first; c <= last; ++c)
                d.codes.insert(c);
        } else if (op == "code") {
            std::string a;
            uint32_t c = 0;
            if (!(words >> a) || !parseCode(a, c))
                return fail(where, "code C (up to 0xFFFF)");
            d.codes.insert(c);
        } else if (op == "texts") {
            std::string p;
            bool any = false;
            while (words >> p) {
                any = true;
                if (!addTextCodes(resolve(folder, p), d.codes))
                    return false;
            }
            if (!any)
                return fail(where, "texts PATH...");
        } else {
            return fail(where, "unknown statement " + op + " (source, range, code, texts)");
        }
        std::string extra;
        if (op != "texts" && (words >> extra))
            return fail(where, "unexpected " + extra);
    }
    if (d.source.empty())
        return fail(path, "no source font");
    // The fallback first, then the space the reader replaces anyway.
    d.codes.insert('?');
    d.codes.insert(0x20);
    return true;
}

struct Glyph {
    uint32_t code = 0;
    int advance = 0;
    int left = 0;     // bitmap left bearing
    int top = 0;      // bitmap top above the baseline
    int width = 0, rows = 0;
    std::vector<uint8_t> coverage;
    int x = 0, y = 0; // cell in the image
};

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

int build(const std::string& descriptionPath, int size, const std::string& outPath)
{
    Description d;
    if (!readDescription(descriptionPath, d))
        return 1;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return fail("fontgen", "the rasteriser did not start"), 1;
    FT_Face face = nullptr;
    if (FT_New_Face(library, d.source.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return fail(d.source, "not a readable outline font"), 1;
    }
    const double extent = static_cast<double>(face->ascender - face->descender);
    if (!FT_IS_SCALABLE(face) || extent <= 0) {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return fail(d.source, "not a scalable font with an ascent and descent"), 1;
    }
    // The pixel size at which ascent plus descent is the design size.
    const int ppem = std::max(1, static_cast<int>(std::lround(size * face->units_per_EM / extent)));
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    const int baseline = static_cast<int>(std::lround(face->ascender * static_cast<double>(ppem) / face->units_per_EM));

    std::vector<Glyph> glyphs;
    std::string missing;
    std::vector<uint32_t> order(d.codes.begin(), d.codes.end());
    std::stable_partition(order.begin(), order.end(), [](uint32_t c) { return c == '?'; });
    for (uint32_t code : order) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " U+%04X", code);
            missing += hex;
            continue;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return fail(d.source, "glyph of code " + std::to_string(code) + " does not render"), 1;
        const FT_GlyphSlot slot = face->glyph;
        Glyph g;
        g.code = code;
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.rows = static_cast<int>(slot->bitmap.rows);
        g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.width; ++c)
                g.coverage[static_cast<size_t>(r * g.width + c)] = slot->bitmap.buffer[r * slot->bitmap.pitch + c];
        glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!missing.empty())
        std::fprintf(stderr, "fontgen: %s has no outline for%s; left out\n", d.source.c_str(), missing.c_str());
    if (glyphs.empty() || glyphs[0].code != '?')
        return fail(d.source, "the font has no '?' to draw missing codes with"), 1;

    // Rows of cells, one pixel apart, in the narrowest power-of-two width
    // whose packing is no taller than it is wide.
    int width = 64, height = 0;
    for (;; width *= 2) {
        int x = 1, y = 1;
        for (Glyph& g : glyphs) {
            if (x + g.advance + 1 > width) {
                x = 1;
                y += size + 1;
            }
            g.x = x;
            g.y = y;
            x += g.advance + 1;
        }
        height = y + size + 1;
        if (height <= width || width >= 4096)
            break;
    }
    int pow2 = 1;
    while (pow2 < height)
        pow2 *= 2;
    height = pow2;
    if (width > 4096 || height > 4096)
        return fail(outPath, "the glyphs do not fit a 4096 x 4096 image"), 1;

    std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    for (int i = 0; i < width * height; ++i) {
        image[static_cast<size_t>(i) * 4 + 0] = 255;
        image[static_cast<size_t>(i) * 4 + 1] = 255;
        image[static_cast<size_t>(i) * 4 + 2] = 255;
    }
    for (const Glyph& g : glyphs) {
        // The ink is clipped to the cell: the cell is the glyph's quad.
        for (int r = 0; r < g.rows; ++r) {
            const int cy = baseline - g.top + r;
            if (cy < 0 || cy >= size)
                continue;
            for (int c = 0; c < g.width; ++c) {
                const int cx = g.left + c;
                if (cx < 0 || cx >= g.advance)
                    continue;
                const size_t at = (static_cast<size_t>(g.y + cy) * static_cast<size_t>(width) + static_cast<size_t>(g.x + cx)) * 4;
                image[at + 3] = std::max(image[at + 3], g.coverage[static_cast<size_t>(r * g.width + c)]);
            }
        }
    }

    std::vector<uint8_t> out;
    put16(out, 2);
    put16(out, static_cast<uint32_t>(width));
    put16(out, static_cast<uint32_t>(height));
    out.insert(out.end(), image.begin(), image.end());
    put16(out, static_cast<uint32_t>(size));
    put16(out, static_cast<uint32_t>(glyphs.size()));
    for (const Glyph& g : glyphs) {
        put16(out, g.code);
        put16(out, static_cast<uint32_t>(g.x));
        put16(out, static_cast<uint32_t>(g.y));
        put16(out, static_cast<uint32_t>(g.advance));
    }
    std::ofstream file(outPath, std::ios::binary);
    if (!file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size())) || !file.flush())
        return fail(outPath, "cannot write"), 1;
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: fontgen build DESCRIPTION SIZE OUT\n       fontgen chars DESCRIPTION\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "build" && argc == 5) {
        int size = 0;
        try {
            size_t used = 0;
            size = std::stoi(argv[3], &used);
            if (used != std::string(argv[3]).size())
                size = 0;
        } catch (...) {
            size = 0;
        }
        if (size < 4 || size > 256)
            return fail(argv[3], "a size is 4 to 256 pixels"), 2;
        return build(argv[2], size, argv[4]);
    }
    if (command == "chars" && argc == 3) {
        Description d;
        if (!readDescription(argv[2], d))
            return 1;
        for (uint32_t c : d.codes)
            std::printf("U+%04X\n", c);
        return 0;
    }
    return usage();
}
