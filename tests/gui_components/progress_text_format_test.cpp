// The fixed-array formatting: results, and the capacity held with the
// longest texts.
#include "gui/components/progress_text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks what the fixed-capacity formatters write and what they report when the output does not
// fit. Each format call fills a caller's array, sets its count and returns whether the whole text
// went in; the text helpers turn the result into a std::u16string for comparison. The first test
// covers short texts that fit, and the second drives oversized templates, names and scores into
// arrays held between guard units, checking the return value, the count and the guards.
std::u16string text(const Qd::u16* units, Qd::s32 n) { return std::u16string(units, units + n); }
// Relies on count, not N, so it is only for arrays whose count stays within their storage.
template <Qd::s32 N> std::u16string text(const tUcs2Array<N>& a) { return text(a.units, a.count); }

TEST(ProgressTextFormat, ComposesTheProgressTexts)
{
    tScoreText score, best;
    // Digits are grouped in threes from the right and the sign takes no comma: 1234567 gives
    // 1,234,567 and -5 stays -5.
    guiFormatScore(1234567, score);
    guiFormatScore(-5, best);
    EXPECT_EQ(text(score), u"1,234,567");
    EXPECT_EQ(text(best), u"-5");

    const std::u16string title = u"ATTEMPT";
    const Qd::PureUcs2 titleView(reinterpret_cast<const Qd::u16*>(title.data()), static_cast<Qd::s32>(title.size()));
    tComposedText out;
    // The output array sits between the arguments but takes no placeholder: the three %n take the
    // title, score and best in that order.
    EXPECT_TRUE(qdFormatCharsToUcs2Array3(Qd::qdArg16(titleView), qdArg16Array(score), out, qdArg16Array(best),
                                          Qd::qdStringFromText("%n\n%n / %n")));
    EXPECT_EQ(text(out), u"ATTEMPT\n1,234,567 / -5");

    const Qd::PureString name = Qd::qdStringFromText("Player 3");
    tComposedText line;
    const std::u16string takeover = u"Overtake %n!";
    EXPECT_TRUE(qdFormatUcs2Array1(qdArg16Chars(name), line,
                                   Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(takeover.data()),
                                                static_cast<Qd::s32>(takeover.size()))));
    EXPECT_EQ(text(line), u"Overtake Player 3!");

    // The clock: two digits each, zero-padded.
    tUcs2Array<16> clock;
    // The first number is the value and the second the width, so 5 at width 2 becomes 05.
    EXPECT_TRUE(qdFormatCharsToUcs2Array2(clock, Qd::qdArg16(Qd::qdMakeIntSpec(2, 2, Qd::FormatAlignZeros, 10)),
                                          Qd::qdStringFromText("%n:%n"),
                                          Qd::qdArg16(Qd::qdMakeIntSpec(5, 2, Qd::FormatAlignZeros, 10))));
    EXPECT_EQ(text(clock), u"02:05");

    tCharArray<64> eight;
    EXPECT_TRUE(qdFormatArray1(eight, Qd::qdStringFromText("LEADERBOARD_%n"), Qd::qdArg(static_cast<Qd::s32>(7))));
    EXPECT_EQ(std::string(eight.chars, eight.count), "LEADERBOARD_7");
}

// Guard characters on both sides of each array catch a write past it.
template <Qd::s32 N> struct Guarded {
    // Members are laid out in declaration order, so the guards must stay directly before and after
    // the array. They detect a stray write only within eight units of it.
    Qd::u16 before[8];
    tUcs2Array<N> array;
    Qd::u16 after[8];
    Guarded()
    {
        // No text in these tests contains this unit, so a stray write changes a guard.
        for (Qd::s32 i = 0; i < 8; ++i)
            before[i] = after[i] = 0xBEEF;
    }
    bool intact() const
    {
        for (Qd::s32 i = 0; i < 8; ++i)
            if (before[i] != 0xBEEF || after[i] != 0xBEEF)
                return false;
        return true;
    }
};

TEST(ProgressTextFormat, TheLongestTextsStayInsideTheirArrays)
{
    // A localised template and a name both as long as a fixed text holds,
    // and the largest scores: the output is cut at the capacity.
    const std::u16string longTemplate(kComposedTextCapacity, u'W');
    const Qd::PureUcs2 tmplView(reinterpret_cast<const Qd::u16*>(longTemplate.data()), kComposedTextCapacity);
    tComposedText longName;
    longName.count = kComposedTextCapacity;
    for (Qd::s32 i = 0; i < kComposedTextCapacity; ++i)
        longName.units[i] = u'N';
    tScoreText top, bottom;
    guiFormatScore(INT64_MAX - 1, top);
    // The magnitude of INT64_MIN does not fit a signed 64-bit value, so plain negation would
    // overflow. Its text is also the longest: 19 digits, 6 commas and a sign, 26 units.
    guiFormatScore(INT64_MIN, bottom);
    EXPECT_EQ(text(top), u"9,223,372,036,854,775,806");
    EXPECT_EQ(text(bottom), u"-9,223,372,036,854,775,808");

    struct Case {
        const char* what;
        std::u16string format;
        bool fits;
    };
    const std::u16string joined = longTemplate + u"%n\n%n / %n";
    // Plain %n takes arguments in order, while %2 and %3 pick them by position from 1 and so skip
    // the name. That leaves 25 + 3 + 26 = 54 units, which fit.
    for (const Case& c : {Case{"a template at capacity", joined, false},
                          Case{"the name alone fills it", u"%n\n%n / %n", false},
                          Case{"scores only", u"%2 / %3", true}}) {
        Guarded<kComposedTextCapacity> g;
        const bool whole = qdFormatUcs2Array3(
            qdArg16Array(longName), qdArg16Array(top), g.array, qdArg16Array(bottom),
            Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(c.format.data()), static_cast<Qd::s32>(c.format.size())));
        EXPECT_EQ(whole, c.fits) << c.what;
        EXPECT_TRUE(g.intact()) << c.what;
        EXPECT_LE(g.array.count, kComposedTextCapacity) << c.what;
        // A cut text must still fill the array, so dropping a whole argument that does not fit
        // would fail here.
        if (!c.fits) {
            EXPECT_EQ(g.array.count, kComposedTextCapacity) << c.what;
        }
    }

    // A small array given the whole composed text as its argument.
    Guarded<kScoreArrayCapacity> small;
    // The template has no placeholder, so the argument adds nothing and the array holds only W.
    EXPECT_FALSE(qdFormatUcs2Array1(longName, small.array, tmplView));
    EXPECT_EQ(small.array.count, kScoreArrayCapacity);
    EXPECT_TRUE(small.intact());
    EXPECT_EQ(text(small.array), std::u16string(kScoreArrayCapacity, u'W'));

    // An 8-bit template longer than the widening buffer is cut there.
    const std::string longChars(300, 'c');
    Guarded<kComposedTextCapacity> widened;
    EXPECT_FALSE(qdFormatCharsToUcs2Array2(widened.array, qdArg16Array(top), Qd::qdStringFromText(longChars.c_str()),
                                           qdArg16Array(top)));
    EXPECT_EQ(widened.array.count, kCharTemplateCapacity);
    EXPECT_TRUE(widened.intact());

    // An argument array whose count lies beyond its characters writes only
    // its characters.
    tUcs2Array<4> broken;
    broken.count = 1 << 20;
    Guarded<kScoreArrayCapacity> out;
    qdFormatUcs2Array1(broken, out.array, Qd::PureUcs2(reinterpret_cast<const Qd::u16*>(u"%n"), 2));
    // The four units were never given values, so only the count and the guards are checked.
    EXPECT_EQ(out.array.count, 4);
    EXPECT_TRUE(out.intact());

    tCharArray<8> eight;
    // The cut falls inside the literal text, before the placeholder is reached: the first 8 of 13
    // characters remain.
    EXPECT_FALSE(qdFormatArray1(eight, Qd::qdStringFromText("LEADERBOARD_%n"), Qd::qdArg(static_cast<Qd::s32>(7))));
    EXPECT_EQ(std::string(eight.chars, eight.count), "LEADERBO");
}

} // namespace
