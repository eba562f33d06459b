/*
 * Breaks UCS-2 text into measured lines, then places those lines in a box or along a contour.
 * guiLayoutText adds one glyph at a time and calls wrap when the line grows past the box width;
 * findBreak picks the break and trim settles the finished line's width. Alignment reads those
 * settled widths and heights, and measuring reads the aligned positions, so the calls go layout,
 * align, measure. Lines point into the caller's text instead of copying it, so that text has to
 * outlive the layout.
 */
#include "gui/framework/text_layout.h"

#include "gui/framework/font_qd.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"

#include <algorithm>
#include <cmath>

using Qd::PureUcs2;
using Qd::s32;
using Qd::u16;

namespace {

// findBreak refuses a break directly before one of these. inSet scans the whole array, so the
// order of entries carries no meaning.
constexpr u16 kJapaneseNoStart[] = {
    0x0029, 0x005D, 0xFF5D, 0x3015, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3019, 0x3017, 0x301F, 0x2019,
    0x201D, 0xFF60, 0x00BB, 0x30FD, 0x30FE, 0x30FC, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087,
    0x308E, 0x3095, 0x3096, 0x31F0, 0x31F1, 0x31F2, 0x31F3, 0x31F4, 0x31F5, 0x31F6, 0x31F7, 0x31F8, 0x31F9,
    0x31FA, 0x31FB, 0x31FC, 0x31FD, 0x31FE, 0x31FF, 0x3005, 0x2010, 0x30A0, 0x2013, 0x301C, 0x003F, 0x0021,
    0x203C, 0x2047, 0x2048, 0x2049, 0x30FB, 0x3001, 0x003A, 0x003B, 0x002C, 0x3002, 0x002E, 0x30C3};
// A break directly after one of these is refused, so the character moves to the next line together
// with what follows it.
constexpr u16 kJapaneseNoEnd[] = {0x0028, 0x005B, 0xFF5B, 0x3014, 0x3008, 0x300A, 0x300C, 0x300E,
                                  0x3010, 0x3018, 0x3016, 0x301D, 0x2018, 0x201C, 0xFF5F, 0x00AB};
constexpr u16 kJapaneseNoSplit[] = {0x2014, 0x2026, 0x2025, 0x3033, 0x3034, 0x3035};
constexpr u16 kKoreanNoStart[] = {0x0021, 0x0025, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D,
                                  0x007D, 0x00A2, 0x00B0, 0x2019, 0x201D, 0x2020, 0x2021, 0x2103, 0x3006,
                                  0x3008, 0x300A, 0x300C, 0x300E, 0x3015, 0xFF01, 0xFF05, 0xFF09, 0xFF0C,
                                  0xFF0E, 0xFF1A, 0xFF1B, 0xFF1E, 0xFF3D, 0xFF5D};
constexpr u16 kKoreanNoEnd[] = {0x0024, 0x0028, 0x005B, 0x005C, 0x007B, 0x00A3, 0x00A5, 0x2018,
                                0x201C, 0x3005, 0x3007, 0x3009, 0x300B, 0x300D, 0x3014, 0xFF04,
                                0xFF08, 0xFF3B, 0xFF5B, 0xFF60, 0xFFE5, 0xFFE6, 0x0020, 0x0023};

template <size_t N> bool inSet(const u16 (&set)[N], u16 c) { return std::find(set, set + N, c) != set + N; }

bool isSpace(u16 c) { return c == 0x20; }

float advanceOf(const GUI::cGUIBasicFont& font, u16 c) { return font.GetGlyph(c).advance; }

// The design size loses its fraction before scaling: 20.7 at scale 2 gives 40, plus the line
// spacing.
float lineHeight(const cGUITextLayout& layout)
{
    return std::trunc(layout.font ? layout.font->designSize : 0.0f) * layout.scale + layout.lineSpacing;
}

// The height is fixed here, so scale and line spacing must be set before the first line starts.
void startLine(cGUITextLayout& layout, const u16* first)
{
    cGUITextLine line;
    line.first = first;
    line.height = lineHeight(layout);
    layout.lines.push_back(line);
}

// Finishes a line: drops trailing line feeds, spaces and no-break spaces, then adds the letter
// spacing that the running width leaves out. Five remaining characters get four gaps. It must run
// exactly once per line, as a second call would add the gaps again. A line of nothing but blanks
// ends with count 0 and width 0.
void trim(cGUITextLayout& layout, cGUITextLine& line)
{
    while (line.count > 0) {
        const u16 c = line.first[line.count - 1];
        if (c == 0x0A) {
            --line.count;
        } else if (c == 0x20 || c == 0xA0) {
            --line.count;
            line.width -= layout.spaceWidth;
        } else {
            line.width += static_cast<float>(line.count - 1) * layout.letterSpacing;
            return;
        }
    }
    line.width = 0.0f;
}

// The break index of an overflowing line (-1: none) and the width of the
// characters that move to the next line.
s32 findBreak(const cGUITextLayout& layout, const GUI::cGUIBasicFont& font, const cGUITextLine& line, float& moved)
{
    const u16* s = line.first;
    const s32 n = line.count;
    moved = 0.0f;
    const float scale = layout.scale;
    // Without the Japanese or Korean rules only a space allows a break. For "ab cd" overflowing at
    // d, the scan passes d and c, finds the space at index 2 and returns 3, with the widths of c
    // and d in moved. An overflowing space returns the full count, and nothing moves.
    if (!layout.japaneseBreaking && !layout.koreanBreaking) {
        for (s32 i = n - 1; i >= 0; --i) {
            if (isSpace(s[i]))
                return i + 1;
            moved += advanceOf(font, s[i]) * scale;
        }
        return -1;
    }
    // The Japanese rules win when both flags are set.
    const bool japanese = layout.japaneseBreaking != 0;
    // Each step judges the gap between i and i + 1, so the scan starts at the last pair; a line of
    // one character has no pair and gives -1.
    for (s32 i = n - 2; i >= 0; --i) {
        const u16 before = s[i], after = s[i + 1];
        const float afterWidth = advanceOf(font, after) * scale;
        const bool held = japanese ? (guiJapaneseNoStart(after) || guiJapaneseNoEnd(before))
                                   : (guiKoreanNoStart(after) || guiKoreanNoEnd(before));
        // A held pair stays together, so its second character joins the part that moves and the
        // search goes on to the left.
        if (held) {
            moved += afterWidth;
            continue;
        }
        bool allowed;
        if (japanese) {
            const bool wideBefore = before >= 0x3000, wideAfter = after >= 0x3000;
            // Two units from 0x3000 up may be parted unless either is in the no-split set. A wide
            // unit beside a narrow one may always be parted here, while two narrow ones, such as
            // Latin letters, need a space on one side, which keeps words whole.
            if (wideBefore && wideAfter)
                allowed = !guiJapaneseNoSplit(before) && !guiJapaneseNoSplit(after);
            else if (wideBefore != wideAfter)
                allowed = true;
            else
                allowed = isSpace(before) || isSpace(after);
        } else {
            allowed = before >= 0x3000 || after >= 0x3000 || isSpace(before) || isSpace(after);
        }
        if (allowed) {
            if (!isSpace(after))
                moved += afterWidth;
            return i + 1;
        }
        moved += afterWidth;
    }
    moved = 0.0f;
    return -1;
}

void wrap(cGUITextLayout& layout, const GUI::cGUIBasicFont& font)
{
    cGUITextLine& line = layout.lines.back();
    float moved = 0.0f;
    s32 at = findBreak(layout, font, line, moved);
    // No break was found: only the character that overflowed moves down, and the line is marked so
    // that guiMeasureLayout can report the forced break.
    if (at < 0) {
        at = line.count - 1;
        moved = advanceOf(font, line.first[at]) * layout.scale;
        line.forcedBreak = 1;
    }
    // Taken before startLine, whose push_back may reallocate the vector and leave the line
    // reference dangling.
    const u16* first = line.first + at;
    const s32 count = line.count - at;
    line.width -= moved;
    line.count = at;
    trim(layout, line);
    startLine(layout, first);
    cGUITextLine& next = layout.lines.back();
    next.count = count;
    next.width = moved;
}

void logMode(const char* direction, s32 mode)
{
    guiLog(std::string("text layout: ") + direction + " alignment " + std::to_string(mode) +
           " is not one of its codes; that direction is left as it is");
}

// Stacks the lines downwards from a start set by the mode. Three lines of height 20 in a box of
// 100, centred, start at (100 - 60) / 2 = 20 and lie at 20, 40 and 60. Text taller than the box
// gets a negative start when centred or at the bottom.
void alignVertical(cGUITextLayout& layout, s32 mode, float boxHeight)
{
    float total = 0.0f;
    for (const cGUITextLine& l : layout.lines)
        total += l.height;
    float y;
    switch (mode) {
    case kGuiAlignNone: return;
    case kGuiAlignTop: y = 0.0f; break;
    case kGuiAlignCentre: y = (boxHeight - total) * 0.5f; break;
    case kGuiAlignBottom: y = boxHeight - total; break;
    default: logMode("vertical", mode); return;
    }
    for (cGUITextLine& l : layout.lines) {
        l.y = y;
        y += l.height;
    }
}

} // namespace

bool guiJapaneseNoStart(u16 c) { return inSet(kJapaneseNoStart, c); }
bool guiJapaneseNoEnd(u16 c) { return inSet(kJapaneseNoEnd, c); }
bool guiJapaneseNoSplit(u16 c) { return inSet(kJapaneseNoSplit, c); }
bool guiKoreanNoStart(u16 c) { return inSet(kKoreanNoStart, c); }
bool guiKoreanNoEnd(u16 c) { return inSet(kKoreanNoEnd, c); }

cGUITextLayout& guiSharedLayout() { return GUI::guiInstance().Layout(); }

// 0.129 becomes 0.12 and -0.129 becomes -0.12; an infinite or NaN value becomes 0.
float guiTruncHundredths(float v)
{
    if (!std::isfinite(v))
        return 0.0f;
    // In float, as every other step of the layout: 0.01 x 100 is 1.
    const float scaled = std::trunc(v * 100.0f);
    // Converting a float outside the range of s32 is undefined, so such a value is returned as it
    // came.
    if (scaled >= 2147483648.0f || scaled < -2147483648.0f)
        return v;
    return static_cast<float>(static_cast<s32>(scaled)) * 0.01f;
}

float guiCurrentScale()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    return holder ? holder->GetScale() : 1.0f;
}

void guiLayoutText(cGUITextLayout& layout, PureUcs2 text, const GUI::cGUIBasicFont* font, float fontSize,
                   float boxWidth, float multiplier)
{
    layout.lines.clear();
    layout.font = font;
    // Written as a negated comparison so that a NaN design size is turned away along with zero and
    // negative ones, before the division below. The layout is then left with no lines.
    if (!font || !(font->designSize > 0.0f) || !std::isfinite(fontSize)) {
        layout.scale = 0.0f;
        return;
    }
    // The font size counts in hundredths: at GUI scale 1, size 2400 with a design size of 24 gives
    // 2400 * 0.01 / 24 = 1.
    layout.scale = guiCurrentScale() * fontSize * 0.01f / font->designSize;
    layout.lineSpacing = 0.0f;
    layout.letterSpacing = guiTruncHundredths(layout.letterSpacingFactor * layout.scale * multiplier);
    layout.spaceWidth = guiTruncHundredths(advanceOf(*font, 0x20) * layout.scale);
    layout.lineSpacing = guiTruncHundredths(layout.lineSpacing);
    const u16* s = text.data;
    const s32 n = s ? text.length : 0;
    // Comes after the scale and spacings, since startLine stores a height computed from them.
    startLine(layout, s);
    for (s32 i = 0; i < n; ++i) {
        const u16 c = s[i];
        // The line feed belongs to neither line. Two in a row leave an empty line between them,
        // which keeps its height.
        if (c == 0x0A) {
            trim(layout, layout.lines.back());
            startLine(layout, s + i + 1);
            continue;
        }
        cGUITextLine& line = layout.lines.back();
        const s32 before = line.count;
        ++line.count;
        line.width += advanceOf(*font, c) * layout.scale;
        // The number of characters before this one is the number of gaps. Four glyphs of width 10
        // with letter spacing 1 need 3 + 40 = 43: a box of 43 holds them, a box of 42 wraps.
        if (boxWidth < static_cast<float>(before) * layout.letterSpacing + line.width)
            wrap(layout, *font);
    }
    // A line feed at the very end, or a wrap that moved nothing, leaves an empty last line, which
    // is dropped.
    if (layout.lines.back().count == 0)
        layout.lines.pop_back();
    else
        trim(layout, layout.lines.back());
    // Line spacing counts between lines only, so the last one gives it back.
    if (!layout.lines.empty())
        layout.lines.back().height -= layout.lineSpacing;
}

void guiAlignLayout(cGUITextLayout& layout, s32 vertical, s32 horizontal, float boxWidth, float boxHeight,
                    float indent, PureUcs2 prefix)
{
    alignVertical(layout, vertical, boxHeight);
    switch (horizontal) {
    case kGuiAlignNone: break;
    case kGuiAlignCentre:
        for (cGUITextLine& l : layout.lines)
            l.x = (boxWidth - l.width) * 0.5f;
        break;
    case kGuiAlignLeft:
        for (cGUITextLine& l : layout.lines)
            l.x = 0.0f;
        break;
    case kGuiAlignRight:
        for (cGUITextLine& l : layout.lines)
            l.x = boxWidth - l.width;
        break;
    // Lines share one left edge, with the widest line centred: a widest line of 80 in a box of 200
    // puts them all at 60.
    case kGuiAlignCentredBlock: {
        float widest = 0.0f;
        for (const cGUITextLine& l : layout.lines)
            widest = std::max(widest, l.width);
        for (cGUITextLine& l : layout.lines)
            l.x = (boxWidth - widest) * 0.5f;
        break;
    }
    // A line beginning with the prefix opens an item and sits at 0; the lines after it hang at the
    // indent until an empty line closes the item. An item line's width grows by the indent, so a
    // second alignment of the same layout would add it again.
    case kGuiAlignList: {
        bool open = false;
        const s32 pn = prefix.data ? prefix.length : 0;
        for (cGUITextLine& l : layout.lines) {
            // The count is tested first so that the comparison stays within the line.
            const bool item = pn > 0 && l.count >= pn && std::equal(prefix.data, prefix.data + pn, l.first);
            if (item) {
                l.x = 0.0f;
                l.width += indent;
                open = true;
            } else if (l.count == 0) {
                l.x = 0.0f;
                open = false;
            } else {
                l.x = open ? indent : 0.0f;
            }
        }
        break;
    }
    default: logMode("horizontal", horizontal); break;
    }
}

void guiAlignLayoutToContour(cGUITextLayout& layout, s32 vertical, s32 horizontal, float boxWidth, float boxHeight,
                             const std::vector<cGUIContourPoint>& contour)
{
    alignVertical(layout, vertical, boxHeight);
    if (horizontal != kGuiAlignLeft && horizontal != kGuiAlignRight) {
        logMode("contour", horizontal);
        return;
    }
    // The plain left or right position comes first; the contour's x is later added to it as an
    // offset, so an empty contour leaves ordinary alignment.
    for (cGUITextLine& l : layout.lines)
        l.x = horizontal == kGuiAlignLeft ? 0.0f : boxWidth - l.width;
    if (contour.empty())
        return;
    for (cGUITextLine& l : layout.lines) {
        const float half = l.height * 0.5f;
        const float c = l.y + half;
        size_t k = 0;
        // Finds the first contour point at or below the line's middle, which relies on the points
        // being sorted. Lines above the first point or below the last take that end point's x.
        while (k < contour.size() && !(contour[k].y >= c))
            ++k;
        float x;
        if (k == 0) {
            x = contour[0].x;
        } else if (k == contour.size()) {
            x = contour.back().x;
        } else {
            const cGUIContourPoint& p = contour[k - 1];
            const cGUIContourPoint& q = contour[k];
            // Each point weighs more the nearer it is to the line's middle. With half = 10 and the
            // middle at 50, points (10, 46) and (24, 52) weigh 6 and 8, so x = (8 * 24 + 6 * 10) /
            // 14 = 18. If the weights do not add up to a positive amount, the upper point's x is
            // used, which also avoids dividing by zero.
            const float a = half - std::fabs(p.y - c);
            const float b = half - std::fabs(q.y - c);
            x = a + b > 0.00001f ? (b * q.x + a * p.x) / (a + b) : p.x;
        }
        l.x = x + l.x;
    }
}

void guiMeasureLayout(cGUIMeasuredRect& rect, const cGUITextLayout& layout)
{
    rect = cGUIMeasuredRect{};
    if (layout.lines.empty())
        return;
    rect.left = layout.lines[0].x;
    for (const cGUITextLine& l : layout.lines)
        rect.left = std::min(rect.left, l.x);
    rect.top = layout.lines[0].y;
    float right = 0.0f;
    for (const cGUITextLine& l : layout.lines) {
        // The width spans from the leftmost line start to the furthest line end: lines at x 10
        // with width 50 and at x 30 with width 40 give left 10 and width 60.
        right = std::max(right, l.width + l.x - rect.left);
        rect.height += l.height;
        rect.forcedBreak |= l.forcedBreak;
    }
    rect.width = right;
    rect.lineCount = static_cast<s32>(layout.lines.size());
}

s32 guiToUpperUcs2(u16* destination, s32 capacity, PureUcs2 source)
{
    // Missing source data or a negative capacity writes nothing. Longer text is cut at the
    // capacity, and no terminator is added.
    const s32 n = std::min(source.data ? source.length : 0, std::max(capacity, 0));
    for (s32 i = 0; i < n; ++i)
        destination[i] = Qd::qdUcs2UpperUnit(source.data[i]);
    return n;
}
