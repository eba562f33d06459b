// Number and name texts of the game's screens: scores with digit groups
// (optionally in whole millions), tournament dates through a localised
// template, and the names of multiplayer limits and penalties. All 16-bit
// text; localised words come from guiTextList.
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {

// A text record with its units inline.
template <s32 N> struct FixedText16 {
    s32 count = 0;
    u16 units[N] = {};

    static constexpr s32 capacity = N;
    PureUcs2 view() const { return PureUcs2(units, count); }
};

// "," and "M", widened from 8-bit text.
extern FixedText16<1> scoreDigitSeparator;
extern FixedText16<4> scoreMillionSuffix;

// The longest score text: 19 digits, 6 separators and a sign.
constexpr s32 kScoreTextCapacity = 32;

// Writes value with digit groups into out (from count 0, never past its
// capacity); a value at or above limit is written in whole millions with the
// million suffix. Pass the largest s64 for no shortening. A negative value is
// written as a minus sign and the grouped magnitude.
void textFormatScore(s64 value, StaticArrayBase<u16>& out, s64 limit);

// Fills out with the "TOURNAMENT_TIME" template formatted with the year,
// the two-digit month and the two-digit day; true.
using TournamentTimeText = FixedText16<128>;
bool textFormatTournamentTime(s32 year, s32 month, s32 day, TournamentTimeText& out);

// The localised names of a score or time limit (time limits negative, in
// seconds) and of a penalty; a value outside the tables gives the GUI list's
// empty text (an empty view when there is no GUI list).
PureUcs2 textGetMultiplayerLimitName(s32 value);
PureUcs2 textGetMultiplayerPenaltyName(s32 penalty);

} // namespace Qd
