// The event handlers of data-driven menu options: each, when its option's
// component reports its event kind, calls a function that a configured
// target class registers by name, on the menu owner cast to that class,
// with the component id, the chooser's value, the slider's value or a
// parameter object read from configuration.
#pragma once
#include "game/menus/screen_base.h"
#include "engine/config_objects/rti.h"
#include "engine/config_objects/config_reader.h"
#include "engine/config_objects/rti_property.h"

#include <vector>

class cGUIMenuOption;
class cGUIMenuInterface;

// A function a class registers among its properties so that menu data can
// call it by name. Each kind of caller uses one of the call forms; a form
// the function does not offer does nothing (and answers false).
class cGUIMenuFunction : public cRTIProperty {
public:
    explicit cGUIMenuFunction(const char* name) : cRTIProperty(name, 1) {}
    // Not a configuration member: configuring it is refused.
    void Read(void*, cClassRTIBase*, const Qd::ConfigMember& member, cGUIConfigReader& reader) override;
    virtual void CallInt(void* object, Qd::s32 value) {}
    virtual void CallFloat(void* object, float value) {}
    virtual void CallParam(void* object, void* param, cClassRTIBase* paramRti) {}
    // Disabled-state questions: the argument is a caption or property name.
    virtual bool CallTest(void* object, Qd::PureString argument) { return false; }
    // The chooser's step: the next value after the current one in a direction.
    virtual Qd::s32 CallStep(void* object, Qd::s32 current, Qd::s32 direction) { return current; }
    // The object the function was last called on.
    void* object = nullptr;
};

// The call forms of member functions of C.
template <class C> class tGUIMenuFunction : public cGUIMenuFunction {
public:
    using IntFn = void (C::*)(Qd::s32);
    using FloatFn = void (C::*)(float);
    using ParamFn = void (C::*)(void*, cClassRTIBase*);
    using TestFn = bool (C::*)(Qd::PureString);
    using StepFn = Qd::s32 (C::*)(Qd::s32, Qd::s32);
    tGUIMenuFunction(const char* name, IntFn f) : cGUIMenuFunction(name), m_int(f) {}
    tGUIMenuFunction(const char* name, FloatFn f) : cGUIMenuFunction(name), m_float(f) {}
    tGUIMenuFunction(const char* name, ParamFn f) : cGUIMenuFunction(name), m_param(f) {}
    tGUIMenuFunction(const char* name, TestFn f) : cGUIMenuFunction(name), m_test(f) {}
    tGUIMenuFunction(const char* name, StepFn f) : cGUIMenuFunction(name), m_step(f) {}
    void CallInt(void* o, Qd::s32 v) override
    {
        if (m_int)
            (Bind(o)->*m_int)(v);
    }
    void CallFloat(void* o, float v) override
    {
        if (m_float)
            (Bind(o)->*m_float)(v);
    }
    void CallParam(void* o, void* p, cClassRTIBase* r) override
    {
        if (m_param)
            (Bind(o)->*m_param)(p, r);
    }
    bool CallTest(void* o, Qd::PureString a) override { return m_test && (Bind(o)->*m_test)(a); }
    Qd::s32 CallStep(void* o, Qd::s32 c, Qd::s32 d) override { return m_step ? (Bind(o)->*m_step)(c, d) : c; }

private:
    C* Bind(void* o)
    {
        object = o;
        return static_cast<C*>(o);
    }
    IntFn m_int = nullptr;
    FloatFn m_float = nullptr;
    ParamFn m_param = nullptr;
    TestFn m_test = nullptr;
    StepFn m_step = nullptr;
};

// (object, class) of the owner as the class: the owner itself when its
// class is-a target, else an interface of its class that is-a target;
// (null, null) otherwise.
cRTIObjectRef menuResolveTarget(cClassRTIBase* target, cGUIMenuInterface* owner);
// The function of that name registered by the class, or null.
cGUIMenuFunction* menuFindFunction(cClassRTIBase* rti, Qd::PureString name);

class cGUIMenuOptionEventHandler {
public:
    cGUIMenuOptionEventHandler() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUIMenuOptionEventHandler() = default;
    cGUIMenuOptionEventHandler(const cGUIMenuOptionEventHandler&) = delete;
    cGUIMenuOptionEventHandler& operator=(const cGUIMenuOptionEventHandler&) = delete;
    virtual void OnEvent(cGUIMenuOption* option, cGUIMenuInterface* owner) = 0;
    virtual void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) {}
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);

    Qd::s32 Event = -1;
};

class cGUIFunctionMenuOptionEventHandler : public cGUIMenuOptionEventHandler {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);
    cRTIObjectRef ResolveTarget(cGUIMenuInterface* owner) const { return menuResolveTarget(Target, owner); }
    void SetTarget(Qd::PureString className) { Target = cClassRTIBase::FindClass(className); }
    void SetFunction(Qd::PureString name) { Function.Set(name); }

    cClassRTIBase* Target = nullptr;
    tFixedText<64> Function;

protected:
    // The resolved target and its function; false when either is missing.
    bool Resolve(cGUIMenuInterface* owner, cRTIObjectRef& target, cGUIMenuFunction*& function) const;
};

class cSimpleFunctionMenuEventHandler : public cGUIFunctionMenuOptionEventHandler {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void OnEvent(cGUIMenuOption* option, cGUIMenuInterface* owner) override;
};

class cSimpleChooserMenuEventHandler : public cGUIFunctionMenuOptionEventHandler {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void OnEvent(cGUIMenuOption* option, cGUIMenuInterface* owner) override;
};

class cSimpleSliderMenuEventHandler : public cGUIFunctionMenuOptionEventHandler {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void OnEvent(cGUIMenuOption* option, cGUIMenuInterface* owner) override;
};

class cParamOwnerMenuEventHandler : public cGUIFunctionMenuOptionEventHandler {
public:
    ~cParamOwnerMenuEventHandler() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void OnEvent(cGUIMenuOption* option, cGUIMenuInterface* owner) override;
    // "Param" as a structure: the object it describes, owned.
    void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) override;

    cRTIObjectRef Param;
};

// An array property whose inline objects the holder owns (their pointers
// also go into the owned list); referenced objects belong to their file.
template <class C, class E> class tMenuOwnedArrayProperty : public tPtrDynamicArrayRTIProperty<C, E> {
public:
    tMenuOwnedArrayProperty(const char* name, std::vector<E*> C::*items, std::vector<E*> C::*owned)
        : tPtrDynamicArrayRTIProperty<C, E>(name, items), m_owned(owned)
    {
    }
    void Read(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member, cGUIConfigReader& reader) override
    {
        // The same descriptor may read again inside an element (a set in a
        // handler's Param): the outer read's holder comes back afterwards.
        C* outer = m_reading;
        cGUIConfigReader* outerReader = m_reader;
        m_reading = static_cast<C*>(object);
        m_reader = &reader;
        tPtrDynamicArrayRTIProperty<C, E>::Read(object, rti, member, reader);
        m_reading = outer;
        m_reader = outerReader;
    }

protected:
    void* StoredInline(void* created, cClassRTIBase* createdRti) override
    {
        void* stored = tPtrDynamicArrayRTIProperty<C, E>::StoredInline(created, createdRti);
        if (stored && m_reading)
            (m_reading->*m_owned).push_back(static_cast<E*>(stored));
        else if (created && m_reader)
            m_reader->DestroyAfterRead(cRTIObjectRef{created, createdRti}); // refused: not left behind
        return stored;
    }

private:
    std::vector<E*> C::*m_owned;
    C* m_reading = nullptr;
    cGUIConfigReader* m_reader = nullptr;
};
