// Class reflection for configuration objects (the GUI's, the catalogue's
// records, the game configuration): one static descriptor per
// configurable class (its registered name, property descriptors, parents
// and interfaces), kept in one global table of 256 slots filled during
// static initialisation. The configuration reader creates objects by name
// from the table; game code asks the descriptors for is-a tests and
// interface views.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"

#include <vector>

namespace Qd {
struct ConfigMember;
class ConfigValue;
} // namespace Qd

class cClassRTIBase;
class cRTIProperty;
class cGUIConfigReader;

// The pair in which created objects travel: the object and its class-RTI.
struct cRTIObjectRef {
    void* object = nullptr;
    cClassRTIBase* rti = nullptr;

    bool IsNull() const { return object == nullptr; }
    bool IsA(const cClassRTIBase* other) const;
    void ReadProperties(const Qd::ConfigValue& value, bool qualified, cGUIConfigReader& reader) const;
    void ReadObject(const Qd::ConfigMember& member, bool qualified, cGUIConfigReader& reader) const;
    void ReadUnknownMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) const;
    // The descriptor of that name, or null.
    cRTIProperty* FindProperty(Qd::PureString name) const;
    // The object viewed as the interface; null/null when it has none.
    cRTIObjectRef CastTo(const cClassRTIBase* interfaceRti) const;
    // Destroys the object through its class-RTI (nothing for a null object).
    void Destroy();
};

using tRTICastFunction = cRTIObjectRef (*)(void* object, cClassRTIBase* rti);

struct cRTIInterfaceEntry {
    cClassRTIBase* interfaceRti = nullptr;
    tRTICastFunction cast = nullptr;
};

class cClassRTIBase {
public:
    // The global table's size: a construction past it is refused (logged)
    // and the class stays out of the table.
    static constexpr Qd::s32 kTableSize = 256;
    static constexpr Qd::u16 kNoIndex = 0xFFFF;

    // The name must stay valid for the descriptor's life (a constant text).
    explicit cClassRTIBase(const char* name);
    virtual ~cClassRTIBase();
    cClassRTIBase(const cClassRTIBase&) = delete;
    cClassRTIBase& operator=(const cClassRTIBase&) = delete;

    virtual void Register() = 0;
    virtual cRTIObjectRef Create() = 0;
    virtual void Destroy(cRTIObjectRef& ref) = 0;
    virtual bool IsA(const cClassRTIBase* other) const = 0;
    virtual void ReadProperties(void* object, cClassRTIBase* rti, const Qd::ConfigValue& value, bool qualified,
                                cGUIConfigReader& reader) = 0;
    virtual void ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                            cGUIConfigReader& reader) = 0;
    virtual void ReadUnknownMember(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member,
                                   cGUIConfigReader& reader) {}
    virtual void Hook(void* object, cClassRTIBase* rti, void* argument) {}
    virtual void AddUse() { ++useCount; }
    virtual void RemoveUse() { --useCount; }

    // Index in the global table, -1 when absent.
    static Qd::s32 FindClassIndex(Qd::PureString name);
    static cClassRTIBase* FindClass(Qd::PureString name);
    static Qd::s32 ClassCount();
    static cClassRTIBase* ClassAt(Qd::s32 index);
    static bool AllRegistered();
    static bool TornDown();
    // Index in this class's property list, -1 when absent.
    static Qd::s32 FindProperty(const cClassRTIBase* rti, Qd::PureString name);
    static const cRTIInterfaceEntry* FindInterface(const cClassRTIBase* rti, const cClassRTIBase* interfaceRti);
    // Replaces every entry whose interface is related to the new one, then appends.
    static void AddInterface(cClassRTIBase* rti, const cRTIInterfaceEntry& entry);

    // Start-up: Register of every class in table order. Shutdown: every
    // class's property and interface lists freed.
    static void RegisterAll();
    static void TeardownAll();

    Qd::PureString name;
    std::vector<cRTIProperty*> properties; // owned
    std::vector<cRTIInterfaceEntry> interfaces;
    Qd::u8 registered = 0;
    Qd::u16 classIndex = kNoIndex;
    Qd::s32 useCount = 0;

protected:
    void FreeLists();
};

class tChildRTIClass : public cClassRTIBase {
public:
    explicit tChildRTIClass(const char* name) : cClassRTIBase(name) {}
    bool IsA(const cClassRTIBase* other) const override;

    std::vector<cClassRTIBase*> parents; // not owned
};

// The descriptor of a class that configuration creates.
class tClassRTI : public tChildRTIClass {
public:
    using RegisterFunction = void (*)(tClassRTI& rti);
    using CreateFunction = cRTIObjectRef (*)();
    using DestroyFunction = void (*)(cRTIObjectRef& ref);

    tClassRTI(const char* name, RegisterFunction reg, CreateFunction create, DestroyFunction destroy)
        : tChildRTIClass(name), m_register(reg), m_create(create), m_destroy(destroy)
    {
    }

    void Register() override;
    cRTIObjectRef Create() override { return m_create(); }
    void Destroy(cRTIObjectRef& ref) override { m_destroy(ref); }
    void ReadProperties(void* object, cClassRTIBase* rti, const Qd::ConfigValue& value, bool qualified,
                        cGUIConfigReader& reader) override;
    void ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                    cGUIConfigReader& reader) override;

    // Appends a descriptor (the class-RTI owns it).
    void AddProperty(cRTIProperty* property) { properties.push_back(property); }
    // A class lists every ancestor it is recognised as; it registers its
    // parents' properties by calling their register steps.
    void AddParent(cClassRTIBase* parent) { parents.push_back(parent); }

private:
    RegisterFunction m_register;
    CreateFunction m_create;
    DestroyFunction m_destroy;
};

// The descriptor of a class never created from configuration: a name for
// is-a tests and interfaces only. Creating or reading one stops the program.
class tAbstractClassRTI : public tChildRTIClass {
public:
    explicit tAbstractClassRTI(const char* name) : tChildRTIClass(name) {}
    void Register() override { registered = 1; }
    cRTIObjectRef Create() override;
    void Destroy(cRTIObjectRef& ref) override;
    void ReadProperties(void* object, cClassRTIBase* rti, const Qd::ConfigValue& value, bool qualified,
                        cGUIConfigReader& reader) override;
    void ReadObject(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, bool qualified,
                    cGUIConfigReader& reader) override;
    void ReadUnknownMember(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member,
                           cGUIConfigReader& reader) override;
    void Hook(void* object, cClassRTIBase* rti, void* argument) override;
};

// The create and destroy functions of a default-constructible class T
// whose objects are created at their own address.
template <class T> cRTIObjectRef rtiCreate();
template <class T> void rtiDestroy(cRTIObjectRef& ref)
{
    delete static_cast<T*>(ref.object);
    ref.object = nullptr;
    ref.rti = nullptr;
}
// The cast of an object of class C to its interface base I.
template <class C, class I> cRTIObjectRef rtiCastTo(void* object, cClassRTIBase*)
{
    return cRTIObjectRef{static_cast<I*>(static_cast<C*>(object)), I::GetStaticClassRTI()};
}

template <class T> cRTIObjectRef rtiCreate() { return cRTIObjectRef{new T(), T::GetStaticClassRTI()}; }
