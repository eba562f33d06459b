// The views a menu option asks of its component, over the real components:
// the menu button, the chooser and the slider of gui/components, which know
// nothing of menu options. A component that offers a view itself is used as
// it is; any other of those kinds gets an adapter that the option keeps.
#pragma once
#include "game/menus/menu_option.h"

#include <memory>

class cBasicGUIComponent;
class cGUIChooserBase;
class cGUISliderBase;
class cMenuButtonBaseComponent;

// The view of a component (null when it offers none): the component itself,
// else a new adapter put in holder. The kinds narrow the answer.
cMenuOptionView* menuOptionView(GUI::cGUIComponent* component, std::unique_ptr<cMenuOptionView>& holder);
cMenuChooserView* menuChooserView(GUI::cGUIComponent* component, std::unique_ptr<cMenuOptionView>& holder);
cMenuSliderView* menuSliderView(GUI::cGUIComponent* component, std::unique_ptr<cMenuOptionView>& holder);

// What the three adapters share: the component's node as the layout moves
// it.
class cMenuComponentView : public virtual cMenuOptionView {
public:
    explicit cMenuComponentView(cBasicGUIComponent* component) : m_component(component) {}
    Qd::Fp::Space* FindDummy(Qd::PureString name) override;
    void AnchorTo(Qd::Fp::Space* dummy) override;

protected:
    cBasicGUIComponent* m_component;

private:
    // The name last looked up: a model node keeps it, so the anchor holds
    // when the movie activates the node again.
    std::string m_dummyName;
};

class cMenuButtonView final : public cMenuComponentView {
public:
    explicit cMenuButtonView(cMenuButtonBaseComponent* button);
    void SetCaption(Qd::PureString textId) override;
    void SetTooltip(Qd::PureString textId) override;
    void SetAppearDelay(float seconds) override;
    void SetUserData(Qd::u16 value) override;
    void SetEnabled(bool enabled) override;
    Qd::s32 UpperCase() const override;

private:
    cMenuButtonBaseComponent* m_button;
};

class cMenuChooserAdapter final : public cMenuComponentView, public cMenuChooserView {
public:
    explicit cMenuChooserAdapter(cGUIChooserBase* chooser);
    ~cMenuChooserAdapter() override;
    void SetCaption(Qd::PureString textId) override;
    void SetTooltip(Qd::PureString textId) override;
    void SetAppearDelay(float seconds) override;
    void SetUserData(Qd::u16 value) override;
    void SetEnabled(bool enabled) override;
    void ClearChoices() override;
    void AddChoice(Qd::PureString textId, const Qd::Ucs2& shown, Qd::s32 value) override;
    Qd::s32 SelectedValue() const override;
    bool SelectValue(Qd::s32 value) override;
    void SetStepCallback(void* target, cGUIMenuFunction* function) override;
    // Gives the chooser its own stepping back when the step is this one's.
    void Detach();

private:
    static Qd::s32 Step(void* context, Qd::s32 current, Qd::s32 delta, cGUIChooserBase* chooser);
    cGUIChooserBase* m_chooser;
    void* m_stepTarget = nullptr;
    cGUIMenuFunction* m_stepFunction = nullptr;
};

class cMenuSliderAdapter final : public cMenuComponentView, public cMenuSliderView {
public:
    explicit cMenuSliderAdapter(cGUISliderBase* slider);
    void SetCaption(Qd::PureString textId) override;
    void SetTooltip(Qd::PureString textId) override;
    void SetAppearDelay(float seconds) override;
    void SetUserData(Qd::u16 value) override;
    void SetEnabled(bool enabled) override;
    void SetTrackMargin(float margin) override;
    float Value() const override;
    // Stores and shows the value without reporting a change.
    void SetValue(float value) override;

private:
    cGUISliderBase* m_slider;
};
