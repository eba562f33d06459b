/*
 * Turns templates and scores into text in caller-owned arrays. The two 16-bit routines meet in
 * guiFormatUcs2Into, since an 8-bit template is first widened on the stack and then formatted like
 * any other. The writers at the end let an 8-bit argument appear inside 16-bit output by wrapping
 * the stream they are given.
 */
#include "gui/components/progress_text_format.h"

#include "engine/io/output_stream.h"

#include <limits>

bool guiFormatUcs2Into(Qd::s32& count, Qd::u16* units, Qd::s32 capacity, Qd::PureUcs2 format,
                       const Qd::FormatArg16* args, Qd::s32 argCount)
{
    Qd::StaticArrayBase<Qd::u16> target(units, capacity);
    const bool whole = Qd::qdFormatUcs2InPlaceCopyFormat(target, format, args, argCount);
    // The count is copied back whether or not the text fitted, so after a false answer it still
    // matches the characters that were written.
    count = target.count;
    return whole;
}

bool guiFormatCharsToUcs2Into(Qd::s32& count, Qd::u16* units, Qd::s32 capacity, Qd::PureString format,
                              const Qd::FormatArg16* args, Qd::s32 argCount)
{
    Qd::u16 wide[kCharTemplateCapacity];
    const Qd::s32 length = format.length < 0 ? 0 : format.length;
    const Qd::s32 n = length < kCharTemplateCapacity ? length : kCharTemplateCapacity;
    // Going through Qd::u8 keeps bytes above 127 positive: 0xE9 becomes 0x00E9, where a signed
    // char would widen to 0xFFE9.
    for (Qd::s32 i = 0; i < n; ++i)
        wide[i] = static_cast<Qd::u8>(format.data[i]);
    const bool whole = guiFormatUcs2Into(count, units, capacity, Qd::PureUcs2(wide, n), args, argCount);
    // A cut template also counts as failure, even if its output fitted: with 130 characters n is
    // 128, so the answer is false.
    return whole && n == length;
}

bool guiFormatCharsInto(Qd::s32& count, char* chars, Qd::s32 capacity, Qd::PureString format,
                        const Qd::FormatArg* args, Qd::s32 argCount)
{
    Qd::StaticArrayBase<char> target(chars, capacity);
    const bool whole = Qd::qdFormatArray(target, format, args, argCount);
    count = target.count;
    return whole;
}

void qdFormatCharsToUcs2Writer(Qd::OutputStream& stream, const void* text)
{
    // The pointer is untyped, so it must be a Qd::PureString, as qdArg16Chars stores it.
    const auto& t = *static_cast<const Qd::PureString*>(text);
    Qd::CharToUcs2_OutputStream_OutputStreamWrapper wide(stream);
    Qd::qdWriteFormatText(wide, Qd::qdMakeTextSpec(t.data, t.length, -1, Qd::FormatAlignRight));
}

void qdFormatCharsToUcs2BufferedWriter(Qd::BufferedOutputStream& stream, const void* text)
{
    const auto& t = *static_cast<const Qd::PureString*>(text);
    Qd::CharToUcs2_BufferedOutputStream_OutputStreamWrapper wide(stream);
    Qd::qdWriteFormatText(wide, Qd::qdMakeTextSpec(t.data, t.length, -1, Qd::FormatAlignRight));
}

void guiFormatScore(Qd::s64 score, tScoreText& out)
{
    Qd::StaticArrayBase<Qd::u16> target(out.units, kScoreArrayCapacity);
    // No score can exceed the largest Qd::s64 passed here, so the digits are written in full.
    Qd::textFormatScore(score, target, std::numeric_limits<Qd::s64>::max());
    out.count = target.count;
}
