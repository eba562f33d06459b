// max_len: 16384
// fuzz_args: -close_fd_mask=2
// Menu sets read from arbitrary configuration text (menus, options, choice
// lists and patterns, event handlers with their targets, functions and
// parameter objects), then every menu shown in both orientations on a pool
// of components, refreshed, and sent each event kind, and everything freed.
// Nothing may crash, hang or leak.
#include "engine/io/config.h"
#include "engine/io/config_parser.h"
#include "game/menus/menu_option.h"
#include "game/menus/menu_registrations.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Joins a real GUI component to one of the menu's view interfaces, so a single object can sit in
// the component pool and still answer the option, chooser or slider calls. The overrides here
// change nothing but the Active bit in flags; captions, tooltips, delays and user data are
// dropped.
template <class Base> class FuzzComponent : public GUI::cGUIComponent, public Base {
public:
    // The default lets a component be built without arguments; the pool components pass ids 1 to
    // 5, which the target later hands to OnComponentEvent.
    explicit FuzzComponent(Qd::s32 componentId = -1) : GUI::cGUIComponent(nullptr, componentId) {}
    void Activate() override { flags |= Active; }
    void Deactivate() override { flags &= ~Active; }
    void Stop() override { flags &= ~Active; }
    void SetCaption(Qd::PureString) override {}
    void SetTooltip(Qd::PureString) override {}
    void SetAppearDelay(float) override {}
    void SetUserData(Qd::u16) override {}
    void SetEnabled(bool) override {}
    Qd::Fp::Space* FindDummy(Qd::PureString) override { return nullptr; }
    void AnchorTo(Qd::Fp::Space*) override {}
};

class FuzzButton : public FuzzComponent<cMenuOptionView> {
public:
    using FuzzComponent::FuzzComponent;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
};
class FuzzChooser : public FuzzComponent<cMenuChooserView> {
public:
    using FuzzComponent::FuzzComponent;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // Only the values of the choices are kept. SelectedValue gives the first one, or 0 when the
    // list is empty, and SelectValue reports success whenever there is a choice, without moving
    // the selection.
    void ClearChoices() override { values.clear(); }
    void AddChoice(Qd::PureString, const Qd::Ucs2&, Qd::s32 value) override { values.push_back(value); }
    Qd::s32 SelectedValue() const override { return values.empty() ? 0 : values.front(); }
    bool SelectValue(Qd::s32) override { return !values.empty(); }
    // Calls the function at once with 0 and 1 instead of storing it, so the step path runs without
    // a later event and no pointer to the target is kept. A null target or function is ignored.
    void SetStepCallback(void* target, cGUIMenuFunction* f) override
    {
        if (target && f)
            f->CallStep(target, 0, 1);
    }
    std::vector<Qd::s32> values;
};
// Starts at 0.5 and gives back exactly what SetValue last stored, with no clamping.
class FuzzSlider : public FuzzComponent<cMenuSliderView> {
public:
    using FuzzComponent::FuzzComponent;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void SetTrackMargin(float) override {}
    float Value() const override { return value; }
    void SetValue(float v) override { value = v; }
    float value = 0.5f;
};
void registerComponent(tClassRTI& rti) { rti.AddParent(GUI::cGUIComponent::GetStaticClassRTI()); }
// Creatable, as every class configuration may name must be.
tClassRTI g_button("FuzzButton", registerComponent, rtiCreate<FuzzButton>, rtiDestroy<FuzzButton>);
tClassRTI g_chooser("FuzzChooser", registerComponent, rtiCreate<FuzzChooser>, rtiDestroy<FuzzChooser>);
tClassRTI g_slider("FuzzSlider", registerComponent, rtiCreate<FuzzSlider>, rtiDestroy<FuzzSlider>);
cClassRTIBase* FuzzButton::GetClassRTI() const { return &g_button; }
cClassRTIBase* FuzzChooser::GetClassRTI() const { return &g_chooser; }
cClassRTIBase* FuzzSlider::GetClassRTI() const { return &g_slider; }
cClassRTIBase* FuzzButton::GetStaticClassRTI() { return &g_button; }
cClassRTIBase* FuzzChooser::GetStaticClassRTI() { return &g_chooser; }
cClassRTIBase* FuzzSlider::GetStaticClassRTI() { return &g_slider; }

// An owner with properties and functions of every call form.
class FuzzOwner : public cGUIMenuInterface {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    void Int(Qd::s32 v) { sum += v; }
    void Float(float v) { sum += static_cast<int>(v); }
    void Param(void* p, cClassRTIBase*) { sum += p ? 1 : 0; }
    // Accepts texts of even length, so the input decides the answer: an empty text passes, one of
    // three characters does not.
    bool Test(Qd::PureString t) { return t.length % 2 == 0; }
    Qd::s32 Step(Qd::s32 c, Qd::s32 d) { return c + d; }
    int Value = 0;
    float Level = 0.0f;
    int sum = 0;
};
// The strings are the names registered for the members. Each of the five functions has a different
// signature, so each registration takes another call form; sum is not registered.
void registerOwner(tClassRTI& rti)
{
    rti.AddParent(cGUIMenuInterface::GetStaticClassRTI());
    rti.AddProperty(new tSimpleRTIProperty<FuzzOwner, int>("Value", &FuzzOwner::Value));
    rti.AddProperty(new tSimpleRTIProperty<FuzzOwner, float>("Level", &FuzzOwner::Level));
    rti.AddProperty(new tGUIMenuFunction<FuzzOwner>("Int", &FuzzOwner::Int));
    rti.AddProperty(new tGUIMenuFunction<FuzzOwner>("Float", &FuzzOwner::Float));
    rti.AddProperty(new tGUIMenuFunction<FuzzOwner>("Param", &FuzzOwner::Param));
    rti.AddProperty(new tGUIMenuFunction<FuzzOwner>("Test", &FuzzOwner::Test));
    rti.AddProperty(new tGUIMenuFunction<FuzzOwner>("Step", &FuzzOwner::Step));
}
tClassRTI g_owner("FuzzOwner", registerOwner, rtiCreate<FuzzOwner>, rtiDestroy<FuzzOwner>);
cClassRTIBase* FuzzOwner::GetClassRTI() const { return &g_owner; }
cClassRTIBase* FuzzOwner::GetStaticClassRTI() { return &g_owner; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression runs both registrations in this order, once per process, on the first
    // input.
    static bool registered = (menuRegisterClasses(), cClassRTIBase::RegisterAll(), true);
    (void)registered;
    Qd::ConfigParser parser;
    Qd::ConfigStruct tree;
    if (!parser.parseText(tree, reinterpret_cast<const char*>(data), static_cast<Qd::s32>(size)))
        return 0;
    cGUIConfigReader reader;
    reader.ReadTree(tree);
    // The sets get pointers to these locals, so the locals must outlive every use of a set; the
    // last loop destroys the sets before they go out of scope.
    FuzzOwner owner;
    FuzzButton b1(1), b2(2);
    FuzzChooser c1(3), c2(4);
    FuzzSlider s1(5);
    // The kinds are interleaved, so the ids run 1, 3, 5, 2, 4 and pool order differs from id
    // order.
    std::vector<GUI::cGUIComponent*> pool = {&b1, &c1, &s1, &b2, &c2};
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        if (!ref.IsA(cGUIMenuSet::GetStaticClassRTI()))
            continue;
        auto* set = static_cast<cGUIMenuSet*>(ref.object);
        // Set before the first ShowMenu, so every show, refresh and event below runs with this
        // owner.
        set->owner = &owner;
        Qd::s32 menus = static_cast<Qd::s32>(set->Menu.size());
        // Goes one index past each end: two menus give -1, 0, 1 and 2, and an empty set still gets
        // -1 and 0. The cap of 16 bounds the work, so a set with 16 or more menus stops at 15.
        for (Qd::s32 m = -1; m <= menus && m < 16; ++m)
            for (Qd::s32 o : {0, 1}) {
                set->ShowMenu(m, o, pool);
                set->RefreshOptions();
                // Sends four kinds to all five components, 20 events for each show, whether or not
                // the menu shown uses the component.
                for (GUI::cGUIComponent* c : pool)
                    for (Qd::s32 kind : {0, 1, 4, 5})
                        set->OnComponentEvent(c->id, kind);
            }
    }
    // A separate pass over all top-level objects, so those skipped above as not being menu sets
    // are destroyed too, and none goes before the last set has been exercised.
    for (Qd::s32 i = 0; i < reader.ObjectCount(); ++i) {
        cRTIObjectRef ref = reader.ObjectAt(i);
        ref.Destroy();
    }
    return 0;
}
