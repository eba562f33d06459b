/*
 * Turns bools, integers, floats and 16-bit texts into readable text and snapshot-buffer bytes, and
 * reads them back from text, logic streams and buffers. The base template reaches these methods
 * from its type-erased entry points: for integers toTextAny leads through the base toText, which
 * tests for the unset value, to formatValue, and parseAny leads through fromText to parseValue.
 * Each buffer writer has a reader that must expect the same layout. Parsed 16-bit texts take their
 * storage from the engine, or from the global allocator when no engine is given.
 */
#include "logic/providers/scalar_providers.h"

#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/logic_reader.h"
#include "logic/core/string_makers.h"

#include "engine/io/text_convert.h"

#include <cmath>
#include <charconv>
#include <cstring>

namespace {
template <typename T>
void formatInteger(GLStr& out, GLBlockAllocator& allocator, T v) {
    // The longest s64, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no test.
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    // to_chars writes no terminator, so the length has to come from r.ptr.
    out = glMakeStr(allocator, buffer, static_cast<Qd::s32>(r.ptr - buffer));
}

GLBlockAllocator& allocatorOf(GLEngine* engine) {
    return engine ? static_cast<GLBlockAllocator&>(*engine) : glGlobalAllocator();
}

// UTF-8 width of one unit (surrogates are encoded one by one).
Qd::s32 utf8Width(Qd::u16 u) { return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3); }
} // namespace

// ---- bool

bool GLBoolPVP::fromText(GLEngine*, const GLToken& text) {
    if (text.length == 1 && text.data[0] == '1')
        return true;
    static const char trueText[] = "true";
    // This bound also keeps the index into trueText within its four letters: "truest" is turned
    // away before the loop.
    if (text.length > 4)
        return false;
    for (Qd::s32 i = 0; i < text.length; ++i) {
        char c = text.data[i];
        // Folding capitals first lets "True", the form toText writes, and "TRUE" match the stored
        // word.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != trueText[i])
            return false;
    }
    return true;
}

// A non-zero byte counts as true, so 2 reads as true and would be written back as 1.
void GLBoolPVP::readStream(GLEngine*, GLLogicReader& reader, bool& destination) { destination = reader.readU8() != 0; }

void GLBoolPVP::writeBuffer(DataBufferStream& stream, const bool& v, Qd::u32) const {
    glBufferWriteU8(stream, v ? 1 : 0);
}

void GLBoolPVP::readBuffer(GLEngine*, DataBufferStream& stream, bool& destination, Qd::u32) {
    destination = glBufferReadU8(stream) != 0;
}

// ---- int

void GLIntPVP::formatValue(GLStr& out, GLBlockAllocator& allocator, const Qd::s32& v) const {
    formatInteger(out, allocator, v);
}

Qd::s32 GLIntPVP::parseValue(GLEngine*, const GLToken& text) { return text.toInt(); }

void GLIntPVP::readStream(GLEngine*, GLLogicReader& reader, Qd::s32& destination) {
    Qd::u8 b[4];
    reader.read(b, 4);
    // Little-endian: bytes 01 02 00 00 give 1 + 2 * 256 = 513. The top byte is made unsigned
    // before its shift, since 80 hex or more would move into the sign bit of an int.
    destination = static_cast<Qd::s32>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<Qd::u32>(b[3]) << 24));
}

void GLIntPVP::writeBuffer(DataBufferStream& stream, const Qd::s32& v, Qd::u32) const { glBufferWriteS32(stream, v); }

void GLIntPVP::readBuffer(GLEngine*, DataBufferStream& stream, Qd::s32& destination, Qd::u32) {
    destination = glBufferReadS32(stream);
}

// ---- s64

void GLInt64PVP::formatValue(GLStr& out, GLBlockAllocator& allocator, const Qd::s64& v) const {
    formatInteger(out, allocator, v);
}

Qd::s64 GLInt64PVP::parseValue(GLEngine*, const GLToken& text) { return text.toS64(); }

void GLInt64PVP::readStream(GLEngine*, GLLogicReader& reader, Qd::s64& destination) {
    Qd::u8 b[8];
    reader.read(b, 8);
    Qd::u64 v = 0;
    // Going from b[7] down leaves b[0] as the lowest byte, the same little-endian order as the
    // 32-bit int.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];
    destination = static_cast<Qd::s64>(v);
}

void GLInt64PVP::writeBuffer(DataBufferStream& stream, const Qd::s64& v, Qd::u32) const {
    glBufferWriteS64(stream, v);
}

void GLInt64PVP::readBuffer(GLEngine*, DataBufferStream& stream, Qd::s64& destination, Qd::u32) {
    destination = glBufferReadS64(stream);
}

// ---- float

void GLFloatPVP::toText(GLStr& out, GLBlockAllocator& allocator, const float& v) const {
    // Values below the float with bits 0xFEFFFFFF stand for "not set".
    if (v < -1.7014117331926443e38f) {
        // The provider's unset value, the lowest finite float at about -3.4e38, ends up here.
        out = GLStr::fromText("None");
        return;
    }
    char buffer[64];
    // Fixed form with three decimals: 1.5 becomes "1.500". Even 39 digits with sign, point and
    // decimals take 44 of the 64 characters.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3);
    if (r.ec != std::errc()) {
        out = GLStr::fromText("None");
        return;
    }
    out = glMakeStr(allocator, buffer, static_cast<Qd::s32>(r.ptr - buffer));
}

float GLFloatPVP::parseValue(GLEngine*, const GLToken& text) { return static_cast<float>(text.toDouble()); }

void GLFloatPVP::readStream(GLEngine*, GLLogicReader& reader, float& destination) {
    reader.read(&destination, 4);
}

void GLFloatPVP::writeBuffer(DataBufferStream& stream, const float& v, Qd::u32) const { glBufferWriteFloat(stream, v); }

void GLFloatPVP::readBuffer(GLEngine*, DataBufferStream& stream, float& destination, Qd::u32) {
    destination = glBufferReadFloat(stream);
    // compare finds NaN neither smaller nor larger than another value and would report it as
    // equal, so a non-finite value is replaced by 0 and the stream is told why.
    if (!std::isfinite(destination)) {
        destination = 0.0f;
        glBufferRefuse(stream, "a float that is not finite");
    }
}

// ---- GLUcs2

void GLUcs2PVP::formatValue(GLStr& out, GLBlockAllocator&, const GLUcs2& v) const {
    // "\"%n\"" into a buffer of 2048 units; a longer text is cut.
    constexpr Qd::s32 Capacity = 2048;
    Qd::u16 units[Capacity];
    // Two units are kept back for the quotes: a text of 3000 units keeps 2046 and fills the buffer
    // exactly.
    Qd::s32 n = v.length < Capacity - 2 ? v.length : Capacity - 2;
    units[0] = '"';
    std::memcpy(units + 1, v.text, static_cast<size_t>(n) * 2);
    units[n + 1] = '"';
    GLUcs2 quoted = GLUcs2::fromTextRange(units, n + 2);
    out.assignFromUcs2(quoted);
}

GLUcs2 GLUcs2PVP::fromText(GLEngine* engine, const GLToken& text) {
    return glMakeUcs2FromText(allocatorOf(engine), text);
}

void GLUcs2PVP::readStream(GLEngine* engine, GLLogicReader& reader, GLUcs2& destination) {
    Qd::u32 n = reader.readU8();
    // The count is a single byte, so 255 units cover its whole range.
    Qd::u16 units[255];
    for (Qd::u32 i = 0; i < n; ++i)
        units[i] = reader.readU16();
    // After a failed read the text is made with length 0, whatever count was announced.
    destination = glMakeUcs2(allocatorOf(engine), units, reader.failed() ? 0 : static_cast<Qd::s32>(n));
}

void GLUcs2PVP::writeBuffer(DataBufferStream& stream, const GLUcs2& v, Qd::u32) const {
    // One length byte: a text whose UTF-8 form is longer than 255 bytes is cut
    // at the last whole character that fits.
    char bytes[255];
    Qd::s32 n = 0;
    for (Qd::s32 i = 0; i < v.length; ++i) {
        Qd::s32 w = utf8Width(v.text[i]);
        // The width is tested before encoding, so bytes cannot overflow. Of three-byte characters
        // 85 fit, 255 bytes in all; of two-byte ones 127 fit, because the next would end at 256.
        if (n + w > 255)
            break;
        n += Qd::qdUcs2ToUtf8Unbounded(bytes + n, v.text + i, 1);
    }
    glBufferWriteU8(stream, static_cast<Qd::u8>(n));
    if (n > 0)
        glBufferWriteBytes(stream, bytes, static_cast<Qd::u32>(n));
}

void GLUcs2PVP::readBuffer(GLEngine*, DataBufferStream& stream, GLUcs2& destination, Qd::u32) {
    GLHeapText t = glBufferReadShortString(stream);
    destination.assignFromUtf8(t.data, t.length);
    // Released only after assignFromUtf8 has converted the bytes t holds.
    glFreeShortString(t);
}

int GLUcs2PVP::compare(const GLUcs2& a, const GLUcs2& b) const { return Qd::qdUcs2Compare(a.view(), b.view()); }

void GLUcs2PVP::setDefaultText(const char* text) {
    if (!text) {
        defaultValue.clear();
        return;
    }
    defaultValue = glMakeUcs2FromText(glGlobalAllocator(), Qd::PureString(text, static_cast<Qd::s32>(std::strlen(text))));
}
