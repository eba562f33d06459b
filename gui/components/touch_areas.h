// The touch areas components embed: areas over a node of the owner's movie
// that unproject events through a camera when the screen has not done so
// yet and forward to their owner component.
#pragma once
#include "gui/components/nav_component.h"

namespace Qd::Fp {
class Camera;
}

// The shared part: the owner and the camera events are unprojected with
// (null: events arrive unprojected from the screen).
class cGUIComponentTouchArea : public GUI::cGUITouchArea {
public:
    // Fills the world ray of an event not yet unprojected, through the
    // camera and the parameter holder's screen size.
    void Unproject(const GUI::sGUITouchEvent& in, GUI::sGUITouchEvent& out) const;
    void Unproject(const GUI::sGUIDragEvent& in, GUI::sGUIDragEvent& out) const;

    cGUITouchOwner* owner = nullptr; // not owned; set by the owner
    Qd::Fp::Camera* camera = nullptr; // not owned
};

// The dial's area: a touch counts as consumed only while a drag is under
// way, so a plain tap on a dial reaches other handlers too.
class cGUIDialSwitchTouchArea : public cGUIComponentTouchArea {
public:
    bool OnTouch(const GUI::sGUITouchEvent& event) override;
    void OnPress(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    void AddToList(GUI::cGUITouchHandlerList& list) override;
};

// The scrollable text's area: no unprojection of its own.
class cScrollableTextTouchArea : public cGUIComponentTouchArea {
public:
    void OnPress(Qd::s32 touchId) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
};

// The scroll bar's area: keeps tracking its captured drag; the owner is
// not called on drags.
class cGUIScrollBarTouchArea : public cGUIComponentTouchArea {
public:
    cGUIScrollBarTouchArea() { captures = 1; }
    bool OnTouch(const GUI::sGUITouchEvent& event) override;
    void OnDrag(const GUI::sGUIDragEvent& event) override;
    void AddToList(GUI::cGUITouchHandlerList& list) override;
};
