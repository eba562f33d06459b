// Typed property descriptors of platform sections: one static descriptor per
// value of a section type, reading and writing the value in a section's text
// form (named entries) and byte form. Text and 32-bit integer values here.
//
// The sections themselves are reached through two narrow shapes: a section
// object is an opaque pointer whose value a descriptor's accessor finds, and
// the text form is a SectionTree of named entries.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace PlatformLib {

class WriteBuffer;
class BufferReader;

// One named entry of a section's text form.
struct SectionEntry {
    std::string_view name;
    std::string_view text;
};

// The text form of a section being written.
class SectionTree {
public:
    virtual ~SectionTree() = default;
    virtual void addEntry(std::string_view name, std::string_view text) = 0;
};

class PropertyBase {
public:
    // The value's address inside a section object.
    using Accessor = void* (*)(void* section);

    PropertyBase(std::string_view name, Accessor accessor, Qd::u16 lower = 0, Qd::u16 upper = 65535);
    virtual ~PropertyBase() = default;
    PropertyBase(const PropertyBase&) = delete;
    PropertyBase& operator=(const PropertyBase&) = delete;

    bool inRange(Qd::u32 number) const { return lower_ <= number && number <= upper_; }
    virtual void* scratchAddress() = 0;
    // The scratch value from the section object's value.
    virtual void loadScratch(void* section) = 0;
    virtual bool scratchIsSet() const = 0;
    virtual bool isLeaf() const { return false; }
    virtual std::string scratchToText() const = 0;
    virtual void scratchFromText(std::string_view text) = 0;
    virtual void scratchWriteEntry(SectionTree& tree) const = 0;
    virtual void scratchReadEntry(const SectionEntry& entry) = 0;
    virtual Qd::s32 scratchByteSize() const = 0;
    virtual void scratchWriteBytes(WriteBuffer& buffer) const = 0;
    virtual void scratchReadBytes(BufferReader& reader) = 0;

    // Reads the entry's text into the section object's value.
    virtual void readSectionEntry(const SectionEntry& entry, void* section) = 0;
    virtual void writeSectionEntry(SectionTree& tree, void* section) = 0;

    const std::string& name() const { return name_; }
    Qd::s32 index() const { return index_; }
    void setIndex(Qd::s32 index) { index_ = index; }
    Qd::u16 lower() const { return lower_; }
    Qd::u16 upper() const { return upper_; }

protected:
    void* valueIn(void* section) const { return accessor_(section); }

private:
    Qd::u16 lower_;
    Qd::u16 upper_;
    Qd::s32 index_ = -1;
    std::string name_;
    Accessor accessor_;
};

// Adds the scratch value and the operations on a value of type T.
template <class T> class Property : public PropertyBase {
public:
    using PropertyBase::PropertyBase;

    virtual bool isSet(const T& value) const = 0;
    virtual std::string toText(const T& value) const = 0;
    // Throws the engine's NumberParseException where T is a number and the
    // text is not one.
    virtual void fromText(std::string_view text, T& value) const = 0;
    virtual Qd::s32 byteSize(const T& value) const = 0;
    virtual void writeBytes(WriteBuffer& buffer, const T& value) const = 0;
    virtual void readBytes(BufferReader& reader, T& value) const = 0;

    void writeEntry(SectionTree& tree, const T& value) const { tree.addEntry(name(), toText(value)); }
    void readEntry(const SectionEntry& entry, T& value) const { fromText(entry.text, value); }

    void* scratchAddress() override { return &scratch_; }
    void loadScratch(void* section) override { scratch_ = *static_cast<const T*>(valueIn(section)); }
    bool scratchIsSet() const override { return isSet(scratch_); }
    std::string scratchToText() const override { return toText(scratch_); }
    void scratchFromText(std::string_view text) override { fromText(text, scratch_); }
    void scratchWriteEntry(SectionTree& tree) const override { writeEntry(tree, scratch_); }
    void scratchReadEntry(const SectionEntry& entry) override { readEntry(entry, scratch_); }
    Qd::s32 scratchByteSize() const override { return byteSize(scratch_); }
    // The caller keeps its buffer referenced for the call.
    void scratchWriteBytes(WriteBuffer& buffer) const override { writeBytes(buffer, scratch_); }
    void scratchReadBytes(BufferReader& reader) override { readBytes(reader, scratch_); }
    void readSectionEntry(const SectionEntry& entry, void* section) override
    {
        readEntry(entry, *static_cast<T*>(valueIn(section)));
    }
    void writeSectionEntry(SectionTree& tree, void* section) override
    {
        writeEntry(tree, *static_cast<const T*>(valueIn(section)));
    }

    const T& scratch() const { return scratch_; }

private:
    T scratch_{};
};

// A leaf value with a text form.
template <class T> class BasicProperty : public Property<T> {
public:
    using Property<T>::Property;
    bool isLeaf() const override { return true; }
};

// A text: set when not empty; the byte form is the bytes and a zero byte.
class StringProperty final : public BasicProperty<Qd::String> {
public:
    using BasicProperty<Qd::String>::BasicProperty;
    bool isSet(const Qd::String& value) const override { return value.length > 0; }
    std::string toText(const Qd::String& value) const override;
    void fromText(std::string_view text, Qd::String& value) const override;
    Qd::s32 byteSize(const Qd::String& value) const override { return value.length + 1; }
    void writeBytes(WriteBuffer& buffer, const Qd::String& value) const override;
    // Up to a zero byte or the end of the buffer.
    void readBytes(BufferReader& reader, Qd::String& value) const override;
};

// A 32-bit integer: always set; decimal text; 4 little-endian bytes.
class IntProperty final : public BasicProperty<Qd::s32> {
public:
    using BasicProperty<Qd::s32>::BasicProperty;
    bool isSet(const Qd::s32&) const override { return true; }
    std::string toText(const Qd::s32& value) const override;
    // The whole text as a 64-bit C literal (decimal, 0x hex, leading-0
    // octal), low 32 bits kept.
    void fromText(std::string_view text, Qd::s32& value) const override;
    Qd::s32 byteSize(const Qd::s32&) const override { return 4; }
    void writeBytes(WriteBuffer& buffer, const Qd::s32& value) const override;
    // A shorter remainder replaces only the low bytes it holds.
    void readBytes(BufferReader& reader, Qd::s32& value) const override;
};

// A section type's descriptors in registration order.
class SectionPropertyList {
public:
    // Gives the descriptor the next index and appends it (not owned).
    void add(PropertyBase& property);
    PropertyBase* find(std::string_view name) const;
    Qd::s32 size() const { return static_cast<Qd::s32>(properties_.size()); }
    PropertyBase& at(Qd::s32 i) const { return *properties_[static_cast<size_t>(i)]; }

    // The text form of a section object: every entry with a known name is
    // read into its value (unknown names are skipped); writing emits one
    // entry per descriptor in order.
    void readEntries(const SectionEntry* entries, Qd::s32 count, void* section) const;
    void writeEntries(SectionTree& tree, void* section) const;

private:
    std::vector<PropertyBase*> properties_;
};

} // namespace PlatformLib
