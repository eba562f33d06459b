// Drawing into the dot frame and text layout. Every draw is clipped to its
// rectangle and to the frame; a source dot is written only when it is below
// the palette's colour count, so transparent dots leave the frame alone.
#include "table/dmd/dmd_resources.h"

#include <algorithm>
#include <cstring>

void DotMatrixResources::clearFrame() { std::memset(frame, 0, sizeof frame); }

namespace {
Qd::s32 colourCountOf(const DotMatrixPalette* palette) {
    return palette ? std::min(palette->colourCount, 3) : 3;
}

void drawClipped(Qd::u8* frame, Qd::s32 colours, const DotMatrixImage& image, Qd::s64 x, Qd::s64 y, Qd::s64 clipX,
                 Qd::s64 clipY, Qd::s64 clipWidth, Qd::s64 clipHeight) {
    if (clipX < 0) {
        clipWidth += clipX;
        clipX = 0;
    }
    if (clipY < 0) {
        clipHeight += clipY;
        clipY = 0;
    }
    if (clipX + clipWidth > DmFrameWidth)
        clipWidth = DmFrameWidth - clipX;
    if (clipY + clipHeight > DmFrameHeight)
        clipHeight = DmFrameHeight - clipY;
    if (clipWidth <= 0 || clipHeight <= 0 || !image.dots)
        return;
    const Qd::s64 left = std::max(clipX, x), top = std::max(clipY, y);
    const Qd::s64 right = std::min(clipX + clipWidth - 1, x + image.width - 1);
    const Qd::s64 bottom = std::min(clipY + clipHeight - 1, y + image.height - 1);
    if (left > right || top > bottom)
        return;
    for (Qd::s64 row = top; row <= bottom; ++row) {
        Qd::u8* out = frame + row * DmFrameWidth;
        Qd::s64 index = (row - y) * image.width + (left - x);
        for (Qd::s64 col = left; col <= right; ++col, ++index) {
            Qd::u8 d = image.dot(static_cast<Qd::s32>(index));
            if (d < colours)
                out[col] = d;
        }
    }
}
} // namespace

void DotMatrixResources::drawFullFrame(const DotMatrixImage& image) {
    if (!image.dots)
        return;
    const Qd::s32 colours = colourCountOf(currentPalette);
    const Qd::s32 n = std::min(image.storedDots, DmFrameBytes);
    for (Qd::s32 i = 0; i < n; ++i) {
        Qd::u8 d = image.dot(i);
        if (d < colours)
            frame[i] = d;
    }
}

void DotMatrixResources::drawImage(const DotMatrixImage& image, Qd::s32 x, Qd::s32 y, Qd::s32 clipX, Qd::s32 clipY,
                                   Qd::s32 clipWidth, Qd::s32 clipHeight) {
    drawClipped(frame, colourCountOf(currentPalette), image, x, y, clipX, clipY, clipWidth, clipHeight);
}

void DotMatrixResources::drawText(const DotMatrixTextLayout& layout, Qd::s32 x, Qd::s32 y, Qd::s32 clipX,
                                  Qd::s32 clipY, Qd::s32 clipWidth, Qd::s32 clipHeight) {
    const Qd::s32 colours = colourCountOf(currentPalette);
    for (Qd::s32 i = 0; i < layout.count; ++i) {
        const DmPlacement& p = layout.entries[i];
        if (p.image)
            drawClipped(frame, colours, *p.image, static_cast<Qd::s64>(x) + p.x - 1,
                        static_cast<Qd::s64>(y) + p.y - 1, clipX, clipY, clipWidth, clipHeight);
    }
}

void DotMatrixTextLayout::layout(const DotMatrixFont& font, const Qd::u16* text, Qd::s32 n) {
    if (n < 0)
        n = 0;
    if (capacity < n || !entries) {
        // Room for a line of the display at once, so that a text that grows
        // by a character (a rising score), or a record laid out empty and
        // then reused, does not allocate again.
        constexpr Qd::s32 line = 32;
        const Qd::s32 room = n < line ? line : n;
        delete[] entries;
        entries = new DmPlacement[static_cast<size_t>(room)];
        capacity = room;
    }
    count = 0;
    width = 0;
    height = 0;
    Qd::s64 pen = 0;
    for (Qd::s32 i = 0; i < n; ++i) {
        const Qd::u16 c = text[i];
        if (c == 32 || c == 160) {
            pen += font.spaceAdvance;
            continue;
        }
        const DmGlyph* g = font.findGlyph(c);
        if (!g)
            continue; // a font that failed to load draws nothing
        entries[count++] = DmPlacement{g->image, static_cast<Qd::s32>(pen), 0};
        pen += static_cast<Qd::s64>(g->advance) + font.spacing;
    }
    width = static_cast<Qd::s32>(pen - font.spacing);
    height = font.lineHeight;
}
