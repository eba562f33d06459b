// Small text operations of the logic types: translation of a key through the
// host interface, the score text, the text forms of value types, "%n"
// formatting into counted buffers, and character and number tests.
#pragma once
#include "engine/io/format.h"
#include "logic/core/gl_string.h"

class GLEngine;

// The localised text of a key; the key itself when the engine's translate
// byte is 0 or the host does not allow translation.
GLUcs2 glTranslate(GLEngine& engine, Qd::PureString key);
GLUcs2 glTranslateUcs2(GLEngine& engine, Qd::PureUcs2 key);

// Digits grouped by three with ","; with wholeMillions a whole multiple of a
// million is written in millions followed by the translated unit.
GLUcs2 glFormatScore(GLEngine& engine, Qd::u64 score, bool wholeMillions);

// Value texts.
GLStr glVoidText();
GLStr glBoolText(bool v);
GLStr glIntText(Qd::s64 v);
GLStr glFloatText(float v);
GLStr glUcs2ValueText(const GLUcs2& v);

// The 8-bit format widened unit by unit (bytes unsigned) and formatted with
// one or two arguments into a counted 16-bit buffer.
using GLCountedUcs2 = GLCountedText<Qd::u16, 130>;
void glFormatToUcs2(GLCountedUcs2& out, const char* format, const Qd::FormatArg16& a1);
void glFormatToUcs2With2Args(GLCountedUcs2& out, const char* format, const Qd::FormatArg16& a1,
                             const Qd::FormatArg16& a2);

// 8-bit "%n" formatting with one, two or three arguments into a counted
// 8-bit buffer; the output stops at the buffer's capacity (false when cut).
using GLCountedStr = GLCountedText<char, 2048>;
bool glFormatCounted(char* chars, Qd::s32 capacity, Qd::s32& length, const char* format, const Qd::FormatArg* args,
                     Qd::s32 count);
template <int N>
bool glFormatToStr(GLCountedText<char, N>& out, const char* format, const Qd::FormatArg& a1) {
    return glFormatCounted(out.chars, N, out.length, format, &a1, 1);
}
template <int N>
bool glFormatToStrWith2Args(GLCountedText<char, N>& out, const char* format, const Qd::FormatArg& a1,
                            const Qd::FormatArg& a2) {
    const Qd::FormatArg args[2] = {a1, a2};
    return glFormatCounted(out.chars, N, out.length, format, args, 2);
}
template <int N>
bool glFormatToStrWith3Args(GLCountedText<char, N>& out, const char* format, const Qd::FormatArg& a1,
                            const Qd::FormatArg& a2, const Qd::FormatArg& a3) {
    const Qd::FormatArg args[3] = {a1, a2, a3};
    return glFormatCounted(out.chars, N, out.length, format, args, 3);
}

inline bool glIsDigit(char c) { return c >= '0' && c <= '9'; }
// -1 for 0.
int glLowestSetBit(Qd::u32 v);
int glBitCount(Qd::u32 v);
// Halves away from zero: 2.5 -> 3, -2.5 -> -3. NaN gives 0; values beyond
// the range give its nearest end.
Qd::s32 glRoundToInt(float v);
Qd::s64 glRoundToInt64(float v);
