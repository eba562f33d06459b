// Formatting "%n" templates into fixed arrays: a 32-bit count followed by
// the characters, 1024 for a composed text and 128 for a score. Every
// routine writes from count 0 and never past the array's capacity: output
// that does not fit is cut there, and the routine answers false.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/io/format.h"
#include "table/util/text_format.h"

constexpr Qd::s32 kComposedTextCapacity = 1024;
constexpr Qd::s32 kScoreArrayCapacity = 128;
// An 8-bit template is widened into a buffer of this many characters;
// characters past it are cut.
constexpr Qd::s32 kCharTemplateCapacity = 128;

template <Qd::s32 N> using tUcs2Array = Qd::FixedText16<N>;
using tComposedText = tUcs2Array<kComposedTextCapacity>;
using tScoreText = tUcs2Array<kScoreArrayCapacity>;

// The 8-bit counterpart: a count followed by bytes.
template <Qd::s32 N> struct tCharArray {
    Qd::s32 count = 0;
    char chars[N] = {};

    static constexpr Qd::s32 capacity = N;
    Qd::PureString view() const { return Qd::PureString(chars, count); }
};

// The shared steps: the template may lie in the output's own characters.
bool guiFormatUcs2Into(Qd::s32& count, Qd::u16* units, Qd::s32 capacity, Qd::PureUcs2 format,
                       const Qd::FormatArg16* args, Qd::s32 argCount);
bool guiFormatCharsToUcs2Into(Qd::s32& count, Qd::u16* units, Qd::s32 capacity, Qd::PureString format,
                              const Qd::FormatArg16* args, Qd::s32 argCount);
bool guiFormatCharsInto(Qd::s32& count, char* chars, Qd::s32 capacity, Qd::PureString format,
                        const Qd::FormatArg* args, Qd::s32 argCount);

// Argument writers for 8-bit text into a 16-bit stream: each byte widened,
// no minimum width.
void qdFormatCharsToUcs2Writer(Qd::OutputStream& stream, const void* text);
void qdFormatCharsToUcs2BufferedWriter(Qd::BufferedOutputStream& stream, const void* text);
// The record of an 8-bit text view for a 16-bit template (the view must
// outlive the call, as every record's value).
inline Qd::FormatArg16 qdArg16Chars(const Qd::PureString& text)
{
    return {&text, &qdFormatCharsToUcs2Writer, &qdFormatCharsToUcs2BufferedWriter};
}

// The record of a text array argument (its count, then its characters).
template <Qd::s32 N> void guiWriteUcs2Array(Qd::OutputStream& stream, const void* value)
{
    const auto& a = *static_cast<const tUcs2Array<N>*>(value);
    const Qd::PureUcs2 view(a.units, a.count < 0 ? 0 : (a.count > N ? N : a.count));
    Qd::qdArg16(view).writer(stream, &view);
}
template <Qd::s32 N> void guiWriteUcs2ArrayBuffered(Qd::BufferedOutputStream& stream, const void* value)
{
    const auto& a = *static_cast<const tUcs2Array<N>*>(value);
    const Qd::PureUcs2 view(a.units, a.count < 0 ? 0 : (a.count > N ? N : a.count));
    Qd::qdArg16(view).bufferedWriter(stream, &view);
}
template <Qd::s32 N> Qd::FormatArg16 qdArg16Array(const tUcs2Array<N>& array)
{
    return {&array, &guiWriteUcs2Array<N>, &guiWriteUcs2ArrayBuffered<N>};
}

// One argument, a 16-bit template.
template <Qd::s32 N>
bool qdFormatUcs2Array1(const Qd::FormatArg16& argument, tUcs2Array<N>& out, Qd::PureUcs2 format)
{
    return guiFormatUcs2Into(out.count, out.units, N, format, &argument, 1);
}
template <Qd::s32 N, Qd::s32 M>
bool qdFormatUcs2Array1(const tUcs2Array<M>& argument, tUcs2Array<N>& out, Qd::PureUcs2 format)
{
    return qdFormatUcs2Array1(qdArg16Array(argument), out, format);
}

// Two arguments, an 8-bit template widened first.
template <Qd::s32 N>
bool qdFormatCharsToUcs2Array2(tUcs2Array<N>& out, const Qd::FormatArg16& a1, Qd::PureString format,
                               const Qd::FormatArg16& a2)
{
    const Qd::FormatArg16 args[] = {a1, a2};
    return guiFormatCharsToUcs2Into(out.count, out.units, N, format, args, 2);
}

// Three arguments, a 16-bit template; and the companion with an 8-bit one.
template <Qd::s32 N>
bool qdFormatUcs2Array3(const Qd::FormatArg16& a1, const Qd::FormatArg16& a2, tUcs2Array<N>& out,
                        const Qd::FormatArg16& a3, Qd::PureUcs2 format)
{
    const Qd::FormatArg16 args[] = {a1, a2, a3};
    return guiFormatUcs2Into(out.count, out.units, N, format, args, 3);
}
template <Qd::s32 N>
bool qdFormatCharsToUcs2Array3(const Qd::FormatArg16& a1, const Qd::FormatArg16& a2, tUcs2Array<N>& out,
                               const Qd::FormatArg16& a3, Qd::PureString format)
{
    const Qd::FormatArg16 args[] = {a1, a2, a3};
    return guiFormatCharsToUcs2Into(out.count, out.units, N, format, args, 3);
}

// One argument into an 8-bit array.
template <Qd::s32 N> bool qdFormatArray1(tCharArray<N>& out, Qd::PureString format, const Qd::FormatArg& argument)
{
    return guiFormatCharsInto(out.count, out.chars, N, format, &argument, 1);
}

// A score with digit groups, never abbreviated, as every progress text
// writes it.
void guiFormatScore(Qd::s64 score, tScoreText& out);
