// Text layout with the generated 24-pixel font at its design size (scale
// 0.01, letter spacing 0.01): word wrap and its trims, forced breaks, line
// feeds, the Japanese and Korean breaking rules, both alignment passes, the
// contour, the measure, and the one upper-case table.
#include "gui/framework/text_layout.h"

#include "engine/core/string.h"
#include "tests/gui/font_test_support.h"

#include <gtest/gtest.h>
#include <clocale>
#include <string>

using texttest::ucs2;
using texttest::view;

namespace {

struct Layout : ::testing::Test {
    const GUI::cGUIQDFont& font = texttest::demoFont(24);
    cGUITextLayout layout;
    // A glyph's width at the test's scale.
    float w(Qd::u16 c) const { return font.GetGlyph(c).advance * 0.01f; }
    float ls() const { return layout.letterSpacing; }
    std::string line(size_t i) const
    {
        std::string s;
        for (Qd::s32 k = 0; k < layout.lines[i].count; ++k)
            s += static_cast<char>(layout.lines[i].first[k] < 0x80 ? layout.lines[i].first[k] : '#');
        return s;
    }
    // The layout points into the text: it is kept until the next one.
    std::vector<Qd::u16> kept;
    void lay(const std::vector<Qd::u16>& text, float box)
    {
        kept = text;
        guiLayoutText(layout, view(kept), &font, 24.0f, box, 1.0f);
    }
};

TEST_F(Layout, WordsWrapAtSpacesAndTheTrailingSpaceIsTrimmed)
{
    const auto text = ucs2("ab cd");
    // Holds "ab c" (four characters, three letter spacings) and no more.
    const float box = w('a') + w('b') + w(' ') + w('c') + 3 * 0.01f + 0.001f;
    lay(text, box);
    ASSERT_EQ(layout.scale, 0.01f);
    ASSERT_EQ(ls(), 0.01f);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(line(0), "ab");
    EXPECT_EQ(line(1), "cd");
    EXPECT_FALSE(layout.lines[0].forcedBreak);
    EXPECT_NEAR(layout.lines[0].width, w('a') + w('b') + ls(), 1e-5f);
    EXPECT_NEAR(layout.lines[1].width, w('c') + w('d') + ls(), 1e-5f);
    // Line advance: the design size at the scale; the last line has no spacing.
    EXPECT_NEAR(layout.lines[0].height, 0.24f, 1e-6f);
    EXPECT_NEAR(layout.lines[1].height, 0.24f, 1e-6f);
    EXPECT_FLOAT_EQ(layout.spaceWidth, 0.08f); // trunc(24 x 0.33333334) pixels
}

TEST_F(Layout, AWordLongerThanTheBoxIsCutBeforeItsLastCharacter)
{
    const auto text = ucs2("mmmmmmm");
    const float box = 3 * w('m') + 2 * 0.01f + 0.001f; // three m fit
    lay(text, box);
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_EQ(line(0), "mmm");
    EXPECT_EQ(line(1), "mmm");
    EXPECT_EQ(line(2), "m");
    EXPECT_TRUE(layout.lines[0].forcedBreak);
    EXPECT_TRUE(layout.lines[1].forcedBreak);
    EXPECT_FALSE(layout.lines[2].forcedBreak);
    cGUIMeasuredRect m;
    guiMeasureLayout(m, layout);
    EXPECT_TRUE(m.forcedBreak);
    EXPECT_EQ(m.lineCount, 3);
    EXPECT_LE(m.width, box);
}

TEST_F(Layout, LineFeedsStartLinesAndATrailingEmptyLineIsDropped)
{
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\n\nb", {"a", "", "b"}},
        {"a\n", {"a"}},
        {"", {}},
        {"a  \n b", {"a", " b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lay(ucs2(c.text), 10.0f);
        ASSERT_EQ(layout.lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(line(i), c.lines[i]);
    }
    lay(ucs2("a\n\nb"), 10.0f);
    EXPECT_EQ(layout.lines[1].width, 0.0f);
    EXPECT_NEAR(layout.lines[0].width, w('a'), 1e-6f); // one character: no spacing
}

TEST_F(Layout, LetterSpacingIsTruncatedToHundredths)
{
    layout.letterSpacingFactor = 33.33f; // x 0.01 x 1 = 0.3333
    lay(ucs2("ab"), 10.0f);
    EXPECT_FLOAT_EQ(ls(), 0.33f);
    EXPECT_NEAR(layout.lines[0].width, w('a') + w('b') + 0.33f, 1e-5f);
    EXPECT_FLOAT_EQ(guiTruncHundredths(-0.019f), -0.01f);
}

TEST_F(Layout, JapaneseAndKoreanRulesKeepPunctuationWithTheWordBefore)
{
    // Kana and a full stop: every glyph is the fallback '?', so all are one width.
    const std::vector<Qd::u16> kana = {0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3002};
    const float q = w('?');
    const float five = 5 * q + 4 * 0.01f + 0.001f;
    // Without the rule: no space, so the stop is forced onto a line of its own.
    lay(kana, five);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].count, 5);
    EXPECT_TRUE(layout.lines[0].forcedBreak);
    // With it: the stop may not start a line, so the last kana goes with it.
    layout.japaneseBreaking = 1;
    lay(kana, five);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].count, 4);
    EXPECT_EQ(layout.lines[1].count, 2);
    EXPECT_EQ(layout.lines[1].first[0], 0x3053);
    EXPECT_FALSE(layout.lines[0].forcedBreak);
    EXPECT_NEAR(layout.lines[1].width, 2 * q + 0.01f, 1e-5f);
    // Latin letters under the rule break only at spaces.
    lay(ucs2("ab cd"), w('a') + w('b') + w(' ') + w('c') + 3 * 0.01f + 0.001f);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(line(1), "cd");
    layout.japaneseBreaking = 0;

    // Korean: '!' may not start a line; a syllable may end one.
    layout.koreanBreaking = 1;
    const std::vector<Qd::u16> hangul = {0xAC00, 0xB098, 0xB2E4, 0xB77C, '!'};
    lay(hangul, 4 * q + 3 * 0.01f + 0.001f);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].count, 3);
    EXPECT_EQ(layout.lines[1].count, 2);
    EXPECT_EQ(layout.lines[1].first[1], '!');
    // A space may not end a line under this rule: the break comes before it,
    // and the next line starts with the space.
    lay(ucs2("ab cd!"), w('a') + w('b') + w(' ') + w('c') + w('d') + 4 * 0.01f + 0.001f);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(line(0), "ab");
    EXPECT_EQ(line(1), " cd!");

    EXPECT_TRUE(guiJapaneseNoStart(0x30C3));
    EXPECT_TRUE(guiJapaneseNoEnd(0x00AB));
    EXPECT_TRUE(guiJapaneseNoSplit(0x3035));
    EXPECT_TRUE(guiKoreanNoStart(0xFF5D));
    EXPECT_TRUE(guiKoreanNoEnd(0x0023));
    EXPECT_FALSE(guiKoreanNoEnd('a'));
}

// Lines placed by hand: the alignment pass alone.
cGUITextLayout lines(const std::vector<std::pair<std::vector<Qd::u16>*, float>>& spec, float height)
{
    cGUITextLayout l;
    for (const auto& [text, width] : spec) {
        cGUITextLine line;
        line.first = text->data();
        line.count = static_cast<Qd::s32>(text->size());
        line.width = width;
        line.height = height;
        line.x = line.y = -7.0f;
        l.lines.push_back(line);
    }
    return l;
}

TEST(TextAlign, VerticalAndHorizontalModes)
{
    std::vector<Qd::u16> a = ucs2("a"), b = ucs2("b");
    const struct {
        int vertical, horizontal;
        float y0, y1, x0, x1;
    } cases[] = {
        {0, 0, -7, -7, -7, -7}, {1, 4, 0, 10, 0, 0},   {2, 2, 10, 20, 40, 45},
        {3, 5, 20, 30, 80, 90}, {2, 6, 10, 20, 40, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertical) + " " + std::to_string(c.horizontal));
        cGUITextLayout l = lines({{&a, 20.0f}, {&b, 10.0f}}, 10.0f);
        guiAlignLayout(l, c.vertical, c.horizontal, 100.0f, 40.0f, 0.0f, Qd::PureUcs2());
        EXPECT_FLOAT_EQ(l.lines[0].y, c.y0);
        EXPECT_FLOAT_EQ(l.lines[1].y, c.y1);
        EXPECT_FLOAT_EQ(l.lines[0].x, c.x0);
        EXPECT_FLOAT_EQ(l.lines[1].x, c.x1);
    }
    // Codes outside a direction's list (1 and 3 across, 4 down) leave it as it is.
    for (int bad : {1, 3, 8, -1}) {
        cGUITextLayout l = lines({{&a, 20.0f}}, 10.0f);
        guiAlignLayout(l, 4, bad, 100.0f, 40.0f, 0.0f, Qd::PureUcs2());
        EXPECT_FLOAT_EQ(l.lines[0].x, -7.0f);
        EXPECT_FLOAT_EQ(l.lines[0].y, -7.0f);
    }
}

TEST(TextAlign, ListItemsIndentTheirContinuationLinesUntilAnEmptyLine)
{
    std::vector<Qd::u16> item = ucs2("\xE2\x80\xA2 one"), more = ucs2("two"), empty, after = ucs2("three"),
                         bare = ucs2("\xE2\x80\xA2");
    const std::vector<Qd::u16> prefix = ucs2("\xE2\x80\xA2 ");
    cGUITextLayout l = lines({{&item, 30.0f}, {&more, 20.0f}, {&empty, 0.0f}, {&after, 25.0f}, {&bare, 5.0f}}, 10.0f);
    guiAlignLayout(l, 1, 7, 100.0f, 100.0f, 12.0f, view(prefix));
    const float x[] = {0, 12, 0, 0, 0};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(l.lines[i].x, x[i]) << i;
    EXPECT_FLOAT_EQ(l.lines[0].width, 42.0f); // the item's line grows by the indent
    EXPECT_FLOAT_EQ(l.lines[4].width, 5.0f);  // shorter than the prefix: not an item
}

TEST(TextAlign, TheContourShiftsEachLineByTheEdgeAtItsMiddle)
{
    std::vector<Qd::u16> a = ucs2("a");
    const std::vector<cGUIContourPoint> contour = {{5, 12}, {15, 18}, {30, 60}};
    cGUITextLayout l = lines({{&a, 20.0f}, {&a, 20.0f}, {&a, 20.0f}, {&a, 20.0f}}, 10.0f);
    guiAlignLayoutToContour(l, 1, 4, 100.0f, 40.0f, contour);
    // Middles 5, 15, 25, 35: before the first point; between 12 and 18
    // (a = b = 2: halfway); between 18 and 60 with a + b <= 0 (the earlier x).
    EXPECT_FLOAT_EQ(l.lines[0].x, 5.0f);
    EXPECT_FLOAT_EQ(l.lines[1].x, 10.0f);
    EXPECT_FLOAT_EQ(l.lines[2].x, 15.0f);
    EXPECT_FLOAT_EQ(l.lines[3].x, 15.0f);
    // Right-aligned (80), every middle past the only point: its x.
    guiAlignLayoutToContour(l, 1, 5, 100.0f, 40.0f, {{7, 1}});
    EXPECT_FLOAT_EQ(l.lines[3].x, 87.0f);
    cGUIMeasuredRect m;
    guiMeasureLayout(m, l);
    EXPECT_FLOAT_EQ(m.left, 87.0f);
    EXPECT_FLOAT_EQ(m.height, 40.0f);
    EXPECT_EQ(m.lineCount, 4);
    cGUITextLayout none;
    guiMeasureLayout(m, none);
    EXPECT_EQ(m.lineCount, 0);
    EXPECT_EQ(m.width, 0.0f);
}

TEST(TextUpper, OneTableForAsciiAndLatin1WhateverTheLocale)
{
    const struct {
        Qd::u16 in, out;
    } cases[] = {
        {'a', 'A'},     {'z', 'Z'},     {'A', 'A'},     {'1', '1'},     {0xE9, 0xC9},   {0xE0, 0xC0},
        {0xF6, 0xD6},   {0xF7, 0xF7},   {0xF8, 0xD8},   {0xFD, 0xDD},   {0xFE, 0xDE},   {0xFF, 0x178},
        {0xDF, 0xDF},   {0xB5, 0x39C},  {0x101, 0x100}, {0x13A, 0x139}, {0x17E, 0x17D}, {0x3B1, 0x391},
        {0x3C2, 0x3A3}, {0x430, 0x410}, {0x451, 0x401}, {0xFF41, 0xFF21}, {0x3042, 0x3042},
    };
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string keep = saved ? saved : "C";
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale))
            continue;
        std::vector<Qd::u16> in, want;
        for (const auto& c : cases) {
            in.push_back(c.in);
            want.push_back(c.out);
        }
        std::vector<Qd::u16> out(in.size(), 0);
        EXPECT_EQ(guiToUpperUcs2(out.data(), static_cast<Qd::s32>(out.size()), view(in)), static_cast<Qd::s32>(in.size()));
        EXPECT_EQ(out, want) << locale;
        // The engine's string helper is the same table.
        Qd::Ucs2 s(view(in));
        Qd::qdUcs2ToUpper(s);
        EXPECT_EQ(std::vector<Qd::u16>(s.data, s.data + s.length), want) << locale;
    }
    std::setlocale(LC_ALL, keep.c_str());
    // The destination's capacity cuts the copy.
    const auto text = ucs2("abcdef");
    Qd::u16 small[3] = {};
    EXPECT_EQ(guiToUpperUcs2(small, 3, view(text)), 3);
    EXPECT_EQ(small[2], 'C');
    EXPECT_EQ(guiToUpperUcs2(small, 3, Qd::PureUcs2()), 0);
}

} // namespace
