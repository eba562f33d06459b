/*
 * Moves focus between GUI nodes and tells them about it. A key goes to the focused node first; a
 * direction key it leaves unused starts a search for the next node, through the auto-navigation
 * callback if set, otherwise along the neighbour links. A successful move plays a sound before the
 * focus changes. The active flag decides whether nodes hear of gained and lost focus.
 */
#include "gui/framework/navigation.h"

#include "gui/framework/gui.h"
#include "engine/config_objects/rti.h"

namespace GUI {

namespace {
tAbstractClassRTI g_navigationNodeRti("cGUINavigationNode");
}

cClassRTIBase* cGUINavigationNode::GetStaticClassRTI() { return &g_navigationNodeRti; }
cClassRTIBase* cGUINavigationNode::GetClassRTI() const { return &g_navigationNodeRti; }

void cGUINavigationNode::RequestFocus()
{
    if (controller)
        controller->SetFocus(this);
}

void cGUINavigationController::Focus(cGUINavigationNode* node)
{
    // An inactive controller still records the node but notifies nobody. The old node is told
    // before the pointer changes, the new one after.
    if (focusedNode && active)
        focusedNode->OnFocusLost();
    focusedNode = node;
    if (node && active)
        node->OnFocusGained();
}

bool cGUINavigationController::HandleKey(const sGUIKeyEvent& event)
{
    active = 1;
    if (focusedNode && focusedNode->HandleKey(event))
        return true;
    // Held repeats are offered to the focused node above but do not move focus.
    if (event.kind == sGUIKeyEvent::Held)
        return false;
    switch (event.key) {
    case kGUIKeyDown: return MoveFocus(&cGUINavigationNode::down, 0.0f, -1.0f);
    case kGUIKeyRight: return MoveFocus(&cGUINavigationNode::right, 1.0f, 0.0f);
    case kGUIKeyLeft: return MoveFocus(&cGUINavigationNode::left, -1.0f, 0.0f);
    case kGUIKeyUp: return MoveFocus(&cGUINavigationNode::up, 0.0f, 1.0f);
    default: return false;
    }
}

bool cGUINavigationController::MoveFocus(cGUINavigationNode* cGUINavigationNode::*link, float dx, float dy)
{
    if (!focusedNode)
        return false;
    cGUINavigationNode* candidate = nullptr;
    if (autoNavigation) {
        candidate = autoNavigation(autoTarget, focusedNode, dx, dy);
    } else {
        cGUINavigationNode* n = focusedNode;
        for (Qd::s32 i = 0; i < kMaxLinks; ++i) {
            // Unfocusable nodes are stepped over: from A across an unfocusable B to C takes two
            // passes. The pass limit ends a walk caught in a loop that does not lead back to the
            // start.
            n = n->*link;
            if (!n || n == focusedNode)
                return false;
            if (n->IsFocusable()) {
                candidate = n;
                break;
            }
        }
    }
    if (!candidate || candidate == focusedNode)
        return false;
    cGUIParamHolder* h = holder ? holder : guiInstance().ParamHolder();
    if (h) {
        if (candidate->soundId == -1)
            h->PlayDefaultNavigationSound();
        else
            h->PlayNavigationSound(candidate->soundId);
    }
    Focus(candidate);
    return true;
}

void cGUINavigationController::SetFocus(cGUINavigationNode* node)
{
    // The node that already holds the pointer is focused again if it reports itself unfocused.
    if (node != focusedNode || (focusedNode && !focusedNode->IsFocused()))
        Focus(node);
    ValidateFocus(defaultNode);
}

void cGUINavigationController::ValidateFocus(cGUINavigationNode* fallback)
{
    if (!focusedNode) {
        focusedNode = fallback;
        if (fallback && active)
            fallback->OnFocusGained();
    }
    if (focusedNode && focusedNode->IsFocusable())
        return;
    // An unfocusable node passes focus to the first neighbour found in the order down, up, right,
    // left, then to the fallback. With no taker the pointer becomes null.
    if (focusedNode) {
        if (MoveFocus(&cGUINavigationNode::down, 0.0f, -1.0f) || MoveFocus(&cGUINavigationNode::up, 0.0f, 1.0f) ||
            MoveFocus(&cGUINavigationNode::right, 1.0f, 0.0f) || MoveFocus(&cGUINavigationNode::left, -1.0f, 0.0f))
            return;
    }
    if (fallback && fallback->IsFocusable()) {
        Focus(fallback);
        return;
    }
    if (focusedNode && active)
        focusedNode->OnFocusLost();
    focusedNode = nullptr;
}

} // namespace GUI
