/*
 * Turns configured menu descriptions into working GUI components. A set holds lists of options;
 * showing a list picks a free compatible component from a pool for each option, places it at a
 * numbered dummy and binds the option to it. Binding copies captions and choices to the component,
 * and Refresh then reads the current value and the disabled state from a target object through its
 * class-RTI. Events come back by component id, and the option writes changed values to its target
 * before its event handlers run. Components are shared between menus, so a bind has to replace
 * whatever an earlier option left on them.
 */
#include "game/menus/menu_option.h"

#include "engine/scene/model/model.h"
#include "game/menus/menu_views.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"
#include "gui/framework/text_literal.h"
#include "table/util/text_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

using Qd::PureString;

namespace {

using GUI::text;

// The length test comes first, so memcmp never reads past the view, which need not end in a zero.
bool sameName(PureString a, const char* b)
{
    size_t n = std::strlen(b);
    return a.length == static_cast<Qd::s32>(n) && std::memcmp(a.data, b, n) == 0;
}

// The option classes' class-RTI: members no property takes go to the
// option's ReadExtraMember.
class tGUIMenuOptionClassRTI : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    void ReadUnknownMember(void* object, cClassRTIBase*, const Qd::ConfigMember& member,
                           cGUIConfigReader& reader) override
    {
        // The cast holds because this class-RTI is used for the option classes alone.
        static_cast<cGUIMenuOption*>(object)->ReadExtraMember(member, reader);
    }
};

tAbstractClassRTI g_interfaceRti("cGUIMenuInterface");
tAbstractClassRTI g_optionRti("cGUIMenuOption");

void registerButtonBase(tClassRTI& rti)
{
    // Each concrete class registers the properties of its bases on its own class-RTI again; naming
    // the parent serves the IsA tests.
    rti.AddParent(cGUIMenuOption::GetStaticClassRTI());
    cGUIMenuOption::RegisterProperties(rti);
    cGUIMenuButtonBase::RegisterProperties(rti);
}
void registerButton(tClassRTI& rti)
{
    rti.AddParent(cGUIMenuButtonBase::GetStaticClassRTI());
    // Brings in the option and button base properties and also adds cGUIMenuOption as a second
    // parent.
    registerButtonBase(rti);
    cGUIMenuButton::RegisterProperties(rti);
}
void registerChooser(tClassRTI& rti)
{
    rti.AddParent(cGUIMenuOption::GetStaticClassRTI());
    cGUIMenuOption::RegisterProperties(rti);
    cGUIMenuChooser::RegisterProperties(rti);
}
void registerSlider(tClassRTI& rti)
{
    rti.AddParent(cGUIMenuOption::GetStaticClassRTI());
    cGUIMenuOption::RegisterProperties(rti);
    cGUIMenuSlider::RegisterProperties(rti);
}
void registerList(tClassRTI& rti)
{
    // Objects written inline in the configuration are also entered in the owned list, which is
    // what the destructor deletes.
    rti.AddProperty(new tMenuOwnedArrayProperty<cGUIMenuList, cGUIMenuOption>("Options", &cGUIMenuList::Options,
                                                                                &cGUIMenuList::ownedOptions));
}
void registerSet(tClassRTI& rti)
{
    using S = cGUIMenuSet;
    rti.AddProperty(new tSimpleRTIProperty<S, signed char>("FirstDummy", &S::FirstDummy));
    rti.AddProperty(new tSimpleRTIProperty<S, signed char>("DummyNum", &S::DummyNum));
    rti.AddProperty(new tSimpleRTIProperty<S, signed char>("DummyNumP", &S::DummyNumP));
    rti.AddProperty(new tSimpleRTIProperty<S, bool>("AlignCenter", &S::AlignCenter));
    rti.AddProperty(new tSimpleRTIProperty<S, Qd::String>("DummyNameFormat", &S::DummyNameFormat));
    rti.AddProperty(new tMenuOwnedArrayProperty<S, cGUIMenuList>("Menu", &S::Menu, &S::ownedMenus));
}

tGUIMenuOptionClassRTI g_buttonBaseRti("cGUIMenuButtonBase", registerButtonBase, rtiCreate<cGUIMenuButtonBase>,
                                       rtiDestroy<cGUIMenuButtonBase>);
tGUIMenuOptionClassRTI g_buttonRti("cGUIMenuButton", registerButton, rtiCreate<cGUIMenuButton>,
                                   rtiDestroy<cGUIMenuButton>);
tGUIMenuOptionClassRTI g_chooserRti("cGUIMenuChooser", registerChooser, rtiCreate<cGUIMenuChooser>,
                                    rtiDestroy<cGUIMenuChooser>);
tGUIMenuOptionClassRTI g_sliderRti("cGUIMenuSlider", registerSlider, rtiCreate<cGUIMenuSlider>,
                                   rtiDestroy<cGUIMenuSlider>);
tClassRTI g_listRti("cGUIMenuList", registerList, rtiCreate<cGUIMenuList>, rtiDestroy<cGUIMenuList>);
tClassRTI g_setRti("cGUIMenuSet", registerSet, rtiCreate<cGUIMenuSet>, rtiDestroy<cGUIMenuSet>);

// An integer literal: decimal, hexadecimal with 0x, octal with a leading 0.
bool parseLiteral(PureString t, Qd::s32& out)
{
    // Up to 32 characters fit, leaving one place in the buffer for the closing zero that strtoll
    // needs.
    if (t.length <= 0 || t.length > 32)
        return false;
    char buffer[33];
    std::memcpy(buffer, t.data, static_cast<size_t>(t.length));
    buffer[t.length] = 0;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(buffer, &end, 0);
    // The whole text must be used up and the value must fit 32 bits. "0x1F" gives 31 and "010"
    // gives 8, while "12a" stops early and "3000000000" is too large, so both are refused. On
    // refusal out keeps its old value.
    if (errno != 0 || end != buffer + t.length || v < std::numeric_limits<Qd::s32>::min() ||
        v > std::numeric_limits<Qd::s32>::max())
        return false;
    out = static_cast<Qd::s32>(v);
    return true;
}

// A property of a class read or written on an object through its
// descriptor; false when the class has no such property of the type.
template <class T> bool readProperty(const cRTIObjectRef& target, const Qd::String& name, T& out)
{
    if (target.IsNull() || name.isEmpty())
        return false;
    Qd::s32 i = cClassRTIBase::FindProperty(target.rti, name.view());
    // A property of the right name but another type fails the cast and counts as missing, so out
    // is not touched and the caller can keep its default.
    auto* p = i < 0 ? nullptr : dynamic_cast<tRTIPropertyBase<T>*>(target.rti->properties[static_cast<size_t>(i)]);
    if (!p)
        return false;
    out = p->Get(target.object, target.rti);
    return true;
}
template <class T> bool writeProperty(const cRTIObjectRef& target, const Qd::String& name, T value)
{
    if (target.IsNull() || name.isEmpty())
        return false;
    Qd::s32 i = cClassRTIBase::FindProperty(target.rti, name.view());
    auto* p = i < 0 ? nullptr : dynamic_cast<tRTIPropertyBase<T>*>(target.rti->properties[static_cast<size_t>(i)]);
    if (!p)
        return false;
    // Goes through the property's own setter, so a manual property runs its code as it would when
    // read from configuration.
    p->Set(target.object, target.rti, value);
    return true;
}

// Enables the view unless the target's IsDisabled function answers true.
void applyDisabled(cMenuOptionView* view, const cRTIObjectRef& target, const Qd::String& isDisabled,
                   PureString argument)
{
    if (!view)
        return;
    // With no target, no function name or no function of that name, f is null and the view ends up
    // enabled. It is set in both cases because the component may still be disabled from an earlier
    // option.
    cGUIMenuFunction* f = target.IsNull() || isDisabled.isEmpty() ? nullptr : menuFindFunction(target.rti, isDisabled.view());
    view->SetEnabled(!(f && f->CallTest(target.object, argument)));
}

// Each inline object is in its holder's owned list once.
template <class E> void deleteOwned(std::vector<E*>& owned)
{
    for (E* e : owned)
        delete e;
    owned.clear();
}

} // namespace

// ---- cGUIMenuInterface

cClassRTIBase* cGUIMenuInterface::GetStaticClassRTI() { return &g_interfaceRti; }
cClassRTIBase* cGUIMenuInterface::GetClassRTI() const { return &g_interfaceRti; }

// ---- cGUIMenuOption

cClassRTIBase* cGUIMenuOption::GetStaticClassRTI() { return &g_optionRti; }
cClassRTIBase* cGUIMenuOption::GetClassRTI() const { return &g_optionRti; }

// Handlers that are merely listed in EventHandlers belong to someone else and are left alone.
cGUIMenuOption::~cGUIMenuOption() { deleteOwned(ownedHandlers); }

void cGUIMenuOption::RegisterProperties(tClassRTI& rti)
{
    using O = cGUIMenuOption;
    rti.AddProperty(new tSimpleRTIProperty<O, float>("Delay", &O::Delay));
    rti.AddProperty(new tSimpleRTIProperty<O, signed char>("Size", &O::Size));
    rti.AddProperty(new tSimpleRTIProperty<O, short>("UserData", &O::UserData));
    rti.AddProperty(new tManualRTIProperty<O, PureString>("Component", &O::SetComponent));
    rti.AddProperty(new tManualRTIProperty<O, PureString>("Caption", &O::SetCaption));
    rti.AddProperty(new tManualRTIProperty<O, PureString>("Tooltip", &O::SetTooltip));
    rti.AddProperty(new tMenuOwnedArrayProperty<O, cGUIMenuOptionEventHandler>("EventHandlers", &O::EventHandlers,
                                                                               &O::ownedHandlers));
}

bool cGUIMenuOption::IsCompatible(GUI::cGUIComponent* component)
{
    cClassRTIBase* rti = component ? component->GetClassRTI() : nullptr;
    // When the class was not found by name, Component is null and the option fits no component at
    // all.
    return Component && rti && rti->IsA(Component);
}

void cGUIMenuOption::Configure(cMenuOptionView& view, Qd::s32 index)
{
    view.SetCaption(Caption.View());
    view.SetTooltip(Tooltip.View());
    view.SetAppearDelay(AppearDelay(index));
    // A negative value wraps in the conversion: -1 is passed on as 65535.
    view.SetUserData(static_cast<Qd::u16>(UserData));
}

void cGUIMenuOption::Bind(Qd::s32, GUI::cGUIComponent* component, cGUIMenuInterface* owner)
{
    // The id is what OnComponentEvent later looks for, and -1 means no component. It is stored in
    // 8 bits, so component ids have to stay at or below 127 to be found again.
    boundId = static_cast<Qd::s8>(component ? component->id : -1);
    // Refresh is virtual and reaches the derived option, so derived classes must set their view
    // before they call this Bind.
    Refresh(owner);
}

void cGUIMenuOption::FireEvent(cGUIMenuInterface* owner, Qd::s32 kind)
{
    // A handler may not change the list it is in.
    std::vector<cGUIMenuOptionEventHandler*> handlers = EventHandlers;
    // Runs the matching handlers in list order.
    for (cGUIMenuOptionEventHandler* h : handlers)
        if (h && h->Event == kind)
            h->OnEvent(this, owner);
}

// ---- Buttons

cGUIMenuButtonBase::cGUIMenuButtonBase() { Component = cClassRTIBase::FindClass(text("cMenuButtonBaseComponent")); }
cClassRTIBase* cGUIMenuButtonBase::GetStaticClassRTI() { return &g_buttonBaseRti; }
cClassRTIBase* cGUIMenuButtonBase::GetClassRTI() const { return &g_buttonBaseRti; }

void cGUIMenuButtonBase::RegisterProperties(tClassRTI& rti)
{
    using B = cGUIMenuButtonBase;
    rti.AddProperty(new tSimpleRTIProperty<B, bool>("OnlineCheck", &B::OnlineCheck));
    rti.AddProperty(new tSimpleRTIProperty<B, bool>("TableCheck", &B::TableCheck));
    rti.AddProperty(new tSimpleRTIProperty<B, signed char>("UpperCase", &B::UpperCase));
}

bool cGUIMenuButtonBase::IsCompatible(GUI::cGUIComponent* component)
{
    if (!cGUIMenuOption::IsCompatible(component))
        return false;
    // A value of 0 or 1 asks for a component with that same setting; with another value either
    // kind will do.
    if (UpperCase != 0 && UpperCase != 1)
        return true;
    // May own the adapter behind the view, so it has to outlive the comparison below.
    std::unique_ptr<cMenuOptionView> held;
    cMenuOptionView* view = menuOptionView(component, held);
    return view && view->UpperCase() == UpperCase;
}

void cGUIMenuButtonBase::Bind(Qd::s32 index, GUI::cGUIComponent* component, cGUIMenuInterface* owner)
{
    // The old adapter goes before the new view is looked up, as the lookup can put a new one in
    // its place. bound may point into it and is replaced straight away.
    adapter.reset();
    bound = menuOptionView(component, adapter);
    if (bound)
        Configure(*bound, index);
    cGUIMenuOption::Bind(index, component, owner);
}

cClassRTIBase* cGUIMenuButton::GetStaticClassRTI() { return &g_buttonRti; }
cClassRTIBase* cGUIMenuButton::GetClassRTI() const { return &g_buttonRti; }

void cGUIMenuButton::RegisterProperties(tClassRTI& rti)
{
    using B = cGUIMenuButton;
    rti.AddProperty(new tSimpleRTIProperty<B, signed char>("Command", &B::CommandId));
    rti.AddProperty(new tSimpleRTIProperty<B, signed char>("Param", &B::Param));
    rti.AddProperty(new tSimpleRTIProperty<B, Qd::String>("IsDisabled", &B::IsDisabled));
    rti.AddProperty(new tManualRTIProperty<B, PureString>("Target", &B::SetTarget));
    rti.AddProperty(new tManualRTIProperty<B, PureString>("TargetScreen", &B::SetTargetScreen));
}

void cGUIMenuButton::Refresh(cGUIMenuInterface* owner)
{
    if (!bound)
        return;
    // The button's caption is the argument of the test function, so one function can serve several
    // buttons. Without a target or function name the button is enabled outright, which undoes a
    // disabled state left by an earlier option.
    if (Target && !IsDisabled.isEmpty())
        applyDisabled(bound, ResolveTarget(Target, owner), IsDisabled, Caption.View());
    else
        bound->SetEnabled(true);
}

void cGUIMenuButton::FireEvent(cGUIMenuInterface* owner, Qd::s32 kind)
{
    // A failed online or table check ends the event completely, so neither the command nor the
    // handlers run. Without an owner the checks and the command are skipped, but the handlers
    // still run.
    if (kind == 0) {
        if (OnlineCheck && owner && !owner->CheckOnline(this))
            return;
        if (TableCheck && owner && !owner->CheckTable())
            return;
        if (owner) {
            switch (CommandId) {
            case GoToScreen: owner->GoToScreen(TargetScreen.View(), Param); break;
            case Command1: owner->OnCommand1(Param); break;
            case Command2: owner->OnCommand2(Param); break;
            case Command3: owner->OnCommand3(Param); break;
            default: break;
            }
        }
    }
    cGUIMenuOption::FireEvent(owner, kind);
}

// ---- Chooser

cGUIMenuChooser::cGUIMenuChooser() { Component = cClassRTIBase::FindClass(text("cGUIChooserBase")); }
cClassRTIBase* cGUIMenuChooser::GetStaticClassRTI() { return &g_chooserRti; }
cClassRTIBase* cGUIMenuChooser::GetClassRTI() const { return &g_chooserRti; }

void cGUIMenuChooser::RegisterProperties(tClassRTI& rti)
{
    using C = cGUIMenuChooser;
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("Property", &C::Property));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("IsDisabled", &C::IsDisabled));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::String>("StepCallback", &C::StepCallback));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Target", &C::SetTarget));
}

bool cGUIMenuChooser::AddChoice(PureString key, Qd::s32 value, cGUIConfigReader& reader)
{
    // The false result tells the reading loops to stop, so a long list is refused once and not for
    // each further entry.
    if (static_cast<Qd::s32>(choices.size()) >= kMaxChoices) {
        reader.Refuse("a chooser takes at most " + std::to_string(kMaxChoices) + " choices");
        return false;
    }
    Choice c;
    menuCopyFixedText(c.key.text, kMaxKey, c.key.length, key, "choice key");
    c.value = value;
    choices.push_back(c);
    return true;
}

void cGUIMenuChooser::ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    PureString name = member.name.view();
    // The value may be a reference to a named one, so it is resolved before its type is looked at.
    const Qd::ConfigValue& v = reader.ResolveNamedValue(member.value);
    if (sameName(name, "Options")) {
        Qd::s32 n = v.isArray() ? v.count() : 0;
        for (Qd::s32 i = 0; i < n; ++i) {
            const Qd::ConfigStruct* e = v.elements()[i].structValue();
            if (!e)
                continue; // plain text adds no choice
            const Qd::ConfigValue* key = e->find(text("Key"));
            const Qd::ConfigValue* data = e->find(text("UserData"));
            Qd::s32 value = 0;
            if (!key || !data || !key->isText() || !data->isText() || !parseLiteral(data->text(), value)) {
                // A faulty entry is reported and skipped, and the rest of the list is still read.
                reader.Refuse("a chooser option needs a Key and an integer UserData", name);
                continue;
            }
            if (!AddChoice(key->text(), value, reader))
                return;
        }
    } else if (sameName(name, "OptionsPattern")) {
        const Qd::ConfigStruct* e = v.structValue();
        const Qd::ConfigValue* num = e ? e->find(text("Num")) : nullptr;
        const Qd::ConfigValue* key = e ? e->find(text("Key")) : nullptr;
        Qd::s32 count = 0;
        // The count is checked for sign, but its upper bound comes from AddChoice, which ends the
        // loop when the chooser is full.
        if (!num || !key || !num->isText() || !key->isText() || !parseLiteral(num->text(), count) || count < 0) {
            reader.Refuse("an options pattern needs a whole Num and a Key format", name);
            return;
        }
        std::string format(key->text().data, static_cast<size_t>(key->text().length));
        // The index becomes both the number in the key and the value: a Num of 3 with the key
        // "MODE_%n" gives MODE_0, MODE_1 and MODE_2 with the values 0, 1 and 2. Just the first %n
        // is replaced, and a key without one is repeated unchanged.
        for (Qd::s32 i = 0; i < count; ++i) {
            std::string k = format;
            size_t at = k.find("%n");
            if (at != std::string::npos)
                k.replace(at, 2, std::to_string(i));
            if (!AddChoice(PureString(k.data(), static_cast<Qd::s32>(k.size())), i, reader))
                return;
        }
    } else if (sameName(name, "NumericOptions")) {
        Qd::s32 n = v.isArray() ? v.count() : 0;
        for (Qd::s32 i = 0; i < n; ++i) {
            const Qd::ConfigValue& e = v.elements()[i];
            Qd::s32 value = 0;
            if (!e.isText() || !parseLiteral(e.text(), value)) {
                reader.Refuse("a numeric option is an integer", name);
                continue;
            }
            // The empty key marks a numeric choice, whose text Bind makes from the value.
            if (!AddChoice(PureString(), value, reader))
                return;
        }
    }
}

void cGUIMenuChooser::Bind(Qd::s32 index, GUI::cGUIComponent* component, cGUIMenuInterface* owner)
{
    // The chooser bound before steps on its own again.
    if (auto* before = dynamic_cast<cMenuChooserAdapter*>(adapter.get()))
        before->Detach();
    adapter.reset();
    bound = menuChooserView(component, adapter);
    if (bound) {
        // The component may still carry the choices of the option it served before.
        bound->ClearChoices();
        for (const Choice& c : choices) {
            Qd::Ucs2 shown;
            // A numeric choice has no text key, so its value is formatted here. Choices with a key
            // leave shown as constructed and are shown by their key.
            if (c.key.Empty()) {
                Qd::u16 buffer[64];
                Qd::StaticArrayBase<Qd::u16> out(buffer, 64);
                Qd::textFormatScore(c.value, out, std::numeric_limits<Qd::s64>::max());
                Qd::Ucs2::assign(shown, buffer, out.count);
            }
            bound->AddChoice(c.key.View(), shown, c.value);
        }
        Configure(*bound, index);
        // A component bound before by an option with a step keeps none.
        cRTIObjectRef target = StepCallback.isEmpty() ? cRTIObjectRef{} : ResolveTarget(Target, owner);
        cGUIMenuFunction* f = target.IsNull() ? nullptr : menuFindFunction(target.rti, StepCallback.view());
        // Object and function are passed together or both as null, so a step function that was not
        // found clears the callback.
        bound->SetStepCallback(f ? target.object : nullptr, f);
    }
    // Comes last because it calls Refresh, which can select the current value only once the
    // choices are there.
    cGUIMenuOption::Bind(index, component, owner);
}

void cGUIMenuChooser::Refresh(cGUIMenuInterface* owner)
{
    if (!bound)
        return;
    cRTIObjectRef target = ResolveTarget(Target, owner);
    int value = 0;
    // When the property cannot be read the selection stays as it is. The disabled test still runs,
    // with the property name as its argument.
    if (readProperty<int>(target, Property, value))
        bound->SelectValue(value);
    applyDisabled(bound, target, IsDisabled, Property.view());
}

void cGUIMenuChooser::FireEvent(cGUIMenuInterface* owner, Qd::s32 kind)
{
    // The new value reaches the target before the handlers are called, so they already see it
    // there. A target without such an int property is silently left alone.
    if (kind == 4 && Target && bound)
        writeProperty<int>(ResolveTarget(Target, owner), Property, bound->SelectedValue());
    cGUIMenuOption::FireEvent(owner, kind);
}

// ---- Slider

cGUIMenuSlider::cGUIMenuSlider() { Component = cClassRTIBase::FindClass(text("cGUISliderBase")); }
cClassRTIBase* cGUIMenuSlider::GetStaticClassRTI() { return &g_sliderRti; }
cClassRTIBase* cGUIMenuSlider::GetClassRTI() const { return &g_sliderRti; }

void cGUIMenuSlider::RegisterProperties(tClassRTI& rti)
{
    using S = cGUIMenuSlider;
    rti.AddProperty(new tSimpleRTIProperty<S, Qd::String>("Property", &S::Property));
    rti.AddProperty(new tSimpleRTIProperty<S, Qd::String>("IsDisabled", &S::IsDisabled));
    rti.AddProperty(new tManualRTIProperty<S, PureString>("Target", &S::SetTarget));
}

void cGUIMenuSlider::Bind(Qd::s32 index, GUI::cGUIComponent* component, cGUIMenuInterface* owner)
{
    adapter.reset();
    bound = menuSliderView(component, adapter);
    if (bound) {
        // The view is set up before the base Bind at the end, which reads the value into it.
        Configure(*bound, index);
        bound->SetTrackMargin(kTrackMargin);
    }
    cGUIMenuOption::Bind(index, component, owner);
}

void cGUIMenuSlider::Refresh(cGUIMenuInterface* owner)
{
    if (!bound)
        return;
    cRTIObjectRef target = ResolveTarget(Target, owner);
    float value = 0.0f;
    if (readProperty<float>(target, Property, value)) {
        // Written as a negated test because a comparison with a value that is not a number is
        // false, and value < 0.0f would let it through. After both limits -0.2 becomes 0, 1.5
        // becomes 1 and 0.4 stays.
        if (!(value >= 0.0f))
            value = 0.0f; // below 0, and not a number
        bound->SetValue(value > 1.0f ? 1.0f : value);
    }
    applyDisabled(bound, target, IsDisabled, Property.view());
}

void cGUIMenuSlider::FireEvent(cGUIMenuInterface* owner, Qd::s32 kind)
{
    // Writes on two event kinds where the chooser writes on one, again before the handlers run.
    if ((kind == 4 || kind == 5) && Target && bound)
        writeProperty<float>(ResolveTarget(Target, owner), Property, bound->Value());
    cGUIMenuOption::FireEvent(owner, kind);
}

// ---- Lists and sets

cClassRTIBase* cGUIMenuList::GetStaticClassRTI() { return &g_listRti; }
cClassRTIBase* cGUIMenuList::GetClassRTI() const { return &g_listRti; }
cGUIMenuList::~cGUIMenuList() { deleteOwned(ownedOptions); }

cGUIMenuOption* cGUIMenuList::FindOptionByComponentId(Qd::s32 id) const
{
    // Returns the first match, so component ids should be unique within the pool a menu is shown
    // on.
    for (cGUIMenuOption* o : Options)
        if (o && o->boundId == id)
            return o;
    return nullptr;
}

cClassRTIBase* cGUIMenuSet::GetStaticClassRTI() { return &g_setRti; }
cClassRTIBase* cGUIMenuSet::GetClassRTI() const { return &g_setRti; }
cGUIMenuSet::~cGUIMenuSet() { deleteOwned(ownedMenus); }

std::string cGUIMenuSet::DummyName(Qd::s32 number) const
{
    // Widened before the sign is removed, because the smallest 32-bit number has no positive
    // counterpart in 32 bits.
    std::string digits = std::to_string(number < 0 ? -static_cast<long long>(number) : number);
    if (digits.size() < 2)
        digits.insert(0, 2 - digits.size(), '0');
    if (number < 0)
        digits.insert(0, "-");
    std::string name(DummyNameFormat.data ? DummyNameFormat.data : "", static_cast<size_t>(DummyNameFormat.length));
    size_t at = name.find("%n");
    if (at != std::string::npos)
        name.replace(at, 2, digits);
    return name;
}

void cGUIMenuSet::ShowMenu(Qd::s32 index, Qd::s32 orientation, const std::vector<GUI::cGUIComponent*>& pool)
{
    // Stopping the whole pool first makes all of its components free to be chosen again in the
    // loop below.
    for (GUI::cGUIComponent* c : pool)
        if (c)
            c->Stop();
    // For an index outside the list or an empty entry the pool stays stopped, the owner gets
    // command 1 and currentMenu keeps its old value.
    if (index < 0 || index >= static_cast<Qd::s32>(Menu.size()) || !Menu[static_cast<size_t>(index)]) {
        if (owner)
            owner->OnCommand1(0);
        return;
    }
    currentMenu = index;
    cGUIMenuList* list = Menu[static_cast<size_t>(index)];
    Qd::s32 total = 0;
    for (cGUIMenuOption* o : list->Options)
        total += o ? o->Size : 0;
    // Orientations 0 and 2 share one number of dummies; the others use the second one.
    Qd::s32 count = (orientation == 0 || orientation == 2) ? DummyNum : DummyNumP;
    // Centring puts half of the unused dummies before the first option, rounded up. With 8
    // dummies, options of total size 5 and FirstDummy 1 the offset is (8 - 5 + 1) / 2 = 2, so the
    // first option sits at dummy 3.
    Qd::s32 next = FirstDummy + (AlignCenter ? (count - total + 1) / 2 : 0);
    for (size_t i = 0; i < list->Options.size(); ++i) {
        cGUIMenuOption* option = list->Options[i];
        if (!option)
            continue;
        GUI::cGUIComponent* chosen = nullptr;
        // The first component that is inactive and compatible wins, so the order of the pool
        // decides which one an option gets.
        for (GUI::cGUIComponent* c : pool)
            if (c && !c->IsActive() && option->IsCompatible(c)) {
                chosen = c;
                break;
            }
        // An option with no free component is left out and takes no dummy, so the next one moves
        // up into its place.
        if (!chosen)
            continue;
        // A short-lived view used just for placing the component; Bind below looks up its own and
        // keeps it.
        std::unique_ptr<cMenuOptionView> held;
        if (cMenuOptionView* view = menuOptionView(chosen, held)) {
            std::string name = DummyName(next);
            PureString n(name.data(), static_cast<Qd::s32>(name.size()));
            view->AnchorTo(view->FindDummy(n));
        }
        option->Bind(static_cast<Qd::s32>(i), chosen, owner);
        // Activated after the bind, so its texts and values are in place by then. Being active
        // also keeps later options in this loop from taking the same component.
        chosen->Activate();
        // The size is the number of dummies an option covers: sizes 1, 2 and 1 starting at dummy 3
        // are placed at 3, 4 and 6.
        next += option->Size;
    }
    if (owner)
        owner->OnMenuShown(pool.empty() ? nullptr : pool.front());
}

// Reads values and disabled states from the targets again without choosing components anew, for
// use after a target changed on its own.
void cGUIMenuSet::RefreshOptions()
{
    if (currentMenu < 0 || currentMenu >= static_cast<Qd::s32>(Menu.size()) || !Menu[static_cast<size_t>(currentMenu)])
        return;
    for (cGUIMenuOption* o : Menu[static_cast<size_t>(currentMenu)]->Options)
        if (o)
            o->Refresh(owner);
}

void cGUIMenuSet::OnComponentEvent(Qd::s32 componentId, Qd::s32 kind)
{
    if (currentMenu < 0 || currentMenu >= static_cast<Qd::s32>(Menu.size()) || !Menu[static_cast<size_t>(currentMenu)])
        return;
    // The search covers the current menu's options alone, so an event from a component that none
    // of them is bound to is dropped.
    if (cGUIMenuOption* o = Menu[static_cast<size_t>(currentMenu)]->FindOptionByComponentId(componentId))
        o->FireEvent(owner, kind);
}
