/*
 * Builds objects from parsed configuration trees and fills their properties through runtime class
 * descriptions. A loader turns a file name into a tree; the reader walks its top level, following
 * includes, collecting templates and named values, and creating objects as it meets them. Objects
 * are known by full colon-separated paths, and references to them are queued and resolved after
 * the walk, so they may point forward. A read runs from BeginRead to EndRead under one work
 * budget. Data that does not fit is mostly logged as a refusal and skipped, and the read goes on.
 */
#include "engine/config_objects/config_reader.h"

#include "engine/core/exception.h"
#include "engine/io/config_parser.h"
#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_map>

using Qd::ConfigMember;
using Qd::ConfigStruct;
using Qd::ConfigValue;
using Qd::PureString;
using Qd::s32;

namespace {

// A reader picks this up in its constructor, so setting it later does not change readers that
// already exist. Nothing here deletes it.
cGUIConfigLoader* g_globalLoader = nullptr;

std::string text(PureString s) { return s.data ? std::string(s.data, static_cast<size_t>(s.length)) : std::string(); }

bool equalsText(PureString s, const char* t)
{
    size_t n = std::strlen(t);
    return s.data && static_cast<size_t>(s.length) == n && std::memcmp(s.data, t, n) == 0;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Refusal messages quote data: cut it short and keep it printable.
std::string quoted(PureString s)
{
    // A name of 100 characters comes out as its first 80 followed by three dots. Bytes outside
    // printable ASCII turn into question marks, so a message stays on one line.
    std::string out = "'";
    for (s32 i = 0; i < s.length && i < 80; ++i) {
        unsigned char c = static_cast<unsigned char>(s.data[i]);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    if (s.length > 80)
        out += "...";
    return out + "'";
}

} // namespace

void guiSetGlobalConfigLoader(cGUIConfigLoader* loader) { g_globalLoader = loader; }
cGUIConfigLoader* guiGlobalConfigLoader() { return g_globalLoader; }

// ---- Loaders.

ConfigStruct* cGUIConfigLoader::Load(PureString name, Qd::FileSystem* files)
{
    ConfigStruct* tree = nullptr;
    // The status is dropped here: a missing file and a syntax error both give null. Callers that
    // need to tell them apart use Parse.
    if (Parse(name, tree, files) != Ok)
        return nullptr;
    return tree;
}

s32 cGUIDefaultConfigLoader::Parse(PureString name, ConfigStruct*& tree, Qd::FileSystem* files)
{
    Qd::FileSystem* fs = files ? files : Qd::qdDefaultFileSystem;
    if (!fs || !name.data || !fs->exists(name))
        return Missing;
    auto* parsed = new ConfigStruct();
    Qd::ConfigParser parser;
    if (!parser.parseFile(fs, *parsed, name)) {
        delete parsed;
        tree = nullptr;
        // The parser's line number tells the two failures apart: above zero means it got into the
        // text and stopped there, zero is reported as Missing.
        return parser.line() > 0 ? SyntaxError : Missing;
    }
    tree = parsed;
    return Ok;
}

s32 cTEVGUIConfigLoader::Parse(PureString name, ConfigStruct*& tree, Qd::FileSystem* files)
{
    // The lock is held through the parse as well, so two threads asking for the same name get one
    // parse and one shared tree.
    std::lock_guard<std::mutex> hold(m_lock);
    std::string key = text(name);
    for (Entry& e : m_entries) {
        if (e.name == key) {
            // Each successful Parse counts one use, which the caller gives back with Release.
            ++e.useCount;
            tree = e.tree;
            return Ok;
        }
    }
    cGUIDefaultConfigLoader parser;
    ConfigStruct* parsed = nullptr;
    s32 status = parser.Parse(name, parsed, files);
    // Failures are not cached, so the next request for the name tries the file again.
    if (status != Ok || !parsed)
        return status;
    ++parseCount;
    m_entries.push_back(Entry{1, key, parsed});
    tree = parsed;
    return Ok;
}

void cTEVGUIConfigLoader::Release(ConfigStruct* tree)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (Entry& e : m_entries) {
        if (e.tree == tree) {
            // The tree stays cached at zero uses, ready for the next Parse; only Purge deletes it.
            // A tree that is not in the cache is ignored.
            --e.useCount;
            return;
        }
    }
}

void cTEVGUIConfigLoader::Purge(bool all)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // With all set, trees are deleted whatever their use count, so no reader may still hold one.
    // Otherwise only trees with no uses go.
    if (all) {
        while (!m_entries.empty()) {
            delete m_entries.back().tree;
            m_entries.pop_back();
        }
        return;
    }
    std::vector<Entry> kept;
    for (Entry& e : m_entries) {
        if (e.useCount == 0)
            delete e.tree;
        else
            kept.push_back(std::move(e));
    }
    m_entries = std::move(kept);
}

s32 cTEVGUIConfigLoader::CachedCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<s32>(m_entries.size());
}

// ---- The standard property pass of one member.

PureString rti::ResolvedText(const ConfigMember& member, cGUIConfigReader& reader)
{
    return reader.ResolveNamedValue(member.value).text();
}

float rti::Convert<float>::From(PureString t)
{
    double d = t.toDouble();
    // A number can be finite as a double and not as a float: 1e300 is refused here. guiReadMember
    // catches the exception and logs it against the property.
    float f = static_cast<float>(d);
    if (!std::isfinite(f))
        throw Qd::NumberParseException("not a finite number");
    return f;
}

void rti::RefuseClass(const cRTIProperty& property, const cClassRTIBase* given)
{
    // Goes straight to the log, since there is no reader at hand; it does not appear in a reader's
    // refusal list or count.
    guiLog("property " + quoted(property.name) + ": an object of class " + quoted(given ? given->name : PureString()) +
           " does not fit: refused");
}

void guiReadMember(void* object, cClassRTIBase* rti, const ConfigMember& member, bool qualified, cGUIConfigReader& reader)
{
    if (!reader.Spend(1))
        return;
    void* target = object;
    cClassRTIBase* targetRti = rti;
    PureString name = member.name.view();
    // A qualified name splits at its last colon. In scope "Root", "Panel:Title:Size" looks for the
    // object "Root:Panel:Title" and sets its "Size". If no such object exists, the whole name is
    // tried as a property of the original object.
    if (qualified && name.data) {
        s32 colon = -1;
        for (s32 i = name.length - 1; i >= 0; --i) {
            if (name.data[i] == ':') {
                colon = i;
                break;
            }
        }
        if (colon >= 0) {
            std::string full = text(reader.ScopeName()) + ":" + std::string(name.data, static_cast<size_t>(colon));
            cRTIObjectRef child = reader.FindNamedObject(PureString(full.data(), static_cast<s32>(full.size())));
            if (child.object) {
                target = child.object;
                targetRti = child.rti;
                name = PureString(name.data + colon + 1, name.length - colon - 1);
            }
        }
    }
    s32 index = cClassRTIBase::FindProperty(targetRti, name);
    if (index < 0) {
        // A name the class does not know is handed to the class itself, with the redirected target
        // if the name was split.
        targetRti->ReadUnknownMember(target, targetRti, member, reader);
        return;
    }
    // Catching here limits a bad number to its own property; the members after it are still read.
    try {
        targetRti->properties[static_cast<size_t>(index)]->Read(target, targetRti, member, reader);
    } catch (const Qd::NumberParseException&) {
        reader.Refuse("property " + quoted(name) + ": not a number: " + quoted(member.value.text()), member.value.text());
    }
}

void cObjPtrBaseRTIProperty::Read(void* object, cClassRTIBase* rti, const ConfigMember& member, cGUIConfigReader& reader)
{
    // A nested struct becomes an object at once. Text is only a name, possibly of an object
    // further down, so it waits in the queue until the tree has been walked.
    if (member.value.isStruct()) {
        cRTIObjectRef created = reader.CreateNamedObject(member);
        if (created.object)
            SetObject(object, rti, created.object, created.rti);
        return;
    }
    reader.AddPendingReference(object, rti, this, reader.ResolveNamedValue(member.value).text());
}

void cArrayRTIPropertyBase::Read(void* object, cClassRTIBase* rti, const ConfigMember& member, cGUIConfigReader& reader)
{
    const ConfigValue& v = member.value;
    // Null counts as no elements, and a single value that is not an array as one, so a list of one
    // can be written without array syntax.
    s32 n = v.isNull() ? 0 : (v.isArray() ? v.count() : 1);
    ReserveSlots(object, SlotCount(object) + static_cast<size_t>(n));
    for (s32 i = 0; i < n; ++i) {
        if (!reader.Spend(1))
            return;
        const ConfigValue& e = v.isArray() ? v.elements()[i] : v;
        if (e.isStruct()) {
            // Elements have no name of their own, so the third element of "Items" is scoped as
            // "Items:2".
            std::string scope = text(member.name.view()) + ":" + std::to_string(i);
            cRTIObjectRef created = reader.CreateObjectFromValue(e, PureString(scope.data(), static_cast<s32>(scope.size())));
            AppendSlot(object, StoredInline(created.object, created.rti));
        } else {
            reader.AddPendingReference(object, rti, this, e.text());
            // The empty slot keeps the element's place among its neighbours until SetReference
            // fills it.
            AppendSlot(object, nullptr);
        }
    }
}

void cArrayRTIPropertyBase::SetReference(void* object, cClassRTIBase*, void* referenced, cClassRTIBase* referencedRti)
{
    void* value = Stored(referenced, referencedRti);
    size_t n = SlotCount(object);
    // A queued reference carries no index, so it takes the first slot still null. With slots A,
    // null, B, null, the first one goes to index 1 and the next to index 3. Without a gap the
    // value is added at the end.
    for (size_t i = 0; i < n; ++i) {
        if (!SlotAt(object, i)) {
            SetSlot(object, i, value);
            return;
        }
    }
    AppendSlot(object, value);
}

// ---- The reader.

cGUIConfigReader::cGUIConfigReader() : m_files(Qd::qdDefaultFileSystem)
{
    // The loader is chosen once and kept, so a tree is released to the same loader that supplied
    // it.
    m_loader = g_globalLoader ? g_globalLoader : &m_defaultLoader;
}

cGUIConfigReader::~cGUIConfigReader() { Reset(); }

void cGUIConfigReader::SetFolder(PureString folder)
{
    // A folder that is too long is refused and the previous one stays in force.
    if (folder.length > kMaxShortName) {
        Refuse("folder longer than " + std::to_string(kMaxShortName) + " characters: " + quoted(folder));
        return;
    }
    m_folder = text(folder);
    // Marks the folder as set by the caller, so EndRead will not clear it.
    m_folderDerived = false;
}

void cGUIConfigReader::Reset()
{
    // Included trees go back to the loader before the list that remembers them is emptied. Created
    // objects are only forgotten here, not destroyed, and the refusals are kept.
    for (ConfigStruct* t : m_included)
        m_loader->Release(t);
    m_included.clear();
    m_scope.clear();
    m_scopeName.clear();
    m_namedObjects.clear();
    m_firstByName.clear();
    m_namedValues.clear();
    m_namedValueAt.clear();
    m_templates.clear();
    m_firstTemplateAt.clear();
    m_pending.clear();
    m_objects.clear();
    m_templatesInUse.clear();
    m_fileStack.clear();
    m_work = 0;
    m_exhausted = false;
}

void cGUIConfigReader::BeginRead()
{
    Reset();
    // Refusals are cleared only when a read begins, so a caller can still inspect them after it
    // ends.
    m_refusals.clear();
    m_refusalCount = 0;
}

void cGUIConfigReader::EndRead()
{
    // Nothing of the read refers to the refused objects any more.
    for (cRTIObjectRef& r : m_refused)
        r.Destroy();
    m_refused.clear();
    // A folder taken from a file's own path lasts for that read only, so the next ReadFile works
    // out its own.
    if (m_folderDerived) {
        m_folder.clear();
        m_folderDerived = false;
    }
    for (ConfigStruct* t : m_included)
        m_loader->Release(t);
    m_included.clear();
    m_fileStack.clear();
}

bool cGUIConfigReader::Spend(Qd::s64 work)
{
    if (m_exhausted)
        return false;
    // Members, array elements, objects and references draw on one budget. Crossing it logs one
    // refusal, and after that every call fails until Reset, which unwinds the walk without further
    // messages.
    m_work += work;
    if (m_work > kMaxWork) {
        Refuse("read stopped: more than " + std::to_string(kMaxWork) + " members and objects");
        m_exhausted = true;
        return false;
    }
    return true;
}

Qd::s32 cGUIConfigReader::LineOf(const std::string& file, PureString near)
{
    // Zero means that the line is unknown. Rereading is limited to reads with fewer than 64
    // refusals kept and to files of at most 4 MiB, so bad data cannot cause endless file access.
    if (!near.data || near.length == 0 || !m_files || m_refusals.size() >= 64)
        return 0;
    // Read again only for the message: a refusal is rare and the tree keeps no lines.
    PureString path(file.data(), static_cast<s32>(file.size()));
    Qd::FileStatus status;
    m_files->stat(path, status);
    if (!status.isFile || status.size <= 0 || status.size > (1 << 22))
        return 0;
    Qd::InputStream* in = m_files->openOrNull(path);
    if (!in)
        return 0;
    std::vector<char> bytes(static_cast<size_t>(status.size));
    const s32 n = in->read(bytes.data(), static_cast<s32>(bytes.size()));
    m_files->closeStream(in);
    auto word = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
    const char* text = bytes.data();
    s32 line = 1;
    for (s32 i = 0; i + near.length <= n; ++i) {
        if (text[i] == '\n') {
            ++line;
            continue;
        }
        if (std::memcmp(text + i, near.data, static_cast<size_t>(near.length)) != 0)
            continue;
        // Only whole words count: looking for "Size" passes over "MaxSize" and "Size2". The test
        // applies only where the searched text itself begins or ends with a word character, so
        // ":Size" may follow a letter.
        bool before = i > 0 && word(static_cast<unsigned char>(text[i - 1])) && word(static_cast<unsigned char>(near.data[0]));
        bool after = i + near.length < n && word(static_cast<unsigned char>(text[i + near.length])) &&
                     word(static_cast<unsigned char>(near.data[near.length - 1]));
        if (!before && !after)
            return line;
    }
    return 0;
}

void cGUIConfigReader::Refuse(const std::string& message, PureString near)
{
    // A full line reads like "gui/menu.cfg:12: in 'Root:Panel': message". "(tree)" replaces the
    // file when no file is open, and the line number is left out when LineOf returns 0.
    std::string line = m_fileStack.empty() ? std::string("(tree)") : m_fileStack.back();
    if (!m_fileStack.empty())
        if (s32 at = LineOf(m_fileStack.back(), near))
            line += ":" + std::to_string(at);
    line += ": ";
    if (!m_scopeName.empty())
        line += "in '" + m_scopeName + "': ";
    line += message;
    guiLog(line);
    // Hostile data may refuse without end: keep the first ones.
    if (m_refusals.size() < 64)
        m_refusals.push_back(line);
    // Counts refusals beyond the 64 that are kept, so the true total is still known.
    ++m_refusalCount;
}

void cGUIConfigReader::ReadFile(PureString name)
{
    BeginRead();
    if (m_folder.empty() && name.data) {
        // Each loop starts where the one before stopped, so cut ends up just after the last
        // separator of any kind. "pack|gui/menu.cfg" gives cut = 9 and the folder "pack|gui/".
        s32 cut = 0;
        for (s32 i = 0; i < name.length; ++i)
            if (name.data[i] == '|')
                cut = i + 1;
        for (s32 i = cut; i < name.length; ++i)
            if (name.data[i] == '/')
                cut = i + 1;
        for (s32 i = cut; i < name.length; ++i)
            if (name.data[i] == '\\')
                cut = i + 1;
        if (cut > kMaxShortName) {
            Refuse("folder of " + quoted(name) + " longer than " + std::to_string(kMaxShortName) + " characters");
        } else {
            m_folder.assign(name.data, static_cast<size_t>(cut));
            m_folderDerived = true;
        }
    }
    ConfigStruct* tree = m_loader->Load(name, m_files);
    if (tree) {
        // The name on the stack serves both the messages and the check against a file including
        // itself.
        m_fileStack.push_back(text(name));
        ReadTopLevel(*tree, nullptr, nullptr);
        // Runs after the includes too, so a reference may name an object from any file of this
        // read.
        ResolveReferences();
    }
    // The main tree is released only after EndRead, as templates and named values still point into
    // it during the read.
    EndRead();
    if (tree)
        m_loader->Release(tree);
}

void cGUIConfigReader::ReadTree(const ConfigStruct& tree)
{
    // No file is pushed, and the tree remains the caller's: it is never handed to the loader.
    BeginRead();
    ReadTopLevel(tree, nullptr, nullptr);
    ResolveReferences();
    EndRead();
}

void cGUIConfigReader::ReadFileInto(PureString name, void* object, cClassRTIBase* rti)
{
    // Unlike ReadFile, this derives no folder from the name, so includes use the folder given to
    // SetFolder or are opened as written.
    BeginRead();
    ConfigStruct* tree = m_loader->Load(name, m_files);
    if (tree) {
        m_fileStack.push_back(text(name));
        ReadTopLevel(*tree, object, rti);
        ResolveReferences();
    }
    EndRead();
    if (tree)
        m_loader->Release(tree);
}

void cGUIConfigReader::ReadTreeInto(const ConfigStruct& tree, void* object, cClassRTIBase* rti)
{
    BeginRead();
    ReadTopLevel(tree, object, rti);
    ResolveReferences();
    EndRead();
}

void cGUIConfigReader::ReadTopLevel(const ConfigStruct& tree, void* intoObject, cClassRTIBase* intoRti)
{
    // Members act in the order they are written. A template has to come before the first object
    // that uses it, because objects are created on the spot.
    for (s32 i = 0; i < tree.memberCount(); ++i) {
        if (!Spend(1))
            return;
        const ConfigMember& m = tree.memberAt(i);
        PureString name = m.name.view();
        if (m.value.isStruct() && equalsText(name, "Templates")) {
            const ConfigStruct& s = *m.value.structValue();
            for (s32 j = 0; j < s.memberCount(); ++j) {
                const ConfigMember& t = s.memberAt(j);
                if (!t.value.isStruct())
                    continue;
                if (t.name.length > kMaxShortName) {
                    Refuse("template name longer than " + std::to_string(kMaxShortName) + " characters: " + quoted(t.name.view()),
                           t.name.view());
                    continue;
                }
                // The first template of a name is the one found.
                m_firstTemplateAt.emplace(text(t.name.view()), m_templates.size());
                // Keeps a pointer into the tree, not a copy, which is why included trees are held
                // until EndRead.
                m_templates.push_back(Template{text(t.name.view()), &t.value});
            }
        } else if (m.value.isStruct() && equalsText(name, "Includes")) {
            const ConfigStruct& s = *m.value.structValue();
            for (s32 j = 0; j < s.memberCount() && !m_exhausted; ++j)
                if (s.memberAt(j).value.isText())
                    ReadInclude(s.memberAt(j).value.text(), intoObject, intoRti);
        } else if (m.value.isStruct()) {
            // With a target object, the struct's contents are read as that object's properties;
            // without one, the struct describes a new top-level object.
            if (intoObject) {
                intoRti->ReadProperties(intoObject, intoRti, m.value, false, *this);
            } else {
                cRTIObjectRef created = CreateNamedObject(m);
                if (created.object)
                    m_objects.push_back(created);
            }
        } else if (m.value.isText()) {
            if (name.length > kMaxShortName) {
                Refuse("named value longer than " + std::to_string(kMaxShortName) + " characters: " + quoted(name), name);
                continue;
            }
            std::string key = text(name);
            // For named values the last definition wins, unlike templates. With 10 and later 20
            // under one name, a lookup made between them gets 10 and a later one gets 20.
            auto [at, added] = m_namedValueAt.emplace(key, m_namedValues.size());
            if (added)
                m_namedValues.push_back(NamedValue{std::move(key), &m.value});
            else
                m_namedValues[at->second].value = &m.value;
        }
    }
}

void cGUIConfigReader::ReadInclude(PureString includeText, void* intoObject, cClassRTIBase* intoRti)
{
    std::string name = text(includeText);
    // With folder "gui/", both "common.cfg" and "gui/common.cfg" end up as "gui/common.cfg".
    if (m_folder.empty() || !startsWith(name, m_folder))
        name = m_folder + name;
    if (name.size() > static_cast<size_t>(kMaxIncludeName)) {
        Refuse("include name longer than " + std::to_string(kMaxIncludeName) + " characters: " + quoted(includeText), includeText);
        return;
    }
    // Compares only with files that are open now, so a file may be included twice one after the
    // other but not from within itself.
    for (const std::string& open : m_fileStack) {
        if (open == name) {
            Refuse("include of " + quoted(includeText) + " reaches a file already being read", includeText);
            return;
        }
    }
    // The main file counts as one level, since it is on the stack too.
    if (m_fileStack.size() >= static_cast<size_t>(kMaxIncludeDepth)) {
        Refuse("include of " + quoted(includeText) + " deeper than " + std::to_string(kMaxIncludeDepth) + " files", includeText);
        return;
    }
    ConfigStruct* tree = m_loader->Load(PureString(name.data(), static_cast<s32>(name.size())), m_files);
    if (!tree)
        return; // a missing include contributes nothing
    // Noted before it is walked, so EndRead returns it to the loader even if the walk stops early.
    m_included.push_back(tree);
    m_fileStack.push_back(name);
    ReadTopLevel(*tree, intoObject, intoRti);
    m_fileStack.pop_back();
}

const ConfigValue* cGUIConfigReader::LookUpTemplate(const ConfigValue& templateName)
{
    PureString name = templateName.text();
    // Only templates already met in the walk can be found.
    if (name.data)
        if (auto it = m_firstTemplateAt.find(text(name)); it != m_firstTemplateAt.end())
            return m_templates[it->second].value;
    Refuse("unknown template " + quoted(name), name);
    return nullptr;
}

cRTIObjectRef cGUIConfigReader::CreateNamedObject(const ConfigMember& member)
{
    return CreateWithTemplate(member.value, member.name.view(), &member, true);
}

cRTIObjectRef cGUIConfigReader::CreateObjectFromValue(const ConfigValue& value, PureString scopeName)
{
    return CreateWithTemplate(value, scopeName, nullptr, false);
}

cRTIObjectRef cGUIConfigReader::CreateWithTemplate(const ConfigValue& own, PureString scopeName, const ConfigMember* member,
                                                   bool named)
{
    const ConfigStruct* s = own.structValue();
    if (!s || m_exhausted)
        return {};
    const ConfigValue* templ = nullptr;
    if (const ConfigValue* t = s->find(Qd::qdStringFromText("Template"))) {
        // On a named object, a Template member that is not text is not treated as a template name.
        // An unnamed one always goes to the lookup, and a failed lookup means no object is
        // created.
        if (t->isText() || !named) {
            templ = LookUpTemplate(*t);
            if (!templ)
                return {};
        }
    }
    if (templ) {
        // A template is on this list while its own contents are read. Meeting it again means that
        // it contains an object built from itself, which would never end.
        for (const ConfigValue* inUse : m_templatesInUse) {
            if (inUse == templ) {
                PureString t = s->find(Qd::qdStringFromText("Template"))->text();
                Refuse("template " + quoted(t) + " reaches itself", t);
                return {};
            }
        }
    }
    // With a template, the class comes from the template; a Class in the object's own struct is
    // not consulted for creation.
    cRTIObjectRef ref = CreateObject(templ ? *templ : own, scopeName);
    if (!ref.object)
        return {};
    if (templ) {
        m_templatesInUse.push_back(templ);
        // The template is read first and the object's own members second, so a value the object
        // gives itself replaces the template's.
        ref.rti->ReadProperties(ref.object, ref.rti, *templ, false, *this);
        m_templatesInUse.pop_back();
    }
    if (named)
        ref.rti->ReadObject(ref.object, ref.rti, *member, templ != nullptr, *this);
    else
        ref.rti->ReadProperties(ref.object, ref.rti, own, templ != nullptr, *this);
    // Until this point the object was the innermost scope, so the names of objects created inside
    // it were built under its own.
    PopScope();
    return ref;
}

cRTIObjectRef cGUIConfigReader::CreateObject(const ConfigValue& value, PureString scopeName)
{
    const ConfigStruct* s = value.structValue();
    if (!s || !Spend(1))
        return {};
    // Class is taken literally, while Type may be the name of a named value that holds the class.
    // Type is looked at only when there is no Class.
    PureString className;
    if (const ConfigValue* c = s->find(Qd::qdStringFromText("Class")))
        className = c->text();
    else if (const ConfigValue* t = s->find(Qd::qdStringFromText("Type")))
        className = ResolveNamedValue(*t).text();
    cClassRTIBase* rti = cClassRTIBase::FindClass(className);
    if (!rti) {
        Refuse("object " + quoted(scopeName) + " of unknown class " + quoted(className), scopeName);
        return {};
    }
    if (dynamic_cast<tAbstractClassRTI*>(rti)) {
        Refuse("object " + quoted(scopeName) + " of abstract class " + quoted(className), scopeName);
        return {};
    }
    // This and the limits below are tested before Create, so a refusal leaves no half-made object
    // to clean up.
    if (scopeName.length > kMaxShortName) {
        Refuse("object name longer than " + std::to_string(kMaxShortName) + " characters: " + quoted(scopeName), scopeName);
        return {};
    }
    if (m_scope.size() >= static_cast<size_t>(kMaxObjectDepth)) {
        Refuse("objects nested deeper than " + std::to_string(kMaxObjectDepth) + " at " + quoted(scopeName), scopeName);
        return {};
    }
    // An object "Panel" created inside "Root" gets the full name "Root:Panel".
    std::string full = m_scopeName;
    if (!full.empty())
        full += ':';
    full += text(scopeName);
    if (full.size() > static_cast<size_t>(kMaxScopeName)) {
        Refuse("scope name longer than " + std::to_string(kMaxScopeName) + " characters at " + quoted(scopeName), scopeName);
        return {};
    }
    cRTIObjectRef ref = rti->Create();
    m_scope.push_back(ScopeEntry{ref.object, ref.rti, text(scopeName)});
    m_scopeName = full;
    // When a full name repeats, the first object keeps it for lookups; later ones are still
    // recorded in m_namedObjects.
    m_firstByName.emplace(full, m_namedObjects.size());
    m_namedObjects.push_back(NamedObject{full, ref});
    return ref;
}

void cGUIConfigReader::PopScope()
{
    if (m_scope.empty())
        return;
    // Cuts by the length of the top name instead of searching for a colon, because array elements
    // have one inside: removing "Items:2" from "Root:Items:2" must leave "Root".
    size_t cut = m_scope.back().name.size();
    if (m_scopeName.size() > cut)
        ++cut; // the ':' before the top name
    m_scopeName.resize(m_scopeName.size() - std::min(cut, m_scopeName.size()));
    m_scope.pop_back();
}

const ConfigValue& cGUIConfigReader::ResolveNamedValue(const ConfigValue& value) const
{
    PureString t = value.text();
    // Text that is a number stands for itself, so a named value called "10" cannot replace the
    // number 10.
    if (value.isText() && (t.isInt() || t.isS64() || t.isDouble()))
        return value;
    if (!t.data)
        return value;
    auto it = m_namedValueAt.find(text(t));
    // One step only: the value found is not looked up again, so names that point at each other
    // cannot loop. The reference returned is either the argument or a value inside a loaded tree.
    return it == m_namedValueAt.end() ? value : *m_namedValues[it->second].value;
}

void cGUIConfigReader::AddPendingReference(void* object, cClassRTIBase* rti, cReferencedRTIProperty* property, PureString refText)
{
    if (!Spend(1))
        return;
    std::string name;
    // Leading colons climb from the current scope. In "Root:Panel:Button", ":Label" means
    // "Root:Panel:Label" and "::Label" means "Root:Label"; climbing past the top leaves "Label".
    // This is worked out now, since the scope will have changed by the time references are
    // resolved. Text without a leading colon is already a full name.
    if (refText.length > 0 && refText.data[0] == ':') {
        std::string prefix = m_scopeName;
        s32 i = 0;
        while (i < refText.length && refText.data[i] == ':') {
            size_t colon = prefix.rfind(':');
            prefix = colon == std::string::npos ? std::string() : prefix.substr(0, colon);
            ++i;
        }
        if (!prefix.empty() && prefix.back() != ':')
            prefix += ':';
        name = prefix + std::string(refText.data + i, static_cast<size_t>(refText.length - i));
    } else {
        name = text(refText);
    }
    if (name.size() > static_cast<size_t>(kMaxScopeName)) {
        Refuse("reference longer than " + std::to_string(kMaxScopeName) + " characters: " + quoted(refText), refText);
        return;
    }
    m_pending.push_back(PendingReference{object, rti, property, std::move(name)});
}

cRTIObjectRef cGUIConfigReader::FindNamedObject(PureString fullName) const
{
    auto it = m_firstByName.find(text(fullName));
    // An unknown name gives an empty reference, so callers test its object before using it.
    return it == m_firstByName.end() ? cRTIObjectRef{} : m_namedObjects[it->second].ref;
}

void cGUIConfigReader::ResolveReferences()
{
    // Works in the order the references were queued, which array properties rely on to fill their
    // gaps.
    for (const PendingReference& p : m_pending) {
        auto it = m_firstByName.find(p.name);
        // The property is told about a failed lookup too, with nulls, and no refusal is logged for
        // it.
        if (it == m_firstByName.end())
            p.property->SetReference(p.object, p.rti, nullptr, nullptr);
        else
            p.property->SetReference(p.object, p.rti, m_namedObjects[it->second].ref.object, m_namedObjects[it->second].ref.rti);
    }
    m_pending.clear();
}
