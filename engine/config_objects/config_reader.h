// The configuration object reader: turns a parsed configuration tree into
// objects of registered classes, with templates, includes, top-level named
// values, colon-scoped object names and references by name resolved after
// the whole file has been read. Loaders separate reading a file into a tree
// from building objects: the default loader parses every time, the cached
// loader keeps parsed trees shared by all readers until purged.
//
// Everything the data controls is bounded: include depth, object nesting,
// templates in use (a template that reaches itself), name lengths and the
// work of one read. A refused construct is logged with the file and the
// object path and skipped; the read goes on.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/io/config.h"
#include "engine/config_objects/rti.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Qd {
class FileSystem;
}
class cReferencedRTIProperty;

class cGUIConfigLoader {
public:
    enum Status : Qd::s32 { Ok = 0, Missing = 1, SyntaxError = 2 };

    virtual ~cGUIConfigLoader() = default;
    Qd::ConfigStruct* Load(Qd::PureString name, Qd::FileSystem* files);
    // A null file system means the engine's default one.
    virtual Qd::s32 Parse(Qd::PureString name, Qd::ConfigStruct*& tree, Qd::FileSystem* files) = 0;
    virtual void Release(Qd::ConfigStruct* tree) = 0;
};

class cGUIDefaultConfigLoader : public cGUIConfigLoader {
public:
    Qd::s32 Parse(Qd::PureString name, Qd::ConfigStruct*& tree, Qd::FileSystem* files) override;
    void Release(Qd::ConfigStruct* tree) override { delete tree; }
};

// Parsed trees cached by file name with a use count, under one lock.
class cTEVGUIConfigLoader : public cGUIConfigLoader {
public:
    ~cTEVGUIConfigLoader() override { Purge(true); }
    Qd::s32 Parse(Qd::PureString name, Qd::ConfigStruct*& tree, Qd::FileSystem* files) override;
    void Release(Qd::ConfigStruct* tree) override;
    // Frees every cached tree, or only those no reader uses.
    void Purge(bool all);
    Qd::s32 CachedCount();
    // How many files this loader has parsed (cache misses).
    Qd::s32 parseCount = 0;

private:
    struct Entry {
        Qd::s32 useCount = 0;
        std::string name;
        Qd::ConfigStruct* tree = nullptr;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// The loader new readers use: the published one, else their own default.
void guiSetGlobalConfigLoader(cGUIConfigLoader* loader);
cGUIConfigLoader* guiGlobalConfigLoader();

// The standard property pass for one member: a qualified "child:property"
// name (with the flag set) reaches a named child of the current scope; the
// descriptor of the name reads it, else ReadUnknownMember. Bad number text
// is refused and the member skipped.
void guiReadMember(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                   cGUIConfigReader& reader);

class cGUIConfigReader {
public:
    static constexpr Qd::s32 kMaxShortName = 64;   // scope entries, templates, named values, folder
    static constexpr Qd::s32 kMaxIncludeName = 128;
    static constexpr Qd::s32 kMaxScopeName = 256;  // full scope names and reference names
    static constexpr Qd::s32 kMaxIncludeDepth = 8;
    // Each nested object adds its name (one character at least) and a ':'
    // to the scope name, so no file whose scope names fit nests deeper than
    // this; it guards the stack against trees made with empty names.
    static constexpr Qd::s32 kMaxObjectDepth = (kMaxScopeName + 1) / 2;
    static constexpr Qd::s64 kMaxWork = 1 << 18;   // members visited and objects created in one read

    cGUIConfigReader();
    ~cGUIConfigReader();
    cGUIConfigReader(const cGUIConfigReader&) = delete;
    cGUIConfigReader& operator=(const cGUIConfigReader&) = delete;

    void ReadFile(Qd::PureString name);
    void ReadTree(const Qd::ConfigStruct& tree);
    // Every top-level struct member read into the one object.
    void ReadFileInto(Qd::PureString name, void* object, cClassRTIBase* rti);
    void ReadTreeInto(const Qd::ConfigStruct& tree, void* object, cClassRTIBase* rti);
    // Releases included trees and empties every list.
    void Reset();

    cRTIObjectRef FindNamedObject(Qd::PureString fullName) const;
    Qd::s32 ObjectCount() const { return static_cast<Qd::s32>(m_objects.size()); }
    cRTIObjectRef ObjectAt(Qd::s32 i) const { return m_objects[static_cast<size_t>(i)]; }

    // Used by the property descriptors.
    const Qd::ConfigValue& ResolveNamedValue(const Qd::ConfigValue& value) const;
    cRTIObjectRef CreateObjectFromValue(const Qd::ConfigValue& value, Qd::PureString scopeName);
    cRTIObjectRef CreateNamedObject(const Qd::ConfigMember& member);
    void AddPendingReference(void* object, cClassRTIBase* rti, cReferencedRTIProperty* property, Qd::PureString text);
    Qd::PureString ScopeName() const { return Qd::PureString(m_scopeName.data(), static_cast<Qd::s32>(m_scopeName.size())); }

    // Logs a refusal with the file being read, the line where `near` (a
    // name or value of the refused construct) first stands as a whole word,
    // and the current object path.
    void Refuse(const std::string& message, Qd::PureString near = Qd::PureString());
    // The first refusals of the last read, and how many there were.
    const std::vector<std::string>& Refusals() const { return m_refusals; }
    Qd::s32 RefusalCount() const { return m_refusalCount; }
    // A created object refused by its holder: destroyed once the read has
    // resolved its references (some may still name it or its children).
    void DestroyAfterRead(cRTIObjectRef ref) { m_refused.push_back(ref); }
    // Counts work; false (after one refusal) once the read's budget is spent.
    bool Spend(Qd::s64 work);

    void SetFileSystem(Qd::FileSystem* files) { m_files = files; }
    // The file system the read goes through; null for the default one.
    Qd::FileSystem* Files() const { return m_files; }
    const std::string& Folder() const { return m_folder; }
    void SetFolder(Qd::PureString folder);
    void SetLoader(cGUIConfigLoader* loader) { m_loader = loader ? loader : &m_defaultLoader; }

private:
    struct ScopeEntry {
        void* object;
        cClassRTIBase* rti;
        std::string name;
    };
    struct NamedObject {
        std::string name;
        cRTIObjectRef ref;
    };
    struct NamedValue {
        std::string name;
        const Qd::ConfigValue* value;
    };
    struct Template {
        std::string name;
        const Qd::ConfigValue* value;
    };
    struct PendingReference {
        void* object;
        cClassRTIBase* rti;
        cReferencedRTIProperty* property;
        std::string name;
    };

    void BeginRead();
    void EndRead();
    std::vector<cRTIObjectRef> m_refused;
    void ReadTopLevel(const Qd::ConfigStruct& tree, void* intoObject, cClassRTIBase* intoRti);
    void ReadInclude(Qd::PureString text, void* intoObject, cClassRTIBase* intoRti);
    void ResolveReferences();
    // Template of that name (first match), or null after a refusal.
    const Qd::ConfigValue* LookUpTemplate(const Qd::ConfigValue& templateName);
    cRTIObjectRef CreateObject(const Qd::ConfigValue& value, Qd::PureString scopeName);
    cRTIObjectRef CreateWithTemplate(const Qd::ConfigValue& own, Qd::PureString scopeName, const Qd::ConfigMember* member,
                                     bool named);
    void PopScope();
    Qd::s32 LineOf(const std::string& file, Qd::PureString near);

    std::vector<ScopeEntry> m_scope;
    std::string m_scopeName;
    std::vector<NamedObject> m_namedObjects;
    std::unordered_map<std::string, size_t> m_firstByName;
    std::vector<NamedValue> m_namedValues;
    std::unordered_map<std::string, size_t> m_namedValueAt;
    std::vector<Template> m_templates;
    std::unordered_map<std::string, size_t> m_firstTemplateAt;
    std::vector<PendingReference> m_pending;
    std::vector<cRTIObjectRef> m_objects;
    std::vector<Qd::ConfigStruct*> m_included;
    std::vector<const Qd::ConfigValue*> m_templatesInUse;
    std::vector<std::string> m_fileStack;
    std::vector<std::string> m_refusals;
    Qd::s32 m_refusalCount = 0;
    Qd::FileSystem* m_files = nullptr;
    std::string m_folder;
    bool m_folderDerived = false;
    Qd::s64 m_work = 0;
    bool m_exhausted = false;
    cGUIDefaultConfigLoader m_defaultLoader;
    cGUIConfigLoader* m_loader = nullptr;
};
