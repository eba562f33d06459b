// Drawing into the frame: clipping, the drawing rule, full frames and text.
#include "tests/dmd/dmd_test_support.h"

#include "table/dmd/dmd_source.h"

#include <gtest/gtest.h>

namespace {
// A resource set with a current palette and no engine, which is enough to draw images and text
// into r.frame and inspect the dots.
struct Canvas {
    DotMatrixResources r;
    DotMatrixPalette* palette;
    Canvas() {
        palette = r.createPalette();
        dmApplyColorPreset(*palette, 0);
        r.currentPalette = palette;
    }
    // The grid is encoded and loaded back, so the tests draw an image as the loader stores it. The
    // arena is set before the load, and r must outlive the returned pointer.
    DotMatrixImage* image(const DmDotGrid& g) {
        auto* i = r.arena.make<DotMatrixImage>();
        i->arena = &r.arena;
        std::vector<Qd::u8> bytes = dmEncodePlainImage(g);
        EXPECT_TRUE(dmLoad(*i, bytes));
        return i;
    }
    Qd::s32 lit() const {
        Qd::s32 n = 0;
        for (Qd::u8 d : r.frame)
            n += d != 0;
        return n;
    }
    // The three characters cover shades 0 to 2, so the tests use it only on rows holding those.
    std::string row(Qd::s32 y, Qd::s32 x0, Qd::s32 n) const {
        std::string s;
        for (Qd::s32 x = x0; x < x0 + n; ++x)
            s += ".+#"[r.frame[y * DmFrameWidth + x]];
        return s;
    }
};

DmDotGrid solid(Qd::s32 w, Qd::s32 h, Qd::u8 v) {
    return DmDotGrid{w, h, std::vector<Qd::u8>(static_cast<size_t>(w * h), v)};
}
} // namespace

// The image is 8 x 4 dots of shade 2, so the lit count is visible columns times visible rows. A
// clip from -5 with width 10 ends before column 5, leaving columns 0 to 4: 5 * 4 = 20 dots.
TEST(DmdDraw, ClipsAgainstRectangleAndFrame) {
    struct Case {
        const char* what;
        Qd::s32 x, y, cx, cy, cw, ch;
        Qd::s32 lit;
        Qd::s32 firstColumn, lastColumn;
    } cases[] = {
        {"negative clip origin shrinks by the overhang", 0, 0, -5, 0, 10, 32, 4 * 5, 0, 4},
        {"a single visible column at x = 127", 127, 0, 0, 0, 128, 32, 4, 127, 127},
        {"entirely left of the frame", -8, 0, 0, 0, 128, 32, 0, -1, -1},
        {"entirely below the frame", 0, 40, 0, 0, 128, 32, 0, -1, -1},
        {"empty clip", 0, 0, 10, 0, 0, 32, 0, -1, -1},
        {"clip past the right edge", 124, 0, 120, 0, 50, 32, 4 * 4, 124, 127},
        {"far outside positions", 2147483000, -2147483000, 0, 0, 128, 32, 0, -1, -1},
    };
    for (const Case& c : cases) {
        // A new canvas for each case, since drawing doesn't erase earlier dots and lit() would
        // count them too.
        Canvas k;
        DotMatrixImage* img = k.image(solid(8, 4, 2));
        k.r.drawImage(*img, c.x, c.y, c.cx, c.cy, c.cw, c.ch);
        EXPECT_EQ(k.lit(), c.lit) << c.what;
        // -1 marks a case that draws nothing, where the count of 0 is the whole check.
        if (c.firstColumn >= 0) {
            EXPECT_EQ(k.r.frame[c.firstColumn], 2) << c.what;
            EXPECT_EQ(k.r.frame[c.lastColumn], 2) << c.what;
            // After column 127 the next index is column 0 of row 1, which the image may well have
            // lit.
            if (c.lastColumn + 1 < DmFrameWidth) {
                EXPECT_EQ(k.r.frame[c.lastColumn + 1], 0) << c.what;
            }
        }
    }
}

TEST(DmdDraw, TransparentDotsLeaveTheFrame) {
    Canvas k;
    k.r.frame[0] = 1;
    k.r.frame[1] = 1;
    // Shade 3 leaves the dot below, while shade 0 overwrites it: over 1, 1, 0, 0 the dots 3, 0, 2,
    // 3 give 1, 0, 2, 0.
    DotMatrixImage* img = k.image(DmDotGrid{4, 1, {3, 0, 2, 3}});
    k.r.drawImage(*img, 0, 0, 0, 0, 128, 32);
    EXPECT_EQ(k.row(0, 0, 4), "+.#.");
}

TEST(DmdDraw, FullFrameDrawsOnlyTheStoredDots) {
    Canvas k;
    k.r.drawFullFrame(*k.image(solid(128, 32, 1)));
    EXPECT_EQ(k.lit(), DmFrameBytes);
    Canvas small;
    // 9 x 9 = 81 dots, 80 stored: drawn in storage order, nothing beyond.
    small.r.drawFullFrame(*small.image(solid(9, 9, 2)));
    // The dots run on from index 0 without a break after 9, so they fill columns 0 to 79 of the
    // top row.
    EXPECT_EQ(small.lit(), 80);
    EXPECT_EQ(small.r.frame[79], 2);
    EXPECT_EQ(small.r.frame[80], 0);
}

TEST(DmdText, LayoutPlacesGlyphsWithSpacingAndSpaces) {
    DotMatrixResources r;
    DotMatrixFont* font = r.createFont("f", 1, 3, 0);
    ASSERT_TRUE(dmLoad(*font, dmMember("test_font.txt")));
    DotMatrixTextLayout layout;
    const Qd::u16 aSpaceB[] = {'A', ' ', 'B'};
    layout.layout(*font, aSpaceB, 3);
    ASSERT_EQ(layout.count, 2);
    EXPECT_EQ(layout.entries[0].x, 0);
    EXPECT_EQ(layout.entries[1].x, 5 + 1 + 3);
    // The spacing after the last glyph is not counted: 6 + 3 + 6 - 1 = 14. By the same sum an
    // empty text has width 0 - 1 = -1, as checked below.
    EXPECT_EQ(layout.width, 5 + 1 + 3 + 5);
    EXPECT_EQ(layout.height, 7);
    // 'Q' has no glyph and falls back to '0', 3 dots wide; 0xA0 advances like a space and adds no
    // entry. 'A' therefore starts at 3 + 1 + 3 = 7.
    const Qd::u16 missing[] = {'Q', 0xA0, 'A'};
    layout.layout(*font, missing, 3);
    ASSERT_EQ(layout.count, 2);
    EXPECT_EQ(layout.entries[0].image, font->findGlyph('0')->image);
    EXPECT_EQ(layout.entries[1].x, 3 + 1 + 3);
    layout.layout(*font, nullptr, 0);
    EXPECT_EQ(layout.width, -1);
    // Room for a line of the display, kept by the empty layout.
    EXPECT_EQ(layout.capacity, 32);
}

TEST(DmdText, DrawTakesBackTheOutlineMargin) {
    Canvas k;
    DotMatrixFont* font = k.r.createFont("f", 1, 3, 0);
    ASSERT_TRUE(dmLoad(*font, dmMember("test_font.txt")));
    DotMatrixTextLayout layout;
    const Qd::u16 a[] = {'A'};
    layout.layout(*font, a, 1);
    k.r.clearFrame();
    k.r.drawText(layout, 10, 5, 0, 0, 128, 32);
    // The glyph's first row ".##." lands on row 5 from column 10.
    EXPECT_EQ(k.row(5, 10, 4), ".##.");
    EXPECT_EQ(k.row(7, 10, 4), "####");
    DotMatrixFont empty;
    // This font has no glyphs, so even the fallback to '0' finds nothing and the character is
    // dropped.
    layout.layout(empty, a, 1);
    EXPECT_EQ(layout.count, 0);
}
