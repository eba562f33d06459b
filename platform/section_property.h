// Typed property descriptors of settings sections: one static descriptor per
// member of a section class, converting the member to and from text, the
// section text form (value lines, blocks, arrays) and the byte form. The
// type-erased operations work on a value's address; the typed layer per
// value type does the work. Enumerations carry a name table so their values
// are written as names.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "platform/section_tree.h"

#include <string>
#include <string_view>
#include <vector>

namespace PlatformLib {

class WriteBuffer;
class BufferReader;

class PropertyBase {
public:
    // The member's address inside a section object.
    using Accessor = void* (*)(void* section);

    // A named property of a section class, present in versions [lower, upper].
    PropertyBase(std::string_view name, Accessor accessor, Qd::u16 lower = 0, Qd::u16 upper = 0xFFFF);
    // An element property (inside a pair or an array): no name, id -1, no
    // accessor, versions [0, 0]; only converts values.
    PropertyBase();
    virtual ~PropertyBase() = default;
    PropertyBase(const PropertyBase&) = delete;
    PropertyBase& operator=(const PropertyBase&) = delete;

    bool isInVersion(Qd::u32 version) const { return lower_ <= version && version <= upper_; }
    virtual const void* defaultAddress() const = 0;
    // Stores the default into the section object's member.
    virtual void applyDefault(void* section) const = 0;
    virtual bool isValidAny(const void* value) const = 0;
    // True when a value is written as one text item.
    virtual bool isSimple() const { return false; }
    virtual std::string toTextAny(const void* value) const = 0;
    // The text's value in the parse scratch; returns the scratch's address.
    virtual void* parseAny(std::string_view text) = 0;
    virtual void writeTextAny(SectionTextWriter& writer, std::string_view name, const void* value) const = 0;
    virtual void readTextAny(const SectionTree& tree, Qd::u16 node, void* value) const = 0;
    virtual Qd::s32 binarySizeAny(const void* value) const = 0;
    virtual void writeBinaryAny(WriteBuffer& buffer, const void* value) const = 0;
    virtual void readBinaryAny(BufferReader& reader, void* value) const = 0;

    void* valueIn(void* section) const { return accessor_(section); }
    const void* valueIn(const void* section) const { return accessor_(const_cast<void*>(section)); }
    bool hasAccessor() const { return accessor_ != nullptr; }

    const std::string& name() const { return name_; }
    Qd::s32 id() const { return id_; }
    void setId(Qd::s32 id) { id_ = id; }
    Qd::u16 lower() const { return lower_; }
    Qd::u16 upper() const { return upper_; }

private:
    Qd::u16 lower_;
    Qd::u16 upper_;
    Qd::s32 id_ = -1;
    std::string name_;
    Accessor accessor_ = nullptr;
};

// Adds the default value, the parse scratch and the operations on a T.
template <class T> class Property : public PropertyBase {
public:
    using ValueType = T;
    using PropertyBase::PropertyBase;

    virtual bool isValid(const T&) const { return true; }
    virtual std::string toText(const T& value) const = 0;
    virtual void fromText(std::string_view text, T& value) const = 0;
    // One value line holding the value's text.
    virtual void writeText(SectionTextWriter& writer, std::string_view name, const T& value) const
    {
        writer.writeValue(name, toText(value));
    }
    // The node's value text through fromText.
    virtual void readText(const SectionTree& tree, Qd::u16 node, T& value) const
    {
        fromText(tree.nodeText(node), value);
    }
    virtual Qd::s32 binarySize(const T& value) const = 0;
    virtual void writeBinary(WriteBuffer& buffer, const T& value) const = 0;
    // Past the end only the bytes that remain are taken; the rest of the
    // value stays as it was.
    virtual void readBinary(BufferReader& reader, T& value) const = 0;

    const void* defaultAddress() const override { return &defaultValue; }
    void applyDefault(void* section) const override { *static_cast<T*>(valueIn(section)) = defaultValue; }
    bool isValidAny(const void* value) const override { return isValid(*static_cast<const T*>(value)); }
    std::string toTextAny(const void* value) const override { return toText(*static_cast<const T*>(value)); }
    void* parseAny(std::string_view text) override
    {
        fromText(text, scratch_);
        return &scratch_;
    }
    void writeTextAny(SectionTextWriter& writer, std::string_view name, const void* value) const override
    {
        writeText(writer, name, *static_cast<const T*>(value));
    }
    void readTextAny(const SectionTree& tree, Qd::u16 node, void* value) const override
    {
        readText(tree, node, *static_cast<T*>(value));
    }
    Qd::s32 binarySizeAny(const void* value) const override { return binarySize(*static_cast<const T*>(value)); }
    // The caller keeps its buffer referenced for the call.
    void writeBinaryAny(WriteBuffer& buffer, const void* value) const override
    {
        writeBinary(buffer, *static_cast<const T*>(value));
    }
    void readBinaryAny(BufferReader& reader, void* value) const override
    {
        readBinary(reader, *static_cast<T*>(value));
    }

    const T& scratch() const { return scratch_; }

    T defaultValue{};

private:
    T scratch_{};
};

// A simple value: one text item.
template <class T> class BasicProperty : public Property<T> {
public:
    using Property<T>::Property;
    bool isSimple() const override { return true; }
};

// A text; the byte form is the bytes and a zero byte.
class StringProperty final : public BasicProperty<Qd::String> {
public:
    using BasicProperty<Qd::String>::BasicProperty;
    std::string toText(const Qd::String& value) const override;
    void fromText(std::string_view text, Qd::String& value) const override;
    Qd::s32 binarySize(const Qd::String& value) const override { return value.length + 1; }
    void writeBinary(WriteBuffer& buffer, const Qd::String& value) const override;
    // Up to a zero byte or the end of the buffer.
    void readBinary(BufferReader& reader, Qd::String& value) const override;
};

// A 32-bit integer: decimal text; 4 little-endian bytes.
class IntProperty final : public BasicProperty<Qd::s32> {
public:
    using BasicProperty<Qd::s32>::BasicProperty;
    std::string toText(const Qd::s32& value) const override;
    // The whole text as a 64-bit C literal (decimal, 0x hex, leading-0
    // octal), low 32 bits kept. Throws the engine's NumberParseException for
    // a text that is not one.
    void fromText(std::string_view text, Qd::s32& value) const override;
    // A node whose text is not a number leaves the value as it was.
    void readText(const SectionTree& tree, Qd::u16 node, Qd::s32& value) const override;
    Qd::s32 binarySize(const Qd::s32&) const override { return 4; }
    void writeBinary(WriteBuffer& buffer, const Qd::s32& value) const override;
    // A shorter remainder replaces only the low bytes it holds.
    void readBinary(BufferReader& reader, Qd::s32& value) const override;
};

// ---- Enumerations

// Values and names in definition order.
class EnumTable {
public:
    void add(Qd::s32 value, std::string_view name);
    // The first entry's name for the value; empty when unknown.
    std::string_view nameOf(Qd::s32 value) const;
    // The first entry with exactly these bytes; -1 when unknown.
    Qd::s32 valueOf(std::string_view name) const;
    bool contains(Qd::s32 value) const;
    Qd::s32 size() const { return static_cast<Qd::s32>(values_.size()); }

private:
    std::vector<Qd::s32> values_;
    std::vector<std::string> names_;
};

class EnumBase {
public:
    explicit EnumBase(Qd::s32 v = 0) : value(v) {}
    virtual ~EnumBase() = default;
    EnumBase(const EnumBase&) = default;
    EnumBase& operator=(const EnumBase& other)
    {
        value = other.value;
        return *this;
    }
    virtual const EnumTable& GetTable() const = 0;

    Qd::s32 value;
};

// An enumeration class E derives from Enum<E> and defines a static Table().
template <class E> class Enum : public EnumBase {
public:
    using EnumBase::EnumBase;
    const EnumTable& GetTable() const override { return E::Table(); }
};

// The binary form of an enumeration object: a leading word carrying nothing
// (written 0, skipped by readers) and the value, each 4 little-endian bytes.
inline constexpr Qd::s32 kEnumBinarySize = 8;
void WriteEnumBinary(WriteBuffer& buffer, Qd::s32 value);
void ReadEnumBinary(BufferReader& reader, Qd::s32& value);

template <class E> class EnumProperty final : public BasicProperty<E> {
public:
    using BasicProperty<E>::BasicProperty;
    bool isValid(const E& v) const override { return E::Table().contains(v.value); }
    std::string toText(const E& v) const override { return std::string(E::Table().nameOf(v.value)); }
    // Case-sensitive; an unknown name reads as -1.
    void fromText(std::string_view text, E& v) const override { v.value = E::Table().valueOf(text); }
    Qd::s32 binarySize(const E&) const override { return kEnumBinarySize; }
    void writeBinary(WriteBuffer& buffer, const E& v) const override { WriteEnumBinary(buffer, v.value); }
    void readBinary(BufferReader& reader, E& v) const override { ReadEnumBinary(reader, v.value); }
};

// ---- Pairs and arrays

template <class A, class B> struct Pair {
    A first{};
    B second{};
};

// Text "first:second"; a pair of simple members is one value line, else a
// block with "First" and "Second".
template <class PA, class PB>
class PairProperty final : public Property<Pair<typename PA::ValueType, typename PB::ValueType>> {
public:
    using Value = Pair<typename PA::ValueType, typename PB::ValueType>;
    using Property<Value>::Property;

    bool isValid(const Value& v) const override { return first_.isValid(v.first) && second_.isValid(v.second); }
    std::string toText(const Value& v) const override
    {
        return first_.toText(v.first) + ":" + second_.toText(v.second);
    }
    void fromText(std::string_view text, Value& v) const override
    {
        const size_t colon = text.find(':');
        const std::string_view before = colon == std::string_view::npos ? text : text.substr(0, colon);
        const std::string_view after = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
        second_.fromText(after, v.second);
        first_.fromText(before, v.first);
    }
    void writeText(SectionTextWriter& writer, std::string_view name, const Value& v) const override
    {
        if (first_.isSimple() && second_.isSimple()) {
            writer.writeValue(name, toText(v));
            return;
        }
        writer.openBlock(name);
        first_.writeText(writer, "First", v.first);
        second_.writeText(writer, "Second", v.second);
        writer.closeBlock();
    }
    void readText(const SectionTree& tree, Qd::u16 node, Value& v) const override
    {
        if (!tree.isContainer(node)) {
            fromText(tree.nodeText(node), v);
            return;
        }
        const Qd::u16 a = tree.firstChild(node);
        if (a == kSectionNoNode)
            return;
        first_.readText(tree, a, v.first);
        const Qd::u16 b = tree.nextSibling(a);
        if (b != kSectionNoNode)
            second_.readText(tree, b, v.second);
    }
    Qd::s32 binarySize(const Value& v) const override
    {
        return first_.binarySize(v.first) + second_.binarySize(v.second);
    }
    void writeBinary(WriteBuffer& buffer, const Value& v) const override
    {
        first_.writeBinary(buffer, v.first);
        second_.writeBinary(buffer, v.second);
    }
    void readBinary(BufferReader& reader, Value& v) const override
    {
        first_.readBinary(reader, v.first);
        second_.readBinary(reader, v.second);
    }

private:
    PA first_;
    PB second_;
};

[[noreturn]] void PropertyFatal(const char* what);
// The element count of an array's byte form: up to 2 bytes, high first.
Qd::u16 ReadArrayCount(BufferReader& reader);
void WriteArrayCount(WriteBuffer& buffer, size_t count);
bool ReaderExhausted(const BufferReader& reader);

// A growable array of P's values; the byte form is a 16-bit count then the
// elements.
template <class P> class ArrayProperty final : public Property<std::vector<typename P::ValueType>> {
public:
    using Element = typename P::ValueType;
    using Value = std::vector<Element>;
    using Property<Value>::Property;

    std::string toText(const Value&) const override { return "Array"; }
    // An array has no single-text form: reaching this is a broken invariant.
    void fromText(std::string_view, Value&) const override { PropertyFatal("an array parsed from one text item"); }
    void writeText(SectionTextWriter& writer, std::string_view name, const Value& v) const override
    {
        writer.openArray(name);
        for (const Element& e : v)
            element_.writeText(writer, "", e);
        writer.closeArray();
    }
    void readText(const SectionTree& tree, Qd::u16 node, Value& v) const override
    {
        v.clear();
        for (Qd::u16 c = tree.firstChild(node); c != kSectionNoNode; c = tree.nextSibling(c)) {
            v.emplace_back();
            element_.readText(tree, c, v.back());
        }
    }
    Qd::s32 binarySize(const Value& v) const override
    {
        Qd::s32 n = 2;
        for (const Element& e : v)
            n += element_.binarySize(e);
        return n;
    }
    void writeBinary(WriteBuffer& buffer, const Value& v) const override
    {
        WriteArrayCount(buffer, v.size());
        for (const Element& e : v)
            element_.writeBinary(buffer, e);
    }
    // A count beyond the data stops at the end of the data: every element
    // read consumes at least one byte, so hostile counts cannot multiply.
    void readBinary(BufferReader& reader, Value& v) const override
    {
        v.clear();
        const Qd::u16 count = ReadArrayCount(reader);
        for (Qd::u32 i = 0; i < count && !ReaderExhausted(reader); ++i) {
            v.emplace_back();
            element_.readBinary(reader, v.back());
        }
    }

private:
    P element_;
};

} // namespace PlatformLib
