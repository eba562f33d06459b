// Text layout for the GUI: UCS-2 text broken into lines for a box width at
// a font size (word wrap, with optional Japanese and Korean line-breaking
// rules), the lines placed in the box by vertical and horizontal alignment
// or along a contour, the result measured, and text upper-cased. Every
// layout of the program goes through the GUI's one shared buffer: a layout
// is valid until the next one starts.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

#include <vector>

namespace GUI {
class cGUIBasicFont;
}

struct cGUITextLine {
    const Qd::u16* first = nullptr;
    Qd::s32 count = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    Qd::u8 forcedBreak = 0;
};

struct cGUITextLayout {
    std::vector<cGUITextLine> lines;
    float letterSpacing = 0.0f;
    float lineSpacing = 0.0f;
    float spaceWidth = 0.0f;
    float scale = 0.0f;
    float letterSpacingFactor = 1.0f;
    Qd::u8 japaneseBreaking = 0;
    Qd::u8 koreanBreaking = 0;
    // The font of the last layout (its design size places the glyphs).
    const GUI::cGUIBasicFont* font = nullptr;
};

struct cGUIMeasuredRect {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    Qd::s32 lineCount = 0;
    Qd::u8 forcedBreak = 0;
};

struct cGUIContourPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Alignment codes, one numbering for both directions.
enum cGUIAlign : Qd::s32 {
    kGuiAlignNone = 0,
    kGuiAlignTop = 1,
    kGuiAlignCentre = 2,
    kGuiAlignBottom = 3,
    kGuiAlignLeft = 4,
    kGuiAlignRight = 5,
    kGuiAlignCentredBlock = 6,
    kGuiAlignList = 7,
};

// The GUI's shared buffer.
cGUITextLayout& guiSharedLayout();

// Rounds toward zero to a multiple of 0.01.
float guiTruncHundredths(float v);

// The GUI scale of the parameter holder (1 without one).
float guiCurrentScale();

// First pass: lines and widths. A null font lays out nothing.
void guiLayoutText(cGUITextLayout& layout, Qd::PureUcs2 text, const GUI::cGUIBasicFont* font, float fontSize,
                   float boxWidth, float letterSpacingMultiplier);
// Second pass: the lines' x and y. A mode outside its direction's codes
// (the data gives them) is logged and leaves that direction as it is.
void guiAlignLayout(cGUITextLayout& layout, Qd::s32 vertical, Qd::s32 horizontal, float boxWidth, float boxHeight,
                    float indent, Qd::PureUcs2 prefix);
// Alignment whose left (4) or right (5) edge follows a contour sorted by
// ascending y.
void guiAlignLayoutToContour(cGUITextLayout& layout, Qd::s32 vertical, Qd::s32 horizontal, float boxWidth,
                             float boxHeight, const std::vector<cGUIContourPoint>& contour);
void guiMeasureLayout(cGUIMeasuredRect& rect, const cGUITextLayout& layout);
// Upper-cases min(source length, capacity) units into destination through
// the program's one table; returns the count written.
Qd::s32 guiToUpperUcs2(Qd::u16* destination, Qd::s32 capacity, Qd::PureUcs2 source);

// The line-breaking sets of the Japanese and Korean rules.
bool guiJapaneseNoStart(Qd::u16 c);
bool guiJapaneseNoEnd(Qd::u16 c);
bool guiJapaneseNoSplit(Qd::u16 c);
bool guiKoreanNoStart(Qd::u16 c);
bool guiKoreanNoEnd(Qd::u16 c);
