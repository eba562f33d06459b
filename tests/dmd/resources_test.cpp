// Loaders of the three member formats, the shared dot cache, palettes and
// the load queue.
#include "tests/dmd/dmd_test_support.h"

#include "table/dmd/dmd_source.h"

#include <gtest/gtest.h>

namespace {
// The dots run row by row, so the vector should hold w * h values.
DmDotGrid grid(Qd::s32 w, Qd::s32 h, std::vector<Qd::u8> dots) { return DmDotGrid{w, h, std::move(dots)}; }

// Draws dots 0, 1, 2 and 3 as '.', '+', '#' and '_', where 3 is transparent. The value indexes the
// literal directly, so it must stay within 0 to 3.
std::string imageAscii(const DotMatrixImage& image) {
    std::string out;
    for (Qd::s32 y = 0; y < image.height; ++y) {
        for (Qd::s32 x = 0; x < image.width; ++x)
            out += ".+#_"[image.dot(y * image.width + x)];
        out += '\n';
    }
    return out;
}

// Images come from the arena of r and also point to it for their own buffers, so they must not be
// used after the Set is gone. An outline of -1 selects the plain format; 0 and 3 select the glyph
// format with that value as the ring.
struct Set {
    DotMatrixResources r;
    DotMatrixImage* glyphImage(Qd::s32 outline) {
        auto* image = r.arena.make<DotMatrixImage>();
        image->arena = &r.arena;
        image->outline = outline;
        return image;
    }
};
} // namespace

// Nine dots at four per byte give 9 / 4 = 2 data bytes after the four-byte header, which leaves
// room for eight dots.
TEST(DmdImages, PlainImageKeepsFloorOfDotsOverFourBytes) {
    std::vector<Qd::u8> member = dmEncodePlainImage(grid(3, 3, {2, 1, 0, 1, 2, 1, 0, 1, 2}));
    ASSERT_EQ(member.size(), 4u + 2u);
    Set s;
    DotMatrixImage* image = s.glyphImage(-1);
    ASSERT_TRUE(dmLoad(*image, member));
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->storedDots, 8);
    // The ninth dot has no bits and reads as transparent.
    EXPECT_EQ(imageAscii(*image), "#+.\n+#+\n.+_\n");
}

TEST(DmdImages, OutlinedGlyphGainsAMarginAndARing) {
    // 3 x 3 glyph: a cross of full dots; 9 dots in 3 bytes, the stream
    // crossing bytes mid-row.
    std::vector<Qd::u8> member = dmEncodeOutlinedImage(grid(3, 3, {3, 2, 3, 2, 2, 2, 3, 2, 3}));
    // Here the data size rounds up: nine dots take three bytes, so the last dot is kept, unlike in
    // the plain format.
    ASSERT_EQ(member.size(), 4u + 3u);
    Set s;
    DotMatrixImage* black = s.glyphImage(0);
    ASSERT_TRUE(dmLoad(*black, member));
    EXPECT_EQ(black->width, 5);
    EXPECT_EQ(black->height, 5);
    // The ring fills transparent dots that touch the glyph from the side. In the top row the
    // middle dot lies above a full one and turns black, while its neighbours touch the glyph only
    // diagonally and stay clear.
    EXPECT_EQ(imageAscii(*black), "__.__\n_.#._\n.###.\n_.#._\n__.__\n");
    // Outline 3 writes the ring as transparent, so the margin is still added but nothing is drawn
    // in it.
    DotMatrixImage* clear = s.glyphImage(3);
    ASSERT_TRUE(dmLoad(*clear, member));
    EXPECT_EQ(imageAscii(*clear), "_____\n__#__\n_###_\n__#__\n_____\n");
}

TEST(DmdImages, GlyphStreamCrossesBytesMidRow) {
    // 3 x 2: dots 0..3 fill the first byte, so row 1 starts with dot 3 of
    // byte 0 and continues in byte 1.
    std::vector<Qd::u8> member = {3, 0, 2, 0, 0b01100010, 0b00001011};
    Set s;
    DotMatrixImage* image = s.glyphImage(3);
    ASSERT_TRUE(dmLoad(*image, member));
    // Each byte is read from its low bits up: 01100010 gives 2, 0, 2, 1 and 00001011 goes on with
    // 3, 2. The rows are therefore "#.#" and "+_#", inside the transparent margin.
    EXPECT_EQ(imageAscii(*image), "_____\n_#.#_\n_+_#_\n_____\n");
}

// A 4 x 4 plain image needs four data bytes and gets one. The 65535 x 65535 headers carry no data,
// yet the error names the size, so the limit is checked before the data is read. After each
// refusal the image holds no dots.
TEST(DmdImages, HostileHeadersAreRefused) {
    struct Case {
        std::vector<Qd::u8> bytes;
        Qd::s32 outline;
        const char* error;
    } cases[] = {
        {{}, -1, "short read"},
        {{4, 0}, -1, "short read"},
        {{4, 0, 4, 0, 0xFF}, -1, "short read"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1, "image too large"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, "glyph too large"},
        {{2, 0, 2, 0}, 0, "short read"},
    };
    for (const Case& c : cases) {
        Set s;
        DotMatrixImage* image = s.glyphImage(c.outline);
        std::string error;
        EXPECT_FALSE(dmLoad(*image, c.bytes, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(image->dots, nullptr);
    }
}

TEST(DmdFonts, LoadSortsByCodeAndTakesTheLowestGlyphsHeight) {
    // The cache is shared by all resource sets in the process, so it is emptied first to keep
    // earlier tests out.
    DotMatrixImage::clearSharedCache();
    DotMatrixResources r;
    DotMatrixFont* font = r.createFont("f", 1, 3, 0);
    ASSERT_TRUE(dmLoad(*font, dmMember("test_font.txt")));
    ASSERT_EQ(font->glyphs.count(), 4);
    EXPECT_EQ(font->glyphs[0].code, '0');
    EXPECT_EQ(font->glyphs[1].code, 'A');
    EXPECT_EQ(font->glyphs[3].code, 'W');
    // The line height is 7 although W is 8 high, so it can't be taken as the height of the tallest
    // glyph.
    EXPECT_EQ(font->lineHeight, 7);
    EXPECT_EQ(font->glyphs[3].image->height, 8);
    EXPECT_EQ(font->findGlyph('B')->advance, 5);
    // An unknown code falls back to the first glyph in code order, here '0'.
    EXPECT_EQ(font->findGlyph('Z')->code, '0');
}

TEST(DmdFonts, EqualGlyphsShareOneBufferThatOutlivesTheCache) {
    DotMatrixImage::clearSharedCache();
    DotMatrixResources r;
    DotMatrixFont* a = r.createFont("a", 1, 3, 0);
    DotMatrixFont* b = r.createFont("b", 2, 4, 0);
    ASSERT_TRUE(dmLoad(*a, dmMember("test_font.txt")));
    EXPECT_EQ(DotMatrixImage::sharedCacheCount(), 4);
    ASSERT_TRUE(dmLoad(*b, dmMember("test_font.txt")));
    // The second font has different creation arguments but the same dots, so it adds no entries,
    // and the pointers compared next are equal.
    EXPECT_EQ(DotMatrixImage::sharedCacheCount(), 4);
    EXPECT_EQ(a->glyphs[1].image->dots, b->glyphs[1].image->dots);
    const std::string before = imageAscii(*a->glyphs[1].image);
    DotMatrixImage::clearSharedCache();
    EXPECT_EQ(DotMatrixImage::sharedCacheCount(), 0);
    // Clearing the cache forgets its entries but doesn't free buffers that loaded fonts still use.
    EXPECT_EQ(imageAscii(*b->glyphs[1].image), before);
}

TEST(DmdFonts, ASetThatGoesEmptiesTheCacheOfItsBuffers) {
    DotMatrixImage::clearSharedCache();
    {
        // The inner scope destroys the set before the last check; nothing else clears the cache in
        // between.
        DotMatrixResources r;
        ASSERT_TRUE(dmLoad(*r.createFont("a", 1, 3, 0), dmMember("test_font.txt")));
        EXPECT_GT(DotMatrixImage::sharedCacheCount(), 0);
    }
    EXPECT_EQ(DotMatrixImage::sharedCacheCount(), 0);
}

TEST(DmdFonts, EmptyAndBrokenFontsAreRefused) {
    DotMatrixResources r;
    DotMatrixFont* font = r.createFont("f", 1, 3, 0);
    std::string error;
    EXPECT_FALSE(dmLoad(*font, {0, 0}, &error));
    EXPECT_EQ(error, "font has no glyphs");
    EXPECT_EQ(font->glyphs.count(), 0);
    // With no glyphs there is no first one to fall back to, so callers must expect null here.
    EXPECT_EQ(font->findGlyph('A'), nullptr);
    std::vector<Qd::u8> truncated = dmMember("test_font.txt");
    // One missing byte refuses the whole font, so no partly loaded glyph list is left behind.
    truncated.resize(truncated.size() - 1);
    EXPECT_FALSE(dmLoad(*font, truncated, &error));
    EXPECT_EQ(font->glyphs.count(), 0);
}

TEST(DmdMovies, LoadRewindsAndMakesTheSpeedPositive) {
    DotMatrixResources r;
    DotMatrixMovie* m = r.createMovie("m", -25.0f);
    m->position = 3.0f;
    ASSERT_TRUE(dmLoad(*m, dmMember("test_movie.txt")));
    EXPECT_EQ(m->frameCount, 10);
    // Loading overwrites the position 3.0 set above and turns the speed of -25 into 25.
    EXPECT_EQ(m->position, 0.0f);
    EXPECT_EQ(m->speed, 25.0f);
    EXPECT_EQ(m->frames[9].width, 128);
    EXPECT_EQ(m->frames[9].dot(9), 2);
    EXPECT_EQ(m->frames[9].dot(10), 0);
    EXPECT_EQ(m->frames[9].outline, -1);
    std::vector<Qd::u8> cut = dmMember("test_movie.txt");
    // This reloads a movie that already has ten frames: the failed load leaves it with none, not
    // with the old ones.
    cut.resize(cut.size() - 100);
    EXPECT_FALSE(dmLoad(*m, cut));
    EXPECT_EQ(m->frameCount, 0);
    EXPECT_EQ(m->currentImage(), nullptr);
}

// Each shade takes four colours, so shade 2 starts at index 8. Preset numbers outside the range
// are held to the nearest end: 99 gives the last preset and -4 the first.
TEST(DmdPalettes, PresetShadesFollowTheirLevels) {
    DotMatrixPalette p;
    dmApplyColorPreset(p, 0);
    const Qd::u32 shade0[4] = {0xFF333300, 0xD0000000, 0xC8000000, 0xC8000000};
    const Qd::u32 shade2[4] = {0xFFFFFF00, 0xD0999900, 0xC8333300, 0xC8999900};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.colours[i], shade0[i]);
        EXPECT_EQ(p.colours[8 + i], shade2[i]);
    }
    dmApplyColorPreset(p, 99);
    EXPECT_EQ(p.colours[8], 0xFFFF6666u);
    dmApplyColorPreset(p, -4);
    EXPECT_EQ(p.colours[8], 0xFFFFFF00u);
}

TEST(DmdLoadQueue, LoadsByPrefixedNameAndReportsMissingMembers) {
    DmMemoryFiles files;
    files.members["tbl/dotmatrix/font.dmf"] = dmMember("test_font.txt");
    files.members["tbl/dotmatrix/intro.dmm"] = dmMember("test_movie.txt");
    DotMatrixResources r;
    // The prefix must be set before the resources are created, because the load name already
    // contains it before the queue runs.
    r.prefix = "tbl/dotmatrix/";
    DotMatrixMovie* movie = r.createMovie("intro.dmm", 30.0f);
    DotMatrixFont* font = r.createFont("font.dmf", 1, 3, 0);
    DotMatrixFont* missing = r.createFont("nope.dmf", 1, 3, 0);
    EXPECT_EQ(font->loadName, "tbl/dotmatrix/font.dmf");
    std::vector<std::string> errors;
    // The result counts failures, not loads: two members load and one is missing. The failed one
    // leaves the queue too, so it isn't tried again by a later call.
    EXPECT_EQ(r.loadQueued(files, &errors), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "tbl/dotmatrix/nope.dmf: member not found");
    EXPECT_EQ(movie->frameCount, 10);
    EXPECT_EQ(font->glyphs.count(), 4);
    EXPECT_EQ(missing->glyphs.count(), 0);
    EXPECT_EQ(r.movies.count(), 1);
    EXPECT_EQ(r.queuedCount(), 0);
}
