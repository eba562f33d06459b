// Data-driven menus: a menu set holds menus, each an ordered list of
// options (buttons, choosers, sliders) described in GUI configuration. An
// option is no component: when its menu is shown it takes a free component
// of the owner's pool, puts it on a numbered dummy of the movie and
// configures it; then it turns the component's events into screen changes,
// commands of the menu owner, property writes on a target found through
// the class reflection, and its event handlers.
#pragma once
#include "game/menus/menu_option_handler.h"

#include <memory>
#include <vector>

namespace GUI {
class cGUIComponent;
}
namespace Qd::Fp {
class Space;
}
class cGUIQDMovieNode;

// The menu owner as the options see it.
class cGUIMenuInterface {
public:
    cGUIMenuInterface() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUIMenuInterface() = default;
    virtual void OnMenuShown(GUI::cGUIComponent* first) {}
    virtual bool CheckOnline(cGUIMenuOption* option) { return true; }
    virtual bool CheckTable() { return true; }
    virtual void GoToScreen(Qd::PureString screen, Qd::s32 param) {}
    virtual void OnCommand1(Qd::s32 param) {}
    virtual void OnCommand2(Qd::s32 param) {}
    virtual void OnCommand3(Qd::s32 param) {}
    static cClassRTIBase* GetStaticClassRTI();
};

// What an option asks of the component it is shown on. The menu button,
// chooser and slider components are reached through adapters
// (menu_views.h); a component may also offer a view itself.
class cMenuOptionView {
public:
    virtual ~cMenuOptionView() = default;
    virtual void SetCaption(Qd::PureString textId) = 0;
    virtual void SetTooltip(Qd::PureString textId) = 0;
    virtual void SetAppearDelay(float seconds) = 0;
    virtual void SetUserData(Qd::u16 value) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // A layout dummy by name: in the engine model of the parent of the
    // component's node, else through that parent's parent; null when none.
    virtual Qd::Fp::Space* FindDummy(Qd::PureString name) = 0;
    // Re-anchors the component's node on the dummy (null: none was found).
    virtual void AnchorTo(Qd::Fp::Space* dummy) = 0;
    // The ToUpperCase setting of a button's text node (-1: no text node).
    virtual Qd::s32 UpperCase() const { return -1; }
};
class cMenuChooserView : public virtual cMenuOptionView {
public:
    virtual void ClearChoices() = 0;
    // textId -1 length: a numeric choice shown as its formatted value.
    virtual void AddChoice(Qd::PureString textId, const Qd::Ucs2& shown, Qd::s32 value) = 0;
    virtual Qd::s32 SelectedValue() const = 0;
    // False (selection kept) when no choice has the value.
    virtual bool SelectValue(Qd::s32 value) = 0;
    virtual void SetStepCallback(void* target, cGUIMenuFunction* function) = 0;
};
class cMenuSliderView : public virtual cMenuOptionView {
public:
    virtual void SetTrackMargin(float margin) = 0;
    virtual float Value() const = 0;
    virtual void SetValue(float value) = 0;
};

class cGUIMenuOption {
public:
    static constexpr Qd::s32 kMaxText = 64;
    cGUIMenuOption() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUIMenuOption();
    cGUIMenuOption(const cGUIMenuOption&) = delete;
    cGUIMenuOption& operator=(const cGUIMenuOption&) = delete;
    virtual void Bind(Qd::s32 index, GUI::cGUIComponent* component, cGUIMenuInterface* owner);
    virtual void Refresh(cGUIMenuInterface* owner) {}
    virtual void FireEvent(cGUIMenuInterface* owner, Qd::s32 kind);
    virtual void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) {}
    virtual bool IsCompatible(GUI::cGUIComponent* component);
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);

    cRTIObjectRef ResolveTarget(cClassRTIBase* target, cGUIMenuInterface* owner) const
    {
        return menuResolveTarget(target, owner);
    }
    // The appearance delay of the option at a place.
    float AppearDelay(Qd::s32 index) const { return Delay > -0.5f ? Delay : static_cast<float>(index) * 0.05f; }
    void SetCaption(Qd::PureString t) { Caption.Set(t); }
    void SetTooltip(Qd::PureString t) { Tooltip.Set(t); }
    void SetComponent(Qd::PureString className) { Component = cClassRTIBase::FindClass(className); }

    tFixedText<kMaxText> Caption;
    tFixedText<kMaxText> Tooltip;
    cClassRTIBase* Component = nullptr;
    float Delay = -1.0f;
    Qd::s8 Size = 2;
    Qd::s8 boundId = -1;
    Qd::s16 UserData = 0;
    std::vector<cGUIMenuOptionEventHandler*> EventHandlers;
    std::vector<cGUIMenuOptionEventHandler*> ownedHandlers;
    // The adapter over the bound component, when it offers no view itself.
    std::unique_ptr<cMenuOptionView> adapter;

protected:
    // Caption, tooltip, delay and user data to the component's view.
    void Configure(cMenuOptionView& view, Qd::s32 index);
};

class cGUIMenuButtonBase : public cGUIMenuOption {
public:
    cGUIMenuButtonBase();
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);
    void Bind(Qd::s32 index, GUI::cGUIComponent* component, cGUIMenuInterface* owner) override;
    bool IsCompatible(GUI::cGUIComponent* component) override;

    bool OnlineCheck = false;
    bool TableCheck = false;
    Qd::s8 UpperCase = 2;
    cMenuOptionView* bound = nullptr;
};

class cGUIMenuButton : public cGUIMenuButtonBase {
public:
    enum Command : Qd::s8 { GoToScreen = 0, Command1 = 1, Command2 = 2, Command3 = 3, NoCommand = 4 };
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);
    void Refresh(cGUIMenuInterface* owner) override;
    void FireEvent(cGUIMenuInterface* owner, Qd::s32 kind) override;
    void SetTargetScreen(Qd::PureString t) { TargetScreen.Set(t); }
    void SetTarget(Qd::PureString className) { Target = cClassRTIBase::FindClass(className); }

    Qd::s8 CommandId = 0;
    Qd::s8 Param = 0;
    tFixedText<kMaxText> TargetScreen;
    Qd::String IsDisabled;
    cClassRTIBase* Target = nullptr;
};

class cGUIMenuChooser : public cGUIMenuOption {
public:
    static constexpr Qd::s32 kMaxKey = 32;
    static constexpr Qd::s32 kMaxChoices = 1024;
    struct Choice {
        tFixedText<kMaxKey> key;
        Qd::s32 value = 0;
    };
    cGUIMenuChooser();
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);
    void Bind(Qd::s32 index, GUI::cGUIComponent* component, cGUIMenuInterface* owner) override;
    void Refresh(cGUIMenuInterface* owner) override;
    void FireEvent(cGUIMenuInterface* owner, Qd::s32 kind) override;
    // "Options", "OptionsPattern" and "NumericOptions".
    void ReadExtraMember(const Qd::ConfigMember& member, cGUIConfigReader& reader) override;
    void SetTarget(Qd::PureString className) { Target = cClassRTIBase::FindClass(className); }

    std::vector<Choice> choices;
    cClassRTIBase* Target = nullptr;
    cMenuChooserView* bound = nullptr;
    Qd::String Property;
    Qd::String IsDisabled;
    Qd::String StepCallback;

private:
    bool AddChoice(Qd::PureString key, Qd::s32 value, cGUIConfigReader& reader);
};

class cGUIMenuSlider : public cGUIMenuOption {
public:
    static constexpr float kTrackMargin = 0.07f;
    cGUIMenuSlider();
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterProperties(tClassRTI& rti);
    void Bind(Qd::s32 index, GUI::cGUIComponent* component, cGUIMenuInterface* owner) override;
    void Refresh(cGUIMenuInterface* owner) override;
    void FireEvent(cGUIMenuInterface* owner, Qd::s32 kind) override;
    void SetTarget(Qd::PureString className) { Target = cClassRTIBase::FindClass(className); }

    cClassRTIBase* Target = nullptr;
    cMenuSliderView* bound = nullptr;
    Qd::String Property;
    Qd::String IsDisabled;
};

class cGUIMenuList {
public:
    cGUIMenuList() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUIMenuList();
    cGUIMenuList(const cGUIMenuList&) = delete;
    cGUIMenuList& operator=(const cGUIMenuList&) = delete;
    static cClassRTIBase* GetStaticClassRTI();
    cGUIMenuOption* FindOptionByComponentId(Qd::s32 id) const;

    std::vector<cGUIMenuOption*> Options;
    std::vector<cGUIMenuOption*> ownedOptions;
};

class cGUIMenuSet {
public:
    cGUIMenuSet() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUIMenuSet();
    cGUIMenuSet(const cGUIMenuSet&) = delete;
    cGUIMenuSet& operator=(const cGUIMenuSet&) = delete;
    static cClassRTIBase* GetStaticClassRTI();

    // Shows one menu on the pool's components; an index out of range asks
    // the owner's command 1 with 0.
    virtual void ShowMenu(Qd::s32 index, Qd::s32 orientation, const std::vector<GUI::cGUIComponent*>& pool);
    void RefreshOptions();
    void OnComponentEvent(Qd::s32 componentId, Qd::s32 kind);
    // The dummy name of a number ("%n" of DummyNameFormat, two digits at least).
    std::string DummyName(Qd::s32 number) const;

    std::vector<cGUIMenuList*> Menu;
    std::vector<cGUIMenuList*> ownedMenus;
    Qd::s8 FirstDummy = 0;
    Qd::s8 DummyNum = 0;
    Qd::s8 DummyNumP = 0;
    bool AlignCenter = false;
    Qd::String DummyNameFormat;
    Qd::s32 currentMenu = -1;
    cGUIMenuInterface* owner = nullptr;
};
