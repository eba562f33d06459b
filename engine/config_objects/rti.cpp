/*
 * Keeps the process-wide table of class descriptors and the lookups, is-a tests and object
 * operations built on it. A descriptor enters the table in its constructor and leaves it in its
 * destructor; RegisterAll then has the listed classes fill their property, parent and interface
 * lists, which FindProperty, IsA and CastTo search, so it has to run before objects are read. A
 * read goes from cRTIObjectRef to the object's descriptor, which passes the struct's members one
 * at a time to guiReadMember. TeardownAll empties the lists but keeps the table, so registration
 * can run again.
 */
#include "engine/config_objects/rti.h"

#include "engine/io/config.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"
#include "os/core/debug.h"

#include <cstring>
#include <string>

namespace {

struct ClassTable {
    cClassRTIBase* slots[cClassRTIBase::kTableSize] = {};
    Qd::s32 count = 0;
    Qd::u8 allRegistered = 0;
    Qd::u8 tornDown = 0;
};

// Initialised on first use, whichever descriptor is constructed first.
ClassTable& classTable()
{
    static ClassTable table;
    return table;
}

bool sameName(Qd::PureString a, Qd::PureString b)
{
    if (a.length != b.length)
        return false;
    // Keeps null away from memcmp. With equal lengths, a null text matches only another null text,
    // not an empty one with a valid pointer.
    if (!a.data || !b.data)
        return a.data == b.data;
    return std::memcmp(a.data, b.data, static_cast<size_t>(a.length)) == 0;
}

} // namespace

cClassRTIBase::cClassRTIBase(const char* className) : name(Qd::qdStringFromText(className))
{
    ClassTable& t = classTable();
    if (t.count >= kTableSize) {
        // The table is full: the class stays unknown to the reader.
        guiLog("class table full (" + std::to_string(kTableSize) + " classes): refused " +
               std::string(className ? className : ""));
        // classIndex stays kNoIndex, which tells the destructor that there is no slot to give
        // back.
        return;
    }
    classIndex = static_cast<Qd::u16>(t.count);
    t.slots[t.count++] = this;
}

cClassRTIBase::~cClassRTIBase()
{
    FreeLists();
    // A destroyed descriptor leaves the table; the later ones move down.
    ClassTable& t = classTable();
    if (classIndex == kNoIndex || classIndex >= t.count || t.slots[classIndex] != this)
        return;
    // Closes the gap and keeps each classIndex equal to its slot: removing slot 1 of 4 moves 2 and
    // 3 down to 1 and 2. With a stale classIndex, a moved descriptor would fail the test above
    // when destroyed and leave its pointer behind. Indices obtained earlier from FindClassIndex
    // may shift too.
    for (Qd::s32 i = classIndex; i + 1 < t.count; ++i) {
        t.slots[i] = t.slots[i + 1];
        t.slots[i]->classIndex = static_cast<Qd::u16>(i);
    }
    t.slots[--t.count] = nullptr;
}

void cClassRTIBase::FreeLists()
{
    for (cRTIProperty* p : properties)
        delete p;
    properties.clear();
    properties.shrink_to_fit();
    interfaces.clear();
    interfaces.shrink_to_fit();
}

Qd::s32 cClassRTIBase::FindClassIndex(Qd::PureString className)
{
    ClassTable& t = classTable();
    // Linear search in construction order; if two classes share a name, the earlier one is found.
    for (Qd::s32 i = 0; i < t.count; ++i)
        if (sameName(t.slots[i]->name, className))
            return i;
    return -1;
}

cClassRTIBase* cClassRTIBase::FindClass(Qd::PureString className)
{
    Qd::s32 i = FindClassIndex(className);
    return i < 0 ? nullptr : classTable().slots[i];
}

Qd::s32 cClassRTIBase::ClassCount() { return classTable().count; }
// The index must lie between 0 and ClassCount() - 1; it is not checked here.
cClassRTIBase* cClassRTIBase::ClassAt(Qd::s32 index) { return classTable().slots[index]; }
bool cClassRTIBase::AllRegistered() { return classTable().allRegistered != 0; }
bool cClassRTIBase::TornDown() { return classTable().tornDown != 0; }

Qd::s32 cClassRTIBase::FindProperty(const cClassRTIBase* rti, Qd::PureString propertyName)
{
    for (size_t i = 0; i < rti->properties.size(); ++i)
        if (sameName(rti->properties[i]->name, propertyName))
            return static_cast<Qd::s32>(i);
    return -1;
}

const cRTIInterfaceEntry* cClassRTIBase::FindInterface(const cClassRTIBase* rti, const cClassRTIBase* interfaceRti)
{
    // IsA lets an entry for a derived interface answer a request for its base. The first match in
    // list order wins.
    for (const cRTIInterfaceEntry& e : rti->interfaces)
        if (e.interfaceRti->IsA(interfaceRti))
            return &e;
    return nullptr;
}

void cClassRTIBase::AddInterface(cClassRTIBase* rti, const cRTIInterfaceEntry& entry)
{
    for (size_t i = 0; i < rti->interfaces.size();) {
        const cClassRTIBase* existing = rti->interfaces[i].interfaceRti;
        // Relation is tested both ways, so the newest entry displaces entries for its ancestors as
        // well as its descendants. Given A and B, adding a child of A erases A, looks at index 0
        // again because B has moved there, and ends with B and the child.
        if (entry.interfaceRti->IsA(existing) || existing->IsA(entry.interfaceRti))
            rti->interfaces.erase(rti->interfaces.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    rti->interfaces.push_back(entry);
}

void cClassRTIBase::RegisterAll()
{
    ClassTable& t = classTable();
    t.tornDown = 0;
    // Table order is construction order. allRegistered is set only after the last class, so a
    // register step still sees it as 0 on a first pass.
    for (Qd::s32 i = 0; i < t.count; ++i)
        t.slots[i]->Register();
    t.allRegistered = 1;
}

void cClassRTIBase::TeardownAll()
{
    ClassTable& t = classTable();
    t.tornDown = 1;
    for (Qd::s32 i = 0; i < t.count; ++i) {
        // Property pointers obtained earlier dangle from here on. Parents are left alone, so is-a
        // tests still work after a teardown.
        t.slots[i]->FreeLists();
        t.slots[i]->registered = 0;
    }
    t.allRegistered = 0;
}

bool tChildRTIClass::IsA(const cClassRTIBase* other) const
{
    if (other == this)
        return true;
    // Depth-first walk up the parents, comparing descriptors by address, not by name. The parent
    // graph must have no cycle, or the recursion would not end.
    for (const cClassRTIBase* p : parents)
        if (p->IsA(other))
            return true;
    return false;
}

void tClassRTI::Register()
{
    // A second pass (after a teardown) starts from empty lists.
    FreeLists();
    // FreeLists does not touch parents, so without this a second pass would list them twice.
    parents.clear();
    if (m_register)
        m_register(*this);
    registered = 1;
}

void tClassRTI::ReadProperties(void* object, cClassRTIBase* rti, const Qd::ConfigValue& value, bool qualified,
                               cGUIConfigReader& reader)
{
    // A value that is not a struct is ignored and the object keeps what it had. Members are handed
    // over in the struct's own order.
    Qd::ConfigStruct* s = value.structValue();
    if (!s)
        return;
    for (Qd::s32 i = 0; i < s->memberCount(); ++i)
        guiReadMember(object, rti, s->memberAt(i), qualified, reader);
}

void tClassRTI::ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                           cGUIConfigReader& reader)
{
    // Only the member's value is passed on; its name plays no part here.
    ReadProperties(object, rti, member.value, qualified, reader);
}

// No return follows, so this relies on osFatal not coming back.
cRTIObjectRef tAbstractClassRTI::Create() { Qd::osFatal("abstract GUI class created"); }
void tAbstractClassRTI::Destroy(cRTIObjectRef&) { Qd::osFatal("abstract GUI class destroyed"); }
void tAbstractClassRTI::ReadProperties(void*, cClassRTIBase*, const Qd::ConfigValue&, bool, cGUIConfigReader&)
{
    Qd::osFatal("abstract GUI class read");
}
void tAbstractClassRTI::ReadObject(void*, cClassRTIBase*, const Qd::ConfigMember&, bool, cGUIConfigReader&)
{
    Qd::osFatal("abstract GUI class read");
}
void tAbstractClassRTI::ReadUnknownMember(void*, cClassRTIBase*, const Qd::ConfigMember&, cGUIConfigReader&)
{
    Qd::osFatal("abstract GUI class read");
}
void tAbstractClassRTI::Hook(void*, cClassRTIBase*, void*) { Qd::osFatal("abstract GUI class hook"); }

bool cRTIObjectRef::IsA(const cClassRTIBase* other) const { return rti && rti->IsA(other); }

void cRTIObjectRef::ReadProperties(const Qd::ConfigValue& value, bool qualified, cGUIConfigReader& reader) const
{
    // The descriptor is passed to itself as an argument as well; rti must not be null here, unlike
    // in IsA and CastTo.
    rti->ReadProperties(object, rti, value, qualified, reader);
}

void cRTIObjectRef::ReadObject(const Qd::ConfigMember& member, bool qualified, cGUIConfigReader& reader) const
{
    rti->ReadObject(object, rti, member, qualified, reader);
}

void cRTIObjectRef::ReadUnknownMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) const
{
    rti->ReadUnknownMember(object, rti, member, reader);
}

cRTIProperty* cRTIObjectRef::FindProperty(Qd::PureString propertyName) const
{
    Qd::s32 i = cClassRTIBase::FindProperty(rti, propertyName);
    return i < 0 ? nullptr : rti->properties[static_cast<size_t>(i)];
}

cRTIObjectRef cRTIObjectRef::CastTo(const cClassRTIBase* interfaceRti) const
{
    if (!rti)
        return {};
    const cRTIInterfaceEntry* e = cClassRTIBase::FindInterface(rti, interfaceRti);
    return e ? e->cast(object, rti) : cRTIObjectRef{};
}

void cRTIObjectRef::Destroy()
{
    // The whole pair is passed so that the destroy function can clear it: rtiDestroy nulls both
    // pointers, which makes a second call do nothing.
    if (object)
        rti->Destroy(*this);
}
