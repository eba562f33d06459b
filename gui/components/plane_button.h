// The touch-only button made of scene elements its owner hands over: a
// space that takes the touches, a plane showing the button's texture and an
// overlay shown while pressed. A touch going down clicks at once and keeps
// repeating while held (on-screen arrows stepping through a menu).
#pragma once
#include "gui/components/nav_component.h"
#include "gui/framework/texture.h"

namespace Qd::Fp {
class Space;
}

class cGUIQDPlaneButton : public tBasicTouchComponent<GUI::cGUIQDSpaceTouchButton> {
public:
    // Flag 0x10 means "enabled" for this class.
    static constexpr Qd::u32 Enabled = 0x10;

    class cTouchButtonInterface : public GUI::cGUIBasicTouchButton::cGUITouchButtonTarget {
    public:
        explicit cTouchButtonInterface(cGUIQDPlaneButton* button) : button(button) {}
        void Clicked(Qd::s32 buttonId) override;
        bool IsEnabled() override;
        void OnPressed(Qd::s32 buttonId, Qd::s32 touchId) override { button->OnTouchBegin(touchId); }
        void OnReleased(Qd::s32 buttonId, Qd::s32 touchId) override { button->OnTouchEnd(touchId); }
        cGUIQDPlaneButton* button;
    };

    cGUIQDPlaneButton(GUI::cGUIComponentGroup* group, Qd::s32 id);
    ~cGUIQDPlaneButton() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    // The touch space, the plane and the overlay (not owned); the plane's
    // current texture is kept to be given back.
    void SetNodes(Qd::Fp::Space* space, Qd::Fp::Space* plane, Qd::Fp::Space* overlay);
    void SetTexture(const cGUIQDTexture& texture);

    void Activate() override;
    void Deactivate() override;
    void Stop() override;
    void Disable() override { flags &= ~Enabled; }
    void Enable() override { flags |= Enabled; }
    bool OnTouch(const GUI::sGUITouchEvent&) override { return false; }
    void OnTouchBegin(Qd::s32 touchId) override;
    void OnTouchEnd(Qd::s32 touchId) override;

    cTouchButtonInterface target{this};
    Qd::Fp::Space* plane = nullptr;
    Qd::Fp::Space* overlay = nullptr;
    cGUIQDTexture saved;
    bool savedTaken = false; // the plane's material has a texture slot
    cGUIQDTexture texture;

private:
    void ShowTexture();
};
