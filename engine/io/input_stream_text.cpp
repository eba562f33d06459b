// The readers of Qd::InputStream that produce engine strings: owned blocks,
// interned strings and text lines.
#include "engine/core/interned_string.h"
#include "engine/core/string.h"
#include "engine/io/input_stream.h"
#include <cstring>
#include <memory>

namespace Qd {

namespace {

constexpr u8 NoShortValue = 0xFF;
constexpr u32 NoLongValue = 0xFFFFFFFFu;
constexpr s32 ShortScratch = 255;
constexpr s32 LongScratch = 1024;
constexpr s32 ReplacementCharacter = 0xFFFD;

// Refuses a long length the stream cannot deliver before anything is
// allocated for it: more than an int32 holds is bad data, more than the size
// limit leaves is end of data.
bool longLengthAvailable(const InputStream& in, u32 n, StreamStatus& status)
{
    if (n > static_cast<u32>(INT32_MAX)) {
        status.set(StreamBadData);
        return false;
    }
    if (static_cast<s64>(n) > in.sizeLimit() - in.position()) {
        status.set(StreamEndOfData);
        return false;
    }
    return true;
}

void replaceBlock(String& block, s32 n)
{
    delete[] block.data;
    block.data = new char[static_cast<size_t>(n)];
    block.length = n;
}

// Reads n bytes (n already passed longLengthAvailable) into a new buffer;
// null when the data ends first. A stream with a size limit gets its buffer
// at once; one of unknown length gets it in doubling steps, so a hostile
// length costs no more memory than the data really delivers.
std::unique_ptr<char[]> readLongBytes(InputStream& in, s32 n)
{
    constexpr s32 FirstStep = 1 << 16;
    s32 capacity = in.sizeLimit() != InputStream::Unlimited || n <= FirstStep ? n : FirstStep;
    std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(capacity > 0 ? capacity : 1)]);
    s32 have = 0;
    for (;;) {
        const s32 want = capacity - have;
        if (in.read(bytes.get() + have, want) != want)
            return nullptr;
        have = capacity;
        if (have == n)
            return bytes;
        const s32 next = capacity > n / 2 ? n : capacity * 2;
        std::unique_ptr<char[]> grown(new char[static_cast<size_t>(next)]);
        std::memcpy(grown.get(), bytes.get(), static_cast<size_t>(have));
        bytes = std::move(grown);
        capacity = next;
    }
}

bool readLongBlockBody(InputStream& in, String& block, u32 n)
{
    std::unique_ptr<char[]> bytes = readLongBytes(in, static_cast<s32>(n));
    if (!bytes)
        return false;
    delete[] block.data;
    block.data = bytes.release();
    block.length = static_cast<s32>(n);
    return true;
}

void clearBlock(String& block)
{
    delete[] block.data;
    block.data = nullptr;
    block.length = 0;
}

} // namespace

// ---- Owned blocks.

bool InputStream::tryReadShortBlock(String& block)
{
    u8 n;
    if (!readByte(n))
        return false;
    replaceBlock(block, n);
    return read(block.data, n) == n;
}

bool InputStream::tryReadOptionalShortBlock(String& block)
{
    u8 n;
    if (!readByte(n))
        return false;
    if (n == NoShortValue) {
        clearBlock(block);
        return true;
    }
    replaceBlock(block, n);
    return read(block.data, n) == n;
}

bool InputStream::tryReadLongBlock(String& block)
{
    u32 n;
    if (!tryReadUInt32(n) || !longLengthAvailable(*this, n, m_status))
        return false;
    return readLongBlockBody(*this, block, n);
}

bool InputStream::tryReadOptionalLongBlock(String& block)
{
    u32 n;
    if (!tryReadUInt32(n))
        return false;
    if (n == NoLongValue) {
        clearBlock(block);
        return true;
    }
    if (!longLengthAvailable(*this, n, m_status))
        return false;
    return readLongBlockBody(*this, block, n);
}

// ---- Interned strings.

namespace {

bool readShortBody(InputStream& in, InternedString& s, u8 n)
{
    char scratch[ShortScratch] = {};
    if (in.read(scratch, n) != n)
        return false;
    s.assign(scratch, n);
    return true;
}

bool readLongBody(InputStream& in, InternedString& s, u32 n)
{
    if (!longLengthAvailable(in, n, in.status()))
        return false;
    const s32 length = static_cast<s32>(n);
    if (length > LongScratch) {
        const std::unique_ptr<char[]> heap = readLongBytes(in, length);
        if (!heap)
            return false;
        s.assign(heap.get(), length);
        return true;
    }
    char scratch[LongScratch] = {};
    if (in.read(scratch, length) != length)
        return false;
    s.assign(scratch, length);
    return true;
}

} // namespace

bool InputStream::tryReadShortString(InternedString& s)
{
    u8 n;
    return readByte(n) && readShortBody(*this, s, n);
}

void InputStream::readShortString(InternedString& s)
{
    if (!tryReadShortString(s))
        failRead();
}

bool InputStream::tryReadOptionalShortString(InternedString& s)
{
    u8 n;
    if (!readByte(n))
        return false;
    if (n == NoShortValue) {
        s.release();
        return true;
    }
    return readShortBody(*this, s, n);
}

void InputStream::readOptionalShortString(InternedString& s)
{
    if (!tryReadOptionalShortString(s))
        failRead();
}

bool InputStream::tryReadLongString(InternedString& s)
{
    u32 n;
    return tryReadUInt32(n) && readLongBody(*this, s, n);
}

void InputStream::readLongString(InternedString& s)
{
    if (!tryReadLongString(s))
        failRead();
}

bool InputStream::tryReadOptionalLongString(InternedString& s)
{
    u32 n;
    if (!tryReadUInt32(n))
        return false;
    if (n == NoLongValue) {
        s.release();
        return true;
    }
    return readLongBody(*this, s, n);
}

void InputStream::readOptionalLongString(InternedString& s)
{
    if (!tryReadOptionalLongString(s))
        failRead();
}

// ---- Lines.

namespace {

enum class LineEnd { LineFeed, EndOfData };

// Reads one line of units into out (room for limit units). CR is dropped
// wherever it stands; LF ends the line. A unit arriving when the line already
// holds limit units is dropped with the rest of the line up to its LF.
template <typename Unit, typename NextUnit>
LineEnd readLineUnits(Unit* out, s32 limit, s32& stored, NextUnit next)
{
    stored = 0;
    bool dropping = false;
    s32 c;
    while (next(c)) {
        if (c == '\n')
            return LineEnd::LineFeed;
        if (c == '\r' || dropping)
            continue;
        if (stored >= limit) {
            dropping = true;
            continue;
        }
        out[stored++] = static_cast<Unit>(c);
    }
    return LineEnd::EndOfData;
}

auto byteSource(InputStream& in)
{
    return [&in](s32& c) {
        u8 b;
        if (!in.readByte(b))
            return false;
        c = b;
        return true;
    };
}

auto utf8Source(InputStream& in)
{
    return [&in](s32& c) {
        if (!in.readUtf8Char(c))
            return false;
        if (c < 0 || c > 0xFFFF)
            c = ReplacementCharacter;
        return true;
    };
}

// A scratch area on the stack up to the fixed line limit, else on the heap.
template <typename Unit>
class LineScratch {
public:
    explicit LineScratch(s32 limit) {
        if (limit > InputStream::LineLimit) {
            m_heap.reset(new Unit[static_cast<size_t>(limit)]);
            m_data = m_heap.get();
        }
    }
    Unit* data() { return m_data; }

private:
    Unit m_stack[InputStream::LineLimit];
    std::unique_ptr<Unit[]> m_heap;
    Unit* m_data = m_stack;
};

} // namespace

bool InputStream::readLine(String& line)
{
    char scratch[LineLimit];
    s32 stored;
    if (readLineUnits(scratch, LineLimit, stored, byteSource(*this)) == LineEnd::EndOfData && stored == 0)
        return false;
    line = String(PureString(scratch, stored));
    return true;
}

void InputStream::readLineOrTrap(String& line, s32 limit)
{
    LineScratch<char> scratch(limit);
    s32 stored;
    if (readLineUnits(scratch.data(), limit, stored, byteSource(*this)) == LineEnd::EndOfData)
        failRead();
    line = String(PureString(scratch.data(), stored));
}

bool InputStream::tryReadLineInto(char* data, s32& length, s32 limit)
{
    const LineEnd end = readLineUnits(data, limit, length, byteSource(*this));
    return end == LineEnd::LineFeed || length > 0;
}

void InputStream::readLineIntoOrTrap(char* data, s32& length, s32 limit)
{
    if (readLineUnits(data, limit, length, byteSource(*this)) == LineEnd::EndOfData)
        failRead();
}

bool InputStream::readUtf8Line(Ucs2& line)
{
    u16 scratch[LineLimit];
    s32 stored;
    if (readLineUnits(scratch, LineLimit, stored, utf8Source(*this)) == LineEnd::EndOfData && stored == 0)
        return false;
    Ucs2::assign(line, scratch, stored);
    return true;
}

void InputStream::readUtf8LineOrTrap(Ucs2& line, s32 limit)
{
    LineScratch<u16> scratch(limit);
    s32 stored;
    if (readLineUnits(scratch.data(), limit, stored, utf8Source(*this)) == LineEnd::EndOfData)
        failRead();
    Ucs2::assign(line, scratch.data(), stored);
}

} // namespace Qd
