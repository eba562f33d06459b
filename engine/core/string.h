// Owning 8-bit and 16-bit strings with an explicit length, and the views that
// text is passed and parsed through. Text is bytes: no locale, no stored
// terminator. A string is null (no block), empty (a zero-byte block) or text;
// the operations keep null and empty apart.
#pragma once
#include "engine/core/array.h"
#include "engine/core/types.h"

namespace Qd {

// Non-owning view of bytes {data, length}; never frees anything.
struct PureString {
    const char* data = nullptr;
    s32 length = 0;

    PureString() = default;
    PureString(const char* d, s32 n) : data(d), length(n) {}

    bool isNull() const { return data == nullptr; }
    bool isEmpty() const { return length == 0; }
    const char* begin() const { return data; }
    const char* end() const { return data + length; }
    char operator[](s32 i) const { return data[i]; }

    // Trailing ' ', '\t', '\r', '\n' removed.
    static PureString trimRight(PureString s);
    // Leading white space removed; the view is changed in place and returned.
    static PureString& trimLeft(PureString& s);
    // trimLeft then trimRight on the same view.
    static PureString& trim(PureString& s);
    // Cuts the next line (without "\n" and a "\r" directly before it) off the
    // front of s. A null or empty s gives (null, 0) and stays as it is.
    static PureString takeLine(PureString& s);
    // A null s ends only with an empty suffix.
    static bool endsWith(PureString s, PureString suffix);

    // Whole-text number parsing with C-literal rules; defined with the number
    // parsers (engine/io). The to/parse forms throw NumberParseException.
    bool isInt() const;
    bool isS64() const;
    bool isDouble() const;
    s32 toInt() const;
    u32 toUInt() const;
    s64 toS64() const;
    u64 toU64() const;
    double toDouble() const;
    s32 parseIntPrefix(PureString& rest) const;
    double parseDoublePrefix(PureString& rest) const;
};

// Non-owning view of 16-bit units {data, length in units}.
struct PureUcs2 {
    const u16* data = nullptr;
    s32 length = 0;

    PureUcs2() = default;
    PureUcs2(const u16* d, s32 n) : data(d), length(n) {}

    bool isNull() const { return data == nullptr; }
    bool isEmpty() const { return length == 0; }
    const u16* begin() const { return data; }
    const u16* end() const { return data + length; }
    u16 operator[](s32 i) const { return data[i]; }

    // Number parsing over units below 128; defined with the number parsers.
    s32 toInt() const;
    double toDouble() const;
    bool isDouble() const;
};

// Owning byte string {data: array-new block or null, length}. Copies make a
// block of exactly the length; an empty string stays empty, null stays null.
class String {
public:
    char* data = nullptr;
    s32 length = 0;

    String() = default;
    String(const String& other);
    String(String&& other) noexcept : data(other.data), length(other.length) {
        other.data = nullptr;
        other.length = 0;
    }
    // A non-null view is copied into a block of its length; a null view gives null.
    explicit String(PureString view);
    ~String() { delete[] data; }

    String& operator=(const String& source);
    String& operator=(String&& source) noexcept;

    bool isNull() const { return data == nullptr; }
    bool isEmpty() const { return length == 0; }
    PureString view() const { return PureString(data, length); }
    operator PureString() const { return view(); }

    // Replaces target with the UTF-8 form of source (exact size); a null
    // source makes target null. Defined with the text conversions (engine/io).
    static void fromUcs2(String& target, PureUcs2 source);
};

// Owning string of 16-bit units; length counts units.
class Ucs2 {
public:
    u16* data = nullptr;
    s32 length = 0;

    Ucs2() = default;
    Ucs2(const Ucs2& other);
    Ucs2(Ucs2&& other) noexcept : data(other.data), length(other.length) {
        other.data = nullptr;
        other.length = 0;
    }
    explicit Ucs2(PureUcs2 view);
    ~Ucs2() { delete[] data; }

    Ucs2& operator=(const Ucs2& source) {
        assignFrom(*this, source);
        return *this;
    }
    Ucs2& operator=(Ucs2&& source) noexcept;

    bool isNull() const { return data == nullptr; }
    bool isEmpty() const { return length == 0; }
    PureUcs2 view() const { return PureUcs2(data, length); }
    operator PureUcs2() const { return view(); }

    // A null source makes s null; else s gets a new block with the n units.
    // The old block is freed after the copy, so a source inside s is safe.
    static void assign(Ucs2& s, const u16* data, s32 n);
    static void assignFrom(Ucs2& s, const Ucs2& other) { assign(s, other.data, other.length); }

    // Replaces target with the decoding of UTF-8 bytes; false (target left
    // unchanged) on an invalid sequence or a character above U+FFFF.
    // Defined with the text conversions (engine/io).
    static bool fromUtf8(Ucs2& target, const char* data, s32 length);
};

// ---- 8-bit views: no memory is touched, positions are the caller's to keep valid.
PureString qdStringFromText(const char* text);
inline PureString qdStringLeft(PureString s, s32 n) { return PureString(s.data, n); }
inline PureString qdStringSkip(PureString s, s32 n) { return PureString(s.data + n, s.length - n); }
inline PureString qdStringSub(PureString s, s32 pos, s32 n) { return PureString(s.data + pos, n); }
// Both ends inclusive.
inline PureString qdStringRange(PureString s, s32 first, s32 last) {
    return PureString(s.data + first, last - first + 1);
}
// The part after the last '/' or '\\'; the whole path when it has neither.
PureString qdPathFileName(PureString path);
// Leading white space removed; each '\n' removed adds 1 to line.
PureString qdSkipWhitespace(PureString s, s32& line);

// ---- 8-bit owning operations.
String qdStringDupText(const char* text);
void qdSetOwnedText(String& s, const char* text);
String qdStringConcat(PureString a, PureString b);
String qdStringConcatText(PureString a, const char* text);
String qdTextConcatString(const char* text, PureString b);
void qdStringAppend(String& s, PureString other);
// Frees the block and leaves s null.
void qdStringFree(String& s);
void qdFreeStrings(DynamicArray<String>& array);
void qdToUpperAscii(String& s);

// ---- 8-bit comparisons. Null is not equal to empty.
bool qdStringsEqual(PureString a, PureString b);
bool qdStringEqualsText(PureString s, const char* text);
inline bool qdStringDiffersFromText(PureString s, const char* text) { return !qdStringEqualsText(s, text); }
// -1, 0, 1; bytes compare as signed 8-bit values, null sorts first.
int qdStringCompare(PureString a, PureString b);
bool qdStrEqualNoCase(const char* a, const char* b, s32 n);
bool qdStringEqualsNoCase(PureString a, PureString b);
int glStrCompareNoCase(PureString s, const char* t, s32 tLength);
int qdCompareLangEng(PureString s);
// Index of the first match of the pattern, -1 when none; an empty pattern is at 0.
s32 qdFindBytes(const void* buffer, s32 size, const void* pattern, s32 n);

// ---- 16-bit operations.
bool qdUcs2Equals(PureUcs2 a, PureUcs2 b);
inline bool qdUcs2Differs(PureUcs2 a, PureUcs2 b) { return !qdUcs2Equals(a, b); }
// Units compare unsigned; no null or identity shortcut.
int qdUcs2Compare(PureUcs2 a, PureUcs2 b);
inline bool qdUcs2Less(PureUcs2 a, PureUcs2 b) { return qdUcs2Compare(a, b) < 0; }
inline bool qdUcs2Greater(PureUcs2 a, PureUcs2 b) { return qdUcs2Compare(a, b) > 0; }
inline PureUcs2 qdUcs2Skip(PureUcs2 s, s32 n) { return PureUcs2(s.data + n, s.length - n); }
inline PureUcs2 qdUcs2UnitView(PureUcs2 s, s32 i) { return PureUcs2(s.data + i, 1); }
Ucs2 qdUcs2Concat(PureUcs2 a, PureUcs2 b);
// The program's one upper-case table (the process locale plays no part):
// ASCII, Latin-1 (U+00FF to U+0178, U+00B5 to U+039C), Latin Extended-A,
// basic Greek and Cyrillic, and the full-width Latin letters; every other
// unit is its own upper case.
u16 qdUcs2UpperUnit(u16 unit);
void qdUcs2ToUpper(Ucs2& s);

struct Utf8DecodeBuffer {
    static constexpr s32 Capacity = 1024;
    u32 count = 0;
    u16 units[Capacity];
};
// Decodes up to 1024 units from n bytes; returns the first byte not consumed.
// A sequence cut by the end of the input is not consumed.
const char* qdUtf8DecodeToBuffer(const char* bytes, s32 n, Utf8DecodeBuffer& buffer);

} // namespace Qd
