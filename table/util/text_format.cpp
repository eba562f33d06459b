/*
 * Builds the 16-bit texts for scores, tournament dates and multiplayer settings. textFormatScore
 * chooses between whole millions, a signed magnitude and the plain value, and each path gets its
 * digits from formatGrouped. The name functions turn a number into a key through a fixed table and
 * take the text from guiTextList. The separator, the suffix and the list are read on each call, so
 * a change to them shows in the next text.
 */
#include "table/util/text_format.h"

#include "engine/io/format.h"
#include "table/util/text_list.h"

#include <algorithm>
#include <limits>

namespace Qd {

namespace {

template <s32 N> FixedText16<N> widened(const char* text)
{
    FixedText16<N> r;
    while (text[r.count] != '\0' && r.count < N) {
        // The cast through u8 keeps a byte above 127 from being sign-extended.
        r.units[r.count] = static_cast<u8>(text[r.count]);
        ++r.count;
    }
    return r;
}

PureUcs2 units(const char16_t* text)
{
    s32 n = 0;
    while (text[n] != 0)
        ++n;
    return PureUcs2(reinterpret_cast<const u16*>(text), n);
}

// One group: the plain number below 1000, else three zero-padded digits.
FormatUInt64 groupSpec(u64 value)
{
    // Without the padding 1005 would read 1,5 instead of 1,005.
    return value < 1000 ? qdMakeIntSpec(value) : qdMakeIntSpec(value % 1000, 3, FormatAlignZeros, 10);
}

// The grouping of a magnitude.
void formatGrouped(u64 value, StaticArrayBase<u16>& out)
{
    // Works from the lowest group up: 1234567 starts as 567, becomes 234,567 and ends as
    // 1,234,567.
    qdFormatUcs2InPlace1(out, units(u"%n"), qdArg16(groupSpec(value)));
    for (;;) {
        value /= 1000;
        if (value == 0)
            return;
        // out is both target and source of the next step, so its text is first copied aside.
        u16 previous[kScoreTextCapacity];
        const s32 n = std::min(out.count, kScoreTextCapacity);
        for (s32 i = 0; i < n; ++i)
            previous[i] = out.data[i];
        const PureUcs2 sep = scoreDigitSeparator.view();
        qdFormatUcs2InPlace3(out, units(u"%n%n%n"), qdArg16(groupSpec(value)), qdArg16(sep),
                             qdArg16(PureUcs2(previous, n)));
    }
}

struct NamedValue {
    s32 value;
    const char* id;
};

constexpr NamedValue kLimitNames[] = {
    {1000000, "MPHOSTLIST_SL_1M"},    {5000000, "MPHOSTLIST_SL_5M"},     {10000000, "MPHOSTLIST_SL_10M"},
    {25000000, "MPHOSTLIST_SL_25M"},  {50000000, "MPHOSTLIST_SL_50M"},   {100000000, "MPHOSTLIST_SL_100M"},
    {-60, "MPHOSTLIST_TL_1MIN"},      {-300, "MPHOSTLIST_TL_5MIN"},      {-600, "MPHOSTLIST_TL_10MIN"},
};

constexpr NamedValue kPenaltyNames[] = {
    {0, "MPHOSTLIST_P_0"},   {5, "MPHOSTLIST_P_5"},   {10, "MPHOSTLIST_P_10"},
    {25, "MPHOSTLIST_P_25"}, {50, "MPHOSTLIST_P_50"}, {100, "MPHOSTLIST_P_100"},
};

// A value outside the table gives the empty text, but a listed value whose key the list lacks
// gives the list's fallback text.
template <size_t N> PureUcs2 nameOf(const NamedValue (&table)[N], s32 value)
{
    if (guiTextList == nullptr)
        return PureUcs2();
    for (const NamedValue& row : table)
        if (row.value == value)
            return guiTextList->GetText(qdStringFromText(row.id)).view();
    return guiTextList->emptyText().view();
}

} // namespace

FixedText16<1> scoreDigitSeparator = widened<1>(",");
FixedText16<4> scoreMillionSuffix = widened<4>("M");

void textFormatScore(s64 value, StaticArrayBase<u16>& out, s64 limit)
{
    out.count = 0;
    if (value >= limit) {
        u16 millions[kScoreTextCapacity];
        StaticArrayBase<u16> part(millions, kScoreTextCapacity);
        // The remainder is cut, not rounded: 12345678 with limit 10000000 gives 12M. The quotient
        // is below the limit passed here, so the inner call does not divide again.
        textFormatScore(value / 1000000, part, std::numeric_limits<s64>::max());
        qdFormatUcs2InPlace2(out, units(u"%n%n"), qdArg16(PureUcs2(millions, part.count)),
                             qdArg16(scoreMillionSuffix.view()));
        return;
    }
    if (value < 0) {
        // Scores are not negative; the groups are those of the magnitude.
        u16 magnitude[kScoreTextCapacity];
        StaticArrayBase<u16> part(magnitude, kScoreTextCapacity);
        // Negating as unsigned also works for the smallest s64, whose magnitude does not fit an
        // s64.
        formatGrouped(0 - static_cast<u64>(value), part);
        qdFormatUcs2InPlace1(out, units(u"-%n"), qdArg16(PureUcs2(magnitude, part.count)));
        return;
    }
    formatGrouped(static_cast<u64>(value), out);
}

bool textFormatTournamentTime(s32 year, s32 month, s32 day, TournamentTimeText& out)
{
    static const Ucs2 kNoList;
    const Ucs2& format = guiTextList != nullptr ? guiTextList->GetText(qdStringFromText("TOURNAMENT_TIME")) : kNoList;
    StaticArrayBase<u16> target(out.units, TournamentTimeText::capacity);
    // For 2024, 3 and 7 the arguments are 2024, 03 and 07.
    qdFormatUcs2InPlace3(target, format.view(), qdArg16(qdMakeIntSpec(year)),
                         qdArg16(qdMakeIntSpec(month, 2, FormatAlignZeros, 10)),
                         qdArg16(qdMakeIntSpec(day, 2, FormatAlignZeros, 10)));
    // target shares out's units but has its own count.
    out.count = target.count;
    return true;
}

PureUcs2 textGetMultiplayerLimitName(s32 value) { return nameOf(kLimitNames, value); }

PureUcs2 textGetMultiplayerPenaltyName(s32 penalty) { return nameOf(kPenaltyNames, penalty); }

} // namespace Qd
