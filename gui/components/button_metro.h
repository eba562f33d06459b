// The flat tinted buttons of the Windows 8 style screens: the button that
// shows a highlight while focused and greys when disabled, the back button
// whose icon changes with focus, and the connection button whose icon
// follows the player's sign-in.
#pragma once
#include "gui/components/auto_nav.h"
#include "gui/components/button.h"
#include "gui/framework/texture.h"

class cMETROButtonComponent : public cGUIButtonComponent {
public:
    static constexpr Qd::u32 kTintNormal = 0xFFFFFFFFu;
    static constexpr Qd::u32 kTintDisabled = 0x88888888u;

    cMETROButtonComponent();
    cMETROButtonComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cMETROButtonComponent() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    template <class C> static void RegisterMetroRTI(tClassRTI& rti);
    static void RegisterRTI(tClassRTI& rti);

    void BindNodes() override;
    void Activate() override;
    void Deactivate() override;
    void Stop() override;
    void Disable() override;
    void Enable() override;
    bool HandleKey(const GUI::sGUIKeyEvent& event) override;
    void OnFocusGained() override;
    void OnFocusLost() override;
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;

    // The icon material's "color" and the caption's colour (red, green and
    // blue of 0xAARRGGBB).
    void SetTint(Qd::u32 tint);
    bool MovieActive() const;
    GUI::cGUINavigationNode* AutoNavNode() { return &navigation; }
    Qd::Fp::Transformable_MaxRectangle* AutoNavRectangle() { return GUI::guiNodeRectangle(area.node); }

    cGUIQDMovieNodeOwner selection, caption, icon;
    tTEVAutoNavInterface<cMETROButtonComponent> autoNav{this};
    // The last tint given (tests and the image check read it).
    Qd::u32 tint = kTintNormal;
};

// The back button: its own "Icon" shows the plane's DefaultTextureName
// texture while focused and its own texture otherwise.
class cMETROBackButton : public cMETROButtonComponent {
public:
    using cMETROButtonComponent::cMETROButtonComponent;
    ~cMETROBackButton() override { backIcon.Unbind(); }
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void BindNodes() override;
    void Activate() override;
    void Deactivate() override { Stop(); }
    void Stop() override;
    void OnFocusGained() override;
    void OnFocusLost() override;

    cGUIQDMovieNodeOwner backIcon;
};

// The connection button: "gui_connection_on.qdt" while the player is
// signed in, "gui_connection_off.qdt" otherwise, checked every update.
class cMETROConnectionIndicatorButton : public cMETROButtonComponent {
public:
    using cMETROButtonComponent::cMETROButtonComponent;
    ~cMETROConnectionIndicatorButton() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void OnGroupLoad() override;
    void OnGroupStart() override;
    void Activate() override;
    void Update(float dt) override;
    void Disable() override { flags &= ~Focusable; }
    void ShowConnection();

    cGUIQDTexture on, off;
};

// Whether the online layer's active player is signed in.
bool guiPlayerSignedIn();

template <class C> void cMETROButtonComponent::RegisterMetroRTI(tClassRTI& rti)
{
    cGUIButtonComponent::RegisterButtonRTI<C>(rti);
    cClassRTIBase::AddInterface(&rti, {cTEVAutoNavInterfaceBase::GetStaticClassRTI(), [](void* o, cClassRTIBase*) {
                                           return cRTIObjectRef{static_cast<cTEVAutoNavInterfaceBase*>(&static_cast<C*>(o)->autoNav),
                                                                cTEVAutoNavInterfaceBase::GetStaticClassRTI()};
                                       }});
}
