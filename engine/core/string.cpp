/*
 * These string operations come in three groups: functions that only move a view's pointer and
 * length, 8-bit owning operations that copy into blocks of exact size, and 16-bit counterparts
 * with an upper-case mapping and a UTF-8 decoder. Owning results get their block from copyBlock,
 * copyUnits or a concat of two views, and move assignment hands it on without another copy. A
 * non-null pointer with length 0 is a value of its own, so many functions test pointer and length
 * separately. When a copy needs a new block, it is built before the old one is deleted.
 */
#include "engine/core/string.h"

#include <cstring>

namespace Qd {

namespace {

bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

s32 textLength(const char* text) { return text == nullptr ? 0 : static_cast<s32>(std::strlen(text)); }

// A block of exactly n bytes holding the bytes (a zero-byte block for n == 0).
char* copyBlock(const char* bytes, s32 n) {
    // new char[0] gives a non-null pointer, and that pointer is what tells an empty string from a
    // null one. It still has to be deleted.
    char* block = new char[static_cast<std::size_t>(n)];
    if (n > 0) {
        std::memcpy(block, bytes, static_cast<std::size_t>(n));
    }
    return block;
}

u16* copyUnits(const u16* units, s32 n) {
    u16* block = new u16[static_cast<std::size_t>(n)];
    if (n > 0) {
        std::memcpy(block, units, sizeof(u16) * static_cast<std::size_t>(n));
    }
    return block;
}

// Three-way order of bytes as signed 8-bit values, optionally upper-cased.
int compareBytes(const char* a, s32 aLength, const char* b, s32 bLength, bool noCase) {
    const s32 n = aLength < bLength ? aLength : bLength;
    for (s32 i = 0; i < n; ++i) {
        // The cast to s8 fixes the order whether or not the platform's char is signed: byte 0x80
        // becomes -128 and sorts before 'A' (65).
        s8 x = static_cast<s8>(noCase ? upperAscii(a[i]) : a[i]);
        s8 y = static_cast<s8>(noCase ? upperAscii(b[i]) : b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (aLength == bLength) {
        return 0;
    }
    return aLength < bLength ? -1 : 1;
}

} // namespace

// ---- Views.

PureString PureString::trimRight(PureString s) {
    while (s.length > 0 && isTrimSpace(s.data[s.length - 1])) {
        --s.length;
    }
    return s;
}

PureString& PureString::trimLeft(PureString& s) {
    while (s.length > 0 && isTrimSpace(s.data[0])) {
        ++s.data;
        --s.length;
    }
    return s;
}

PureString& PureString::trim(PureString& s) {
    trimLeft(s);
    s = trimRight(s);
    return s;
}

// Calling this until it returns a null view walks through the lines. A blank line comes back with
// length 0 but a non-null pointer, so it is not mistaken for the end.
PureString PureString::takeLine(PureString& s) {
    if (s.data == nullptr || s.length == 0) {
        return PureString();
    }
    const void* found = std::memchr(s.data, '\n', static_cast<std::size_t>(s.length));
    if (found == nullptr) {
        // The last line has no '\n': it is returned whole, a trailing '\r' included, and s is left
        // empty at the end of the text, so the next call returns null.
        PureString line = s;
        s = PureString(s.data + s.length, 0);
        return line;
    }
    // For "ab\r\ncd" lf is 3, the line shrinks from 3 to 2 bytes, and s restarts at offset 4 with
    // 6 - 3 - 1 = 2 bytes.
    const s32 lf = static_cast<s32>(static_cast<const char*>(found) - s.data);
    PureString line(s.data, lf);
    if (lf > 0 && s.data[lf - 1] == '\r') {
        --line.length;
    }
    s = PureString(s.data + lf + 1, s.length - lf - 1);
    return line;
}

bool PureString::endsWith(PureString s, PureString suffix) {
    if (s.data == nullptr) {
        return suffix.length == 0;
    }
    // This test must come before memcmp, whose start offset s.length - suffix.length would
    // otherwise be negative. "a.txt" with ".txt" compares from offset 1.
    if (s.length < suffix.length) {
        return false;
    }
    return suffix.length == 0 ||
           std::memcmp(s.data + s.length - suffix.length, suffix.data, static_cast<std::size_t>(suffix.length)) == 0;
}

PureString qdStringFromText(const char* text) { return PureString(text, textLength(text)); }

PureString qdPathFileName(PureString path) {
    for (s32 i = path.length - 1; i >= 0; --i) {
        if (path.data[i] == '/' || path.data[i] == '\\') {
            return PureString(path.data + i + 1, path.length - i - 1);
        }
    }
    return path;
}

PureString qdSkipWhitespace(PureString s, s32& line) {
    while (s.length > 0 && isTrimSpace(s.data[0])) {
        if (s.data[0] == '\n') {
            ++line;
        }
        ++s.data;
        --s.length;
    }
    return s;
}

// ---- Owning 8-bit strings.

String::String(const String& other) {
    if (other.data != nullptr) {
        data = copyBlock(other.data, other.length);
        length = other.length;
    }
}

String::String(PureString view) {
    if (view.data != nullptr) {
        data = copyBlock(view.data, view.length);
        length = view.length;
    }
}

String& String::operator=(const String& source) {
    if (this == &source) {
        return *this;
    }
    if (source.data == nullptr) {
        delete[] data;
        data = nullptr;
        length = 0;
    } else if (data != nullptr && source.length == length) {
        // Equal lengths reuse the existing block, so nothing is allocated and pointers into it
        // stay valid, now showing the new bytes.
        if (length > 0) {
            std::memcpy(data, source.data, static_cast<std::size_t>(length));
        }
    } else {
        char* block = copyBlock(source.data, source.length);
        delete[] data;
        data = block;
        length = source.length;
    }
    return *this;
}

String& String::operator=(String&& source) noexcept {
    if (this != &source) {
        delete[] data;
        data = source.data;
        length = source.length;
        // The block has changed hands; if source kept its pointer, both destructors would delete
        // the same block.
        source.data = nullptr;
        source.length = 0;
    }
    return *this;
}

String qdStringDupText(const char* text) {
    String s;
    if (text != nullptr) {
        s.length = textLength(text);
        s.data = copyBlock(text, s.length);
    }
    return s;
}

void qdSetOwnedText(String& s, const char* text) {
    if (text == nullptr) {
        qdStringFree(s);
        return;
    }
    const s32 n = textLength(text);
    char* block = copyBlock(text, n);
    // The copy is finished before this delete, so text may point into the old block of s.
    delete[] s.data;
    s.data = block;
    s.length = n;
}

String qdStringConcat(PureString a, PureString b) {
    String s;
    s.length = a.length + b.length;
    s.data = new char[static_cast<std::size_t>(s.length)];
    if (a.length > 0) {
        std::memcpy(s.data, a.data, static_cast<std::size_t>(a.length));
    }
    if (b.length > 0) {
        std::memcpy(s.data + a.length, b.data, static_cast<std::size_t>(b.length));
    }
    return s;
}

String qdStringConcatText(PureString a, const char* text) { return qdStringConcat(a, qdStringFromText(text)); }

String qdTextConcatString(const char* text, PureString b) { return qdStringConcat(qdStringFromText(text), b); }

void qdStringAppend(String& s, PureString other) {
    // Returning here also keeps a null s null; the concat below would turn it into an empty
    // string.
    if (other.length == 0) {
        return;
    }
    // The join is built in a separate string, so other may be a view into s itself. The cast then
    // moves the new block in, and the old one is deleted.
    String joined = qdStringConcat(s.view(), other);
    s = static_cast<String&&>(joined);
}

void qdStringFree(String& s) {
    delete[] s.data;
    s.data = nullptr;
    s.length = 0;
}

void qdFreeStrings(DynamicArray<String>& array) { array.freeStorage(); }

void qdToUpperAscii(String& s) {
    for (s32 i = 0; i < s.length; ++i) {
        s.data[i] = upperAscii(s.data[i]);
    }
}

// ---- 8-bit comparisons.

bool qdStringsEqual(PureString a, PureString b) {
    if (a.length != b.length) {
        return false;
    }
    if (a.data == nullptr || b.data == nullptr) {
        return a.data == b.data;
    }
    return a.length == 0 || std::memcmp(a.data, b.data, static_cast<std::size_t>(a.length)) == 0;
}

bool qdStringEqualsText(PureString s, const char* text) {
    const s32 n = textLength(text);
    return s.data != nullptr && s.length == n && (n == 0 || std::memcmp(s.data, text, static_cast<std::size_t>(n)) == 0);
}

int qdStringCompare(PureString a, PureString b) {
    if (a.data == b.data && a.length == b.length) {
        return 0;
    }
    if (a.data == nullptr) {
        return -1;
    }
    if (b.data == nullptr) {
        return 1;
    }
    return compareBytes(a.data, a.length, b.data, b.length, false);
}

bool qdStrEqualNoCase(const char* a, const char* b, s32 n) {
    // This runs before n is looked at, so a null pointer differs from a non-null one even when n
    // is 0.
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    for (s32 i = 0; i < n; ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool qdStringEqualsNoCase(PureString a, PureString b) {
    return a.length == b.length && qdStrEqualNoCase(a.data, b.data, a.length);
}

int glStrCompareNoCase(PureString s, const char* t, s32 tLength) {
    if (s.data == t && s.length == tLength) {
        return 0;
    }
    if (s.data == nullptr) {
        return -1;
    }
    if (t == nullptr) {
        return 1;
    }
    // Folding to upper case affects the order as well as equality: "a" becomes 65 and sorts before
    // "_" (95), while in qdStringCompare it stays 97 and sorts after it.
    return compareBytes(s.data, s.length, t, tLength, true);
}

int qdCompareLangEng(PureString s) {
    static const char LangEng[] = "lang_eng";
    return glStrCompareNoCase(s, LangEng, static_cast<s32>(sizeof(LangEng) - 1));
}

s32 qdFindBytes(const void* buffer, s32 size, const void* pattern, s32 n) {
    if (buffer == nullptr) {
        return -1;
    }
    if (n <= 0) {
        return 0;
    }
    const u8* bytes = static_cast<const u8*>(buffer);
    // The last start tried is size - n: size 5 with n 3 tries 0, 1 and 2. A pattern longer than
    // the buffer never enters the loop.
    for (s32 p = 0; p + n <= size; ++p) {
        if (std::memcmp(bytes + p, pattern, static_cast<std::size_t>(n)) == 0) {
            return p;
        }
    }
    return -1;
}

// ---- 16-bit strings.

Ucs2::Ucs2(const Ucs2& other) {
    if (other.data != nullptr) {
        data = copyUnits(other.data, other.length);
        length = other.length;
    }
}

Ucs2::Ucs2(PureUcs2 view) {
    if (view.data != nullptr) {
        data = copyUnits(view.data, view.length);
        length = view.length;
    }
}

Ucs2& Ucs2::operator=(Ucs2&& source) noexcept {
    if (this != &source) {
        delete[] data;
        data = source.data;
        length = source.length;
        source.data = nullptr;
        source.length = 0;
    }
    return *this;
}

void Ucs2::assign(Ucs2& s, const u16* units, s32 n) {
    if (units == nullptr) {
        delete[] s.data;
        s.data = nullptr;
        s.length = 0;
        return;
    }
    u16* block = copyUnits(units, n);
    delete[] s.data;
    s.data = block;
    s.length = n;
}

bool qdUcs2Equals(PureUcs2 a, PureUcs2 b) {
    if (a.length != b.length) {
        return false;
    }
    if (a.data == nullptr || b.data == nullptr) {
        return a.data == b.data;
    }
    return a.length == 0 || std::memcmp(a.data, b.data, sizeof(u16) * static_cast<std::size_t>(a.length)) == 0;
}

int qdUcs2Compare(PureUcs2 a, PureUcs2 b) {
    // Only the shared length is compared unit by unit. A null and an empty view give 0 here,
    // although qdUcs2Equals tells them apart.
    const s32 n = a.length < b.length ? a.length : b.length;
    for (s32 i = 0; i < n; ++i) {
        if (a.data[i] != b.data[i]) {
            return a.data[i] < b.data[i] ? -1 : 1;
        }
    }
    if (a.length == b.length) {
        return 0;
    }
    return a.length < b.length ? -1 : 1;
}

Ucs2 qdUcs2Concat(PureUcs2 a, PureUcs2 b) {
    Ucs2 s;
    s.length = a.length + b.length;
    s.data = new u16[static_cast<std::size_t>(s.length)];
    if (a.length > 0) {
        std::memcpy(s.data, a.data, sizeof(u16) * static_cast<std::size_t>(a.length));
    }
    if (b.length > 0) {
        std::memcpy(s.data + a.length, b.data, sizeof(u16) * static_cast<std::size_t>(b.length));
    }
    return s;
}

u16 qdUcs2UpperUnit(u16 c) {
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? static_cast<u16>(c - 0x20) : c;
    if (c < 0x100) {
        // These letters lie 0x20 above their capitals, as 0xE9 does above 0xC9. 0xF7 is the
        // division sign in the middle of the range and has no case.
        if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
            return static_cast<u16>(c - 0x20);
        if (c == 0xFF)
            return 0x178;
        if (c == 0xB5)
            return 0x39C;
        return c;
    }
    // Latin Extended-A: pairs (upper even, lower odd) except the runs whose
    // pairs start on an odd code, and the dotless i and long s.
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131)
            return 'I';
        if (c == 0x17F)
            return 'S';
        // Without this test the parity rule at the end would turn 0x149 into 0x148, which is a
        // different letter.
        if (c == 0x138 || c == 0x149)
            return c;
        // In these two runs the capital is the odd code: 0x13A maps to 0x139, while elsewhere in
        // the block 0x101 maps to 0x100.
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddPairs)
            return (c & 1) == 0 ? static_cast<u16>(c - 1) : c;
        return (c & 1) == 1 ? static_cast<u16>(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return static_cast<u16>(c - 0x20);
    // Final sigma shares its capital with 0x3C3; subtracting 0x20 would give 0x3A2, which is
    // unassigned.
    if (c == 0x3C2)
        return 0x3A3;
    // The accented vowels lie at irregular distances from their capitals, so they are listed
    // singly. Other units that get here, such as 0x3CA, stay unchanged.
    if (c >= 0x3AC && c <= 0x3CE) {
        switch (c) {
        case 0x3AC: return 0x386;
        case 0x3AD: return 0x388;
        case 0x3AE: return 0x389;
        case 0x3AF: return 0x38A;
        case 0x3CC: return 0x38C;
        case 0x3CD: return 0x38E;
        case 0x3CE: return 0x38F;
        default: return c;
        }
    }
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<u16>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<u16>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<u16>(c - 0x20);
    return c;
}

void qdUcs2ToUpper(Ucs2& s) {
    for (s32 i = 0; i < s.length; ++i)
        s.data[i] = qdUcs2UpperUnit(s.data[i]);
}

// Long input is decoded one buffer at a time, with the returned pointer fed back in as the next
// start. A result equal to bytes means nothing was consumed, because n was not positive or only a
// cut sequence is left, so a calling loop must stop there or supply more bytes.
const char* qdUtf8DecodeToBuffer(const char* bytes, s32 n, Utf8DecodeBuffer& buffer) {
    const u8* p = reinterpret_cast<const u8*>(bytes);
    const u8* end = p + (n > 0 ? n : 0);
    buffer.count = 0;
    while (p < end && buffer.count < static_cast<u32>(Utf8DecodeBuffer::Capacity)) {
        const u32 b = p[0];
        u32 unit;
        s32 size;
        if (b < 0x80) {
            unit = b;
            size = 1;
        } else if ((b & 0x20) == 0) {
            // The lead byte alone gives the size: 0xC3 has bit 0x20 clear, so two bytes; 0xE2 has
            // it set but bit 0x10 clear, so three.
            size = 2;
        } else if ((b & 0x10) == 0) {
            size = 3;
        } else {
            size = 4;
        }
        // A sequence cut by the end of the input stays unconsumed.
        if (end - p < size) {
            break;
        }
        switch (size) {
        case 1:
            unit = b;
            break;
        case 2:
            unit = (b & 0x1F) << 6 | (p[1] & 0x3Fu);
            break;
        case 3:
            // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC.
            unit = (b & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            break;
        default:
            unit = ((b & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu)) & 0xFFFFu;
            break;
        }
        buffer.units[buffer.count++] = static_cast<u16>(unit);
        p += size;
    }
    return reinterpret_cast<const char*>(p);
}

} // namespace Qd
