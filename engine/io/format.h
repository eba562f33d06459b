// "%n" formatting: plain text in which "%n" stands for the next argument,
// "%k" (or "%k%") for argument k counted from 1, and "%%" for one "%". Each
// argument travels as a record {value pointer, writer}; the formatter knows
// no types. An argument number beyond the supplied arguments writes nothing.
//
// Records point at their values: build them inside the formatting call's own
// expression (qdFormat2(s, f, qdArg(x), qdArg("text"))) or keep the values
// alive while the records are used.
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/io/output_stream.h"

namespace Qd {

using FormatWriter = void (*)(OutputStream& stream, const void* value);
using BufferedFormatWriter = void (*)(BufferedOutputStream& stream, const void* value);

// 8-bit formats into an OutputStream.
struct FormatArg {
    const void* value;
    FormatWriter writer;
};
// 8-bit formats into a BufferedOutputStream (qdFormatBuffered).
struct BufferedFormatArg {
    const void* value;
    BufferedFormatWriter writer;
};
// 16-bit formats: a writer for plain streams and one for buffered streams,
// both producing 16-bit units.
struct FormatArg16 {
    const void* value;
    FormatWriter writer;
    BufferedFormatWriter bufferedWriter;
};
// 32-bit formats: the same shape, producing 32-bit units.
struct FormatArg32 {
    const void* value;
    FormatWriter writer;
    BufferedFormatWriter bufferedWriter;
};

// A view of 32-bit units.
struct PureUtf32 {
    const u32* data = nullptr;
    s32 length = 0;
    PureUtf32() = default;
    PureUtf32(const u32* d, s32 n) : data(d), length(n) {}
};

// ---- Specification records. Width < 0: no width. Alignment: 0 spaces after,
// 1 spaces before, 2 zeros before (integers only). Base 10, 16 or 2.
enum FormatAlignment : s32 { FormatAlignLeft = 0, FormatAlignRight = 1, FormatAlignZeros = 2 };

struct FormatInt32 { s32 width; s32 alignment; s32 value; s32 base; };
struct FormatUInt32 { s32 width; s32 alignment; u32 value; s32 base; };
struct FormatInt64 { s32 width; s32 alignment; s64 value; s32 base; };
struct FormatUInt64 { s32 width; s32 alignment; u64 value; s32 base; };
struct FormatText { const char* data; s32 length; s32 width; s32 alignment; };
struct FormatUcs2Text { const u16* data; s32 length; s32 width; s32 alignment; };
// specification: NUL-terminated printf conversion starting with "%".
struct FormatFloat { float value; char specification[12]; };
// value = mantissa / 2^(bits mod 32).
struct FormatFixedPoint { s32 mantissa; s32 bits; };
// Counts shown as 1234, 12.35k, 12.35M ...
struct FormatScaled32 { s32 value; s32 divisor; };
struct FormatScaledU32 { u32 value; s32 divisor; };
struct FormatScaled64 { s64 value; s64 divisor; };
struct FormatScaledU64 { u64 value; s64 divisor; };
// mode 1 groups by three, mode 2 by four, others not at all; decimals must be 0.
struct FormatGrouped { s64 value; s32 decimalMark; s32 mode; s32 separator; s32 decimals; };
// mode 0 "(x, y, z)", 1 "{x, y, z}", 2 "{-x, z, y}".
struct FormatPoint3 { float x, y, z; s32 mode; };
// mode 0 "(a, b, c, d)", 1 "{a, b, c, d}".
struct FormatPoint4 { float a, b, c, d; s32 mode; };

// Width -1, base 10 (alignment is not read without a width).
FormatInt32 qdMakeIntSpec(s32 value);
FormatUInt32 qdMakeIntSpec(u32 value);
FormatInt64 qdMakeIntSpec(s64 value);
FormatUInt64 qdMakeIntSpec(u64 value);
FormatInt32 qdMakeIntSpec(s32 value, s32 width, s32 alignment, s32 base);
FormatUInt32 qdMakeIntSpec(u32 value, s32 width, s32 alignment, s32 base);
FormatInt64 qdMakeIntSpec(s64 value, s32 width, s32 alignment, s32 base);
FormatUInt64 qdMakeIntSpec(u64 value, s32 width, s32 alignment, s32 base);
// {data, length, -1, 1}.
FormatText qdMakeTextSpec(const char* data, s32 length);
FormatText qdMakeTextSpec(const char* data, s32 length, s32 width, s32 alignment);
FormatUcs2Text qdMakeUcs2TextSpec(const u16* data, s32 length, s32 width, s32 alignment);
// conversion is the text after "%", e.g. ".2f" (at most 10 characters kept).
FormatFloat qdMakeFloatSpec(float value, const char* conversion);
FormatGrouped qdMakeGroupedSpec(s64 value, char decimalMark, s32 mode, char separator);
FormatGrouped qdMakeGroupedDotComma(s64 value);   // 1,234,567
FormatGrouped qdMakeGroupedCommaDot(s64 value);   // 1.234.567
FormatGrouped qdMakeGroupedCommaSpace(s64 value); // 1 234 567
// From a printf-like flag-and-width text such as "08d": leading "0" zeros,
// "-" left, else right; the last character is dropped; throws
// NumberParseException on bad width digits.
FormatInt32 qdParseIntSpec(s32 value, PureString text);

// ---- Writers for 8-bit streams.
void qdWriteFormatInt32(OutputStream& stream, const FormatInt32& spec);
void qdWriteFormatUInt32(OutputStream& stream, const FormatUInt32& spec);
void qdWriteFormatInt64(OutputStream& stream, const FormatInt64& spec);
void qdWriteFormatUInt64(OutputStream& stream, const FormatUInt64& spec);
void qdWriteFormatText(OutputStream& stream, const FormatText& spec);
// Units above 127 become "*", others their low byte.
void qdWriteFormatUcs2Text(OutputStream& stream, const FormatUcs2Text& spec);
// The bit pattern 0x7F800001 gives "specNaN"; output is limited to 127 characters.
void qdWriteFormatFloat(OutputStream& stream, const FormatFloat& spec);
void qdWriteFormatFixedPoint(OutputStream& stream, const FormatFixedPoint& spec);
void qdWriteFormatScaled(OutputStream& stream, const FormatScaled32& spec);
void qdWriteFormatScaled(OutputStream& stream, const FormatScaledU32& spec);
void qdWriteFormatScaled(OutputStream& stream, const FormatScaled64& spec);
void qdWriteFormatScaled(OutputStream& stream, const FormatScaledU64& spec);
void qdWriteFormatGrouped(OutputStream& stream, const FormatGrouped& spec);
void qdWriteFormatPoint(OutputStream& stream, const FormatPoint3& spec);
void qdWriteFormatPoint(OutputStream& stream, const FormatPoint4& spec);
// Buffered-stream forms that write through the inline operations. The int32
// form takes base 10, 16 and any other base as binary.
void qdWriteFormatInt32Buffered(BufferedOutputStream& stream, const FormatInt32& spec);
void qdWriteFormatTextBuffered(BufferedOutputStream& stream, const FormatText& spec);

// ---- Argument records. Plain values: int32 and int64 signed decimal,
// uint32 and uint64 unsigned decimal, float "%f", bool "true"/"false", char
// one byte, texts as they are, 16-bit text into 8-bit streams through
// qdWriteFormatUcs2Text. qdArgPointer writes "0x" and zero-padded hex digits;
// qdArgStatus writes a stream status code's text.
#define KV_FORMAT_ARG_KINDS(Record, name)            \
    Record name(const s32& value);                   \
    Record name(const u32& value);                   \
    Record name(const s64& value);                   \
    Record name(const u64& value);                   \
    Record name(const float& value);                 \
    Record name(const bool& value);                  \
    Record name(const char& value);                  \
    Record name(const char* const& text);            \
    Record name(const PureString& text);             \
    Record name(const String& text);                 \
    Record name(const PureUcs2& text);               \
    Record name(const Ucs2& text);                   \
    Record name(const FormatInt32& spec);            \
    Record name(const FormatUInt32& spec);           \
    Record name(const FormatInt64& spec);            \
    Record name(const FormatUInt64& spec);           \
    Record name(const FormatText& spec);             \
    Record name(const FormatUcs2Text& spec);         \
    Record name(const FormatFloat& spec);            \
    Record name(const FormatFixedPoint& spec);       \
    Record name(const FormatScaled32& spec);         \
    Record name(const FormatScaledU32& spec);        \
    Record name(const FormatScaled64& spec);         \
    Record name(const FormatScaledU64& spec);        \
    Record name(const FormatGrouped& spec);          \
    Record name(const FormatPoint3& spec);           \
    Record name(const FormatPoint4& spec);           \
    Record name##Pointer(const std::uintptr_t& value); \
    Record name##Status(const s32& code);

KV_FORMAT_ARG_KINDS(FormatArg, qdArg)
KV_FORMAT_ARG_KINDS(BufferedFormatArg, qdArgBuffered)
KV_FORMAT_ARG_KINDS(FormatArg16, qdArg16)
KV_FORMAT_ARG_KINDS(FormatArg32, qdArg32)
#undef KV_FORMAT_ARG_KINDS

// ---- Formatting into streams; count is the number of records in args.
void qdFormat(OutputStream& stream, PureString format, const FormatArg* args, s32 count);
// Literal text goes byte by byte through writeByte.
void qdFormatBuffered(BufferedOutputStream& stream, PureString format, const BufferedFormatArg* args, s32 count);
// Literal units go one by one (2 bytes each).
void qdFormatUcs2(OutputStream& stream, PureUcs2 format, const FormatArg16* args, s32 count);
void qdFormatUcs2Buffered(BufferedOutputStream& stream, PureUcs2 format, const FormatArg16* args, s32 count);
void qdFormatUtf32(OutputStream& stream, PureUtf32 format, const FormatArg32* args, s32 count);
void qdFormatUtf32Buffered(BufferedOutputStream& stream, PureUtf32 format, const FormatArg32* args, s32 count);

// ---- Formatting into memory.
// target gets a block of exactly the formatted length; its old text is freed
// only afterwards, so it may itself be an argument. On an exception the
// target is left unchanged.
String& qdFormatString(String& target, PureString format, const FormatArg* args, s32 count);
// Writes at target.data from count 0, never beyond target.capacity; target.count
// = bytes written. Returns false when the output was cut at the capacity.
bool qdFormatArray(StaticArrayBase<char>& target, PureString format, const FormatArg* args, s32 count);
Ucs2& qdFormatUcs2String(Ucs2& target, PureUcs2 format, const FormatArg16* args, s32 count);
// The format given as UTF-8; an undecodable format (or one with a character
// above U+FFFF) formats as the empty format.
Ucs2& qdFormatUcs2Utf8String(Ucs2& target, PureString utf8Format, const FormatArg16* args, s32 count);
// Units written at target.data, at most target.capacity; target.count = units.
bool qdFormatUcs2InPlace(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16* args, s32 count);
// The same with the format copied first, so it may lie in target's storage.
bool qdFormatUcs2InPlaceCopyFormat(StaticArrayBase<u16>& target, PureUcs2 format, const FormatArg16* args, s32 count);

} // namespace Qd

#include "engine/io/format_calls.h"
