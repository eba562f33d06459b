/*
 * Carries an option's event to a function registered on the menu owner's class or on one of its
 * interfaces. The class RTIs at the top let configuration name a handler and fill in its event,
 * target and function. When an event arrives, the handler first resolves the target to an object
 * with its RTI, then looks the function up by name in that RTI, and calls it with an argument that
 * depends on the handler's class. If either step finds nothing, the event has no effect.
 */
#include "game/menus/menu_option_handler.h"

#include "game/menus/menu_option.h"
#include "engine/config_objects/config_reader.h"

using Qd::PureString;

namespace {

// The class-RTI of option event handlers: members no property takes go to
// the handler's ReadExtraMember.
class tGUIMenuOptionEventHandlerClassRTI : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    void ReadUnknownMember(void* object, cClassRTIBase*, const Qd::ConfigMember& member,
                           cGUIConfigReader& reader) override
    {
        // The cast from void* is unchecked, so this RTI class suits only classes whose object
        // address is also that of their cGUIMenuOptionEventHandler base.
        static_cast<cGUIMenuOptionEventHandler*>(object)->ReadExtraMember(member, reader);
    }
};

tAbstractClassRTI g_handlerRti("cGUIMenuOptionEventHandler");
tAbstractClassRTI g_functionRti("cGUIFunctionMenuOptionEventHandler");

// Shared by the four concrete handler classes: each RTI gets both bases as parents and the
// properties of both, so Event, Target and Function are accepted for every one of them.
void registerFunctionFamily(tClassRTI& rti)
{
    rti.AddParent(cGUIFunctionMenuOptionEventHandler::GetStaticClassRTI());
    rti.AddParent(cGUIMenuOptionEventHandler::GetStaticClassRTI());
    cGUIMenuOptionEventHandler::RegisterProperties(rti);
    cGUIFunctionMenuOptionEventHandler::RegisterProperties(rti);
}

tClassRTI g_simpleRti("cSimpleFunctionMenuEventHandler", registerFunctionFamily,
                      rtiCreate<cSimpleFunctionMenuEventHandler>, rtiDestroy<cSimpleFunctionMenuEventHandler>);
tClassRTI g_chooserRti("cSimpleChooserMenuEventHandler", registerFunctionFamily,
                       rtiCreate<cSimpleChooserMenuEventHandler>, rtiDestroy<cSimpleChooserMenuEventHandler>);
tClassRTI g_sliderRti("cSimpleSliderMenuEventHandler", registerFunctionFamily,
                      rtiCreate<cSimpleSliderMenuEventHandler>, rtiDestroy<cSimpleSliderMenuEventHandler>);
// Param is not a registered property, so this class needs the RTI that forwards unknown members to
// ReadExtraMember.
tGUIMenuOptionEventHandlerClassRTI g_paramRti("cParamOwnerMenuEventHandler", registerFunctionFamily,
                                              rtiCreate<cParamOwnerMenuEventHandler>,
                                              rtiDestroy<cParamOwnerMenuEventHandler>);

} // namespace

// Functions sit in the same property list as configurable members, so a configuration could name
// one; it is refused with the member's name.
void cGUIMenuFunction::Read(void*, cClassRTIBase*, const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    reader.Refuse("a registered function is not a configuration member", member.name.view());
}

cRTIObjectRef menuResolveTarget(cClassRTIBase* target, cGUIMenuInterface* owner)
{
    if (!target || !owner)
        return cRTIObjectRef{};
    cClassRTIBase* rti = owner->GetClassRTI();
    if (!rti)
        return cRTIObjectRef{};
    // The class's descriptors and casts take the object at its most-derived
    // address, which an owner with more than one base does not share with
    // its menu interface.
    void* object = dynamic_cast<void*>(owner);
    if (rti->IsA(target))
        return cRTIObjectRef{object, rti};
    // Reached only when the owner's own class does not match. The first entry in list order that
    // matches and has a cast wins, and the reference it returns decides which RTI the function is
    // later searched in.
    for (const cRTIInterfaceEntry& e : rti->interfaces)
        if (e.interfaceRti && e.interfaceRti->IsA(target) && e.cast)
            return e.cast(object, rti);
    return cRTIObjectRef{};
}

// A name that belongs to an ordinary property is found too, but the dynamic_cast turns it into
// null, so callers see it as no function.
cGUIMenuFunction* menuFindFunction(cClassRTIBase* rti, PureString name)
{
    if (!rti || name.length <= 0)
        return nullptr;
    Qd::s32 i = cClassRTIBase::FindProperty(rti, name);
    return i < 0 ? nullptr : dynamic_cast<cGUIMenuFunction*>(rti->properties[static_cast<size_t>(i)]);
}

cClassRTIBase* cGUIMenuOptionEventHandler::GetStaticClassRTI() { return &g_handlerRti; }
cClassRTIBase* cGUIMenuOptionEventHandler::GetClassRTI() const { return &g_handlerRti; }

void cGUIMenuOptionEventHandler::RegisterProperties(tClassRTI& rti)
{
    rti.AddProperty(new tSimpleRTIProperty<cGUIMenuOptionEventHandler, int>("Event", &cGUIMenuOptionEventHandler::Event));
}

cClassRTIBase* cGUIFunctionMenuOptionEventHandler::GetStaticClassRTI() { return &g_functionRti; }
cClassRTIBase* cGUIFunctionMenuOptionEventHandler::GetClassRTI() const { return &g_functionRti; }

void cGUIFunctionMenuOptionEventHandler::RegisterProperties(tClassRTI& rti)
{
    using H = cGUIFunctionMenuOptionEventHandler;
    rti.AddProperty(new tManualRTIProperty<H, PureString>("Target", &H::SetTarget));
    rti.AddProperty(new tManualRTIProperty<H, PureString>("Function", &H::SetFunction));
}

// On false, target may still be set, when the object was found but the function was not; callers
// must go by the return value.
bool cGUIFunctionMenuOptionEventHandler::Resolve(cGUIMenuInterface* owner, cRTIObjectRef& target,
                                                 cGUIMenuFunction*& function) const
{
    target = ResolveTarget(owner);
    function = target.IsNull() ? nullptr : menuFindFunction(target.rti, Function.View());
    return function != nullptr;
}

cClassRTIBase* cSimpleFunctionMenuEventHandler::GetStaticClassRTI() { return &g_simpleRti; }
cClassRTIBase* cSimpleFunctionMenuEventHandler::GetClassRTI() const { return &g_simpleRti; }

// The function receives the option's boundId, which is -1 in a new option.
void cSimpleFunctionMenuEventHandler::OnEvent(cGUIMenuOption* option, cGUIMenuInterface* owner)
{
    cRTIObjectRef target;
    cGUIMenuFunction* f = nullptr;
    if (option && Resolve(owner, target, f))
        f->CallInt(target.object, option->boundId);
}

cClassRTIBase* cSimpleChooserMenuEventHandler::GetStaticClassRTI() { return &g_chooserRti; }
cClassRTIBase* cSimpleChooserMenuEventHandler::GetClassRTI() const { return &g_chooserRti; }

// On an option that is not a chooser, or a chooser with no bound view, the handler does nothing;
// both checks come before the target is looked up.
void cSimpleChooserMenuEventHandler::OnEvent(cGUIMenuOption* option, cGUIMenuInterface* owner)
{
    auto* chooser = dynamic_cast<cGUIMenuChooser*>(option);
    cRTIObjectRef target;
    cGUIMenuFunction* f = nullptr;
    if (chooser && chooser->bound && Resolve(owner, target, f))
        f->CallInt(target.object, chooser->bound->SelectedValue());
}

cClassRTIBase* cSimpleSliderMenuEventHandler::GetStaticClassRTI() { return &g_sliderRti; }
cClassRTIBase* cSimpleSliderMenuEventHandler::GetClassRTI() const { return &g_sliderRti; }

void cSimpleSliderMenuEventHandler::OnEvent(cGUIMenuOption* option, cGUIMenuInterface* owner)
{
    auto* slider = dynamic_cast<cGUIMenuSlider*>(option);
    cRTIObjectRef target;
    cGUIMenuFunction* f = nullptr;
    if (slider && slider->bound && Resolve(owner, target, f))
        f->CallFloat(target.object, slider->bound->Value());
}

cClassRTIBase* cParamOwnerMenuEventHandler::GetStaticClassRTI() { return &g_paramRti; }
cClassRTIBase* cParamOwnerMenuEventHandler::GetClassRTI() const { return &g_paramRti; }

// The handler owns the object read for Param, so a function that receives it must not keep the
// pointer beyond the handler's life.
cParamOwnerMenuEventHandler::~cParamOwnerMenuEventHandler()
{
    if (!Param.IsNull())
        Param.Destroy();
}

void cParamOwnerMenuEventHandler::OnEvent(cGUIMenuOption*, cGUIMenuInterface* owner)
{
    cRTIObjectRef target;
    cGUIMenuFunction* f = nullptr;
    // Param is not tested: a handler configured without one still makes the call, passing the
    // contents of an empty reference.
    if (Resolve(owner, target, f))
        f->CallParam(target.object, Param.object, Param.rti);
}

void cParamOwnerMenuEventHandler::ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    static const PureString kParam = Qd::qdStringFromText("Param");
    PureString name = member.name.view();
    // Lengths are compared first, so memcmp never reads past the shorter name: "Params" fails on
    // length, "param" on its bytes. Other members are passed over without a refusal.
    if (!member.value.isStruct() || name.length != kParam.length ||
        std::memcmp(name.data, kParam.data, static_cast<size_t>(kParam.length)) != 0)
        return;
    // The new object is created before the old one is given up, so a failed creation leaves the
    // earlier Param in place.
    cRTIObjectRef created = reader.CreateObjectFromValue(member.value, name);
    if (created.IsNull())
        return;
    if (!Param.IsNull())
        reader.DestroyAfterRead(Param); // a second "Param" replaces the first
    Param = created;
}
