/*
 * Converts section values to named text entries and to bytes, and back. SectionPropertyList keeps
 * pointers to descriptors it does not own; reading looks up each entry by name and hands it to
 * that descriptor, whose accessor finds the value in the section object. The conversions take the
 * value as an argument, so the same code serves a section's value and the scratch value.
 */
#include "table/util/section_property.h"

#include "platform/data_buffer.h"

namespace PlatformLib {

PropertyBase::PropertyBase(std::string_view name, Accessor accessor, Qd::u16 lower, Qd::u16 upper)
    : lower_(lower), upper_(upper), name_(name), accessor_(accessor)
{
}

std::string StringProperty::toText(const Qd::String& value) const
{
    return value.length > 0 ? std::string(value.data, static_cast<size_t>(value.length)) : std::string();
}

void StringProperty::fromText(std::string_view text, Qd::String& value) const
{
    // An empty view may have a null address; PureString then gets the address of an empty literal.
    value = Qd::String(Qd::PureString(text.data() != nullptr ? text.data() : "", static_cast<Qd::s32>(text.size())));
}

void StringProperty::writeBytes(WriteBuffer& buffer, const Qd::String& value) const
{
    if (value.length > 0)
        buffer.Write(value.data, value.length);
    buffer.WriteU8(0);
}

void StringProperty::readBytes(BufferReader& reader, Qd::String& value) const
{
    const std::string text = reader.ReadCString();
    fromText(text, value);
}

std::string IntProperty::toText(const Qd::s32& value) const { return std::to_string(value); }

void IntProperty::fromText(std::string_view text, Qd::s32& value) const
{
    // The low 32 bits are taken through unsigned types: 4294967295 becomes -1.
    const Qd::s64 v = Qd::PureString(text.data(), static_cast<Qd::s32>(text.size())).toS64();
    value = static_cast<Qd::s32>(static_cast<Qd::u32>(static_cast<Qd::u64>(v)));
}

void IntProperty::writeBytes(WriteBuffer& buffer, const Qd::s32& value) const
{
    const Qd::u32 v = static_cast<Qd::u32>(value);
    const Qd::u8 bytes[4] = {static_cast<Qd::u8>(v), static_cast<Qd::u8>(v >> 8), static_cast<Qd::u8>(v >> 16),
                             static_cast<Qd::u8>(v >> 24)};
    buffer.Write(bytes, 4);
}

void IntProperty::readBytes(BufferReader& reader, Qd::s32& value) const
{
    // The bytes start as the old value, so those a short read leaves alone keep it: a single 0x05
    // read over 0x01020304 gives 0x01020305.
    const Qd::u32 old = static_cast<Qd::u32>(value);
    Qd::u8 bytes[4] = {static_cast<Qd::u8>(old), static_cast<Qd::u8>(old >> 8), static_cast<Qd::u8>(old >> 16),
                       static_cast<Qd::u8>(old >> 24)};
    reader.Read(bytes, 4);
    value = static_cast<Qd::s32>(static_cast<Qd::u32>(bytes[0]) | static_cast<Qd::u32>(bytes[1]) << 8 |
                                 static_cast<Qd::u32>(bytes[2]) << 16 | static_cast<Qd::u32>(bytes[3]) << 24);
}

void SectionPropertyList::add(PropertyBase& property)
{
    // The index is the size before the append, so the first descriptor gets 0 and at(index())
    // finds it again.
    property.setIndex(size());
    properties_.push_back(&property);
}

PropertyBase* SectionPropertyList::find(std::string_view name) const
{
    for (PropertyBase* p : properties_)
        if (p->name() == name)
            return p;
    return nullptr;
}

void SectionPropertyList::readEntries(const SectionEntry* entries, Qd::s32 count, void* section) const
{
    // If a name occurs twice among the entries, the later text wins.
    for (Qd::s32 i = 0; i < count; ++i)
        if (PropertyBase* p = find(entries[i].name))
            p->readSectionEntry(entries[i], section);
}

void SectionPropertyList::writeEntries(SectionTree& tree, void* section) const
{
    for (PropertyBase* p : properties_)
        p->writeSectionEntry(tree, section);
}

} // namespace PlatformLib
