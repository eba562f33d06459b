/*
 * Ties a GUI component to a movie node through its owner member, found by a stored path or given
 * directly. The path is copied into the component, so AttachMovie can look the node up again in
 * another movie and then call the derived class's Rebind. SetNodePath and SetNode change the
 * binding without calling Rebind.
 */
#include "gui/framework/component.h"

#include "engine/config_objects/rti.h"

namespace {
tAbstractClassRTI g_basicComponentRti("cBasicGUIComponent");
}

cClassRTIBase* cBasicGUIComponent::GetStaticClassRTI() { return &g_basicComponentRti; }
cClassRTIBase* cBasicGUIComponent::GetClassRTI() const { return &g_basicComponentRti; }

cBasicGUIComponent::cBasicGUIComponent() : GUI::cGUIComponent(nullptr, -1) { flags = ActivateWithGroup | Basic; }

cBasicGUIComponent::cBasicGUIComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString nodePath,
                                       Qd::s32 componentId)
    : GUI::cGUIComponent(group, componentId), path(nodePath.data ? std::string(nodePath.data, static_cast<size_t>(nodePath.length)) : std::string())
{
    flags = ActivateWithGroup;
    owner.BindPath(movie, NodePath());
    flags |= Basic;
}

cBasicGUIComponent::cBasicGUIComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                                       Qd::s32 componentId)
    : GUI::cGUIComponent(group, componentId)
{
    flags = ActivateWithGroup;
    owner.Bind(movie, node);
}

cBasicGUIComponent::cBasicGUIComponent(GUI::cGUIComponentGroup* group, Qd::s32 componentId)
    : GUI::cGUIComponent(group, componentId)
{
    flags = ActivateWithGroup;
}

void cBasicGUIComponent::AttachMovie(cGUIQDMovie* movie)
{
    // A component without a path keeps the node it has, but Rebind still runs.
    if (!path.empty())
        owner.BindPath(movie, NodePath());
    Rebind();
}

void cBasicGUIComponent::SetNodePath(cGUIQDMovie* movie, Qd::PureString nodePath)
{
    // Null data becomes an empty path, since std::string must not be given a null pointer.
    path.assign(nodePath.data ? nodePath.data : "", nodePath.data ? static_cast<size_t>(nodePath.length) : 0);
    owner.BindPath(movie, NodePath());
}

// Leaves the stored path as it is, so a later AttachMovie binds by that path again if there is
// one.
void cBasicGUIComponent::SetNode(cGUIQDMovie* movie, cGUIQDMovieNode* node) { owner.Bind(movie, node); }

const Qd::Ucs2& cBasicGUIComponent::GetTooltipText()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    // Static because the function returns a reference, which must stay valid after the call.
    static const Qd::Ucs2 empty;
    return holder ? holder->GetEmptyText() : empty;
}

Qd::String cBasicGUIComponent::GetDMDText() { return Qd::String(); }
