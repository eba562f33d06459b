/*
 * Checks the formatting of scores, tournament dates and multiplayer names into 16-bit text. Scores
 * need only a caller's buffer, while dates and names look up templates in the global GUI list,
 * which a scoped helper installs and removes around a test.
 */
#include "table/util/text_format.h"

#include "table/util/text_list.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Qd;

namespace {

std::u16string str(PureUcs2 t) { return t.length > 0 ? std::u16string(reinterpret_cast<const char16_t*>(t.data), static_cast<size_t>(t.length)) : std::u16string(); }

std::u16string score(s64 value, s64 limit = std::numeric_limits<s64>::max())
{
    // The buffer is local, so the text is copied into a string before returning; out.count tells
    // how much was written.
    u16 buffer[kScoreTextCapacity];
    StaticArrayBase<u16> out(buffer, kScoreTextCapacity);
    textFormatScore(value, out, limit);
    return str(PureUcs2(buffer, out.count));
}

void insert(TextList& list, const char* key, const char16_t* text)
{
    s32 n = 0;
    while (text[n] != 0)
        ++n;
    list.Insert(qdStringFromText(key), PureUcs2(reinterpret_cast<const u16*>(text), n));
}

// Installs a GUI list for the test and removes it after.
struct GuiList {
    // Entries go in unordered, and lookups search a sorted list, so Sort has to come last.
    GuiList()
    {
        guiTextList = new TextList();
        insert(*guiTextList, "TOURNAMENT_TIME", u"%n-%n-%n");
        insert(*guiTextList, "MPHOSTLIST_TL_5MIN", u"5 min");
        insert(*guiTextList, "MPHOSTLIST_P_10", u"ten");
        guiTextList->Sort();
    }
    // Unloading also resets the global pointer to null, so the next test starts without a list.
    ~GuiList() { textListsUnload(); }
};

} // namespace

TEST(TextFormat, Scores)
{
    // A value at or above the limit is divided by 1,000,000 and gets an M. The largest s64
    // therefore shortens even when the limit equals it, while one less is written in full. The
    // smallest s64 has no positive counterpart, so it checks the sign handling.
    const s64 kMax = std::numeric_limits<s64>::max();
    struct Case {
        s64 value;
        s64 limit;
        const char16_t* text;
    } cases[] = {
        {0, kMax, u"0"},
        {999, kMax, u"999"},
        {1000, kMax, u"1,000"},
        {1002003, kMax, u"1,002,003"},
        {1000000, 1000000, u"1M"},           // at the limit: shortened
        {999999, 1000000, u"999,999"},
        {1999999, 1000000, u"1M"},           // truncated
        {1234567890, 1000000000, u"1,234M"},
        {kMax, kMax, u"9,223,372,036,854M"},
        {kMax, kMax - 1, u"9,223,372,036,854M"},
        {kMax - 1, kMax, u"9,223,372,036,854,775,806"},
        {-1234, kMax, u"-1,234"},
        {std::numeric_limits<s64>::min(), kMax, u"-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(score(c.value, c.limit), c.text) << c.value;
    // A small buffer is never overrun.
    u16 small[4] = {0, 0, 0, 0x7777};
    // Only three of the four units are offered, though "123,456" needs seven; the marker in the
    // fourth shows any write past the end.
    StaticArrayBase<u16> out(small, 3);
    textFormatScore(123456, out, kMax);
    EXPECT_LE(out.count, 3);
    EXPECT_EQ(small[3], 0x7777);
}

TEST(TextFormat, TournamentTimeAndMultiplayerNames)
{
    GuiList gui;
    TournamentTimeText t;
    // The three %n are filled in the order year, month, day, and one-digit values are padded to
    // two, so 7 becomes 07.
    EXPECT_TRUE(textFormatTournamentTime(2013, 7, 5, t));
    EXPECT_EQ(str(t.view()), u"2013-07-05");

    // Time limits are keyed by negative seconds: -300 is five minutes.
    EXPECT_EQ(str(textGetMultiplayerLimitName(-300)), u"5 min");
    EXPECT_EQ(str(textGetMultiplayerLimitName(1000000)), u"NOT_LOCALIZED_YET"); // id missing from the list
    EXPECT_EQ(textGetMultiplayerLimitName(2000000).length, 0);                  // not in the table
    EXPECT_EQ(str(textGetMultiplayerPenaltyName(10)), u"ten");
    EXPECT_EQ(textGetMultiplayerPenaltyName(7).length, 0);
}

TEST(TextFormat, MissingTemplateUsesTheFallbackText)
{
    GuiList gui;
    // Clear empties the list but keeps its fallback text, which then stands in for the template.
    guiTextList->Clear();
    TournamentTimeText t;
    textFormatTournamentTime(2013, 7, 5, t);
    EXPECT_EQ(str(t.view()), u"NOT_LOCALIZED_YET");
}
