/*
 * Ties the forwarding touch node to its component: the base template leaves the node's owner null,
 * and a node without an owner drops its callbacks, so each constructor sets the owner and the
 * destructor clears it before the base parts go.
 */
#include "gui/components/nav_component.h"

namespace {
tAbstractClassRTI g_basicNavRti("cBasicNavComponent");
}

cClassRTIBase* cBasicNavComponent::GetStaticClassRTI() { return &g_basicNavRti; }
cClassRTIBase* cBasicNavComponent::GetClassRTI() const { return &g_basicNavRti; }

cBasicNavComponent::cBasicNavComponent() { touch.owner = this; }

cBasicNavComponent::cBasicNavComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                       Qd::s32 id)
    : Base(group, movie, path, id)
{
    touch.owner = this;
}

cBasicNavComponent::cBasicNavComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                                       Qd::s32 id)
    : Base(group, movie, node, id)
{
    touch.owner = this;
}

cBasicNavComponent::~cBasicNavComponent() { touch.owner = nullptr; }
