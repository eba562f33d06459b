/*
 * Writes a packed date as text, with the layout held in one place: the plain OutputStream overload
 * formats the seven fields in a single call. The other functions wrap their target stream in an
 * adapter and pass that to the same overload, so a change to the layout reaches them all.
 */
#include "engine/core/clock_calendar.h"
#include "engine/io/format.h"
#include "engine/io/output_stream.h"

namespace Qd {

void qdWritePackedDate(PackedDate date, OutputStream& stream)
{
    // The year goes out without a width, so year 987 takes three digits and shortens the text by
    // one.
    const s32 year = date.year();
    const FormatInt32 month = qdMakeIntSpec(date.month(), 2, FormatAlignZeros, 10);
    const FormatInt32 day = qdMakeIntSpec(date.day(), 2, FormatAlignZeros, 10);
    const FormatInt32 hour = qdMakeIntSpec(date.hour(), 2, FormatAlignZeros, 10);
    const FormatInt32 minute = qdMakeIntSpec(date.minute(), 2, FormatAlignZeros, 10);
    const FormatInt32 second = qdMakeIntSpec(date.second(), 2, FormatAlignZeros, 10);
    // Twenty-four bits fill exactly six hexadecimal digits: half a second, 8388608 ticks, prints
    // as 800000.
    const FormatUInt32 fraction = qdMakeIntSpec(date.fraction(), 6, FormatAlignZeros, 16);
    // The 20 is the pattern's length and must change with it.
    qdFormat7(stream, PureString("%n.%n.%n %n:%n:%n.%n", 20), qdArg(year), qdArg(month), qdArg(day), qdArg(hour),
              qdArg(minute), qdArg(second), qdArg(fraction));
}

void qdWritePackedDate(PackedDate date, BufferedOutputStream& stream)
{
    BufferedOutputStream_OutputStreamWrapper wrapper(stream);
    qdWritePackedDate(date, wrapper);
}

void qdWritePackedDateUcs2(PackedDate date, OutputStream& stream)
{
    CharToUcs2_OutputStream_OutputStreamWrapper wrapper(stream);
    qdWritePackedDate(date, wrapper);
}

void qdWritePackedDateUcs2(PackedDate date, BufferedOutputStream& stream)
{
    CharToUcs2_BufferedOutputStream_OutputStreamWrapper wrapper(stream);
    qdWritePackedDate(date, wrapper);
}

void qdWritePackedDateUtf32(PackedDate date, OutputStream& stream)
{
    CharToUtf32_OutputStream_OutputStreamWrapper wrapper(stream);
    qdWritePackedDate(date, wrapper);
}

void qdWritePackedDateUtf32(PackedDate date, BufferedOutputStream& stream)
{
    CharToUtf32_BufferedOutputStream_OutputStreamWrapper wrapper(stream);
    qdWritePackedDate(date, wrapper);
}

} // namespace Qd
