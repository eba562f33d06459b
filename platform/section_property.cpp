/*
 * Converts strings, 32-bit integers and enumerations to and from text and bytes, and holds helpers
 * for the array templates. Numbers are put together byte by byte, so the layout does not depend on
 * the machine. Number reads start from the value's present bytes, so a buffer that ends early
 * changes only what it still holds.
 */
#include "platform/section_property.h"

#include "engine/core/exception.h"
#include "platform/data_buffer.h"

#include <cstdio>
#include <cstdlib>

namespace PlatformLib {

PropertyBase::PropertyBase(std::string_view name, Accessor accessor, Qd::u16 lower, Qd::u16 upper)
    : lower_(lower), upper_(upper), name_(name), accessor_(accessor)
{
}

PropertyBase::PropertyBase() : lower_(0), upper_(0) {}

std::string StringProperty::toText(const Qd::String& value) const
{
    return value.length > 0 ? std::string(value.data, static_cast<size_t>(value.length)) : std::string();
}

void StringProperty::fromText(std::string_view text, Qd::String& value) const
{
    // An empty view may carry a null pointer, so an empty literal stands in for it.
    value = Qd::String(Qd::PureString(text.data() != nullptr ? text.data() : "", static_cast<Qd::s32>(text.size())));
}

// "Ann" becomes 3 bytes and a zero, which must agree with binarySize.
void StringProperty::writeBinary(WriteBuffer& buffer, const Qd::String& value) const
{
    if (value.length > 0)
        buffer.Write(value.data, value.length);
    buffer.WriteU8(0);
}

void StringProperty::readBinary(BufferReader& reader, Qd::String& value) const
{
    const std::string text = reader.ReadCString();
    fromText(text, value);
}

std::string IntProperty::toText(const Qd::s32& value) const { return std::to_string(value); }

void IntProperty::fromText(std::string_view text, Qd::s32& value) const
{
    const Qd::s64 v = Qd::PureString(text.data(), static_cast<Qd::s32>(text.size())).toS64();
    // Keeps the low 32 bits, so the text 4294967295 gives -1.
    value = static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(v)));
}

void IntProperty::readText(const SectionTree& tree, Qd::u16 node, Qd::s32& value) const
{
    try {
        // The parse throws before value is assigned, so the old value survives.
        fromText(tree.nodeText(node), value);
    } catch (const Qd::NumberParseException&) {
    }
}

namespace {

void writeLittle32(WriteBuffer& buffer, Qd::u32 v)
{
    const Qd::u8 bytes[4] = {static_cast<Qd::u8>(v), static_cast<Qd::u8>(v >> 8), static_cast<Qd::u8>(v >> 16),
                             static_cast<Qd::u8>(v >> 24)};
    buffer.Write(bytes, 4);
}

Qd::u32 little32(const Qd::u8* b)
{
    return static_cast<Qd::u32>(b[0]) | static_cast<Qd::u32>(b[1]) << 8 | static_cast<Qd::u32>(b[2]) << 16 |
           static_cast<Qd::u32>(b[3]) << 24;
}

void putLittle32(Qd::u8* b, Qd::u32 v)
{
    b[0] = static_cast<Qd::u8>(v);
    b[1] = static_cast<Qd::u8>(v >> 8);
    b[2] = static_cast<Qd::u8>(v >> 16);
    b[3] = static_cast<Qd::u8>(v >> 24);
}

} // namespace

void IntProperty::writeBinary(WriteBuffer& buffer, const Qd::s32& value) const
{
    writeLittle32(buffer, static_cast<Qd::u32>(value));
}

void IntProperty::readBinary(BufferReader& reader, Qd::s32& value) const
{
    Qd::u8 bytes[4];
    // With 0x11223344 in place and only the bytes AA BB left, the result is 0x1122BBAA.
    putLittle32(bytes, static_cast<Qd::u32>(value));
    reader.Read(bytes, 4);
    value = static_cast<Qd::s32>(little32(bytes));
}

// ---- Enumerations

void EnumTable::add(Qd::s32 value, std::string_view name)
{
    // Both lists grow together, as lookups use one index for the two.
    values_.push_back(value);
    names_.emplace_back(name);
}

// The view points into the table, so a later add may invalidate it.
std::string_view EnumTable::nameOf(Qd::s32 value) const
{
    for (size_t i = 0; i < values_.size(); ++i)
        if (values_[i] == value)
            return names_[i];
    return {};
}

Qd::s32 EnumTable::valueOf(std::string_view name) const
{
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name)
            return values_[i];
    return -1;
}

bool EnumTable::contains(Qd::s32 value) const
{
    for (Qd::s32 v : values_)
        if (v == value)
            return true;
    return false;
}

void WriteEnumBinary(WriteBuffer& buffer, Qd::s32 value)
{
    writeLittle32(buffer, 0);
    writeLittle32(buffer, static_cast<Qd::u32>(value));
}

void ReadEnumBinary(BufferReader& reader, Qd::s32& value)
{
    Qd::u8 bytes[kEnumBinarySize] = {};
    // Only the second word is preset; with 4 bytes or fewer left, value stays unchanged.
    putLittle32(bytes + 4, static_cast<Qd::u32>(value));
    reader.Read(bytes, kEnumBinarySize);
    value = static_cast<Qd::s32>(little32(bytes + 4));
}

// ---- Arrays

void PropertyFatal(const char* what)
{
    std::fprintf(stderr, "fatal: %s\n", what);
    // Declared noreturn, so this call must not be dropped.
    std::abort();
}

// Out of line because the header only forward-declares BufferReader.
Qd::u16 ReadArrayCount(BufferReader& reader)
{
    return reader.ReadU16();
}

void WriteArrayCount(WriteBuffer& buffer, size_t count) { buffer.WriteU16(static_cast<Qd::u16>(count)); }

// With a count of 1000 and 8 bytes left, an integer array stops after 2 elements.
bool ReaderExhausted(const BufferReader& reader) { return reader.Remaining() <= 0; }

} // namespace PlatformLib
