/*
 * Writes and reads binary data in reference-counted buffers, and converts such buffers to and from
 * Base64. WriteBuffer appends at its cursor and BufferReader consumes from its position; integers
 * go highest byte first on both sides, while ReadU32Native and the floating-point reads take the
 * lowest byte first. Reads past the end do not fail but yield zeros or shortened data. Functions
 * that return a new buffer add a reference for the caller, who has to release it.
 */
#include "platform/data_buffer.h"

#include "engine/io/base64.h"
#include "engine/io/io_limits.h"

#include <cstring>

namespace PlatformLib {

// ---- WriteBuffer

WriteBuffer::WriteBuffer(Qd::s32 capacity, Qd::u8 flag)
    : DataBuffer(static_cast<Qd::u32>(capacity > 0 ? capacity : 0), flag)
{
    // The base is constructed with the capacity as its size, but nothing has been written yet.
    length = 0;
}

Qd::s32 WriteBuffer::Write(const void* bytes, Qd::s32 count)
{
    Qd::s32 n = DataBuffer::write(cursor, bytes, count);
    // Moves by the count the base reports, not by the count asked for, so the cursor stays right
    // after a short write.
    cursor += n;
    return n;
}

void WriteBuffer::AppendBuffer(const DataBuffer& other)
{
    if (other.length > 0)
        Write(other.data, other.length);
}

void WriteBuffer::WriteU8(Qd::u8 v) { Write(&v, 1); }

void WriteBuffer::WriteU16(Qd::u16 v)
{
    // Shifts fix the byte order whatever the host: 0x1234 is stored as 12 34.
    const Qd::u8 b[2] = {static_cast<Qd::u8>(v >> 8), static_cast<Qd::u8>(v)};
    Write(b, 2);
}

void WriteBuffer::WriteU32(Qd::u32 v)
{
    const Qd::u8 b[4] = {static_cast<Qd::u8>(v >> 24), static_cast<Qd::u8>(v >> 16), static_cast<Qd::u8>(v >> 8),
                         static_cast<Qd::u8>(v)};
    Write(b, 4);
}

void WriteBuffer::WriteU64(Qd::u64 v)
{
    WriteU32(static_cast<Qd::u32>(v >> 32));
    WriteU32(static_cast<Qd::u32>(v));
}

bool WriteBuffer::WriteShortString(std::string_view text)
{
    // The length has to fit the single byte in front of the text. A longer text is refused before
    // anything is written.
    if (text.size() > 255)
        return false;
    WriteU8(static_cast<Qd::u8>(text.size()));
    if (!text.empty())
        Write(text.data(), static_cast<Qd::s32>(text.size()));
    return true;
}

// A zero byte inside text would end the string early when ReadCString reads it back.
void WriteBuffer::WriteCString(std::string_view text)
{
    if (!text.empty())
        Write(text.data(), static_cast<Qd::s32>(text.size()));
    WriteU8(0);
}

// ---- BufferReader

BufferReader::BufferReader(DataBuffer* source) : source_(source) {}

Qd::s32 BufferReader::Remaining() const
{
    Qd::s32 length = source_ ? source_->length : 0;
    // position can lie beyond length after Skip or ReadCString; that counts as nothing left, not
    // as a negative amount.
    return position < length ? length - position : 0;
}

Qd::s32 BufferReader::Read(void* destination, Qd::s32 n)
{
    Qd::s32 r = Remaining();
    Qd::s32 take = n < r ? n : r;
    // Covers a negative n, the end of the data and a null source, so source_ is not touched in
    // these cases.
    if (take <= 0)
        return 0;
    std::memcpy(destination, source_->data + position, static_cast<size_t>(take));
    position += take;
    return take;
}

namespace {
template <int N>
Qd::u64 bigEndian(BufferReader& r)
{
    // Starts as zeros, so bytes missing at the end read as 0: with only 12 34 left, a 32-bit read
    // gives 0x12340000.
    Qd::u8 b[N] = {};
    r.Read(b, N);
    Qd::u64 v = 0;
    for (int i = 0; i < N; ++i)
        v = v << 8 | b[i];
    return v;
}
} // namespace

Qd::u8 BufferReader::ReadU8() { return static_cast<Qd::u8>(bigEndian<1>(*this)); }
Qd::u16 BufferReader::ReadU16() { return static_cast<Qd::u16>(bigEndian<2>(*this)); }
Qd::u32 BufferReader::ReadU32() { return static_cast<Qd::u32>(bigEndian<4>(*this)); }
Qd::u64 BufferReader::ReadU64() { return bigEndian<8>(*this); }

Qd::u32 BufferReader::ReadU32Native()
{
    Qd::u8 b[4] = {};
    Read(b, 4);
    // Lowest byte first on any host: 78 56 34 12 reads as 0x12345678.
    return static_cast<Qd::u32>(b[0]) | static_cast<Qd::u32>(b[1]) << 8 | static_cast<Qd::u32>(b[2]) << 16 |
           static_cast<Qd::u32>(b[3]) << 24;
}

float BufferReader::ReadF32()
{
    Qd::u32 bits = ReadU32Native();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double BufferReader::ReadF64()
{
    // The low half comes first in the data. Separate statements keep the two reads in that order,
    // which operands of one expression would not guarantee.
    Qd::u64 low = ReadU32Native();
    Qd::u64 high = ReadU32Native();
    Qd::u64 bits = high << 32 | low;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

std::string BufferReader::ReadShortString(bool* ok)
{
    Qd::s32 n = ReadU8();
    // If the length byte says 10 but 4 bytes are left, those 4 are returned and ok becomes false.
    // At the very end of the data the length reads as 0, giving an empty string with ok true.
    bool whole = n <= Remaining();
    if (ok)
        *ok = whole;
    std::string out(static_cast<size_t>(whole ? n : Remaining()), '\0');
    if (!out.empty())
        Read(out.data(), static_cast<Qd::s32>(out.size()));
    return out;
}

std::string BufferReader::ReadCString()
{
    std::string out;
    Qd::s32 length = source_ ? source_->length : 0;
    while (position < length && source_->data[position] != 0)
        out += static_cast<char>(source_->data[position++]);
    ++position; // past the terminator, or one past the end
    return out;
}

DataBuffer* BufferReader::ReadBytes(Qd::s32 n)
{
    // The buffer is made for n bytes even when fewer are left to read, so its size does not tell
    // how many arrived.
    auto* b = new DataBuffer(static_cast<Qd::u32>(n > 0 ? n : 0));
    if (n > 0)
        Read(b->data, n);
    b->addRef();
    return b;
}

// Running past the end is allowed, as Remaining then gives 0. A negative n moves back and must not
// take position below 0, which the reads do not check.
void BufferReader::Skip(Qd::s32 n) { position += n; }

// ---- Utilities

DataBuffer* CopyBuffer(const DataBuffer& buffer)
{
    DataBuffer* c = buffer.copy();
    c->addRef();
    return c;
}

WriteBuffer* ToBase64(const DataBuffer& buffer)
{
    Qd::String text = Qd::qdBase64Encode(buffer.data, buffer.length);
    auto* out = new WriteBuffer(text.length);
    if (text.length > 0)
        out->Write(text.data, text.length);
    out->addRef();
    return out;
}

DataBuffer* FromBase64(const DataBuffer& text)
{
    const char* t = reinterpret_cast<const char*>(text.data);
    Qd::s32 n = Qd::qdBase64DecodedLength(t ? t : "", text.length);
    // A negative length means the text cannot be decoded. The caller gets null, as opposed to an
    // empty buffer for a length of 0.
    if (n < 0)
        return nullptr;
    auto* out = new DataBuffer(static_cast<Qd::u32>(n));
    if (n > 0)
        Qd::qdBase64Decode(out->data, t, text.length);
    out->length = n;
    out->addRef();
    return out;
}

bool IsEnginePackage(const DataBuffer& buffer)
{
    // Four bytes of magic and four of version must be followed by at least one more byte, so a
    // buffer of exactly 8 is refused.
    if (buffer.length <= 8 || !buffer.data)
        return false;
    if (std::memcmp(buffer.data, Qd::PackageMagic, 4) != 0)
        return false;
    // The version is stored lowest byte first and is put together by shifts, independent of the
    // host's byte order and of alignment.
    Qd::u32 version = static_cast<Qd::u32>(buffer.data[4]) | static_cast<Qd::u32>(buffer.data[5]) << 8 |
                      static_cast<Qd::u32>(buffer.data[6]) << 16 | static_cast<Qd::u32>(buffer.data[7]) << 24;
    return version == Qd::PackageVersion;
}

} // namespace PlatformLib
