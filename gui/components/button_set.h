// The animated menu buttons: an intro and an outro, a visual state that
// follows focus, key and touch (normal, focused, pressed), a selection
// highlight, a particle effect and a tooltip. The multi-screen button takes
// focus from touch alone; the pressable button repeats while held.
#pragma once
#include "gui/components/auto_nav.h"
#include "gui/components/button.h"

namespace Qd::Fp {
class Space;
}

class cButtonSetButton : public cGUIButtonComponent {
public:
    enum VisualState : Qd::s32 {
        StateNormal = 0,
        StateWaiting = 1,
        StatePlaying = 2,
        StateFocused = 3,
        StatePressedByTouch = 4,
        StatePressedByKey = 5,
    };

    cButtonSetButton();
    cButtonSetButton(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, float introDelay,
                     Qd::s32 id);
    ~cButtonSetButton() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    template <class C> static void RegisterSetRTI(tClassRTI& rti);
    static void RegisterRTI(tClassRTI& rti);

    void BindNodes() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override;
    void Stop() override;
    void Enable() override;
    const Qd::Ucs2& GetTooltipText() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    virtual void PlayIn();
    virtual void PlayOut();
    virtual void SetState(Qd::s32 state) { visualState = state; }

    // The transitions between the resting states, with their clips.
    void SetVisualState(Qd::s32 target);
    // The auto-navigation member's owner answers.
    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle();

    cGUIQDMovieNodeOwner anim, icon, selection, data;
    sGUIButtonTooltipState tooltip;
    float countdown = 0.0f;
    float introDelay = 0.0f;
    Qd::s8 hitClip = -1, defaultClip = -1, selectClip = -1;
    Qd::s32 visualState = StateNormal;
    Qd::Fp::Space* particles = nullptr; // in the button's model, not owned
    tTEVAutoNavInterface<cButtonSetButton> autoNav{this};

protected:
    cGUIAnimClipPlayer* Player() const { return anim.GetClipPlayer(); }
    Qd::s32 Clip(const char* name) const;
    void PlayForward(Qd::s32 clip);
    void PlayBackward(Qd::s32 clip);
    void PrepareClip(const char* name);
    void ResetParticles(bool show);
    void ShowIconDefault();
    void Busy(bool on)
    {
        if (on)
            flags |= GUI::cGUIComponent::Busy;
        else
            flags &= ~static_cast<Qd::u32>(GUI::cGUIComponent::Busy);
    }
};

// Focus from touch alone: a touch focuses it and its end unfocuses it.
class cGUIMultiScreenButton : public cButtonSetButton {
public:
    using cButtonSetButton::cButtonSetButton;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;
};

// Hold to repeat: the touch going down clicks at once, then after 0.5 s
// and at shrinking intervals down to 0.08 s; taps do not click.
class cPressableGUIButton : public cButtonSetButton {
public:
    static constexpr float kFirstRepeat = 0.5f;
    static constexpr float kMinRepeat = 0.08f;
    static constexpr float kRepeatFactor = 0.6f;

    using cButtonSetButton::cButtonSetButton;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);
    void Update(float dt) override;
    void OnTouchEnd(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;

    Qd::s32 holdingTouch = -1;
    float repeatTimer = 0.0f;
    float repeatInterval = 0.0f;
};

template <class C> void cButtonSetButton::RegisterSetRTI(tClassRTI& rti)
{
    cGUIButtonComponent::RegisterButtonRTI<C>(rti);
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           return cRTIObjectRef{static_cast<cTEVAutoNavInterfaceBase*>(&static_cast<C*>(o)->autoNav),
                                                                cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
                                       }});
}
