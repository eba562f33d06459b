// The writers of the three dot-matrix member formats, and the text sources
// the project authors them in (ASCII-art glyphs, images and movie frames).
//
// A source starts with its kind, "font", "image" or "movie"; a line that
// starts with ';' is a comment (outside glyph and frame rows). Dots: '#' full, '+' half, 'o' unlit, and in fonts '.' or
// a blank is transparent; in images and movies '.' or a blank is unlit and
// '_' transparent.
//   font:  "glyph C ADVANCE" (C one character or U+XXXX), rows, "end"
//   image: rows up to the end
//   movie: "frame", up to 32 rows of up to 128 dots (the rest unlit), "end";
//          "hold N" repeats the last frame N more times
#pragma once
#include "engine/core/types.h"

#include <string>
#include <vector>

struct DmDotGrid {
    Qd::s32 width = 0;
    Qd::s32 height = 0;
    std::vector<Qd::u8> dots; // row-major, values 0 to 3
};

struct DmGlyphSource {
    Qd::u16 code = 0;
    Qd::u16 advance = 0;
    DmDotGrid grid;
};

// Member bytes.
std::vector<Qd::u8> dmEncodePlainImage(const DmDotGrid& grid);
// The glyph's dots as one continuous 2-bit stream (ceil(w * h / 4) bytes).
std::vector<Qd::u8> dmEncodeOutlinedImage(const DmDotGrid& grid);
std::vector<Qd::u8> dmEncodeFont(const std::vector<DmGlyphSource>& glyphs);
std::vector<Qd::u8> dmEncodeMovie(const std::vector<DmDotGrid>& frames);

// A source text turned into member bytes; false with a line-numbered error.
bool dmBuildFromSource(const std::string& text, std::vector<Qd::u8>& member, std::string& error,
                       std::string* kind = nullptr);
