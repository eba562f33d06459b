// Focus navigation: the nodes focusable components expose (four neighbour
// links, a controller, a navigation sound) and the per-screen controller
// that moves focus along the links with the direction keys.
#pragma once
#include "engine/core/types.h"
#include "gui/framework/input_events.h"

class cClassRTIBase;

namespace GUI {

class cGUINavigationController;
class cGUIParamHolder;

class cGUINavigationNode {
public:
    cGUINavigationNode() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    virtual ~cGUINavigationNode() = default;
    cGUINavigationNode(const cGUINavigationNode&) = delete;
    cGUINavigationNode& operator=(const cGUINavigationNode&) = delete;
    virtual bool IsFocusable() = 0;
    virtual bool IsFocused() = 0;
    virtual bool HandleKey(const sGUIKeyEvent& event) = 0;
    virtual void OnFocusGained() = 0;
    virtual void OnFocusLost() = 0;

    // SetFocus on its own controller; nothing without one.
    void RequestFocus();
    static cClassRTIBase* GetStaticClassRTI();

    cGUINavigationNode* up = nullptr;
    cGUINavigationNode* down = nullptr;
    cGUINavigationNode* left = nullptr;
    cGUINavigationNode* right = nullptr;
    cGUINavigationController* controller = nullptr;
    // -1: the default navigation sound.
    Qd::s32 soundId = -1;
};

class cGUINavigationController {
public:
    // (target, focused node, direction x, direction y) -> the next node.
    using AutoNavigation = cGUINavigationNode* (*)(void* target, cGUINavigationNode* focused, float dx, float dy);
    // Links followed at most when looking for a focusable neighbour.
    static constexpr Qd::s32 kMaxLinks = 9;

    bool HandleKey(const sGUIKeyEvent& event);
    void SetFocus(cGUINavigationNode* node);
    void ValidateFocus(cGUINavigationNode* fallback);
    // link: which neighbour link of a node to follow.
    bool MoveFocus(cGUINavigationNode* cGUINavigationNode::*link, float dx, float dy);

    cGUINavigationNode* defaultNode = nullptr;
    cGUINavigationNode* focusedNode = nullptr;
    void* autoTarget = nullptr;
    AutoNavigation autoNavigation = nullptr;
    Qd::u8 active = 0;
    // The holder that plays the navigation sounds (the GUI's when null).
    cGUIParamHolder* holder = nullptr;

private:
    void Focus(cGUINavigationNode* node);
};

} // namespace GUI
