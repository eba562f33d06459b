// Sections: named, counted settings objects whose members are described by
// typed properties, the descriptions of section classes kept by type name in
// the section registry, lists of sections, and their byte and file forms.
#pragma once
#include "engine/core/types.h"
#include "logic/core/data_buffer.h"
#include "platform/hash_map.h"
#include "platform/ref_counted.h"
#include "platform/shutdownable.h"

#include <string>
#include <string_view>
#include <vector>

namespace PlatformLib {

class BufferReader;
class PropertyBase;
class SectionDesc;
class WriteBuffer;

class Section : public ReferenceCountedObject {
public:
    // Every member starts at its property's default, in list order.
    Section(std::string_view name, SectionDesc* desc);
    ~Section() override = default;

    // After a binary read, with the version read.
    virtual void OnRead(Qd::u32 version) {}

    const std::string& Name() const { return m_name; }
    void SetName(std::string_view name) { m_name = std::string(name); }
    SectionDesc* Desc() const { return m_desc; }

protected:
    // Derived classes call this once their members exist.
    void ApplyDefaults();

private:
    std::string m_name;
    SectionDesc* m_desc;
};

class SectionDesc {
public:
    using Factory = Section* (*)(std::string_view name, SectionDesc* desc);

    // The base description: version 1, no properties, empty chain.
    SectionDesc();
    // A derived description starts as a copy of its base and is then given
    // its own type name, version and factory.
    SectionDesc(const SectionDesc& base, bool* builtFlag, std::string_view typeName, Qd::u16 version,
                Factory factory);

    // Appends a named property; its id is its index.
    void AddProperty(PropertyBase& property);
    PropertyBase* FindProperty(std::string_view name) const;

    const std::string& TypeName() const { return m_typeName; }
    Qd::u16 Version() const { return static_cast<Qd::u16>(m_version & 0xFFFF); }
    const std::vector<PropertyBase*>& Properties() const { return m_properties; }
    const std::vector<SectionDesc*>& Chain() const { return m_chain; }
    Section* Create(std::string_view name) { return m_factory ? m_factory(name, this) : nullptr; }
    bool IsBuilt() const { return m_built != nullptr && *m_built; }

private:
    friend class SectionRegistry;
    bool* m_built = nullptr;
    std::string m_typeName;
    Qd::u32 m_version = 1;
    Factory m_factory = nullptr;
    std::vector<PropertyBase*> m_properties;
    std::vector<SectionDesc*> m_chain;
};

// The callbacks that build and register every section class's description,
// in list order (at most 512). The platform's own classes are listed
// explicitly at creation, so no static initialiser can be dropped.
class STypeInitializer {
public:
    using Callback = SectionDesc* (*)();
    static constexpr Qd::s32 kMaxCallbacks = 512;

    static STypeInitializer& Instance();
    // False (not added) when the list is full.
    bool Add(Callback callback);
    Qd::s32 Count() const { return m_count; }
    Callback At(Qd::s32 i) const { return m_callbacks[i]; }
    bool done = false;

private:
    STypeInitializer();
    Callback m_callbacks[kMaxCallbacks] = {};
    Qd::s32 m_count = 0;
};

class SectionRegistry : public Shutdownable {
public:
    static SectionRegistry& Instance();

    // Marks the description built, appends it to its own chain and maps its
    // type name to it (no duplicate check).
    void Register(SectionDesc* desc);
    SectionDesc* FindDescription(std::string_view typeName) const;
    // A new section with one reference held by the caller; null for an
    // unknown type.
    Section* CreateSection(std::string_view typeName, std::string_view sectionName) const;
    bool IsA(std::string_view baseTypeName, std::string_view typeName) const;
    void Shutdown() override { m_map.Clear(); }

private:
    SectionRegistry();
    HashMap<SectionDesc*> m_map;
};

class SectionList {
public:
    Section* Find(std::string_view name) const;
    void Add(Section* section);
    void Remove(std::string_view name);
    Qd::s32 Count() const { return static_cast<Qd::s32>(m_sections.size()); }
    Section* At(Qd::s32 i) const { return m_sections[static_cast<size_t>(i)].Get(); }
    void Clear() { m_sections.clear(); }

private:
    std::vector<RCOReference<Section>> m_sections;
};

// 2 for the version plus the byte size of every property in the version.
Qd::s32 SectionBinarySize(const Section& section);
void WriteSectionBinary(const Section& section, WriteBuffer& buffer);
void ReadSectionBinary(BufferReader& reader, Section& section);

// The list's byte form: a format byte (1), then per section its type name,
// 0, its name, 0 and its byte form.
void WriteSectionsBinary(const SectionList& list, WriteBuffer& buffer);
// Reads records to the end. A record of a type the registry does not know
// ends the read there (the format has no body length to skip it by): false.
bool ReadSectionsBinary(BufferReader& reader, SectionList& list);

inline constexpr Qd::s64 kSectionFileMaxBytes = 16 * 1024 * 1024;

// File forms; false when the file cannot be written or read whole.
bool WriteSectionsToBinaryFile(const SectionList& list, const std::string& path);
bool ReadSectionsFromBinaryFile(const std::string& path, SectionList& list);

// The whole file in a new buffer (one reference held by the caller); null
// when it cannot be read whole or is larger than maxBytes.
DataBuffer* ReadWholeFile(const std::string& path, Qd::s64 maxBytes);
// The bytes written to a temporary file beside path, flushed and renamed over
// path: an interrupted write leaves the old file whole. On failure error,
// where given, takes the errno of the first step that failed.
bool WriteWholeFile(const std::string& path, const void* bytes, Qd::s64 length, int* error = nullptr);

} // namespace PlatformLib
