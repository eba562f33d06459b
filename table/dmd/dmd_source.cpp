/*
 * Turns a text source into the packed bytes of a dot-matrix font, image or movie.
 * dmBuildFromSource splits the text into lines, takes the kind from the first line that is neither
 * empty nor a comment, and collects rows. rowsToGrid makes them a rectangular grid of values 0 to
 * 3, and the encoders write 16-bit sizes followed by dots packed four to a byte. Counts and sizes
 * are checked while parsing, because the encoders only cut numbers to 16 bits.
 */
#include "table/dmd/dmd_source.h"

#include "table/dmd/dmd_resources.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {
// The low byte goes first, so 0x0180 is written as 80 01; bits above the low 16 are dropped.
void putU16(std::vector<Qd::u8>& out, Qd::u32 v) {
    out.push_back(static_cast<Qd::u8>(v & 0xFF));
    out.push_back(static_cast<Qd::u8>((v >> 8) & 0xFF));
}

// Starts on a new byte at the end of out. The first of four dots takes the lowest two bits: 1, 2,
// 3, 0 gives 1 + 8 + 48 = 57. A last group of fewer than four leaves its upper bits 0. dots must
// hold at least count values.
void packDots(std::vector<Qd::u8>& out, const std::vector<Qd::u8>& dots, size_t count) {
    size_t start = out.size();
    out.resize(start + (count + 3) / 4, 0);
    for (size_t i = 0; i < count; ++i)
        out[start + i / 4] |= static_cast<Qd::u8>((dots[i] & 3) << ((i % 4) * 2));
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // getline splits at the line feed only; with CR LF endings the leftover character would
        // break exact comparisons such as the one with "end".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool isComment(const std::string& line) { return !line.empty() && line[0] == ';'; }

std::string firstWord(const std::string& line) {
    size_t end = line.find(' ');
    // Without a blank, find gives npos and substr returns the whole line.
    return line.substr(0, end);
}

// Dot value of a source character; -1 for a character that is none.
int dotOf(char c, bool font) {
    switch (c) {
    case '#':
        return 2;
    case '+':
        return 1;
    case 'o':
        return 0;
    case '.':
    case ' ':
        return font ? 3 : 0;
    case '_':
        return font ? -1 : 3;
    default:
        return -1;
    }
}

// The grid is as wide as the longest row and never below the minimum size; dots that no row
// supplies keep the fill value, 3 (transparent) in fonts and 0 (unlit) elsewhere. On an unknown
// dot it returns with the grid partly filled, so callers drop it.
bool rowsToGrid(const std::vector<std::string>& rows, bool font, Qd::s32 minWidth, Qd::s32 minHeight,
                DmDotGrid& grid, std::string& error, size_t firstLine) {
    size_t width = static_cast<size_t>(minWidth);
    for (const std::string& r : rows)
        width = std::max(width, r.size());
    size_t height = std::max(rows.size(), static_cast<size_t>(minHeight));
    // The side limits are tested first: both sides are later stored in 16 bits, and once they
    // hold, the product fits even a 32-bit size_t.
    if (width > 0xFFFF || height > 0xFFFF || static_cast<Qd::s64>(width * height) > DmMaxImageDots) {
        error = "line " + std::to_string(firstLine) + ": image too large";
        return false;
    }
    grid.width = static_cast<Qd::s32>(width);
    grid.height = static_cast<Qd::s32>(height);
    grid.dots.assign(width * height, font ? 3 : 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            int d = dotOf(rows[y][x], font);
            if (d < 0) {
                error = "line " + std::to_string(firstLine + y) + ": unknown dot '" + rows[y][x] + "'";
                return false;
            }
            grid.dots[y * width + x] = static_cast<Qd::u8>(d);
        }
    return true;
}

// A single character stands for its own byte value, and U+0041 gives 0x41. A character of several
// UTF-8 bytes is longer than one and has to be written in the U+ form.
bool parseCode(const std::string& word, Qd::u16& code) {
    if (word.size() == 1) {
        code = static_cast<unsigned char>(word[0]);
        return true;
    }
    if (word.size() > 2 && word[0] == 'U' && word[1] == '+') {
        char* end = nullptr;
        long v = std::strtol(word.c_str() + 2, &end, 16);
        if (*end || v < 0 || v > 0xFFFF)
            return false;
        code = static_cast<Qd::u16>(v);
        return true;
    }
    return false;
}
} // namespace

std::vector<Qd::u8> dmEncodePlainImage(const DmDotGrid& grid) {
    std::vector<Qd::u8> out;
    putU16(out, static_cast<Qd::u32>(grid.width));
    putU16(out, static_cast<Qd::u32>(grid.height));
    // floor(w * h / 4) bytes: the last 1 to 3 dots of an odd count are not stored.
    size_t count = static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height);
    packDots(out, grid.dots, count - count % 4);
    return out;
}

std::vector<Qd::u8> dmEncodeOutlinedImage(const DmDotGrid& grid) {
    std::vector<Qd::u8> out;
    putU16(out, static_cast<Qd::u32>(grid.width));
    putU16(out, static_cast<Qd::u32>(grid.height));
    packDots(out, grid.dots, static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height));
    return out;
}

// Glyph records follow each other without offsets; the length of each one follows from the width
// and height in its image header.
std::vector<Qd::u8> dmEncodeFont(const std::vector<DmGlyphSource>& glyphs) {
    std::vector<Qd::u8> out;
    putU16(out, static_cast<Qd::u32>(glyphs.size()));
    for (const DmGlyphSource& g : glyphs) {
        putU16(out, g.code);
        putU16(out, g.advance);
        std::vector<Qd::u8> image = dmEncodeOutlinedImage(g.grid);
        out.insert(out.end(), image.begin(), image.end());
    }
    return out;
}

std::vector<Qd::u8> dmEncodeMovie(const std::vector<DmDotGrid>& frames) {
    std::vector<Qd::u8> out;
    putU16(out, static_cast<Qd::u32>(frames.size()));
    for (const DmDotGrid& f : frames) {
        std::vector<Qd::u8> image = dmEncodePlainImage(f);
        out.insert(out.end(), image.begin(), image.end());
    }
    return out;
}

// member is assigned only on success, while kindOut is set as soon as a kind line is found, even
// an unknown one.
bool dmBuildFromSource(const std::string& text, std::vector<Qd::u8>& member, std::string& error,
                       std::string* kindOut) {
    std::vector<std::string> lines = splitLines(text);
    size_t i = 0;
    while (i < lines.size() && (lines[i].empty() || isComment(lines[i])))
        ++i;
    if (i == lines.size()) {
        error = "empty source";
        return false;
    }
    const std::string kind = lines[i++];
    if (kindOut)
        *kindOut = kind;
    auto at = [](size_t n) { return "line " + std::to_string(n + 1) + ": "; };
    if (kind == "image") {
        std::vector<std::string> rows;
        size_t first = i + 1;
        for (; i < lines.size(); ++i)
            if (!isComment(lines[i]))
                rows.push_back(lines[i]);
        // Empty lines at the end are not rows, but those between rows stay and become unlit rows.
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        DmDotGrid grid;
        if (!rowsToGrid(rows, false, 0, 0, grid, error, first))
            return false;
        member = dmEncodePlainImage(grid);
        return true;
    }
    if (kind == "font") {
        std::vector<DmGlyphSource> glyphs;
        while (i < lines.size()) {
            const std::string& line = lines[i];
            if (line.empty() || isComment(line)) {
                ++i;
                continue;
            }
            std::istringstream words(line);
            std::string keyword, codeWord;
            // A line that ends before the number leaves this at -1, which the range test below
            // refuses.
            long advance = -1;
            words >> keyword >> codeWord >> advance;
            DmGlyphSource g;
            if (keyword != "glyph" || !parseCode(codeWord, g.code) || advance < 0 || advance > 0xFFFF) {
                error = at(i) + "expected 'glyph C ADVANCE'";
                return false;
            }
            g.advance = static_cast<Qd::u16>(advance);
            std::vector<std::string> rows;
            size_t first = ++i + 1;
            // Comments are not skipped here: a ';' inside a glyph reaches dotOf and is refused as
            // an unknown dot.
            while (i < lines.size() && lines[i] != "end")
                rows.push_back(lines[i++]);
            if (i == lines.size()) {
                error = at(first - 2) + "glyph without 'end'";
                return false;
            }
            ++i;
            if (!rowsToGrid(rows, true, 0, 0, g.grid, error, first))
                return false;
            glyphs.push_back(std::move(g));
        }
        if (glyphs.empty() || glyphs.size() > 0xFFFF) {
            error = "a font needs 1 to 65535 glyphs";
            return false;
        }
        member = dmEncodeFont(glyphs);
        return true;
    }
    if (kind == "movie") {
        std::vector<DmDotGrid> frames;
        while (i < lines.size()) {
            const std::string& line = lines[i];
            if (line.empty() || isComment(line)) {
                ++i;
                continue;
            }
            std::string keyword = firstWord(line);
            if (keyword == "hold") {
                long n = std::strtol(line.c_str() + 4, nullptr, 10);
                if (frames.empty() || n < 0 || n > 0xFFFF) {
                    error = at(i) + "'hold N' needs a frame before it";
                    return false;
                }
                // The count leaves out the frame itself: "hold 3" makes four equal frames in a
                // row. push_back accepts an element of its own vector even when it reallocates.
                for (long k = 0; k < n; ++k)
                    frames.push_back(frames.back());
                ++i;
                continue;
            }
            if (keyword != "frame") {
                error = at(i) + "expected 'frame' or 'hold N'";
                return false;
            }
            std::vector<std::string> rows;
            size_t first = ++i + 1;
            while (i < lines.size() && lines[i] != "end")
                rows.push_back(lines[i++]);
            if (i == lines.size()) {
                error = at(first - 2) + "frame without 'end'";
                return false;
            }
            ++i;
            DmDotGrid grid;
            // rowsToGrid takes the frame size as a minimum and would grow past it, so both limits
            // are checked before the call and each frame comes out at exactly the frame size.
            if (rows.size() > static_cast<size_t>(DmFrameHeight)) {
                error = at(first - 1) + "a frame has at most 32 rows";
                return false;
            }
            for (const std::string& r : rows)
                if (r.size() > static_cast<size_t>(DmFrameWidth)) {
                    error = at(first - 1) + "a frame row has at most 128 dots";
                    return false;
                }
            if (!rowsToGrid(rows, false, DmFrameWidth, DmFrameHeight, grid, error, first))
                return false;
            frames.push_back(std::move(grid));
        }
        // Held copies count too, since the total goes into the 16-bit field at the start of the
        // member. Unlike a font, a movie may be empty.
        if (frames.size() > 0xFFFF) {
            error = "a movie has at most 65535 frames";
            return false;
        }
        member = dmEncodeMovie(frames);
        return true;
    }
    error = at(i - 1) + "unknown kind '" + kind + "' (font, image or movie)";
    return false;
}
