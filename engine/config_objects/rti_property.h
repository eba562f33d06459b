// Property descriptors: each binds one configuration member name of a class
// to a member (or a setter) of its objects and turns the parsed value into
// that member's type. Object-valued descriptors create an inline object at
// once or leave a reference by name that the reader resolves after the
// whole file is read.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/io/config.h"
#include "engine/config_objects/rti.h"

#include <type_traits>
#include <vector>

class cRTIProperty {
public:
    cRTIProperty(const char* name, Qd::s32 accessor) : name(Qd::qdStringFromText(name)), accessor(accessor) {}
    virtual ~cRTIProperty() = default;
    cRTIProperty(const cRTIProperty&) = delete;
    cRTIProperty& operator=(const cRTIProperty&) = delete;

    virtual void Read(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, cGUIConfigReader& reader) = 0;

    Qd::PureString name;
    // 1 for descriptors that work through member functions, 0 otherwise.
    Qd::s32 accessor = 0;
};

class cReferencedRTIProperty : public cRTIProperty {
public:
    using cRTIProperty::cRTIProperty;
    // At resolution; null/null when nothing of the name exists.
    virtual void SetReference(void* object, cClassRTIBase* rti, void* referenced, cClassRTIBase* referencedRti) = 0;
};

// The conversions of scalar values from configuration text. Bad number text
// throws Qd::NumberParseException (the reader refuses the member).
namespace rti {
Qd::PureString ResolvedText(const Qd::ConfigMember& member, cGUIConfigReader& reader);
// Logs an object of the wrong class given to a pointer property.
void RefuseClass(const cRTIProperty& property, const cClassRTIBase* given);
// The object when its class is-a E (or E has no class-RTI), else null.
template <class E> void* OfClass(const cRTIProperty& property, void* object, cClassRTIBase* rti)
{
    if constexpr (requires { E::GetStaticClassRTI(); }) {
        if (object && !(rti && rti->IsA(E::GetStaticClassRTI()))) {
            RefuseClass(property, rti);
            return nullptr;
        }
    }
    return object;
}
template <class T> struct Convert;
template <> struct Convert<int> {
    static int From(Qd::PureString t) { return t.toInt(); }
};
template <> struct Convert<short> {
    static short From(Qd::PureString t) { return static_cast<short>(t.toInt()); }
};
template <> struct Convert<signed char> {
    static signed char From(Qd::PureString t) { return static_cast<signed char>(t.toInt()); }
};
template <> struct Convert<bool> {
    static bool From(Qd::PureString t) { return t.toInt() != 0; }
};
template <> struct Convert<float> {
    static float From(Qd::PureString t);
};
template <> struct Convert<Qd::String> {
    static Qd::String From(Qd::PureString t) { return t.data ? Qd::String(t) : Qd::String(); }
};
} // namespace rti

template <class T> class tRTIPropertyBase : public cRTIProperty {
public:
    using cRTIProperty::cRTIProperty;
    virtual void Set(void* object, cClassRTIBase* rti, T value) = 0;
    virtual T Get(void* object, cClassRTIBase* rti) = 0;
};

// A member of the object read from text.
template <class C, class T> class tSimpleRTIProperty : public tRTIPropertyBase<T> {
public:
    tSimpleRTIProperty(const char* name, T C::*member) : tRTIPropertyBase<T>(name, 0), m_member(member) {}
    void Read(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        Set(object, rti, rti::Convert<T>::From(rti::ResolvedText(member, reader)));
    }
    void Set(void* object, cClassRTIBase*, T value) override { static_cast<C*>(object)->*m_member = std::move(value); }
    T Get(void* object, cClassRTIBase*) override { return static_cast<C*>(object)->*m_member; }

private:
    T C::*m_member;
};

// A setter (and an optional getter) of the object. V is the setter's
// parameter type: a scalar, Qd::PureString (the view lives for the call
// only) or Qd::String const&.
template <class C, class V> class tManualRTIProperty : public cRTIProperty {
public:
    using Setter = void (C::*)(V);
    using Getter = V (C::*)() const;
    tManualRTIProperty(const char* name, Setter setter, Getter getter = nullptr)
        : cRTIProperty(name, 1), m_setter(setter), m_getter(getter)
    {
    }
    void Read(void* object, cClassRTIBase*, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        Qd::PureString text = rti::ResolvedText(member, reader);
        C* c = static_cast<C*>(object);
        if constexpr (std::is_same_v<V, Qd::PureString>)
            (c->*m_setter)(text);
        else if constexpr (std::is_same_v<V, const Qd::String&>)
            (c->*m_setter)(rti::Convert<Qd::String>::From(text));
        else
            (c->*m_setter)(rti::Convert<V>::From(text));
    }

private:
    Setter m_setter;
    Getter m_getter;
};

// A pointer member or setter: an inline struct creates the object at once,
// a text leaves a reference resolved after the read.
class cObjPtrBaseRTIProperty : public cReferencedRTIProperty {
public:
    using cReferencedRTIProperty::cReferencedRTIProperty;
    void Read(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, cGUIConfigReader& reader) override;
    void SetReference(void* object, cClassRTIBase* rti, void* referenced, cClassRTIBase* referencedRti) override
    {
        SetObject(object, rti, referenced, referencedRti);
    }
    virtual void SetObject(void* object, cClassRTIBase* rti, void* value, cClassRTIBase* valueRti) = 0;
};

// Stores the pointer; an object whose class is not an E is refused (null).
template <class C, class E> class tObjPtrRTIProperty : public cObjPtrBaseRTIProperty {
public:
    tObjPtrRTIProperty(const char* name, E* C::*member) : cObjPtrBaseRTIProperty(name, 0), m_member(member) {}
    void SetObject(void* object, cClassRTIBase*, void* value, cClassRTIBase* valueRti) override
    {
        static_cast<C*>(object)->*m_member = static_cast<E*>(rti::OfClass<E>(*this, value, valueRti));
    }

private:
    E* C::*m_member;
};

template <class C, class E> class tManualObjPtrRTIProperty : public cObjPtrBaseRTIProperty {
public:
    using Setter = void (C::*)(E*);
    tManualObjPtrRTIProperty(const char* name, Setter setter) : cObjPtrBaseRTIProperty(name, 1), m_setter(setter) {}
    void SetObject(void* object, cClassRTIBase*, void* value, cClassRTIBase* valueRti) override
    {
        (static_cast<C*>(object)->*m_setter)(static_cast<E*>(rti::OfClass<E>(*this, value, valueRti)));
    }

private:
    Setter m_setter;
};

// The shared part of the array kinds: inline structs become objects at
// once, other elements leave a null placeholder and a reference.
class cArrayRTIPropertyBase : public cReferencedRTIProperty {
public:
    using cReferencedRTIProperty::cReferencedRTIProperty;
    void Read(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, cGUIConfigReader& reader) override;
    void SetReference(void* object, cClassRTIBase* rti, void* referenced, cClassRTIBase* referencedRti) override;

protected:
    virtual size_t SlotCount(void* object) = 0;
    virtual void* SlotAt(void* object, size_t i) = 0;
    virtual void SetSlot(void* object, size_t i, void* value) = 0;
    virtual void AppendSlot(void* object, void* value) = 0;
    virtual void ReserveSlots(void* object, size_t n) = 0;
    // What a resolved reference stores, and what an inline object stores.
    virtual void* Stored(void* referenced, cClassRTIBase* referencedRti) { return referenced; }
    virtual void* StoredInline(void* created, cClassRTIBase* createdRti) { return created; }
};

// An array of E pointers (std::vector<E*>); objects whose class is not an E
// are refused (null).
template <class C, class E> class tPtrDynamicArrayRTIProperty : public cArrayRTIPropertyBase {
public:
    tPtrDynamicArrayRTIProperty(const char* name, std::vector<E*> C::*member) : cArrayRTIPropertyBase(name, 0), m_member(member)
    {
    }

protected:
    std::vector<E*>& Items(void* object) { return static_cast<C*>(object)->*m_member; }
    size_t SlotCount(void* object) override { return Items(object).size(); }
    void* SlotAt(void* object, size_t i) override { return Items(object)[i]; }
    void SetSlot(void* object, size_t i, void* value) override { Items(object)[i] = static_cast<E*>(value); }
    void AppendSlot(void* object, void* value) override { Items(object).push_back(static_cast<E*>(value)); }
    void ReserveSlots(void* object, size_t n) override
    {
        if (Items(object).capacity() < n)
            Items(object).reserve(n);
    }
    void* Stored(void* referenced, cClassRTIBase* referencedRti) override
    {
        return rti::OfClass<E>(*this, referenced, referencedRti);
    }
    void* StoredInline(void* created, cClassRTIBase* createdRti) override { return Stored(created, createdRti); }

private:
    std::vector<E*> C::*m_member;
};

// An array of interface pointers: a resolved reference is cast to I (null
// when its class lacks I); an inline object that does not present I at its
// own address is refused (null).
template <class C, class I> class tInterfaceDynamicArrayRTIProperty : public cArrayRTIPropertyBase {
public:
    tInterfaceDynamicArrayRTIProperty(const char* name, std::vector<I*> C::*member)
        : cArrayRTIPropertyBase(name, 0), m_member(member)
    {
    }

protected:
    std::vector<I*>& Items(void* object) { return static_cast<C*>(object)->*m_member; }
    size_t SlotCount(void* object) override { return Items(object).size(); }
    void* SlotAt(void* object, size_t i) override { return Items(object)[i]; }
    void SetSlot(void* object, size_t i, void* value) override { Items(object)[i] = static_cast<I*>(value); }
    void AppendSlot(void* object, void* value) override { Items(object).push_back(static_cast<I*>(value)); }
    void ReserveSlots(void* object, size_t n) override
    {
        if (Items(object).capacity() < n)
            Items(object).reserve(n);
    }
    void* Stored(void* referenced, cClassRTIBase* referencedRti) override
    {
        if (!referenced)
            return nullptr;
        return cRTIObjectRef{referenced, referencedRti}.CastTo(I::GetStaticClassRTI()).object;
    }
    // Not cast: the class must present I at the object's own address.
    void* StoredInline(void* created, cClassRTIBase* createdRti) override
    {
        if (created && Stored(created, createdRti) != created) {
            rti::RefuseClass(*this, createdRti);
            return nullptr;
        }
        return created;
    }

private:
    std::vector<I*> C::*m_member;
};
